// The main window's Batch > Load Data... command, built where the program
// has the loader.
#include <algorithm>

#include "load/loader.h"
#include "sql/sql_dialects.h"
#include "ui/load_data_dialog.h"
#include "ui/long_work.h"
#include "ui/main_window.h"
#include "ui/text.h"

namespace veltrana::ui {

// The export files of the open database into the target the dialog names,
// in one call to the loader. A fault found before anything is written goes
// to the error box; otherwise the summary says what came of each row.
void TForm1::LoadData1Click() {
  if (!Database->GetForms()) {
    dialogs_.ShowMessage(this, "Open a database first (File > Open).");
    return;
  }
  // A csv: target's load script is for the Dialect menu's engine when that
  // is one a migration goes to.
  const TSQLDialect* menu = FindSQLDialect(SQLDialect);
  const std::uint8_t csvDialect = menu && menu->IsMigration() ? SQLDialect : kDialectPostgreSQL;
  if (!loadDataDialog_) {
    loadDataDialog_ = new TLoadDataDialog(dialogs_, this);
    loadDataDialog_->SetPaths(LoadDataPath, LoadTarget);
  }
  loadDataDialog_->SetDatabase(Database->GetName(), Database->GetPath(), csvDialect);
  if (loadDataDialog_->exec() != QDialog::Accepted) return;
  const TLoadOptions options = loadDataDialog_->Options();
  LoadDataPath = loadDataDialog_->ExportDir();
  LoadTarget = loadDataDialog_->Target();

  // A database of its own, so that the window's model keeps its names.
  TDEInfoRec db;
  db.SetPath(Database->GetPath());
  db.SetFileName(Database->FileName);
  if (!DEPath.empty()) db.SetDEPath(DEPath);
  db.Reload();

  TLoadOutcome outcome;
  std::string refused;
  {
    const std::string heading = "Loading " + Database->GetName() + " into " + options.Target;
    TWorkProgress progress(this, MessageText(heading), ProgressDelayMs, "%p%");
    // The bar follows the bytes read over every file.
    const auto report = [&](const TLoadProgress& p) {
      const std::uint64_t all = std::max<std::uint64_t>(p.AllFileBytes, 1);
      const std::uint64_t done = std::min(p.AllBytes, all) * 1000 / all;
      return progress.Report(static_cast<std::size_t>(done), 1000, MessageText(heading + "\n" + LoadProgressText(p)));
    };
    try {
      outcome = LoadData(db, options, {}, report);
    } catch (const ELoadError& e) {
      refused = e.what();
    }
  }
  if (!refused.empty()) {
    dialogs_.ShowError(this, "Nothing was loaded: " + refused);
    return;
  }
  if (outcome.Failed() && !outcome.Cancelled)
    dialogs_.ShowWarning(this, LoadSummary(outcome));
  else
    dialogs_.ShowMessage(this, LoadSummary(outcome));
}

}  // namespace veltrana::ui
