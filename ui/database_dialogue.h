// Unit Dbsel: the database selection dialogue. The user browses volumes
// and directories; for the directory shown the dialogue lists every
// DataEase dictionary file, labelled with its version and database name.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QListWidget>
#include <map>
#include <string>
#include <vector>

#include "dictionary/model.h"  // TextList

class QLabel;
class QLineEdit;
class QPushButton;

namespace veltrana::ui {

class TUserDialogs;

// The drive picker. On this system the "drives" are the mounted volumes,
// named by their mount points, "/" first.
class TDriveComboBox : public QComboBox {
  Q_OBJECT

 public:
  explicit TDriveComboBox(QWidget* parent = nullptr);

  // The mount points of the mounted volumes that are directories: "/"
  // first, the others in byte order.
  static std::vector<std::string> Volumes();

  // The mount point of the selected volume.
  std::string Drive() const;
  // Selects the volume that holds path (the longest mount point that is a
  // prefix of it) without reporting a change.
  void SetDriveFor(const std::string& path);

 signals:
  // The user (or a program acting for the user) picked another volume.
  void Change();

 private:
  bool silent_ = false;
};

// The directory tree list of one volume: the directories from the volume's
// mount point down to the current directory, then the subdirectories of the
// current one. Double-click or Enter on an entry makes it current. Hidden
// directories (names starting with ".") are not offered.
class TDirectoryListBox : public QListWidget {
  Q_OBJECT

 public:
  explicit TDirectoryListBox(QWidget* parent = nullptr);

  // The current directory, without a trailing separator ("/" for the root).
  const std::string& Directory() const { return directory_; }
  // Makes path current: the nearest existing directory at or above it, or
  // the home directory when there is none. Reports a change when the
  // current directory moves.
  void SetDirectory(const std::string& path);
  // Moves to the current directory of the volume at root: the one last
  // shown on it in this run, or root itself.
  void SetDrive(const std::string& root);
  // Makes path current on the volume at root.
  void SetDriveAndDirectory(const std::string& root, const std::string& path);
  const std::string& Drive() const { return drive_; }

  // Every row's height.
  int RowHeight() const;

 signals:
  void Change();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void Fill();
  // Opens the entry's directory, keeping it at the place on the screen
  // where the user picked it, so that the next pick there does not land
  // on another directory.
  void OpenEntry(QListWidgetItem* item);

  std::string drive_ = "/";
  std::string directory_;
  std::map<std::string, std::string> driveDirectories_;
};

class TDatabaseSelectionDialogue : public QDialog {
  Q_OBJECT

 public:
  explicit TDatabaseSelectionDialogue(TUserDialogs& dialogs, QWidget* parent = nullptr);
  ~TDatabaseSelectionDialogue() override;

  TDriveComboBox* DriveComboBox = nullptr;
  QListWidget* DatabaseListBox = nullptr;
  TDirectoryListBox* DirectoryListBox = nullptr;
  QPushButton* BitBtn1 = nullptr;  // OK
  QPushButton* BitBtn2 = nullptr;  // Cancel
  // Below the directory list: why the selected dictionary cannot be read.
  QLabel* ErrorLabel = nullptr;
  // The directory shown, where a path can also be typed or pasted: Enter
  // goes to a directory, or opens the dictionary file named.
  QLineEdit* PathEdit = nullptr;
  QLabel* PathLabel = nullptr;
  QLabel* DriveLabel = nullptr;
  QLabel* DatabaseLabel = nullptr;
  QLabel* DirectoryLabel = nullptr;

  // The dictionary file chosen with OK or a double-click; empty otherwise.
  std::string SelectedFileName;
  // The file names of the last scan; entry i is described by item i.
  TextList FileNames;
  // For each of them, why it cannot be read; empty for a readable one.
  TextList ScanErrors;
  // The directory of the last scan, ending in the separator; empty until
  // the dialogue has scanned once.
  std::string DatabaseDirectory;

  // Starts the browsing at path (its volume, then the directory); the
  // empty path changes nothing.
  void SelectStartDirectory(const std::string& path);
  // Lists the dictionary files of the current directory, each readable one
  // with its version and name, each unreadable one marked so, with its
  // error. The first entry is selected; OK is offered only when there is
  // an entry.
  void ScanDatabases();
  // The item of a dictionary that cannot be read.
  static std::string UnreadableItemText(const std::string& fileName);

  void FormCreate();
  void FormActivate();
  void DriveComboBoxChange();
  void DirectoryListBoxChange();
  void BitBtn1Click();
  void DatabaseListBoxDblClick();
  void BitBtn2Click();
  // Enter in the path box.
  void PathEditEnter();

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Shows the error of the selected entry, if it has one.
  void ShowSelectedError();

  TUserDialogs& dialogs_;
};

}  // namespace veltrana::ui
