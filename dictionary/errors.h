// Exceptions raised by the dictionary library.
#pragma once

#include <stdexcept>
#include <string>

namespace veltrana {

// The library's own errors ("DEPath is not defined", malformed dictionaries).
class EDELibError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A file that cannot be opened or read. The message names the file and the
// reason, e.g. "Cannot open /data/clinic/rdrraaaa.dbm: No such file or directory".
class EInOutError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace veltrana
