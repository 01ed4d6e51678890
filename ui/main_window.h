// Unit Vtmain: the main window. It holds the open database, the derivation
// translator and the settings for the whole run, lists the database's
// forms, shows a form's SQL text and fields and a field's translated texts,
// and carries every command of the program in its menu.
#pragma once

#include <QKeySequence>
#include <QMainWindow>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "translation/parser.h"
#include "sql/sql.h"
#include "sql/sql_target.h"
#include "dictionary/model.h"
#include "ui/user_dialogs.h"

class QAction;
class QMenu;
class QPlainTextEdit;
class QPushButton;

namespace veltrana::ui {

class TAboutBox;
class TDatabaseSelectionDialogue;
class TDiagramWindow;
class TForm2;
class THelpWindow;
class TIniFile;
class TListBox;
class TLoadDataDialog;

// A control's place in the client area.
struct TControlRect {
  int Left;
  int Top;
  int Width;
  int Height;
  bool operator==(const TControlRect&) const = default;
};

// The main window's layout for a client area of width w and height h, in
// the order FormListBox, SQLMemo, FieldListBox, LowerMemo, UpperMemo,
// DerivationMemo, SQLButton, LowerButton, UpperButton, DerivationButton.
std::array<TControlRect, 10> MainWindowLayout(int w, int h);

class TForm1 : public QMainWindow {
  Q_OBJECT

 public:
  // Reads the settings from settingsFileName; helpFileName is the user
  // guide that Help > Contents shows.
  TForm1(TUserDialogs& dialogs, std::string settingsFileName, std::string helpFileName, QWidget* parent = nullptr);
  ~TForm1() override;

  // The windows created after this one at program start.
  void SetWindows(TAboutBox* aboutBox, TForm2* translationEditor, TDatabaseSelectionDialogue* selectionDialogue);

  // Shows the window maximised, centred on the screen when restored.
  void ShowAtStart();

  // The smallest client area at which every control is whole: each
  // button's caption fits and each pane shows at least two lines.
  QSize MinimumClientSize() const;
  // The client area's size, below the menu bar.
  int ClientWidth() const;
  int ClientHeight() const;

  // ---- Controls ----
  TListBox* FormListBox = nullptr;
  QPlainTextEdit* SQLMemo = nullptr;
  TListBox* FieldListBox = nullptr;
  QPlainTextEdit* LowerMemo = nullptr;
  QPlainTextEdit* UpperMemo = nullptr;
  QPlainTextEdit* DerivationMemo = nullptr;
  QPushButton* SQLButton = nullptr;
  QPushButton* LowerButton = nullptr;
  QPushButton* UpperButton = nullptr;
  QPushButton* DerivationButton = nullptr;

  // ---- Menu ----
  QMenu* File1 = nullptr;
  QAction* Open1 = nullptr;
  QAction* Exit1 = nullptr;
  QAction* Translation1 = nullptr;
  QMenu* Dialect1 = nullptr;
  QAction* ANSI1 = nullptr;
  QAction* SQLServer1 = nullptr;
  // Every item of the Dialect menu, one per row of SQLDialects().
  std::vector<QAction*> DialectItems;
  QMenu* Batch1 = nullptr;
  QMenu* SQL1 = nullptr;
  QAction* WriteSQL1 = nullptr;
  QAction* WriteAllSQL1 = nullptr;
  QMenu* pREFERENCES1 = nullptr;
  QAction* UpperCase1 = nullptr;
  QAction* LowerCase1 = nullptr;
  QAction* Proper1 = nullptr;
  QAction* DataEase1 = nullptr;
  QMenu* BRL1 = nullptr;
  QAction* WriteBRL1 = nullptr;
  QAction* WriteAllBRL1 = nullptr;
  QAction* EndofLineCharacter1 = nullptr;
  QAction* Relationships1 = nullptr;
  QAction* DataDictionary1 = nullptr;
  QAction* ConvertDatabase1 = nullptr;
  QAction* LoadData1 = nullptr;  // only where the program has the loader
  QMenu* View1 = nullptr;
  QAction* Diagram1 = nullptr;
  QMenu* Help1 = nullptr;
  QAction* About1 = nullptr;
  QAction* Contents1 = nullptr;

  TSaveDialog SQLSaveDialog{"Save SQL As", "SQL File (*.sql)|*.sql", "sql"};
  TSaveDialog BRLSaveDialog{"Save BRL As", "BRL File (*.brl)|*.brl", "brl"};
  TSaveDialog RELSaveDialog{"Save Relationships As", "Relationship File (*.rel)|*.rel", "rel"};
  TSaveDialog DictionarySaveDialog{"Save Data Dictionary As", "HTML File (*.html)|*.html", "html"};

  // ---- State ----
  std::unique_ptr<TIniFile> IniFile;  // the settings file, from creation to close
  std::unique_ptr<TDEInfoRec> Database;  // the open database, reloaded in place
  std::unique_ptr<TParser> Parser;     // the derivation translator
  TFormRec* CurrentForm = nullptr;
  std::uint8_t FieldCase = kCaseDataEase;
  std::uint8_t SQLDialect = kDialectANSI;
  std::string DatabasePath;
  char BRLEndOfLine = '\\';
  std::string SQLPath;
  std::string BRLPath;
  std::string RELPath;
  std::string DEPath;  // the DataEase program directory (system-form definitions)
  // What Load Data last loaded from and into; empty until then.
  std::string LoadDataPath;
  std::string LoadTarget;
  // How long the long commands (Write All SQL / BRL, Convert Database, Load
  // Data) run before their progress dialog shows.
  int ProgressDelayMs = 1000;
  const std::string HelpFileName;

  // ---- Events and commands ----
  void FormCreate();
  void FormClose();
  void FormResize();
  void File1Click();
  void Open1Click();
  void Exit1Click();
  void FormListBoxClick();
  void FieldListBoxClick();
  void SQLButtonClick();
  void LowerButtonClick();
  void UpperButtonClick();
  void DerivationButtonClick();
  void Translation1Click();
  void SelectDialect(std::uint8_t code);
  void UpperCase1Click();
  void LowerCase1Click();
  void DataEase1Click();
  void Proper1Click();
  void WriteSQL1Click();
  void WriteAllSQL1Click();
  void WriteBRL1Click();
  void WriteAllBRL1Click();
  void EndofLineCharacter1Click();
  void Relationships1Click();
  void DataDictionary1Click();
  void ConvertDatabase1Click();
  void LoadData1Click();
  void Diagram1Click();
  void About1Click();
  void Contents1Click();

  THelpWindow* HelpWindow() const { return helpWindow_; }
  TDiagramWindow* DiagramWindow() const { return diagramWindow_; }

 signals:
  // The window has closed and written the settings: the program ends.
  void Closed();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildControls();
  void BuildMenu();
  void UpdateCheckMarks();
  // Runs a command: an error it raises stops it and goes to the error box.
  void Run(void (TForm1::*command)());
  QAction* AddCommand(QMenu* menu, const char* name, const char* caption, void (TForm1::*command)(),
                      const QKeySequence& keys = {});
  // The status bar line that says what a command did.
  void Status(const std::string& text);
  void StatusWritten(const std::string& fileName, std::size_t forms);
  // The form of the form list's selected entry; nullptr when none is.
  TFormRec* SelectedForm() const;
  // Enables the commands that have something to write.
  void UpdateCommands();
  // The window title: the open database, if any.
  void ShowTitle();
  // Shows form's text in the SQL pane, in the dialect chosen.
  void ShowSQL(TFormRec& form);
  // Before the open database is replaced: nothing shown may point into it.
  void ForgetShownForm();
  // With nothing to write: says so (box and status bar) and returns true.
  bool NothingToWrite(const char* command, bool nothing, const std::string& why);
  void CopyMemo(QPlainTextEdit* memo);
  const TTranslationTable& Table() const;
  // The migration scripts' options: their comments translate as BRL does.
  TTargetOptions TargetOptions() const;
  // Reads once, with the progress dialog of a long command, what a click
  // needs of the whole database: every form's fields and the relationships
  // (errors stay for the click to show), then the migration names.
  void PrepareClicks();
  // The migration script of the dialect chosen, its database-wide names
  // settled once, so that a click costs one form. Made again when the
  // database, the dialect or the translation table changes, so what a
  // click shows never depends on what was clicked before. nullptr for the
  // classic dialects, or when the user stopped the settling.
  TTargetScript* TargetScript();

  TUserDialogs& dialogs_;
  TAboutBox* aboutBox_ = nullptr;
  TForm2* translationEditor_ = nullptr;
  TDatabaseSelectionDialogue* selectionDialogue_ = nullptr;
  THelpWindow* helpWindow_ = nullptr;
  TDiagramWindow* diagramWindow_ = nullptr;
  TLoadDataDialog* loadDataDialog_ = nullptr;  // kept for the run: its fields stay as last set
  QWidget* client_ = nullptr;
  bool closed_ = false;
  std::unique_ptr<TTargetScript> targetScript_;  // see TargetScript()
  std::uint8_t targetDialect_ = 0;
  TextList targetTable_;  // the translation table's lines it was made with
};

}  // namespace veltrana::ui
