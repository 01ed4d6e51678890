/*
 * Gathers and checks the answers for a load, and words its progress and its result. The
 * constructor builds the form and connects the fields; an edit of the export folder or the target
 * runs UpdateHints, which shows the report folder used when that field stays empty. Options and
 * the hint both get that folder from DefaultLoadReportDir, so the folder shown is the one used.
 * TargetPath decides for the checks, the browsing and the default folder whether a target is a
 * path or not.
 */
#include "ui/load_data_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <stdexcept>

#include "output/text_encoding.h"
#include "sql/sql_dialects.h"
#include "ui/settings.h"
#include "ui/text.h"
#include "util/genutils.h"
#include "util/platform.h"

namespace veltrana::ui {

namespace {

// Only text is lowered, so prefix must be given in lower case.
bool StartsCaseless(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && LowerText(text.substr(0, prefix.size())) == prefix;
}

bool EndsCaseless(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && LowerText(text.substr(text.size() - suffix.size())) == suffix;
}

bool IsSQLiteFileName(const std::string& path) {
  return EndsCaseless(path, ".db") || EndsCaseless(path, ".sqlite") || EndsCaseless(path, ".sqlite3");
}

// The size test keeps "/" itself from becoming an empty path; "/out//" gives "/out".
std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// An empty dir gives the bare name, not "/name", which would point at the root.
std::string InFolder(const std::string& dir, const std::string& name) {
  return dir.empty() || dir.back() == '/' ? dir + name : dir + "/" + name;
}

// 12,000
std::string Figure(std::uint64_t n) {
  // Appended, not inserted: GCC 12 sees a false overlap in insert here.
  const std::string digits = std::to_string(n);
  std::string figure;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits still to come are a multiple of three: for 12000, i = 2
    // leaves 3 and gives 12,000. The test of i keeps 123456 from starting with a comma.
    if (i > 0 && (digits.size() - i) % 3 == 0) figure += ',';
    figure += digits[i];
  }
  return figure;
}

std::string Trimmed(const QLineEdit* edit) { return PathBytes(edit->text().trimmed()); }

// Drops the "&" that marks the shortcut letter in a menu, as the caption is used inside a
// sentence.
std::string Caption(const TSQLDialect& d) {
  std::string caption;
  for (const char* c = d.MenuCaption; *c; ++c)
    if (*c != '&') caption += *c;
  return caption;
}

QLabel* NewHint(QWidget* parent, const char* name) {
  auto* hint = new QLabel(parent);
  hint->setObjectName(name);
  hint->setWordWrap(true);
  hint->setForegroundRole(QPalette::PlaceholderText);
  return hint;
}

// The order of the items matters: Options reads the number of the chosen row, not its text.
QComboBox* NewChoice(QWidget* parent, const char* name, std::initializer_list<const char*> items) {
  auto* box = new QComboBox(parent);
  box->setObjectName(name);
  for (const char* item : items) box->addItem(QString::fromUtf8(item));
  return box;
}

}  // namespace

std::string TargetPath(const std::string& target) {
  // The prefix is tested before the file ending, so sqlite:/data/clinic names a SQLite file
  // although it has none of the known endings.
  if (StartsCaseless(target, "sqlite:")) return target.substr(7);
  if (StartsCaseless(target, "csv:")) return target.substr(4);
  if (target.find("://") != std::string::npos) return std::string();
  return IsSQLiteFileName(target) ? target : std::string();
}

std::string DefaultLoadReportDir(const std::string& target, const std::string& exportDir,
                                 const std::string& databaseName) {
  const std::string path = WithoutTrailingSlashes(TargetPath(target));
  if (!path.empty() && path != "/") {
    // clinic.db gives clinic-load, a CSV folder out gives out-load.
    std::string stem = path;
    const std::size_t slash = stem.rfind('/');
    const std::size_t dot = stem.rfind('.');
    // A dot starts an extension only after the first character of the last name. In
    // /data.v2/clinic the dot is at 5 and the slash at 8, so nothing is cut; /data/.db keeps its
    // name as well. A CSV folder keeps its dots: csv:/out.v2 gives /out.v2-load.
    if (!StartsCaseless(target, "csv:") && dot != std::string::npos && (slash == std::string::npos || dot > slash + 1))
      stem.erase(dot);
    return stem + "-load";
  }
  // With no usable path, only an address can still have a default folder; other text gives the
  // empty string, which callers take as not known yet.
  if (target.find("://") == std::string::npos) return std::string();
  const std::string data = WithoutTrailingSlashes(exportDir);
  if (data.empty() || data == "/") return std::string();
  // As the loader names it when asked for no folder: the database's name,
  // only letters, digits, "-" and "_" kept.
  std::string name;
  // The cast is needed because isalnum is undefined for a negative char, which a byte above 127
  // can be. "My Clinic" gives My_Clinic-load.
  for (const char c : databaseName)
    name += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') ? c : '_';
  return DirectoryPart(data) + (name.empty() ? std::string("database") : name) + "-load";
}

std::string LoadProgressText(const TLoadProgress& progress) {
  return "table " + std::to_string(progress.Table) + "/" + std::to_string(progress.Tables) + " " + progress.Form +
         ": " + Figure(progress.Rows) + " rows";
}

// A cancelled load is told as such even when tables failed before it: Cancelled is tested first,
// and the list of errors is then left out.
std::string LoadSummary(const TLoadOutcome& outcome) {
  std::string text;
  if (outcome.Cancelled)
    text = "The load into " + outcome.Target + " was cancelled: the tables before keep the rows loaded, the table "
           "then loading was left as it was, the tables after it were not loaded.";
  else if (outcome.Failed())
    text = "The load into " + outcome.Target + " failed for some tables; each was left as it was:";
  else
    text = "The data of " + outcome.Database + " was loaded into " + outcome.Target +
           (outcome.Rejected > 0 ? "; some rows were rejected." : ".");
  if (outcome.Failed() && !outcome.Cancelled) {
    // One counter serves both lists, so at most ten errors are shown in all: after 4 general ones,
    // up to 6 tables follow.
    std::size_t shown = 0;
    for (const std::string& e : outcome.Errors)
      if (shown++ < 10) text += "\n" + e;
    for (const TTableOutcome& t : outcome.Tables)
      if (!t.Error.empty() && shown++ < 10) text += "\n" + t.Form + ": " + t.Error;
  }
  text += "\n\nStatus: " + std::string(outcome.Status()) + "\n" + Figure(outcome.Read) + " rows read, " +
          Figure(outcome.Loaded) + " loaded, " + Figure(outcome.Rejected) + " rejected, " + Figure(outcome.Orphans) +
          " orphans\n\nThe load report: " + InFolder(outcome.ReportDir, "load-report.txt");
  if (outcome.Rejected > 0)
    text += "\nThe rejected rows, as read, and why each was rejected: " + InFolder(outcome.ReportDir, "rejects/");
  return text;
}

TLoadDataDialog::TLoadDataDialog(TUserDialogs& dialogs, QWidget* parent) : QDialog(parent), dialogs_(dialogs) {
  setObjectName("LoadDataDialog");
  setWindowTitle("Load Data");
  setMinimumWidth(620);

  auto* form = new QFormLayout;
  form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  // A labelled row; a line of help, when given, under the field.
  auto addRow = [&](const char* label, QWidget* buddy, QLayout* field, QLabel* hint) {
    auto* caption = new QLabel(label, this);
    // The buddy is what makes the shortcut letter of the label move the focus to the field.
    caption->setBuddy(buddy);
    if (!hint) {
      form->addRow(caption, field);
      return;
    }
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    column->addLayout(field);
    column->addWidget(hint);
    form->addRow(caption, column);
  };
  // Takes the members by reference and sets them, so DataEdit and the like are null until this has
  // run.
  auto pathField = [&](QLineEdit*& edit, const char* editName, QPushButton*& browse, const char* browseName) {
    edit = new QLineEdit(this);
    edit->setObjectName(editName);
    browse = new QPushButton("Browse...", this);
    browse->setObjectName(browseName);
    auto* row = new QHBoxLayout;
    row->addWidget(edit, 1);
    row->addWidget(browse);
    return row;
  };
  // Wraps a lone widget, because addRow takes a layout.
  auto single = [](QWidget* widget) {
    auto* row = new QHBoxLayout;
    row->addWidget(widget);
    return row;
  };

  // A statement of its own: inside the addRow call the order in which arguments are evaluated is
  // not fixed, and DataEdit could be passed while still null.
  QLayout* field = pathField(DataEdit, "DataEdit", DataBrowseButton, "DataBrowseButton");
  auto* dataHint = NewHint(this, "DataHint");
  dataHint->setText("One text file per form, named after the form (Clients.csv) or its data file.");
  addRow("&Export folder:", DataEdit, field, dataHint);
  field = pathField(TargetEdit, "TargetEdit", TargetBrowseButton, "TargetBrowseButton");
  TargetHint = NewHint(this, "TargetHint");
  addRow("&Load into:", TargetEdit, field, TargetHint);

  ModeBox = NewChoice(this, "ModeBox", {"create the tables", "append to the tables", "replace the tables' rows"});
  addRow("&Mode:", ModeBox, single(ModeBox), nullptr);
  EncodingEdit = new QLineEdit(this);
  EncodingEdit->setObjectName("EncodingEdit");
  EncodingEdit->setPlaceholderText("none: each byte as Latin-1 (cp437, cp850, cp1252, ...)");
  addRow("&Code page:", EncodingEdit, single(EncodingEdit), nullptr);
  DatesBox = NewChoice(this, "DatesBox", {"MDY (12/31/1999)", "DMY (31/12/1999)", "YMD (1999/12/31)"});
  addRow("&Dates:", DatesBox, single(DatesBox), nullptr);
  DecimalBox = NewChoice(this, "DecimalBox", {". (1,234.50)", ", (1.234,50)"});
  addRow("Decimal &point:", DecimalBox, single(DecimalBox), nullptr);
  OrphansBox = NewChoice(this, "OrphansBox", {"load them, the link left empty (NULL)", "reject them"});
  auto* orphansHint = NewHint(this, "OrphansHint");
  orphansHint->setText("Rows whose parent row is missing.");
  addRow("&Orphans:", OrphansBox, single(OrphansBox), orphansHint);

  field = pathField(ReportEdit, "ReportEdit", ReportBrowseButton, "ReportBrowseButton");
  ReportHint = NewHint(this, "ReportHint");
  addRow("&Report folder:", ReportEdit, field, ReportHint);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  OKButton = buttons->button(QDialogButtonBox::Ok);
  OKButton->setObjectName("OKButton");
  OKButton->setText("Load");
  CancelButton = buttons->button(QDialogButtonBox::Cancel);
  CancelButton->setObjectName("CancelButton");
  // accept is virtual, so this reaches the override below, which may keep the dialog open.
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addSpacing(8);
  layout->addWidget(buttons);

  // Makes a slot from a private method, run through RunCommand. The pointer is captured by value,
  // since the slot is called after the constructor has returned.
  auto run = [this](void (TLoadDataDialog::*command)()) {
    return [this, command] { RunCommand(dialogs_, this, [this, command] { (this->*command)(); }); };
  };
  connect(DataBrowseButton, &QPushButton::clicked, this, run(&TLoadDataDialog::BrowseData));
  connect(TargetBrowseButton, &QPushButton::clicked, this, run(&TLoadDataDialog::BrowseTarget));
  connect(ReportBrowseButton, &QPushButton::clicked, this, run(&TLoadDataDialog::BrowseReport));
  connect(DataEdit, &QLineEdit::textChanged, this, [this] { UpdateHints(); });
  connect(TargetEdit, &QLineEdit::textChanged, this, [this] { UpdateHints(); });
  // The connections act only on a change, so the first hints need a call of their own.
  UpdateHints();
}

void TLoadDataDialog::SetDatabase(const std::string& name, const std::string& dir, std::uint8_t csvDialect) {
  databaseName_ = name;
  databaseDir_ = dir;
  csvDialect_ = csvDialect;
  // The name goes into the default report folder and the dialect into the target hint, so both
  // texts are made again.
  UpdateHints();
}

void TLoadDataDialog::SetPaths(const std::string& exportDir, const std::string& target) {
  // setText emits textChanged when the text differs, which brings the hints up to date without a
  // call here.
  DataEdit->setText(PathText(exportDir));
  TargetEdit->setText(PathText(target));
}

std::string TLoadDataDialog::ExportDir() const { return Trimmed(DataEdit); }
std::string TLoadDataDialog::Target() const { return Trimmed(TargetEdit); }

// Reads the fields without checking them; the checks are in accept.
TLoadOptions TLoadDataDialog::Options() const {
  TLoadOptions options;
  options.Data = {ExportDir()};
  options.Target = Target();
  options.CsvDialect = csvDialect_;
  // Indexed by the row of ModeBox, so the order must match the items given in the constructor. max
  // turns -1, no row chosen, into the first entry.
  static constexpr TLoadMode kModes[] = {TLoadMode::Create, TLoadMode::Append, TLoadMode::Replace};
  options.Mode = kModes[std::max(0, ModeBox->currentIndex())];
  options.Encoding = Trimmed(EncodingEdit);
  // Tied to the items of DatesBox in the same way.
  static constexpr TDateOrder kDates[] = {TDateOrder::MDY, TDateOrder::DMY, TDateOrder::YMD};
  options.Values.Dates = kDates[std::max(0, DatesBox->currentIndex())];
  options.Values.DecimalPoint = DecimalBox->currentIndex() == 1 ? ',' : '.';
  options.RejectOrphans = OrphansBox->currentIndex() == 1;
  options.Names = TNamePolicy::Stored;
  options.ReportDir = Trimmed(ReportEdit);
  // Worked out at the time of the call, so it follows the target as it now stands; it can still be
  // empty when no default can be told.
  if (options.ReportDir.empty()) options.ReportDir = DefaultLoadReportDir(options.Target, ExportDir(), databaseName_);
  return options;
}

// The checks form one chain, so the user sees the first problem only. A server passes the
// full-path check because TargetPath gives the empty string for it.
void TLoadDataDialog::accept() {
  const std::string data = ExportDir();
  const std::string target = Target();
  const std::string report = Trimmed(ReportEdit);
  std::string problem;
  if (data.empty()) {
    problem = "Choose the folder of the export files.";
  } else if (!platform::IsDirectory(data)) {
    problem = data + ": no such folder";
  } else if (target.empty()) {
    problem = "Say where the data goes: a SQLite file, a server's address or csv:FOLDER.";
  } else if (const std::string path = TargetPath(target); !path.empty() && path.front() != '/') {
    // A relative name would land wherever the program happened to start.
    problem = target + ": give the full path of the file or folder.";
  } else if (!report.empty() && report.front() != '/') {
    problem = report + ": give the full path of the report folder.";
  } else if (const std::string encoding = Trimmed(EncodingEdit); !encoding.empty()) {
    try {
      // Built only to see whether the constructor accepts the name. A valid code page enters this
      // branch too, so a check added after it in the chain would be skipped whenever a code page
      // is given.
      TTextDecoder check(encoding);
    } catch (const std::invalid_argument& e) {
      problem = e.what();
    }
  }
  if (!problem.empty()) {
    dialogs_.ShowError(this, problem);
    return;
  }
  QDialog::accept();
}

void TLoadDataDialog::BrowseData() {
  const std::string current = ExportDir();
  std::string dir;
  // A dialog that was cancelled, or that gave no folder, leaves the field as it was.
  if (!dialogs_.AskDirectory(this, "Export Folder", StartDirectory(current.empty() ? databaseDir_ : current), dir) ||
      dir.empty())
    return;
  DataEdit->setText(PathText(dir));
}

void TLoadDataDialog::BrowseTarget() {
  const std::string current = TargetPath(Target());
  sqliteDialog_.InitialDir = StartDirectory(current.empty() ? ExportDir() : DirectoryPart(current));
  if (!sqliteDialog_.Execute(dialogs_, this)) return;
  const std::string& file = sqliteDialog_.FileName;
  // Without a known ending the name needs the prefix, or TargetPath would not take it for a file:
  // /data/clinic becomes sqlite:/data/clinic.
  TargetEdit->setText(PathText(IsSQLiteFileName(file) ? file : "sqlite:" + file));
}

void TLoadDataDialog::BrowseReport() {
  const std::string current = Trimmed(ReportEdit);
  std::string dir;
  // The default report folder may not exist yet, so browsing starts in the folder that would hold
  // it.
  const std::string start = current.empty() ? DirectoryPart(DefaultLoadReportDir(Target(), ExportDir(), databaseName_))
                                            : current;
  if (!dialogs_.AskDirectory(this, "Report Folder", StartDirectory(start), dir) || dir.empty()) return;
  ReportEdit->setText(PathText(dir));
}

void TLoadDataDialog::UpdateHints() {
  const TSQLDialect* csv = FindSQLDialect(csvDialect_);
  TargetHint->setText(MessageText(
      "A SQLite file (.db, .sqlite or sqlite:PATH), postgresql://USER@HOST/DATABASE, mysql://USER@HOST/DATABASE, "
      "or csv:FOLDER (CSV files and a load script for " +
      (csv ? Caption(*csv) : std::string("PostgreSQL")) + ", as the Dialect menu says). No password here: ~/.pgpass or ~/.my.cnf gives it."));
  const std::string fallback = DefaultLoadReportDir(Target(), ExportDir(), databaseName_);
  // Shown as a placeholder, not as text: the field stays empty, and the default keeps following
  // the target and the export folder.
  ReportEdit->setPlaceholderText(PathText(fallback));
  ReportHint->setText(
      "Where load-report.txt and the rejected rows (rejects/) go. Left empty: beside the SQLite file or CSV folder, "
      "named after it with -load; for a server, beside the export folder, named after the database.");
}

}  // namespace veltrana::ui
