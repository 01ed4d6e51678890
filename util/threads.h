// Work shared out over threads.
#pragma once

#include <cstddef>
#include <functional>
#include <system_error>
#include <thread>
#include <vector>

namespace veltrana {

// Runs work on the calling thread and on up to threads - 1 helper threads at
// once (fewer when the system gives no more), and returns when every one of
// them has returned. work takes its share itself (an atomic counter) and
// must not throw.
inline void RunOnThreads(std::size_t threads, const std::function<void()>& work) {
  std::vector<std::jthread> helpers;
  try {
    for (std::size_t k = 1; k < threads; ++k) helpers.emplace_back(work);
  } catch (const std::system_error&) {
    // no more threads to be had: those started and this one do the work
  }
  work();
}

}  // namespace veltrana
