#include <ostream>
#include <stdexcept>
#include <streambuf>

#include "cli/cli_app.h"

#include <iostream>
#include "util/platform.h"

namespace veltrana {

// Standard output is written as a stream; a file named by -o through
// platform::TAtomicFile, so that it replaces the old file only once written.
class OutputTarget::Buffer : public std::streambuf {
 public:
  explicit Buffer(const std::string& fileName) {
    if (!fileName.empty()) {
      file_ = std::make_unique<platform::TAtomicFile>(fileName);
      file_->RefuseInputs();
    }
    setp(bytes_, bytes_ + sizeof bytes_);
  }
  ~Buffer() override {
    // What is held goes out even when the command failed, unless writing
    // failed.
    if (sync() == 0 && file_ && file_->IsOpen()) {
      try {
        file_->Commit();
      } catch (...) {
      }
    }
  }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  // The first write error; empty when none happened.
  const std::string& Error() const { return error_; }
  // Puts a file in place; a failure counts as a write error.
  void Close() {
    if (!file_ || !error_.empty()) return;
    try {
      file_->Commit();
    } catch (const std::exception& e) {
      error_ = e.what();
    }
  }

 protected:
  int_type overflow(int_type c) override {
    if (sync() != 0) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }

  int sync() override {
    const char* p = pbase();
    std::size_t n = static_cast<std::size_t>(pptr() - pbase());
    setp(bytes_, bytes_ + sizeof bytes_);
    if (!error_.empty()) return -1;
    if (file_) {
      try {
        file_->Write(std::string_view(p, n));
      } catch (const std::exception& e) {
        error_ = e.what();
      }
    } else {
      if (const int error = platform::WriteStandardOutput(std::string_view(p, n)))
        error_ = "Cannot write standard output: " + platform::ErrorText(error);
    }
    return error_.empty() ? 0 : -1;
  }

 private:
  std::unique_ptr<platform::TAtomicFile> file_;
  std::string error_;
  char bytes_[8192];
};

OutputTarget::OutputTarget(const std::string& fileName) : fileName_(fileName) {
  if (!fileName_.empty()) platform::CheckNotInput(fileName_);
  buffer_ = std::make_unique<Buffer>(fileName_);
  stream_ = std::make_unique<std::ostream>(buffer_.get());
}

OutputTarget::~OutputTarget() {
  stream_.reset();
  buffer_.reset();
}

std::ostream& OutputTarget::Stream() { return *stream_; }

void OutputTarget::Finish() {
  stream_->flush();
  buffer_->Close();
  if (!buffer_->Error().empty()) throw std::runtime_error(buffer_->Error());
  if (!*stream_) throw std::runtime_error("Cannot write " + (fileName_.empty() ? std::string("standard output") : fileName_));
}

void ProgressLine::Draw(std::string text) {
  if (text.size() > 100) text.resize(100);
  const std::size_t width = text.size();
  if (width < width_) text += std::string(width_ - width, ' ');
  width_ = width;
  std::cerr << "\r" << text << std::flush;
}

void ProgressLine::Clear() {
  if (width_) std::cerr << "\r" << std::string(width_, ' ') << "\r" << std::flush;
  width_ = 0;
}

}  // namespace veltrana
