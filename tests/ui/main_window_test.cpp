// The main window: opening a database through the selection dialogue, form
// and field clicks, dialect and case, every file command through scripted
// dialogs (the files' bytes against the core's own output and against
// veltrana-cli's), the progress and Cancel of the long commands, the copy
// buttons, the About box, the user guide, the layout and the smallest size.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QSet>
#include <QStatusBar>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBrowser>
#include <filesystem>
#include <map>
#include <sstream>

#include "translation/brl_writer.h"
#include "translation/parser.h"
#include "dictionary/databases.h"
#include "sql/relationships_writer.h"
#include "sql/sql.h"
#include "sql/sql_dialects.h"
#include "translation/translation.h"
#include "ui/database_dialogue.h"
#include "ui/diagram_window.h"
#include "ui/list_box.h"
#include "ui/text.h"
#include "ui/about_and_help.h"
#include "ui/main_window.h"
#include "ui/translation_editor.h"
#include "ui_test_support.h"

using namespace veltrana;
using namespace veltrana::ui;
using namespace veltrana::ui::test;

namespace {

// Table shared by the tests that check translation. The left side replaces the right side in the
// texts shown and written: with IIF = if, a stored derivation beginning "if Code" comes out as
// "IIF Code". The four backslashes in the literal are two in the table itself, and the lines end
// in CR LF.
const std::string kTable = "BIG = 9999\r\nTODAY = current \\\\ date\r\nIIF = if\r\n";

// Plain concatenation, so SamplesDir() has to end in a separator. The result carries none, and
// callers that name a file below it add "/" themselves.
std::string Sample(const std::string& name) { return SamplesDir() + name; }

// The same database opened on its own, for the expected output.
std::unique_ptr<TDEInfoRec> Reference(const std::string& dir, const std::string& fileName) {
  // A second model, independent of the window's, so nothing clicked or written in the window can
  // leak into the expected values. dir comes without a trailing slash because one is added here,
  // and path and file name must both be set before Reload() reads the catalogue.
  auto db = std::make_unique<TDEInfoRec>();
  db->SetPath(dir + "/");
  db->SetFileName(fileName);
  db->Reload();
  return db;
}

// Builds the table the expected BRL is written with; passing the text given to TTestProgram makes
// both sides translate alike.
TTranslationTable Table(const std::string& text) {
  TTranslationTable table;
  table.SetText(text);
  return table;
}

// Row texts from top to bottom, so comparing the result with Texts() checks the order and the
// number of rows as well as their wording.
QStringList Entries(const QListWidget* list) {
  QStringList entries;
  for (int i = 0; i < list->count(); ++i) entries << list->item(i)->text();
  return entries;
}

// Turns the core's byte strings into Qt strings through FromBytes, so that lists made by the core
// can be compared with what Entries() reads from the screen.
QStringList Texts(const TextList& lines) {
  QStringList list;
  for (const std::string& line : lines) list << FromBytes(line);
  return list;
}

// Expected bytes of Write SQL for one form. The two codes are those of the menus and easy to swap:
// dialect first, then case, so (form, 1, 0) is SQL Server with upper-case names.
std::string SQLOf(TFormRec& form, std::uint8_t dialect, std::uint8_t fieldCase) {
  std::ostringstream out;
  WriteFormSQL(form, out, dialect, fieldCase);
  return out.str();
}

}  // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows for the
// slot of the same name. Tests that need the window create their own TTestProgram, so no window
// state passes from one to the next. Modal dialogs block the call that opens them, so a WhenModal
// callback is set up before the trigger. A failing QVERIFY or QCOMPARE merely returns from the
// function it stands in, which inside a lambda is the lambda and not the test.
class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void openThroughTheSelectionDialogue() {
    TTestProgram t;
    TForm1& f = t.Form1();
    f.show();
    f.File1Click();
    QVERIFY(f.Open1->isEnabled());
    // Cancel opens nothing.
    WhenModal([&] { t.Program->DatabaseSelectionDialogue->BitBtn2->click(); });
    // Does not return until the callback set up above has pressed Cancel in the selection
    // dialogue.
    f.Open1->trigger();
    QCOMPARE(f.FormListBox->count(), 0);
    QVERIFY(f.Database->GetForms() == nullptr);

    const std::string dir = Sample("clinic-4x");
    QVERIFY(t.OpenDatabase(dir, "RDRRCAAA.DBM"));
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    QCOMPARE(t.Program->DatabaseSelectionDialogue->DatabaseListBox->item(0)->text(),
             QString("4.x  Harbour Vet Clinic"));
    // The path is kept with a trailing slash although the test passes the directory without one.
    QCOMPARE(f.Database->GetPath(), dir + "/");
    // The expected names come from a separately opened copy of the same database, filtered by the
    // core's ListedFormNames, so order and count have to agree too.
    QCOMPARE(Entries(f.FormListBox), Texts(ListedFormNames(*Reference(dir, "RDRRCAAA.DBM"))));
    QVERIFY(!Entries(f.FormListBox).contains("Relationships"));
    QVERIFY(t.Dialogs.Errors.empty());
  }

  // Another database can be opened while one is open: everything shown
  // then belongs to the new one. A file that cannot be opened leaves the
  // open database as it was.
  void openAnotherDatabase() {
    TTestProgram t;
    TForm1& f = t.Form1();
    f.show();
    QVERIFY(t.OpenDatabase(Sample("clinic-4x"), "RDRRCAAA.DBM"));
    // A form, a field and the diagram are brought up first, so that there is something stale in
    // each place when the second database replaces the first.
    QVERIFY(TTestProgram::ClickEntry(f.FormListBox, "Clients"));
    QVERIFY(TTestProgram::ClickEntry(f.FieldListBox, "Balance"));
    f.Diagram1->trigger();
    QCOMPARE(f.DiagramWindow()->FormName(), std::string("Clients"));
    f.File1Click();
    QVERIFY(f.Open1->isEnabled());

    const std::string dfw = Sample("clinic-dfw");
    // The dictionary's file name is looked up in the directory and not written out here; front()
    // relies on the sample holding at least one.
    const std::string dictionary = FindDictionaryFiles(dfw + "/").front();
    QVERIFY(t.OpenDatabase(dfw, dictionary));
    QCOMPARE(f.Database->GetPath(), dfw + "/");
    QCOMPARE(Entries(f.FormListBox), Texts(ListedFormNames(*Reference(dfw, dictionary))));
    // CurrentForm points into the model of the open database, so a value surviving from the first
    // one would no longer belong to anything in the second.
    QVERIFY(f.CurrentForm == nullptr);
    QCOMPARE(f.FieldListBox->count(), 0);
    for (const QPlainTextEdit* memo : {f.SQLMemo, f.LowerMemo, f.UpperMemo, f.DerivationMemo})
      QVERIFY2(memo->toPlainText().isEmpty(), qPrintable(memo->objectName()));
    // The diagram window stays in existence across the change but shows no form until one is
    // clicked, which the click on Clients further down then confirms.
    QVERIFY(f.DiagramWindow()->FormName().empty());
    QVERIFY(f.windowTitle().contains(QString::fromStdString(dictionary)));
    QVERIFY(!f.WriteSQL1->isEnabled());
    QVERIFY(TTestProgram::ClickEntry(f.FormListBox, "Clients"));
    QCOMPARE(f.DiagramWindow()->FormName(), std::string("Clients"));

    // A dictionary damaged after it was listed: its error, and the database
    // open stays open.
    testkit::TempDir bad;
    CopyDirectory(Sample("clinic-4x"), bad.File("db"));
    const QStringList before = Entries(f.FormListBox);
    WhenModal([&] {
      TDatabaseSelectionDialogue& d = *t.Program->DatabaseSelectionDialogue;
      d.DirectoryListBox->SetDirectory(bad.File("db"));
      d.DatabaseListBox->setCurrentRow(0);
      // The order matters: the dialogue must list the database while its dictionary is still
      // whole, and only then are its contents replaced by ten bytes that are no catalogue. The OK
      // button therefore acts on a row that was valid when it was listed.
      testkit::WriteFile(bad.File("db/RDRRCAAA.DBM"), "0123456789");
      d.BitBtn1->click();
    });
    f.Open1->trigger();
    QCOMPARE(t.Dialogs.Errors.size(), std::size_t(1));
    QCOMPARE(Entries(f.FormListBox), before);
    QCOMPARE(f.Database->GetPath(), dfw + "/");
    // Beyond looking unchanged, the old database must still work: a form can be shown, and
    // CurrentForm points into the window's own model.
    QVERIFY(TTestProgram::ClickEntry(f.FormListBox, "Pets"));
    QVERIFY(f.CurrentForm == f.Database->FindForm("Pets"));
  }

  void formAndFieldClicks() {
    TTestProgram t(kTable);
    TForm1& f = t.Form1();
    f.show();
    // Before any form: a field click changes nothing.
    f.FieldListBoxClick();
    // "Lower" is the text the pane starts with, so finding it still there shows that the click
    // without a form did not even clear the pane.
    QCOMPARE(f.LowerMemo->toPlainText(), QString("Lower"));
    const std::string dir = Sample("clinic-4x");
    QVERIFY(t.OpenDatabase(dir, "RDRRCAAA.DBM"));
    QVERIFY(TTestProgram::ClickEntry(f.FormListBox, "Clients"));
    auto ref = Reference(dir, "RDRRCAAA.DBM");
    TFormRec& clients = *ref->FindForm("Clients");
    TextList sql;
    // Codes 0 and 2 are the settings a fresh window starts with: the ANSI dialect and names in the
    // case they are stored in.
    BuildTableSQL(clients, sql, 0, 2);
    QCOMPARE(f.SQLMemo->toPlainText(), LinesText(sql));
    TextList names;
    ListFieldNames(clients, names);
    QCOMPARE(Entries(f.FieldListBox), Texts(names));
    // The fields as read: the SQL text's column names stay in the SQL text.
    QVERIFY(Entries(f.FieldListBox).contains("Client No"));
    QVERIFY(!Entries(f.FieldListBox).contains("Client_No"));
    QCOMPARE(f.CurrentForm, f.Database->FindForm("Clients"));
    // Showing a form empties the field panes, including their starting texts, because no field of
    // the new form has been picked yet.
    QCOMPARE(f.LowerMemo->toPlainText(), QString());
    QCOMPARE(f.DerivationMemo->toPlainText(), QString());

    // Field clicks: the three texts through the translation table.
    QVERIFY(TTestProgram::ClickEntry(f.FieldListBox, "Balance"));
    // The table has BIG = 9999, and the pane shows the name in the middle of a signed number with
    // its decimals kept, so a match need not be a whole blank-separated word.
    QCOMPARE(f.LowerMemo->toPlainText(), QString("-BIG.99"));
    QCOMPARE(f.UpperMemo->toPlainText(), QString());
    QCOMPARE(f.DerivationMemo->toPlainText(), QString());
    QVERIFY(TTestProgram::ClickEntry(f.FieldListBox, "Joined"));
    QCOMPARE(f.LowerMemo->toPlainText(), QString());
    QCOMPARE(f.DerivationMemo->toPlainText(), QString("TODAY "));  // the blank between the two stays
    QVERIFY(TTestProgram::ClickEntry(f.FormListBox, "Treatments"));
    QVERIFY(TTestProgram::ClickEntry(f.FieldListBox, "VAT Rate"));
    // A derivation of several lines is shown with a line feed between them. The first word is
    // translated by IIF = if, while the lines without a match appear as stored.
    QCOMPARE(f.DerivationMemo->toPlainText(), QString("IIF Code = \"EXEMPT\" then 0\nelse 17.5\nend"));
    // The field's own text is untouched.
    QCOMPARE(f.CurrentForm->FindField("VAT Rate")->Derivation.front(), std::string("if Code = \"EXEMPT\" then 0"));
    // Keyboard moves count as clicks too.
    f.FieldListBox->setFocus();
    // VAT Rate is selected, and the row above it is Price, which has no derivation. The emptied
    // pane therefore shows that the move by keyboard ran the same update as a mouse click.
    QTest::keyClick(f.FieldListBox, Qt::Key_Up);
    QCOMPARE(f.FieldListBox->currentItem()->text(), QString("Price"));
    QCOMPARE(f.DerivationMemo->toPlainText(), QString());
    QVERIFY(t.Dialogs.Errors.empty());
  }

  // The three detail panes keep their captions once a field's texts are in
  // them, the text below the caption; the SQL pane scrolls sideways to
  // show a long line whole.
  void panesKeepTheirCaptionsAndTheSqlPaneScrollsSideways() {
    TTestProgram t;
    TForm1& f = t.Form1();
    f.resize(900, 640);
    f.show();
    QVERIFY(t.OpenDatabase(Sample("clinic-4x"), "RDRRCAAA.DBM"));
    QVERIFY(TTestProgram::ClickEntry(f.FormListBox, "Treatments"));
    QVERIFY(TTestProgram::ClickEntry(f.FieldListBox, "VAT Rate"));
    // Showing the window and filling the panes leave layout events pending; the geometry read
    // below is settled only once these have been handled.
    QApplication::processEvents();
    const struct {
      QPlainTextEdit* memo;
      const char* caption;
    } panes[] = {{f.LowerMemo, "Lower limit"}, {f.UpperMemo, "Upper limit"}, {f.DerivationMemo, "Derivation"}};
    for (const auto& pane : panes) {
      // A caption is found by object name, made of the pane's own name and "Caption", so renaming
      // a pane means renaming its label with it.
      const auto* caption = pane.memo->findChild<QLabel*>(pane.memo->objectName() + "Caption");
      QVERIFY2(caption && caption->isVisible(), pane.caption);
      QCOMPARE(caption->text(), QString(pane.caption));
      // QRect::bottom() is the last pixel row inside the rectangle, so the strict comparison still
      // allows the caption to end directly above the text area, while an overlap of one row fails.
      QVERIFY(caption->geometry().bottom() < pane.memo->viewport()->geometry().top());
    }
    QVERIFY(!f.DerivationMemo->toPlainText().isEmpty());
    // Four hundred characters without a blank give a line wider than the pane whatever the
    // sample's forms contain, so the scroll bar has to appear.
    f.SQLMemo->setPlainText(QString(400, QChar('x')));
    QApplication::processEvents();
    QVERIFY(f.SQLMemo->horizontalScrollBar()->isVisible());
    QVERIFY(f.SQLMemo->horizontalScrollBar()->maximum() > 0);
  }

  void dialectAndCase() {
    TTestProgram t;
    TForm1& f = t.Form1();
    f.show();
    const std::string dir = Sample("clinic-5x");
    QVERIFY(t.OpenDatabase(dir, "rdrrcaaa.dbm"));
    QVERIFY(TTestProgram::ClickEntry(f.FormListBox, "Clients"));
    const QString ansi = f.SQLMemo->toPlainText();
    // The same column is DATE in ANSI and DATETIME in SQL Server, which makes it a handy mark of
    // the dialect the pane is showing.
    QVERIFY(ansi.contains("Joined               DATE ,"));

    f.SQLServer1->trigger();
    QCOMPARE(int(f.SQLDialect), 1);
    QVERIFY(f.SQLServer1->isChecked() && !f.ANSI1->isChecked());
    // The pane follows the menu at once, in every dialect.
    QVERIFY(f.SQLMemo->toPlainText().contains("Joined               DATETIME ,"));
    // The expected text is built from a fresh model for each dialect, so what one dialect does to
    // the names cannot affect the next comparison. The window, in contrast, goes through them all
    // on one model, and that is where carried-over names would show.
    for (const TSQLDialect& d : SQLDialects()) {
      f.DialectItems[d.Code]->trigger();
      TextList lines;
      auto ref = Reference(dir, "rdrrcaaa.dbm");
      // A null result means the dialect has no migration target and uses the classic writer. With
      // a target, the script object is built over the whole database before the one table is taken
      // from it, because names and foreign keys are settled across all forms.
      if (const TSQLDialect* target = TargetDialectFor(d.Code))
        TTargetScript(*ref, *target, TTargetOptions{}).BuildTable(*ref->FindForm("Clients"), lines);
      else
        BuildTableSQL(*ref->FindForm("Clients"), lines, d.Code, kCaseDataEase);
      QCOMPARE(f.SQLMemo->toPlainText(), LinesText(lines));
      QVERIFY(Entries(f.FieldListBox).contains("Client No"));  // the field list stays
    }
    QVERIFY(t.Dialogs.Errors.empty());
    f.ANSI1->trigger();
    QVERIFY(f.ANSI1->isChecked() && !f.SQLServer1->isChecked());

    // The Dialect menu is the dialect table: one item per row, in its
    // order, with the row's object name and caption; each sets its code and
    // carries the only check mark.
    const QList<QAction*> dialectItems = f.findChild<QMenu*>("Dialect1")->actions();
    QCOMPARE(dialectItems.size(), qsizetype(SQLDialects().size()));
    for (const TSQLDialect& d : SQLDialects()) {
      // Here the code is used as a position in the menu, so the codes in the dialect table have to
      // run from 0 in the order of its rows.
      QAction* item = dialectItems.at(d.Code);
      QCOMPARE(item->objectName(), QString(d.MenuObject));
      QCOMPARE(item->text(), QString(d.MenuCaption));
      item->trigger();
      QCOMPARE(int(f.SQLDialect), int(d.Code));
      // Comparing the check state with "is this the item just triggered" covers both halves at
      // once: the chosen item is checked and the others are not.
      for (QAction* other : dialectItems) QCOMPARE(other->isChecked(), other == item);
    }
    f.ANSI1->trigger();

    // Each case item sets its code and carries the only check mark; the
    // pane keeps the stored names.
    const struct {
      QAction* item;
      int code;
    } items[] = {{f.UpperCase1, 0}, {f.LowerCase1, 1}, {f.Proper1, 3}, {f.DataEase1, 2}, {f.UpperCase1, 0}};
    // Upper Case stands first and last: the first step leaves the starting case, and the last
    // leaves the window on code 0 for the check below, where the file commands would write
    // CLIENT_NO but the pane must not.
    for (const auto& c : items) {
      c.item->trigger();
      QCOMPARE(int(f.FieldCase), c.code);
      for (QAction* other : {f.UpperCase1, f.LowerCase1, f.Proper1, f.DataEase1})
        QCOMPARE(other->isChecked(), other == c.item);
    }
    // The form is clicked again so that the pane is rebuilt with Upper Case in force; the text
    // left from before the case changes would prove nothing.
    QVERIFY(TTestProgram::ClickEntry(f.FormListBox, "Clients"));
    QVERIFY(f.SQLMemo->toPlainText().contains("Client_No "));
    QVERIFY(!f.SQLMemo->toPlainText().contains("CLIENT_NO"));
  }

  void writeSQL() {
    TTestProgram t;
    TForm1& f = t.Form1();
    f.show();
    testkit::TempDir out;
    const std::string dir = Sample("clinic-4x");
    QVERIFY(t.OpenDatabase(dir, "RDRRCAAA.DBM"));
    QVERIFY(TTestProgram::ClickEntry(f.FormListBox, "Invoice Lines"));
    f.SQLServer1->trigger();
    f.UpperCase1->trigger();
    // Taken before the first command, because a successful write replaces SQLPath with the
    // directory of the file written.
    const std::string startDir = f.SQLPath;

    // Write SQL: the selected form in the current dialect and case; the
    // dialog adds the extension.
    t.Dialogs.SaveAnswers = {out.File("one")};
    // The answer "one" has no extension, and the file is then looked for as "one.sql".
    f.WriteSQL1->trigger();
    QCOMPARE(t.Dialogs.SaveRequests.size(), std::size_t(1));
    const TSaveDialogRequest& request = t.Dialogs.SaveRequests.back();
    QCOMPARE(request.Title, std::string("Save SQL As"));
    QCOMPARE(request.Filter, std::string("SQL File (*.sql)|*.sql"));
    QCOMPARE(request.DefaultExt, std::string("sql"));
    QCOMPARE(request.InitialDir, startDir);
    auto ref = Reference(dir, "RDRRCAAA.DBM");
    const std::string one = *FileBytes(out.File("one.sql"));
    // Codes 1 and 0 are the SQL Server and Upper Case items triggered above; they must be kept in
    // step with those two calls.
    QCOMPARE(one, SQLOf(*ref->FindForm("Invoice Lines"), 1, 0));
    // A direct look at one line besides the comparison with the core: blanks in the name become
    // underscores, the name is in capitals, and the line ends in CR LF.
    QVERIFY(one.find("INVOICE_NO           INTEGER NOT NULL ,\r\n") != std::string::npos);
    // The directory is remembered after a success only, as the cancelled and the failed save below
    // show by leaving it alone.
    QCOMPARE(f.SQLPath, out.Path());

    // Write All SQL: every listed form; the dialog starts where the last
    // file went and offers its name again.
    f.ANSI1->trigger();
    f.Proper1->trigger();
    testkit::TempDir other;
    t.Dialogs.SaveAnswers = {other.File("all.sql")};
    f.WriteAllSQL1->trigger();
    QCOMPARE(t.Dialogs.SaveRequests.back().InitialDir, out.Path());
    QCOMPARE(t.Dialogs.SaveRequests.back().FileName, out.File("one.sql"));
    std::ostringstream all;
    // Codes 0 and 3 stand for ANSI and Proper Case, again matching the two items triggered above.
    WriteAllSQL(*ref, all, 0, 3);
    QCOMPARE(*FileBytes(other.File("all.sql")), all.str());
    QCOMPARE(f.SQLPath, other.Path());

    // Cancel: nothing written, nothing remembered.
    t.Dialogs.SaveAnswers = {std::nullopt};
    // The scripted answer std::nullopt plays the part of Cancel in the save dialog.
    f.WriteAllSQL1->trigger();
    QCOMPARE(f.SQLPath, other.Path());

    // A file that cannot be created: the error box, the path stays.
    t.Dialogs.SaveAnswers = {out.File("missing/x.sql")};
    f.WriteSQL1->trigger();
    QCOMPARE(t.Dialogs.Errors.size(), std::size_t(1));
    // The directory "missing" does not exist, so the file cannot be created, and the message has
    // to name the full path that was chosen.
    QVERIFY(t.Dialogs.Errors.front().find(out.File("missing/x.sql")) != std::string::npos);
    QCOMPARE(f.SQLPath, other.Path());
    // Unanswered would list dialogs for which no answer was scripted, so an empty list shows that
    // the commands asked no more questions than expected.
    QVERIFY(t.Dialogs.Unanswered.empty());
  }

  // A save dialog never lets an output replace a file the program reads,
  // whatever the command: the dictionary, a file the catalogue names, the
  // translation table.
  void writeRefusesInputs() {
    TTestProgram t("A = x\r\n");
    TForm1& f = t.Form1();
    f.show();
    // The test aims real commands at real input files, so it works on a copy; a refusal that did
    // not come would otherwise overwrite the shared sample.
    testkit::TempDir copy;
    CopyDirectory(Sample("clinic-4x"), copy.Path());
    QVERIFY(t.OpenDatabase(copy.Path(), "RDRRCAAA.DBM"));
    // Write SQL is enabled only while a form is shown, and a disabled action would ignore
    // trigger() and raise no error to check.
    QVERIFY(TTestProgram::ClickEntry(f.FormListBox, "Invoice Lines"));
    // The command and the kind of input file change together, pairing three writers with three
    // inputs, so the refusal has to come from something the commands share and not from one of
    // them.
    const struct {
      QAction* command;
      std::string victim;
    } cases[] = {{f.WriteSQL1, copy.File("RDRRCAAA.DBM")},
                 {f.WriteAllBRL1, copy.File("RELATION.DBM")},
                 {f.Relationships1, t.Files.TranslationFileName}};
    for (const auto& c : cases) {
      const std::string before = *FileBytes(c.victim);
      t.Dialogs.Errors.clear();
      t.Dialogs.SaveAnswers = {c.victim};
      c.command->trigger();
      QCOMPARE(t.Dialogs.Errors.size(), std::size_t(1));
      QVERIFY2(t.Dialogs.Errors.front().find("it is the input file") != std::string::npos,
               t.Dialogs.Errors.front().c_str());
      // The error box alone is not enough: the bytes are compared as well, because a file opened
      // for writing before the check would already be emptied.
      QCOMPARE(*FileBytes(c.victim), before);
    }
  }

  // With nothing to write a command is disabled, and run all the same it
  // says so and leaves an existing file as it was: no dialog, no file
  // replaced by nothing.
  void nothingToWriteLeavesTheFileAlone() {
    TTestProgram t;
    TForm1& f = t.Form1();
    f.show();
    testkit::TempDir out;
    const std::string existing = out.File("existing");
    testkit::WriteFile(existing, "old text\r\n");
    const struct {
      const char* name;
      QAction* action;
      // The handler is called through this pointer because QAction::trigger() does nothing on a
      // disabled action; the direct call reaches the handler's own check for something to write.
      void (TForm1::*command)();
      bool afterOpen;  // still nothing to write once the database is open
    } commands[] = {{"Write SQL", f.WriteSQL1, &TForm1::WriteSQL1Click, true},
                    {"Write BRL", f.WriteBRL1, &TForm1::WriteBRL1Click, true},
                    {"Write All SQL", f.WriteAllSQL1, &TForm1::WriteAllSQL1Click, false},
                    {"Write All BRL", f.WriteAllBRL1, &TForm1::WriteAllBRL1Click, false},
                    {"Relationships", f.Relationships1, &TForm1::Relationships1Click, false}};
    const auto check = [&](bool opened) {
      for (const auto& c : commands) {
        // Once the database is open, three of the commands have forms to write. They are only
        // checked for being enabled and are not run, since running them would consume the answer
        // and replace the existing file.
        if (opened && !c.afterOpen) {
          QVERIFY2(c.action->isEnabled(), c.name);
          continue;
        }
        QVERIFY2(!c.action->isEnabled(), c.name);
        t.Dialogs.Messages.clear();
        // An answer is put ready although none should be used. Were a dialog opened all the same,
        // it would take this answer, and both the count of answers and the file's contents would
        // show it.
        t.Dialogs.SaveAnswers = {existing};
        (f.*c.command)();
        QCOMPARE(t.Dialogs.SaveAnswers.size(), std::size_t(1));  // no dialog asked
        QCOMPARE(t.Dialogs.Messages.size(), std::size_t(1));
        QVERIFY2(t.Dialogs.Messages.front().find("no file is changed") != std::string::npos,
                 t.Dialogs.Messages.front().c_str());
        QVERIFY(f.statusBar()->currentMessage().contains("nothing written"));
        QCOMPARE(*FileBytes(existing), std::string("old text\r\n"));
      }
    };
    // The first round runs with no database at all and the second with one open but no form
    // clicked, the state in which Write SQL and Write BRL still have nothing to write.
    check(false);
    QVERIFY(t.OpenDatabase(Sample("clinic-dfw"), "rdrrcaaa.dbm"));
    check(true);
    // A form shown: Write SQL and Write BRL are there.
    QVERIFY(TTestProgram::ClickEntry(f.FormListBox, "Pets"));
    QVERIFY(f.WriteSQL1->isEnabled() && f.WriteBRL1->isEnabled());
    // A form with no limits or derivations has no BRL lines to write.
    QVERIFY(TTestProgram::ClickEntry(f.FormListBox, "Rooms"));
    // The core is asked first what it would write for this form, and the check runs only if that
    // is nothing. Here the action is enabled because a form is shown, so the command itself has to
    // notice the empty result before it touches the file.
    TStringOutput rooms;
    TParser parser;
    WriteBRL(rooms, f.CurrentForm, parser, TTranslationTable(), f.BRLEndOfLine);
    if (rooms.Text.empty()) {
      t.Dialogs.SaveAnswers = {existing};
      f.WriteBRL1->trigger();
      QCOMPARE(*FileBytes(existing), std::string("old text\r\n"));
      QVERIFY(f.statusBar()->currentMessage().contains("nothing written"));
    }
    QVERIFY(t.Dialogs.Errors.empty());
  }

  // Both faces share one implementation: on a freshly opened database,
  // the desktop's Write All BRL and then Write All SQL (with the progress
  // dialog showing from the start) give the bytes veltrana-cli writes for
  // the same options.
  void bothFacesWriteTheSameFiles_data() {
    // The columns have to be declared before the rows, and QFETCH finds them again by these names
    // and types.
    QTest::addColumn<QString>("dir");
    QTest::addColumn<QString>("file");
    QTest::newRow("4.x") << "clinic-4x" << "RDRRCAAA.DBM";
    QTest::newRow("5.x") << "clinic-5x" << "rdrrcaaa.dbm";
    QTest::newRow("DfW") << "clinic-dfw" << "rdrrcaaa.dbm";
  }
  void bothFacesWriteTheSameFiles() {
    QFETCH(QString, dir);
    QFETCH(QString, file);
    TTestProgram t(kTable);
    TForm1& f = t.Form1();
    f.show();
    // With no delay the progress dialog appears at once even for a small sample, so the comparison
    // also covers writing with the dialog in use.
    f.ProgressDelayMs = 0;
    const std::string db = Sample(dir.toStdString());
    QVERIFY(t.OpenDatabase(db, file.toStdString()));
    t.Dialogs.TextAnswers = {"~"};
    f.EndofLineCharacter1->trigger();
    f.SQLServer1->trigger();
    f.UpperCase1->trigger();
    testkit::TempDir out;
    // Answers are used up in order, so the BRL name stands first, as Write All BRL is triggered
    // first.
    t.Dialogs.SaveAnswers = {out.File("desktop.brl"), out.File("desktop.sql")};
    f.WriteAllBRL1->trigger();
    f.WriteAllSQL1->trigger();
    QVERIFY(t.Dialogs.Errors.empty());
    // The busy cursor set for a long command must be taken off again; one left on the stack would
    // cover the whole application.
    QCOMPARE(QApplication::overrideCursor(), nullptr);

    const QString cli = VELTRANA_CLI;
    const QString dbFile = QString::fromStdString(db + "/") + file;
    // These options repeat the window's settings above: the same translation table, "~" as end of
    // line, SQL Server and upper case. A setting changed on one side has to be changed on the
    // other, or the files differ for that reason alone.
    const QStringList runs[] = {
        {"--table", QString::fromStdString(t.Files.TranslationFileName), "brl", dbFile, "--eol", "~", "-o",
         QString::fromStdString(out.File("cli.brl"))},
        {"sql", dbFile, "--dialect", "sqlserver", "--case", "upper", "-o", QString::fromStdString(out.File("cli.sql"))}};
    for (const QStringList& arguments : runs) {
      QProcess process;
      process.start(cli, arguments);
      // Waits up to a minute. The result is also false if the program could not be started, so a
      // missing executable fails here and not later at the comparison.
      QVERIFY(process.waitForFinished(60000));
      QCOMPARE(process.exitCode(), 0);
    }
    const std::string brl = *FileBytes(out.File("desktop.brl"));
    // Two empty files would compare equal, so each kind of output is first shown to hold real
    // content.
    QVERIFY(brl.find("|Derivation=") != std::string::npos);
    QCOMPARE(brl, *FileBytes(out.File("cli.brl")));
    const std::string sql = *FileBytes(out.File("desktop.sql"));
    QVERIFY(sql.find("CREATE TABLE") != std::string::npos);
    QCOMPARE(sql, *FileBytes(out.File("cli.sql")));
  }

  // Whatever was clicked, shown or written before, and in whatever order of
  // dialects, every file command writes what veltrana-cli writes for the
  // same database and settings: the classic text's column names reach no
  // other file. A table of click orders, each on a freshly opened database.
  void clickOrderChangesNoFile_data() { bothFacesWriteTheSameFiles_data(); }
  void clickOrderChangesNoFile() {
    QFETCH(QString, dir);
    QFETCH(QString, file);
    const std::string db = Sample(dir.toStdString());
    const QString dbFile = QString::fromStdString(db + "/") + file;
    const std::string form = "Invoice Lines";  // blanks in its names, a derivation, relationships
    testkit::TempDir out;

    // veltrana-cli's files, once per sample.
    TTestProgram reference(kTable);
    std::map<std::string, std::string> cli;
    // Runs the command-line program once and keeps its output under the key. It reports failure by
    // its result, because a failing QVERIFY in here would leave just this lambda; the caller wraps
    // the call in QVERIFY instead.
    const auto runCli = [&](const std::string& key, const QStringList& arguments) {
      QProcess process;
      process.start(VELTRANA_CLI, QStringList{"--table", QString::fromStdString(reference.Files.TranslationFileName)} +
                                      arguments + QStringList{"-o", QString::fromStdString(out.File("cli-" + key))});
      if (!process.waitForFinished(60000) || process.exitCode() != 0) return false;
      cli[key] = FileBytes(out.File("cli-" + key)).value_or("");
      return true;
    };
    const QString one = QString::fromLatin1(form.c_str());
    for (const TSQLDialect& d : SQLDialects()) {
      const QStringList options{"--dialect", d.Name, "--case", "upper"};
      // The keys are "all-" or "one-" and the dialect's name. The two runs differ only in the form
      // name given after the database file, which limits the script to that form.
      QVERIFY(runCli(std::string("all-") + d.Name, QStringList{"sql", dbFile} + options));
      QVERIFY(runCli(std::string("one-") + d.Name, QStringList{"sql", dbFile, one} + options));
    }
    QVERIFY(runCli("brl", {"brl", dbFile, "--eol", "~"}));
    QVERIFY(runCli("brl-one", {"brl", dbFile, one, "--eol", "~"}));
    QVERIFY(runCli("rel", {"rel", dbFile}));
    // Makes sure the reference itself has names with blanks in the places that matter; without
    // them, a name changed to Unit_Price or Client_No could not be told from the right one.
    QVERIFY(cli["brl-one"].find("|Derivation=Quantity * Unit Price") != std::string::npos);
    QVERIFY(cli["rel"].find("Client No") != std::string::npos);

    // The first order is the baseline with no steps. The others mix classic and migration
    // dialects, clicks, the diagram and file commands, since each of these works with the names of
    // the one model in the window.
    const std::vector<std::vector<std::string>> orders = {
        {},
        {"dialect sqlserver", "click Clients", "click Pets", "dialect ansi", "click Invoices"},
        {"dialect sqlserver", "case proper", "all-sql", "dialect postgresql", "click Clients", "diagram"},
        {"click Pets", "dialect mysql", "sql", "dialect ansi", "all-sql", "click Appointments", "dialect sqlite",
         "rel", "all-brl", "click Invoice Lines", "brl"},
    };
    // A running number gives each write a new file name, so a command that writes nothing cannot
    // pass on the strength of an earlier step's file.
    int scratch = 0;
    for (std::size_t o = 0; o < orders.size(); ++o) {
      TTestProgram t(kTable);
      TForm1& f = t.Form1();
      f.show();
      QVERIFY(t.OpenDatabase(db, file.toStdString()));
      t.Dialogs.TextAnswers = {"~"};
      f.EndofLineCharacter1->trigger();
      // Chooses a dialect by its name in the table. An unknown name triggers nothing, so a
      // misspelt step in the orders would simply have no effect.
      const auto dialect = [&](const std::string& name) {
        for (const TSQLDialect& d : SQLDialects())
          if (name == d.Name) f.DialectItems[d.Code]->trigger();
      };
      // A missing file gives "(no file)" here but an empty string in the reference map, so two
      // missing files do not count as equal. The steps ignore the result; the comparisons after
      // them use it.
      const auto write = [&](QAction* command) {
        const std::string path = out.File("desktop-" + std::to_string(++scratch) + ".out");
        t.Dialogs.SaveAnswers = {path};
        command->trigger();
        return FileBytes(path).value_or("(no file)");
      };
      for (const std::string& step : orders[o]) {
        // Cuts at the first blank only, so "click Invoice Lines" gives "Invoice Lines". For a step
        // without a blank, find() returns npos, adding 1 wraps to 0, and arg is the whole step,
        // which those steps do not use.
        const std::string arg = step.substr(step.find(' ') + 1);
        if (step.starts_with("click ")) QVERIFY(TTestProgram::ClickEntry(f.FormListBox, QString::fromLatin1(arg.c_str())));
        if (step.starts_with("dialect ")) dialect(arg);
        if (step == "case proper") f.Proper1->trigger();
        if (step == "diagram") f.Diagram1->trigger();
        if (step == "sql") write(f.WriteSQL1);
        if (step == "all-sql") write(f.WriteAllSQL1);
        if (step == "brl") write(f.WriteBRL1);
        if (step == "all-brl") write(f.WriteAllBRL1);
        if (step == "rel") write(f.Relationships1);
      }
      // Whatever the steps left behind, the window is brought to the case and the form the
      // reference runs were given.
      f.UpperCase1->trigger();
      QVERIFY(TTestProgram::ClickEntry(f.FormListBox, one));
      // Every dialect, forwards or backwards.
      std::vector<const TSQLDialect*> dialects;
      for (const TSQLDialect& d : SQLDialects()) dialects.push_back(&d);
      // Orders 1 and 3 go through the dialects from last to first, so what one dialect leaves in
      // the model is met by a different successor than in orders 0 and 2.
      if (o % 2) std::reverse(dialects.begin(), dialects.end());
      for (const TSQLDialect* d : dialects) {
        const QByteArray where = QByteArray("order ") + QByteArray::number(int(o)) + ", dialect " + d->Name;
        dialect(d->Name);
        // The pane shows the table as veltrana-cli's whole script writes it
        // (names and foreign keys settled over the database), whatever was
        // clicked or chosen before.
        if (d->IsMigration())
          QVERIFY2(cli[std::string("all-") + d->Name].find(ToBytes(f.SQLMemo->toPlainText()) + "\n") !=
                       std::string::npos,
                   where);
        // The form's file is written before the whole database in each dialect, so from the second
        // dialect on it also follows a full write in the previous one.
        QVERIFY2(write(f.WriteSQL1) == cli[std::string("one-") + d->Name], where);
        QVERIFY2(write(f.WriteAllSQL1) == cli[std::string("all-") + d->Name], where);
      }
      const QByteArray where = QByteArray("order ") + QByteArray::number(int(o));
      QVERIFY2(write(f.WriteBRL1) == cli["brl-one"], where);
      QVERIFY2(write(f.WriteAllBRL1) == cli["brl"], where);
      QVERIFY2(write(f.Relationships1) == cli["rel"], where);
      // The field list names the fields as read.
      QVERIFY(Entries(f.FieldListBox).contains("Unit Price"));
      QVERIFY(t.Dialogs.Errors.empty());
    }
  }

  // Write All SQL and Write All BRL run under the busy cursor and, once they
  // last, a progress dialog; its Cancel stops them and leaves the chosen
  // file as it was, with no temporary file beside it and the directory not
  // remembered.
  void cancelledWriteAllLeavesTheFileAlone_data() {
    // The rows cover the three ways of writing: the classic SQL, a migration script and the BRL.
    // The dialect means nothing for BRL and is set to ANSI there.
    QTest::addColumn<bool>("sql");
    QTest::addColumn<int>("dialect");
    QTest::newRow("Write All SQL") << true << int(kDialectANSI);
    QTest::newRow("Write All SQL, a migration script") << true << int(kDialectPostgreSQL);
    QTest::newRow("Write All BRL") << false << int(kDialectANSI);
  }
  void cancelledWriteAllLeavesTheFileAlone() {
    QFETCH(bool, sql);
    QFETCH(int, dialect);
    TTestProgram t(kTable);
    TForm1& f = t.Form1();
    f.show();
    QVERIFY(t.OpenDatabase(Sample("clinic-5x"), "rdrrcaaa.dbm"));
    f.DialectItems[static_cast<std::size_t>(dialect)]->trigger();
    f.ProgressDelayMs = 0;
    testkit::TempDir out;
    const std::string target = out.File("all.out");
    testkit::WriteFile(target, "the old file");
    // SQL and BRL remember their directories separately, so the one belonging to the command under
    // test is kept for the comparison.
    const std::string pathBefore = sql ? f.SQLPath : f.BRLPath;
    QString title;
    QString label;
    bool busy = false;
    // Runs while the progress dialog is up. What it sees is stored and checked after the command
    // returns, since a failed check in here would leave the dialog waiting. If the modal window is
    // of another kind, title stays empty and the comparison below fails.
    WhenModal([&] {
      auto* dialog = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
      if (!dialog) return;
      title = dialog->windowTitle();
      label = dialog->labelText();
      busy = QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::BusyCursor;
      for (QPushButton* button : dialog->findChildren<QPushButton*>())
        if (button->text() == "Cancel") QTest::mouseClick(button, Qt::LeftButton);
    });
    t.Dialogs.SaveAnswers = {target};
    (sql ? f.WriteAllSQL1 : f.WriteAllBRL1)->trigger();
    QCOMPARE(title, QApplication::applicationName());
    QVERIFY(label.contains(QString::fromStdString(target)));
    QVERIFY(busy);
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    QCOMPARE(*FileBytes(target), std::string("the old file"));
    // Hidden files are listed too, so a temporary file with a name beginning with a dot would be
    // noticed.
    QCOMPARE(QDir(QString::fromStdString(out.Path())).entryList(QDir::Files | QDir::Hidden), QStringList{"all.out"});
    QCOMPARE(sql ? f.SQLPath : f.BRLPath, pathBefore);
    QVERIFY(t.Dialogs.Errors.empty());

    // Not cancelled, the same command replaces the file.
    t.Dialogs.SaveAnswers = {target};
    (sql ? f.WriteAllSQL1 : f.WriteAllBRL1)->trigger();
    // No callback is waiting this time, so nothing presses Cancel and the write runs to its end.
    // This also shows that the earlier cancel left no lasting state behind.
    QVERIFY(*FileBytes(target) != "the old file");
    QCOMPARE(QDir(QString::fromStdString(out.Path())).entryList(QDir::Files | QDir::Hidden), QStringList{"all.out"});
    QCOMPARE(sql ? f.SQLPath : f.BRLPath, out.Path());
  }

  // A definition that cannot be read stops Write All SQL / BRL with its
  // error; the chosen name gets no half-written file.
  void failedWriteAllLeavesNoFile() {
    testkit::TempDir db;
    CopyDirectory(Sample("clinic-4x"), db.Path());
    // Only the definition of one form goes missing; the catalogue still lists it. Opening the
    // database therefore succeeds, and the error arises when a command comes to read that form.
    std::filesystem::remove(db.File("PETS.DBA"));
    TTestProgram t;
    TForm1& f = t.Form1();
    f.show();
    QVERIFY(t.OpenDatabase(db.Path(), "RDRRCAAA.DBM"));
    testkit::TempDir out;
    t.Dialogs.SaveAnswers = {out.File("all.sql"), out.File("all.brl")};
    f.WriteAllSQL1->trigger();
    f.WriteAllBRL1->trigger();
    QCOMPARE(t.Dialogs.Errors.size(), std::size_t(2));
    // Both commands must name the missing file, so the second one has to try to read it again and
    // may not pass over a form that failed before.
    for (const std::string& error : t.Dialogs.Errors) QVERIFY(error.find("PETS.DBA") != std::string::npos);
    QCOMPARE(QDir(QString::fromStdString(out.Path())).entryList(QDir::Files | QDir::Hidden), QStringList{});
    QCOMPARE(QApplication::overrideCursor(), nullptr);
  }

  // Batch > Convert Database: the folder convert writes for the open
  // database with the dialect and case of the menus; the window's model
  // keeps its names; a cancelled question writes nothing.
  void convertDatabase() {
    TTestProgram t;
    TForm1& f = t.Form1();
    f.show();
    const std::string dir = Sample("clinic-5x");
    QVERIFY(t.OpenDatabase(dir, "rdrrcaaa.dbm"));
    f.SQLServer1->trigger();
    f.UpperCase1->trigger();
    testkit::TempDir out;
    t.Dialogs.DirectoryAnswers = {std::nullopt};
    f.ConvertDatabase1->trigger();
    // The first question is answered with std::nullopt, a cancel. The directory has to be checked
    // before the next answer, since the second run does write into it.
    QVERIFY(std::filesystem::is_empty(out.Path()));
    t.Dialogs.DirectoryAnswers = {out.Path()};
    f.ConvertDatabase1->trigger();
    QCOMPARE(t.Dialogs.Messages.size(), std::size_t(1));
    // The files go into a folder named after the database's directory, here clinic-5x, and not
    // straight into the folder chosen.
    QVERIFY(t.Dialogs.Messages.front().find(out.File("clinic-5x")) != std::string::npos);
    auto ref = Reference(dir, "rdrrcaaa.dbm");
    std::ostringstream all;
    WriteAllSQL(*ref, all, 1, 0);
    QCOMPARE(*FileBytes(out.File("clinic-5x/sqlserver.sql")), all.str());
    for (const char* file : {"fields.brl", "relationships.rel", "model.json", "report.json", "report.txt"})
      QVERIFY2(FileBytes(out.File(std::string("clinic-5x/") + file)), file);
    // Only the dialect of the menu is written, so no ANSI script may appear beside sqlserver.sql.
    QVERIFY(!std::filesystem::exists(out.File("clinic-5x/ansi.sql")));
    // The script spells this column in capitals with an underscore, but the window's model must
    // still find the field under its name with the blank.
    QVERIFY(f.Database->FindForm("Clients")->FindField("Client No"));
    QVERIFY(t.Dialogs.Unanswered.empty());
    QVERIFY(t.Dialogs.Errors.empty());
  }

  void endOfLineCharacter() {
    TTestProgram t;
    TForm1& f = t.Form1();
    // The cases build on one another in this order: "xyz" keeps its first character x, a cancel
    // then leaves that x, an empty answer sets the backslash, and "|" is taken as it is.
    const struct {
      std::optional<std::string> answer;
      char expected;
    } cases[] = {{"xyz", 'x'}, {std::nullopt, 'x'}, {"", '\\'}, {"|", '|'}};
    for (const auto& c : cases) {
      // The dialog must offer the character in force, so it is read before the command changes it.
      const char before = f.BRLEndOfLine;
      t.Dialogs.TextAnswers = {c.answer};
      f.EndofLineCharacter1->trigger();
      QCOMPARE(t.Dialogs.TextRequests.back().Caption, std::string("BRL End of Line Character"));
      QCOMPARE(t.Dialogs.TextRequests.back().Prompt, std::string("Char"));
      QCOMPARE(t.Dialogs.TextRequests.back().Initial, std::string(1, before));
      QCOMPARE(f.BRLEndOfLine, c.expected);
    }
  }

  void writeBRL() {
    TTestProgram t(kTable);
    TForm1& f = t.Form1();
    f.show();
    testkit::TempDir out;
    const std::string startDir = f.BRLPath;
    const std::string dir = Sample("clinic-5x");
    QVERIFY(t.OpenDatabase(dir, "rdrrcaaa.dbm"));
    QVERIFY(TTestProgram::ClickEntry(f.FormListBox, "Treatments"));
    t.Dialogs.TextAnswers = {"~"};
    f.EndofLineCharacter1->trigger();

    auto ref = Reference(dir, "rdrrcaaa.dbm");
    TParser parser;
    const TTranslationTable table = Table(kTable);

    t.Dialogs.SaveAnswers = {out.File("one.brl")};
    f.WriteBRL1->trigger();
    // The end-of-line question was recorded in TextRequests, so the first entry among the save
    // requests belongs to Write BRL.
    const TSaveDialogRequest& request = t.Dialogs.SaveRequests.front();
    QCOMPARE(request.Title, std::string("Save BRL As"));
    QCOMPARE(request.Filter, std::string("BRL File (*.brl)|*.brl"));
    QCOMPARE(request.DefaultExt, std::string("brl"));
    QCOMPARE(request.InitialDir, startDir);
    TStringOutput one;
    WriteBRL(one, ref->FindForm("Treatments"), parser, table, '~');
    // The derivation has three lines, and BRL keeps it on one by putting the chosen character
    // between them: "then 0", "else 17.5" and "end" are joined as "then 0~else 17.5~end". The CR
    // LF ends the entry as a whole.
    QCOMPARE(*FileBytes(out.File("one.brl")), one.Text);
    // The shown form keeps its names as read.
    QVERIFY(one.Text.find("Treatments|VAT Rate|Derivation=IIF Code = \"EXEMPT\" then 0~else 17.5~end\r\n") !=
            std::string::npos);
    QCOMPARE(f.BRLPath, out.Path());

    testkit::TempDir other;
    t.Dialogs.SaveAnswers = {other.File("all.brl")};
    f.WriteAllBRL1->trigger();
    // The second dialog starts in the directory of the first file, which is why the two files go
    // to different directories.
    QCOMPARE(t.Dialogs.SaveRequests.back().InitialDir, out.Path());
    TStringOutput all;
    WriteAllBRL(all, *ref, parser, table, '~');
    QCOMPARE(*FileBytes(other.File("all.brl")), all.Text);
    QVERIFY(all.Text.find("Invoices|Balance Due|Derivation=Total - Paid\r\n") != std::string::npos);
    QCOMPARE(f.BRLPath, other.Path());
    QVERIFY(t.Dialogs.Errors.empty());
  }

  // The migration pane's names are settled once per dialect; a change of
  // the translation table reaches its comments at the next click, and the
  // dialect change its text at once.
  void migrationPaneFollowsTableAndDialect() {
    TTestProgram t(kTable);
    TForm1& f = t.Form1();
    f.show();
    QVERIFY(t.OpenDatabase(Sample("clinic-5x"), "rdrrcaaa.dbm"));
    f.DialectItems[kDialectPostgreSQL]->trigger();
    QVERIFY(TTestProgram::ClickEntry(f.FormListBox, "Treatments"));
    QVERIFY(f.SQLMemo->toPlainText().contains("derivation: IIF Code = "));
    // Replaces the whole table and presses OK. The word for "if" changes from IIF to WHEN, so the
    // comment in the pane tells which table it was built with.
    WhenModal([&] {
      TForm2* editor = t.Program->Form2;
      editor->TranslationMemo->setPlainText("WHEN = if");
      editor->OKButton->click();
    });
    f.Translation1->trigger();
    QVERIFY(TTestProgram::ClickEntry(f.FormListBox, "Treatments"));
    QVERIFY(f.SQLMemo->toPlainText().contains("derivation: WHEN Code = "));
    // No click follows this trigger, so the pane has to rebuild its text from the dialect change
    // alone.
    f.DialectItems[kDialectMySQL]->trigger();
    QVERIFY(f.SQLMemo->toPlainText().contains("ENGINE=InnoDB"));
    QVERIFY(t.Dialogs.Errors.empty());
  }

  // Names with letters beyond ASCII read the same in every dialect's pane:
  // the classic text shows the stored bytes, a migration script its UTF-8.
  void paneShowsNamesBeyondAscii() {
    testkit::TempDir db;
    testkit::Catalogue catalogue = testkit::Catalogue::For(testkit::Generation::DataEase4, "Lager");
    // The name is split into two literals because a hexadecimal escape takes in all the hex digits
    // that follow: written in one piece, \xdf and the e after it would be read as \xdfe, too large
    // for a char.
    catalogue.entries.push_back({.name = "Ma\xdf" "e", .fileName = "MASSE.DBM"});
    testkit::WriteFile(db.File("RDRRCAAA.DBM"), testkit::BuildCatalogue(catalogue));
    testkit::ClassicDefinition definition;
    // Split for the same reason. Byte F6 is U+00F6 and byte DF is U+00DF, the letters looked for
    // in the pane below.
    definition.fields.push_back({.name = "Gr\xf6\xdf" "e", .type = 1, .length = 10});
    testkit::WriteFile(db.File("MASSE.DBA"), testkit::BuildClassicDefinition(definition));
    TTestProgram t;
    TForm1& f = t.Form1();
    f.show();
    QVERIFY(t.OpenDatabase(db.Path(), "RDRRCAAA.DBM"));
    for (const std::uint8_t dialect : {kDialectANSI, kDialectPostgreSQL, kDialectMSSQL}) {
      f.DialectItems[dialect]->trigger();
      QVERIFY(TTestProgram::ClickEntry(f.FormListBox, QString::fromUtf8("Ma\u00dfe")));
      const QString pane = f.SQLMemo->toPlainText();
      QVERIFY2(pane.contains(QString::fromUtf8("Gr\u00f6\u00dfe")), qPrintable(pane));
      // In UTF-8 both letters start with byte C3 (C3 B6 and C3 9F). If a script's UTF-8 were shown
      // byte by byte, character U+00C3 would turn up in the pane.
      QVERIFY2(!pane.contains(QChar(0xc3)), qPrintable(pane));
    }
    QVERIFY(t.Dialogs.Errors.empty());
  }

  void writeRelationships() {
    testkit::TempDir db;
    CopyDirectory(Sample("clinic-4x"), db.Path());
    // Replaces the sample's relationships with two known ones. The second has two fields on one
    // side and one on the other, to show how an uneven list is written.
    testkit::WriteFile(db.File("RELATION.DBM"),
                       testkit::BuildRelationships(testkit::Generation::DataEase4,
                                                   {{{"Clients", {"Client No"}}, {"Pets", {"Client No"}}},
                                                    {{"Invoices", {"Invoice No", "Client No"}},
                                                     {"Invoice Lines", {"Invoice No"}}}}));
    TTestProgram t;
    TForm1& f = t.Form1();
    f.show();
    testkit::TempDir out;
    // TempDir's path ends in a separator, which is cut off because OpenDatabase and Reference take
    // the directory without one.
    const std::string dir = db.Path().substr(0, db.Path().size() - 1);
    QVERIFY(t.OpenDatabase(dir, "RDRRCAAA.DBM"));
    QVERIFY(TTestProgram::ClickEntry(f.FormListBox, "Clients"));
    t.Dialogs.SaveAnswers = {out.File("first")};
    f.Relationships1->trigger();
    QCOMPARE(f.RELPath, out.Path());
    const TSaveDialogRequest& request = t.Dialogs.SaveRequests.back();
    QCOMPARE(request.Title, std::string("Save Relationships As"));
    QCOMPARE(request.Filter, std::string("Relationship File (*.rel)|*.rel"));
    QCOMPARE(request.DefaultExt, std::string("rel"));
    testkit::TempDir other;
    t.Dialogs.SaveAnswers = {other.File("links.rel")};
    f.Relationships1->trigger();
    QCOMPARE(t.Dialogs.SaveRequests.back().InitialDir, out.Path());
    auto ref = Reference(dir, "RDRRCAAA.DBM");
    TStringOutput expected;
    WriteRelationships(expected, *ref);
    QCOMPARE(*FileBytes(other.File("links.rel")), expected.Text);
    // Every form keeps its names as read, the shown one too.
    QVERIFY(expected.Text.starts_with("Clients,Pets,Client No,Client No,"));
    // After the two form names come three pairs of columns, the first form's field and then the
    // second's. Invoice No meets Invoice No, Client No has no partner and leaves an empty column,
    // and the unused third pair adds two more, hence the three commas at the end.
    QVERIFY(expected.Text.ends_with("\r\nInvoices,Invoice Lines,Invoice No,Invoice No,Client No,,,\r\n"));
    QCOMPARE(f.RELPath, other.Path());
    QVERIFY(t.Dialogs.Errors.empty());
  }

  // A form whose definition cannot be read: the error box, empty panes, no
  // current form (Write BRL then has nothing to write).
  void formClickError() {
    testkit::TempDir db;
    CopyDirectory(Sample("clinic-4x"), db.Path());
    // No relationships, so that showing a form reads no other definitions.
    testkit::WriteFile(db.File("RELATION.DBM"), "");
    std::filesystem::remove(db.File("CLIENTS.DBA"));
    TTestProgram t;
    TForm1& f = t.Form1();
    f.show();
    QVERIFY(t.OpenDatabase(db.Path(), "RDRRCAAA.DBM"));
    // A form that can be read is shown first, so there is a current form and text in the panes for
    // the failing click to clear.
    QVERIFY(TTestProgram::ClickEntry(f.FormListBox, "Pets"));
    QVERIFY(f.CurrentForm != nullptr);
    QVERIFY(TTestProgram::ClickEntry(f.FormListBox, "Clients"));
    QCOMPARE(t.Dialogs.Errors.size(), std::size_t(1));
    QVERIFY(t.Dialogs.Errors.front().find("CLIENTS.DBA") != std::string::npos);
    QCOMPARE(f.SQLMemo->toPlainText(), QString());
    QCOMPARE(f.FieldListBox->count(), 0);
    QCOMPARE(f.CurrentForm, nullptr);
    testkit::TempDir out;
    t.Dialogs.SaveAnswers = {out.File("x.brl")};
    QVERIFY(!f.WriteBRL1->isEnabled());
    // Called directly because the action is disabled. The answer waiting in SaveAnswers would lead
    // to x.brl being created if the handler got as far as the dialog.
    f.WriteBRL1Click();
    QCOMPARE(FileBytes(out.File("x.brl")), std::nullopt);
  }

  void copyButtons() {
    TTestProgram t(kTable);
    TForm1& f = t.Form1();
    f.show();
    QVERIFY(t.OpenDatabase(Sample("clinic-4x"), "RDRRCAAA.DBM"));
    QVERIFY(TTestProgram::ClickEntry(f.FormListBox, "Invoice Lines"));
    QVERIFY(TTestProgram::ClickEntry(f.FieldListBox, "Quantity"));
    const struct {
      QPushButton* button;
      QPlainTextEdit* memo;
    } pairs[] = {{f.SQLButton, f.SQLMemo}, {f.LowerButton, f.LowerMemo}, {f.UpperButton, f.UpperMemo},
                 {f.DerivationButton, f.DerivationMemo}};
    for (const auto& p : pairs) {
      // Each round starts from a known text, so a button that copies nothing is caught and cannot
      // pass on what the previous button left in the clipboard.
      QApplication::clipboard()->setText("before");
      QTest::mouseClick(p.button, Qt::LeftButton);
      QCOMPARE(QApplication::clipboard()->text(), p.memo->toPlainText());
      // The sizes are compared and not the texts, because QTextCursor::selectedText() puts U+2029
      // where the plain text has line feeds.
      QCOMPARE(p.memo->textCursor().selectedText().size(), p.memo->toPlainText().size());
    }
    // At least one of the field panes held text, so the copies were not all of empty strings. The
    // table's 9999 does not match the shorter 999, which is shown as stored.
    QCOMPARE(f.UpperMemo->toPlainText(), QString("999"));
  }

  void aboutBox() {
    TTestProgram t;
    // Set inside the callback, so it stays false if no modal window ever appeared and the checks
    // in there never ran.
    bool shown = false;
    WhenModal([&] {
      TAboutBox* box = t.Program->AboutBox;
      shown = box->isVisible();
      QCOMPARE(box->windowTitle(), QString("About Veltrana"));
      QCOMPARE(box->ProductName->text(), QString("Veltrana 2.0"));
      QVERIFY(box->ProductName->font().bold());
      QVERIFY(!box->ProgramIcon->pixmap().isNull());
      // Where the settings and the translation table are.
      QVERIFY(box->FilesLabel->text().contains(QString::fromStdString(t.Files.SettingsFileName)));
      QVERIFY(box->FilesLabel->text().contains(QString::fromStdString(t.Files.TranslationFileName)));
      QTest::mouseClick(box->OKButton, Qt::LeftButton);
    });
    t.Form1().About1->trigger();
    QVERIFY(shown);
    QVERIFY(!t.Program->AboutBox->isVisible());
  }

  void userGuide() {
    TTestProgram t;
    TForm1& f = t.Form1();
    f.show();
    f.Contents1->trigger();
    QCOMPARE(t.Dialogs.Errors.size(), std::size_t(1));
    QVERIFY(t.Dialogs.Errors.front().find(t.Files.HelpFileName) != std::string::npos);
    testkit::WriteFile(t.Files.HelpFileName, "<html><body><h1>Guide</h1><p>Open a database.</p></body></html>");
    f.Contents1->trigger();
    // The count is still one, so the second attempt added no error: the file is looked for at each
    // request, and a guide that turns up later is found without a restart.
    QCOMPARE(t.Dialogs.Errors.size(), std::size_t(1));
    QVERIFY(f.HelpWindow() && f.HelpWindow()->isVisible());
    QVERIFY(f.HelpWindow()->Browser->toPlainText().contains("Open a database."));
    f.close();
    // The guide's window is hidden by closing the main window, but the object is still there to be
    // asked.
    QVERIFY(!f.HelpWindow()->isVisible());
  }

  // The guide beside the program wins (build tree, copied program); an
  // installed program finds it in share/veltrana beside bin/.
  void userGuidePlace() {
    testkit::TempDir dir;
    // UserGuideFileName takes the program's directory with its trailing slash; the expected values
    // put the file name straight after it.
    const std::string bin = dir.File("bin/");
    std::filesystem::create_directories(bin);
    std::filesystem::create_directories(dir.File("share/veltrana"));
    // With a guide in neither place, the name beside the program is still returned, which gives
    // the error message of the Contents command a path to show.
    QCOMPARE(UserGuideFileName(bin), bin + kUserGuideFile);
    testkit::WriteFile(dir.File("share/veltrana/veltrana-guide.html"), "installed");
    QCOMPARE(UserGuideFileName(bin), dir.File("share/veltrana/veltrana-guide.html"));
    testkit::WriteFile(bin + kUserGuideFile, "beside");
    QCOMPARE(UserGuideFileName(bin), bin + kUserGuideFile);
  }

  void layoutNumbers() {
    const std::array<TControlRect, 10> at800 = {{{8, 40, 190, 518},
                                                 {202, 40, 598, 238},
                                                 {202, 280, 198, 260},
                                                 {402, 280, 398, 86},
                                                 {402, 373, 398, 86},
                                                 {402, 466, 398, 86},
                                                 {80, 1, 160, 36},
                                                 {240, 1, 160, 36},
                                                 {400, 1, 160, 36},
                                                 {560, 1, 160, 36}}};
    // The rectangles are left, top, width and height, in the order form list, SQL pane, field
    // list, lower, upper and derivation panes, then the four buttons. At 800 a button is a fifth
    // of the width, 160, and the first starts half a button in, at 80.
    QVERIFY(MainWindowLayout(800, 560) == at800);
    // Odd sizes: every division rounds down.
    const std::array<TControlRect, 10> odd = {{{8, 40, 245, 724},
                                               {257, 40, 765, 341},
                                               {257, 383, 253, 363},
                                               {513, 383, 509, 121},
                                               {513, 510, 509, 121},
                                               {513, 638, 509, 121},
                                               {102, 1, 204, 36},
                                               {306, 1, 204, 36},
                                               {511, 1, 204, 36},
                                               {716, 1, 204, 36}}};
    // The button positions fit 1, 3, 5 and 7 tenths of 1023, each rounded down: 102, 306, 511 and
    // 716. Adding the rounded width of 204 step by step would give 510 and 714 for the last two,
    // so rounding has to come after the multiplication.
    QVERIFY(MainWindowLayout(1023, 766) == odd);

    TTestProgram t;
    TForm1& f = t.Form1();
    f.show();
    QVERIFY(SetClientSize(f, 800, 560));
    // The order must match the rectangles above, since the loop pairs control and rectangle by
    // index.
    QWidget* controls[] = {f.FormListBox, f.SQLMemo,   f.FieldListBox, f.LowerMemo,   f.UpperMemo,
                           f.DerivationMemo, f.SQLButton, f.LowerButton, f.UpperButton, f.DerivationButton};
    for (std::size_t i = 0; i < at800.size(); ++i)
      QCOMPARE(controls[i]->geometry(), QRect(at800[i].Left, at800[i].Top, at800[i].Width, at800[i].Height));
    QVERIFY(SetClientSize(f, 1023, 766));
    QCOMPARE(f.DerivationMemo->geometry(), QRect(513, 638, 509, 121));

    // The translation editor opened from a main window of client size
    // 800 x 560: at 10, 40 with outer size 780 x 540.
    QVERIFY(SetClientSize(f, 800, 560));
    // Filled while the editor is open and compared after it has closed, because a check failing
    // inside the callback would return before editor->close() and leave the modal window waiting.
    QRect placed;
    QSize client;
    QRect memo;
    QRect ok;
    QRect cancel;
    WhenModal([&] {
      TForm2* editor = t.Program->Form2;
      // frameGeometry() includes the window's frame and size() does not. The outer rectangle is
      // checked against the fixed numbers, while the controls inside are checked against the
      // client size, which depends on how thick the frame is.
      placed = editor->frameGeometry();
      client = editor->size();
      memo = editor->TranslationMemo->geometry();
      ok = editor->OKButton->geometry();
      cancel = editor->CancelButton->geometry();
      editor->close();
    });
    f.Translation1->trigger();
    QCOMPARE(placed, QRect(10, 40, 780, 540));
    // Inside the frame: the text area over the whole width, 50 pixels left
    // below it for the buttons.
    QCOMPARE(memo, QRect(0, 0, client.width(), client.height() - 50));
    // The numbers follow from the client height: were it 540, the text area would be 490 high and
    // the buttons would run from 498 to 531, inside the 50 pixels left for them.
    QCOMPARE(ok, QRect(20, client.height() - 42, 89, 33));
    QCOMPARE(cancel, QRect(200, client.height() - 42, 89, 33));
  }

  // The main window cannot be made smaller than the size at which every
  // button's caption fits and every pane shows two lines.
  void minimumSizeKeepsEveryControlWhole() {
    TTestProgram t;
    TForm1& f = t.Form1();
    f.show();
    const QSize minimum = f.MinimumClientSize();
    // The layout test sets a client size of 800 x 560, which would be out of reach if the smallest
    // size were larger than that.
    QVERIFY(minimum.width() <= 800 && minimum.height() <= 560);
    // Asks for less than the minimum on both axes; the window has to stop at the minimum and not
    // take the size asked for.
    f.resize(300, 200);
    QApplication::processEvents();
    QCOMPARE(QSize(f.ClientWidth(), f.ClientHeight()), minimum);
    const QRect client(0, 0, f.ClientWidth(), f.ClientHeight());
    for (QPushButton* button : {f.SQLButton, f.LowerButton, f.UpperButton, f.DerivationButton}) {
      // A button's sizeHint() is the width its caption needs in the current font, so this holds
      // for whatever font the platform supplies.
      QVERIFY2(button->width() >= button->sizeHint().width(), qPrintable(button->text()));
      QVERIFY(client.contains(button->geometry()));
    }
    for (QPlainTextEdit* memo : {f.SQLMemo, f.LowerMemo, f.UpperMemo, f.DerivationMemo}) {
      QVERIFY(client.contains(memo->geometry()));
      QVERIFY2(memo->height() >= 2 * memo->fontMetrics().lineSpacing(), qPrintable(memo->objectName()));
    }
    for (QWidget* list : {static_cast<QWidget*>(f.FormListBox), static_cast<QWidget*>(f.FieldListBox)})
      QVERIFY(client.contains(list->geometry()));
  }

  // The user guide names every command of the menus, so that none is
  // added without being explained.
  void userGuideNamesEveryCommand() {
    TTestProgram t;
    const std::optional<std::string> guide = FileBytes(VELTRANA_USER_GUIDE);
    QVERIFY(guide.has_value());
    const QList<QAction*> bar = t.Form1().menuBar()->actions();
    // Serves as a work list: entries of submenus are appended while the loop runs, so nested menus
    // are reached without recursion. The loop goes by index because push_back may move the
    // elements and would invalidate iterators.
    std::vector<QAction*> actions(bar.begin(), bar.end());
    QStringList missing;
    for (std::size_t i = 0; i < actions.size(); ++i) {
      if (QMenu* menu = actions[i]->menu())
        for (QAction* item : menu->actions()) actions.push_back(item);
      // Brings a caption to the form the guide uses: "&Open..." loses the ampersand and the three
      // dots and is searched for as "Open".
      QString caption = actions[i]->text().remove('&');
      if (caption.endsWith("...")) caption.chop(3);
      if (actions[i]->isSeparator() || caption.isEmpty()) continue;
      if (guide->find(caption.toStdString()) == std::string::npos) missing << caption;
    }
    // The missing captions are collected first, so that one run names them all and does not stop
    // at the first.
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(", ")));
  }

  // A status bar line after every command: what was written (file, forms,
  // bytes) or what failed; the title names the open database.
  void statusBarAndTitle() {
    TTestProgram t;
    TForm1& f = t.Form1();
    f.show();
    const std::string dir = Sample("clinic-4x");
    QVERIFY(t.OpenDatabase(dir, "RDRRCAAA.DBM"));
    QVERIFY(f.windowTitle().contains("Harbour Vet Clinic"));
    QVERIFY(f.windowTitle().contains("RDRRCAAA.DBM"));
    QVERIFY(f.statusBar()->currentMessage().contains("12 forms"));
    QVERIFY(TTestProgram::ClickEntry(f.FormListBox, "Pets"));
    testkit::TempDir out;
    // The number of forms is fixed at 1 or 12 except for Write All BRL, where just the word is
    // checked. Commands on a single form rely on the click on Pets above.
    const struct {
      QAction* command;
      std::string file;
      const char* forms;
    } cases[] = {{f.WriteSQL1, out.File("one.sql"), ": 1 form, "},
                 {f.WriteAllSQL1, out.File("all.sql"), ": 12 forms, "},
                 {f.WriteBRL1, out.File("one.brl"), ": 1 form, "},
                 {f.WriteAllBRL1, out.File("all.brl"), " forms, "},
                 {f.Relationships1, out.File("links.rel"), ": 12 forms, "},
                 {f.DataDictionary1, out.File("page.html"), ": 12 forms, "}};
    for (const auto& c : cases) {
      // Without this, the line of the previous command could still be standing there and be taken
      // for this one's.
      f.statusBar()->clearMessage();
      t.Dialogs.SaveAnswers = {c.file};
      c.command->trigger();
      const QString line = f.statusBar()->currentMessage();
      // The count is taken from the file on disk, so the message has to report what really arrived
      // there. A full line reads "Wrote", the path, a colon, then for example "1 form," and the
      // bytes.
      const std::string bytes = std::to_string(FileBytes(c.file).value_or("").size()) + " bytes";
      QVERIFY2(line.startsWith(QString::fromStdString("Wrote " + c.file + ":")), qPrintable(line));
      QVERIFY2(line.contains(c.forms) && line.endsWith(QString::fromStdString(bytes)), qPrintable(line));
    }
    // A failure says so.
    t.Dialogs.SaveAnswers = {out.File("missing/x.sql")};
    f.WriteAllSQL1->trigger();
    QCOMPARE(t.Dialogs.Errors.size(), std::size_t(1));
    QVERIFY2(f.statusBar()->currentMessage().startsWith("Failed: "), qPrintable(f.statusBar()->currentMessage()));
    QVERIFY(f.statusBar()->currentMessage().contains("missing/x.sql"));
  }

  // Standard shortcuts, and menu mnemonics that are unique in each menu, so
  // that a letter opens its submenu or runs its command.
  void keyboard() {
    TTestProgram t;
    TForm1& f = t.Form1();
    // Compared with Qt's standard keys and not with fixed letters, since the keys behind these
    // names depend on the platform. Exit is spelled out as Ctrl+Q.
    QCOMPARE(f.Open1->shortcut(), QKeySequence(QKeySequence::Open));
    QCOMPARE(f.WriteSQL1->shortcut(), QKeySequence(QKeySequence::Save));
    QCOMPARE(f.Contents1->shortcut(), QKeySequence(QKeySequence::HelpContents));
    QCOMPARE(f.Exit1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    // Gives the letter after the ampersand in lower case, so "S&QL" yields q and two captions
    // differing only in case still collide. A caption with no ampersand, or with one at its very
    // end, yields a null QChar, which the callers treat as a failure.
    const auto mnemonic = [](const QString& text) {
      const qsizetype at = text.indexOf('&');
      return at < 0 || at + 1 >= text.size() ? QChar() : text.at(at + 1).toLower();
    };
    QList<QMenu*> menus = f.findChildren<QMenu*>();
    QVERIFY(!menus.isEmpty());
    QList<QAction*> bar = f.menuBar()->actions();
    for (QMenu* menu : menus) {
      // A new set for each menu: the same letter may serve in different menus, but not twice in
      // one.
      QSet<QChar> seen;
      for (const QAction* item : menu->actions()) {
        if (item->isSeparator()) continue;
        const QChar key = mnemonic(item->text());
        QVERIFY2(!key.isNull(), qPrintable(item->text()));
        QVERIFY2(!seen.contains(key), qPrintable(menu->title() + " > " + item->text()));
        seen.insert(key);
      }
    }
    QSet<QChar> seen;
    for (const QAction* item : bar) {
      const QChar key = mnemonic(item->text());
      QVERIFY2(!key.isNull() && !seen.contains(key), qPrintable(item->text()));
      seen.insert(key);
    }
    // Alt+B opens Batch; Q then opens its SQL submenu.
    f.show();
    f.activateWindow();
    // Alt with a letter reaches the menu bar through the active window, so the keys are sent only
    // after the window system has made this window active.
    QVERIFY(QTest::qWaitForWindowActive(&f));
    QTest::keyClick(&f, Qt::Key_B, Qt::AltModifier);
    // Repeats the comparison until it holds or time runs out, because the popup need not be open
    // by the time keyClick returns.
    QTRY_COMPARE(QApplication::activePopupWidget(), static_cast<QWidget*>(f.Batch1));
    // Once a menu is open the key goes to that popup and not to the main window, and it is sent
    // without Alt.
    QTest::keyClick(f.Batch1, Qt::Key_Q);
    QTRY_COMPARE(QApplication::activePopupWidget(), static_cast<QWidget*>(f.SQL1));
    // Closes the submenu and then its parent, so no popup is left open when the window is
    // destroyed at the end of the test.
    QTest::keyClick(f.SQL1, Qt::Key_Escape);
    QTest::keyClick(f.Batch1, Qt::Key_Escape);
  }

  void windowTexts() {
    TTestProgram t;
    TForm1& f = t.Form1();
    QCOMPARE(f.windowTitle(), QString("Conversion for DataEase Quorla 2.0"));
    QCOMPARE(f.SQLButton->text(), QString("Copy SQL"));
    QCOMPARE(f.LowerButton->text(), QString("Lower Limit"));
    QCOMPARE(f.UpperButton->text(), QString("Upper Limit"));
    QCOMPARE(f.DerivationButton->text(), QString("Field Derivation"));
    // These three words are the texts the panes hold before a form is clicked; formAndFieldClicks
    // relies on the first of them.
    QCOMPARE(f.LowerMemo->toPlainText(), QString("Lower"));
    QCOMPARE(f.UpperMemo->toPlainText(), QString("Upper"));
    QCOMPARE(f.DerivationMemo->toPlainText(), QString("Derivation"));
    QVERIFY(f.SQLMemo->isReadOnly() && f.LowerMemo->isReadOnly());
    QVERIFY(!f.UpperMemo->isReadOnly() && !f.DerivationMemo->isReadOnly());
    // QFontInfo describes the font actually in use after matching, whereas QFont would only repeat
    // what was asked for. The SQL text lines its columns up with blanks, which needs characters of
    // one width.
    QVERIFY(QFontInfo(f.SQLMemo->font()).fixedPitch());
    const struct {
      const char* name;
      const char* caption;
    } items[] = {{"File1", "&File"},
                 {"Open1", "&Open..."},
                 {"Exit1", "E&xit"},
                 {"Translation1", "&Translation"},
                 {"Dialect1", "&Dialect"},
                 {"ANSI1", "&ANSI"},
                 {"SQLServer1", "&SQL Server"},
                 {"Batch1", "&Batch"},
                 {"SQL1", "S&QL"},
                 {"WriteSQL1", "Write S&QL"},
                 {"WriteAllSQL1", "Write &All SQL"},
                 {"pREFERENCES1", "&FieldNames"},
                 {"UpperCase1", "&Upper Case"},
                 {"LowerCase1", "&Lower Case"},
                 {"Proper1", "&Proper Case"},
                 {"DataEase1", "&DataEase"},
                 {"BRL1", "&BRL"},
                 {"WriteBRL1", "Write &BRL"},
                 {"WriteAllBRL1", "Write &All BRL"},
                 {"EndofLineCharacter1", "End of &Line Character"},
                 {"Relationships1", "&Relationships"},
                 {"Help1", "&Help"},
                 {"About1", "&About"},
                 {"Contents1", "&Contents"}};
    for (const auto& item : items) {
      // Searched as QObject because the names belong to menus as well as to actions; a menu found
      // this way is the QMenu itself.
      QObject* found = f.findChild<QObject*>(item.name);
      QVERIFY2(found, item.name);
      // The caption is the property "title" on a QMenu and "text" on a QAction, so the class
      // decides which one is read. The ampersands are part of the comparison.
      QCOMPARE(found->property(found->inherits("QMenu") ? "title" : "text").toString(), QString(item.caption));
    }
  }
};

// Supplies main() with a QApplication, which the widgets need. The include after it brings in
// moc's output, required in this same source file because the Q_OBJECT class is defined here and
// not in a header.
QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
