// Where the BRL and relationships writers put their text. They write a
// file piece by piece and flush after each piece, so that a command that
// stops half-way (a definition that cannot be read, a full disk) leaves
// every piece written before the failure in the file.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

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

// An output file written byte for byte, nothing translated. Bytes are held
// until Flush, which hands them to the system and raises EInOutError
// "Cannot write F: reason" when that fails (a full disk). The destructor
// hands on what is still held, ignoring errors, so that a command stopped by
// an exception still leaves its last line end in the file; callers that
// want write errors reported call Close.
class TOutputFile : public TTextOutput {
 public:
  // Creates the file anew (an existing one is replaced); EInOutError
  // "Cannot create F: reason" when that fails.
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
  // Flushes and closes the file; EInOutError when either fails. Writing
  // after Close is an error.
  void Close();

 private:
  // Writes all of bytes to the descriptor; returns 0 or the system's error.
  int WriteAll(std::string_view bytes);
  // Hands on everything held; EInOutError on failure.
  void FlushAll();

  std::string name_;
  int fd_ = -1;
  bool owned_ = false;
  std::size_t holdLimit_ = 0;
  std::string pending_;
};

}  // namespace veltrana
