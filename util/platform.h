// The operating-system calls of the program in one place: saving a file
// so that a failure never costs the old one, file identity, and the record
// of the files a command reads so that no output can replace one of them.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "util/io_error.h"

namespace veltrana::platform {

// A file's identity: two names of one file give the same device and inode.
struct TFileId {
  dev_t Device = 0;
  ino_t Inode = 0;
  bool operator==(const TFileId& other) const { return Device == other.Device && Inode == other.Inode; }
};

// The identity of the file path names (symbolic links followed); false when
// it does not exist.
bool FileIdentity(const std::string& path, TFileId& id);

// Notes a file the running command reads. An output is refused when it is
// one of them (see InputFileName).
void NoteInputFile(const TFileId& id, const std::string& path);
// The name under which the file path names was noted as an input, or empty
// when it was not (or does not exist).
std::string InputFileName(const std::string& path);
// Forgets every noted input (tests).
void ForgetInputFiles();

// Raises EInOutError "Cannot write PATH: it is the input file INPUT" when
// path names a file noted as an input.
void CheckNotInput(const std::string& path);

// What a symbolic link chain at path leads to; path itself when it is no
// link. A save goes to the link's target and keeps the link.
std::string SaveTarget(const std::string& path);

// A file written as a whole or not at all. The bytes go to a new file in the
// same directory as the target; Commit flushes it to disk and renames it
// over the target, which keeps its permissions. Until then, and whenever
// writing fails, the target is untouched; a failure or a destruction without
// Commit removes the new file. A target that exists and is a device or a
// pipe is written in place instead. Every error is an EInOutError naming
// path.
class TAtomicFile {
 public:
  // Creates the new file; "Cannot create PATH: reason" on failure.
  explicit TAtomicFile(const std::string& path);
  ~TAtomicFile();
  TAtomicFile(const TAtomicFile&) = delete;
  TAtomicFile& operator=(const TAtomicFile&) = delete;

  const std::string& Path() const { return path_; }
  // Refuse, at Commit, to replace a file noted as an input (command outputs).
  void RefuseInputs() { refuseInputs_ = true; }
  // Appends bytes; "Cannot write PATH: reason" on failure, after which the
  // new file is gone and further writes fail.
  void Write(std::string_view bytes);
  // Flushes, closes and renames over the target.
  void Commit();
  // Removes the new file; the target stays as it was.
  void Discard() noexcept;
  bool IsOpen() const { return fd_ >= 0; }

 private:
  [[noreturn]] void Fail(const char* verb, int error);

  std::string path_;
  std::string target_;
  std::string temp_;
  int fd_ = -1;
  bool refuseInputs_ = false;
  bool inPlace_ = false;
  std::uint64_t written_ = 0;
};

// Saves bytes as the whole contents of path through TAtomicFile.
void SaveFile(const std::string& path, std::string_view bytes);
// The same for a command's output, which never replaces one of its inputs.
void SaveOutputFile(const std::string& path, std::string_view bytes);

// Test hooks, process-wide. A write fault makes every atomic write fail with
// error once afterBytes bytes of the file have been written (error 0: off).
// The commit hook runs after the bytes are on disk and before the rename.
void SetWriteFault(int error, std::uint64_t afterBytes = 0);
void SetCommitHook(std::function<void()> hook);

}  // namespace veltrana::platform
