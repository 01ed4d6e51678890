// The database selection dialogue: volumes and directories, the list of
// dictionary files with their labels, rescans, OK / double-click / Cancel,
// and a dictionary that cannot be read.
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <filesystem>

#include "ui/dbsel.h"
#include "ui/list_box.h"
#include "ui/vtmain.h"
#include "ui_test_support.h"

using namespace veltrana;
using namespace veltrana::ui;
using namespace veltrana::ui::test;
using testkit::BuildCatalogue;
using testkit::Catalogue;
using testkit::Generation;

namespace {

QStringList Items(const QListWidget* list) {
  QStringList items;
  for (int i = 0; i < list->count(); ++i) items << list->item(i)->text();
  return items;
}

void WriteDictionary(const std::string& path, Generation generation, const std::string& name) {
  Catalogue catalogue = Catalogue::For(generation, name);
  catalogue.entries.push_back({.name = "Clients", .fileName = "CLIENTS.DBM"});
  testkit::WriteFile(path, BuildCatalogue(catalogue));
}

}  // namespace

class SelectionDialogueTest : public QObject {
  Q_OBJECT

 private slots:
  void layoutAndTexts() {
    TScriptedDialogs dialogs;
    TDatabaseSelectionDialogue d(dialogs);
    QCOMPARE(d.windowTitle(), QString("Database Selection"));
    QCOMPARE(d.size(), QSize(390, 191));
    QCOMPARE(d.DriveComboBox->geometry(), QRect(16, 16, 185, 19));
    QCOMPARE(d.DatabaseListBox->geometry(), QRect(16, 48, 185, 73));
    QCOMPARE(d.DirectoryListBox->geometry(), QRect(232, 16, 145, 105));
    QCOMPARE(d.BitBtn1->geometry(), QRect(16, 142, 73, 27));
    QCOMPARE(d.BitBtn2->geometry(), QRect(120, 142, 81, 27));
    QCOMPARE(d.BitBtn1->text(), QString("OK"));
    QCOMPARE(d.BitBtn2->text(), QString("Cancel"));
    QVERIFY(d.font().bold());
    // The volumes, "/" first.
    QVERIFY(d.DriveComboBox->count() >= 1);
    QCOMPARE(d.DriveComboBox->itemData(0).toString(), QString("/"));
    QVERIFY(d.DatabaseDirectory.empty());
  }

  // The three sample generations, each labelled by its version.
  void labelsOfTheSamples_data() {
    QTest::addColumn<QString>("dir");
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("file");
    QTest::newRow("4.x") << "clinic-4x" << "4.x  Harbour Vet Clinic" << "RDRRCAAA.DBM";
    QTest::newRow("5.x") << "clinic-5x" << "5.x  Harbour Vet Clinic" << "rdrrcaaa.dbm";
    QTest::newRow("DfW") << "clinic-dfw" << "DfW  Harbour Vet Clinic" << "rdrrcaaa.dbm";
  }
  void labelsOfTheSamples() {
    QFETCH(QString, dir);
    QFETCH(QString, item);
    QFETCH(QString, file);
    TScriptedDialogs dialogs;
    TDatabaseSelectionDialogue d(dialogs);
    const std::string path = SamplesDir() + dir.toStdString();
    d.SelectStartDirectory(path);
    QCOMPARE(d.DirectoryListBox->Directory(), path);
    QVERIFY(d.DatabaseDirectory.empty());  // no scan before the dialogue shows
    d.show();
    QCOMPARE(d.DatabaseDirectory, path + "/");
    QCOMPARE(Items(d.DatabaseListBox), QStringList{item});
    QCOMPARE(d.FileNames, TextList{file.toStdString()});
    d.DatabaseListBox->setCurrentRow(0);
    QTest::mouseClick(d.BitBtn1, Qt::LeftButton);
    QVERIFY(!d.isVisible());
    QCOMPARE(d.SelectedFileName, file.toStdString());
    QVERIFY(dialogs.Errors.empty());
  }

  // Two dictionaries: the item of the second returns its file name; a
  // double-click does what OK does; Cancel and OK without a selection
  // return nothing; every showing rescans.
  void choosingAnItem() {
    testkit::TempDir dir;
    WriteDictionary(dir.File("rdrr2aaa.dbm"), Generation::DataEase5, "Second");
    WriteDictionary(dir.File("RDRR1AAA.DBM"), Generation::DataEase4, "First");
    testkit::WriteFile(dir.File("notes.txt"), "not a dictionary");
    TScriptedDialogs dialogs;
    TDatabaseSelectionDialogue d(dialogs);
    d.SelectStartDirectory(dir.Path());
    d.show();
    QCOMPARE(d.FileNames.size(), std::size_t(2));
    const int second = Items(d.DatabaseListBox).indexOf("5.x  Second");
    QVERIFY(second >= 0);
    QVERIFY(Items(d.DatabaseListBox).contains("4.x  First"));
    d.DatabaseListBox->setCurrentRow(second);
    QTest::mouseClick(d.BitBtn1, Qt::LeftButton);
    QCOMPARE(d.SelectedFileName, std::string("rdrr2aaa.dbm"));
    QCOMPARE(d.DatabaseDirectory, dir.Path());

    // A new showing starts afresh; a double-click chooses.
    WriteDictionary(dir.File("rdrr3aaa.dbm"), Generation::DataEaseWindows, "Third");
    d.show();
    QVERIFY(d.SelectedFileName.empty());
    QCOMPARE(d.DatabaseListBox->count(), 3);
    const int third = Items(d.DatabaseListBox).indexOf("DfW  Third");
    QVERIFY(third >= 0);
    QListWidgetItem* item = d.DatabaseListBox->item(third);
    DoubleClickEntry(d.DatabaseListBox, item);
    QVERIFY(!d.isVisible());
    QCOMPARE(d.SelectedFileName, std::string("rdrr3aaa.dbm"));

    // Cancel, even with an item selected.
    d.show();
    d.DatabaseListBox->setCurrentRow(0);
    QTest::mouseClick(d.BitBtn2, Qt::LeftButton);
    QVERIFY(!d.isVisible());
    QVERIFY(d.SelectedFileName.empty());
    // OK with nothing selected.
    d.show();
    d.DatabaseListBox->clearSelection();
    QTest::mouseClick(d.BitBtn1, Qt::LeftButton);
    QVERIFY(d.SelectedFileName.empty());
  }

  // A directory without dictionaries: an empty list, and the main window
  // opens nothing.
  void emptyDirectory() {
    testkit::TempDir dir;
    TTestProgram t;
    t.Form1().show();
    QVERIFY(!t.OpenDatabase(dir.Path(), "rdrrcaaa.dbm"));
    QCOMPARE(t.Program->DatabaseSelectionDialogue->DatabaseListBox->count(), 0);
    QCOMPARE(t.Form1().FormListBox->count(), 0);
    QVERIFY(t.Form1().Database->GetForms() == nullptr);
    QVERIFY(t.Dialogs.Errors.empty());
  }

  // An unreadable dictionary ends the scan with its error; the items
  // before it stay and the dialogue stays open.
  void unreadableDictionary() {
    testkit::TempDir dir;
    WriteDictionary(dir.File("rdrr1aaa.dbm"), Generation::DataEase4, "Good");
    testkit::WriteFile(dir.File("rdrr2aaa.dbm"), "short");
    WriteDictionary(dir.File("rdrr3aaa.dbm"), Generation::DataEase4, "Never listed");
    TScriptedDialogs dialogs;
    TDatabaseSelectionDialogue d(dialogs);
    d.SelectStartDirectory(dir.Path());
    d.show();
    QVERIFY(d.isVisible());
    QCOMPARE(dialogs.Errors.size(), std::size_t(1));
    QVERIFY(dialogs.Errors.front().find("rdrr2aaa.dbm") != std::string::npos);
    QCOMPARE(Items(d.DatabaseListBox), QStringList{"4.x  Good"});
    QCOMPARE(d.FileNames, TextList{"rdrr1aaa.dbm"});
    d.close();
  }

  // Browsing: the tree shows the way down and the subdirectories; opening
  // one rescans there; a change of volume moves to that volume.
  void browsing() {
    testkit::TempDir dir;
    CopyDirectory(SamplesDir() + "clinic-4x", dir.File("db"));
    std::filesystem::create_directory(dir.File(".hidden"));
    TScriptedDialogs dialogs;
    TDatabaseSelectionDialogue d(dialogs);
    d.SelectStartDirectory(dir.Path());
    d.show();
    QCOMPARE(d.DatabaseListBox->count(), 0);
    TDirectoryListBox& tree = *d.DirectoryListBox;
    QListWidgetItem* current = tree.currentItem();
    QCOMPARE(current->data(Qt::UserRole).toString().toStdString() + "/", dir.Path());
    // The item after the current one is its only visible subdirectory.
    QCOMPARE(tree.count(), tree.currentRow() + 2);
    QListWidgetItem* child = tree.item(tree.currentRow() + 1);
    QCOMPARE(child->text(), QString("db"));
    QCOMPARE(tree.item(0)->data(Qt::UserRole).toString(), QString::fromStdString(tree.Drive()));
    DoubleClickEntry(&tree, child);
    QCOMPARE(tree.Directory(), dir.File("db"));
    QCOMPARE(d.DatabaseDirectory, dir.File("db/"));
    QCOMPARE(Items(d.DatabaseListBox), QStringList{"4.x  Harbour Vet Clinic"});
    // Up again through the tree: the parent is the entry above.
    tree.setCurrentRow(tree.currentRow() - 1);
    QTest::keyClick(&tree, Qt::Key_Return);
    QVERIFY(d.isVisible());  // Enter opened the directory, not the dialogue's OK
    QCOMPARE(d.DatabaseDirectory, dir.Path());
    QCOMPARE(d.DatabaseListBox->count(), 0);

    // Another volume (here the copied database's directory stands for
    // one): the tree moves to its root and the dialogue rescans there.
    tree.SetDrive(dir.File("db"));
    QCOMPARE(tree.Directory(), dir.File("db"));
    QCOMPARE(tree.item(0)->text(), QString::fromStdString(dir.File("db")));
    QCOMPARE(Items(d.DatabaseListBox), QStringList{"4.x  Harbour Vet Clinic"});
    // The drive picker's volume again: back to the directory last shown on it.
    emit d.DriveComboBox->Change();
    QCOMPARE(tree.Drive(), std::string("/"));
    QCOMPARE(d.DatabaseDirectory, dir.Path());
    QCOMPARE(d.DatabaseListBox->count(), 0);
    QVERIFY(dialogs.Errors.empty());
    d.close();
  }

  // A start directory that does not exist: the nearest directory above it.
  void startDirectoryThatIsGone() {
    testkit::TempDir dir;
    TScriptedDialogs dialogs;
    TDatabaseSelectionDialogue d(dialogs);
    d.SelectStartDirectory(dir.File("gone/deeper/"));
    QCOMPARE(d.DirectoryListBox->Directory() + "/", dir.Path());
    const std::string before = d.DirectoryListBox->Directory();
    d.SelectStartDirectory("");
    QCOMPARE(d.DirectoryListBox->Directory(), before);
  }
};

QTEST_MAIN(SelectionDialogueTest)
#include "selection_dialogue_test.moc"
