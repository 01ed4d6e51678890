/*
 * Works out which files the program uses, builds its windows from them, and catches exceptions
 * that leave an event handler. RunningProgramFiles gathers the facts about the running executable
 * and ProgramFiles turns them into names, which TProgram hands to the windows.
 */
#include "ui/program.h"

#include "translation/translation.h"
#include "dictionary/databases.h"
#include "ui/database_dialogue.h"
#include "ui/settings.h"
#include "ui/text.h"
#include "ui/user_dialogs.h"
#include "ui/about_and_help.h"
#include "ui/main_window.h"
#include "ui/translation_editor.h"

namespace veltrana::ui {

TProgramFiles ProgramFiles(const std::string& executable, bool executableDirWritable, const std::string& configDir) {
  // Keeps the trailing slash: "/opt/app/prog" gives "/opt/app/".
  const std::string dir = DirectoryPart(executable);
  return {SettingsFileName(dir, executableDirWritable, configDir),
          TranslationFileLocation(executable, executableDirWritable, configDir), UserGuideFileName(dir)};
}

TProgramFiles RunningProgramFiles() {
  const std::string executable = ExecutablePath();
  return ProgramFiles(executable, DirectoryWritable(DirectoryPart(executable)), UserConfigDirectory());
}

// The main window comes first because it is the Qt parent of the other three and deletes them with
// itself; SetWindows must wait until they exist.
TProgram::TProgram(TUserDialogs& dialogs, const TProgramFiles& files) {
  Form1 = std::make_unique<TForm1>(dialogs, files.SettingsFileName, files.HelpFileName);
  AboutBox = new TAboutBox(Form1.get());
  AboutBox->ShowFiles(files.SettingsFileName, files.TranslationFileName);
  Form2 = new TForm2(dialogs, files.TranslationFileName, Form1.get());
  DatabaseSelectionDialogue = new TDatabaseSelectionDialogue(dialogs, Form1.get());
  Form1->SetWindows(AboutBox, Form2, DatabaseSelectionDialogue);
}

// Defined here, where TForm1 is complete, as the unique_ptr needs to delete it.
TProgram::~TProgram() = default;

TVeltranaApplication::TVeltranaApplication(int& argc, char** argv) : QApplication(argc, argv) {
  // The title that the error boxes carry.
  setApplicationName(kApplicationTitle);
  // Ties the windows to the installed desktop entry (icon, name).
  setDesktopFileName("org.veltrana.Veltrana");
  setWindowIcon(QIcon(ProgramPicture(64)));
}

bool TVeltranaApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    // Until SetDialogs has been called there is no box to use, and the exception is dropped
    // silently.
    if (dialogs_) ReportCurrentException(*dialogs_, activeWindow());
    return false;
  }
}

}  // namespace veltrana::ui
