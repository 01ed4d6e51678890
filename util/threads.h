// Work shared out over threads.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <system_error>
#include <thread>
#include <vector>

namespace veltrana {

// The threads worth giving one database's work on this machine (reading its
// definitions, making its BRL lines, reading its formulas): past four, the
// system's own work on the files grows faster than the work gets done.
inline unsigned WorkThreads() { return std::clamp(std::thread::hardware_concurrency(), 1u, 4u); }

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
