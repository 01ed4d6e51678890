// The translation editor: its text is the table in effect, OK checks and
// saves (or reports and selects the first illegal line), Cancel goes back
// to the file, the close box keeps the edits in effect.
#include <QAction>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>

#include "ui/list_box.h"
#include "ui/vtmain.h"
#include "ui/vttrans.h"
#include "ui_test_support.h"

using namespace veltrana;
using namespace veltrana::ui;
using namespace veltrana::ui::test;

class TranslationEditorTest : public QObject {
  Q_OBJECT

 private slots:
  void loadsTheFileAtCreation() {
    TTestProgram t("A = x\r\nB = y \\\\ z\r\n");
    TForm2& editor = *t.Program->Form2;
    QCOMPARE(editor.TranslationFileName, t.Files.TranslationFileName);
    QCOMPARE(editor.TranslationMemo->toPlainText(), QString("A = x\nB = y \\\\ z"));
    QCOMPARE(editor.Table().Lines(), (TextList{"A = x", "B = y \\\\ z"}));
    QVERIFY(t.Dialogs.Errors.empty());
    QCOMPARE(editor.windowTitle(), QString("Translation"));
    QCOMPARE(editor.OKButton->text(), QString("OK"));
    QCOMPARE(editor.CancelButton->text(), QString("Cancel"));
  }

  void missingFileAtCreation() {
    TTestProgram t(std::nullopt);
    QCOMPARE(t.Dialogs.Errors.size(), std::size_t(1));
    QVERIFY(t.Dialogs.Errors.front().find(t.Files.TranslationFileName) != std::string::npos);
    QCOMPARE(t.Program->Form2->TranslationMemo->toPlainText(), QString());
    QVERIFY(t.Program->Form2->Table().Lines().empty());
    // Cancel cannot reload either: reported, the editor stays open with its lines.
    TForm2& editor = *t.Program->Form2;
    editor.show();
    editor.TranslationMemo->setPlainText("C = w");
    QTest::mouseClick(editor.CancelButton, Qt::LeftButton);
    QCOMPARE(t.Dialogs.Errors.size(), std::size_t(2));
    QVERIFY(editor.isVisible());
    QCOMPARE(editor.TranslationMemo->toPlainText(), QString("C = w"));
    // OK saves the table and closes.
    QTest::mouseClick(editor.OKButton, Qt::LeftButton);
    QVERIFY(!editor.isVisible());
    QCOMPARE(*FileBytes(t.Files.TranslationFileName), std::string("C = w\r\n"));
  }

  void illegalLines() {
    const std::string file = "A = x\r\nnonsense\r\nB = y\r\n = z\r\n";
    TTestProgram t(file);
    TForm2& editor = *t.Program->Form2;
    editor.show();
    QTest::mouseClick(editor.OKButton, Qt::LeftButton);
    QCOMPARE(t.Dialogs.Warnings, std::vector<std::string>{"Illegal Line"});
    QVERIFY(editor.isVisible());
    QCOMPARE(editor.TranslationMemo->textCursor().selectedText(), QString("nonsense"));
    QCOMPARE(*FileBytes(t.Files.TranslationFileName), file);
    // Mended, the next OK selects the other one.
    QTextCursor cursor = editor.TranslationMemo->textCursor();
    cursor.insertText("C = nonsense");
    QTest::mouseClick(editor.OKButton, Qt::LeftButton);
    QCOMPARE(t.Dialogs.Warnings.size(), std::size_t(2));
    QCOMPARE(editor.TranslationMemo->textCursor().selectedText(), QString(" = z"));
    QCOMPARE(*FileBytes(t.Files.TranslationFileName), file);
    QVERIFY(t.Dialogs.Errors.empty());
  }

  // OK saves after one reordering pass; the next OK applies one more.
  void okReordersOncePerSave() {
    TTestProgram t("P = a\r\nQ = b\r\nR = c \\\\ d \\\\ e\r\n");
    TForm2& editor = *t.Program->Form2;
    editor.show();
    QTest::mouseClick(editor.OKButton, Qt::LeftButton);
    QVERIFY(!editor.isVisible());
    QCOMPARE(*FileBytes(t.Files.TranslationFileName), std::string("P = a\r\nR = c \\\\ d \\\\ e\r\nQ = b\r\n"));
    QCOMPARE(editor.TranslationMemo->toPlainText(), QString("P = a\nR = c \\\\ d \\\\ e\nQ = b"));
    editor.show();
    QTest::mouseClick(editor.OKButton, Qt::LeftButton);
    QCOMPARE(*FileBytes(t.Files.TranslationFileName), std::string("R = c \\\\ d \\\\ e\r\nP = a\r\nQ = b\r\n"));
  }

  // Saving keeps the file's bytes when nothing changed (no line end after
  // the last line stays so).
  void okKeepsAnUnchangedFile() {
    const std::string file = "B = y \\\\ z\r\nA = x";
    TTestProgram t(file);
    TForm2& editor = *t.Program->Form2;
    editor.show();
    QTest::mouseClick(editor.OKButton, Qt::LeftButton);
    QCOMPARE(*FileBytes(t.Files.TranslationFileName), file);
  }

  void cancelRestoresTheFile() {
    TTestProgram t("A = x\r\nB = y\r\n");
    TForm2& editor = *t.Program->Form2;
    editor.show();
    editor.TranslationMemo->setPlainText("changed = everything\nand more");
    QCOMPARE(editor.Table().Lines(), (TextList{"changed = everything", "and more"}));
    QTest::mouseClick(editor.CancelButton, Qt::LeftButton);
    QVERIFY(!editor.isVisible());
    QCOMPARE(editor.TranslationMemo->toPlainText(), QString("A = x\nB = y"));
    QCOMPARE(editor.Table().Lines(), (TextList{"A = x", "B = y"}));
  }

  // Closed with the close box, the edits stay in effect: the next field
  // click translates with them, and the editor shows them again.
  void closeBoxKeepsTheEdits() {
    TTestProgram t("");
    TForm1& f = t.Form1();
    f.show();
    QVERIFY(t.OpenDatabase(SamplesDir() + "clinic-4x", "RDRRCAAA.DBM"));
    QVERIFY(TTestProgram::ClickEntry(f.FormListBox, "Invoices"));
    QVERIFY(TTestProgram::ClickEntry(f.FieldListBox, "Total"));
    QCOMPARE(f.DerivationMemo->toPlainText(), QString("sum of Invoice Lines Amount"));
    WhenModal([&] {
      t.Program->Form2->TranslationMemo->setPlainText("TOTAL = sum \\\\ of");
      t.Program->Form2->close();
    });
    f.Translation1->trigger();
    // Nothing changes until the field is clicked again.
    QCOMPARE(f.DerivationMemo->toPlainText(), QString("sum of Invoice Lines Amount"));
    QVERIFY(TTestProgram::ClickEntry(f.FieldListBox, "Total"));
    QCOMPARE(f.DerivationMemo->toPlainText(), QString("TOTAL  Invoice Lines Amount"));
    QCOMPARE(*FileBytes(t.Files.TranslationFileName), std::string());
    QString shownAgain;
    WhenModal([&] {
      shownAgain = t.Program->Form2->TranslationMemo->toPlainText();
      t.Program->Form2->close();
    });
    f.Translation1->trigger();
    QCOMPARE(shownAgain, QString("TOTAL = sum \\\\ of"));
  }

  // Every byte value but the line ends survives an edit and OK (0xA0
  // included, which a text control likes to turn into a blank).
  void everyByteValueRoundTrips() {
    std::string line = "X = ";
    for (int c = 1; c < 256; ++c)
      if (c != '\r' && c != '\n') line += static_cast<char>(c);
    TTestProgram t(line + "\r\n");
    TForm2& editor = *t.Program->Form2;
    editor.show();
    QTextCursor cursor = editor.TranslationMemo->textCursor();
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QString::fromLatin1("\nY = \xA0z\xA0"));
    editor.TranslationMemo->setTextCursor(cursor);
    QTest::mouseClick(editor.OKButton, Qt::LeftButton);
    QVERIFY(!editor.isVisible());
    QCOMPARE(*FileBytes(t.Files.TranslationFileName), line + "\r\nY = \xA0z\xA0\r\n");
  }

  // A table file that is there but could not be read (here: too large) is
  // not replaced by what was typed unless the user says so.
  void unreadableTableIsNotSavedOverUnasked() {
    testkit::TempDir dir;
    const std::string path = dir.File("big.trn");
    testkit::WriteFile(path, "A = x\r\n");
    std::filesystem::resize_file(path, TTranslationTable::kMaxFileSize + 1);
    TScriptedDialogs dialogs;
    TForm2 editor(dialogs, path);
    QCOMPARE(dialogs.Errors.size(), std::size_t(1));
    editor.show();
    editor.TranslationMemo->setPlainText("B = y");
    QTest::mouseClick(editor.OKButton, Qt::LeftButton);  // answered No
    QCOMPARE(dialogs.Questions.size(), std::size_t(1));
    QVERIFY(dialogs.Questions.front().find(path) != std::string::npos);
    QVERIFY(editor.isVisible());
    QCOMPARE(std::filesystem::file_size(path), std::uintmax_t(TTranslationTable::kMaxFileSize + 1));
    dialogs.YesNoAnswers.push_back(true);
    QTest::mouseClick(editor.OKButton, Qt::LeftButton);
    QVERIFY(!editor.isVisible());
    QCOMPARE(*FileBytes(path), std::string("B = y\r\n"));
  }

  void saveFailureKeepsTheEditorOpen() {
    TTestProgram t("A = x\r\n");
    TForm2& editor = *t.Program->Form2;
    // Make the table file a directory: it cannot be written.
    std::filesystem::remove(t.Files.TranslationFileName);
    std::filesystem::create_directory(t.Files.TranslationFileName);
    editor.show();
    QTest::mouseClick(editor.OKButton, Qt::LeftButton);
    QCOMPARE(t.Dialogs.Errors.size(), std::size_t(1));
    QVERIFY(t.Dialogs.Errors.front().find(t.Files.TranslationFileName) != std::string::npos);
    QVERIFY(editor.isVisible());
    QCOMPARE(editor.TranslationMemo->toPlainText(), QString("A = x"));
  }
};

QTEST_MAIN(TranslationEditorTest)
#include "translation_editor_test.moc"
