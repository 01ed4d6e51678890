/*
 * Builds the new contents under a temporary name and touches the target only at the final rename,
 * so an earlier failure needs just the temporary removed before EInOutError is raised.
 */
#include "convert/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "dictionary/errors.h"

namespace veltrana {

namespace {

[[noreturn]] void Fail(const char* what, const std::string& path, int error) {
  throw EInOutError(std::string(what) + " " + path + ": " + std::strerror(error));
}

}  // namespace

void ReplaceFile(const std::string& path, std::string_view bytes) {
  const auto slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  if (base.empty() || base == "." || base == "..") Fail("Cannot create", path, EISDIR);
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) Fail("Cannot create", path, EISDIR);

  // rename cannot cross file systems, so the temporary sits beside the target: out/a.sql gives
  // out/.a.sql.XXXXXX, whose X's mkstemp fills in.
  std::string temp = dir + "." + base + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) Fail("Cannot create", path, errno);
  // error is passed by value, so close and unlink cannot overwrite the errno reported.
  const auto giveUp = [&](const char* what, int error) {
    ::close(fd);
    ::unlink(temp.c_str());
    Fail(what, path, error);
  };
  // mkstemp makes the file private; an output file gets the usual rights.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  if (::fchmod(fd, 0666 & ~mask) != 0) giveUp("Cannot create", errno);
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      giveUp("Cannot write", errno);
    }
    // A write may be partial: with 10 bytes left and 4 written, the next call offers the remaining
    // 6.
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) giveUp("Cannot write", errno);
  // giveUp would close fd a second time, so this failure cleans up by itself.
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    Fail("Cannot write", path, error);
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    Fail("Cannot create", path, error);
  }
}

}  // namespace veltrana
