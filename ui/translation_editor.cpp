#include "ui/translation_editor.h"

#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <string>

#include "ui/text.h"
#include "ui/user_dialogs.h"
#include "util/platform.h"

namespace veltrana::ui {

TForm2::TForm2(TUserDialogs& dialogs, std::string translationFileName, QWidget* parent)
    : QDialog(parent), TranslationFileName(std::move(translationFileName)), dialogs_(dialogs) {
  setObjectName("Form2");
  setWindowTitle("Translation");
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  QFont font = this->font();
  font.setPixelSize(13);
  setFont(font);
  resize(425, 282);

  TranslationMemo = new QPlainTextEdit(this);
  TranslationMemo->setObjectName("TranslationMemo");
  // A vertical scroll bar when the table is longer than the window, so
  // that a long table shows where it ends.
  TranslationMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  TranslationMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Long lines wrap on the screen only: each block stays one table line.
  TranslationMemo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  TranslationMemo->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  // Tab and Shift+Tab move the focus to OK and Cancel: a table line holds
  // no tab character.
  TranslationMemo->setTabChangesFocus(true);

  OKButton = new QPushButton("OK", this);
  OKButton->setObjectName("OKButton");
  OKButton->resize(89, 33);
  OKButton->setAutoDefault(true);  // Enter on a focused button presses it
  CancelButton = new QPushButton("Cancel", this);
  CancelButton->setObjectName("CancelButton");
  CancelButton->resize(89, 33);
  CancelButton->setAutoDefault(true);
  setTabOrder(TranslationMemo, OKButton);
  setTabOrder(OKButton, CancelButton);

  connect(TranslationMemo, &QPlainTextEdit::textChanged, this, [this] { memoEdited_ = true; });
  connect(OKButton, &QPushButton::clicked, this, [this] { RunCommand(dialogs_, this, [this] { OKButtonClick(); }); });
  connect(CancelButton, &QPushButton::clicked, this,
          [this] { RunCommand(dialogs_, this, [this] { CancelButtonClick(); }); });

  FormActivate();
  RunCommand(dialogs_, this, [this] { FormCreate(); });
}

TForm2::~TForm2() = default;

void TForm2::FormCreate() {
  LoadTable(table_);
  ShowLines();
}

void TForm2::LoadTable(TTranslationTable& table) {
  // A table not saved yet is the empty table; any other failure is reported,
  // and a file that is there but could not be read is not saved over
  // without asking.
  platform::TFileStatus status;
  if (platform::FileStatus(TranslationFileName, status) == ENOENT) {
    table.Clear();
    loadFailed_ = false;
    return;
  }
  try {
    table.LoadFromFile(TranslationFileName);
  } catch (...) {
    loadFailed_ = true;
    throw;
  }
  loadFailed_ = false;
}

const TTranslationTable& TForm2::Table() { return SyncedTable(); }

TTranslationTable& TForm2::SyncedTable() {
  if (memoEdited_) {
    // The raw text: toPlainText would turn byte 0xA0 (a letter in the DOS
    // code pages) into a blank.
    QString text = TranslationMemo->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    table_.SetLines(TextLines(text));
    memoEdited_ = false;
  }
  return table_;
}

void TForm2::ShowLines() {
  TranslationMemo->setPlainText(LinesText(table_.Lines()));
  memoEdited_ = false;
}

void TForm2::ShowTranslationEditor(int height, int width) {
  outerSize_ = QSize(std::max(0, width - 20), std::max(0, height - 20));
  placing_ = true;
  Place();
  exec();
  placing_ = false;
}

void TForm2::Place() {
  if (!placing_) return;
  // The outer size includes the window frame, which the system reports
  // once the window is shown (and, with some window managers, only when it
  // becomes active): placed again then.
  const QSize frame = frameGeometry().size() - geometry().size();
  const QSize client(std::max(kMinimumClientSize.width(), outerSize_.width() - frame.width()),
                     std::max(kMinimumClientSize.height(), outerSize_.height() - frame.height()));
  if (size() != client || minimumSize() != client || maximumSize() != client) setFixedSize(client);
  if (frameGeometry().topLeft() != QPoint(10, 40)) move(10, 40);
}

void TForm2::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  Place();
  FormActivate();
}

void TForm2::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
    Place();
    placing_ = false;  // where the user moves it later, it stays
    FormActivate();
  }
}

void TForm2::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  FormActivate();
}

void TForm2::FormActivate() {
  const int clientHeight = height();
  TranslationMemo->setGeometry(0, 0, width(), std::max(0, clientHeight - 50));
  OKButton->move(20, clientHeight - 42);
  CancelButton->move(200, clientHeight - 42);
}

void TForm2::OKButtonClick() {
  TTranslationTable& table = SyncedTable();
  // An illegal line is reported by the number the user sees, and nothing
  // moves until every line is legal.
  const int illegal = FirstIllegalTranslation(table.Lines());
  if (illegal >= 0) {
    TTranslation entry;
    const int code = ParseTranslation(table.Lines()[static_cast<std::size_t>(illegal)], entry);
    dialogs_.ShowWarning(this, "Illegal Line\n\nLine " + std::to_string(illegal + 1) + ": " +
                                   TranslationResultText(code) + ".");
    TranslationMemo->setFocus();
    SelectLine(illegal);
    return;
  }
  const TextList before = table.Lines();
  table.CheckTranslations();
  if (table.Lines() != before) ShowLines();
  if (loadFailed_ && !dialogs_.AskYesNo(this, TranslationFileName +
                                                  " could not be read. Replace it with the lines shown here?"))
    return;
  // The user's configuration directory may not exist yet.
  const std::filesystem::path dir = std::filesystem::path(TranslationFileName).parent_path();
  std::error_code ignored;  // a failure shows when the file is created
  if (!dir.empty()) std::filesystem::create_directories(dir, ignored);
  table.SaveToFile(TranslationFileName);
  loadFailed_ = false;
  accept();
}

void TForm2::CancelButtonClick() {
  TTranslationTable loaded;
  LoadTable(loaded);
  table_ = std::move(loaded);
  ShowLines();
  reject();
}

// Esc is Cancel: the edits go. (The close box keeps them in effect.)
void TForm2::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    RunCommand(dialogs_, this, [this] { CancelButtonClick(); });
    return;
  }
  QDialog::keyPressEvent(event);
}

void TForm2::SelectLine(int index) {
  const QTextBlock block = TranslationMemo->document()->findBlockByNumber(index);
  if (!block.isValid()) return;
  QTextCursor cursor(block);
  cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
  TranslationMemo->setTextCursor(cursor);
}

}  // namespace veltrana::ui
