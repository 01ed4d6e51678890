// The operating-system calls of the program in one place: reading files
// and directories, saving a file so that a failure never costs the old one,
// file identity, the record of the files a command reads so that no output
// can replace one of them, and where the program and the user's settings
// live. platform_posix.cpp and platform_windows.cpp hold the two sides;
// paths are UTF-8 inside the program on both (Windows converts them to
// wide characters at its API). Errors are errno values on both sides, so
// that messages read the same.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "util/io_error.h"

namespace veltrana::platform {

// A file's identity: two names of one file give the same device and inode.
struct TFileId {
  std::uint64_t Device = 0;  // the volume's serial number on Windows
  std::uint64_t Inode = 0;   // the file index on Windows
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
// Forgets every noted input and reserved name (tests).
void ForgetInputFiles();

// Notes names in the directory dir that belong to a database the running
// command reads (letter case of a-z ignored), and the extensions (without
// the dot) that no new file there may take. DataEase finds its files by name
// whatever their letter case: an output spelled differently from one of
// them would be read in its place, and a new file of a DataEase kind beside
// them could be taken for one.
void NoteReservedNames(const std::string& dir, const std::vector<std::string>& names,
                       const std::vector<std::string>& extensions);
// Names for the directories dirs that note() notes with NoteReservedNames
// when a path in one of them is first checked: a large database's tens of
// thousands of names then cost nothing to a command that writes elsewhere.
// note runs at most once (its work must not need anything that may be gone
// by then), and not while a check holds the noted names. A later call with
// the same key (a database read again) takes the place of this one.
void NoteReservedNamesLater(const std::string& key, const std::vector<std::string>& dirs, std::function<void()> note);
// Why no output may be written at path (a name or an extension noted for
// its directory); empty when it may.
std::string ReservedNameConflict(const std::string& path);

// Raises EInOutError "Cannot write PATH: it is the input file INPUT" when
// path names a file noted as an input, and "Cannot write PATH: ..." when it
// takes a name noted as reserved.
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
  // Commit leaves the directory to the caller's SyncDirectory, so that a
  // folder of new files costs one directory flush, not one per file.
  void SyncDirectoryLater() { syncDirectory_ = false; }
  // Appends bytes; "Cannot write PATH: reason" on failure, after which the
  // new file is gone and further writes fail.
  void Write(std::string_view bytes);
  // Starts the disk writes of everything written so far without waiting for
  // them, so that a later Commit finds little left to flush; nothing where
  // the system has no such call.
  void StartFlush();
  // Flushes, closes and renames over the target.
  void Commit();
  // Removes the new file; the target stays as it was.
  void Discard() noexcept;
  bool IsOpen() const { return fd_ != -1; }

 private:
  [[noreturn]] void Fail(const char* verb, int error);

  std::string path_;
  std::string target_;
  std::string temp_;
  std::intptr_t fd_ = -1;  // a descriptor, or a HANDLE on Windows
  bool refuseInputs_ = false;
  bool syncDirectory_ = true;
  bool inPlace_ = false;
  std::uint64_t written_ = 0;
  std::uint64_t writeBehind_ = 0;  // bytes already handed to the disk (Linux)
};

// Whether name is one of TAtomicFile's new files for the file target in
// the same directory: "." + target + "." and six letters or digits.
bool IsTemporaryName(const std::string& name, const std::string& target);
// Removes the new files TAtomicFile left for the file path names (a run
// killed before its rename): only those made before this process started
// that no writer holds open. Every TAtomicFile does this for its target, so
// a run clears what an earlier one left of the files it writes.
void RemoveStaleTemporaries(const std::string& path);

// Makes the renames into dir reach the disk (after TAtomicFile commits that
// left it to the caller); nothing where the system needs no such step.
void SyncDirectory(const std::string& dir);

// Saves bytes as the whole contents of path through TAtomicFile.
void SaveFile(const std::string& path, std::string_view bytes);
// The same for a command's output, which never replaces one of its inputs.
void SaveOutputFile(const std::string& path, std::string_view bytes);

// ---- Paths ----

// "/" separates directories; on Windows the backslash does too.
bool IsSeparator(char c);
// The position of the last separator in path, or npos.
std::size_t LastSeparator(const std::string& path);
// The separator the program writes after a directory it names itself.
char PreferredSeparator();
// The separator to end the directory path with: '/', except on Windows
// for a "\\?\" path, which takes no '/'.
char SeparatorToEnd(const std::string& path);

// ---- Reading ----

// An error number (errno values on every system) as text.
std::string ErrorText(int error);

struct TFileStatus {
  bool Regular = false;    // a regular file
  bool Directory = false;  // a directory
  std::int64_t Size = 0;
  TFileId Id;
  // Last modification, nanoseconds since an epoch of the system's; 0 when
  // unknown.
  std::int64_t ModifiedNs = 0;
};

// The status of the file path names (links followed): 0 or the error.
int FileStatus(const std::string& path, TFileStatus& status);
inline bool IsRegularFile(const std::string& path) {
  TFileStatus st;
  return FileStatus(path, st) == 0 && st.Regular;
}
inline bool IsDirectory(const std::string& path) {
  TFileStatus st;
  return FileStatus(path, st) == 0 && st.Directory;
}
// Whether path is a directory itself, not a symbolic link (or, on Windows,
// a junction) to one: a tree walk that follows no link out of the tree.
bool IsDirectoryNotLink(const std::string& path);
// The absolute name of the directory or file path names (".", ".." and,
// on POSIX, links resolved); empty when it cannot be found.
std::string FullPath(const std::string& path);
// Whether the descriptor (2: standard error) is a terminal.
bool IsTerminal(int descriptor);
// Whether anything exists under path.
bool PathExists(const std::string& path);
// Whether the program may create files in dir (empty: the working directory).
bool DirectoryWritable(const std::string& dir);
// Creates the directory path (0 or the error; EEXIST when something is there).
int MakeDirectory(const std::string& path);

// A file opened for reading only. It is shared with writers, so that a
// database that DataEase has open can still be read, and opening never
// waits (a FIFO planted in a database directory cannot hang a reader).
class TReadHandle {
 public:
  TReadHandle() = default;
  ~TReadHandle() { Close(); }
  TReadHandle(const TReadHandle&) = delete;
  TReadHandle& operator=(const TReadHandle&) = delete;

  // 0 or the error.
  int Open(const std::string& path);
  int Status(TFileStatus& status) const;
  // Reads up to n bytes at offset; got is how many (0 at the end). 0 or
  // the error.
  int ReadAt(std::int64_t offset, void* buffer, std::size_t n, std::size_t& got) const;
  bool IsOpen() const { return handle_ != -1; }
  void Close() noexcept;

 private:
  std::intptr_t handle_ = -1;  // a descriptor, or a HANDLE on Windows
};

// The names in dir (empty: the working directory) without "." and "..", in
// no particular order; false when dir cannot be read. regular, when given,
// gets for each name whether the listing itself shows a regular file (false:
// not one, or not known without asking its status).
bool ListDirectory(const std::string& dir, std::vector<std::string>& names, std::vector<bool>* regular = nullptr);

// The last-modification time of a regular file in local time; false when
// there is none.
bool ModifiedLocalTime(const std::string& path, std::tm& local);

// ---- The program and its user ----

// The full path of the running program; EInOutError when it cannot be found.
std::string ExecutablePath();
// The directory for the user's settings, ending in a separator:
// $XDG_CONFIG_HOME/veltrana/ or ~/.config/veltrana/ (on Windows the
// Veltrana folder in %APPDATA%).
std::string UserConfigDirectory();
// The command line in UTF-8 (Windows hands main its arguments in the ANSI
// code page; elsewhere they are argv as it is).
std::vector<std::string> CommandLineArguments(int argc, char** argv);
// Standard output and error pass bytes unchanged (Windows would otherwise
// turn LF into CR LF).
void UseBinaryStandardStreams();
// Lets the heap that holds a database's model take its memory in 2 MiB
// pages where the system offers them: the model is many small blocks, and
// on virtual machines every fresh 4 KiB page costs a trap into the
// hypervisor (a 1,000-form database touches thousands). Called first thing
// in the programs' main; nothing changes where it is not supported.
void UseLargeHeapPages();
// Writes all of bytes to an open descriptor (1: standard output); 0 or the
// error.
int WriteDescriptor(int descriptor, std::string_view bytes);
inline int WriteStandardOutput(std::string_view bytes) { return WriteDescriptor(1, bytes); }

// A shared library, found where the system finds libraries, opened for the
// rest of the process; nullptr with error telling why when it cannot be.
void* OpenSharedLibrary(const std::string& file, std::string& error);
// The address of a symbol of a library OpenSharedLibrary opened; nullptr
// when it has none by that name.
void* SharedLibrarySymbol(void* library, const char* name);

// A new empty directory under the system's temporary directory whose name
// starts with prefix; its path without a final separator. EInOutError when
// it cannot be made.
std::string MakeTemporaryDirectory(const std::string& prefix);

// Test hooks, process-wide. A write fault makes every atomic write fail with
// error once afterBytes bytes of the file have been written (error 0: off).
// The commit hook runs after the bytes are on disk and before the rename.
void SetWriteFault(int error, std::uint64_t afterBytes = 0);
void SetCommitHook(std::function<void()> hook);

namespace detail {
// The write fault in force (error 0: none) and the commit hook, for the
// system-specific halves.
void WriteFault(int& error, std::uint64_t& afterBytes);
std::function<void()> CommitHook();
// Removes the file at path when it was last changed before this process
// started and no writer holds it open.
void RemoveIfStale(const std::string& path) noexcept;
}  // namespace detail

}  // namespace veltrana::platform
