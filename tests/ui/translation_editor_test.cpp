// The translation editor: its text is the table in effect, OK checks and
// saves (or reports and selects the first illegal line, saying what is
// wrong with it), Cancel and Esc go back to the file, the close box keeps
// the edits in effect; Enter, keyboard focus, scroll bar and smallest size.
#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <filesystem>

#include "ui/list_box.h"
#include "ui/main_window.h"
#include "ui/translation_editor.h"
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

  // A table not saved yet is the empty table, without an error box; Cancel
  // goes back to it; OK saves it. Any other read failure is reported.
  void missingFileIsAnEmptyTable() {
    TTestProgram t(std::nullopt);
    QVERIFY(t.Dialogs.Errors.empty());
    TForm2& editor = *t.Program->Form2;
    QCOMPARE(editor.TranslationMemo->toPlainText(), QString());
    QVERIFY(editor.Table().Lines().empty());
    editor.show();
    editor.TranslationMemo->setPlainText("C = w");
    QTest::mouseClick(editor.CancelButton, Qt::LeftButton);
    QVERIFY(t.Dialogs.Errors.empty());
    QVERIFY(!editor.isVisible());
    QCOMPARE(editor.TranslationMemo->toPlainText(), QString());
    QVERIFY(!FileBytes(t.Files.TranslationFileName));
    editor.show();
    editor.TranslationMemo->setPlainText("C = w");
    QTest::mouseClick(editor.OKButton, Qt::LeftButton);
    QVERIFY(!editor.isVisible());
    QCOMPARE(*FileBytes(t.Files.TranslationFileName), std::string("C = w\r\n"));

    // A table file that is there but cannot be read: the error box.
    testkit::TempDir dir;
    std::filesystem::create_directory(dir.File("veltrana.trn"));
    TScriptedDialogs dialogs;
    TForm2 unreadable(dialogs, dir.File("veltrana.trn"));
    QCOMPARE(dialogs.Errors.size(), std::size_t(1));
    QVERIFY(dialogs.Errors.front().find(dir.File("veltrana.trn")) != std::string::npos);
    QCOMPARE(unreadable.TranslationMemo->toPlainText(), QString());
  }

  // Tab and Shift+Tab go round the text, OK and Cancel; no tab character
  // gets into the table.
  void tabMovesTheFocus() {
    TTestProgram t("A = x\r\n");
    TForm2& editor = *t.Program->Form2;
    editor.show();
    editor.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&editor));
    editor.TranslationMemo->setFocus();
    const struct {
      Qt::Key key;
      Qt::KeyboardModifiers modifiers;
      QWidget* then;
    } steps[] = {{Qt::Key_Tab, Qt::NoModifier, editor.OKButton},
                 {Qt::Key_Tab, Qt::NoModifier, editor.CancelButton},
                 {Qt::Key_Backtab, Qt::ShiftModifier, editor.OKButton},
                 {Qt::Key_Backtab, Qt::ShiftModifier, editor.TranslationMemo},
                 {Qt::Key_Backtab, Qt::ShiftModifier, editor.CancelButton}};
    for (const auto& step : steps) {
      QTest::keyClick(QApplication::focusWidget(), step.key, step.modifiers);
      QCOMPARE(QApplication::focusWidget(), step.then);
    }
    QCOMPARE(editor.TranslationMemo->toPlainText(), QString("A = x"));
    QVERIFY(!editor.TranslationMemo->toPlainText().contains('\t'));
    editor.close();
  }

  // Each illegal line is reported with its number as the user wrote it and
  // what is wrong with it.
  void illegalLineSaysWhatIsWrong_data() {
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("warning");
    QTest::newRow("no =") << "A = x\r\nnonsense\r\n"
                          << "Illegal Line\n\nLine 2: it has no \"=\" between the replacement and the parts.";
    QTest::newRow("no replacement") << " = x\r\n" << "Illegal Line\n\nLine 1: the replacement before the \"=\" is empty.";
    QTest::newRow("no parts") << "A = x\r\n\r\nB =  \r\n" << "Illegal Line\n\nLine 3: nothing to replace follows the \"=\".";
    QTest::newRow("four parts") << "X = a \\\\ b \\\\ c \\\\ d\r\n"
                                << "Illegal Line\n\nLine 1: it has more than three parts (a third \"\\\\\" separator).";
    // A line with two parts below it would move up on a legal table; here
    // nothing moves and the illegal line keeps its number.
    QTest::newRow("not moved") << "bad\r\nA = b \\\\ c\r\n"
                               << "Illegal Line\n\nLine 1: it has no \"=\" between the replacement and the parts.";
  }
  void illegalLineSaysWhatIsWrong() {
    QFETCH(QString, table);
    QFETCH(QString, warning);
    TTestProgram t(table.toStdString());
    TForm2& editor = *t.Program->Form2;
    editor.show();
    QTest::mouseClick(editor.OKButton, Qt::LeftButton);
    QCOMPARE(t.Dialogs.Warnings, std::vector<std::string>{warning.toStdString()});
    QVERIFY(editor.isVisible());
    QCOMPARE(*FileBytes(t.Files.TranslationFileName), table.toStdString());
    editor.close();
  }

  // A table longer than the window shows a vertical scroll bar; a short one
  // none.
  void longTableShowsAScrollBar() {
    std::string table;
    for (int i = 0; i < 1000; ++i) table += "R" + std::to_string(i) + " = t" + std::to_string(i) + "\r\n";
    for (const bool isLong : {true, false}) {
      TTestProgram t(isLong ? table : std::string("A = x\r\n"));
      t.Form1().show();
      bool visible = !isLong;
      int maximum = -1;
      WhenModal([&] {
        QScrollBar* bar = t.Program->Form2->TranslationMemo->verticalScrollBar();
        visible = bar->isVisible();
        maximum = bar->maximum();
        t.Program->Form2->close();
      });
      t.Form1().Translation1->trigger();
      QCOMPARE(visible, isLong);
      QCOMPARE(maximum > 0, isLong);
    }
  }

  // However small the main window, OK and Cancel are whole.
  void smallestEditorKeepsItsButtons() {
    TTestProgram t("A = x\r\n");
    TForm2& editor = *t.Program->Form2;
    QRect client;
    QRect ok;
    QRect cancel;
    WhenModal([&] {
      client = editor.rect();
      ok = editor.OKButton->geometry();
      cancel = editor.CancelButton->geometry();
      editor.close();
    });
    editor.ShowTranslationEditor(60, 120);
    QVERIFY(client.width() >= TForm2::kMinimumClientSize.width());
    QVERIFY(client.contains(ok));
    QVERIFY(client.contains(cancel));
    QVERIFY(cancel.right() + 10 <= client.right());
  }

  void illegalLines() {
    const std::string file = "A = x\r\nnonsense\r\nB = y\r\n = z\r\n";
    TTestProgram t(file);
    TForm2& editor = *t.Program->Form2;
    editor.show();
    QTest::mouseClick(editor.OKButton, Qt::LeftButton);
    QCOMPARE(t.Dialogs.Warnings.size(), std::size_t(1));
    // Numbered as the user sees it, and nothing moved before the table is legal.
    QVERIFY(t.Dialogs.Warnings.back().starts_with("Illegal Line\n\nLine 2: "));
    QCOMPARE(editor.TranslationMemo->toPlainText(), QString("A = x\nnonsense\nB = y\n = z"));
    QVERIFY(editor.isVisible());
    QCOMPARE(editor.TranslationMemo->textCursor().selectedText(), QString("nonsense"));
    QCOMPARE(*FileBytes(t.Files.TranslationFileName), file);
    // Mended, the next OK selects the other one.
    QTextCursor cursor = editor.TranslationMemo->textCursor();
    cursor.insertText("C = nonsense");
    QTest::mouseClick(editor.OKButton, Qt::LeftButton);
    QCOMPARE(t.Dialogs.Warnings.size(), std::size_t(2));
    QVERIFY(t.Dialogs.Warnings.back().starts_with("Illegal Line\n\nLine 4: "));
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

  // Enter on a focused OK or Cancel presses it; Esc is Cancel, the edits
  // gone and not back on reopening.
  void keyboardOkAndCancel() {
    TTestProgram t("A = x\r\n");
    TForm2& editor = *t.Program->Form2;
    editor.show();
    editor.TranslationMemo->setPlainText("B = y");
    editor.OKButton->setFocus();
    QTest::keyClick(editor.OKButton, Qt::Key_Return);
    QVERIFY(!editor.isVisible());
    QVERIFY(FileBytes(t.Files.TranslationFileName)->find("B = y") != std::string::npos);

    const struct {
      const char* name;
      QWidget* target;  // has the focus
      Qt::Key key;
    } cancels[] = {{"Esc in the text", editor.TranslationMemo, Qt::Key_Escape},
                   {"Esc on OK", editor.OKButton, Qt::Key_Escape},
                   {"Enter on Cancel", editor.CancelButton, Qt::Key_Return}};
    for (const auto& c : cancels) {
      editor.show();
      editor.TranslationMemo->setPlainText("C = z");
      c.target->setFocus();
      QTest::keyClick(c.target, c.key);
      QVERIFY2(!editor.isVisible(), c.name);
      QCOMPARE(editor.TranslationMemo->toPlainText(), QString("B = y"));
      QCOMPARE(editor.Table().Lines(), TextList{"B = y"});
    }
    QVERIFY(FileBytes(t.Files.TranslationFileName)->find("C = z") == std::string::npos);
    QVERIFY(t.Dialogs.Errors.empty());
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
