#include "ui/program.h"

#include <unistd.h>

#include <QStandardPaths>

#include "convert/translation.h"
#include "dictionary/databases.h"
#include "ui/dbsel.h"
#include "ui/settings.h"
#include "ui/text.h"
#include "ui/user_dialogs.h"
#include "ui/vthelp.h"
#include "ui/vtmain.h"
#include "ui/vttrans.h"

namespace veltrana::ui {

TProgramFiles RunningProgramFiles() {
  const std::string executable = ExecutablePath();
  const std::string dir = DirectoryPart(executable);
  const bool writable = ::access(dir.empty() ? "." : dir.c_str(), W_OK) == 0;
  const std::string configDir =
      WithTrailingSeparator(PathBytes(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))) +
      "veltrana/";
  return {SettingsFileName(dir, writable, configDir), TranslationFileName(executable), UserGuideFileName(dir)};
}

TProgram::TProgram(TUserDialogs& dialogs, const TProgramFiles& files) {
  Form1 = std::make_unique<TForm1>(dialogs, files.SettingsFileName, files.HelpFileName);
  AboutBox = new TAboutBox(Form1.get());
  Form2 = new TForm2(dialogs, files.TranslationFileName, Form1.get());
  DatabaseSelectionDialogue = new TDatabaseSelectionDialogue(dialogs, Form1.get());
  Form1->SetWindows(AboutBox, Form2, DatabaseSelectionDialogue);
}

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
    if (dialogs_) ReportCurrentException(*dialogs_, activeWindow());
    return false;
  }
}

}  // namespace veltrana::ui
