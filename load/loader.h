// Loads DataEase records, exported as text by DataEase (one file per form),
// into a target: each file matched to its form, read as its layout says,
// every value typed and checked by the dictionary, every row that does not
// fit rejected with its line and reason, each table in one transaction.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "dictionary/model.h"
#include "load/load_types.h"
#include "sql/sql_target.h"

namespace veltrana {

enum class TLoadMode { Create, Append, Replace };
enum class TFormatChoice { Auto, Delimited, Fixed };

struct TLoadOptions {
  std::vector<std::string> Data;                            // export files, or folders of them
  std::vector<std::pair<std::string, std::string>> Files;  // FORM, PATH named explicitly
  std::string Target;                                       // "sqlite:PATH", "postgresql://...", ...
  std::uint8_t CsvDialect = kDialectPostgreSQL;             // the load script of a csv: target
  TLoadMode Mode = TLoadMode::Create;
  TFormatChoice Format = TFormatChoice::Auto;
  std::string LayoutFile;  // FORM.FIELD START WIDTH lines for fixed files
  std::string Encoding;    // the code page of the files; empty: byte b is U+00bb
  TValueOptions Values;
  bool RejectOrphans = false;
  TNamePolicy Names = TNamePolicy::Stored;
  TYesNo YesNo = TYesNo::Bool;  // as the script's TTargetOptions
  bool TimeColumns = false;
  // As the script's TTargetOptions: the tables' computed columns get no
  // value from the rows; the engine computes them.
  bool ComputedColumns = false;
  std::string ReportDir;  // empty: a folder named after the database
  bool DryRun = false;    // decide and check, write nothing
};

// How far a load has come, for a progress display.
struct TLoadProgress {
  std::size_t Table = 0, Tables = 0;  // the table being loaded, from 1
  std::string Form;
  std::uint64_t Rows = 0;             // rows read in this table
  std::uint64_t Bytes = 0, FileBytes = 0;
  std::uint64_t AllBytes = 0, AllFileBytes = 0;  // over every file
};

// What became of one form's file.
struct TTableOutcome {
  std::string Form;    // UTF-8
  std::string Table;   // the engine's name
  std::string File;
  std::string Format;  // how the file was read
  std::uint64_t Read = 0, Loaded = 0, Rejected = 0, Orphans = 0;
  std::map<std::string, std::uint64_t> Reasons;  // rejects by field and kind
  double Seconds = 0;
  std::string Error;  // the table failed and was left as before; empty when it did not
};

struct TLoadOutcome {
  std::string Database;
  std::string Target;  // without a password
  std::string ReportDir;
  std::vector<TTableOutcome> Tables;
  std::vector<std::string> Errors;    // what failed outside a table's rows
  std::vector<std::string> Warnings;
  std::uint64_t Read = 0, Loaded = 0, Rejected = 0, Orphans = 0;
  bool Cancelled = false;  // stopped by the progress callback: the table then loading was left as it was
  bool Failed() const;
  const char* Status() const;  // "ok", "rejects", "failed", "cancelled"
};

// Loads as options say. Errors found before anything is written (a file
// that matches no form, a form with two files, a layout that fits no
// file, columns that differ in append mode, tables that exist in create
// mode) raise ELoadError; a table that fails later is rolled back and noted
// in the outcome, and the other tables go on. note(text) hears each file's
// decided layout; progress(p) is called now and then, and stops the load
// when it returns false (the table then loading is rolled back). The load report
// (WriteLoadReport) goes to outcome.ReportDir, unless options.DryRun.
TLoadOutcome LoadData(TDEInfoRec& db, const TLoadOptions& options,
                      const std::function<void(const std::string&)>& note = {},
                      const std::function<bool(const TLoadProgress&)>& progress = {});

// load-report.json and load-report.txt of an outcome, into dir.
void WriteLoadReport(const TLoadOutcome& outcome, const TLoadOptions& options, const std::string& dir);

}  // namespace veltrana
