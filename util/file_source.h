// Where the dictionary readers get their files from. Every read of a
// database goes through a TFileSource: open, status, read at an offset,
// directory listing and modification time. The default is the platform
// layer (the real files); a TMemoryFileSource holds files as bytes, so that
// tests and fuzz targets hand the readers a database without writing one.
//
// The source in force is the calling thread's: TScopedFileSource installs
// one for the current thread until it goes, and every other thread keeps
// reading real files. Parallel work (convert --jobs) therefore never sees
// another thread's source; a worker that should read from memory installs
// the source itself. The dictionary reads definitions on first use, so a
// database opened from memory is read while its source is installed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "util/platform.h"

namespace veltrana {

// A file opened from a source, read-only. Errors are errno values (0: none).
class TSourceFile {
 public:
  virtual ~TSourceFile() = default;
  virtual int Status(platform::TFileStatus& status) const = 0;
  // Reads up to n bytes at offset; got is how many (0 at the end).
  virtual int ReadAt(std::int64_t offset, void* buffer, std::size_t n, std::size_t& got) const = 0;
};

class TFileSource {
 public:
  virtual ~TFileSource() = default;
  // Opens path for reading: 0 with file set, or the error. Opening never
  // waits (a FIFO cannot hang a reader); what was opened may be anything,
  // so callers check its status.
  virtual int Open(const std::string& path, std::unique_ptr<TSourceFile>& file) = 0;
  // The status of what path names (links followed): 0 or the error.
  virtual int Status(const std::string& path, platform::TFileStatus& status) = 0;
  // The names in dir (empty: the working directory) without "." and "..",
  // in no particular order; false when dir cannot be read.
  virtual bool ListDirectory(const std::string& dir, std::vector<std::string>& names) = 0;
  // As ListDirectory, with for each name whether the listing itself shows a
  // regular file (false: not one, or not known without Status).
  virtual bool ListDirectoryEntries(const std::string& dir, std::vector<std::string>& names,
                                    std::vector<bool>& regular) {
    if (!ListDirectory(dir, names)) return false;
    regular.assign(names.size(), false);
    return true;
  }
  // The last-modification time of a regular file in local time; false when
  // there is none.
  virtual bool ModifiedLocalTime(const std::string& path, std::tm& local) = 0;
  // Notes a file read by the running command, whose status is given, so that
  // no output replaces it (platform::NoteInputFile). Only real files can be
  // replaced; other sources note nothing.
  virtual void NoteInput(const std::string& path, const platform::TFileStatus& status) = 0;
};

// The real files, through the platform layer.
TFileSource& PlatformFileSource();

// The calling thread's source: the one a TScopedFileSource installed last,
// or the platform source.
TFileSource& CurrentFileSource();

// Installs source for the calling thread while the object lives; the source
// in force before comes back afterwards. Scopes nest.
class TScopedFileSource {
 public:
  explicit TScopedFileSource(TFileSource& source);
  ~TScopedFileSource();
  TScopedFileSource(const TScopedFileSource&) = delete;
  TScopedFileSource& operator=(const TScopedFileSource&) = delete;

 private:
  TFileSource* previous_;
};

// One file held in memory.
struct TMemoryEntry {
  std::string Bytes;
  // Zero bytes behind Bytes, counted but never held: a sparse file's hole,
  // so that a file of gigabytes costs nothing.
  std::int64_t ZeroTail = 0;
  // The modification time the file reports (local time); none: the file has
  // no time, as a file whose time cannot be read.
  std::optional<std::tm> Modified;
  // Every read fails with this error (0: reads succeed), as a failing disk.
  int ReadError = 0;

  std::int64_t Size() const { return static_cast<std::int64_t>(Bytes.size()) + ZeroTail; }
};

// Files held as bytes under full paths ("db/RDRRAAAA.DBM"), compared byte
// for byte. A directory exists while a file lies under it. Lookups of what
// is not there fail as the platform does (ENOENT), so errors read the same
// as from disk. Adding and removing files is safe while other threads read;
// a file already opened keeps the bytes it had.
class TMemoryFileSource final : public TFileSource {
 public:
  // Adds path, or replaces the file there.
  void Add(const std::string& path, TMemoryEntry file);
  void Add(const std::string& path, std::string bytes);
  // The file at path, or none.
  std::optional<TMemoryEntry> Find(const std::string& path) const;
  // Sets the modification time of the file at path; false when there is none.
  bool SetModified(const std::string& path, const std::tm& local);
  void Remove(const std::string& path);
  // Removes every file under dir (dir ending in a separator).
  void RemoveUnder(const std::string& dir);
  void Clear();
  // Every path held, in byte order.
  std::vector<std::string> Paths() const;

  int Open(const std::string& path, std::unique_ptr<TSourceFile>& file) override;
  int Status(const std::string& path, platform::TFileStatus& status) override;
  bool ListDirectory(const std::string& dir, std::vector<std::string>& names) override;
  bool ModifiedLocalTime(const std::string& path, std::tm& local) override;
  void NoteInput(const std::string&, const platform::TFileStatus&) override {}

 private:
  using Entry = std::shared_ptr<const TMemoryEntry>;
  // The file at path, or null; with mutex_ held.
  Entry FindLocked(const std::string& path) const;
  // Whether a file lies under path taken as a directory; with mutex_ held.
  bool IsDirectoryLocked(const std::string& path) const;

  mutable std::mutex mutex_;
  std::map<std::string, Entry> files_;
};

}  // namespace veltrana
