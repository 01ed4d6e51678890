// Unit Vthelp: the About box, and the help window that shows the user guide
// shipped with the program.
#pragma once

#include <QDialog>
#include <QPixmap>
#include <string>

class QFrame;
class QLabel;
class QPushButton;
class QTextBrowser;

namespace veltrana::ui {

// The program's small picture: a database drum with an arrow.
QPixmap ProgramPicture(int size);

class TAboutBox : public QDialog {
  Q_OBJECT

 public:
  explicit TAboutBox(QWidget* parent = nullptr);

  QFrame* Panel1 = nullptr;
  QLabel* ProgramIcon = nullptr;
  QLabel* ProductName = nullptr;
  QLabel* FilesLabel = nullptr;
  QPushButton* OKButton = nullptr;

  // Says where the settings file and the translation table are.
  void ShowFiles(const std::string& settingsFile, const std::string& translationFile);
};

// The user guide of a program in programDir (ending in a separator): beside
// the program when it is there (the build tree, a copied program), else in
// the installed data directory (bin/../share/veltrana); the name beside the
// program when neither exists, for the error box.
std::string UserGuideFileName(const std::string& programDir);

// The user guide in a window of its own, shown beside the main window.
class THelpWindow : public QWidget {
  Q_OBJECT

 public:
  explicit THelpWindow(QWidget* parent = nullptr);

  QTextBrowser* Browser = nullptr;

  // Shows the guide at fileName; false (and nothing shown) when the file
  // does not exist.
  bool ShowGuide(const std::string& fileName);
};

}  // namespace veltrana::ui
