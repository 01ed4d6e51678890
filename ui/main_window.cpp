/*
 * Builds and runs the main window: a list of forms, the SQL and field texts of the chosen one, and
 * the menu commands that write a DataEase database out as files. Clicks pass through Run, or
 * RunCommand for the dialect items. Opening a database puts a new Database in place of the old one
 * and reads its forms ahead. Clicking a form sets CurrentForm, which the field list, Write BRL and
 * the redraw after a dialect change depend on. Pointers into the old Database must be dropped
 * before it is replaced. Settings are loaded in the constructor and saved at the first close.
 */
#include "ui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <filesystem>
#include <sstream>

#include "translation/brl_writer.h"
#include "output/output_file.h"
#include "convert/output_formats.h"
#include "dictionary/databases.h"
#include "sql/relationships_writer.h"
#include "sql/sql.h"
#include "sql/sql_target.h"
#include "ui/database_dialogue.h"
#include "ui/diagram_window.h"
#include "ui/ini_file.h"
#include "ui/list_box.h"
#include "ui/long_work.h"
#include "ui/settings.h"
#include "ui/text.h"
#include "ui/about_and_help.h"
#include "ui/translation_editor.h"

namespace veltrana::ui {

// The entries are matched by position with the controls array in FormResize, so both must keep the
// same order. Divisions are whole-number: for w = 1000 and h = 700 the SQL pane is {252, 40, 748,
// 308}, ending at the right edge, and the three detail panes start at 350, 466 and 583, each 110
// high.
std::array<TControlRect, 10> MainWindowLayout(int w, int h) {
  return {{
      {8, 40, w / 4 - 10, h - 42},                        // FormListBox
      {w / 4 + 2, 40, (3 * w) / 4 - 2, h / 2 - 42},       // SQLMemo
      {w / 4 + 2, h / 2, w / 4 - 2, (h - 40) / 2},        // FieldListBox
      {w / 2 + 2, h / 2, w / 2 - 2, (h - 40) / 6},        // LowerMemo
      {w / 2 + 2, (2 * h) / 3, w / 2 - 2, (h - 40) / 6},  // UpperMemo
      {w / 2 + 2, (5 * h) / 6, w / 2 - 2, (h - 40) / 6},  // DerivationMemo
      {w / 10, 1, w / 5, 36},                             // SQLButton
      {(3 * w) / 10, 1, w / 5, 36},                       // LowerButton
      {(5 * w) / 10, 1, w / 5, 36},                       // UpperButton
      {(7 * w) / 10, 1, w / 5, 36},                       // DerivationButton
  }};
}

namespace {

// Without a horizontal bar the text has to wrap, which is QPlainTextEdit's default. A pane that is
// not to wrap changes both settings after this call, as BuildControls does for SQLMemo.
QPlainTextEdit* SetUpMemo(QPlainTextEdit* memo, const char* name, bool readOnly) {
  memo->setObjectName(name);
  memo->setReadOnly(readOnly);
  memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  return memo;
}

QPlainTextEdit* NewMemo(QWidget* parent, const char* name, const char* text, bool readOnly) {
  return SetUpMemo(new QPlainTextEdit(QString::fromLatin1(text), parent), name, readOnly);
}

// A detail pane with its caption above the text, so that the pane says what
// it shows also once a field's text has replaced the initial word.
class TCaptionedMemo : public QPlainTextEdit {
 public:
  // The label is a child of the memo itself, not of its viewport, so it stays in place while the
  // text scrolls. Qt deletes it with the memo.
  TCaptionedMemo(const QString& caption, const QString& text, QWidget* parent)
      : QPlainTextEdit(text, parent), caption_(new QLabel(caption, this)) {
    caption_->setAutoFillBackground(true);
    caption_->setBackgroundRole(QPalette::Button);
    caption_->setForegroundRole(QPalette::ButtonText);
    caption_->setContentsMargins(4, 0, 4, 0);
    // Keeps the top strip free of text, which would otherwise run under the label. The margin is
    // taken once from the label's font at this moment, so the font must be in force before the
    // memo is made.
    setViewportMargins(0, CaptionHeight(), 0, 0);
  }
  int CaptionHeight() const { return caption_->fontMetrics().height() + 2; }
  QLabel* Caption() const { return caption_; }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QPlainTextEdit::resizeEvent(event);
    // Takes its left edge and width from the viewport so that the caption does not cover the
    // vertical scroll bar, and starts below the frame.
    caption_->setGeometry(viewport()->x(), frameWidth(), viewport()->width(), CaptionHeight());
  }

 private:
  QLabel* caption_;
};

// The label gets an object name of its own, derived from the memo's: "LowerMemo" gives
// "LowerMemoCaption".
QPlainTextEdit* NewCaptionedMemo(QWidget* parent, const char* name, const char* caption, const char* text,
                                 bool readOnly) {
  auto* memo = new TCaptionedMemo(QString::fromLatin1(caption), QString::fromLatin1(text), parent);
  memo->Caption()->setObjectName(QString::fromLatin1(name) + "Caption");
  return SetUpMemo(memo, name, readOnly);
}

QPushButton* NewButton(QWidget* parent, const char* name, const char* caption) {
  auto* button = new QPushButton(QString::fromLatin1(caption), parent);
  button->setObjectName(name);
  return button;
}

// "Courier New" where the system has it, otherwise its fixed-pitch family.
QFont FixedPitchFont(int pixelSize) {
  QFont font(QFontDatabase::hasFamily("Courier New") ? QString("Courier New")
                                                     : QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
  // The hint steers Qt to another monospaced face if the family cannot be matched, which keeps the
  // columns of the SQL text aligned.
  font.setStyleHint(QFont::Monospace);
  font.setFixedPitch(true);
  font.setPixelSize(pixelSize);
  return font;
}

}  // namespace

// The order matters. The font is set first because the captions measure it while they are built;
// FormCreate comes last because it reads IniFile and sets check marks on menu items. The dialogs
// object is held by reference and must outlive the window.
TForm1::TForm1(TUserDialogs& dialogs, std::string settingsFileName, std::string helpFileName, QWidget* parent)
    : QMainWindow(parent), HelpFileName(std::move(helpFileName)), dialogs_(dialogs) {
  setObjectName("Form1");
  setWindowTitle("Conversion for DataEase Quorla 2.0");
  QFont font = QApplication::font();
  font.setPixelSize(13);
  setFont(font);
  BuildControls();
  BuildMenu();
  // Needs the finished buttons and memos, whose size hints it measures.
  client_->setMinimumSize(MinimumClientSize());
  IniFile = std::make_unique<TIniFile>(std::move(settingsFileName));
  FormCreate();
}

TForm1::~TForm1() = default;

// The controls are children of client_, so Qt deletes them with it. They have no QLayout: their
// places come from FormResize.
void TForm1::BuildControls() {
  client_ = new QWidget(this);
  client_->setObjectName("ClientArea");
  // The window's colour is the system's tooltip background.
  QPalette palette = client_->palette();
  palette.setColor(QPalette::Window, palette.color(QPalette::ToolTipBase));
  palette.setColor(QPalette::WindowText, palette.color(QPalette::ToolTipText));
  client_->setPalette(palette);
  // A plain child widget does not paint its own background unless this is set, and the palette
  // colour above would not show.
  client_->setAutoFillBackground(true);
  setCentralWidget(client_);
  // FormResize has to follow the size of the client area, which also changes when a status bar
  // appears, not just that of the window. The filter sees those events without a subclass of
  // QWidget.
  client_->installEventFilter(this);

  FormListBox = new TListBox(client_);
  FormListBox->setObjectName("FormListBox");
  SQLMemo = NewMemo(client_, "SQLMemo", "", true);
  SQLMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
  // Long comment lines are not wrapped: the pane scrolls sideways instead.
  SQLMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  SQLMemo->setFont(FixedPitchFont(13));
  QPalette black = SQLMemo->palette();
  black.setColor(QPalette::Text, Qt::black);
  SQLMemo->setPalette(black);
  FieldListBox = new TListBox(client_);
  FieldListBox->setObjectName("FieldListBox");
  LowerMemo = NewCaptionedMemo(client_, "LowerMemo", "Lower limit", "Lower", true);
  UpperMemo = NewCaptionedMemo(client_, "UpperMemo", "Upper limit", "Upper", false);
  // This pane and UpperMemo accept typing. CopyMemo puts the edited text on the clipboard, and the
  // next field click replaces it.
  DerivationMemo = NewCaptionedMemo(client_, "DerivationMemo", "Derivation", "Derivation", false);
  SQLButton = NewButton(client_, "SQLButton", "Copy SQL");
  LowerButton = NewButton(client_, "LowerButton", "Lower Limit");
  UpperButton = NewButton(client_, "UpperButton", "Upper Limit");
  DerivationButton = NewButton(client_, "DerivationButton", "Field Derivation");

  // The handlers are wrapped in Run instead of being connected directly, so that an exception goes
  // to the status bar and on to RunCommand.
  connect(FormListBox, &TListBox::Click, this, [this] { Run(&TForm1::FormListBoxClick); });
  connect(FieldListBox, &TListBox::Click, this, [this] { Run(&TForm1::FieldListBoxClick); });
  connect(SQLButton, &QPushButton::clicked, this, [this] { Run(&TForm1::SQLButtonClick); });
  connect(LowerButton, &QPushButton::clicked, this, [this] { Run(&TForm1::LowerButtonClick); });
  connect(UpperButton, &QPushButton::clicked, this, [this] { Run(&TForm1::UpperButtonClick); });
  connect(DerivationButton, &QPushButton::clicked, this, [this] { Run(&TForm1::DerivationButtonClick); });
}

// The menu owns the action. The member pointer is captured by value, so the connection stays valid
// after this call returns.
QAction* TForm1::AddCommand(QMenu* menu, const char* name, const char* caption, void (TForm1::*command)(),
                           const QKeySequence& keys) {
  QAction* action = menu->addAction(QString::fromLatin1(caption));
  action->setShortcut(keys);
  action->setObjectName(name);
  connect(action, &QAction::triggered, this, [this, command] { Run(command); });
  return action;
}

// DialectItems must end up parallel to SQLDialects(), because UpdateCheckMarks pairs them by
// index. The closing UpdateCommands runs while Database is still null and so starts the writing
// commands disabled.
void TForm1::BuildMenu() {
  QMenuBar* bar = menuBar();
  // A generic lambda because the owner is the menu bar in some calls and a menu in others.
  auto addMenu = [](auto* owner, const char* name, const char* caption) {
    QMenu* menu = owner->addMenu(QString::fromLatin1(caption));
    menu->setObjectName(name);
    return menu;
  };

  File1 = addMenu(bar, "File1", "&File");
  connect(File1, &QMenu::aboutToShow, this, [this] { Run(&TForm1::File1Click); });
  Open1 = AddCommand(File1, "Open1", "&Open...", &TForm1::Open1Click, QKeySequence::Open);
  File1->addSeparator();
  Exit1 = AddCommand(File1, "Exit1", "E&xit", &TForm1::Exit1Click, QKeySequence(Qt::CTRL | Qt::Key_Q));

  // A menu title that is itself the command.
  Translation1 = bar->addAction("&Translation");
  Translation1->setObjectName("Translation1");
  connect(Translation1, &QAction::triggered, this, [this] { Run(&TForm1::Translation1Click); });

  Dialect1 = addMenu(bar, "Dialect1", "&Dialect");
  // One item per row of the dialect table, in its order.
  for (const TSQLDialect& d : SQLDialects()) {
    QAction* item = Dialect1->addAction(QString::fromLatin1(d.MenuCaption));
    item->setObjectName(d.MenuObject);
    item->setCheckable(true);
    // Copied out of the row so that the lambda holds a plain value and no reference to the loop
    // variable.
    const std::uint8_t code = d.Code;
    connect(item, &QAction::triggered, this, [this, code] {
      // Run takes commands without an argument, so this one calls RunCommand itself. A failure
      // here therefore does not get the "Failed:" text in the status bar.
      RunCommand(dialogs_, this, [this, code] { SelectDialect(code); });
    });
    if (code == kDialectANSI) ANSI1 = item;
    if (code == kDialectSQLServer) SQLServer1 = item;
    DialectItems.push_back(item);
  }

  Batch1 = addMenu(bar, "Batch1", "&Batch");
  SQL1 = addMenu(Batch1, "SQL1", "S&QL");
  WriteSQL1 = AddCommand(SQL1, "WriteSQL1", "Write S&QL", &TForm1::WriteSQL1Click, QKeySequence::Save);
  WriteAllSQL1 = AddCommand(SQL1, "WriteAllSQL1", "Write &All SQL", &TForm1::WriteAllSQL1Click);
  SQL1->addSeparator();
  pREFERENCES1 = addMenu(SQL1, "pREFERENCES1", "&FieldNames");
  UpperCase1 = AddCommand(pREFERENCES1, "UpperCase1", "&Upper Case", &TForm1::UpperCase1Click);
  LowerCase1 = AddCommand(pREFERENCES1, "LowerCase1", "&Lower Case", &TForm1::LowerCase1Click);
  Proper1 = AddCommand(pREFERENCES1, "Proper1", "&Proper Case", &TForm1::Proper1Click);
  DataEase1 = AddCommand(pREFERENCES1, "DataEase1", "&DataEase", &TForm1::DataEase1Click);
  BRL1 = addMenu(Batch1, "BRL1", "&BRL");
  WriteBRL1 = AddCommand(BRL1, "WriteBRL1", "Write &BRL", &TForm1::WriteBRL1Click);
  WriteAllBRL1 = AddCommand(BRL1, "WriteAllBRL1", "Write &All BRL", &TForm1::WriteAllBRL1Click);
  BRL1->addSeparator();
  EndofLineCharacter1 =
      AddCommand(BRL1, "EndofLineCharacter1", "End of &Line Character", &TForm1::EndofLineCharacter1Click);
  Relationships1 = AddCommand(Batch1, "Relationships1", "&Relationships", &TForm1::Relationships1Click);
  DataDictionary1 = AddCommand(Batch1, "DataDictionary1", "Data &Dictionary...", &TForm1::DataDictionary1Click);
  ConvertDatabase1 =
      AddCommand(Batch1, "ConvertDatabase1", "Con&vert Database...", &TForm1::ConvertDatabase1Click);
#ifdef VELTRANA_HAS_LOAD
  LoadData1 = AddCommand(Batch1, "LoadData1", "&Load Data...", &TForm1::LoadData1Click);
#endif

  View1 = addMenu(bar, "View1", "&View");
  Diagram1 = AddCommand(View1, "Diagram1", "&Diagram", &TForm1::Diagram1Click);

  Help1 = addMenu(bar, "Help1", "&Help");
  About1 = AddCommand(Help1, "About1", "&About", &TForm1::About1Click);
  Contents1 = AddCommand(Help1, "Contents1", "&Contents", &TForm1::Contents1Click, QKeySequence::HelpContents);

  // Qt toggles a checkable item by itself when it is clicked, so the handlers must call
  // UpdateCheckMarks afterwards. Otherwise clicking the case already chosen would clear its mark.
  for (QAction* item : {UpperCase1, LowerCase1, Proper1, DataEase1}) item->setCheckable(true);
  UpdateCommands();
}

// The windows are kept as plain pointers and not deleted here, so they must live as long as this
// window may use them. Until this is called they are tested for null: Open and About do nothing,
// and Table() gives an empty table.
void TForm1::SetWindows(TAboutBox* aboutBox, TForm2* translationEditor, TDatabaseSelectionDialogue* selectionDialogue) {
  aboutBox_ = aboutBox;
  translationEditor_ = translationEditor;
  selectionDialogue_ = selectionDialogue;
}

// The geometry set before showMaximized is what the window returns to when it is un-maximized. On
// a free area of 1920 by 1040 that is 1024 by 720 with its corner at (447, 159); a smaller screen
// limits the size to its own area.
void TForm1::ShowAtStart() {
  if (const QScreen* s = screen()) {
    const QRect area = s->availableGeometry();
    const QSize size(std::min(area.width(), 1024), std::min(area.height(), 720));
    setGeometry(QRect(area.center() - QPoint(size.width() / 2, size.height() / 2), size));
  }
  showMaximized();
}

// The inverse of MainWindowLayout: the smallest client area whose whole-number divisions still
// give every button and pane its needed size. With button = 90 and pane = 60 the result is 454 by
// 405, where 454 / 5 = 90 and (405 - 40) / 6 = 60. A change to the layout formulas must be made
// here too.
QSize TForm1::MinimumClientSize() const {
  // Each button is W div 5 wide; each detail pane (H - 40) div 6 high, the
  // SQL pane H div 2 - 42.
  int button = 0;
  for (const QPushButton* b : {SQLButton, LowerButton, UpperButton, DerivationButton})
    button = std::max(button, b->sizeHint().width());
  int pane = 0;
  for (const QPlainTextEdit* memo : {SQLMemo, LowerMemo, UpperMemo, DerivationMemo}) {
    // SQLMemo has no caption, so the cast gives null and no caption height is added. A pane needs
    // room for at least two lines of text inside its frame.
    const auto* captioned = dynamic_cast<const TCaptionedMemo*>(memo);
    pane = std::max({pane, memo->minimumSizeHint().height(),
                     memo->fontMetrics().lineSpacing() * 2 + 2 * memo->frameWidth() +
                         (captioned ? captioned->CaptionHeight() : 0)});
  }
  // The second height is for the SQL pane and exceeds the first only when pane is below 10.
  return {5 * button + 4, std::max(6 * pane + 40 + 5, 2 * (pane + 42) + 1)};
}

// The size of the central widget, without the menu bar and status bar. MainWindowLayout expects
// these values, not the window's own size.
int TForm1::ClientWidth() const { return client_->width(); }
int TForm1::ClientHeight() const { return client_->height(); }

// The status text is set first and the exception then rethrown with its type unchanged, so
// RunCommand still deals with it. Something thrown that is not a std::exception goes straight to
// RunCommand without a status text.
void TForm1::Run(void (TForm1::*command)()) {
  RunCommand(dialogs_, this, [this, command] {
    try {
      (this->*command)();
    } catch (const std::exception& e) {
      Status(std::string("Failed: ") + e.what());
      throw;
    }
  });
}

// QMainWindow makes the status bar at the first statusBar() call. From then on it takes height
// from the client area, and the controls are laid out anew.
void TForm1::Status(const std::string& text) { statusBar()->showMessage(FromBytes(text)); }

// Call it after Close or Commit, when the file is complete under its final name; before that the
// size could be short or missing. A typical text is "Wrote out.sql: 3 forms, 5120 bytes".
void TForm1::StatusWritten(const std::string& fileName, std::size_t forms) {
  std::error_code error;
  // The overload with an error code does not throw, so a file that was written well is not
  // reported as failed because its size cannot be read.
  const auto bytes = std::filesystem::file_size(fileName, error);
  Status("Wrote " + fileName + ": " + std::to_string(forms) + (forms == 1 ? " form, " : " forms, ") +
         (error ? std::string("size unknown") : std::to_string(bytes) + " bytes"));
}

// Looks the form up by the text of its row, so ToBytes must give back the bytes that FromBytes was
// given when the row was added. Callers test for null, which also stands for no selection.
TFormRec* TForm1::SelectedForm() const {
  const int index = FormListBox->ItemIndex();
  if (index < 0) return nullptr;
  return Database->FindForm(ToBytes(FormListBox->item(index)->text()));
}

// Must be called after Database, the selection or CurrentForm changes. Write SQL needs a selected
// row, whereas Write BRL needs a form whose definition was read and shown; after a failed read the
// first can be enabled without the second.
void TForm1::UpdateCommands() {
  const bool forms = Database && !ListedFormNames(*Database).empty();
  // Data Dictionary, Convert Database and Diagram say themselves what is missing.
  for (QAction* all : {WriteAllSQL1, WriteAllBRL1, Relationships1})
    all->setEnabled(forms);
  // The test of forms comes first so that the list is not asked before a database is there.
  WriteSQL1->setEnabled(forms && FormListBox->ItemIndex() >= 0);
  WriteBRL1->setEnabled(CurrentForm != nullptr);
}

// True means the message has been shown and the caller must return. The argument why is built
// before the test, so it must be computable even when there is something to write.
bool TForm1::NothingToWrite(const char* command, bool nothing, const std::string& why) {
  if (!nothing) return false;
  dialogs_.ShowMessage(this, why + ": " + command + " writes nothing, and no file is changed.");
  Status(std::string(command) + ": nothing written (" + why + ")");
  return true;
}

// ---- Creation, close, layout ----

void TForm1::FormCreate() {
  // DEPath is read here but not written by FormClose, so a value in the settings file stays as it
  // was entered. From the end of this method on Database is not null, though it may hold no forms;
  // the commands rely on that when they dereference it.
  const TIniFile& ini = *IniFile;
  FieldCase = FieldCaseFromSetting(ini.ReadString(kSettingsSection, "FieldCase", "DataEase"));
  DatabasePath = ini.ReadString(kSettingsSection, "DatabasePath", DefaultDatabasePath());
  SQLDialect = DialectFromSetting(ini.ReadString(kSettingsSection, "Dialect", "ANSI"));
  BRLEndOfLine = BRLEndOfLineFromSetting(ini.ReadString(kSettingsSection, "BRLEOLN", "\\"));
  SQLPath = ini.ReadString(kSettingsSection, "SQLPath", DefaultOutputPath());
  BRLPath = ini.ReadString(kSettingsSection, "BRLPath", DefaultOutputPath());
  RELPath = ini.ReadString(kSettingsSection, "RELPath", DefaultOutputPath());
  DEPath = ini.ReadString(kSettingsSection, "DEPath", "");
  LoadDataPath = ini.ReadString(kSettingsSection, "LoadDataPath", "");
  LoadTarget = ini.ReadString(kSettingsSection, "LoadTarget", "");
  // Needs FieldCase and SQLDialect from the lines above, and the menu items from BuildMenu.
  UpdateCheckMarks();
  Database = std::make_unique<TDEInfoRec>();
  if (!DEPath.empty()) Database->SetDEPath(DEPath);
  Parser = std::make_unique<TParser>();
}

// A refused value does not stop the others: its key is collected, the rest are saved, and one
// warning names the refused keys, for example "SQLPath, RELPath".
void TForm1::FormClose() {
  TIniFile& ini = *IniFile;
  std::string refused;
  const auto write = [&](const char* key, const std::string& value) {
    if (!ini.WriteString(kSettingsSection, key, value)) refused += std::string(refused.empty() ? "" : ", ") + key;
  };
  write("FieldCase", FieldCaseSetting(FieldCase));
  write("Dialect", DialectSetting(SQLDialect));
  // Without a directory from the dialogue the key is not written and the earlier setting remains.
  if (selectionDialogue_ && !selectionDialogue_->DatabaseDirectory.empty())
    write("DatabasePath", selectionDialogue_->DatabaseDirectory);
  write("BRLEOLN", std::string(1, BRLEndOfLine));
  write("SQLPath", SQLPath);
  write("BRLPath", BRLPath);
  write("RELPath", RELPath);
  // Written once there is something to remember.
  if (!LoadDataPath.empty()) write("LoadDataPath", LoadDataPath);
  if (!LoadTarget.empty()) write("LoadTarget", LoadTarget);
  // Comes after the last write so that the file receives the values together, and before the
  // warning, which speaks of what has been kept.
  ini.UpdateFile();
  if (!refused.empty())
    dialogs_.ShowWarning(this, "Not saved (a line break cannot be stored in " + ini.FileName() +
                                   "; the previous values are kept): " + refused);
}

void TForm1::closeEvent(QCloseEvent* event) {
  QMainWindow::closeEvent(event);
  // The flag is set before FormClose runs. A further close event, even one that arrives while its
  // warning is open, neither saves again nor emits Closed a second time.
  if (!closed_) {
    closed_ = true;
    Run(&TForm1::FormClose);
    if (helpWindow_) helpWindow_->close();
    // Emitted last, because main connects it to QApplication::quit and the settings must be
    // written by then.
    emit Closed();
  }
}

// Change events also arrive during construction, for example from setFont, when the controls do
// not exist yet. The test of the type keeps FormResize from running then.
void TForm1::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) FormResize();
}

// Only looks on: the base class's result is returned, so client_ still handles its own events.
bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (watched == client_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) FormResize();
  return QMainWindow::eventFilter(watched, event);
}

void TForm1::FormResize() {
  const auto layout = MainWindowLayout(ClientWidth(), ClientHeight());
  // Same order as the rectangles of MainWindowLayout; a control out of place here would take
  // another one's position.
  QWidget* controls[] = {FormListBox, SQLMemo,   FieldListBox, LowerMemo,   UpperMemo,
                         DerivationMemo, SQLButton, LowerButton, UpperButton, DerivationButton};
  for (std::size_t i = 0; i < layout.size(); ++i) {
    const TControlRect& r = layout[i];
    // The formulas go negative in a very small area: at a width of 30 the form list would be 30 /
    // 4 - 10 = -3 wide. Such sizes become 0.
    controls[i]->setGeometry(r.Left, r.Top, std::max(0, r.Width), std::max(0, r.Height));
  }
}

// Sets every mark from the stored choice instead of trusting the toggled state of the item, which
// Qt has already flipped when a click gets here.
void TForm1::UpdateCheckMarks() {
  for (std::size_t i = 0; i < DialectItems.size(); ++i)
    DialectItems[i]->setChecked(SQLDialects()[i].Code == SQLDialect);
  UpperCase1->setChecked(FieldCase == kCaseUpper);
  LowerCase1->setChecked(FieldCase == kCaseLower);
  DataEase1->setChecked(FieldCase == kCaseDataEase);
  Proper1->setChecked(FieldCase == kCaseProper);
}

// ---- Database, forms, fields ----

// Another database can be opened at any time; the one open stays until
// the new one has been read.
void TForm1::File1Click() { Open1->setEnabled(true); }

// A named database shows as "Name (path and file) - Conversion for DataEase Quorla 2.0", one
// without a name as its path and file alone. With no forms only the base title is left.
void TForm1::ShowTitle() {
  const std::string base = "Conversion for DataEase Quorla 2.0";
  if (!Database || !Database->GetForms()) {
    setWindowTitle(QString::fromStdString(base));
    return;
  }
  const std::string name = Database->GetName();
  const std::string file = Database->GetPath() + Database->FileName.str();
  setWindowTitle(FromBytes((name.empty() ? file : name + " (" + file + ")") + " - " + base));
}

void TForm1::Open1Click() {
  if (!selectionDialogue_) return;
  selectionDialogue_->SelectStartDirectory(StartDirectory(DatabasePath));
  selectionDialogue_->exec();
  if (selectionDialogue_->SelectedFileName.empty()) return;
  // The new database is read into a separate object. Up to the swap below an exception leaves the
  // open database, its list and the shown form untouched.
  auto opened = std::make_unique<TDEInfoRec>();
  if (!DEPath.empty()) opened->SetDEPath(DEPath);
  opened->SetFileName(selectionDialogue_->SelectedFileName);
  opened->SetPath(selectionDialogue_->DatabaseDirectory);
  // The path and file name must be set before this, as they say what is to be read.
  opened->Reload();
  // A file that is no DataEase dictionary opens as nothing: its error is
  // shown and the database open before stays.
  RequireDataEaseDictionary(*opened);
  // CurrentForm and the diagram window refer to forms owned by the old Database, which is
  // destroyed at the assignment below. They must let go of them first.
  ForgetShownForm();
  targetScript_.reset();  // it reads the database about to be replaced
  Database = std::move(opened);
  for (const std::string& name : ListedFormNames(*Database)) FormListBox->addItem(FromBytes(name));
  FormListBox->update();
  ShowTitle();
  UpdateCommands();
  // Comes after the list and title are filled, so cancelling the reading ahead leaves the database
  // open and usable.
  PrepareClicks();
  const std::size_t count = static_cast<std::size_t>(FormListBox->count());
  Status("Opened " + Database->GetPath() + Database->FileName.str() + ": " + std::to_string(count) +
         (count == 1 ? " form" : " forms"));
}

// Goes through closeEvent, so the settings are saved as they are when the window is closed by its
// frame.
void TForm1::Exit1Click() { close(); }

// Clears first, then fills, and sets CurrentForm last. If reading the definition or building the
// SQL throws, CurrentForm stays null, so field clicks do nothing and Write BRL is disabled.
void TForm1::FormListBoxClick() {
  if (FormListBox->ItemIndex() < 0) return;
  TFormRec* form = SelectedForm();
  // Everything shown belongs to the form clicked, also when reading its
  // definition fails half-way.
  SQLMemo->clear();
  FieldListBox->clear();
  LowerMemo->clear();
  UpperMemo->clear();
  DerivationMemo->clear();
  // Searches for an existing status bar because statusBar() would create one just to clear it and
  // shrink the client area.
  if (auto* bar = findChild<QStatusBar*>(QString(), Qt::FindDirectChildrenOnly)) bar->clearMessage();
  CurrentForm = nullptr;
  UpdateCommands();
  if (form && form->GetFields()) {
    ShowSQL(*form);
    TextList names;
    ListFieldNames(*form, names);
    // FieldListBoxClick uses the row number as the field's position in the list from GetFields, so
    // there must be one row per field in the same order.
    for (const std::string& name : names) FieldListBox->addItem(FromBytes(name));
    CurrentForm = form;
    UpdateCommands();
  }
  // A definition file cut short is read as far as it goes; say so.
  if (form && !form->FieldsWarning.empty()) statusBar()->showMessage(FromBytes(form->FieldsWarning));
}

void TForm1::ForgetShownForm() {
  CurrentForm = nullptr;
  FormListBox->clear();
  FieldListBox->clear();
  for (QPlainTextEdit* memo : {SQLMemo, LowerMemo, UpperMemo, DerivationMemo}) memo->clear();
  // Tells an open diagram window to drop its form, which would otherwise point into a database
  // about to go.
  if (diagramWindow_) diagramWindow_->ShowForm(nullptr);
}

// There are two ways to the text. A dialect with a target description takes its table from the
// cached TTargetScript, whose names are settled over the whole database; the others are built for
// this form alone.
void TForm1::ShowSQL(TFormRec& form) {
  TextList lines;
  if (TargetDialectFor(SQLDialect)) {
    TTargetScript* script = TargetScript();
    // Null here means the user cancelled the settling, since the dialect was just found to have a
    // target.
    if (!script) {
      Status("The names were not settled: the SQL is not shown");
      return;
    }
    script->BuildTable(form, lines);
    // A migration script is UTF-8; the classic text keeps the stored bytes.
    std::string text;
    // Joins without a newline at the end: lines "A" and "B" give "A\nB".
    for (std::size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];
    SQLMemo->setPlainText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    return;
  }
  // Passes kCaseDataEase and not FieldCase: the chosen case applies to the files written, not to
  // this pane.
  BuildTableSQL(form, lines, SQLDialect, kCaseDataEase);
  SQLMemo->setPlainText(LinesText(lines));
}

// Reads definitions and relationships, then settles the names, so that later clicks need not wait
// for it. Nothing here is required: whatever is skipped is done when a click needs it.
void TForm1::PrepareClicks() {
  const std::vector<TFormRec*> forms = ListedForms(*Database);
  if (forms.empty()) return;
  {
    // The inner block ends this progress, with its dialog and busy cursor, before TargetScript
    // starts its own.
    TWorkProgress progress(this, MessageText("Reading the forms of " + Database->GetName()), ProgressDelayMs);
    for (std::size_t i = 0; i < forms.size(); ++i) {
      // Reports the forms finished so far, starting at 0 of the total. Cancel leaves the whole
      // method, so neither the relationships nor the names are done ahead.
      if (!progress.Report(i, forms.size())) return;
      try {
        forms[i]->GetFields();
      } catch (const std::exception&) {
        // Read again, and reported, when the form is clicked.
      }
    }
    try {
      Database->GetRelationships();
    } catch (const std::exception&) {
      // As a form's: the click that needs them reports it.
    }
  }
  TargetScript();
}

// Returns the settled script of the current dialect, making it when the cached one no longer fits.
// Null means that the dialect has no target or that the user cancelled. The pointer is valid until
// the next change of dialect, table or database.
TTargetScript* TForm1::TargetScript() {
  const TSQLDialect* target = TargetDialectFor(SQLDialect);
  if (!target) {
    targetScript_.reset();
    return nullptr;
  }
  const TTargetOptions options = TargetOptions();
  // The table is compared by its lines, so an edit in the translation editor leads to new settling
  // at the next call. A change of database is not tested here; Open1Click resets the script for
  // that.
  if (targetScript_ && targetDialect_ == SQLDialect && targetTable_ == options.Table->Lines())
    return targetScript_.get();
  targetScript_.reset();
  auto script = std::make_unique<TTargetScript>(*Database, *target, options);
  TWorkProgress progress(this, MessageText("Settling the " + std::string(target->Name) + " names of " +
                                           Database->GetName()),
                         ProgressDelayMs);
  // The new script is still local at this point. After a cancel or an exception nothing is cached,
  // and the next call starts over.
  if (!script->Settle([&](std::size_t done, std::size_t total) { return progress.Report(done, total); }))
    return nullptr;
  // Recorded only with a settled script, so the dialect and table lines stored describe the script
  // that is held.
  targetDialect_ = SQLDialect;
  targetTable_ = options.Table->Lines();
  targetScript_ = std::move(script);
  return targetScript_.get();
}

// The static empty table lets callers have a valid reference before SetWindows has been called.
const TTranslationTable& TForm1::Table() const {
  static const TTranslationTable empty;
  return translationEditor_ ? translationEditor_->Table() : empty;
}

TTargetOptions TForm1::TargetOptions() const {
  TTargetOptions options;
  // Points at the table itself, not a copy, so the options must not outlive the translation
  // editor.
  options.Table = &Table();
  return options;
}

void TForm1::FieldListBoxClick() {
  if (!CurrentForm) return;
  const int index = FieldListBox->ItemIndex();
  if (index < 0) return;
  TFieldRec* field = CurrentForm->GetFields();
  // Walks the linked list to the chosen row: index 2 follows Next twice. A list shorter than the
  // index ends in null, and the panes stay as they are.
  for (int i = 0; field && i < index; ++i) field = field->Next.get();
  if (!field) return;
  const TTranslationTable& table = Table();
  TextList lines;
  QPlainTextEdit* panes[] = {LowerMemo, UpperMemo, DerivationMemo};
  // The block numbers 0, 1 and 2 go to the panes in the order of the array, so reordering it would
  // put limits under the wrong caption.
  for (int block = 0; block < 3; ++block) {
    TranslateFieldText(*Parser, table, field->TextBlock(block), lines);
    panes[block]->setPlainText(LinesText(lines));
    // Paints at once instead of waiting for the event loop, so each text appears before the next
    // one is translated.
    panes[block]->repaint();
  }
}

// The selection just shows the user what was taken; the clipboard gets the full text from
// toPlainText, including anything typed into the pane.
void TForm1::CopyMemo(QPlainTextEdit* memo) {
  memo->selectAll();
  QApplication::clipboard()->setText(memo->toPlainText());
}

void TForm1::SQLButtonClick() { CopyMemo(SQLMemo); }
void TForm1::LowerButtonClick() { CopyMemo(LowerMemo); }
void TForm1::UpperButtonClick() { CopyMemo(UpperMemo); }
void TForm1::DerivationButtonClick() { CopyMemo(DerivationMemo); }

void TForm1::Translation1Click() {
  // The height is passed before the width.
  if (translationEditor_) translationEditor_->ShowTranslationEditor(ClientHeight(), ClientWidth());
}

// ---- Settings commands ----

void TForm1::SelectDialect(std::uint8_t code) {
  // Set before the calls below, which read it: UpdateCheckMarks for the marks and TargetScript to
  // decide whether its cached script still fits.
  SQLDialect = code;
  UpdateCheckMarks();
  // The names of the new dialect are settled now, not at the next click.
  if (!ListedFormNames(*Database).empty()) TargetScript();
  // The pane shows the form in the dialect chosen, not the one before.
  if (CurrentForm) ShowSQL(*CurrentForm);
}

// This and the other three case commands change only what later SQL files use. The SQL pane is not
// redrawn, because ShowSQL does not use FieldCase.
void TForm1::UpperCase1Click() {
  FieldCase = kCaseUpper;
  UpdateCheckMarks();
}

void TForm1::LowerCase1Click() {
  FieldCase = kCaseLower;
  UpdateCheckMarks();
}

void TForm1::DataEase1Click() {
  FieldCase = kCaseDataEase;
  UpdateCheckMarks();
}

void TForm1::Proper1Click() {
  FieldCase = kCaseProper;
  UpdateCheckMarks();
}

void TForm1::EndofLineCharacter1Click() {
  // The question starts with the current character. If it is declined BRLEndOfLine keeps its
  // value.
  std::string text(1, BRLEndOfLine);
  if (dialogs_.AskText(this, "BRL End of Line Character", "Char", text)) BRLEndOfLine = BRLEndOfLineFromText(text);
}

// ---- File commands ----

// The selected form as veltrana-cli writes it when named alone. With no
// form selected there is nothing to write, and the file is left alone.
void TForm1::WriteSQL1Click() {
  TFormRec* const form = SelectedForm();
  if (NothingToWrite("Write SQL", !form, "No form is selected")) return;
  SQLSaveDialog.InitialDir = StartDirectory(SQLPath);
  if (!SQLSaveDialog.Execute(dialogs_, this)) return;
  const std::string fileName = SQLSaveDialog.FileName;
  // The text is made in memory before the file is opened, so a conversion that fails leaves the
  // chosen file untouched.
  TStringOutput text;
  TFormatOptions options;
  options.Dialect = SQLDialect;
  options.FieldCase = FieldCase;
  options.Target = TargetOptions();
  // A list of one form limits the output to it; the Write All commands pass an empty list for the
  // whole database.
  TFormRec* const one[] = {form};
  OutputFormat("sql").Write(text, *Database, std::span<TFormRec* const>(one), options);
  TOutputFile file(fileName);
  file.Write(text.Text);
  file.Close();
  // Remembered only after Close has succeeded, so a failed write does not change where the next
  // dialog starts.
  SQLPath = DirectoryPart(fileName);
  StatusWritten(fileName, 1);
}

// The core's Write All SQL into a file that replaces the chosen one only
// when every form was written: a cancelled or failed command leaves the old
// file (or none) under that name.
void TForm1::WriteAllSQL1Click() {
  if (NothingToWrite("Write All SQL", ListedFormNames(*Database).empty(), "No form is open")) return;
  SQLSaveDialog.InitialDir = StartDirectory(SQLPath);
  if (!SQLSaveDialog.Execute(dialogs_, this)) return;
  const std::string fileName = SQLSaveDialog.FileName;
  // Created before the progress, and so destroyed after it. Leaving without Commit, by return or
  // exception, removes the temporary file.
  TReplacingFile file(fileName);
  TWorkProgress progress(this, MessageText("Writing " + fileName), ProgressDelayMs);
  TFormatOptions options;
  options.Dialect = SQLDialect;
  options.FieldCase = FieldCase;
  options.Target = TargetOptions();
  // Called by the core as the forms are written. It first hands on the gathered text, so memory
  // does not grow with the database, and its false answer stops the writing.
  options.Progress = [&](std::size_t done, std::size_t total) {
    file.Flush();
    return progress.Report(done, total);
  };
  const TFormatResult written = OutputFormat("sql").Write(file.Output(), *Database, {}, options);
  // Both are tested because a cancel at the last report may come too late for the core to stop;
  // that too must not replace the file.
  if (written.Stopped || progress.Cancelled()) {
    Status("Write All SQL stopped: " + fileName + " left as it was");
    return;
  }
  // Must come before StatusWritten, which reads the size under the final name.
  file.Commit();
  SQLPath = DirectoryPart(fileName);
  StatusWritten(fileName, written.Forms);
}

// The shown form's BRL lines; a form with none leaves the file alone.
void TForm1::WriteBRL1Click() {
  if (NothingToWrite("Write BRL", !CurrentForm, "No form is shown")) return;
  TStringOutput text;
  // Written to memory before the user is asked for a name, so a form without limits or derivations
  // ends with a message and no save dialog.
  WriteBRL(text, CurrentForm, *Parser, Table(), BRLEndOfLine);
  if (NothingToWrite("Write BRL", text.Text.empty(),
                     "The form " + CurrentForm->Name + " has no limits or derivations"))
    return;
  BRLSaveDialog.InitialDir = StartDirectory(BRLPath);
  if (!BRLSaveDialog.Execute(dialogs_, this)) return;
  const std::string fileName = BRLSaveDialog.FileName;
  TOutputFile file(fileName);
  file.Write(text.Text);
  file.Close();
  BRLPath = DirectoryPart(fileName);
  StatusWritten(fileName, 1);
}

// As Write All SQL: the core's command, replacing the chosen file at the
// end. The directory is remembered once a form was written.
void TForm1::WriteAllBRL1Click() {
  if (NothingToWrite("Write All BRL", ListedFormNames(*Database).empty(), "No form is open")) return;
  BRLSaveDialog.InitialDir = StartDirectory(BRLPath);
  if (!BRLSaveDialog.Execute(dialogs_, this)) return;
  const std::string fileName = BRLSaveDialog.FileName;
  TReplacingFile file(fileName);
  TWorkProgress progress(this, MessageText("Writing " + fileName), ProgressDelayMs);
  TFormatOptions options;
  // BRL takes the translation table directly in the options, where the SQL commands pass it inside
  // Target.
  options.Table = &Table();
  options.EndOfLine = BRLEndOfLine;
  options.Progress = [&](std::size_t done, std::size_t total) {
    file.Flush();
    return progress.Report(done, total);
  };
  const TFormatResult written = OutputFormat("brl").Write(file.Output(), *Database, {}, options);
  if (written.Stopped || progress.Cancelled()) {
    Status("Write All BRL stopped: " + fileName + " left as it was");
    return;
  }
  file.Commit();
  if (written.Forms > 0) BRLPath = DirectoryPart(fileName);
  StatusWritten(fileName, written.Forms);
}

void TForm1::Relationships1Click() {
  if (NothingToWrite("Relationships", !Database->GetForms(), "No database is open")) return;
  RELSaveDialog.InitialDir = StartDirectory(RELPath);
  if (!RELSaveDialog.Execute(dialogs_, this)) return;
  TOutputFile file(RELSaveDialog.FileName);
  WriteRelationships(file, *Database);
  file.Close();
  RELPath = DirectoryPart(RELSaveDialog.FileName);
  // The count is that of the listed forms in the database, since relationships are written for the
  // database and not for single forms.
  StatusWritten(RELSaveDialog.FileName, ListedFormNames(*Database).size());
}

// ---- Help ----

void TForm1::About1Click() {
  if (aboutBox_) aboutBox_->exec();
}

void TForm1::Contents1Click() {
  // Made at the first request and then reused. As a child of this window it is deleted with it,
  // and closeEvent closes it.
  if (!helpWindow_) helpWindow_ = new THelpWindow(this);
  if (!helpWindow_->ShowGuide(HelpFileName))
    dialogs_.ShowError(this, "Cannot open the user guide " + HelpFileName + ": the file does not exist");
}

}  // namespace veltrana::ui
