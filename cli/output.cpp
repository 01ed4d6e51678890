#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <stdexcept>

#include "cli/cli_app.h"

namespace veltrana {

OutputTarget::OutputTarget(const std::string& fileName) : fileName_(fileName) {
  if (fileName_.empty()) return;
  auto file = std::make_unique<std::ofstream>(fileName_, std::ios::binary | std::ios::trunc);
  if (!*file) throw std::runtime_error("Cannot create " + fileName_ + ": " + std::strerror(errno));
  file_ = std::move(file);
}

OutputTarget::~OutputTarget() = default;

std::ostream& OutputTarget::Stream() { return file_ ? *file_ : std::cout; }

void OutputTarget::Finish() {
  std::ostream& out = Stream();
  out.flush();
  if (!out) {
    const int error = errno;
    throw std::runtime_error("Cannot write " + (fileName_.empty() ? std::string("standard output") : fileName_) + ": " +
                             std::strerror(error ? error : EIO));
  }
}

}  // namespace veltrana
