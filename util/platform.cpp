#include "util/platform.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

namespace veltrana::platform {

namespace {

std::mutex& Lock() {
  static std::mutex mutex;
  return mutex;
}

std::map<std::pair<dev_t, ino_t>, std::string>& Inputs() {
  static std::map<std::pair<dev_t, ino_t>, std::string> inputs;
  return inputs;
}

struct TFaults {
  int error = 0;
  std::uint64_t afterBytes = 0;
  std::function<void()> commitHook;
};

TFaults& Faults() {
  static TFaults faults;
  return faults;
}

std::string DirectoryOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The mode a newly created file gets: 0666 less the process's umask.
mode_t NewFileMode() {
  static std::mutex mutex;
  const std::lock_guard<std::mutex> guard(mutex);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

bool FileIdentity(const std::string& path, TFileId& id) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return false;
  id.Device = st.st_dev;
  id.Inode = st.st_ino;
  return true;
}

void NoteInputFile(const TFileId& id, const std::string& path) {
  const std::lock_guard<std::mutex> guard(Lock());
  Inputs().insert_or_assign({id.Device, id.Inode}, path);
}

std::string InputFileName(const std::string& path) {
  TFileId id;
  if (!FileIdentity(path, id)) return {};
  std::string input;
  {
    const std::lock_guard<std::mutex> guard(Lock());
    const auto found = Inputs().find({id.Device, id.Inode});
    if (found == Inputs().end()) return {};
    input = found->second;
  }
  // An input removed since may have left its inode to a new file: only a
  // name that still leads to the same file counts.
  TFileId now;
  return FileIdentity(input, now) && now == id ? input : std::string();
}

void ForgetInputFiles() {
  const std::lock_guard<std::mutex> guard(Lock());
  Inputs().clear();
}

void CheckNotInput(const std::string& path) {
  const std::string input = InputFileName(path);
  if (!input.empty()) throw EInOutError("Cannot write " + path + ": it is the input file " + input);
}

std::string SaveTarget(const std::string& path) {
  std::string current = path;
  // A bounded walk: a loop of links ends as the system's own lookup would.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    std::string target(static_cast<std::size_t>(PATH_MAX), '\0');
    const ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return current;
    target.resize(static_cast<std::size_t>(n));
    current = target.front() == '/' ? target : DirectoryOf(current) + "/" + target;
  }
  return current;
}

TAtomicFile::TAtomicFile(const std::string& path) : path_(path), target_(SaveTarget(path)) {
  struct stat st {};
  const bool exists = ::stat(target_.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) Fail("create", EISDIR);
  if (exists && !S_ISREG(st.st_mode)) {
    // A device or a pipe (/dev/stdout, /dev/null) cannot be replaced: it is
    // written in place.
    fd_ = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd_ < 0) Fail("create", errno);
    inPlace_ = true;
    return;
  }
  const std::string dir = DirectoryOf(target_);
  const auto slash = target_.rfind('/');
  const std::string name = slash == std::string::npos ? target_ : target_.substr(slash + 1);
  std::string pattern = dir + "/." + name + ".XXXXXX";
  fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd_ < 0) Fail("create", errno);
  temp_ = pattern;
  // The new file takes the old one's permissions (and owner, where the
  // system lets it), or those a new file gets.
  const bool replacing = ::stat(target_.c_str(), &st) == 0;
  if (replacing && ::fchown(fd_, st.st_uid, st.st_gid) != 0) {
    // Not the owner's to give: the file becomes the user's, as an edit would.
  }
  if (::fchmod(fd_, replacing ? (st.st_mode & 07777) : NewFileMode()) != 0) Fail("create", errno);
}

TAtomicFile::~TAtomicFile() { Discard(); }

void TAtomicFile::Fail(const char* verb, int error) {
  Discard();
  throw EInOutError(std::string("Cannot ") + verb + " " + path_ + ": " + std::strerror(error));
}

void TAtomicFile::Discard() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

void TAtomicFile::Write(std::string_view bytes) {
  if (fd_ < 0) Fail("write", EBADF);
  int faultError = 0;
  std::uint64_t faultAfter = 0;
  {
    const std::lock_guard<std::mutex> guard(Lock());
    faultError = Faults().error;
    faultAfter = Faults().afterBytes;
  }
  while (!bytes.empty()) {
    std::size_t chunk = bytes.size();
    if (faultError != 0) {
      if (written_ >= faultAfter) Fail("write", faultError);
      chunk = static_cast<std::size_t>(std::min<std::uint64_t>(chunk, faultAfter - written_));
    }
    const ssize_t n = ::write(fd_, bytes.data(), chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("write", errno);
    }
    if (n == 0) Fail("write", EIO);
    bytes.remove_prefix(static_cast<std::size_t>(n));
    written_ += static_cast<std::uint64_t>(n);
  }
}

void TAtomicFile::Commit() {
  if (fd_ < 0) Fail("write", EBADF);
  if (inPlace_) {
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0 && errno != EINTR) Fail("write", errno);
    return;
  }
  if (::fsync(fd_) != 0) Fail("write", errno);
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0 && errno != EINTR) Fail("write", errno);
  std::function<void()> hook;
  {
    const std::lock_guard<std::mutex> guard(Lock());
    hook = Faults().commitHook;
  }
  if (hook) hook();
  if (refuseInputs_) {
    const std::string input = InputFileName(target_);
    if (!input.empty()) {
      Discard();
      throw EInOutError("Cannot write " + path_ + ": it is the input file " + input);
    }
  }
  if (::rename(temp_.c_str(), target_.c_str()) != 0) Fail("write", errno);
  temp_.clear();
  // The rename itself reaches the disk with the directory.
  const int dirFd = ::open(DirectoryOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
}

void SaveFile(const std::string& path, std::string_view bytes) {
  TAtomicFile file(path);
  file.Write(bytes);
  file.Commit();
}

void SaveOutputFile(const std::string& path, std::string_view bytes) {
  TAtomicFile file(path);
  file.RefuseInputs();
  file.Write(bytes);
  file.Commit();
}

void SetWriteFault(int error, std::uint64_t afterBytes) {
  const std::lock_guard<std::mutex> guard(Lock());
  Faults().error = error;
  Faults().afterBytes = afterBytes;
}

void SetCommitHook(std::function<void()> hook) {
  const std::lock_guard<std::mutex> guard(Lock());
  Faults().commitHook = std::move(hook);
}

}  // namespace veltrana::platform
