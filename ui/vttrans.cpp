#include "ui/vttrans.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextDocument>
#include <sys/stat.h>

#include <algorithm>

#include "ui/text.h"
#include "ui/user_dialogs.h"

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
  TranslationMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  TranslationMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Long lines wrap on the screen only: each block stays one table line.
  TranslationMemo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  TranslationMemo->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);

  OKButton = new QPushButton("OK", this);
  OKButton->setObjectName("OKButton");
  OKButton->resize(89, 33);
  OKButton->setAutoDefault(false);
  CancelButton = new QPushButton("Cancel", this);
  CancelButton->setObjectName("CancelButton");
  CancelButton->resize(89, 33);
  CancelButton->setAutoDefault(false);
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

void TForm2::FormCreate() { LoadTable(); }

void TForm2::LoadTable() {
  try {
    table_.LoadFromFile(TranslationFileName);
  } catch (...) {
    // A file that is there but could not be read is not saved over without
    // asking; a missing one simply starts empty.
    struct stat st {};
    loadFailed_ = ::lstat(TranslationFileName.c_str(), &st) == 0;
    throw;
  }
  loadFailed_ = false;
  ShowLines();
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
  const QSize client(std::max(0, outerSize_.width() - frame.width()), std::max(0, outerSize_.height() - frame.height()));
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
  const TextList before = table.Lines();
  const int illegal = table.CheckTranslations();
  // The exchanges of the check stay in the text whether or not it is saved.
  if (table.Lines() != before) ShowLines();
  if (illegal >= 0) {
    dialogs_.ShowWarning(this, "Illegal Line");
    TranslationMemo->setFocus();
    SelectLine(illegal);
    return;
  }
  if (loadFailed_ && !dialogs_.AskYesNo(this, TranslationFileName +
                                                  " could not be read. Replace it with the lines shown here?"))
    return;
  table.SaveToFile(TranslationFileName);
  loadFailed_ = false;
  accept();
}

void TForm2::CancelButtonClick() {
  TTranslationTable loaded;
  loaded.LoadFromFile(TranslationFileName);
  table_ = std::move(loaded);
  loadFailed_ = false;
  ShowLines();
  reject();
}

void TForm2::SelectLine(int index) {
  const QTextBlock block = TranslationMemo->document()->findBlockByNumber(index);
  if (!block.isValid()) return;
  QTextCursor cursor(block);
  cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
  TranslationMemo->setTextCursor(cursor);
}

}  // namespace veltrana::ui
