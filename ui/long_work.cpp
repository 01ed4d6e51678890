#include "ui/long_work.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QProgressBar>
#include <QProgressDialog>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <streambuf>
#include <vector>

#include "dictionary/errors.h"

namespace veltrana::ui {

namespace {

// Bytes gathered before they are handed to the system.
constexpr std::size_t kBlock = 64 * 1024;

[[noreturn]] void Fail(const char* verb, const std::string& name, int error) {
  throw EInOutError(std::string("Cannot ") + verb + " " + name + ": " + std::strerror(error));
}

// The permissions a new file gets, or those of the file it replaces.
mode_t ModeFor(const std::string& fileName) {
  struct stat st {};
  if (::stat(fileName.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

// Hands the stream's text to the file's output in pieces of the put area.
class TReplacingFile::StreamBuffer : public std::streambuf {
 public:
  explicit StreamBuffer(TTextOutput& out) : out_(out), area_(8192) { setp(area_.data(), area_.data() + area_.size()); }

 protected:
  int_type overflow(int_type c) override {
    Pass();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  int sync() override {
    Pass();
    return 0;
  }

 private:
  void Pass() {
    out_.Write(std::string_view(pbase(), static_cast<std::size_t>(pptr() - pbase())));
    setp(area_.data(), area_.data() + area_.size());
  }

  TTextOutput& out_;
  std::vector<char> area_;
};

TReplacingFile::TReplacingFile(std::string fileName) : fileName_(std::move(fileName)) {
  const std::size_t slash = fileName_.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : fileName_.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? fileName_ : fileName_.substr(slash + 1);
  std::string pattern = dir + "." + base + ".XXXXXX";
  fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd_ < 0) Fail("create", fileName_, errno);
  tempName_ = pattern;
  if (::fchmod(fd_, ModeFor(fileName_)) != 0) {
    const int error = errno;
    Discard();
    Fail("create", fileName_, error);
  }
  out_ = std::make_unique<TOutputFile>(fd_, fileName_);
  out_->SetHoldLimit(kBlock);
  buffer_ = std::make_unique<StreamBuffer>(*out_);
  stream_ = std::make_unique<std::ostream>(buffer_.get());
}

TReplacingFile::~TReplacingFile() { Discard(); }

TTextOutput& TReplacingFile::Output() {
  stream_->flush();  // what went through the stream comes first
  return *out_;
}

std::ostream& TReplacingFile::Stream() { return *stream_; }

void TReplacingFile::Flush() {
  stream_->flush();
  out_->Flush();
}

void TReplacingFile::Commit() {
  if (fd_ < 0) Fail("write", fileName_, EBADF);
  stream_->flush();
  out_->Close();
  if (::fsync(fd_) != 0) Fail("write", fileName_, errno);
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0 && errno != EINTR) {
    const int error = errno;
    ::unlink(tempName_.c_str());
    Fail("write", fileName_, error);
  }
  if (::rename(tempName_.c_str(), fileName_.c_str()) != 0) {
    const int error = errno;
    ::unlink(tempName_.c_str());
    Fail("write", fileName_, error);
  }
  tempName_.clear();
}

void TReplacingFile::Discard() {
  stream_.reset();
  buffer_.reset();
  out_.reset();
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  if (!tempName_.empty()) ::unlink(tempName_.c_str());
  tempName_.clear();
}

// ---- TWorkProgress ----

TWorkProgress::TWorkProgress(QWidget* parent, QString label, int delayMs)
    : parent_(parent), label_(std::move(label)), delayMs_(delayMs) {
  started_.start();
  QApplication::setOverrideCursor(Qt::BusyCursor);
}

TWorkProgress::~TWorkProgress() {
  delete dialog_.data();
  QApplication::restoreOverrideCursor();
}

bool TWorkProgress::Report(std::size_t done, std::size_t total) {
  if (cancelled_) return false;
  const int max = static_cast<int>(std::min<std::size_t>(total, 1 << 30));
  const int value = static_cast<int>(std::min<std::size_t>(done, static_cast<std::size_t>(max)));
  if (!dialog_) {
    if (started_.elapsed() < delayMs_) return true;
    auto* dialog = new QProgressDialog(label_, "Cancel", 0, max, parent_);
    dialog->setObjectName("ProgressDialog");
    dialog->setWindowTitle(QApplication::applicationName());
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    dialog->setMinimumDuration(0);
    if (auto* bar = dialog->findChild<QProgressBar*>()) bar->setFormat("%v of %m forms");
    dialog_ = dialog;
    dialog->setValue(value);
    dialog->show();
    shown_.start();
  } else if (shown_.elapsed() >= 40 || done == total) {
    // A few repaints a second are enough; each one also lets Cancel in.
    dialog_->setMaximum(max);
    dialog_->setValue(value);
    shown_.start();
  }
  QApplication::processEvents();
  cancelled_ = !dialog_ || dialog_->wasCanceled();
  return !cancelled_;
}

}  // namespace veltrana::ui
