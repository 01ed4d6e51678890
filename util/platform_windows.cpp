// The Windows side of the platform layer. Paths are UTF-8 in the program
// and wide characters at the API; errors are turned into errno values so
// that messages read as they do elsewhere.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN  // windows.h's macros (AddForm...) would rename our functions
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h, which it needs.
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <random>
#include <utility>

#include "util/platform.h"

namespace veltrana::platform {

namespace {

// The first call only measures and the second fills a string of exactly that size. Empty input
// returns early because the API rejects a length of 0, and a failed conversion also comes back as
// an empty string.
std::wstring Widen(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(std::max(n, 0)), L'\0');
  if (n > 0) ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  return wide;
}

// Takes an explicit length, so the input needs no terminator and the result counts none. Measures
// first, then converts, as Widen does.
std::string Narrow(const wchar_t* wide, std::size_t length) {
  if (length == 0) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(std::max(n, 0)), '\0');
  if (n > 0) ::WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), utf8.data(), n, nullptr, nullptr);
  return utf8;
}

// Folds many Windows codes into a few errno values: a file locked by another program, for one,
// reads as EACCES. Codes not listed become EIO, so the result is never 0, even for ERROR_SUCCESS.
int FromWindowsError(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_DIRECTORY:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    default:
      return EIO;
  }
}

// Call it straight after the failing API call, since a later call may overwrite the thread's error
// code.
int LastError() { return FromWindowsError(::GetLastError()); }

HANDLE AsHandle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }
// Stored handles use -1 for "none", which is what fd_ and handle_ are tested against.
std::intptr_t FromHandle(HANDLE h) { return h == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<std::intptr_t>(h); }

// Keeps the trailing separator, so "a\b.txt" gives "a\" and "\b.txt" gives the root "\" rather
// than an empty string. A bare "b.txt" gives ".".
std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = LastSeparator(path);
  if (slash == std::string::npos) {
    // "C:name" is name in drive C's working directory.
    return path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) : ".";
  }
  return path.substr(0, slash + 1);
}

// The status of an open handle.
int StatusOfHandle(HANDLE h, TFileStatus& status) {
  BY_HANDLE_FILE_INFORMATION info {};
  if (!::GetFileInformationByHandle(h, &info)) {
    // Consoles and pipes have no file information: they are neither.
    status = {};
    // A console or pipe is a success with a blank status; an error is returned when even the
    // handle's type is unknown.
    return ::GetFileType(h) == FILE_TYPE_UNKNOWN ? LastError() : 0;
  }
  status.Directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  status.Regular = !status.Directory && ::GetFileType(h) == FILE_TYPE_DISK;
  // Each high half is widened before the shift, because shifting a 32-bit value by 32 is
  // undefined. High 1 and low 5 make 4294967301.
  status.Size = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
  // Volume serial number and file index together name the file itself, so two paths to one file
  // compare equal.
  status.Id = {info.dwVolumeSerialNumber, (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
  // 100-nanosecond steps since 1601.
  status.ModifiedNs = static_cast<std::int64_t>(
      ((static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) | info.ftLastWriteTime.dwLowDateTime) * 100);
  return 0;
}

// A handle for asking about path (never for reading it): directories too.
HANDLE OpenForQuery(const std::string& path) {
  // Access 0 asks for metadata alone, so this works even while another program holds the file
  // unshared. The backup flag is what lets a directory be opened. Links are followed, and the
  // caller closes the handle.
  return ::CreateFileW(Widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// Devices that are written in place rather than replaced.
bool IsDeviceName(const std::string& path) {
  // Just the last component counts: "dir\nul" is a device, "nul.txt" is not.
  std::string name = path.substr(LastSeparator(path) == std::string::npos ? 0 : LastSeparator(path) + 1);
  // ASCII letters alone are raised, whatever the locale: 'a' (97) becomes 'A' (65).
  for (char& c : name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return name == "NUL" || name == "CON" || name == "CONOUT$" || path.starts_with("\\\\.\\");
}

// When this process started, in 100-nanosecond steps since 1601 as file
// times count: a new file left older than this is an earlier run's.
std::uint64_t Now() {
  FILETIME now {};
  ::GetSystemTimeAsFileTime(&now);
  return (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}
// Taken once during static initialization, so RemoveIfStale measures against the same moment
// however long the program runs.
const std::uint64_t kProcessStart = Now();

}  // namespace

namespace detail {

// Best effort: a file that is missing, cannot be queried or cannot be deleted is left without a
// report.
void RemoveIfStale(const std::string& path) noexcept {
  WIN32_FILE_ATTRIBUTE_DATA data {};
  if (!::GetFileAttributesExW(Widen(path).c_str(), GetFileExInfoStandard, &data)) return;
  // Directories and links are left alone, whatever their age.
  if (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) return;
  const std::uint64_t written =
      (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
  // A writer opens its new file without sharing it: the removal of a file
  // still being written fails.
  if (written < kProcessStart) ::DeleteFileW(Widen(path).c_str());
}

}  // namespace detail

bool IsSeparator(char c) { return c == '/' || c == '\\'; }
char PreferredSeparator() { return '\\'; }

char SeparatorToEnd(const std::string& path) {
  // Windows passes a "\\?\" path to the file system as it is, where '/'
  // is no separator.
  return path.rfind("\\\\?\\", 0) == 0 ? '\\' : '/';
}

// id is written only on success. The path must exist, and an identity of all zeros counts as none,
// since unrelated files could share it.
bool FileIdentity(const std::string& path, TFileId& id) {
  if (path.empty()) return false;
  const HANDLE h = OpenForQuery(path);
  if (h == INVALID_HANDLE_VALUE) return false;
  TFileStatus status;
  const bool ok = StatusOfHandle(h, status) == 0 && (status.Id.Device != 0 || status.Id.Inode != 0);
  ::CloseHandle(h);
  if (ok) id = status.Id;
  return ok;
}

// Links are rare on Windows and need privileges to make: a save goes to the
// name as given.
std::string SaveTarget(const std::string& path) { return path; }

// Opens a device directly; for other targets it creates a hidden-style temporary beside the
// target, which Commit renames over it. Sharing the directory keeps that rename within one volume.
// Until Commit succeeds the target keeps its old content.
TAtomicFile::TAtomicFile(const std::string& path) : path_(path), target_(SaveTarget(path)) {
  if (IsDeviceName(target_)) {
    const HANDLE h = ::CreateFileW(Widen(target_).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) Fail("create", LastError());
    fd_ = FromHandle(h);
    // temp_ stays empty on this path, so Discard just closes the handle and Commit has nothing to
    // rename.
    inPlace_ = true;
    return;
  }
  TFileStatus status;
  // A status that cannot be read is no obstacle here: the target usually does not exist yet.
  if (FileStatus(target_, status) == 0 && status.Directory) Fail("create", EISDIR);
  // A read-only file is not replaced (Windows refuses the rename; Wine
  // would not).
  const DWORD attributes = ::GetFileAttributesW(Widen(target_).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) Fail("create", EACCES);
  const std::size_t slash = LastSeparator(target_);
  const std::string name = slash == std::string::npos ? target_ : target_.substr(slash + 1);
  std::string dir = DirectoryOf(target_);
  // Of the forms DirectoryOf returns, "." is the one that needs a backslash. "C:" must stay bare,
  // because "C:\" is the drive's root, not its working directory.
  if (!IsSeparator(dir.back()) && dir.back() != ':') dir += '\\';
  RemoveStaleTemporaries(target_);
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    // For "out\a.txt" this gives a name such as "out\.a.txt.k3x9ab".
    std::string temp = dir + "." + name + ".";
    for (int i = 0; i < 6; ++i) temp += kLetters[random() % 36];
    // CREATE_NEW fails if the name exists, so two writers cannot end up with the same temporary.
    // Share mode 0 keeps others from opening or deleting it while it is written, which
    // RemoveIfStale relies on.
    const HANDLE h = ::CreateFileW(Widen(temp).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      fd_ = FromHandle(h);
      // Recorded only once the file is ours; set earlier, a collision would make Discard delete
      // another writer's file.
      temp_ = temp;
      return;
    }
    // A taken name earns another try with new letters; other errors would repeat, so they end the
    // attempt at once.
    if (::GetLastError() != ERROR_FILE_EXISTS && ::GetLastError() != ERROR_ALREADY_EXISTS) Fail("create", LastError());
  }
  Fail("create", EEXIST);
}

TAtomicFile::~TAtomicFile() { Discard(); }

// Cleans up before throwing because the constructor calls it too, and a destructor does not run
// for an object whose constructor threw. The error arrives as a value, already read before
// Discard's API calls can change it.
void TAtomicFile::Fail(const char* verb, int error) {
  Discard();
  throw EInOutError(std::string("Cannot ") + verb + " " + path_ + ": " + ErrorText(error));
}

// Closes before deleting, since the unshared open handle would make the deletion fail. Both fields
// are reset, so a second call, such as the destructor's after Fail, does nothing.
void TAtomicFile::Discard() noexcept {
  if (fd_ != -1) ::CloseHandle(AsHandle(fd_));
  fd_ = -1;
  if (!temp_.empty()) ::DeleteFileW(Widen(temp_).c_str());
  temp_.clear();
}

// Returns once every byte is handed over. A failure discards the whole temporary, so a later Write
// or Commit fails with EBADF.
void TAtomicFile::Write(std::string_view bytes) {
  if (fd_ == -1) Fail("write", EBADF);
  int faultError = 0;
  std::uint64_t faultAfter = 0;
  detail::WriteFault(faultError, faultAfter);
  while (!bytes.empty()) {
    // WriteFile counts in 32 bits, so larger data goes in pieces of at most 1 GiB.
    std::size_t chunk = std::min<std::size_t>(bytes.size(), 1u << 30);
    if (faultError != 0) {
      // With a fault set, exactly faultAfter bytes get through first. For faultAfter 10 and a
      // first write of 25 bytes, the chunk shrinks to 10 and the next round fails. The test above
      // the subtraction keeps it from wrapping below zero.
      if (written_ >= faultAfter) Fail("write", faultError);
      chunk = static_cast<std::size_t>(std::min<std::uint64_t>(chunk, faultAfter - written_));
    }
    DWORD n = 0;
    if (!::WriteFile(AsHandle(fd_), bytes.data(), static_cast<DWORD>(chunk), &n, nullptr)) Fail("write", LastError());
    // Success with no progress would otherwise loop forever.
    if (n == 0) Fail("write", EIO);
    bytes.remove_prefix(n);
    written_ += n;
  }
}

// Nothing is started early here; Commit does the whole flush.
void TAtomicFile::StartFlush() {}

// The order matters: flush so the data is on disk before the name points to it, close because the
// unshared handle would block the rename, then run the hook and checks, and rename last.
void TAtomicFile::Commit() {
  if (fd_ == -1) Fail("write", EBADF);
  if (inPlace_) {
    ::CloseHandle(AsHandle(std::exchange(fd_, -1)));
    return;
  }
  if (!::FlushFileBuffers(AsHandle(fd_))) Fail("write", LastError());
  // fd_ becomes -1 before the result is tested, so Discard, called through Fail, does not close
  // the handle a second time.
  if (!::CloseHandle(AsHandle(std::exchange(fd_, -1)))) Fail("write", LastError());
  const std::function<void()> hook = detail::CommitHook();
  if (hook) hook();
  // Checked this late, after the hook, so that it judges the target as it stands just before being
  // replaced.
  if (refuseInputs_) {
    const std::string input = InputFileName(target_);
    // An input file match takes precedence; the reserved name is looked up only when there is
    // none.
    const std::string conflict = input.empty() ? ReservedNameConflict(target_) : std::string();
    if (!input.empty() || !conflict.empty()) {
      Discard();
      throw EInOutError("Cannot write " + path_ + ": " + (input.empty() ? conflict : "it is the input file " + input));
    }
  }
  // temp_ is still set here, so a refused rename makes Fail delete the temporary and leaves the
  // old target in place.
  if (!::MoveFileExW(Widen(temp_).c_str(), Widen(target_).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    Fail("write", LastError());
  // The temporary's name is gone after the rename; clearing it leaves the destructor nothing to
  // delete.
  temp_.clear();
}

// Returns 0 or an errno value. Links are followed, so the status is that of the file they lead to.
int FileStatus(const std::string& path, TFileStatus& status) {
  const HANDLE h = OpenForQuery(path);
  if (h == INVALID_HANDLE_VALUE) return LastError();
  const int error = StatusOfHandle(h, status);
  ::CloseHandle(h);
  return error;
}

// The attributes are those of the path itself, not of a link's destination, so a junction or
// directory link shows its reparse flag and is turned down.
bool IsDirectoryNotLink(const std::string& path) {
  const DWORD a = path.empty() ? INVALID_FILE_ATTRIBUTES : ::GetFileAttributesW(Widen(path).c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) && !(a & FILE_ATTRIBUTE_REPARSE_POINT);
}

// _isatty answers yes for character devices in general, not just consoles.
bool IsTerminal(int descriptor) { return ::_isatty(descriptor) != 0; }

// Resolves against the working directory without requiring the path to exist; empty input means
// that directory, and failure gives an empty string.
std::string FullPath(const std::string& path) {
  const std::wstring wide = Widen(path.empty() ? std::string(".") : path);
  const DWORD n = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (n == 0) return std::string();
  std::wstring full(n, L'\0');
  const DWORD got = ::GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
  // The measuring call counts the terminator and this one does not: "C:\x\a" gives n = 7 and got =
  // 6. A got of n or more means the path grew between the calls, for instance by a change of
  // working directory.
  if (got == 0 || got >= n) return std::string();
  return Narrow(full.data(), got);
}

// A link counts even when its destination is gone, and a path whose attributes cannot be read
// counts as absent.
bool PathExists(const std::string& path) {
  return !path.empty() && ::GetFileAttributesW(Widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool DirectoryWritable(const std::string& dir) {
  // Access rights on Windows are lists, not bits: try it.
  std::string probe = dir.empty() ? std::string(".\\") : dir;
  if (!IsSeparator(probe.back())) probe += '\\';
  // The process id keeps two running programs from colliding on the probe, which CREATE_NEW would
  // report as not writable.
  probe += ".veltrana-write-test-" + std::to_string(::GetCurrentProcessId());
  // Delete-on-close removes the probe with its handle, even if the process dies in between.
  const HANDLE h = ::CreateFileW(Widen(probe).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  ::CloseHandle(h);
  return true;
}

// Makes one level: a missing parent gives ENOENT, an existing path EEXIST.
int MakeDirectory(const std::string& path) {
  return ::CreateDirectoryW(Widen(path).c_str(), nullptr) ? 0 : LastError();
}

// Closes any earlier file first, so an object can be reused without leaking its handle; after a
// failure it holds none.
int TReadHandle::Open(const std::string& path) {
  Close();
  // Shared with writers and with deletion: DataEase may have the file open.
  const HANDLE h = ::CreateFileW(Widen(path).c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr);  // directories open too, to be refused
  if (h == INVALID_HANDLE_VALUE) return LastError();
  handle_ = FromHandle(h);
  return 0;
}

int TReadHandle::Status(TFileStatus& status) const { return StatusOfHandle(AsHandle(handle_), status); }

// The offset travels with the call, so a read does not depend on where the last one ended. got is
// set on success only, and may be less than n.
int TReadHandle::ReadAt(std::int64_t offset, void* buffer, std::size_t n, std::size_t& got) const {
  OVERLAPPED at {};
  // The 64-bit offset is split in two: 4294967301 becomes OffsetHigh 1 and Offset 5.
  at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFu);
  at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
  DWORD read = 0;
  const DWORD want = static_cast<DWORD>(std::min<std::size_t>(n, 1u << 30));
  if (!::ReadFile(AsHandle(handle_), buffer, want, &read, &at)) {
    // Reading at or past the end is reported as success with 0 bytes, so callers need no special
    // error for it.
    if (::GetLastError() == ERROR_HANDLE_EOF) {
      got = 0;
      return 0;
    }
    return LastError();
  }
  got = read;
  return 0;
}

void TReadHandle::Close() noexcept {
  if (handle_ != -1) ::CloseHandle(AsHandle(handle_));
  handle_ = -1;
}

// Appends to names without clearing it. When regular is given it grows in step, one entry per
// name; false there means "not known to be regular", leaving the caller to query the file.
bool ListDirectory(const std::string& dir, std::vector<std::string>& names, std::vector<bool>* regular) {
  std::string pattern = dir.empty() ? std::string(".") : dir;
  if (!IsSeparator(pattern.back())) pattern += '\\';
  pattern += '*';
  WIN32_FIND_DATAW entry {};
  const HANDLE h = ::FindFirstFileW(Widen(pattern).c_str(), &entry);
  // No match at all means an empty directory, as with a drive root that has no "." entry, and is a
  // success.
  if (h == INVALID_HANDLE_VALUE) return ::GetLastError() == ERROR_FILE_NOT_FOUND;
  do {
    std::string name = Narrow(entry.cFileName, std::wcslen(entry.cFileName));
    // In a do-while loop, continue goes to the condition, so the search still advances.
    if (name == "." || name == "..") continue;
    names.push_back(std::move(name));
    if (regular) regular->push_back(false);  // devices and reparse points look alike here: asked
  } while (::FindNextFileW(h, &entry));
  ::FindClose(h);
  return true;
}

bool ModifiedLocalTime(const std::string& path, std::tm& local) {
  WIN32_FILE_ATTRIBUTE_DATA data {};
  if (!::GetFileAttributesExW(Widen(path).c_str(), GetFileExInfoStandard, &data)) return false;
  if (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) return false;
  FILETIME localTime {};
  SYSTEMTIME t {};
  if (!::FileTimeToLocalFileTime(&data.ftLastWriteTime, &localTime) || !::FileTimeToSystemTime(&localTime, &t))
    return false;
  local = {};
  // tm counts years from 1900 and months from 0: March 2024 becomes 124 and 2. The weekday needs
  // no shift, as both count from Sunday = 0.
  local.tm_year = t.wYear - 1900;
  local.tm_mon = t.wMonth - 1;
  local.tm_mday = t.wDay;
  local.tm_hour = t.wHour;
  local.tm_min = t.wMinute;
  local.tm_sec = t.wSecond;
  local.tm_wday = t.wDayOfWeek;
  return true;
}

std::string ExecutablePath() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) throw EInOutError("Cannot find the program's path: " + ErrorText(LastError()));
    // A path that does not fit is cut and returns the full buffer size, so only a smaller n proves
    // it complete. The buffer doubles from 260 until it has reached 33280, past the longest path
    // Windows allows.
    if (n < buffer.size()) return Narrow(buffer.data(), n);
    if (buffer.size() >= 32768) throw EInOutError("Cannot find the program's path: path too long");
    buffer.resize(buffer.size() * 2);
  }
}

// Takes APPDATA, then the usual place under USERPROFILE, then the working directory; a variable
// set to nothing counts as unset. The result ends in a backslash, and the directory is not created
// here.
std::string UserConfigDirectory() {
  std::string base;
  if (const wchar_t* appData = ::_wgetenv(L"APPDATA"); appData && appData[0]) {
    base = Narrow(appData, std::wcslen(appData));
  } else if (const wchar_t* profile = ::_wgetenv(L"USERPROFILE"); profile && profile[0]) {
    base = Narrow(profile, std::wcslen(profile)) + "\\AppData\\Roaming";
  } else {
    base = ".";
  }
  if (!IsSeparator(base.back())) base += '\\';
  return base + "Veltrana\\";
}

// argv holds the arguments in the process's code page, which can lose characters, so the wide
// command line is split again and turned into UTF-8. argv serves only if that split fails.
std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (!wide) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> args;
  for (int i = 0; i < count; ++i) args.push_back(Narrow(wide[i], std::wcslen(wide[i])));
  ::LocalFree(wide);
  return args;
}

void UseLargeHeapPages() {}

// MoveFileEx with MOVEFILE_WRITE_THROUGH has made each rename durable.
void SyncDirectory(const std::string&) {}

void UseBinaryStandardStreams() {
  ::_setmode(0, _O_BINARY);
  ::_setmode(1, _O_BINARY);
  ::_setmode(2, _O_BINARY);
}

// Returns 0 once everything is written, otherwise an errno value; part of the bytes may have gone
// out by then.
int WriteDescriptor(int descriptor, std::string_view bytes) {
  while (!bytes.empty()) {
    // At most 1 GiB at a time, so the count fits the int that _write returns.
    const unsigned chunk = static_cast<unsigned>(std::min<std::size_t>(bytes.size(), 1u << 30));
    const int written = ::_write(descriptor, bytes.data(), chunk);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (written == 0) return EIO;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

// Creates the directory and leaves its removal to the caller.
std::string MakeTemporaryDirectory(const std::string& prefix) {
  wchar_t tempPath[MAX_PATH + 1] = {};
  const DWORD n = ::GetTempPathW(MAX_PATH + 1, tempPath);
  if (n == 0 || n > MAX_PATH) throw EInOutError("Cannot create a temporary directory: " + ErrorText(LastError()));
  std::string base = Narrow(tempPath, n);
  if (!IsSeparator(base.back())) base += '\\';
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string dir = base + prefix;
    for (int i = 0; i < 6; ++i) dir += kLetters[random() % 36];
    // Creation fails on an existing name, so a directory returned here is newly made and not
    // shared with another run.
    if (::CreateDirectoryW(Widen(dir).c_str(), nullptr)) return dir;
    // A name already taken is tried again with new letters; other errors go to the throw below.
    if (::GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  throw EInOutError("Cannot create a temporary directory: " + ErrorText(LastError()));
}

// Returns null on failure and fills error, with the raw Windows code rather than an errno value;
// on success error is left as it was.
void* OpenSharedLibrary(const std::string& file, std::string& error) {
  HMODULE library = ::LoadLibraryW(Widen(file).c_str());
  if (!library) error = "cannot be opened (Windows error " + std::to_string(::GetLastError()) + ")";
  return reinterpret_cast<void*>(library);
}

// Gives null when the library exports no such name.
void* SharedLibrarySymbol(void* library, const char* name) {
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(library), name));
}

}  // namespace veltrana::platform
