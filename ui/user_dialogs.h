// Every question the program puts to the user in a modal box: the save-file
// dialog, the single-line input box, the warning, the information and the
// error box. The windows ask through TUserDialogs only; the program answers
// with Qt's dialogs (TQtDialogs), tests with scripted answers.
#pragma once

#include <functional>
#include <string>

class QWidget;

namespace veltrana::ui {

// What a save-file dialog shows. Filter is "description|pattern" (pairs of
// them, all separated by "|"); DefaultExt has no full stop.
struct TSaveDialogRequest {
  std::string Title;
  std::string Filter;
  std::string DefaultExt;
  std::string InitialDir;
  std::string FileName;  // offered again: the name last chosen
};

class TUserDialogs {
 public:
  virtual ~TUserDialogs() = default;
  // The save-file dialog. True with fileName set to the chosen file; false
  // when the user cancels. An existing file is not questioned.
  virtual bool AskSaveFileName(QWidget* parent, const TSaveDialogRequest& request, std::string& fileName) = 0;
  // The single-line input box, text holding the initial text. True with
  // text set to the confirmed text; false when the user cancels.
  virtual bool AskText(QWidget* parent, const std::string& caption, const std::string& prompt, std::string& text) = 0;
  // A warning box with a single OK button.
  virtual void ShowWarning(QWidget* parent, const std::string& text) = 0;
  // An information box with a single OK button.
  virtual void ShowMessage(QWidget* parent, const std::string& text) = 0;
  // The application's error box: the message of an error that stopped a
  // command.
  virtual void ShowError(QWidget* parent, const std::string& text) = 0;
  // A question with Yes and No buttons; true for Yes.
  virtual bool AskYesNo(QWidget* parent, const std::string& text) = 0;
  // The choice of a directory (made when missing). True with dir set to the
  // chosen one; false when the user cancels.
  virtual bool AskDirectory(QWidget* parent, const std::string& title, const std::string& initialDir,
                            std::string& dir) = 0;
};

// A save-file dialog of a window: its fixed texts, its start directory and
// the name last chosen.
class TSaveDialog {
 public:
  TSaveDialog(std::string title, std::string filter, std::string defaultExt);

  std::string Title;
  std::string Filter;
  std::string DefaultExt;
  std::string InitialDir;
  std::string FileName;

  // Asks for a file. True with FileName set to the choice, DefaultExt added
  // when the chosen name has no extension; false when the user cancels, or
  // when the choice is a file the program reads (shown as an error).
  bool Execute(TUserDialogs& dialogs, QWidget* parent);
};

// name with "." and extension added when its last path component has no
// full stop.
std::string WithDefaultExtension(const std::string& name, const std::string& extension);

// The one place where an error that stopped a command is caught: inside a
// catch block, shows the current exception's message in the error box.
void ReportCurrentException(TUserDialogs& dialogs, QWidget* parent);

// Runs a command; an error it raises stops it and is reported.
void RunCommand(TUserDialogs& dialogs, QWidget* parent, const std::function<void()>& command);

// The answers of Qt's own dialogs. Every box carries the application's name
// as its title, as the error box of the program does.
class TQtDialogs : public TUserDialogs {
 public:
  bool AskSaveFileName(QWidget* parent, const TSaveDialogRequest& request, std::string& fileName) override;
  bool AskDirectory(QWidget* parent, const std::string& title, const std::string& initialDir,
                    std::string& dir) override;
  bool AskText(QWidget* parent, const std::string& caption, const std::string& prompt, std::string& text) override;
  void ShowWarning(QWidget* parent, const std::string& text) override;
  void ShowMessage(QWidget* parent, const std::string& text) override;
  void ShowError(QWidget* parent, const std::string& text) override;
  bool AskYesNo(QWidget* parent, const std::string& text) override;
};

// "SQL File (*.sql)|*.sql" in Qt's form: "SQL File (*.sql)"; several pairs
// become several lines.
std::string QtFilter(const std::string& filter);

}  // namespace veltrana::ui
