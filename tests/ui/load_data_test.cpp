// Batch > Load Data...: the sample's export files into a SQLite file
// through the dialog, the summary with the rejects, a second create that is
// refused and writes nothing, the fields checked before the dialog closes,
// Cancel in the progress dialog, and where the report goes by default.
#include <sqlite3.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QRegularExpression>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "sql/sql_dialects.h"
#include "ui/load_data_dialog.h"
#include "ui/main_window.h"
#include "ui_test_support.h"

using namespace veltrana;
using namespace veltrana::ui;
using namespace veltrana::ui::test;

namespace {

// The export files the build writes beside the sample databases.
std::string Exports(const std::string& name) {
  return (std::filesystem::path(SamplesDir()).parent_path().parent_path() / "exports" / name).string();
}

// The rows of a query's first column, as text; "(no such table)" and the
// like when the query fails.
std::vector<std::string> Column(const std::string& file, const std::string& query) {
  sqlite3* db = nullptr;
  std::vector<std::string> values;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return {"(cannot open)"};
  }
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, query.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
    values.push_back(std::string("(") + sqlite3_errmsg(db) + ")");
  } else {
    while (sqlite3_step(statement) == SQLITE_ROW) {
      const unsigned char* text = sqlite3_column_text(statement, 0);
      values.push_back(text ? reinterpret_cast<const char*>(text) : "NULL");
    }
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return values;
}

TLoadDataDialog* ModalLoadDialog() { return qobject_cast<TLoadDataDialog*>(QApplication::activeModalWidget()); }

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

class LoadDataTest : public QObject {
  Q_OBJECT

 private slots:
  // The sample's exports (cp850, three rows rejected on purpose) into a new
  // SQLite file; the window remembers the folder and the target, and a
  // second load in create mode is refused without touching the file or
  // the report. Replace then loads the same rows again, not twice.
  void loadTheSampleIntoSQLite() {
    TTestProgram t;
    TForm1& f = t.Form1();
    f.show();
    QVERIFY(f.LoadData1);
    QVERIFY(f.Batch1->actions().contains(f.LoadData1));
    QVERIFY(t.OpenDatabase(SamplesDir() + "clinic-5x", "rdrrcaaa.dbm"));
    testkit::TempDir out;
    const std::string target = out.File("clinic.db");
    const std::string data = Exports("clinic-5x");
    QString placeholder;
    QString targetHint;
    WhenModal([&] {
      TLoadDataDialog* d = ModalLoadDialog();
      QVERIFY(d);
      QCOMPARE(d->DataEdit->text(), QString());  // nothing remembered yet
      d->DataEdit->setText(QString::fromStdString(data));
      d->TargetEdit->setText(QString::fromStdString(target));
      d->EncodingEdit->setText("cp850");
      placeholder = d->ReportEdit->placeholderText();
      targetHint = d->TargetHint->text();
      d->OKButton->click();
    });
    f.LoadData1->trigger();
    QCOMPARE(placeholder.toStdString(), out.File("clinic-load"));
    QVERIFY(targetHint.contains("PostgreSQL"));  // ANSI in the menu: csv: scripts for PostgreSQL
    QCOMPARE(t.Dialogs.Errors, std::vector<std::string>{});
    QCOMPARE(t.Dialogs.Warnings, std::vector<std::string>{});
    QCOMPARE(t.Dialogs.Messages.size(), std::size_t(1));
    const std::string summary = t.Dialogs.Messages.front();
    QVERIFY2(Contains(summary, "33 rows read, 30 loaded, 3 rejected, 0 orphans"), summary.c_str());
    QVERIFY2(Contains(summary, "Status: rejects"), summary.c_str());
    QVERIFY2(Contains(summary, out.File("clinic-load/load-report.txt")), summary.c_str());
    QVERIFY2(Contains(summary, out.File("clinic-load/rejects/")), summary.c_str());
    QCOMPARE(QApplication::overrideCursor(), nullptr);

    QCOMPARE(Column(target, "SELECT Client_No FROM Clients ORDER BY Client_No"),
             (std::vector<std::string>{"1", "2", "3", "4", "5"}));
    QCOMPARE(Column(target, "SELECT Name FROM Clients WHERE Client_No = 4"),
             std::vector<std::string>{"Hans M\xC3\xBCller"});  // read as cp850
    QCOMPARE(Column(target, "SELECT COUNT(*) FROM Pets"), std::vector<std::string>{"4"});
    QVERIFY(FileBytes(out.File("clinic-load/rejects/Pets.txt")));
    const std::optional<std::string> report = FileBytes(out.File("clinic-load/load-report.txt"));
    QVERIFY(report);
    QCOMPARE(f.LoadDataPath, data);
    QCOMPARE(f.LoadTarget, target);
    QVERIFY(f.Database->FindForm("Clients")->FindField("Client No"));  // the window's model keeps its names

    // Create again: the tables are there. The dialog still holds the
    // fields; the error names the table and nothing changes.
    const std::optional<std::string> loaded = FileBytes(target);
    WhenModal([&] {
      TLoadDataDialog* d = ModalLoadDialog();
      QVERIFY(d);
      QCOMPARE(d->TargetEdit->text().toStdString(), target);
      QCOMPARE(d->EncodingEdit->text(), QString("cp850"));
      d->OKButton->click();
    });
    f.LoadData1->trigger();
    QCOMPARE(t.Dialogs.Errors.size(), std::size_t(1));
    const std::string error = t.Dialogs.Errors.front();
    QVERIFY2(Contains(error, "Nothing was loaded") && Contains(error, "already exists"), error.c_str());
    QCOMPARE(t.Dialogs.Messages.size(), std::size_t(1));
    QCOMPARE(FileBytes(target), loaded);
    QCOMPARE(FileBytes(out.File("clinic-load/load-report.txt")), report);
    QCOMPARE(QApplication::overrideCursor(), nullptr);

    // Replace: the same rows once more, in place of the first ones.
    WhenModal([&] {
      TLoadDataDialog* d = ModalLoadDialog();
      QVERIFY(d);
      d->ModeBox->setCurrentIndex(2);
      d->OKButton->click();
    });
    f.LoadData1->trigger();
    QCOMPARE(t.Dialogs.Errors.size(), std::size_t(1));
    QCOMPARE(t.Dialogs.Messages.size(), std::size_t(2));
    QVERIFY2(Contains(t.Dialogs.Messages.back(), "30 loaded, 3 rejected"), t.Dialogs.Messages.back().c_str());
    QCOMPARE(Column(target, "SELECT COUNT(*) FROM Clients"), std::vector<std::string>{"5"});
    QVERIFY(t.Dialogs.Unanswered.empty());

    // The next start offers the same folder and target.
    f.close();
    const std::string settings = *FileBytes(t.Files.SettingsFileName);
    QVERIFY2(Contains(settings, "\nLoadDataPath=" + data + "\n"), settings.c_str());
    QVERIFY2(Contains(settings, "\nLoadTarget=" + target + "\n"), settings.c_str());
    TTestProgram again(std::string(), settings);
    QCOMPARE(again.Form1().LoadDataPath, data);
    QCOMPARE(again.Form1().LoadTarget, target);
  }

  // OK stays in the dialog while a field is wrong, saying which; Cancel
  // loads nothing and remembers nothing; without a database there is
  // nothing to load into.
  void wrongFieldsKeepTheDialogOpen() {
    TTestProgram t;
    TForm1& f = t.Form1();
    f.show();
    f.LoadData1->trigger();
    QCOMPARE(t.Dialogs.Messages, std::vector<std::string>{"Open a database first (File > Open)."});
    QVERIFY(t.OpenDatabase(SamplesDir() + "clinic-5x", "rdrrcaaa.dbm"));
    testkit::TempDir out;
    struct Case {
      std::string data, target, encoding, report, error;
    };
    const std::string data = Exports("clinic-5x");
    const std::string target = out.File("clinic.db");
    const Case cases[] = {
        {"", target, "", "", "Choose the folder of the export files."},
        {out.File("no-such-folder"), target, "", "", out.File("no-such-folder") + ": no such folder"},
        {data, "", "", "", "Say where the data goes"},
        {data, "clinic.db", "", "", "clinic.db: give the full path"},
        {data, "csv:out", "", "", "csv:out: give the full path"},
        {data, target, "", "reports", "reports: give the full path of the report folder"},
        {data, target, "no-such-code-page", "", "no-such-code-page"},
    };
    std::vector<std::string> stillOpen;
    WhenModal([&] {
      TLoadDataDialog* d = ModalLoadDialog();
      QVERIFY(d);
      for (const Case& c : cases) {
        d->DataEdit->setText(QString::fromStdString(c.data));
        d->TargetEdit->setText(QString::fromStdString(c.target));
        d->EncodingEdit->setText(QString::fromStdString(c.encoding));
        d->ReportEdit->setText(QString::fromStdString(c.report));
        d->OKButton->click();
        if (d->isVisible()) stillOpen.push_back(c.error);
      }
      d->CancelButton->click();
    });
    f.LoadData1->trigger();
    QCOMPARE(stillOpen.size(), std::size(cases));
    QCOMPARE(t.Dialogs.Errors.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i)
      QVERIFY2(Contains(t.Dialogs.Errors[i], cases[i].error), t.Dialogs.Errors[i].c_str());
    QCOMPARE(t.Dialogs.Messages.size(), std::size_t(1));
    QVERIFY(std::filesystem::is_empty(out.Path()));
    QCOMPARE(f.LoadDataPath, std::string());
    QCOMPARE(f.LoadTarget, std::string());
  }

  // The Browse buttons ask through the program's dialogs: a folder for the
  // exports and the report, a file for SQLite (named .db when the name has
  // no extension).
  void browseButtons() {
    TTestProgram t;
    TForm1& f = t.Form1();
    f.show();
    QVERIFY(t.OpenDatabase(SamplesDir() + "clinic-5x", "rdrrcaaa.dbm"));
    testkit::TempDir out;
    t.Dialogs.DirectoryAnswers = {Exports("clinic-5x"), out.File("reports")};
    t.Dialogs.SaveAnswers = {out.File("clinic")};
    QString data, target, report;
    WhenModal([&] {
      TLoadDataDialog* d = ModalLoadDialog();
      QVERIFY(d);
      d->DataBrowseButton->click();
      d->TargetBrowseButton->click();
      d->ReportBrowseButton->click();
      data = d->DataEdit->text();
      target = d->TargetEdit->text();
      report = d->ReportEdit->text();
      d->CancelButton->click();
    });
    f.LoadData1->trigger();
    QCOMPARE(data.toStdString(), Exports("clinic-5x"));
    QCOMPARE(target.toStdString(), out.File("clinic.db"));
    QCOMPARE(report.toStdString(), out.File("reports"));
    QCOMPARE(t.Dialogs.DirectoryRequests, (std::vector<std::string>{"Export Folder", "Report Folder"}));
    QVERIFY(t.Dialogs.Unanswered.empty());
    QVERIFY(t.Dialogs.Errors.empty());
  }

  // A long table shows the progress dialog with the table and the rows
  // read; its Cancel stops the load, the table in progress left empty.
  void cancelStopsTheLoad() {
    testkit::TempDir data;
    CopyDirectory(Exports("clinic-5x"), data.Path());
    {
      std::ofstream clients(data.File("Clients.csv"), std::ios::binary | std::ios::trunc);
      clients << "Client No,\"Name\",\"Address\",\"Town\",\"Post-Code\",\"Tel: Home\",\"E-Mail\",Balance,\"Joined\","
                 "\"Status\"\r\n";
      for (int i = 1; i <= 40000; ++i)
        clients << i << ",\"Client " << i << "\",\"12 Mill Lane\",\"Milton\",\"MI1 4QT\",\"\",\"\",\"0.00\","
                << "\"03/15/1998\",\"Active\"\r\n";
    }
    TTestProgram t;
    TForm1& f = t.Form1();
    f.show();
    f.ProgressDelayMs = 0;
    QVERIFY(t.OpenDatabase(SamplesDir() + "clinic-5x", "rdrrcaaa.dbm"));
    testkit::TempDir out;
    const std::string target = out.File("clinic.db");
    QString label;
    bool busy = false;
    QTimer watch;
    watch.setInterval(0);
    connect(&watch, &QTimer::timeout, [&] {
      auto* progress = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
      if (!progress) return;
      watch.stop();
      label = progress->labelText();
      busy = QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::BusyCursor;
      for (QPushButton* button : progress->findChildren<QPushButton*>())
        if (button->text() == "Cancel") QTest::mouseClick(button, Qt::LeftButton);
    });
    WhenModal([&] {
      TLoadDataDialog* d = ModalLoadDialog();
      QVERIFY(d);
      d->DataEdit->setText(QString::fromStdString(data.Path()));
      d->TargetEdit->setText(QString::fromStdString(target));
      d->EncodingEdit->setText("cp850");
      d->OKButton->click();
      watch.start();
    });
    f.LoadData1->trigger();
    QVERIFY2(label.contains(QRegularExpression("table 1/12 Clients: [0-9,]+ rows")), qPrintable(label));
    QVERIFY(label.contains(QString::fromStdString(target)));
    QVERIFY(busy);
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    QCOMPARE(t.Dialogs.Errors, std::vector<std::string>{});
    QCOMPARE(t.Dialogs.Messages.size(), std::size_t(1));
    QVERIFY2(Contains(t.Dialogs.Messages.front(), "Status: cancelled"), t.Dialogs.Messages.front().c_str());
    QCOMPARE(Column(target, "SELECT COUNT(*) FROM Clients"), std::vector<std::string>{"0"});
    QCOMPARE(Column(target, "SELECT COUNT(*) FROM Pets"), std::vector<std::string>{"0"});
  }

  // A csv: target's load script is for the Dialect menu's engine when that
  // is a migration dialect, for PostgreSQL otherwise; the hint says which.
  void csvTargetFollowsTheDialectMenu_data() {
    QTest::addColumn<QString>("dialect");
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("script");
    QTest::newRow("ANSI") << "ansi" << "PostgreSQL" << "psql -v ON_ERROR_STOP=1";
    QTest::newRow("SQL Server, classic") << "sqlserver" << "PostgreSQL" << "psql -v ON_ERROR_STOP=1";
    QTest::newRow("MySQL") << "mysql" << "MySQL / MariaDB" << "mariadb --local-infile=1";
    QTest::newRow("SQLite") << "sqlite" << "SQLite" << "sqlite3 DATABASE.db";
  }
  void csvTargetFollowsTheDialectMenu() {
    QFETCH(QString, dialect);
    QFETCH(QString, engine);
    QFETCH(QString, script);
    TTestProgram t;
    TForm1& f = t.Form1();
    f.show();
    QVERIFY(t.OpenDatabase(SamplesDir() + "clinic-5x", "rdrrcaaa.dbm"));
    for (const TSQLDialect& d : SQLDialects())
      if (dialect == d.Name) f.SelectDialect(d.Code);
    testkit::TempDir out;
    QString hint;
    WhenModal([&] {
      TLoadDataDialog* d = ModalLoadDialog();
      QVERIFY(d);
      d->DataEdit->setText(QString::fromStdString(Exports("clinic-5x")));
      d->TargetEdit->setText(QString::fromStdString("csv:" + out.File("csv")));
      d->EncodingEdit->setText("cp850");
      hint = d->TargetHint->text();
      d->OKButton->click();
    });
    f.LoadData1->trigger();
    QVERIFY2(hint.contains("load script for " + engine + ","), qPrintable(hint));
    QCOMPARE(t.Dialogs.Errors, std::vector<std::string>{});
    QCOMPARE(t.Dialogs.Messages.size(), std::size_t(1));
    const std::optional<std::string> loadScript = FileBytes(out.File("csv/load.sql"));
    QVERIFY(loadScript);
    QVERIFY2(Contains(*loadScript, script.toStdString()), loadScript->substr(0, 200).c_str());
    QVERIFY(FileBytes(out.File("csv-load/load-report.txt")));
  }

  // The summary of each kind of end: the counts, the report, the rejects
  // only when there are some, what failed, and a cancelled load.
  void summaries() {
    TLoadOutcome o;
    o.Database = "Harbour Vet Clinic";
    o.Target = "postgresql://me@db/clinic";
    o.ReportDir = "/r/clinic-load";
    o.Read = 12345;
    o.Loaded = 12345;
    o.Tables.push_back({.Form = "Clients", .Read = 12345, .Loaded = 12345});
    std::string text = LoadSummary(o);
    QVERIFY2(Contains(text, "The data of Harbour Vet Clinic was loaded into postgresql://me@db/clinic."), text.c_str());
    QVERIFY2(Contains(text, "Status: ok\n12,345 rows read, 12,345 loaded, 0 rejected, 0 orphans"), text.c_str());
    QVERIFY2(Contains(text, "/r/clinic-load/load-report.txt"), text.c_str());
    QVERIFY2(!Contains(text, "rejects/"), text.c_str());

    o.Tables.push_back({.Form = "Pets", .Read = 7, .Error = "disk full"});
    o.Errors.push_back("the foreign keys could not be added");
    o.Read += 7;
    text = LoadSummary(o);
    QVERIFY2(Contains(text, "failed for some tables"), text.c_str());
    QVERIFY2(Contains(text, "\nthe foreign keys could not be added\nPets: disk full\n"), text.c_str());
    QVERIFY2(Contains(text, "Status: failed\n12,352 rows read"), text.c_str());

    o.Tables.back().Error = "cancelled: the table was left as it was";
    o.Errors.clear();
    o.Cancelled = true;
    o.Rejected = 2;
    text = LoadSummary(o);
    QVERIFY2(Contains(text, "was cancelled"), text.c_str());
    QVERIFY2(!Contains(text, "Pets: "), text.c_str());
    QVERIFY2(Contains(text, "Status: cancelled"), text.c_str());
    QVERIFY2(Contains(text, "/r/clinic-load/rejects/"), text.c_str());
  }

  // Where the report goes when the field is left empty, and which file or
  // folder a target writes.
  void defaultReportFolder() {
    const struct {
      const char* target;
      const char* exportDir;
      const char* path;
      const char* report;
    } cases[] = {
        {"/data/clinic.db", "/x/exports", "/data/clinic.db", "/data/clinic-load"},
        {"/data/clinic.SQLite3", "", "/data/clinic.SQLite3", "/data/clinic-load"},
        {"sqlite:/data/clinic", "", "/data/clinic", "/data/clinic-load"},
        {"SQLITE:/data/v1.2/clinic", "", "/data/v1.2/clinic", "/data/v1.2/clinic-load"},
        {"csv:/data/out.d/", "", "/data/out.d/", "/data/out.d-load"},
        {"postgresql://me@db/clinic", "/x/exports/", "", "/x/Harbour_Vet_Clinic-load"},
        {"mysql://me@db/clinic", "", "", ""},
        {"/data/clinic.txt", "/x/exports", "", ""},
        {"", "/x/exports", "", ""},
    };
    for (const auto& c : cases) {
      QCOMPARE(TargetPath(c.target), std::string(c.path));
      QCOMPARE(DefaultLoadReportDir(c.target, c.exportDir, "Harbour Vet Clinic"), std::string(c.report));
    }
  }
};

QTEST_MAIN(LoadDataTest)
#include "load_data_test.moc"
