#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ostream>
#include <stdexcept>
#include <streambuf>

#include "cli/cli_app.h"

namespace veltrana {

class OutputTarget::Buffer : public std::streambuf {
 public:
  Buffer(int fd, bool owned) : fd_(fd), owned_(owned) { setp(bytes_, bytes_ + sizeof bytes_); }
  ~Buffer() override {
    sync();  // what is still held goes out even when the command failed
    if (owned_) ::close(fd_);
  }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  // The system's error code of the first write that failed; 0 when none did.
  int Error() const { return error_; }
  // Closes an owned descriptor; a failure counts as a write error.
  void Close() {
    if (!owned_) return;
    owned_ = false;
    if (::close(fd_) != 0 && error_ == 0) error_ = errno;
  }

 protected:
  int_type overflow(int_type c) override {
    if (sync() != 0) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }

  int sync() override {
    const char* p = pbase();
    std::size_t n = static_cast<std::size_t>(pptr() - pbase());
    while (n > 0 && error_ == 0) {
      const ssize_t written = ::write(fd_, p, n);
      if (written < 0) {
        if (errno != EINTR) error_ = errno;
        continue;
      }
      p += written;
      n -= static_cast<std::size_t>(written);
    }
    setp(bytes_, bytes_ + sizeof bytes_);
    return error_ == 0 ? 0 : -1;
  }

 private:
  int fd_;
  bool owned_;
  int error_ = 0;
  char bytes_[8192];
};

OutputTarget::OutputTarget(const std::string& fileName) : fileName_(fileName) {
  int fd = STDOUT_FILENO;
  if (!fileName_.empty()) {
    fd = ::open(fileName_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) throw std::runtime_error("Cannot create " + fileName_ + ": " + std::strerror(errno));
  }
  buffer_ = std::make_unique<Buffer>(fd, !fileName_.empty());
  stream_ = std::make_unique<std::ostream>(buffer_.get());
}

OutputTarget::~OutputTarget() {
  stream_.reset();
  buffer_.reset();
}

std::ostream& OutputTarget::Stream() { return *stream_; }

void OutputTarget::Finish() {
  stream_->flush();
  buffer_->Close();
  if (!*stream_ || buffer_->Error() != 0) {
    const int error = buffer_->Error();
    throw std::runtime_error("Cannot write " + (fileName_.empty() ? std::string("standard output") : fileName_) + ": " +
                             std::strerror(error ? error : EIO));
  }
}

}  // namespace veltrana
