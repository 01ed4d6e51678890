// Unit Vttrans: the translation editor. Its text area holds the translation
// table's lines for the whole run; the table in effect for every
// translation is always the text area's current text, edits not yet saved
// included.
#pragma once

#include <QDialog>
#include <string>

#include "translation/translation.h"

class QPlainTextEdit;
class QPushButton;

namespace veltrana::ui {

class TUserDialogs;

class TForm2 : public QDialog {
  Q_OBJECT

 public:
  // The smallest client area: OK and Cancel whole, a few lines of text.
  static constexpr QSize kMinimumClientSize{309, 150};

  // Loads the table from translationFileName; a missing file is the empty
  // table, a file that cannot be read is reported and leaves it empty.
  TForm2(TUserDialogs& dialogs, std::string translationFileName, QWidget* parent = nullptr);
  ~TForm2() override;

  QPlainTextEdit* TranslationMemo = nullptr;
  QPushButton* OKButton = nullptr;
  QPushButton* CancelButton = nullptr;

  // The table file, fixed at creation.
  const std::string TranslationFileName;

  // The table in effect: the text area's lines.
  const TTranslationTable& Table();

  // Places the editor at 10, 40 on the screen with an outer size 20 pixels
  // smaller each way than the given client size of the main window, and
  // shows it modally.
  void ShowTranslationEditor(int height, int width);

  void FormCreate();
  void FormActivate();
  // Checks the lines (one reordering pass that stays in the text); an
  // illegal line is reported and selected, otherwise the table is saved and
  // the editor closes.
  void OKButtonClick();
  // Reloads the table from the file, discarding the edits, and closes.
  void CancelButtonClick();

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // Reads the table file into table; a missing file gives the empty table.
  // Remembers whether a file that is there could not be read.
  void LoadTable(TTranslationTable& table);
  // Puts the table's lines into the text area.
  void ShowLines();
  // Takes the text area's lines into the table when they were edited.
  TTranslationTable& SyncedTable();
  void SelectLine(int index);
  // Gives the window the outer size asked for by ShowTranslationEditor,
  // with the frame as the system reports it now.
  void Place();

  TUserDialogs& dialogs_;
  TTranslationTable table_;
  bool memoEdited_ = false;
  // The table file exists but could not be read: OK asks before saving.
  bool loadFailed_ = false;
  QSize outerSize_;
  bool placing_ = false;  // from ShowTranslationEditor to the first activation
};

}  // namespace veltrana::ui
