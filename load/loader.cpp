/*
 * Loads exported data files into a target's tables, checking a record's values before it is sent.
 * LoadData builds a TLoader, whose Run pairs files with forms, plans columns, links and file
 * formats into loads_ and links_, and then calls LoadTable for one table after another. The
 * planning steps must keep their order, because later ones index into what earlier ones filled. In
 * LoadTable a reading thread decodes, types and checks the records and passes the good ones
 * through a TRowPipe to the calling thread, which talks to the target. keySets_ carries primary
 * keys from a parent's table to its children's, and outcome_ gathers the counts and errors for the
 * report.
 */
#include "load/loader.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <memory>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "load/export_reader.h"
#include "load/formula_check.h"
#include "load/target.h"
#include "load/value_rules.h"
#include "output/output_file.h"
#include "output/text_encoding.h"
#include "util/genutils.h"
#include "util/platform.h"

namespace veltrana {

namespace {

// An empty dir gives the bare name, so the result stays relative instead of starting at the root.
std::string JoinPath(const std::string& dir, const std::string& name) {
  return dir.empty() || dir.back() == PathSeparator ? dir + name : dir + PathSeparator + name;
}

std::string BaseName(const std::string& path) {
  const auto slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The last dot ends the stem, so "dir/A.B.csv" gives "A.B". A dot in first place belongs to the
// name: ".profile" stays whole.
std::string Stem(const std::string& path) {
  std::string name = BaseName(path);
  const auto dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// Letter case ignored, as DataEase names are.
std::string NameKey(std::string_view name) {
  std::string k(name);
  for (char& c : k) c = UpcaseLetter(c);
  while (!k.empty() && k.back() == ' ') k.pop_back();
  return k;
}

// A reason with its numbers and quoted values taken out: the kind of
// reject, for counting.
std::string ReasonKind(const std::string& reason) {
  // For example, `"abc" is over 12.5` becomes `"..." is over N`, so that rows failing the same
  // rule with different values share one counter in TTableOutcome::Reasons.
  std::string r;
  bool quoted = false;
  for (std::size_t i = 0; i < reason.size(); ++i) {
    const char c = reason[i];
    if (c == '"') {
      if (!quoted) r += "\"...\"";
      quoted = !quoted;
      continue;
    }
    if (quoted) continue;
    if (c >= '0' && c <= '9') {
      if (r.empty() || r.back() != 'N') r += 'N';
      // A run of digits swallows the slashes, dots and hyphens after it, so a date or a decimal
      // counts as one number: 12/31/95 gives a single N, not three. A minus sign in front of the
      // first digit is kept.
      while (i + 1 < reason.size() && ((reason[i + 1] >= '0' && reason[i + 1] <= '9') || reason[i + 1] == '/' ||
                                       reason[i + 1] == '.' || reason[i + 1] == '-'))
        ++i;
      continue;
    }
    r += c;
  }
  return r;
}

// The field is quoted whatever it holds, so commas and line breaks in a value stay inside it, and
// a quote is doubled: a"b gives "a""b".
std::string CsvField(std::string_view text) {
  std::string r = "\"";
  for (const char c : text) {
    if (c == '"') r += '"';
    r += c;
  }
  return r + "\"";
}

// The migration dialect a target's text names, without connecting.
std::uint8_t DialectOfTarget(const std::string& target, std::uint8_t csvDialect) {
  // NameKey puts the text in upper case, hence the upper-case prefixes here. Text with none of
  // these prefixes is taken as the path of a SQLite file.
  const std::string t = NameKey(target);
  if (t.rfind("POSTGRES", 0) == 0) return kDialectPostgreSQL;
  if (t.rfind("MYSQL://", 0) == 0 || t.rfind("MARIADB://", 0) == 0) return kDialectMySQL;
  if (t.rfind("CSV:", 0) == 0) return csvDialect;
  return kDialectSQLite;
}

// Thrown and caught inside LoadTable when the progress callback asks to stop, so that a cancel
// takes the same way out as an error: stop the pipe, join the thread, roll back.
struct TCancelled {};

// Rows that passed every check, handed from the reading thread to the
// sending one in batches of their engine texts. At most a few batches wait,
// so memory stays bounded whatever the file's size.
class TRowPipe {
 public:
  // Unwinds the reading thread out of Add, Note or Finish. It carries no message because the
  // sending side, which called Stop, already knows the reason.
  struct TStopped {};
  struct TBatch {
    std::string Bytes;                 // every value's text, one after another
    std::vector<std::uint32_t> Ends;   // where each value ends in Bytes
    std::vector<char> Nulls;
    std::size_t Columns = 0, Rows = 0;
    std::uint64_t Read = 0, BytesRead = 0;  // progress when it was handed on
    // Values lie row by row, so one begins where the one before it ends: with 2 columns, row 1
    // column 0 is value 2 and starts at Ends[1]. The cells are views into Bytes and hold only
    // while this batch is neither refilled nor destroyed. The caller's vector must already have
    // Columns elements.
    void Row(std::size_t r, std::vector<TCell>& cells) const {
      for (std::size_t c = 0; c < Columns; ++c) {
        const std::size_t i = r * Columns + c;
        const std::uint32_t begin = i ? Ends[i - 1] : 0;
        cells[c] = {Nulls[i] != 0, std::string_view(Bytes).substr(begin, Ends[i] - begin)};
      }
    }
  };

  explicit TRowPipe(std::size_t columns) : columns_(columns) { Fresh(); }

  // The reading side. Add throws TStopped once the sending side has given up.
  void Add(const std::vector<TCell>& cells) {
    for (const TCell& cell : cells) {
      filling_.Bytes.append(cell.Text);
      filling_.Ends.push_back(static_cast<std::uint32_t>(filling_.Bytes.size()));
      filling_.Nulls.push_back(cell.Null);
    }
    // The size is tested after the whole row is in, so a row is not split between batches, and a
    // batch may pass kBytes by up to its last row. A batch closes at 4096 rows or beyond 4 MiB of
    // text, whichever comes first.
    if (++filling_.Rows == kRows || filling_.Bytes.size() > kBytes) Hand();
  }
  // Progress, handed on now and then even when no row passes (a file of
  // rejects), so that the sending side can show it and stop the reading.
  void Note(std::uint64_t read, std::uint64_t bytes) {
    // Checked without the mutex because this runs in the reading loop. It ends the reading of a
    // file whose rows all fail, which might otherwise go a long time without entering Hand.
    if (stopping_.load(std::memory_order_relaxed)) throw TStopped();
    filling_.Read = read;
    filling_.BytesRead = bytes;
    // Counted from the last hand-over. In a file of rejects the notes at 4096, 8192 and 12288
    // records pass by, and the one at 16384 hands on a batch with no rows, just progress.
    if (read - handedRead_ >= kRows * 4) Hand();
  }
  void Finish(std::exception_ptr error) {
    // With an error the half-filled batch is dropped, since the table is going to be rolled back.
    // Skipping Hand also means that no TStopped can be thrown here, which matters because the
    // reading thread calls this from its last catch block, and an exception leaving a thread ends
    // the program.
    if (!error) Hand();
    std::lock_guard<std::mutex> lock(mutex_);
    error_ = error;
    finished_ = true;
    changed_.notify_all();
  }

  // The sending side: the next batch, false at the end; the reading side's
  // error is raised here.
  bool Next(TBatch& batch) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Waiting batches are delivered before the end or the error is looked at, so a finished reader
    // does not cut off rows that are still queued.
    changed_.wait(lock, [&] { return !ready_.empty() || finished_; });
    if (!ready_.empty()) {
      batch = std::move(ready_.front());
      ready_.pop_front();
      // Wakes a Hand that waits for room. Both sides wait on the same condition variable, each
      // with its own predicate, hence notify_all.
      changed_.notify_all();
      return true;
    }
    if (error_) std::rethrow_exception(error_);
    return false;
  }
  // Must be called before the reading thread is joined on a failure: a Hand blocked on a full
  // queue wakes up here, sees stopped_ and throws. Without it the join would wait for ever.
  void Stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    stopped_ = true;
    ready_.clear();
    changed_.notify_all();
  }

 private:
  static constexpr std::size_t kRows = 4096;
  static constexpr std::size_t kBytes = 4u << 20;
  // With three batches waiting, one being filled and one being sent, five at most exist at a time.
  static constexpr std::size_t kWaiting = 3;

  void Fresh() {
    filling_ = TBatch();
    filling_.Columns = columns_;
  }
  void Hand() {
    // Nothing read yet means nothing to report. A batch without rows but with a read count still
    // goes through, because it carries progress.
    if (filling_.Rows == 0 && filling_.Read == 0) return;
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return ready_.size() < kWaiting || stopped_; });
    if (stopped_) throw TStopped();
    const std::uint64_t read = filling_.Read, bytes = filling_.BytesRead;
    handedRead_ = read;
    ready_.push_back(std::move(filling_));
    changed_.notify_all();
    lock.unlock();
    Fresh();
    // The new batch starts from the last known progress, so one that fills up before the next Note
    // does not report a count of zero.
    filling_.Read = read;
    filling_.BytesRead = bytes;
  }

  std::size_t columns_;
  TBatch filling_;
  std::mutex mutex_;
  // Signals batches added, batches taken, the end and the stop; the mutex guards ready_, error_,
  // finished_ and stopped_. filling_ and handedRead_ need no lock once reading has begun, because
  // the reading side alone uses them from then on.
  std::condition_variable changed_;
  std::deque<TBatch> ready_;
  std::exception_ptr error_;
  bool finished_ = false;
  bool stopped_ = false;
  std::atomic<bool> stopping_{false};  // stopped_, read without the lock
  std::uint64_t handedRead_ = 0;
};

// One form to load: its file, its table and what each column accepts.
struct TFormLoad {
  TFormRec* Form = nullptr;
  std::string FormName;  // UTF-8
  std::string File;
  TTargetTable Table;
  // The columns a row sends, by index among Table's: a computed column is
  // left out.
  TTargetTable Insert;
  std::vector<std::size_t> Sent;
  std::vector<TColumnRule> Rules;
  // The computed columns' checks, by column: the engine fills them, so a
  // row whose stored value is not the formula's is rejected.
  std::vector<std::pair<std::size_t, std::shared_ptr<const TFormulaCheck>>> Checks;
  std::vector<std::size_t> Widths;  // the fields' lengths, for fixed files
  std::vector<std::size_t> KeyColumns;
  TExportFormat Format;
  std::string FormatText;
  std::uint64_t FileBytes = 0;
};

// A foreign key between two loaded (or existing) tables, by column index.
struct TLinkLoad {
  std::size_t Child = 0;
  std::string Parent;  // the parent's table
  std::string ParentForm;
  std::vector<std::size_t> ChildColumns;
  bool Nullable = true;  // every child column may be NULL
};

class TLoader {
 public:
  TLoader(TDEInfoRec& db, const TLoadOptions& options, const std::function<void(const std::string&)>& note,
          const std::function<bool(const TLoadProgress&)>& progress)
      : db_(db), options_(options), note_(note), progress_(progress), decoder_(options.Encoding) {
    TTargetOptions target;
    target.Names = options.Names;
    target.Encoding = options.Encoding;
    target.YesNo = options.YesNo;
    target.TimeColumns = options.TimeColumns;
    target.ComputedColumns = options.ComputedColumns;
    // The dialect comes from the target's text alone, so the script and the column rules can be
    // planned, and a dry run made, with no connection open.
    dialect_ = DialectOfTarget(options.Target, options.CsvDialect);
    script_ = std::make_unique<TTargetScript>(db, SQLDialects()[dialect_], target);
  }

  TLoadOutcome Run() {
    outcome_.Database = db_.GetName();
    outcome_.Target = TargetWithoutPassword(options_.Target);
    MatchFiles();
    PlanForms();
    OrderParentsFirst();
    // Links store positions in loads_, so the order has to be settled first. DecideFormats in turn
    // needs the rules and widths that PlanForms gathered.
    PlanLinks();
    DecideFormats();
    // A dry run leaves before the target is opened: LoadTable gets a null target, does the full
    // reading and checking, and writes no reject files.
    if (options_.DryRun) {
      for (std::size_t i = 0; i < loads_.size() && !outcome_.Cancelled; ++i) LoadTable(i, nullptr);
      return outcome_;
    }
    // Comes before the target is opened, since opening could already touch the file. It relies on
    // MatchFiles having noted the export files as inputs.
    RefuseInputAsTarget();
    target_ = OpenLoadTarget(options_.Target, options_.CsvDialect);
    CheckTables();
    const TTargetScript::TScriptParts parts = script_->Parts(Forms());
    if (options_.Mode == TLoadMode::Create) CreateTables(parts.Tables);
    // In replace mode the foreign keys go before the first table is refilled and are made again
    // after the last. In between, a parent's old rows can be removed while child rows still name
    // them.
    if (options_.Mode == TLoadMode::Replace)
      for (const std::string& s : parts.DropForeignKeys) target_->Execute(s);
    // A trigger that fills a derived field would change the rows loaded:
    // it is made after them, and one there already is dropped until then.
    if (options_.Mode != TLoadMode::Create)
      for (const std::string& s : parts.DropTriggers) target_->Execute(s);
    // LoadTable stores the standard exceptions of its transfer in the table's outcome, and the
    // next table still gets its turn. What arrives here was thrown outside that part, for instance
    // while the keys already in the target were being read.
    try {
      for (std::size_t i = 0; i < loads_.size() && !outcome_.Cancelled; ++i) LoadTable(i, target_.get());
    } catch (...) {
      if (options_.Mode != TLoadMode::Create) MakeTriggersAgain(parts.Triggers);
      throw;
    }
    // Reached after a cancel too: the loop above just ends early, and the indexes, foreign keys,
    // views and triggers are still made for the tables as they stand. A failing statement is noted
    // in outcome_ and the next one is tried.
    if (options_.Mode == TLoadMode::Create)
      for (const std::string& s : parts.Indexes) Finally(s);
    if (options_.Mode != TLoadMode::Append)
      for (const std::string& s : parts.ForeignKeys) Finally(s);
    if (options_.Mode == TLoadMode::Create)
      for (const std::string& s : parts.Views) Finally(s);
    for (const std::string& s : parts.Triggers) Finally(s);
    target_->Finish();
    return outcome_;
  }

 private:
  std::vector<TFormRec*> Forms() const {
    std::vector<TFormRec*> forms;
    for (const TFormLoad& l : loads_) forms.push_back(l.Form);
    return forms;
  }

  // The tables' statements, in transactions of a bounded number of
  // statements where the engine's DDL is transactional: one commit (and
  // one flush to disk) per batch instead of per table, and never more
  // locks at once than a server allows by default.
  void CreateTables(const std::vector<std::string>& statements) {
    const TSQLDialect& d = SQLDialects()[dialect_];
    // An empty begin or commit text in the dialect turns the batches off, as does a CSV target,
    // whose dialect merely shapes the script.
    const bool batches = *d.BeginTransaction && *d.CommitTransaction && NameKey(options_.Target).rfind("CSV:", 0) != 0;
    constexpr std::size_t kStatementsPerTransaction = 500;
    for (std::size_t i = 0; i < statements.size(); ++i) {
      if (batches && i % kStatementsPerTransaction == 0) target_->Execute(d.BeginTransaction);
      target_->Execute(statements[i]);
      // With 1200 statements, transactions open before numbers 0, 500 and 1000 and close after
      // 499, 999 and 1199. The test for the last statement closes the short final batch.
      if (batches && (i + 1 == statements.size() || (i + 1) % kStatementsPerTransaction == 0))
        target_->Execute(d.CommitTransaction);
    }
  }

  // A statement after the rows: its failure is the load's, not a table's.
  void Finally(const std::string& statement) {
    try {
      target_->Execute(statement);
    } catch (const ELoadError& e) {
      outcome_.Errors.push_back(e.what());
    }
  }

  // The triggers dropped before the rows, made again when the load stops
  // on an error: each one tried, the load's own error kept.
  void MakeTriggersAgain(const std::vector<std::string>& statements) noexcept {
    for (const std::string& s : statements) {
      try {
        target_->Execute(s);
      } catch (const std::exception& e) {
        // Storing the message can itself throw when memory runs out. In a noexcept function that
        // would end the program and lose the load's own error, so the message is given up instead.
        try {
          outcome_.Errors.push_back(e.what());
        } catch (...) {
        }
      }
    }
  }

  // A SQLite target that is one of the files the load or the dictionary
  // reads would be written over.
  void RefuseInputAsTarget() const {
    std::string path = options_.Target;
    // The prefix is seven characters long, so "sqlite:out.db" is checked as "out.db". The CSV test
    // in the other branch is needed because a CSV target may also have the SQLite dialect.
    if (NameKey(path).rfind("SQLITE:", 0) == 0) path = path.substr(7);
    else if (dialect_ != kDialectSQLite || NameKey(path).rfind("CSV:", 0) == 0) return;
    const std::string input = platform::InputFileName(path);
    if (!input.empty()) throw ELoadError("the target " + path + " is a file the load reads (" + input + ")");
    const std::string conflict = platform::ReservedNameConflict(path);
    if (!conflict.empty()) throw ELoadError("the target " + path + ": " + conflict);
  }

  // ---- Which file is whose ----

  void MatchFiles() {
    // Keys are form names and data file names without extension. emplace keeps the first entry, so
    // when two forms share a key the one listed earlier has it.
    std::unordered_map<std::string, TFormRec*> byName;
    for (TFormRec* form : script_->ListedForms()) {
      // A second form over another form's data file is a view of that
      // form's table: its records are that form's, loaded there once.
      TFormRec* base = script_->ViewBase(*form);
      TFormRec* holder = base ? base : form;
      byName.emplace(NameKey(form->Name), holder);
      const std::string stem = Stem(form->FileName.str());
      if (!stem.empty()) byName.emplace(NameKey(stem), holder);
    }
    std::map<TFormRec*, std::string> files;
    // The same path given twice for a form is accepted once. Two different paths stop the load,
    // whether they came from --file, from --data or through a view that leads to the same base
    // form.
    auto take = [&](TFormRec* form, const std::string& path) {
      const auto [at, fresh] = files.emplace(form, path);
      if (!fresh && at->second != path)
        throw ELoadError("form " + decoder_.Decode(form->Name) + " has two files: " + at->second + " and " + path);
    };
    for (const auto& [formName, path] : options_.Files) {
      const auto it = byName.find(NameKey(formName));
      if (it == byName.end()) throw ELoadError("--file " + formName + "=" + path + ": the database has no such form");
      if (!platform::IsRegularFile(path)) throw ELoadError(path + ": no such file");
      take(it->second, path);
    }
    for (const std::string& data : options_.Data) {
      std::vector<std::string> paths;
      if (platform::IsDirectory(data)) {
        std::vector<std::string> names;
        if (!platform::ListDirectory(data, names)) throw ELoadError(data + ": the folder cannot be read");
        // Sorting makes the order in which files are matched, and so the first error reported,
        // independent of the order the file system lists them in.
        std::sort(names.begin(), names.end());
        for (const std::string& n : names)
          if (!n.empty() && n[0] != '.' && platform::IsRegularFile(JoinPath(data, n))) paths.push_back(JoinPath(data, n));
      } else if (platform::IsRegularFile(data)) {
        paths.push_back(data);
      } else {
        throw ELoadError(data + ": no such file or folder");
      }
      for (const std::string& path : paths) {
        const auto it = byName.find(NameKey(Stem(path)));
        if (it == byName.end())
          throw ELoadError(path + ": matches no form of the database (by form name or data file name); "
                           "name its form with --file FORM=PATH");
        take(it->second, path);
      }
    }
    if (files.empty()) throw ELoadError("no export file given (--data or --file)");
    // Outputs never replace what the load reads (a report or CSV file of
    // the same name as an export file).
    for (const auto& [form, path] : files) {
      platform::TFileId id;
      if (platform::FileIdentity(path, id)) platform::NoteInputFile(id, path);
    }
    // Walks the script's list of forms instead of the map, whose order is that of pointers and
    // could change between runs.
    for (TFormRec* form : script_->ListedForms()) {
      const auto it = files.find(form);
      if (it == files.end()) continue;
      TFormLoad l;
      l.Form = form;
      l.FormName = decoder_.Decode(form->Name);
      l.File = it->second;
      loads_.push_back(std::move(l));
    }
  }

  // ---- What each column accepts ----

  void PlanForms() {
    for (TFormLoad& l : loads_) {
      const auto columns = script_->TableColumns(*l.Form);
      if (columns.empty()) throw ELoadError(l.File + ": form " + l.FormName + " has no stored field, so no table");
      l.Table.Name = script_->TableName(*l.Form);
      l.Table.Quoted = script_->QuotedName(l.Table.Name);
      l.Insert.Name = l.Table.Name;
      l.Insert.Quoted = l.Table.Quoted;
      for (const auto& c : columns) {
        if (!c.Computed) {
          // Taken before the column is added to Table, so the size is this column's index.
          l.Sent.push_back(l.Table.Columns.size());
          l.Insert.Columns.push_back(c.Name);
          l.Insert.QuotedColumns.push_back(script_->QuotedName(c.Name));
        }
        l.Insert.Partial = l.Insert.Partial || c.Computed;
        l.Table.Columns.push_back(c.Name);
        l.Table.QuotedColumns.push_back(script_->QuotedName(c.Name));
        TColumnRule r;
        r.Name = c.Name;
        r.FieldName = decoder_.Decode(std::string(c.Field->NameAsRead()));
        r.NotNull = c.NotNull;
        r.Key = c.Key;
        r.Choices = c.Choices;
        r.Lower = c.Lower;
        r.Upper = c.Upper;
        switch (c.Kind) {
          case TTargetScript::TColumnKind::Text:
            r.Kind = TColumnRule::TKind::Text;
            r.MaxChars = c.Length;
            break;
          case TTargetScript::TColumnKind::Integer:
            r.Kind = TColumnRule::TKind::Integer;
            r.Precision = c.Precision;
            // The range follows the width of the target's integer column: 2 bytes give -32768 to
            // 32767, 4 bytes the 32-bit range, and other widths the full 64-bit range.
            r.Min = c.IntegerBytes == 2 ? -32768 : c.IntegerBytes == 4 ? -2147483648LL : INT64_MIN;
            r.Max = c.IntegerBytes == 2 ? 32767 : c.IntegerBytes == 4 ? 2147483647LL : INT64_MAX;
            break;
          case TTargetScript::TColumnKind::Decimal:
            r.Kind = TColumnRule::TKind::Decimal;
            r.Precision = c.Precision;
            r.Scale = c.Scale;
            break;
          case TTargetScript::TColumnKind::Float:
            r.Kind = TColumnRule::TKind::Float;
            break;
          case TTargetScript::TColumnKind::Date:
            r.Kind = TColumnRule::TKind::Date;
            break;
          case TTargetScript::TColumnKind::Boolean:
            r.Kind = TColumnRule::TKind::Boolean;
            r.TrueText = SQLDialects()[dialect_].BooleanTrue;
            r.FalseText = SQLDialects()[dialect_].BooleanFalse;
            break;
          case TTargetScript::TColumnKind::Time:
            r.Kind = TColumnRule::TKind::Time;
            break;
        }
        if (c.Key) l.KeyColumns.push_back(l.Rules.size());
        l.Rules.push_back(std::move(r));
        l.Widths.push_back(c.Field->Length);
      }
      // A second pass, because a formula may refer to a column that comes after its own and the
      // check works with the complete set of rules.
      for (std::size_t i = 0; i < columns.size(); ++i)
        if (columns[i].Computed) PlanCheck(l, columns, i);
    }
  }

  // The check of a computed column against the stored values; a formula
  // the check cannot follow stops the load before anything is written.
  void PlanCheck(TFormLoad& l, const std::vector<TTargetScript::TTargetColumn>& columns, std::size_t column) {
    const TFieldRec& field = *columns[column].Field;
    TFormula formula = ParseFormula(field.Derivation, *l.Form, db_, &formulaNames_);
    std::string problem = formula.Ok() ? std::string() : formula.Error();
    // Stays null on both ways to fail, a formula that does not parse and one that Make cannot turn
    // into a check. In both cases problem holds the reason for the message below.
    std::unique_ptr<TFormulaCheck> check;
    if (formula.Ok()) {
      TFormulaCheck::TContext context;
      context.Dialect = &SQLDialects()[dialect_];
      context.Rules = &l.Rules;
      // Gives the index of a field's column, or -1 for a field that has none in this table.
      context.Column = [&](const TFieldRec& f) {
        for (std::size_t i = 0; i < columns.size(); ++i)
          if (columns[i].Field == &f) return static_cast<int>(i);
        return -1;
      };
      context.Decode = [this](const std::string& text) { return decoder_.Decode(text); };
      context.Database = &db_;
      context.Names = &formulaNames_;
      check = TFormulaCheck::Make(*formula.Root, *l.Form, column, context, problem);
    }
    if (!check)
      throw ELoadError("form " + l.FormName + ", field " + l.Rules[column].FieldName +
                       ": --computed-columns leaves it to the engine, but the stored values cannot be checked "
                       "against its derivation (" + problem + "); load without --computed-columns");
    l.Checks.emplace_back(column, std::move(check));
  }

  // Parents before children, so that a child's rows find their parents;
  // a cycle keeps the list order.
  void OrderParentsFirst() {
    const auto links = script_->RelationshipLinks(Forms());
    std::vector<TFormLoad> ordered;
    std::vector<bool> placed(loads_.size(), false);
    auto indexOf = [&](const TFormRec* f) -> std::size_t {
      for (std::size_t i = 0; i < loads_.size(); ++i)
        if (loads_[i].Form == f) return i;
      return loads_.size();
    };
    // A round places the forms whose parents are placed already. With a child listed before its
    // parent, round 0 passes the child by and places the parent, and round 1 places the child.
    for (std::size_t round = 0; ordered.size() < loads_.size(); ++round) {
      bool progress = false;
      for (std::size_t i = 0; i < loads_.size(); ++i) {
        if (placed[i]) continue;
        bool ready = true;
        for (const auto& link : links) {
          if (!link.ForeignKey || link.Child != loads_[i].Form || link.Parent == link.Child) continue;
          const std::size_t p = indexOf(link.Parent);
          // A parent outside this load has the index loads_.size() and does not hold its child
          // back. A form linked to itself was skipped above, since it would wait for itself.
          if (p < loads_.size() && !placed[p]) ready = false;
        }
        if (ready || round > loads_.size()) {
          placed[i] = true;
          ordered.push_back(loads_[i]);
          progress = true;
        }
      }
      // Placing one form of the cycle can free the others, so the next round goes back to the
      // normal rule. It also guarantees that the outer loop ends, as each round places at least
      // one form.
      if (!progress) {  // a cycle: the first one left goes next
        for (std::size_t i = 0; i < loads_.size(); ++i)
          if (!placed[i]) {
            placed[i] = true;
            ordered.push_back(loads_[i]);
            break;
          }
      }
    }
    loads_ = std::move(ordered);
  }

  void PlanLinks() {
    for (const auto& link : script_->RelationshipLinks(Forms())) {
      if (!link.ForeignKey) continue;
      std::size_t child = loads_.size();
      for (std::size_t i = 0; i < loads_.size(); ++i)
        if (loads_[i].Form == link.Child) child = i;
      if (child == loads_.size()) continue;
      TLinkLoad l;
      l.Child = child;
      l.Parent = script_->TableName(*link.Parent);
      l.ParentForm = decoder_.Decode(link.Parent->Name);
      const auto columns = script_->TableColumns(*link.Child);
      for (const TFieldRec* f : link.ChildFields)
        for (std::size_t c = 0; c < columns.size(); ++c)
          if (columns[c].Field == f) {
            l.ChildColumns.push_back(c);
            // One NOT NULL column is enough: LoadTable could not clear such a link, so it rejects
            // a row without a parent instead of sending NULLs.
            if (columns[c].NotNull) l.Nullable = false;
          }
      links_.push_back(std::move(l));
    }
  }

  // ---- How each file is written ----

  void DecideFormats() {
    // A form named in the layout file follows it whatever the format option says. The option, or
    // the look at the file itself, decides for the rest.
    std::map<std::string, std::vector<TLayoutEntry>> layouts;
    if (!options_.LayoutFile.empty())
      for (TLayoutEntry& e : ReadLayoutFile(options_.LayoutFile)) layouts[NameKey(e.Form)].push_back(std::move(e));
    for (TFormLoad& l : loads_) {
      l.FileBytes = FileSize(l.File);
      std::vector<std::string> names;
      for (const TColumnRule& r : l.Rules) names.push_back(r.FieldName);
      const auto layout = layouts.find(NameKey(l.FormName));
      if (layout != layouts.end()) {
        l.Format.Layout = TExportFormat::TLayout::Fixed;
        l.Format.Slices.assign(l.Rules.size(), {});
        std::vector<bool> given(l.Rules.size(), false);
        for (const TLayoutEntry& e : layout->second) {
          std::size_t c = 0;
          while (c < l.Rules.size() && NameKey(l.Rules[c].FieldName) != NameKey(e.Field)) ++c;
          if (c == l.Rules.size())
            throw ELoadError(options_.LayoutFile + " line " + std::to_string(e.Line) + ": form " + l.FormName +
                             " has no stored field " + e.Field);
          // A second line for the same field replaces the first. The given flags then find the
          // fields without a line, which would otherwise be read from an empty slice.
          l.Format.Slices[c] = {e.Start, e.Width};
          given[c] = true;
        }
        for (std::size_t c = 0; c < given.size(); ++c)
          if (!given[c])
            throw ELoadError(options_.LayoutFile + ": no line for " + l.FormName + "." + l.Rules[c].FieldName);
        l.FormatText = DescribeFormat(l.Format) + " (layout file)";
      } else if (options_.Format == TFormatChoice::Fixed) {
        // Fields follow one another without gaps, so widths of 5, 10 and 3 start at 0, 5 and 15.
        std::size_t start = 0;
        for (const std::size_t w : l.Widths) {
          l.Format.Slices.push_back({start, w});
          start += w;
        }
        l.Format.Layout = TExportFormat::TLayout::Fixed;
        l.FormatText = DescribeFormat(l.Format);
      } else {
        TSniffResult sniffed = SniffExportFormat(l.File, names, l.Widths);
        if (options_.Format == TFormatChoice::Delimited && sniffed.Format.Layout != TExportFormat::TLayout::Delimited)
          throw ELoadError(l.File + ": no delimiter splits its lines into the " + std::to_string(names.size()) +
                           " fields of form " + l.FormName);
        l.Format = std::move(sniffed.Format);
        l.FormatText = std::move(sniffed.Description);
      }
      if (note_) note_(l.File + ": form " + l.FormName + ", " + l.FormatText);
    }
  }

  // Zero when the status cannot be had. The size serves progress figures and the guess at the
  // number of keys, not the reading itself.
  static std::uint64_t FileSize(const std::string& path) {
    platform::TFileStatus st;
    return platform::FileStatus(path, st) == 0 ? st.Size : 0;
  }

  // ---- The tables as the target has them ----

  void CheckTables() {
    for (const TFormLoad& l : loads_) {
      const std::vector<std::string> there = target_->ExistingColumns(l.Table.Name);
      if (options_.Mode == TLoadMode::Create) {
        if (!there.empty())
          throw ELoadError("table " + l.Table.Name + " already exists in the target; load with --mode append or "
                           "--mode replace, or into an empty database");
        continue;
      }
      if (there.empty()) {
        if (target_->Dialect() == options_.CsvDialect && NameKey(options_.Target).rfind("CSV:", 0) == 0) continue;
        throw ELoadError("table " + l.Table.Name + " is not in the target; load with --mode create");
      }
      // Runs to the longer of the two lists, so an extra column on either side shows up as a
      // difference against "(none)". The order counts as well as the names; letter case does not.
      for (std::size_t c = 0; c < std::max(there.size(), l.Table.Columns.size()); ++c) {
        const std::string want = c < l.Table.Columns.size() ? l.Table.Columns[c] : "(none)";
        const std::string have = c < there.size() ? there[c] : "(none)";
        if (NameKey(want) != NameKey(have))
          throw ELoadError("table " + l.Table.Name + ": column " + std::to_string(c + 1) + " is " + have +
                           " in the target, the script makes " + want);
      }
    }
  }

  // ---- The rows ----

  static std::string KeyOf(const std::vector<std::string>& values, const std::vector<std::size_t>& columns) {
    std::string k;
    for (const std::size_t c : columns) {
      k += values[c];
      // The separator keeps composite keys apart: without it ("1", "23") and ("12", "3") would
      // both be "123". The loops that read keys from the target build the same form, and a change
      // here must be made there too, or existing keys would no longer match.
      k += '\x1f';
    }
    return k;
  }

  void LoadTable(std::size_t index, TLoadTarget* target) {
    TFormLoad& l = loads_[index];
    TTableOutcome t;
    t.Form = l.FormName;
    t.Table = l.Table.Name;
    t.File = l.File;
    t.Format = l.FormatText;
    const auto started = std::chrono::steady_clock::now();

    // Keys already in the table (append), and the parents' keys.
    std::unordered_set<std::string>& keys = keySets_[l.Table.Name];
    // Room for the rows the file holds at a short row's size, so that the
    // set is not rebuilt again and again as it grows.
    if (!l.KeyColumns.empty()) keys.reserve(keys.size() + std::min<std::uint64_t>(l.FileBytes / 64, 1u << 24));
    if (target && options_.Mode == TLoadMode::Append && !l.KeyColumns.empty()) {
      std::vector<std::string> quoted;
      for (const std::size_t c : l.KeyColumns) quoted.push_back(l.Table.QuotedColumns[c]);
      target->ReadRows(l.Table, quoted, [&](const std::vector<std::string>& row) {
        std::string k;
        for (const std::string& v : row) k += v + '\x1f';
        keys.insert(std::move(k));
      });
    }
    std::vector<const TLinkLoad*> links;
    for (const TLinkLoad& link : links_)
      if (link.Child == index) {
        links.push_back(&link);
        ParentKeys(link, target);
      }

    TExportReader reader(l.File, l.Format);
    const std::string rejectsDir = JoinPath(outcome_.ReportDir, "rejects");
    std::unique_ptr<TReplacingOutput> rejects, why, orphans;
    const std::string stem = SafeStem(l.FormName);
    // Called on the reading thread alone. The record's raw text goes to one file and the
    // explanation to another, both opened at the first reject, so a table without rejects leaves
    // neither. The count is kept in a dry run as well.
    auto reject = [&](const TExportRecord& r, const std::string& field, std::string_view value,
                      const std::string& reason) {
      ++t.Rejected;
      ++t.Reasons[(field.empty() ? std::string() : field + ": ") + ReasonKind(reason)];
      if (options_.DryRun) return;
      if (!rejects) {
        // The report folder comes first, since the rejects folder lies inside it.
        MakeDirectory(outcome_.ReportDir);
        MakeDirectory(rejectsDir);
        rejects = std::make_unique<TReplacingOutput>(JoinPath(rejectsDir, stem + ".txt"));
        why = std::make_unique<TReplacingOutput>(JoinPath(rejectsDir, stem + ".why.csv"));
        why->Write("line,field,value,reason\r\n");
      }
      rejects->Write(r.Raw);
      rejects->Write("\r\n");
      why->Write(std::to_string(r.Line) + "," + CsvField(field) + "," + CsvField(Latin1Safe(value)) + "," +
                 CsvField(reason) + "\r\n");
    };

    std::string decoded, reason;
    TExportRecord record;
    std::vector<const std::unordered_set<std::string>*> parentKeys;
    for (const TLinkLoad* link : links) parentKeys.push_back(&keySets_[link->Parent]);
    TRowPipe pipe(l.Rules.size());
    // Reading, decoding, typing and checking on a thread of their own; this
    // thread sends the rows that passed, so that the engine's work and ours
    // overlap.
    std::thread reading([&] {
      try {
        std::vector<std::string> typed(l.Rules.size());
        std::vector<TCell> cells(l.Rules.size());
          const bool fixed = l.Format.Layout == TExportFormat::TLayout::Fixed;
          while (reader.Next(record)) {
            ++t.Read;
            // The mask is 4095, so progress is noted at every 4096th record read, accepted or not.
            if ((t.Read & 0xFFF) == 0) pipe.Note(t.Read, reader.BytesRead());
            if (!record.Fault.empty()) {
              reject(record, "", {}, record.Fault);
              continue;
            }
            if (record.Values.size() != l.Rules.size()) {
              reject(record, "", {},
                     std::to_string(record.Values.size()) + " values, form " + l.FormName + " has " +
                         std::to_string(l.Rules.size()) + " stored fields");
              continue;
            }
            bool ok = true;
            // Stops at the first column that fails, so a record yields one reject with one reason
            // even if several of its values are bad.
            for (std::size_t c = 0; c < l.Rules.size() && ok; ++c) {
              std::string_view raw = record.Values[c];
              if (fixed)  // fixed files pad every value with blanks
                while (!raw.empty() && raw.back() == ' ') raw.remove_suffix(1);
              if (!decoder_.DecodeStrict(raw, decoded)) {
                reject(record, l.Rules[c].FieldName, raw, "a byte has no character in " + options_.Encoding);
                ok = false;
                break;
              }
              switch (TypeValue(l.Rules[c], decoded, options_.Values, typed[c], reason)) {
                case TValueResult::Value:
                  cells[c] = {false, {}};
                  break;
                case TValueResult::Null:
                  cells[c] = {true, {}};
                  // typed is reused from record to record. Clearing it keeps leftover text out of
                  // the checks and keys that read typed below.
                  typed[c].clear();
                  break;
                case TValueResult::Reject:
                  reject(record, l.Rules[c].FieldName, raw, reason);
                  ok = false;
                  break;
              }
            }
            // A computed column: the engine's value must be the one stored.
            for (std::size_t k = 0; k < l.Checks.size() && ok; ++k) {
              const std::size_t c = l.Checks[k].first;
              if (l.Checks[k].second->Check(typed, cells, reason)) continue;
              reject(record, l.Rules[c].FieldName, record.Values[c], reason);
              ok = false;
            }
            if (!ok) continue;
            // The primary key: present and not seen before.
            if (!l.KeyColumns.empty()) {
              std::string k = KeyOf(typed, l.KeyColumns);
              // The set holds the keys accepted so far and, in append mode, those already in the
              // table. Of two records with the same key the first wins and the later one is
              // rejected.
              if (keys.count(k)) {
                std::string names;
                for (const std::size_t c : l.KeyColumns) names += (names.empty() ? "" : ", ") + l.Rules[c].FieldName;
                reject(record, l.Rules[l.KeyColumns[0]].FieldName, record.Values[l.KeyColumns[0]],
                       "duplicate key (" + names + ")");
                continue;
              }
              // Entered before the parents are looked up, so in a table linked to itself a row
              // that names itself finds its parent. Other rows of the same file are found only if
              // they came earlier.
              keys.insert(std::move(k));
            }
            // Parents: a link whose values name no parent row is an orphan.
            bool rejected = false;
            for (std::size_t k = 0; k < links.size(); ++k) {
              const TLinkLoad* link = links[k];
              // A link with a NULL in one of its columns is not checked, as a SQL foreign key by
              // default does not check it either.
              bool anyNull = false;
              for (const std::size_t c : link->ChildColumns) anyNull |= cells[c].Null;
              if (anyNull) continue;
              if (parentKeys[k]->count(KeyOf(typed, link->ChildColumns))) continue;
              std::string fields;
              for (const std::size_t c : link->ChildColumns) fields += (fields.empty() ? "" : ", ") + l.Rules[c].FieldName;
              if (options_.RejectOrphans || !link->Nullable) {
                reject(record, l.Rules[link->ChildColumns[0]].FieldName, record.Values[link->ChildColumns[0]],
                       "no row of " + link->ParentForm + " has this " + fields);
                rejected = true;
                break;
              }
              // Counts links, not rows: a record whose two links both lack a parent adds two.
              ++t.Orphans;
              if (!options_.DryRun) {
                if (!orphans) {
                  MakeDirectory(outcome_.ReportDir);
                  MakeDirectory(rejectsDir);
                  orphans = std::make_unique<TReplacingOutput>(JoinPath(rejectsDir, stem + ".orphans.csv"));
                  orphans->Write("line,fields,values,parent\r\n");
                }
                std::string values;
                for (const std::size_t c : link->ChildColumns) values += (values.empty() ? "" : ", ") + typed[c];
                orphans->Write(std::to_string(record.Line) + "," + CsvField(fields) + "," + CsvField(values) + "," +
                               CsvField(link->ParentForm) + "\r\n");
              }
              // The row is kept and the link cleared. A later link that shares one of these
              // columns then sees a NULL and is passed over. typed keeps the original text.
              for (const std::size_t c : link->ChildColumns) cells[c] = {true, {}};
            }
            if (rejected) {
              // The record is not loaded, so its key must go: otherwise a later record with the
              // same key would be refused as a duplicate, and child rows would find a parent that
              // is not there.
              if (!l.KeyColumns.empty()) keys.erase(KeyOf(typed, l.KeyColumns));
              continue;
            }
            // Until now the cells held just their NULL flags. They become views into typed at the
            // last moment, after orphaned links were cleared, and Add copies the text before the
            // next record overwrites it.
            for (std::size_t c = 0; c < cells.size(); ++c)
              if (!cells[c].Null) cells[c].Text = typed[c];
            pipe.Add(cells);
          }
        // Sets the final figures, so that the batch handed on by Finish reports the whole file
        // even when its last records were rejects.
        pipe.Note(t.Read, reader.BytesRead());
        pipe.Finish(nullptr);
      } catch (const TRowPipe::TStopped&) {
      } catch (...) {
        // The exception crosses to the sending thread, where Next raises it again and the handlers
        // below roll the table back.
        pipe.Finish(std::current_exception());
      }
    });
    bool begun = false;
    try {
      if (target) {
        target->Begin(l.Insert, options_.Mode == TLoadMode::Replace);
        begun = true;
      }
      std::vector<TCell> cells(l.Rules.size());
      std::vector<TCell> sent(l.Sent.size());
      // Without computed columns the row goes out as it is, and the copy into sent is spared.
      const bool all = l.Sent.size() == cells.size();
      TRowPipe::TBatch batch;
      while (pipe.Next(batch)) {
        for (std::size_t r = 0; r < batch.Rows; ++r) {
          batch.Row(r, cells);
          if (!target) continue;
          if (all) {
            target->Row(cells);
            continue;
          }
          for (std::size_t k = 0; k < sent.size(); ++k) sent[k] = cells[l.Sent[k]];
          target->Row(sent);
        }
        t.Loaded += batch.Rows;
        if (!Progress(index, l, batch.Read, batch.BytesRead)) throw TCancelled();
      }
      // Next has returned false, so the thread is about to end. The join must come before the
      // reject writers and the counts are used here, because that thread was writing them.
      reading.join();
      if (target) target->Commit();
      // After the commit there is nothing left to undo, so a failure while the lists below are
      // written must not call Rollback.
      begun = false;
      if (rejects) {
        rejects->Commit();
        why->Commit();
      }
      if (orphans) orphans->Commit();
    } catch (const TCancelled&) {
      pipe.Stop();
      if (reading.joinable()) reading.join();
      if (begun) target->Rollback();
      t.Error = "cancelled: the table was left as it was";
      t.Loaded = 0;
      // The rows were rolled back, so their keys must not stand as parents for the tables that
      // follow.
      keys.clear();
      outcome_.Cancelled = true;
    } catch (const std::exception& e) {
      pipe.Stop();
      if (reading.joinable()) reading.join();
      if (begun) target->Rollback();
      t.Error = e.what();
      t.Loaded = 0;
      keys.clear();
    }
    // The answer is ignored because this table is already over. It runs before doneBytes_ grows,
    // since Progress adds the table's bytes to that total itself and would count them twice.
    Progress(index, l, t.Read, reader.BytesRead());
    t.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    doneBytes_ += l.FileBytes;
    outcome_.Read += t.Read;
    outcome_.Loaded += t.Loaded;
    outcome_.Rejected += t.Rejected;
    outcome_.Orphans += t.Orphans;
    // Only a parent's keys are needed after its table.
    bool parent = false;
    // keys refers to the set erased here, so it must not be used after this point. A parent's set
    // stays until the end of the run.
    for (const TLinkLoad& link : links_) parent |= link.Parent == l.Table.Name;
    if (!parent) keySets_.erase(l.Table.Name);
    outcome_.Tables.push_back(std::move(t));
  }

  // The keys of a link's parent: what this run loaded into it, or else what
  // the target holds.
  void ParentKeys(const TLinkLoad& link, TLoadTarget* target) {
    // A table linked to itself finds its set here, because LoadTable has already created it.
    // Without a target there is nothing to read from, so an unknown parent gets an empty set.
    if (keySets_.count(link.Parent) || !target) {
      keySets_[link.Parent];
      return;
    }
    std::unordered_set<std::string>& keys = keySets_[link.Parent];
    for (const TFormLoad& l : loads_)
      if (l.Table.Name == link.Parent) return;  // loaded later in this run (a cycle): nothing yet
    for (TFormRec* form : script_->ListedForms()) {
      if (script_->TableName(*form) != link.Parent) continue;
      TTargetTable table;
      table.Name = link.Parent;
      table.Quoted = script_->QuotedName(link.Parent);
      std::vector<std::string> quoted;
      for (const auto& c : script_->TableColumns(*form))
        if (c.Key) quoted.push_back(script_->QuotedName(c.Name));
      // A parent without a primary key, or one that is not in the target, leaves the set empty,
      // and links to it then count as having no parent.
      if (quoted.empty() || target->ExistingColumns(link.Parent).empty()) return;
      target->ReadRows(table, quoted, [&](const std::vector<std::string>& row) {
        std::string k;
        for (const std::string& v : row) k += v + '\x1f';
        keys.insert(std::move(k));
      });
    }
  }

  // false: the user asked to stop.
  bool Progress(std::size_t index, const TFormLoad& l, std::uint64_t rows, std::uint64_t bytes) {
    if (!progress_) return true;
    TLoadProgress p;
    // Tables are counted from 1 for display, while index counts from 0.
    p.Table = index + 1;
    p.Tables = loads_.size();
    p.Form = l.FormName;
    p.Rows = rows;
    p.Bytes = bytes;
    p.FileBytes = l.FileBytes;
    p.AllBytes = doneBytes_ + bytes;
    for (const TFormLoad& f : loads_) p.AllFileBytes += f.FileBytes;
    return progress_(p);
  }

  // A value for the why list: valid UTF-8 whatever its bytes.
  std::string Latin1Safe(std::string_view raw) {
    std::string out;
    if (decoder_.DecodeStrict(raw, out)) return out;
    return Latin1ToUtf8(raw);
  }

  static std::string SafeStem(const std::string& name) {
    std::string s;
    for (const char c : name) {
      const auto u = static_cast<unsigned char>(c);
      // Bytes from 0x80 up are kept, which leaves the UTF-8 sequences of accented letters whole.
      // "A/R Items" gives "A_R_Items", so a slash in a form's name cannot become a folder.
      s += (u >= 0x80 || std::isalnum(u) || c == '_' || c == '-') ? c : '_';
    }
    return s.empty() ? "form" : s;
  }

  static void MakeDirectory(const std::string& dir) {
    const int error = platform::MakeDirectory(dir);
    // An error is ignored when the folder is there after all, which is the normal case from the
    // second table with rejects onwards.
    if (error != 0 && !platform::IsDirectory(dir))
      throw ELoadError("cannot create folder " + dir + ": " + platform::ErrorText(error));
  }

 public:
  void SetReportDir(const std::string& dir) { outcome_.ReportDir = dir; }

 private:
  TDEInfoRec& db_;
  // A reference, not a copy: the options must outlive the loader, as they do in LoadData.
  const TLoadOptions& options_;
  std::function<void(const std::string&)> note_;
  std::function<bool(const TLoadProgress&)> progress_;
  TTextDecoder decoder_;
  std::uint8_t dialect_ = kDialectSQLite;
  std::unique_ptr<TTargetScript> script_;
  TFormulaNames formulaNames_;
  std::unique_ptr<TLoadTarget> target_;
  std::vector<TFormLoad> loads_;
  std::vector<TLinkLoad> links_;
  std::unordered_map<std::string, std::unordered_set<std::string>> keySets_;
  std::uint64_t doneBytes_ = 0;
  TLoadOutcome outcome_;
};

// The database's name, or the last folder of its path if it has none, with other characters than
// ASCII letters, digits, '-' and '_' normally replaced: "Sales 98" gives "Sales_98-load".
std::string DefaultReportDir(const TDEInfoRec& db) {
  std::string name = db.GetName();
  if (name.empty()) {
    std::string dir = db.GetPath();
    while (!dir.empty() && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
    name = BaseName(dir);
  }
  std::string s;
  for (const char c : name) s += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') ? c : '_';
  return (s.empty() ? std::string("database") : s) + "-load";
}

}  // namespace

bool TLoadOutcome::Failed() const {
  if (!Errors.empty()) return true;
  return std::any_of(Tables.begin(), Tables.end(), [](const TTableOutcome& t) { return !t.Error.empty(); });
}

// The order matters: a cancelled table also carries an error text, so Failed() is true for it and
// "cancelled" has to be tested first. Rejected rows alone do not make a load failed.
const char* TLoadOutcome::Status() const {
  return Cancelled ? "cancelled" : Failed() ? "failed" : Rejected ? "rejects" : "ok";
}

TLoadOutcome LoadData(TDEInfoRec& db, const TLoadOptions& options, const std::function<void(const std::string&)>& note,
                      const std::function<bool(const TLoadProgress&)>& progress) {
  TLoader loader(db, options, note, progress);
  // Has to come before Run, because LoadTable builds the path of the rejects folder from it.
  loader.SetReportDir(options.ReportDir.empty() ? DefaultReportDir(db) : options.ReportDir);
  TLoadOutcome outcome = loader.Run();
  // An exception from Run passes this by, so a load refused during planning writes no report.
  // Errors of single tables come back inside the outcome and are reported.
  if (!options.DryRun) WriteLoadReport(outcome, options, outcome.ReportDir);
  return outcome;
}

}  // namespace veltrana
