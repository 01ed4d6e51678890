// SQL text of a form: the CREATE TABLE statement with its comment banner,
// the relationships comment block that ends it, and the Write SQL / Write
// All SQL output that the desktop program and veltrana-cli both write.
#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "convert/progress.h"
#include "dictionary/model.h"

namespace veltrana {

// SQL dialect codes (the SQLDialect setting).
inline constexpr std::uint8_t kDialectANSI = 0;
inline constexpr std::uint8_t kDialectSQLServer = 1;

// Field-name case codes (the FieldCase setting).
inline constexpr std::uint8_t kCaseUpper = 0;
inline constexpr std::uint8_t kCaseLower = 1;
inline constexpr std::uint8_t kCaseDataEase = 2;  // names as stored
inline constexpr std::uint8_t kCaseProper = 3;

// Everything that differs between dialects. A further dialect is one more
// row of SQLDialects and, if it needs one, one more reserved-word table.
struct TSQLDialect {
  std::uint8_t Code;
  const char* Name;      // veltrana-cli's name for it ("ansi"); empty for the fallback
  const char* DateType;  // column type of date fields, without the blank after it
  char OpenQuote;        // a quoted identifier is OpenQuote name CloseQuote,
  char CloseQuote;       // with every CloseQuote inside it doubled
  // Words that cannot be a plain identifier: upper case, sorted by byte value.
  std::span<const std::string_view> ReservedWords;
};

extern const TSQLDialect SQLDialects[2];

// The row of a dialect code. Any other code gets a dialect with no date
// type and the ANSI quoting and reserved words.
const TSQLDialect& SQLDialectFor(std::uint8_t code);

// An ASCII letter or underscore, then ASCII letters, digits and underscores.
bool IsPlainIdentifier(const std::string& name);
// A reserved word of the dialect, whatever the letter case of name.
bool IsReservedWord(const TSQLDialect& dialect, const std::string& name);
// Whether name must be quoted to stand as one identifier in the dialect.
bool NeedsQuotes(const TSQLDialect& dialect, const std::string& name);
// name in the dialect's quotes, with the closing quote character doubled.
// Control characters (bytes below 0x20 and 0x7F) become "_".
std::string QuoteIdentifier(const TSQLDialect& dialect, const std::string& name);
// name as written into SQL text: unchanged when it is a plain identifier and
// no reserved word, quoted otherwise.
std::string SQLIdentifier(const TSQLDialect& dialect, const std::string& name);
// What the dialect's engines compare when they tell two column names of one
// table apart: names with equal keys are the same column to them.
std::string ColumnNameKey(const TSQLDialect& dialect, const std::string& name);

// Text that is written inside a /* */ comment: a "*" and a "/" that meet
// get a blank between them, so the text can neither end the comment early
// nor open a nested one. Control characters but TAB become "_".
std::string CommentText(const std::string& text);

// The field name in the field-name case; empty for an unknown case code.
std::string NameInCase(const std::string& name, std::uint8_t fieldCase);

// Fills lines (cleared first) with the CREATE TABLE text of form, ending
// with its relationships block. Rewrites the characters blank + , - : ; =
// of every field name to "_" in the model itself. Errors of reading the
// fields, relationships or reports pass through; lines then holds the text
// made so far.
void BuildTableSQL(TFormRec& form, TextList& lines, std::uint8_t dialect, std::uint8_t fieldCase);

// Fills list (cleared first) with the form's field names in definition order.
void ListFieldNames(TFormRec& form, TextList& list);

// Appends the comment block that lists the relationships naming form;
// nothing when the database has no relationships at all.
void AppendRelationshipsBlock(TFormRec& form, TextList& lines);

// The form names the main window lists: no system forms, no nameless forms,
// in list (name) order.
TextList ListedFormNames(const TDEInfoRec& db);

// Write SQL for one form: each line of its text followed by CR LF, then one
// empty line (CR LF).
void WriteFormSQL(TFormRec& form, std::ostream& out, std::uint8_t dialect, std::uint8_t fieldCase);

// The forms behind ListedFormNames, entry for entry: of forms whose names
// differ only in letter case each stands for its own entry.
std::vector<TFormRec*> ListedForms(TDEInfoRec& db);

// Write All SQL: WriteFormSQL for every listed form (ListedForms), once
// each, in list order. Returns the number of forms written, fewer than
// listed when progress stopped it.
std::size_t WriteAllSQL(TDEInfoRec& db, std::ostream& out, std::uint8_t dialect, std::uint8_t fieldCase,
                        const TProgress& progress = {});

}  // namespace veltrana
