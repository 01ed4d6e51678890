// The POSIX side of the platform layer.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <utility>

#include "util/platform.h"

namespace veltrana::platform {

namespace {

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

// When this process started, in nanoseconds of the real-time clock, which
// file times are taken from: a new file left older than this is an earlier
// run's.
std::int64_t NowNs() {
  timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}
const std::int64_t kProcessStart = NowNs();

}  // namespace

namespace detail {

void RemoveIfStale(const std::string& path) noexcept {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {};
  const bool old = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                   static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec < kProcessStart;
  // A writer holds a lock on its new file while it lives: a file nobody
  // holds is left over.
  if (old && ::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlink(path.c_str());
  ::close(fd);
}

}  // namespace detail

bool IsSeparator(char c) { return c == '/'; }
char PreferredSeparator() { return '/'; }

char SeparatorToEnd(const std::string&) { return '/'; }

bool FileIdentity(const std::string& path, TFileId& id) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return false;
  id.Device = st.st_dev;
  id.Inode = st.st_ino;
  return true;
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
  RemoveStaleTemporaries(target_);
  std::string pattern = dir + "/." + name + ".XXXXXX";
  fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd_ < 0) Fail("create", errno);
  temp_ = pattern;
  // Held until the file is renamed or removed: a later run tells a live new
  // file from one a killed run left by it.
  ::flock(static_cast<int>(fd_), LOCK_EX | LOCK_NB);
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
  detail::WriteFault(faultError, faultAfter);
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
  // The disk writes of a large file start while the rest is made.
  constexpr std::uint64_t kWriteBehind = 4u << 20;
  if (written_ - writeBehind_ >= kWriteBehind) StartFlush();
}

void TAtomicFile::StartFlush() {
#ifdef __linux__
  if (fd_ < 0 || written_ == writeBehind_) return;
  ::sync_file_range(static_cast<int>(fd_), static_cast<off_t>(writeBehind_),
                    static_cast<off_t>(written_ - writeBehind_), SYNC_FILE_RANGE_WRITE);
  writeBehind_ = written_;
#endif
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
  const std::function<void()> hook = detail::CommitHook();
  if (hook) hook();
  if (refuseInputs_) {
    const std::string input = InputFileName(target_);
    const std::string conflict = input.empty() ? ReservedNameConflict(target_) : std::string();
    if (!input.empty() || !conflict.empty()) {
      Discard();
      throw EInOutError("Cannot write " + path_ + ": " + (input.empty() ? conflict : "it is the input file " + input));
    }
  }
  if (::rename(temp_.c_str(), target_.c_str()) != 0) Fail("write", errno);
  temp_.clear();
  // The rename itself reaches the disk with the directory.
  if (syncDirectory_) SyncDirectory(DirectoryOf(target_));
}

void SyncDirectory(const std::string& dir) {
  const int dirFd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
}

int FileStatus(const std::string& path, TFileStatus& status) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return errno;
  status.Regular = S_ISREG(st.st_mode);
  status.Directory = S_ISDIR(st.st_mode);
  status.Size = st.st_size;
  status.Id = {st.st_dev, st.st_ino};
  status.ModifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return 0;
}

bool IsDirectoryNotLink(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsTerminal(int descriptor) { return ::isatty(descriptor) == 1; }

std::string FullPath(const std::string& path) {
  char* real = ::realpath(path.empty() ? "." : path.c_str(), nullptr);
  if (!real) return std::string();
  std::string r = real;
  std::free(real);
  return r;
}

bool PathExists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

bool DirectoryWritable(const std::string& dir) { return ::access(dir.empty() ? "." : dir.c_str(), W_OK) == 0; }

int MakeDirectory(const std::string& path) { return ::mkdir(path.c_str(), 0777) == 0 ? 0 : errno; }

int TReadHandle::Open(const std::string& path) {
  Close();
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno;
  handle_ = fd;
  return 0;
}

int TReadHandle::Status(TFileStatus& status) const {
  struct stat st {};
  if (::fstat(static_cast<int>(handle_), &st) != 0) return errno;
  status.Regular = S_ISREG(st.st_mode);
  status.Directory = S_ISDIR(st.st_mode);
  status.Size = st.st_size;
  status.Id = {st.st_dev, st.st_ino};
  status.ModifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return 0;
}

int TReadHandle::ReadAt(std::int64_t offset, void* buffer, std::size_t n, std::size_t& got) const {
  for (;;) {
    const ssize_t r = ::pread(static_cast<int>(handle_), buffer, n, static_cast<off_t>(offset));
    if (r >= 0) {
      got = static_cast<std::size_t>(r);
      return 0;
    }
    if (errno != EINTR) return errno;
  }
}

void TReadHandle::Close() noexcept {
  if (handle_ != -1) ::close(static_cast<int>(handle_));
  handle_ = -1;
}

bool ListDirectory(const std::string& dir, std::vector<std::string>& names, std::vector<bool>* regular) {
  DIR* handle = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!handle) return false;
  while (const dirent* e = ::readdir(handle)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    names.push_back(std::move(name));
    // A link, or a file system without types in its listings, says DT_LNK
    // or DT_UNKNOWN: those are asked.
    if (regular) regular->push_back(e->d_type == DT_REG);
  }
  ::closedir(handle);
  return true;
}

bool ModifiedLocalTime(const std::string& path, std::tm& local) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const std::time_t t = st.st_mtime;
  return ::localtime_r(&t, &local) != nullptr;
}

std::string ExecutablePath() {
  std::string buffer(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) throw EInOutError(std::string("Cannot find the program's path: ") + std::strerror(errno));
    if (static_cast<std::size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(n));
      return buffer;
    }
    if (buffer.size() >= 1024 * 1024) throw EInOutError("Cannot find the program's path: path too long");
    buffer.resize(buffer.size() * 2);
  }
}

std::string UserConfigDirectory() {
  std::string base;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') {
      const passwd* user = ::getpwuid(::getuid());
      home = user && user->pw_dir ? user->pw_dir : "/";
    }
    base = std::string(home) + (std::string(home).ends_with('/') ? "" : "/") + ".config";
  }
  if (!base.ends_with('/')) base += '/';
  return base + "veltrana/";
}

std::vector<std::string> CommandLineArguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

void UseBinaryStandardStreams() {}

void UseLargeHeapPages() {
#if defined(__GLIBC__) && defined(MADV_HUGEPAGE)
  // glibc grows its heap with brk. Reserve a large stretch in one step
  // (address space only: pages are still made when first touched), keep
  // blocks of up to 1 MiB on the heap and the heap from shrinking back, and
  // ask for transparent huge pages over the stretch. Past it the heap grows
  // as before, in ordinary pages.
  constexpr std::size_t kStretch = 512u << 20, kHuge = 2u << 20;
  if (mallopt(M_MMAP_THRESHOLD, 1 << 20) == 0 || mallopt(M_TRIM_THRESHOLD, 1 << 30) == 0) return;
  mallopt(M_TOP_PAD, static_cast<int>(kStretch));
  const auto heapEnd = [] { return reinterpret_cast<std::uintptr_t>(sbrk(0)); };
  const std::uintptr_t before = heapEnd();
  void* block = std::malloc(512u << 10);  // more than the heap has left: it grows
  mallopt(M_TOP_PAD, 4 << 20);
  if (!block) return;
  const auto at = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t begin = (at + kHuge - 1) & ~(kHuge - 1), end = heapEnd() & ~(kHuge - 1);
  std::free(block);
  // Only when the heap itself grew (brk can be refused: an address-space
  // limit, and glibc then maps the block elsewhere); the block starts in
  // what was left at the heap's top.
  if (end > before && at < before && end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

int WriteDescriptor(int descriptor, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (written == 0) return EIO;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

std::string MakeTemporaryDirectory(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) throw EInOutError("Cannot create a temporary directory: " + ErrorText(errno));
  return pattern;
}

void* OpenSharedLibrary(const std::string& file, std::string& error) {
  void* library = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* why = ::dlerror();
    error = why ? why : "cannot be opened";
  }
  return library;
}

void* SharedLibrarySymbol(void* library, const char* name) { return ::dlsym(library, name); }

}  // namespace veltrana::platform
