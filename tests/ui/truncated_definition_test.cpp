// The main window tells the user when a form's definition file is cut
// short: a status bar message when the form is clicked, no modal box.
#include <QStatusBar>
#include <QTest>

#include "testkit/testkit.h"
#include "ui/list_box.h"
#include "ui/main_window.h"
#include "ui_test_support.h"

using namespace veltrana;
using namespace veltrana::ui;
using namespace veltrana::ui::test;

class TruncatedDefinitionTest : public QObject {
  Q_OBJECT

 private slots:
  void statusBarNamesTheFile() {
    testkit::TempDir db;
    CopyDirectory(SamplesDir() + "clinic-4x", db.Path());
    const std::string pets = db.File("PETS.DBA");
    testkit::WriteFile(pets, testkit::ReadFile(pets).substr(0, 40));
    TTestProgram t;
    TForm1& f = t.Form1();
    f.show();
    QVERIFY(t.OpenDatabase(db.Path(), "RDRRCAAA.DBM"));

    const QString warning = "Truncated definition file " + QString::fromStdString(pets) +
                            ": it ends after 40 bytes, but ";
    for (int round = 0; round < 2; ++round) {
      QVERIFY(TTestProgram::ClickEntry(f.FormListBox, "Pets"));
      QVERIFY2(f.statusBar()->currentMessage().startsWith(warning), qPrintable(f.statusBar()->currentMessage()));
      // A form read in full clears it.
      QVERIFY(TTestProgram::ClickEntry(f.FormListBox, "Clients"));
      QCOMPARE(f.statusBar()->currentMessage(), QString());
    }
    QVERIFY(t.Dialogs.Errors.empty());
    QVERIFY(t.Dialogs.Messages.empty());
    QVERIFY(t.Dialogs.Warnings.empty());
  }
};

QTEST_MAIN(TruncatedDefinitionTest)
#include "truncated_definition_test.moc"
