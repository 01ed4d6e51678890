// What the window tests share: scripted answers to the program's modal
// questions, a program set up in a scratch directory, the sample databases,
// and helpers that act while a modal window runs.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "output/output_file.h"
#include "testkit/testkit.h"
#include "ui/program.h"
#include "ui/user_dialogs.h"

class QListWidget;
class QListWidgetItem;

namespace veltrana::ui {
class TListBox;
}

namespace veltrana::ui::test {

// Answers the program's questions from queues and records every question
// and message. A question without a scripted answer is recorded in
// Unanswered and cancelled.
class TScriptedDialogs : public TUserDialogs {
 public:
  std::deque<std::optional<std::string>> SaveAnswers;  // nullopt: Cancel
  std::deque<std::optional<std::string>> TextAnswers;  // nullopt: Cancel
  std::deque<bool> YesNoAnswers;                      // none left: No
  std::deque<std::optional<std::string>> DirectoryAnswers;  // nullopt: Cancel
  std::vector<std::string> DirectoryRequests;
  std::vector<std::string> Questions;
  std::vector<TSaveDialogRequest> SaveRequests;
  struct TextRequest {
    std::string Caption;
    std::string Prompt;
    std::string Initial;
  };
  std::vector<TextRequest> TextRequests;
  std::vector<std::string> Warnings;
  std::vector<std::string> Messages;
  std::vector<std::string> Errors;
  std::vector<std::string> Unanswered;

  bool AskSaveFileName(QWidget* parent, const TSaveDialogRequest& request, std::string& fileName) override;
  bool AskText(QWidget* parent, const std::string& caption, const std::string& prompt, std::string& text) override;
  void ShowWarning(QWidget* parent, const std::string& text) override;
  void ShowMessage(QWidget* parent, const std::string& text) override;
  void ShowError(QWidget* parent, const std::string& text) override;
  bool AskYesNo(QWidget* parent, const std::string& text) override;
  bool AskDirectory(QWidget* parent, const std::string& title, const std::string& initialDir,
                    std::string& dir) override;
};

// The sample databases and the DataEase program directory written at build
// time, each ending in "/".
std::string SamplesDir();
std::string DataEaseDir();

// Copies the regular files of one directory into another (created).
void CopyDirectory(const std::string& from, const std::string& to);

// Runs action as soon as the next modal window is running; if that window
// is still open afterwards (the action failed half-way), closes it.
void WhenModal(std::function<void()> action);

// A double-click on an entry of a list, as the mouse makes it: press,
// release, then the second press.
void DoubleClickEntry(QListWidget* list, QListWidgetItem* item);

// Resizes the main window so that its client area is w x h.
bool SetClientSize(TForm1& form, int w, int h);

// The program with its files in a scratch directory: Veltrana.ini,
// veltrana.trn (written with tableText unless that is nullopt) and the
// user guide (a missing file).
struct TTestProgram {
  explicit TTestProgram(std::optional<std::string> tableText = std::string(),
                        std::optional<std::string> settingsText = std::nullopt);
  ~TTestProgram();

  testkit::TempDir Dir;
  TScriptedDialogs Dialogs;
  TProgramFiles Files;
  std::unique_ptr<TProgram> Program;

  TForm1& Form1() const { return *Program->Form1; }
  // Opens the dictionary file of directory dir (the item with that file
  // name) through the selection dialogue; false when it is not listed.
  bool OpenDatabase(const std::string& dir, const std::string& fileName);
  // Clicks the entry with text name in a list box.
  static bool ClickEntry(TListBox* list, const QString& name);
};

// The contents of a file, or nullopt when it does not exist.
std::optional<std::string> FileBytes(const std::string& path);

}  // namespace veltrana::ui::test
