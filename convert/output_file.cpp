/*
 * Holds output text in memory and passes it to a file descriptor. Write only appends to pending_;
 * Flush hands it on once the hold limit is reached, and Close or the destructor hands on the rest.
 * After Close fd_ is -1, so later writes fail with EBADF and the destructor does nothing.
 */
#include "convert/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "dictionary/errors.h"

namespace veltrana {

namespace {

[[noreturn]] void Fail(const char* verb, const std::string& name, int error) {
  throw EInOutError(std::string("Cannot ") + verb + " " + name + ": " + std::strerror(error));
}

}  // namespace

TOutputFile::TOutputFile(const std::string& path) : name_(path), owned_(true) {
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) Fail("create", name_, errno);
}

TOutputFile::TOutputFile(int fd, std::string name) : name_(std::move(name)), fd_(fd) {}

TOutputFile::~TOutputFile() {
  if (fd_ < 0) return;
  if (!pending_.empty()) WriteAll(pending_);
  if (owned_) ::close(fd_);
}

void TOutputFile::Write(std::string_view text) {
  if (fd_ < 0) Fail("write", name_, EBADF);
  pending_.append(text);
}

// The system may take fewer bytes than asked: when 4 of 10 are taken, the next turn writes the
// other 6.
int TOutputFile::WriteAll(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

void TOutputFile::Flush() {
  if (fd_ < 0) Fail("write", name_, EBADF);
  // With limit 4096, 4095 bytes wait and 4096 go out; with limit 0 nothing waits.
  if (pending_.size() < holdLimit_) return;
  FlushAll();
}

void TOutputFile::FlushAll() {
  // What is held is dropped even when writing it fails: the command stops
  // there, and the destructor must not try it again.
  const int error = WriteAll(pending_);
  pending_.clear();
  if (error) Fail("write", name_, error);
}

void TOutputFile::Close() {
  if (fd_ < 0) Fail("write", name_, EBADF);
  FlushAll();
  if (owned_) {
    // fd_ is cleared first, so that the destructor does not close the descriptor again when Close
    // throws.
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0 && errno != EINTR) Fail("write", name_, errno);
  } else {
    fd_ = -1;
  }
}

}  // namespace veltrana
