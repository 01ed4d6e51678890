// View > Diagram and Batch > Data Dictionary...: the diagram follows the
// form shown, a click on a partner shows that form in the main window, and
// the dictionary page is written with the names as stored.
#include <QApplication>
#include <QAction>
#include <QScrollArea>
#include <QSvgRenderer>
#include <QSvgWidget>
#include <QMenu>
#include <QTest>
#include <algorithm>
#include <filesystem>

#include "sql/sql_dialects.h"
#include "ui/diagram_window.h"
#include "ui/list_box.h"
#include "ui/main_window.h"
#include "ui_test_support.h"

using namespace veltrana;
using namespace veltrana::ui;
using namespace veltrana::ui::test;

class DiagramWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void diagramFollowsTheFormAndAClickOnAPartnerShowsIt() {
    TTestProgram t;
    TForm1& f = t.Form1();
    f.show();
    // Before any database: an empty drawing with a hint.
    f.Diagram1->trigger();
    TDiagramWindow* w = f.DiagramWindow();
    QVERIFY(w && w->isVisible());
    QVERIFY(w->FormName().empty());

    QVERIFY(t.OpenDatabase(SamplesDir() + "clinic-5x", "rdrrcaaa.dbm"));
    QVERIFY(TTestProgram::ClickEntry(f.FormListBox, "Clients"));
    QCOMPARE(w->FormName(), std::string("Clients"));
    std::vector<std::string> partners = w->PartnerNames();
    std::sort(partners.begin(), partners.end());
    QCOMPARE(partners, (std::vector<std::string>{"Invoices", "Pets", "STATEMNT.RPT"}));
    QVERIFY(w->Drawing()->renderer()->isValid());

    // A click on the Pets node: the main window shows Pets, and so does the diagram.
    const QPoint pets = w->NodeCentre("Pets");
    QVERIFY(pets.x() >= 0);
    QCOMPARE(w->FormAt(pets), std::string("Pets"));
    QTest::mouseClick(w->Drawing(), Qt::LeftButton, {}, pets);
    QCOMPARE(f.FormListBox->currentItem()->text(), QString("Pets"));
    QCOMPARE(f.CurrentForm, f.Database->FindForm("Pets"));
    QCOMPARE(w->FormName(), std::string("Pets"));
    // A click beside every node changes nothing; the report is no form of the list.
    QTest::mouseClick(w->Drawing(), Qt::LeftButton, {}, QPoint(1, 1));
    QCOMPARE(w->FormName(), std::string("Pets"));
    QVERIFY(TTestProgram::ClickEntry(f.FormListBox, "Clients"));
    QTest::mouseClick(w->Drawing(), Qt::LeftButton, {}, w->NodeCentre("STATEMNT.RPT"));
    QCOMPARE(w->FormName(), std::string("Clients"));
    QVERIFY(t.Dialogs.Errors.empty());
  }

  // A form is shown large enough to read (fitted, at least its own size);
  // the keys zoom in and out, Ctrl+0 gives the actual size, Fit shows the
  // whole drawing in the window; a click still finds the node at any scale.
  void zoomAndFit() {
    TTestProgram t;
    TForm1& f = t.Form1();
    f.show();
    QVERIFY(t.OpenDatabase(SamplesDir() + "clinic-5x", "rdrrcaaa.dbm"));
    QVERIFY(TTestProgram::ClickEntry(f.FormListBox, "Clients"));
    f.Diagram1->trigger();
    TDiagramWindow* w = f.DiagramWindow();
    w->resize(1000, 800);
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
    QApplication::processEvents();
    QVERIFY(w->Zoom() >= 1.0 && w->Zoom() <= 2.0);
    const QSize natural = w->Drawing()->size() / w->Zoom();
    const double shown = w->Zoom();
    QTest::keyClick(w, Qt::Key_Plus, Qt::ControlModifier);
    QVERIFY(w->Zoom() > shown);
    QVERIFY(w->Drawing()->width() > natural.width());
    QTest::keyClick(w, Qt::Key_0, Qt::ControlModifier);
    QCOMPARE(w->Zoom(), 1.0);
    QTest::keyClick(w, Qt::Key_Minus, Qt::ControlModifier);
    QVERIFY(w->Zoom() < 1.0);
    QCOMPARE(w->FormAt(w->NodeCentre("Pets")), std::string("Pets"));
    // Fit in a small window: the whole drawing is visible, and stays so as
    // the window changes size.
    w->FitAction->trigger();
    for (const QSize size : {QSize(300, 200), QSize(500, 300)}) {
      w->resize(size);
      QApplication::processEvents();
      const QSize room = w->findChild<QScrollArea*>()->viewport()->size();
      QVERIFY(w->Drawing()->width() <= room.width() && w->Drawing()->height() <= room.height());
      QVERIFY(w->Drawing()->width() >= room.width() - 8 || w->Drawing()->height() >= room.height() - 8);
    }
    QCOMPARE(w->FormAt(w->NodeCentre("Pets")), std::string("Pets"));
    QVERIFY(t.Dialogs.Errors.empty());
  }

  // Esc and Ctrl+W close the window.
  void keysCloseTheWindow() {
    TTestProgram t;
    TForm1& f = t.Form1();
    f.show();
    QVERIFY(t.OpenDatabase(SamplesDir() + "clinic-4x", "RDRRCAAA.DBM"));
    for (const QKeyCombination keys : {QKeyCombination(Qt::Key_Escape), QKeyCombination(Qt::CTRL | Qt::Key_W)}) {
      f.Diagram1->trigger();
      TDiagramWindow* w = f.DiagramWindow();
      QVERIFY(w->isVisible());
      w->activateWindow();
      QVERIFY(QTest::qWaitForWindowActive(w));
      QTest::keyClick(w, keys.key(), keys.keyboardModifiers());
      QVERIFY(!w->isVisible());
    }
  }

  void dataDictionaryShowsTheStoredNames() {
    TTestProgram t;
    TForm1& f = t.Form1();
    f.show();
    // Without a database there is nothing to write.
    f.DataDictionary1->trigger();
    QCOMPARE(t.Dialogs.Messages.size(), std::size_t{1});
    QVERIFY(t.Dialogs.SaveRequests.empty());

    QVERIFY(t.OpenDatabase(SamplesDir() + "clinic-4x", "RDRRCAAA.DBM"));
    // The SQL pane's "Tel__Home" is the SQL text's alone.
    QVERIFY(TTestProgram::ClickEntry(f.FormListBox, "Clients"));
    const std::string file = t.Dir.File("clinic.html");
    t.Dialogs.SaveAnswers.push_back(file);
    f.DataDictionary1->trigger();
    QCOMPARE(t.Dialogs.SaveRequests.back().Title, std::string("Save Data Dictionary As"));
    const std::optional<std::string> index = FileBytes(file);
    QVERIFY(index.has_value());
    QVERIFY(index->rfind("<!DOCTYPE html>", 0) == 0);
    // The pages beside the index, as veltrana-cli dictionary writes them.
    QVERIFY(index->find("href=\"clinic_files/form-") != std::string::npos);
    std::string pages;
    for (const auto& entry : std::filesystem::directory_iterator(t.Dir.File("clinic_files")))
      pages += FileBytes(entry.path().string()).value_or("");
    QVERIFY(pages.find("data-name=\"Tel: Home\"") != std::string::npos);
    QVERIFY(pages.find("data-name=\"Tel__Home\"") == std::string::npos);
    QVERIFY(t.Dialogs.Errors.empty());
    QVERIFY(t.Dialogs.Warnings.empty());

    // Every item of the Dialect menu gives whole pages: the dialect named,
    // a statement with columns for each form, a type for the date fields.
    const QList<QAction*> dialectItems = f.findChild<QMenu*>("Dialect1")->actions();
    for (const TSQLDialect& d : SQLDialects()) {
      dialectItems.at(d.Code)->trigger();
      const std::string index = t.Dir.File(std::string(d.Name) + ".html");
      t.Dialogs.SaveAnswers.push_back(index);
      f.DataDictionary1->trigger();
      const std::string front = FileBytes(index).value_or("");
      const auto label = front.find("<tr><th>SQL dialect</th><td>");
      QVERIFY2(label != std::string::npos && front.compare(label + 28, 1, "<") != 0, d.Name);
      std::string forms;
      for (const auto& entry : std::filesystem::directory_iterator(t.Dir.File(std::string(d.Name) + "_files")))
        if (entry.path().filename().string().rfind("form-", 0) == 0) forms += FileBytes(entry.path().string()).value_or("");
      QVERIFY2(forms.find("CREATE TABLE ()") == std::string::npos, d.Name);
      QVERIFY2(forms.find("<code>") != std::string::npos, d.Name);
      QVERIFY2(forms.find(std::string("</code> ") + d.DateType + "</td>") != std::string::npos, d.Name);
    }
    QVERIFY(t.Dialogs.Errors.empty());
  }
};

QTEST_MAIN(DiagramWindowTest)
#include "diagram_window_test.moc"
