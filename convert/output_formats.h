// The output formats, one row each: what veltrana-cli's commands, the
// desktop program's batch commands and `convert` write. Every writer takes
// a TTextOutput; a row says what the format needs and which function writes
// it, so a further format is one more row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "translation/brl_writer.h"
#include "output/output_file.h"
#include "output/progress.h"
#include "sql/sql.h"
#include "sql/sql_target.h"
#include "translation/translation.h"
#include "dictionary/model.h"

namespace veltrana {

// What a format's row may need besides the database.
enum TFormatNeeds : unsigned {
  kNeedsNothing = 0,
  kNeedsDialect = 1u << 0,           // Dialect, FieldCase, Target
  kNeedsTranslationTable = 1u << 1,  // Table, EndOfLine
};

struct TFormatOptions {
  std::uint8_t Dialect = kDialectANSI;       // any code of SQLDialects()
  std::uint8_t FieldCase = kCaseDataEase;    // the classic text
  TTargetOptions Target;                     // the target dialects; Encoding also
                                             // turns the classic text into UTF-8
  const TTranslationTable* Table = nullptr;  // null: an empty table
  char EndOfLine = kDefaultBRLEndOfLine;
  TProgress Progress;  // the whole-database SQL and BRL writers report to it
  // Forms a whole-database output leaves out (convert skips the forms whose
  // definition cannot be read); empty for the commands.
  std::function<bool(const TFormRec*)> Skip;
  // Told the BRL writer's uncovered tokens of each whole-database form (convert).
  TUncoveredTokens Uncovered;
  // A migration script made for Dialect with ScriptOptions(...) of these
  // options, which the sql format then writes through instead of making
  // its own: convert's report reads the script it wrote, names and
  // formulas settled and read once.
  TTargetScript* Script = nullptr;
  // Threads that may make the BRL lines of forms ahead of their turn.
  unsigned Threads = 1;
};

struct TFormatResult {
  std::size_t Forms = 0;              // forms written (SQL, BRL)
  bool Stopped = false;               // progress stopped it
  std::vector<std::string> Warnings;  // to tell the user (target SQL)
};

struct TOutputFormat {
  const char* Name;       // veltrana-cli's command, `convert`'s key
  const char* Extension;  // with its dot
  const char* Stem;       // file name in a `convert` folder (SQL: the dialect's name)
  const char* Title;      // what it is, for help and reports
  unsigned Needs;         // TFormatNeeds
  // Writes the format of forms (in this order), or with none of the whole
  // database. Errors of reading pass through; what was written before an
  // error stays written.
  TFormatResult (*Write)(TTextOutput& out, TDEInfoRec& db, std::span<TFormRec* const> forms,
                         const TFormatOptions& options);
};

// The options of the migration script the sql format writes for the
// dialect: the comments show limits and derivations through the table, as
// BRL; a schema only for the engines that have schemas (convert writes
// several dialects with one set of options).
TTargetOptions ScriptOptions(const TSQLDialect& dialect, const TFormatOptions& options);

std::span<const TOutputFormat> OutputFormats();
// The row named name; null when there is none.
const TOutputFormat* OutputFormatNamed(std::string_view name);
// The same, for a name the program itself uses: a missing row is a bug.
const TOutputFormat& OutputFormat(std::string_view name);

}  // namespace veltrana
