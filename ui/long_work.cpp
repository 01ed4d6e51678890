/*
 * Helps long jobs with an output file and with progress. TReplacingFile offers two ways to write
 * to the same out_, directly or through a stream, and flushes the stream before out_ is handed out
 * or committed, so the text stays in order. TWorkProgress opens its dialog once the delay has
 * passed; the job calls Report regularly and must stop when it returns false.
 */
#include "ui/long_work.h"

#include <QApplication>
#include <QProgressBar>
#include <QProgressDialog>

#include "dictionary/errors.h"

namespace veltrana::ui {

TReplacingFile::TReplacingFile(std::string fileName)
    : out_(std::make_unique<TReplacingOutput>(fileName)), stream_(std::make_unique<TTextOutputStream>(*out_)) {}

TReplacingFile::~TReplacingFile() {
  // Abandoned: what the stream holds must not reach the new file, which
  // goes with out_.
  stream_.reset();
}

const std::string& TReplacingFile::FileName() const { return out_->FileName(); }

TTextOutput& TReplacingFile::Output() {
  stream_->flush();  // what went through the stream comes first
  return *out_;
}

std::ostream& TReplacingFile::Stream() { return *stream_; }

void TReplacingFile::Flush() { stream_->flush(); }

void TReplacingFile::Commit() {
  stream_->flush();
  out_->Commit();
}

// ---- TWorkProgress ----

TWorkProgress::TWorkProgress(QWidget* parent, QString label, int delayMs, QString barFormat)
    : parent_(parent), label_(std::move(label)), delayMs_(delayMs), barFormat_(std::move(barFormat)) {
  started_.start();
  // Override cursors are stacked, so the destructor must take back exactly this one.
  QApplication::setOverrideCursor(Qt::BusyCursor);
}

TWorkProgress::~TWorkProgress() {
  delete dialog_.data();
  QApplication::restoreOverrideCursor();
}

bool TWorkProgress::Report(std::size_t done, std::size_t total, const QString& label) {
  if (label != label_) {
    label_ = label;
    if (dialog_) dialog_->setLabelText(label_);
  }
  return Report(done, total);
}

bool TWorkProgress::Report(std::size_t done, std::size_t total) {
  if (cancelled_) return false;
  // The dialog counts in int, so both figures are capped, and value cannot exceed max.
  const int max = static_cast<int>(std::min<std::size_t>(total, 1 << 30));
  const int value = static_cast<int>(std::min<std::size_t>(done, static_cast<std::size_t>(max)));
  if (!dialog_) {
    // A job that ends within the delay shows no dialog.
    if (started_.elapsed() < delayMs_) return true;
    auto* dialog = new QProgressDialog(label_, "Cancel", 0, max, parent_);
    dialog->setObjectName("ProgressDialog");
    dialog->setWindowTitle(QApplication::applicationName());
    dialog->setWindowModality(Qt::ApplicationModal);
    // Otherwise reaching the maximum would hide or reset the dialog while the job may still go on
    // with another step.
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    dialog->setMinimumDuration(0);
    if (auto* bar = dialog->findChild<QProgressBar*>()) bar->setFormat(barFormat_);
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
  // A dialog that is gone after the events ran counts as cancelled.
  cancelled_ = !dialog_ || dialog_->wasCanceled();
  return !cancelled_;
}

}  // namespace veltrana::ui
