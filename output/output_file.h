// Where the BRL and relationships writers put their text. They write
// piece by piece and flush after each piece, so that a command that stops
// half-way (a definition that cannot be read) keeps every piece written
// before the failure; a full disk never costs the file that was there.
#pragma once

#include <cstddef>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

#include "util/platform.h"

namespace veltrana {

// A sink of 8-bit text that is handed on to its destination at each Flush.
class TTextOutput {
 public:
  virtual ~TTextOutput() = default;
  virtual void Write(std::string_view text) = 0;
  // Hands everything written so far on; raises EInOutError on failure.
  virtual void Flush() = 0;
};

// Collects everything written in a string (tests, fuzzing, comparisons).
class TStringOutput : public TTextOutput {
 public:
  std::string Text;
  void Write(std::string_view text) override { Text.append(text); }
  void Flush() override {}
};

// An output file written byte for byte, nothing translated. A named file
// is written as a new file beside it and replaces the old one only when the
// writing is done (Close, or the destructor of a command stopped by an error
// other than a write error, so that what was written before the error is
// kept); a write error (a full disk) leaves the old file as it was and
// raises EInOutError "Cannot write F: reason". An output that is one of the
// files the command reads is refused the same way and never replaces it.
// Standard output is a stream: bytes held are handed on at each Flush.
class TOutputFile : public TTextOutput {
 public:
  // Starts the new file; EInOutError "Cannot create F: reason" when that
  // fails.
  explicit TOutputFile(const std::string& path);
  // Writes to an open descriptor that stays open, such as standard output;
  // name is what messages call it.
  TOutputFile(int fd, std::string name);
  ~TOutputFile() override;
  TOutputFile(const TOutputFile&) = delete;
  TOutputFile& operator=(const TOutputFile&) = delete;

  const std::string& FileName() const { return name_; }
  void Write(std::string_view text) override;
  // Hands everything held on, unless a hold limit is set and fewer bytes
  // than the limit are held.
  void Flush() override;
  // Lets Flush keep up to bytes - 1 bytes before handing them on, so that a
  // writer that flushes after every small piece costs one system call per
  // block instead of one per piece. What is held still reaches the file when
  // a command stops with an error (the destructor hands it on), and Close
  // hands on the rest and reports write errors; only a process killed
  // outright loses it. 0, the default: every Flush hands everything on.
  void SetHoldLimit(std::size_t bytes) { holdLimit_ = bytes; }
  // Writes what is held and puts the file in place; EInOutError when that
  // fails. Writing after Close is an error.
  void Close();

 private:
  // Writes all of bytes to the descriptor; returns 0 or the system's error.
  int WriteAll(std::string_view bytes);
  // Hands on everything held; EInOutError on failure.
  void FlushAll();

  std::string name_;
  std::unique_ptr<platform::TAtomicFile> file_;  // a named file
  int fd_ = -1;                                 // else a descriptor
  bool closed_ = false;
  std::size_t holdLimit_ = 0;
  std::string pending_;
};

// A new file streamed in blocks that takes the final name only at Commit:
// an output that fails or is abandoned (cancelled, or a later error) leaves
// the old file whole and no new one, and a large output is never held
// whole in memory. It never replaces one of the command's inputs.
class TReplacingOutput : public TTextOutput {
 public:
  // EInOutError "Cannot create F: reason" when the new file cannot be made.
  explicit TReplacingOutput(const std::string& path);
  const std::string& FileName() const { return file_.Path(); }
  // Leaves the directory flush to the caller (platform::SyncDirectory once
  // for a folder of outputs).
  void SyncDirectoryLater() { file_.SyncDirectoryLater(); }
  void Write(std::string_view text) override;
  void Flush() override {}
  // Writes what is held and starts its way to the disk, for a Commit that
  // comes later; EInOutError "Cannot write F: reason" when that fails.
  void Finish();
  // Writes the rest, makes it durable and puts it in place; EInOutError
  // "Cannot write F: reason" when that fails.
  void Commit();

 private:
  void Hand();
  platform::TAtomicFile file_;
  std::string held_;
};

// A std::ostream over a TTextOutput, for the writers that make their text
// as a stream (SQL, JSON). Its errors are the output's own, raised as they
// happen; flush hands the bytes to the output without flushing that.
class TTextOutputStream : public std::ostream {
 public:
  explicit TTextOutputStream(TTextOutput& out);
  ~TTextOutputStream() override;

 private:
  class Buffer : public std::streambuf {
   public:
    explicit Buffer(TTextOutput& out) : out_(out) { setp(bytes_, bytes_ + sizeof bytes_); }

   protected:
    int_type overflow(int_type c) override;
    int sync() override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;

   private:
    TTextOutput& out_;
    char bytes_[8192];
  };
  Buffer buffer_;
};

// A TTextOutput over a std::ostream (a command's standard output or -o
// file): Flush leaves the stream's own buffering alone.
class TStreamOutput : public TTextOutput {
 public:
  explicit TStreamOutput(std::ostream& out) : out_(out) {}
  void Write(std::string_view text) override { out_.write(text.data(), static_cast<std::streamsize>(text.size())); }
  void Flush() override {}

 private:
  std::ostream& out_;
};

}  // namespace veltrana
