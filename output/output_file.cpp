#include "output/output_file.h"

#include <cerrno>
#include <utility>

#include "dictionary/errors.h"

namespace veltrana {

namespace {

[[noreturn]] void Fail(const char* verb, const std::string& name, int error) {
  throw EInOutError(std::string("Cannot ") + verb + " " + name + ": " + platform::ErrorText(error));
}

}  // namespace

TOutputFile::TOutputFile(const std::string& path)
    : name_(path) {
  platform::CheckNotInput(path);
  file_ = std::make_unique<platform::TAtomicFile>(path);
  file_->RefuseInputs();
}

TOutputFile::TOutputFile(int fd, std::string name) : name_(std::move(name)), fd_(fd) {}

TOutputFile::~TOutputFile() {
  if (closed_) return;
  // Stopped by an error that was not a write error: what was written so far
  // still becomes the file.
  try {
    if (file_) {
      if (file_->IsOpen()) {
        file_->Write(pending_);
        file_->Commit();
      }
    } else if (!pending_.empty()) {
      WriteAll(pending_);
    }
  } catch (...) {
  }
}

void TOutputFile::Write(std::string_view text) {
  if (closed_) Fail("write", name_, EBADF);
  pending_.append(text);
}

int TOutputFile::WriteAll(std::string_view bytes) { return platform::WriteDescriptor(fd_, bytes); }

void TOutputFile::Flush() {
  if (closed_) Fail("write", name_, EBADF);
  if (pending_.size() < holdLimit_) return;
  FlushAll();
}

void TOutputFile::FlushAll() {
  // What is held is dropped even when writing it fails: the command stops
  // there, and the destructor must not try it again.
  const std::string bytes = std::exchange(pending_, std::string());
  if (file_) {
    file_->Write(bytes);
    return;
  }
  if (const int error = WriteAll(bytes)) {
    closed_ = true;
    Fail("write", name_, error);
  }
}

void TOutputFile::Close() {
  if (closed_) Fail("write", name_, EBADF);
  closed_ = true;
  FlushAll();
  if (file_) file_->Commit();
}

namespace {

// Refuses before the new file is made, so that a refused output leaves
// nothing behind.
const std::string& Checked(const std::string& path) {
  platform::CheckNotInput(path);
  return path;
}

}  // namespace

TReplacingOutput::TReplacingOutput(const std::string& path) : file_(Checked(path)) { file_.RefuseInputs(); }

void TReplacingOutput::Write(std::string_view text) {
  constexpr std::size_t kBlock = 256 * 1024;
  if (held_.size() + text.size() < kBlock) {
    held_.append(text);
    return;
  }
  // A large piece goes on as it is, not copied into the block first.
  Hand();
  if (text.size() >= kBlock)
    file_.Write(text);
  else
    held_.append(text);
}

void TReplacingOutput::Finish() {
  Hand();
  std::string().swap(held_);
  file_.StartFlush();
}

void TReplacingOutput::Commit() {
  Hand();
  file_.Commit();
}

void TReplacingOutput::Hand() {
  file_.Write(held_);
  held_.clear();
}

TTextOutputStream::TTextOutputStream(TTextOutput& out) : std::ostream(nullptr), buffer_(out) {
  rdbuf(&buffer_);
  exceptions(std::ios::badbit);  // the output's own error reaches the caller
}

TTextOutputStream::~TTextOutputStream() {
  // What is held still reaches the output when a writer stopped with an
  // error (as the writers keep what they wrote before a failure).
  exceptions(std::ios::goodbit);
  try {
    buffer_.pubsync();
  } catch (...) {
  }
}

TTextOutputStream::Buffer::int_type TTextOutputStream::Buffer::overflow(int_type c) {
  sync();
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  return traits_type::not_eof(c);
}

int TTextOutputStream::Buffer::sync() {
  const std::size_t n = static_cast<std::size_t>(pptr() - pbase());
  setp(bytes_, bytes_ + sizeof bytes_);
  if (n > 0) out_.Write(std::string_view(bytes_, n));
  return 0;
}

std::streamsize TTextOutputStream::Buffer::xsputn(const char* s, std::streamsize n) {
  if (n >= static_cast<std::streamsize>(sizeof bytes_) / 2) {
    sync();
    out_.Write(std::string_view(s, static_cast<std::size_t>(n)));
    return n;
  }
  return std::streambuf::xsputn(s, n);
}

}  // namespace veltrana
