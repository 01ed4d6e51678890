// Batch > Load Data...: which export files, into which target, and how
// they are read. The dialog only gathers the answers; the main window makes
// the one call to the loader with them.
#pragma once

#include <QDialog>
#include <cstdint>
#include <string>

#include "load/loader.h"
#include "ui/user_dialogs.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace veltrana::ui {

// The file or folder a target writes into: the SQLite file of "sqlite:PATH"
// or of a path ending in .db, .sqlite or .sqlite3, the folder of "csv:DIR";
// empty for a server and for text that names no target.
std::string TargetPath(const std::string& target);

// Where the load report goes when the dialog leaves it open: beside the
// SQLite file or CSV folder, named after it with "-load"; for a server,
// beside the export folder, named after the database. Empty when that
// cannot be told yet (no target, or a server and no export folder).
std::string DefaultLoadReportDir(const std::string& target, const std::string& exportDir,
                                 const std::string& databaseName);

// "table 3/12 Clients: 12,000 rows"
std::string LoadProgressText(const TLoadProgress& progress);

// The message at the end of a load: what came of it, the counts, where the
// report and the rejected rows are, and what failed.
std::string LoadSummary(const TLoadOutcome& outcome);

class TLoadDataDialog : public QDialog {
  Q_OBJECT

 public:
  explicit TLoadDataDialog(TUserDialogs& dialogs, QWidget* parent = nullptr);

  QLineEdit* DataEdit = nullptr;  // the folder of the export files
  QPushButton* DataBrowseButton = nullptr;
  QLineEdit* TargetEdit = nullptr;
  QPushButton* TargetBrowseButton = nullptr;  // a SQLite file
  QLabel* TargetHint = nullptr;
  QComboBox* ModeBox = nullptr;
  QLineEdit* EncodingEdit = nullptr;  // empty: no code page
  QComboBox* DatesBox = nullptr;
  QComboBox* DecimalBox = nullptr;
  QComboBox* OrphansBox = nullptr;
  QLineEdit* ReportEdit = nullptr;  // empty: DefaultLoadReportDir
  QPushButton* ReportBrowseButton = nullptr;
  QLabel* ReportHint = nullptr;
  QPushButton* OKButton = nullptr;
  QPushButton* CancelButton = nullptr;

  // The database the files belong to (its name, its folder where Browse
  // starts) and the engine of a csv: target's load script.
  void SetDatabase(const std::string& name, const std::string& dir, std::uint8_t csvDialect);
  void SetPaths(const std::string& exportDir, const std::string& target);

  std::string ExportDir() const;
  std::string Target() const;
  // What the fields say, the report folder made explicit; names as stored.
  TLoadOptions Options() const;

  // OK: only with an export folder that is there, a target, a full path
  // for a file target and a code page that is known; otherwise says what
  // is wrong and stays open.
  void accept() override;

 private:
  void BrowseData();
  void BrowseTarget();
  void BrowseReport();
  void UpdateHints();

  TUserDialogs& dialogs_;
  std::string databaseName_;
  std::string databaseDir_;
  std::uint8_t csvDialect_ = kDialectPostgreSQL;
  TSaveDialog sqliteDialog_{"Load Into SQLite File", "SQLite Database (*.db *.sqlite *.sqlite3)|*.db *.sqlite *.sqlite3",
                            "db"};
};

}  // namespace veltrana::ui
