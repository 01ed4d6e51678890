// File-system layer of the dictionary readers: read-only opening with
// errors that name the file, case-insensitive lookup of DataEase names, and
// file times in the packed MS-DOS form. Everything here reads through the
// calling thread's file source (util/file_source.h): the real files, or
// files held in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <memory>

#include "util/file_source.h"

namespace veltrana {

// The file-name part of a path read from a DataEase record: the text after
// the last "\", ":" or "/". "." and ".." count as empty, so a name read from
// a file never reaches outside the database directory.
std::string FileNamePart(const std::string& path);

// dir + name, where name is matched ignoring the case of a-z when the exact
// name does not exist in dir. Of several matches the first in byte order
// wins. Without a match the exact name is returned, so that opening it fails
// with the file's own name in the message. For real files one listing of
// dir serves every lookup until ForgetDirectoryListings; a name it misses
// reads the directory again, once per name, unless the directory has not
// changed since it was listed.
std::string ResolveFileName(const std::string& dir, const std::string& name);
// Drops the kept listings: the next lookups see the directories as they are
// now (a database being loaded again).
void ForgetDirectoryListings();

bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);

// Notes the file path names as read by the running command, so that no
// output replaces it (a real, regular file only).
void NoteInputFile(const std::string& path);

// The names of the regular files in dir that match pattern ("?" is any one
// character, "*" any run; letter case of a-z ignored), in byte order.
std::vector<std::string> ListMatchingFiles(const std::string& dir, const std::string& pattern);
bool WildcardMatch(const std::string& pattern, const std::string& name);
// Every name in dir, whatever it is, in no particular order; empty when dir
// cannot be read. No status is asked: a large directory lists quickly.
std::vector<std::string> DirectoryEntryNames(const std::string& dir);

// A regular file opened read-only. Every failure raises EInOutError naming
// the file: "Cannot open F: reason", "Cannot read F: unexpected end of file".
class TReadOnlyFile {
 public:
  explicit TReadOnlyFile(const std::string& path);
  ~TReadOnlyFile();
  TReadOnlyFile(const TReadOnlyFile&) = delete;
  TReadOnlyFile& operator=(const TReadOnlyFile&) = delete;

  const std::string& Path() const { return path_; }
  std::int64_t Size() const { return size_; }
  // Reads exactly n bytes at offset, or raises "unexpected end of file".
  void ReadExact(std::int64_t offset, void* buffer, std::size_t n) const;
  // Reads up to n bytes at offset; returns how many were read.
  std::size_t ReadSome(std::int64_t offset, void* buffer, std::size_t n) const;

 private:
  [[noreturn]] void Fail(const char* verb, int error) const;
  std::string path_;
  std::unique_ptr<TSourceFile> file_;
  std::int64_t size_ = 0;
};

// The last-modification time of a file, in local time, as a packed MS-DOS
// date (high 16 bits) and time (low 16 bits, 2-second steps). False when the
// file does not exist or has no time the packed form can hold.
bool FileDosDateTime(const std::string& path, std::uint32_t& packed);

// Packed MS-DOS date and time to days since 30 December 1899 with the time
// of day as the fraction. A value naming no real date or time gives 0.
double DecodeDosDateTime(std::uint32_t packed);

}  // namespace veltrana
