// The main window's View > Diagram and Batch > Data Dictionary... commands.
#include <QAction>
#include <QMenu>

#include "util/platform.h"
#include "convert/conversion.h"
#include "pages/data_dictionary.h"
#include "ui/diagram_window.h"
#include "ui/list_box.h"
#include "ui/long_work.h"
#include "ui/text.h"
#include "ui/main_window.h"
#include "ui/translation_editor.h"

namespace veltrana::ui {

void TForm1::Diagram1Click() {
  if (!diagramWindow_) {
    diagramWindow_ = new TDiagramWindow(this);
    // A click on a partner shows that form here, as a click in the list would.
    connect(diagramWindow_, &TDiagramWindow::FormClicked, this, [this](const std::string& name) {
      const auto found = FormListBox->findItems(FromBytes(name), Qt::MatchExactly);
      if (!found.isEmpty()) FormListBox->ClickRow(FormListBox->row(found.front()));
    });
    // The window follows the form shown in the main window.
    connect(FormListBox, &TListBox::Click, diagramWindow_, [this] {
      RunCommand(dialogs_, diagramWindow_, [this] { diagramWindow_->ShowForm(CurrentForm); });
    });
  }
  diagramWindow_->ShowForm(CurrentForm);
  diagramWindow_->show();
  diagramWindow_->raise();
  diagramWindow_->activateWindow();
}

void TForm1::DataDictionary1Click() {
  if (!Database->GetForms()) {
    dialogs_.ShowMessage(this, "Open a database first (File > Open).");
    return;
  }
  DictionarySaveDialog.InitialDir = SQLPath;
  if (!DictionarySaveDialog.Execute(dialogs_, this)) return;
  // A database of its own, read as veltrana-cli dictionary reads it.
  TDEInfoRec db;
  db.SetPath(Database->GetPath());
  db.SetFileName(Database->FileName);
  if (!DEPath.empty()) db.SetDEPath(DEPath);
  db.Reload();
  TDictionaryOptions options;
  options.Dialect = SQLDialect;
  options.Table = &Table();
  TDictionaryReport report;
  // The chosen file is the index; the other pages go beside it (NAME_files).
  WriteDataDictionary(db, DictionarySaveDialog.FileName, options, &report);
  StatusWritten(DictionarySaveDialog.FileName, ListedFormNames(db).size());
  if (!report.Problems.empty()) {
    std::string text = "The data dictionary was written; some parts could not be read:";
    for (std::size_t i = 0; i < report.Problems.size() && i < 10; ++i) text += "\n" + report.Problems[i];
    dialogs_.ShowWarning(this, text);
  }
}

// Every output of the open database, as veltrana-cli convert writes them,
// into a folder of the chosen directory: the SQL script of the dialect and
// field-name case of the menus, the BRL file, the relationships file, the
// JSON model and the report. A database of its own is read, so the window's
// model keeps its names.
void TForm1::ConvertDatabase1Click() {
  if (!Database->GetForms()) {
    dialogs_.ShowMessage(this, "Open a database first (File > Open).");
    return;
  }
  std::string dir;
  if (!dialogs_.AskDirectory(this, "Convert Database", SQLPath, dir) || dir.empty()) return;
  TConvertOptions options;
  options.Dialects = {SQLDialect};
  options.FieldCase = FieldCase;
  options.Table = &Table();
  options.EndOfLine = BRLEndOfLine;
  options.DePath = DEPath;
  options.Jobs = 1;  // the progress dialog lives in this thread
  std::size_t forms = 0;
  for (const TFormRec* f = Database->GetForms(); f; f = f->Next.get()) ++forms;
  TWorkProgress progress(this, MessageText("Converting " + Database->GetName()), ProgressDelayMs);
  const std::vector<TDatabaseOutcome> outcomes =
      ConvertDatabases({{Database->GetPath(), Database->FileName.str()}}, dir, options, {},
                       [&](const TConvertProgress& p) { return progress.Report(p.FormsDone, forms); });
  if (progress.Cancelled() || outcomes.empty()) return;
  const TDatabaseOutcome& outcome = outcomes.front();
  const std::string folder = (dir.back() == '/' ? dir : dir + "/") + outcome.Folder;
  if (outcome.Failed()) {
    std::string text = "The database was converted into " + folder + "; some parts could not be read or written:";
    for (std::size_t i = 0; i < outcome.Errors.size() && i < 10; ++i) text += "\n" + outcome.Errors[i];
    dialogs_.ShowWarning(this, text);
    Status("Converted into " + folder + ", with errors (see report.txt there)");
  } else {
    dialogs_.ShowMessage(this, "The database was converted into " + folder + " (see report.txt there).");
    Status("Converted into " + folder);
  }
}

}  // namespace veltrana::ui
