// What the long batch commands (Write All SQL, Write All BRL, Load Data)
// need around the core's calls: a file that replaces the chosen one only
// when the command completes, and the busy cursor with a progress dialog
// whose Cancel stops the command.
#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <cstddef>
#include <memory>
#include <ostream>
#include <string>

#include "output/output_file.h"

class QProgressDialog;
class QWidget;

namespace veltrana::ui {

// A file written under a temporary name in the directory of its final name
// and renamed to that name by Commit. Until then a file of the final name
// stays as it was; without Commit (a cancelled or failed command) the
// temporary file is removed. Messages name the final file.
class TReplacingFile {
 public:
  // EInOutError "Cannot create F: reason" when the temporary file cannot
  // be made.
  explicit TReplacingFile(std::string fileName);
  ~TReplacingFile();
  TReplacingFile(const TReplacingFile&) = delete;
  TReplacingFile& operator=(const TReplacingFile&) = delete;

  const std::string& FileName() const;
  // The file as a text output, and the same file as a stream; what is
  // written is handed to the system in blocks at Flush.
  TTextOutput& Output();
  std::ostream& Stream();
  // Hands on what is held once a block has gathered; EInOutError on failure.
  void Flush();
  // Writes the rest, makes it durable and puts the file in place of the
  // final name; EInOutError "Cannot write F: reason" when that fails.
  void Commit();

 private:
  std::unique_ptr<TReplacingOutput> out_;
  std::unique_ptr<TTextOutputStream> stream_;
};

// While a long command runs: the busy cursor from the start, and once the
// work has lasted delayMs a modal progress dialog ("label", a bar of the
// work done, Cancel). Report is the core's progress callback.
class TWorkProgress {
 public:
  // How long a command runs before its progress dialog shows.
  static constexpr int kDefaultDelayMs = 1000;

  // barFormat: the bar's text, as QProgressBar::setFormat takes it.
  TWorkProgress(QWidget* parent, QString label, int delayMs = kDefaultDelayMs,
                QString barFormat = QStringLiteral("%v of %m forms"));
  ~TWorkProgress();
  TWorkProgress(const TWorkProgress&) = delete;
  TWorkProgress& operator=(const TWorkProgress&) = delete;

  // done of total forms written; false once the user has cancelled.
  bool Report(std::size_t done, std::size_t total);
  // The same, the dialog's text becoming label.
  bool Report(std::size_t done, std::size_t total, const QString& label);
  bool Cancelled() const { return cancelled_; }

 private:
  QWidget* parent_;
  QString label_;
  int delayMs_;
  QString barFormat_;
  QElapsedTimer started_;
  QElapsedTimer shown_;
  QPointer<QProgressDialog> dialog_;
  bool cancelled_ = false;
};

}  // namespace veltrana::ui
