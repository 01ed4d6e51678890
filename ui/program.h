// Program start: the application's windows, created in the order main
// window, About box, translation editor, database selection dialogue.
#pragma once

#include <QApplication>
#include <memory>
#include <string>

namespace veltrana::ui {

class TAboutBox;
class TDatabaseSelectionDialogue;
class TForm1;
class TForm2;
class TUserDialogs;

inline constexpr const char* kApplicationTitle = "DataEase Quorla Conversion Utility";
inline constexpr const char* kUserGuideFile = "veltrana-guide.html";

// The files the program works with.
struct TProgramFiles {
  std::string SettingsFileName;
  std::string TranslationFileName;
  std::string HelpFileName;
};

// The files of the program at executable: the settings file beside it (or,
// when the program may not write there, in configDir), the translation
// table named after it, beside it when it exists there or the program may
// write there (otherwise in configDir), the user guide beside it or installed (UserGuideFileName).
TProgramFiles ProgramFiles(const std::string& executable, bool executableDirWritable, const std::string& configDir);
// The same for the running program, with the user's configuration
// directory (~/.config/veltrana/).
TProgramFiles RunningProgramFiles();

// The application's windows. The main window owns the others.
class TProgram {
 public:
  TProgram(TUserDialogs& dialogs, const TProgramFiles& files);
  ~TProgram();
  TProgram(const TProgram&) = delete;
  TProgram& operator=(const TProgram&) = delete;

  std::unique_ptr<TForm1> Form1;
  TAboutBox* AboutBox = nullptr;
  TForm2* Form2 = nullptr;
  TDatabaseSelectionDialogue* DatabaseSelectionDialogue = nullptr;
};

// The application object: its title, and the place where an error that
// escapes an event handler is shown in the error box instead of ending the
// program.
class TVeltranaApplication : public QApplication {
 public:
  TVeltranaApplication(int& argc, char** argv);
  void SetDialogs(TUserDialogs* dialogs) { dialogs_ = dialogs; }
  bool notify(QObject* receiver, QEvent* event) override;

 private:
  TUserDialogs* dialogs_ = nullptr;
};

}  // namespace veltrana::ui
