// Exceptions raised by the dictionary library.
#pragma once

#include <stdexcept>
#include <string>

#include "util/io_error.h"  // EInOutError

namespace veltrana {

// The library's own errors ("DEPath is not defined", malformed dictionaries).
class EDELibError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace veltrana
