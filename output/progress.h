// How a long conversion command (Write All SQL, Write All BRL) reports how
// far it is and learns that the user wants it stopped.
#pragma once

#include <cstddef>
#include <functional>

namespace veltrana {

// Called with the number of forms done and the number the command will
// write: with 0 before the first form, then after each form. Returning
// false stops the command before the next form. An empty function: no
// reports, never stopped.
using TProgress = std::function<bool(std::size_t done, std::size_t total)>;

}  // namespace veltrana
