/*
 * Lets window tests run the program unattended, with scripted dialogue answers and synthetic mouse
 * clicks. A test queues answers in TScriptedDialogs before it acts; each question takes one from
 * the front of its queue, and the test reads the recorded requests and messages afterwards.
 * OpenDatabase shows how modal windows are driven: WhenModal queues an action first, then the menu
 * entry is triggered, and the dialogue's own event loop runs that action.
 */
#include "ui_test_support.h"

#include <sys/stat.h>

#include <QApplication>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>

#include "ui/database_dialogue.h"
#include "ui/list_box.h"
#include "ui/text.h"
#include "ui/main_window.h"

namespace veltrana::ui::test {

bool TScriptedDialogs::AskSaveFileName(QWidget*, const TSaveDialogRequest& request, std::string& fileName) {
  SaveRequests.push_back(request);
  if (SaveAnswers.empty()) {
    // An empty queue and a queued nullopt both cancel, but only the empty queue leaves a line
    // here, so a test can tell a forgotten answer from an intended Cancel.
    Unanswered.push_back("save: " + request.Title);
    return false;
  }
  // Copied before pop_front, which destroys the element that front() refers to.
  const std::optional<std::string> answer = SaveAnswers.front();
  SaveAnswers.pop_front();
  if (!answer) return false;
  fileName = *answer;
  return true;
}

bool TScriptedDialogs::AskDirectory(QWidget*, const std::string& title, const std::string&, std::string& dir) {
  DirectoryRequests.push_back(title);
  if (DirectoryAnswers.empty()) {
    Unanswered.push_back("directory: " + title);
    return false;
  }
  const std::optional<std::string> answer = DirectoryAnswers.front();
  DirectoryAnswers.pop_front();
  if (!answer) return false;
  dir = *answer;
  return true;
}

bool TScriptedDialogs::AskText(QWidget*, const std::string& caption, const std::string& prompt, std::string& text) {
  // Recorded first, while text still holds the initial value; an answer overwrites it below.
  TextRequests.push_back({caption, prompt, text});
  if (TextAnswers.empty()) {
    Unanswered.push_back("input: " + caption);
    return false;
  }
  const std::optional<std::string> answer = TextAnswers.front();
  TextAnswers.pop_front();
  if (!answer) return false;
  text = *answer;
  return true;
}

void TScriptedDialogs::ShowWarning(QWidget*, const std::string& text) { Warnings.push_back(text); }
void TScriptedDialogs::ShowMessage(QWidget*, const std::string& text) { Messages.push_back(text); }
void TScriptedDialogs::ShowError(QWidget*, const std::string& text) { Errors.push_back(text); }

bool TScriptedDialogs::AskYesNo(QWidget*, const std::string& text) {
  Questions.push_back(text);
  // Unlike the other questions, running out of answers here adds nothing to Unanswered; the text
  // is found in Questions only.
  if (YesNoAnswers.empty()) return false;
  const bool yes = YesNoAnswers.front();
  YesNoAnswers.pop_front();
  return yes;
}

std::string SamplesDir() { return VELTRANA_SAMPLES_DIR "/"; }
std::string DataEaseDir() { return VELTRANA_DEASE_DIR "/"; }

void CopyDirectory(const std::string& from, const std::string& to) {
  namespace fs = std::filesystem;
  fs::create_directories(to);
  // Subdirectories are skipped, and copy_file throws when the target already holds a file of that
  // name.
  for (const auto& entry : fs::directory_iterator(from))
    if (entry.is_regular_file()) fs::copy_file(entry.path(), fs::path(to) / entry.path().filename());
}

void WhenModal(std::function<void()> action) {
  // A zero timer fires once an event loop runs, normally that of the modal window opened next. The
  // action is copied, but whatever it captures by reference must live until then.
  QTimer::singleShot(0, qApp, [action] {
    // Taken before the action, which may itself close this window or open another.
    QWidget* modal = QApplication::activeModalWidget();
    action();
    if (modal && modal->isVisible()) modal->close();
  });
}

void DoubleClickEntry(QListWidget* list, QListWidgetItem* item) {
  // The rectangle is in viewport coordinates, so the events go to the viewport and not to the
  // list.
  const QPoint at = list->visualItemRect(item).center();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
}

bool SetClientSize(TForm1& form, int w, int h) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    // Adds the missing client size to the outer size: at width 800 with a client width of 780,
    // asking for 600 gives 800 + 600 - 780 = 620. The difference is measured anew on each attempt,
    // as the surroundings may change size too.
    form.resize(form.width() + w - form.ClientWidth(), form.height() + h - form.ClientHeight());
    QApplication::processEvents();
    if (form.ClientWidth() == w && form.ClientHeight() == h) return true;
  }
  return false;
}

TTestProgram::TTestProgram(std::optional<std::string> tableText, std::optional<std::string> settingsText) {
  Files = {Dir.File("Veltrana.ini"), Dir.File("veltrana.trn"), Dir.File("veltrana-guide.html")};
  if (tableText) testkit::WriteFile(Files.TranslationFileName, *tableText);
  if (settingsText) testkit::WriteFile(Files.SettingsFileName, *settingsText);
  // Built last, so the files are in place before the program is given their names.
  Program = std::make_unique<TProgram>(Dialogs, Files);
}

TTestProgram::~TTestProgram() {
  // Closing writes the settings into the scratch directory before it goes.
  if (Program && Program->Form1->isVisible()) Program->Form1->close();
  Program.reset();
}

bool TTestProgram::OpenDatabase(const std::string& dir, const std::string& fileName) {
  bool listed = false;
  WhenModal([&] {
    TDatabaseSelectionDialogue& d = *Program->DatabaseSelectionDialogue;
    d.DirectoryListBox->SetDirectory(dir);
    for (std::size_t i = 0; i < d.FileNames.size(); ++i) {
      // The comparison is exact, letter case included, and row i of the list box stands for
      // FileNames[i].
      if (d.FileNames[i] != fileName) continue;
      d.DatabaseListBox->setCurrentRow(static_cast<int>(i));
      listed = true;
    }
    // Clicked even when the name was not found, so that the dialogue does not stay open.
    d.BitBtn1->click();
  });
  Form1().Open1->trigger();
  // Tells only that the name was in the list, not that the database opened without errors.
  return listed;
}

bool TTestProgram::ClickEntry(TListBox* list, const QString& name) {
  const QList<QListWidgetItem*> found = list->findItems(name, Qt::MatchExactly);
  if (found.isEmpty()) return false;
  // Scrolling comes first: the rectangle depends on the scroll position, and a click on an entry
  // outside the viewport would miss.
  list->scrollToItem(found.front());
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(found.front()).center());
  return true;
}

std::optional<std::string> FileBytes(const std::string& path) {
  struct stat st {};
  // Keeps a missing file (nullopt) apart from an empty one (an empty string).
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return testkit::ReadFile(path);
}

}  // namespace veltrana::ui::test
