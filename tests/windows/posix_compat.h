// Included before every source of the Windows test programs: the few POSIX
// calls the shared tests use to set up their fixtures, made from Windows
// calls, so that the same tests run in both builds. A FIFO has no Windows
// counterpart; a directory stands in as the file that is not a regular one.
// Links need a privilege Wine does not give: a copy of an existing target
// stands in, and a dangling one is left out (both read the same).
#pragma once

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN  // windows.h's macros (AddForm...) would rename our functions
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h.
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <sys/utime.h>

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <ctime>
#include <string>

#ifndef AT_FDCWD
#define AT_FDCWD (-100)
#endif

inline int setenv(const char* name, const char* value, int) { return ::_putenv_s(name, value); }
inline int unsetenv(const char* name) { return ::_putenv_s(name, ""); }

inline int mkdir(const char* path, unsigned) { return ::_mkdir(path); }
inline int mkfifo(const char* path, unsigned) { return ::_mkdir(path); }

inline int symlink(const char* target, const char* link) {
  if (::CreateSymbolicLinkA(link, target, 0x2 /* unprivileged */)) return 0;
  std::string from = target;
  const std::string to = link;
  const auto slash = to.find_last_of("/\\");
  if (from.find_first_of("/\\") == std::string::npos && slash != std::string::npos) from = to.substr(0, slash + 1) + from;
  if (::GetFileAttributesA(from.c_str()) == INVALID_FILE_ATTRIBUTES) return 0;
  return ::CopyFileA(from.c_str(), link, TRUE) ? 0 : -1;
}

inline long long pwrite(int fd, const void* bytes, unsigned n, long long offset) {
  if (::_lseeki64(fd, offset, SEEK_SET) < 0) return -1;
  return ::_write(fd, bytes, n);
}

inline int utimensat(int, const char* path, const struct timespec times[2], int) {
  __utimbuf64 t{times[0].tv_sec, times[1].tv_sec};
  return ::_utime64(path, &t);
}
#endif
