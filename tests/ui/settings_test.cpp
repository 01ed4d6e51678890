// Settings: the ini file keeps raw values and key order, each value's
// reading rule, the file's place, and the program's start and close with
// and without a settings file.
#include <QAction>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <cerrno>
#include <filesystem>

#include "sql/sql_dialects.h"
#include "dictionary/errors.h"
#include "dictionary/model.h"
#include "ui/database_dialogue.h"
#include "ui/ini_file.h"
#include "ui/program.h"
#include "ui/settings.h"
#include "ui/about_and_help.h"
#include "ui/main_window.h"
#include "ui/translation_editor.h"
#include "ui_test_support.h"
#include "util/platform.h"

using namespace veltrana;
using namespace veltrana::ui;
using namespace veltrana::ui::test;

class SettingsTest : public QObject {
  Q_OBJECT

 private slots:
  void iniFileKeepsRawValues() {
    testkit::TempDir dir;
    const std::string path = dir.File("a.ini");
    testkit::WriteFile(path, "[Preferences]\r\nSQLPath=c:\\temp\r\nBRLEOLN=\\\r\nEmpty=\r\nQuoted=\"x\"\r\n");
    TIniFile ini(path);
    QCOMPARE(ini.ReadString("Preferences", "SQLPath", "-"), std::string("c:\\temp"));
    QCOMPARE(ini.ReadString("preferences", "brleoln", "-"), std::string("\\"));
    QCOMPARE(ini.ReadString("Preferences", "Empty", "-"), std::string());
    QCOMPARE(ini.ReadString("Preferences", "Quoted", "-"), std::string("\"x\""));
    QCOMPARE(ini.ReadString("Preferences", "Missing", "-"), std::string("-"));
    QCOMPARE(ini.ReadString("Other", "SQLPath", "-"), std::string("-"));
    ini.WriteString("Preferences", "New", "d:\\out\\");
    ini.WriteString("Preferences", "BRLEOLN", "\\");
    ini.UpdateFile();
    QCOMPARE(testkit::ReadFile(path),
             std::string("[Preferences]\nSQLPath=c:\\temp\nBRLEOLN=\\\nEmpty=\nQuoted=\"x\"\nNew=d:\\out\\\n"));
  }

  void iniFileFailures() {
    testkit::TempDir dir;
    // Not a file: read as empty, never an error.
    TIniFile ini(dir.Path());
    QCOMPARE(ini.ReadString("Preferences", "FieldCase", "DataEase"), std::string("DataEase"));
    ini.WriteString("Preferences", "FieldCase", "Upper");
    try {
      ini.UpdateFile();
      QFAIL("writing over a directory succeeded");
    } catch (const EInOutError& e) {
      QVERIFY(std::string(e.what()).find(dir.Path()) != std::string::npos);
    }
    // A missing directory is made.
    TIniFile nested(dir.File("config/veltrana/Veltrana.ini"));
    nested.WriteString("Preferences", "Dialect", "MS");
    nested.UpdateFile();
    QCOMPARE(testkit::ReadFile(dir.File("config/veltrana/Veltrana.ini")), std::string("[Preferences]\nDialect=MS\n"));
  }

  // A value that would break its line is refused; a zero byte costs nothing
  // after it; of two equal keys the first counts; a failed save keeps the
  // file as it was.
  void iniFileHostileContents() {
    testkit::TempDir dir;
    const std::string path = dir.File("Veltrana.ini");
    const std::string original = std::string("; kept\r\n[Preferences]\r\nDEPath=/first/\r\nSQLPath=c:\\a") + '\0' +
                                 "b\r\nDEPath=/second/\r\n[Other]\r\nKey=v\r\n";
    testkit::WriteFile(path, original);
    {
      TIniFile ini(path);
      QCOMPARE(ini.ReadString("Preferences", "DEPath", "-"), std::string("/first/"));
      QCOMPARE(ini.ReadString("Other", "Key", "-"), std::string("v"));
      for (const std::string& bad : std::vector<std::string>{"/evil/\nDEPath=/evil/", "a\rb", std::string("a\0b", 3)}) {
        QVERIFY(!ini.WriteString("Preferences", "DatabasePath", bad));
        QVERIFY(!ini.WriteString("Preferences", "SQLPath", bad));
      }
      QCOMPARE(ini.ReadString("Preferences", "DatabasePath", "-"), std::string("-"));
      QVERIFY(ini.WriteString("Preferences", "BRLPath", "/out/"));
      platform::SetWriteFault(ENOSPC, 10);
      QVERIFY_THROWS_EXCEPTION(EInOutError, ini.UpdateFile());
      platform::SetWriteFault(0);
      QCOMPARE(testkit::ReadFile(path), original);
      ini.UpdateFile();
    }
    TIniFile again(path);
    QCOMPARE(again.ReadString("Preferences", "DEPath", "-"), std::string("/first/"));
    QCOMPARE(again.ReadString("Preferences", "SQLPath", "-"), std::string("c:\\a b"));
    QCOMPARE(again.ReadString("Preferences", "BRLPath", "-"), std::string("/out/"));
    QCOMPARE(again.ReadString("Preferences", "DatabasePath", "-"), std::string("-"));
    QCOMPARE(again.ReadString("Other", "Key", "-"), std::string("v"));
    QVERIFY(testkit::ReadFile(path).find("; kept") != std::string::npos);
    QVERIFY(testkit::ReadFile(path).find("evil") == std::string::npos);
  }

  void fieldCaseRule_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("fieldCase");
    QTest::newRow("DataEase") << "DataEase" << 2;
    QTest::newRow("dataease") << "dataease" << 2;
    QTest::newRow("UPPER") << "UPPER" << 0;
    QTest::newRow("lower") << "lower" << 1;
    QTest::newRow("proper") << "proper" << 3;
    QTest::newRow("Title") << "Title" << 3;
    QTest::newRow("empty") << "" << 3;
    QTest::newRow("Upper with blank") << "Upper " << 3;
  }
  void fieldCaseRule() {
    QFETCH(QString, value);
    QFETCH(int, fieldCase);
    QCOMPARE(int(FieldCaseFromSetting(value.toStdString())), fieldCase);
  }

  void dialectRule_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("dialect");
    QTest::newRow("ANSI") << "ANSI" << 0;
    QTest::newRow("ansi") << "ansi" << 0;
    QTest::newRow("ms") << "ms" << 1;
    QTest::newRow("SQLServer") << "SQLServer" << 1;
    QTest::newRow("empty") << "" << 1;
    QTest::newRow("PostgreSQL") << "PostgreSQL" << 2;
    QTest::newRow("mssql") << "mssql" << 5;
  }
  void dialectRule() {
    QFETCH(QString, value);
    QFETCH(int, dialect);
    QCOMPARE(int(DialectFromSetting(value.toStdString())), dialect);
  }

  // What is written at close reads back as the same dialect, for every row.
  void dialectTokensRoundTrip() {
    QCOMPARE(QString::fromStdString(DialectSetting(kDialectANSI)), QString("ANSI"));
    QCOMPARE(QString::fromStdString(DialectSetting(kDialectSQLServer)), QString("MS"));
    for (const TSQLDialect& d : SQLDialects())
      QCOMPARE(int(DialectFromSetting(DialectSetting(d.Code))), int(d.Code));
  }

  void endOfLineRule_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("character");
    QTest::newRow("x") << "x" << "X";
    QTest::newRow("|;") << "|;" << "|";
    QTest::newRow("empty") << "" << "\\";
    QTest::newRow("backslash") << "\\" << "\\";
    QTest::newRow("e-acute stays") << QString::fromLatin1("\xe9") << QString::fromLatin1("\xe9");
  }
  void endOfLineRule() {
    QFETCH(QString, value);
    QFETCH(QString, character);
    const QByteArray bytes = value.toLatin1();
    QCOMPARE(BRLEndOfLineFromSetting(bytes.toStdString()), character.toLatin1().at(0));
  }

  void settingsFilePlace() {
    QCOMPARE(SettingsFileName("/opt/veltrana/", true, "/home/u/.config/veltrana/"),
             std::string("/opt/veltrana/Veltrana.ini"));
    QCOMPARE(SettingsFileName("/usr/bin/", false, "/home/u/.config/veltrana"),
             std::string("/home/u/.config/veltrana/Veltrana.ini"));
    QCOMPARE(DirectoryPart("/out/a.sql"), std::string("/out/"));
    QCOMPARE(DirectoryPart("a.sql"), std::string());
  }

  // Where a dialog starts for a stored path: a directory as it is, the
  // nearest existing parent of a missing one, and for values that are no
  // path here (DOS paths) the temporary or the home directory.
  void startDirectoryRule() {
    testkit::TempDir dir;
    const std::string home = QDir::homePath().toStdString() + "/";
    const std::string temp = QDir::tempPath().toStdString();
    const struct {
      std::string value;
      std::string expected;
    } cases[] = {
        {dir.Path(), dir.Path()},
        {dir.File("sub"), dir.Path()},
        {dir.File("gone/deeper/"), dir.Path()},
        {"/", "/"},
        {"c:\\temp", temp},
        {"C:\\TEMP\\", temp},
        {"d:\\work\\tmp", temp},
        {"c:temp", temp},
        {"c:\\dease\\clinic\\", home},
        {"c:\\", home},
        {"\\\\server\\share\\", home},
        {"relative/dir", home},
        {"", home},
    };
    for (const auto& c : cases) QCOMPARE(StartDirectory(c.value), c.expected);
  }

  // Windows-style paths in Veltrana.ini: the selection dialogue starts in
  // the home directory and the save dialogs in the temporary directory;
  // the values stay as written.
  void windowsStylePathsInTheSettings() {
    const std::string written = "[Preferences]\r\nDatabasePath=c:\\dease\\clinic\\\r\nSQLPath=c:\\temp\r\n"
                                "BRLPath=c:\\dease\\out\r\nRELPath=/no/such/dir\r\n";
    TTestProgram t(std::string(), written);
    TForm1& f = t.Form1();
    f.show();
    std::string dialogueDir;
    WhenModal([&] {
      dialogueDir = t.Program->DatabaseSelectionDialogue->DirectoryListBox->Directory();
      t.Program->DatabaseSelectionDialogue->BitBtn2->click();
    });
    f.Open1->trigger();
    QCOMPARE(dialogueDir, QDir::homePath().toStdString());
    QVERIFY(t.OpenDatabase(SamplesDir() + "clinic-4x", "RDRRCAAA.DBM"));  // the commands need forms
    t.Dialogs.SaveAnswers = {std::nullopt, std::nullopt, std::nullopt};
    f.WriteAllSQL1->trigger();
    f.WriteAllBRL1->trigger();
    f.Relationships1->trigger();
    QCOMPARE(t.Dialogs.SaveRequests.at(0).InitialDir, QDir::tempPath().toStdString());
    QCOMPARE(t.Dialogs.SaveRequests.at(1).InitialDir, QDir::homePath().toStdString() + "/");
    QCOMPARE(t.Dialogs.SaveRequests.at(2).InitialDir, std::string("/"));
    QCOMPARE(f.SQLPath, std::string("c:\\temp"));
    QCOMPARE(f.BRLPath, std::string("c:\\dease\\out"));
    f.close();
    const std::string text = *FileBytes(t.Files.SettingsFileName);
    QVERIFY(text.find("SQLPath=c:\\temp\n") != std::string::npos);
    QVERIFY(text.find("RELPath=/no/such/dir\n") != std::string::npos);
  }

  // An installed program whose directory the user may not write: the
  // settings and the translation table go to the configuration directory,
  // a table not saved yet gives no error box, OK saves it there (making the
  // directory), and the About box says where both are. A table shipped
  // beside the program is used even so.
  void unwritableProgramDirectory() {
    testkit::TempDir dir;
    const std::string exe = dir.File("bin/veltrana");
    const std::string config = dir.File("home/.config/veltrana/");
    const TProgramFiles files = ProgramFiles(exe, /*executableDirWritable=*/false, config);
    QCOMPARE(files.SettingsFileName, config + "Veltrana.ini");
    QCOMPARE(files.TranslationFileName, config + "veltrana.trn");
    QCOMPARE(files.HelpFileName, dir.File("bin/veltrana-guide.html"));
    {
      TScriptedDialogs dialogs;
      TProgram program(dialogs, files);
      QVERIFY(dialogs.Errors.empty());
      QVERIFY(program.AboutBox->FilesLabel->text().contains(QString::fromStdString(config + "veltrana.trn")));
      QVERIFY(program.AboutBox->FilesLabel->text().contains(QString::fromStdString(config + "Veltrana.ini")));
      TForm2& editor = *program.Form2;
      editor.show();
      editor.TranslationMemo->setPlainText("TODAY = current \\\\ date");
      editor.OKButton->click();
      QVERIFY(dialogs.Errors.empty());
      QVERIFY(!editor.isVisible());
      QCOMPARE(*FileBytes(config + "veltrana.trn"), std::string("TODAY = current \\\\ date\r\n"));
      program.Form1->show();
      program.Form1->close();
      QVERIFY(FileBytes(config + "Veltrana.ini"));
    }
    std::filesystem::create_directories(dir.File("bin"));
    testkit::WriteFile(dir.File("bin/veltrana.trn"), "A = b\r\n");
    QCOMPARE(ProgramFiles(exe, false, config).TranslationFileName, dir.File("bin/veltrana.trn"));
    QCOMPARE(ProgramFiles(exe, false, config).SettingsFileName, config + "Veltrana.ini");
    QCOMPARE(ProgramFiles(exe, true, config).SettingsFileName, dir.File("bin/Veltrana.ini"));
  }

  // No settings file: the defaults, the check marks, and at close every key
  // but DatabasePath, in the fixed order.
  void startWithoutSettingsFile() {
    TTestProgram t;
    TForm1& f = t.Form1();
    QCOMPARE(int(f.FieldCase), 2);
    QCOMPARE(int(f.SQLDialect), 0);
    QCOMPARE(f.BRLEndOfLine, '\\');
    const std::string home = QDir::homePath().toStdString() + "/";
    const std::string temp = QDir::tempPath().toStdString();
    QCOMPARE(f.DatabasePath, home);
    QCOMPARE(f.SQLPath, temp);
    QCOMPARE(f.BRLPath, temp);
    QCOMPARE(f.RELPath, temp);
    QCOMPARE(f.Database->GetDEPath(), std::string());
    QVERIFY(f.DataEase1->isChecked());
    QVERIFY(!f.UpperCase1->isChecked() && !f.LowerCase1->isChecked() && !f.Proper1->isChecked());
    QVERIFY(f.ANSI1->isChecked() && !f.SQLServer1->isChecked());
    QVERIFY(!FileBytes(t.Files.SettingsFileName));
    f.show();
    f.close();
    QCOMPARE(*FileBytes(t.Files.SettingsFileName),
             "[Preferences]\nFieldCase=DataEase\nDialect=ANSI\nBRLEOLN=\\\nSQLPath=" + temp + "\nBRLPath=" + temp +
                 "\nRELPath=" + temp + "\n");
    QVERIFY(t.Dialogs.Errors.empty());
  }

  // A hand-written file with backslashes: the values read back unchanged,
  // keys keep their places, other keys and sections stay, new keys follow.
  void startWithHandWrittenSettings() {
    const std::string written =
        "; written by hand\r\n[Preferences]\r\nDatabasePath=c:\\\r\nSQLPath=c:\\temp\r\nFieldCase=proper\r\n"
        "Dialect=ms\r\nBRLEOLN=x\r\nDEPath=/opt/dease\r\nBRLPath=\\\\server\\share\\\r\n[Other]\r\nKey=value\r\n";
    TTestProgram t(std::string(), written);
    TForm1& f = t.Form1();
    QCOMPARE(int(f.FieldCase), 3);
    QVERIFY(f.Proper1->isChecked() && !f.DataEase1->isChecked());
    QCOMPARE(int(f.SQLDialect), 1);
    QVERIFY(f.SQLServer1->isChecked() && !f.ANSI1->isChecked());
    QCOMPARE(f.BRLEndOfLine, 'X');
    QCOMPARE(f.DatabasePath, std::string("c:\\"));
    QCOMPARE(f.SQLPath, std::string("c:\\temp"));
    QCOMPARE(f.BRLPath, std::string("\\\\server\\share\\"));
    QCOMPARE(f.RELPath, QDir::tempPath().toStdString());
    QCOMPARE(f.Database->GetDEPath(), std::string("/opt/dease/"));
    f.show();
    f.close();
    QCOMPARE(*FileBytes(t.Files.SettingsFileName),
             "; written by hand\n\n\n[Preferences]\nDatabasePath=c:\\\nSQLPath=c:\\temp\nFieldCase=Proper\nDialect=MS\n"
             "BRLEOLN=X\nDEPath=/opt/dease\nBRLPath=\\\\server\\share\\\nRELPath=" +
                 QDir::tempPath().toStdString() + "\n\n\n[Other]\nKey=value\n");
  }

  // Once the dialogue has been shown, DatabasePath is written: the
  // directory it scanned last, in its place among the keys.
  void closeWritesTheDialoguesDirectory() {
    TTestProgram t;
    t.Form1().show();
    const std::string dir = SamplesDir() + "clinic-5x";
    QVERIFY(t.OpenDatabase(dir, "rdrrcaaa.dbm"));
    t.Form1().close();
    const std::string text = *FileBytes(t.Files.SettingsFileName);
    const std::string temp = QDir::tempPath().toStdString();
    QCOMPARE(text, "[Preferences]\nFieldCase=DataEase\nDialect=ANSI\nDatabasePath=" + dir + "/\nBRLEOLN=\\\nSQLPath=" +
                       temp + "\nBRLPath=" + temp + "\nRELPath=" + temp + "\n");
    // The next start begins there.
    TTestProgram again(std::string(), text);
    QCOMPARE(again.Form1().DatabasePath, dir + "/");
  }
};

QTEST_MAIN(SettingsTest)
#include "settings_test.moc"
