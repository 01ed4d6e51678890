// The error of a file that cannot be opened, read or written.
#pragma once

#include <stdexcept>
#include <string>

namespace veltrana {

// A file that cannot be opened, read or written. The message names the file
// and the reason, e.g. "Cannot open /data/clinic/rdrraaaa.dbm: No such file
// or directory".
class EInOutError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace veltrana
