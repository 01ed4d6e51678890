/*
 * Carries questions and messages between the windows and Qt's modal boxes. A save request passes
 * through the abstract dialogs interface to Qt; the answer comes back as bytes, gets its extension
 * and is checked against names that must not be written before it is kept. Commands run inside a
 * wrapper that turns an escaping exception into an error box on the same interface. Text changes
 * between bytes and Qt strings only at the Qt calls.
 */
#include "ui/user_dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <exception>

#include "ui/text.h"
#include "util/platform.h"

namespace veltrana::ui {

TSaveDialog::TSaveDialog(std::string title, std::string filter, std::string defaultExt)
    : Title(std::move(title)), Filter(std::move(filter)), DefaultExt(std::move(defaultExt)) {}

// FileName is assigned only after the checks have passed, so a cancelled or refused choice leaves
// the earlier name to be offered next time.
bool TSaveDialog::Execute(TUserDialogs& dialogs, QWidget* parent) {
  const TSaveDialogRequest request{Title, Filter, DefaultExt, InitialDir, FileName};
  std::string chosen;
  if (!dialogs.AskSaveFileName(parent, request, chosen) || chosen.empty()) return false;
  // The extension goes on before the checks below, because they must see the name that is handed
  // back: "out" with "sql" is checked as "out.sql".
  chosen = WithDefaultExtension(chosen, DefaultExt);
  // An output never replaces a file the program reads (a dictionary, a
  // definition, the translation table).
  const std::string input = platform::InputFileName(chosen);
  const std::string conflict = input.empty() ? platform::ReservedNameConflict(chosen) : std::string();
  if (!input.empty() || !conflict.empty()) {
    dialogs.ShowError(parent,
                      "Cannot write " + chosen + ": " + (input.empty() ? conflict : "it is the input file " + input));
    return false;
  }
  FileName = chosen;
  return true;
}

std::string WithDefaultExtension(const std::string& name, const std::string& extension) {
  // The search for a full stop starts after the last slash, so one in a directory name does not
  // count: "v1.2/out" with "sql" becomes "v1.2/out.sql", while ".out" stays as it is.
  const std::size_t slash = name.rfind('/');
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  if (extension.empty() || name.find('.', start) != std::string::npos) return name;
  return name + "." + extension;
}

void ReportCurrentException(TUserDialogs& dialogs, QWidget* parent) {
  std::string message;
  try {
    // Rethrowing gives access to the exception being handled. With none being handled, this throw
    // would call std::terminate.
    throw;
  } catch (const std::exception& e) {
    message = e.what();
  } catch (...) {
    message = "Unknown error";
  }
  dialogs.ShowError(parent, message);
}

void RunCommand(TUserDialogs& dialogs, QWidget* parent, const std::function<void()>& command) {
  try {
    command();
  } catch (...) {
    ReportCurrentException(dialogs, parent);
  }
}

std::string QtFilter(const std::string& filter) {
  std::string result;
  std::size_t pos = 0;
  // Each round takes one pair. For "SQL File (*.sql)|*.sql|All|*" the first finds bars at 16 and
  // 22, the second starts at 23, and the result is "SQL File (*.sql);;All (*)".
  while (pos < filter.size()) {
    std::size_t bar = filter.find('|', pos);
    const std::string description = filter.substr(pos, bar == std::string::npos ? std::string::npos : bar - pos);
    std::string pattern;
    if (bar != std::string::npos) {
      const std::size_t next = filter.find('|', bar + 1);
      pattern = filter.substr(bar + 1, next == std::string::npos ? std::string::npos : next - bar - 1);
      bar = next;
    }
    if (!result.empty()) result += ";;";
    // Qt reads the patterns from the parentheses of the description.
    result += description;
    if (!pattern.empty() && description.find("(" + pattern + ")") == std::string::npos) result += " (" + pattern + ")";
    if (bar == std::string::npos) break;
    pos = bar + 1;
  }
  return result;
}

bool TQtDialogs::AskSaveFileName(QWidget* parent, const TSaveDialogRequest& request, std::string& fileName) {
  QFileDialog dialog(parent, FromBytes(request.Title), PathText(request.InitialDir), MessageText(QtFilter(request.Filter)));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
  dialog.setDefaultSuffix(FromBytes(request.DefaultExt));
  if (!request.FileName.empty()) {
    const std::size_t slash = request.FileName.rfind('/');
    // Only the last path component is preselected, so the directory of the earlier choice does not
    // override InitialDir.
    dialog.selectFile(PathText(slash == std::string::npos ? request.FileName : request.FileName.substr(slash + 1)));
  }
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  fileName = PathBytes(dialog.selectedFiles().constFirst());
  return true;
}

bool TQtDialogs::AskDirectory(QWidget* parent, const std::string& title, const std::string& initialDir,
                              std::string& dir) {
  QFileDialog dialog(parent, FromBytes(title), PathText(initialDir));
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly, true);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  dir = PathBytes(dialog.selectedFiles().constFirst());
  return true;
}

bool TQtDialogs::AskText(QWidget* parent, const std::string& caption, const std::string& prompt, std::string& text) {
  bool ok = false;
  const QString answer =
      QInputDialog::getText(parent, FromBytes(caption), FromBytes(prompt), QLineEdit::Normal, FromBytes(text), &ok);
  // text is both input and output: on cancel it keeps its initial value, while a confirmed empty
  // answer still returns true.
  if (!ok) return false;
  text = ToBytes(answer);
  return true;
}

void TQtDialogs::ShowWarning(QWidget* parent, const std::string& text) {
  QMessageBox::warning(parent, QApplication::applicationName(), MessageText(text));
}

void TQtDialogs::ShowMessage(QWidget* parent, const std::string& text) {
  QMessageBox::information(parent, QApplication::applicationName(), MessageText(text));
}

void TQtDialogs::ShowError(QWidget* parent, const std::string& text) {
  QMessageBox::critical(parent, QApplication::applicationName(), MessageText(text));
}

bool TQtDialogs::AskYesNo(QWidget* parent, const std::string& text) {
  // No is the default button, so pressing Enter straight away declines.
  return QMessageBox::question(parent, QApplication::applicationName(), MessageText(text),
                               QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

}  // namespace veltrana::ui
