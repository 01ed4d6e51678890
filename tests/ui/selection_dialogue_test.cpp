// The database selection dialogue: volumes and directories, the list of
// dictionary files with their labels, rescans, OK / double-click / Cancel,
// the keyboard, a typed path, and a dictionary that cannot be read.
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <filesystem>

#include "ui/database_dialogue.h"
#include "ui/list_box.h"
#include "ui/main_window.h"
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
    QCOMPARE(d.size(), QSize(390, 251));
    // Every control has its label above it, naming it for the keyboard.
    const struct {
      QLabel* label;
      QWidget* control;
      const char* text;
    } labelled[] = {{d.PathLabel, d.PathEdit, "&Look in (folder or dictionary file):"},
                    {d.DriveLabel, d.DriveComboBox, "Dri&ve:"},
                    {d.DatabaseLabel, d.DatabaseListBox, "&Databases:"},
                    {d.DirectoryLabel, d.DirectoryListBox, "&Folders:"}};
    const QRect client = d.rect();
    for (const auto& l : labelled) {
      QCOMPARE(l.label->text(), QString(l.text));
      QCOMPARE(l.label->buddy(), l.control);
      QVERIFY(l.label->geometry().bottom() < l.control->geometry().top());
      QVERIFY(client.contains(l.label->geometry()) && client.contains(l.control->geometry()));
    }
    QVERIFY(d.BitBtn1->geometry().top() > d.DatabaseListBox->geometry().bottom());
    QVERIFY(client.contains(d.BitBtn1->geometry()) && client.contains(d.BitBtn2->geometry()));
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

  // One damaged dictionary hides no other: a valid 4.x dictionary, a
  // 10-byte one and a valid 5.x one give three entries, the damaged one
  // marked unreadable, with no error box. Selecting it shows its error in
  // the dialogue; OK on it reports the error and keeps the dialogue open.
  void unreadableDictionaryIsListedWithItsError() {
    testkit::TempDir dir;
    WriteDictionary(dir.File("rdrraaaa.dbm"), Generation::DataEase4, "Four");
    testkit::WriteFile(dir.File("rdrrbaaa.dbm"), "0123456789");
    WriteDictionary(dir.File("rdrrcaaa.dbm"), Generation::DataEase5, "Five");
    TScriptedDialogs dialogs;
    TDatabaseSelectionDialogue d(dialogs);
    d.SelectStartDirectory(dir.Path());
    d.show();
    QVERIFY(dialogs.Errors.empty());
    QCOMPARE(Items(d.DatabaseListBox), (QStringList{"4.x  Four", "rdrrbaaa.dbm (unreadable)", "5.x  Five"}));
    QCOMPARE(d.FileNames, (TextList{"rdrraaaa.dbm", "rdrrbaaa.dbm", "rdrrcaaa.dbm"}));
    QVERIFY(d.ScanErrors[0].empty() && d.ScanErrors[2].empty());
    const std::string error = d.ScanErrors[1];
    QVERIFY(error.find(dir.File("rdrrbaaa.dbm")) != std::string::npos);
    QCOMPARE(d.ErrorLabel->text(), QString());  // the first entry is readable

    d.DatabaseListBox->setCurrentRow(1);
    QVERIFY(d.ErrorLabel->text().contains("rdrrbaaa.dbm"));
    QVERIFY(!d.ErrorLabel->text().contains(QString::fromStdString(dir.Path())));  // the directory is shown beside
    QCOMPARE(d.DatabaseListBox->item(1)->toolTip(), QString::fromStdString(error));
    QTest::mouseClick(d.BitBtn1, Qt::LeftButton);
    QCOMPARE(dialogs.Errors, std::vector<std::string>{error});
    QVERIFY(d.isVisible());
    QVERIFY(d.SelectedFileName.empty());

    d.DatabaseListBox->setCurrentRow(2);
    QCOMPARE(d.ErrorLabel->text(), QString());
    QTest::mouseClick(d.BitBtn1, Qt::LeftButton);
    QVERIFY(!d.isVisible());
    QCOMPARE(d.SelectedFileName, std::string("rdrrcaaa.dbm"));
  }

  // A header no DataEase wrote (version code 91) reads, but is listed as
  // unreadable with the check it failed, as veltrana-cli databases lists it.
  void implausibleDictionaryIsListedAsUnreadable() {
    testkit::TempDir dir;
    Catalogue odd;
    odd.versionByte = 91;
    odd.name = "Odd";
    testkit::WriteFile(dir.File("rdrraaaa.dbm"), BuildCatalogue(odd));
    WriteDictionary(dir.File("rdrrbaaa.dbm"), Generation::DataEase5, "Five");
    TScriptedDialogs dialogs;
    TDatabaseSelectionDialogue d(dialogs);
    d.SelectStartDirectory(dir.Path());
    d.show();
    QCOMPARE(Items(d.DatabaseListBox), (QStringList{"rdrraaaa.dbm (unreadable)", "5.x  Five"}));
    QCOMPARE(d.ScanErrors[0], dir.File("rdrraaaa.dbm") + " is not a DataEase dictionary: version code 91");
  }

  // By keyboard: the list has the focus with its first entry selected,
  // Down keeps the only entry selected, Enter opens it. An empty list
  // offers no OK.
  void keyboardChoosesTheOnlyDatabase() {
    testkit::TempDir dir;
    TTestProgram t;
    TForm1& f = t.Form1();
    f.show();
    bool okWithoutEntries = true;
    WhenModal([&] {
      TDatabaseSelectionDialogue& d = *t.Program->DatabaseSelectionDialogue;
      d.DirectoryListBox->SetDirectory(dir.Path());
      okWithoutEntries = d.BitBtn1->isEnabled();
      d.BitBtn2->click();
    });
    f.Open1->trigger();
    QVERIFY(!okWithoutEntries);

    CopyDirectory(SamplesDir() + "clinic-5x", dir.Path());
    QWidget* focus = nullptr;
    bool selectedAtStart = false;
    bool selectedAfterDown = false;
    WhenModal([&] {
      TDatabaseSelectionDialogue& d = *t.Program->DatabaseSelectionDialogue;
      focus = d.focusWidget();
      selectedAtStart = d.DatabaseListBox->count() == 1 && d.DatabaseListBox->item(0)->isSelected();
      QTest::keyClick(d.DatabaseListBox, Qt::Key_Down);
      selectedAfterDown = d.DatabaseListBox->item(0)->isSelected();
      QVERIFY(d.BitBtn1->isEnabled());
      QTest::keyClick(d.DatabaseListBox, Qt::Key_Return);
    });
    t.Program->Form1->DatabasePath = dir.Path();
    f.Open1->trigger();
    QCOMPARE(focus, static_cast<QWidget*>(t.Program->DatabaseSelectionDialogue->DatabaseListBox));
    QVERIFY(selectedAtStart);
    QVERIFY(selectedAfterDown);
    QCOMPARE(t.Program->DatabaseSelectionDialogue->SelectedFileName, std::string("rdrrcaaa.dbm"));
    QVERIFY(f.FormListBox->count() > 0);
    QVERIFY(t.Dialogs.Errors.empty());
  }

  // The directory tree's rows are 16 pixels high, and a double-clicked
  // directory stays where it was picked: picking the same spot again hits
  // the same directory.
  void directoryRowsStayPut() {
    testkit::TempDir dir;
    const std::string deep = dir.File("a/b/c/d/e/f/g");
    for (int i = 0; i < 20; ++i) std::filesystem::create_directories(deep + "/s" + std::to_string(10 + i));
    for (int i = 0; i < 12; ++i) std::filesystem::create_directories(deep + "/s22/t" + std::to_string(10 + i));
    TScriptedDialogs dialogs;
    TDatabaseSelectionDialogue d(dialogs);
    d.SelectStartDirectory(deep);
    d.show();
    TDirectoryListBox& tree = *d.DirectoryListBox;
    QCOMPARE(tree.RowHeight(), 16);
    for (int row = 0; row < tree.count(); ++row) QCOMPARE(tree.visualItemRect(tree.item(row)).height(), 16);
    const QList<QListWidgetItem*> found = tree.findItems("s22", Qt::MatchExactly);
    QCOMPARE(found.size(), 1);
    tree.scrollToItem(found.front(), QAbstractItemView::PositionAtCenter);
    const QPoint spot = tree.visualItemRect(found.front()).center();
    DoubleClickEntry(&tree, found.front());
    QCOMPARE(tree.Directory(), deep + "/s22");
    QListWidgetItem* under = tree.itemAt(spot);
    QVERIFY(under != nullptr);
    QCOMPARE(under->text(), QString("s22"));
    QCOMPARE(under, tree.currentItem());
    QVERIFY(dialogs.Errors.empty());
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

  // The path box shows the directory browsed; a typed or pasted path and
  // Enter go there, a dictionary file's path opens it, anything else says
  // what is wrong and leaves the dialogue open.
  void typedPaths() {
    testkit::TempDir dir;
    std::filesystem::create_directory(dir.File("db"));
    WriteDictionary(dir.File("db/rdrr1aaa.dbm"), Generation::DataEase4, "First");
    testkit::WriteFile(dir.File("db/notes.txt"), "not a dictionary");
    TScriptedDialogs dialogs;
    TDatabaseSelectionDialogue d(dialogs);
    d.SelectStartDirectory(dir.Path());
    d.show();
    QCOMPARE(d.PathEdit->text().toStdString() + "/", dir.Path());
    const auto enter = [&](const std::string& path) {
      d.PathEdit->setText(QString::fromStdString(path));
      d.PathEdit->setFocus();
      QTest::keyClick(d.PathEdit, Qt::Key_Return);
    };
    enter(dir.File("db"));
    QVERIFY(d.isVisible());  // Enter in the box is not OK
    QCOMPARE(d.DatabaseDirectory, dir.File("db/"));
    QCOMPARE(Items(d.DatabaseListBox), QStringList{"4.x  First"});
    enter(dir.File("nowhere"));
    QVERIFY(d.isVisible());
    QVERIFY(d.ErrorLabel->text().contains("There is no folder or file"));
    QCOMPARE(d.DatabaseDirectory, dir.File("db/"));
    enter(dir.File("db/notes.txt"));
    QVERIFY(d.isVisible());
    QVERIFY(d.ErrorLabel->text().contains("notes.txt is not a DataEase dictionary file"));
    enter("  " + dir.File("db/rdrr1aaa.dbm") + " ");
    QVERIFY(!d.isVisible());
    QCOMPARE(d.SelectedFileName, std::string("rdrr1aaa.dbm"));
    QCOMPARE(d.DatabaseDirectory, dir.File("db/"));
    QVERIFY(dialogs.Errors.empty());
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
