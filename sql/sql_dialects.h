// The SQL dialects as data: one row per dialect holds everything that
// differs between them, from the name the programs offer it under to the
// column types and the script's statements. A further dialect is one more
// row of the table in sql_dialects.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace veltrana {

// Dialect codes: the programs' setting, the position in the table. The
// first two are the classic text's.
inline constexpr std::uint8_t kDialectANSI = 0;
inline constexpr std::uint8_t kDialectSQLServer = 1;
inline constexpr std::uint8_t kDialectPostgreSQL = 2;
inline constexpr std::uint8_t kDialectMySQL = 3;
inline constexpr std::uint8_t kDialectSQLite = 4;
inline constexpr std::uint8_t kDialectMSSQL = 5;

// Which generator writes the dialect's text.
enum class TScriptKind {
  Classic,    // the CREATE TABLE text with its comment banner (sql.h), CR LF
  Migration,  // a migration script for today's engines (sql_target.h), LF
};

// How the engine compares two names of one kind (tables, or the columns of
// one table), so that names it would take as the same get a suffix.
enum class TNameCompare {
  Exact,           // quoted names compare byte for byte (PostgreSQL)
  AsciiCaseless,   // A-Z equal a-z (SQLite)
  Caseless,        // letters of every script regardless of case (MySQL, SQL Server)
};

// Where foreign keys go.
enum class TForeignKeyPlacement {
  None,         // relationships only as comments (the classic text)
  AlterTable,   // ALTER TABLE ... ADD CONSTRAINT after all tables
  InsideTable,  // inside CREATE TABLE (SQLite cannot add them later)
};

// How the DataEase definition reaches the engine as comments.
enum class TCommentStyle {
  BlockComments,      // /* */ banner and relationships block (the classic text)
  CommentOn,          // COMMENT ON TABLE/COLUMN ... IS '...'
  ColumnClause,       // COMMENT '...' in the column and table definition
  ExtendedProperty,   // sp_addextendedproperty 'MS_Description'
  LineComments,       // -- lines in the script
};

// A limit an engine sets on the size of a table's row (when it creates the
// table, or when it takes a row), and how it counts a column's bytes
// against it. Integers count 2, 4 or 8 bytes and floating point 8 in every
// limit.
struct TRowLimit {
  const char* What = "";      // after the byte count in a warning ("" for none)
  std::size_t MaxBytes = 0;   // a row fits in at most this many bytes
  std::size_t RowBytes = 0;   // header and system columns of every row
  std::size_t NoKeyBytes = 0; // more when the table has no primary key
  bool NullBitPerField = false;  // a NULL bit for every field, not only the nullable columns
  // A text of up to n characters counts n * TextBytesPerChar bytes and a
  // length of 1 byte where those are at most OneLengthByteUpTo (0: never), 2
  // otherwise ...
  std::size_t OneLengthByteUpTo = 0;
  // ... and OffPageBytes instead where they are more than OffPageAbove (0:
  // never) and the column is no key column: the engine keeps such a text off
  // the row's page. A key column stays in the page whole.
  std::size_t OffPageAbove = 0;
  std::size_t OffPageBytes = 0;
  // A column of the long text type; 0: as a text off the page, but one of at
  // most InPageUpTo bytes, which the engine keeps in the page.
  std::size_t LongTextBytes = 0;
  std::size_t InPageUpTo = 0;
  std::size_t DecimalBytes = 0;   // 0: packed, 9 digits in 4 bytes on either side of the point
  std::size_t DateBytes = 0;
};

// One dialect. Members left out of a row keep the defaults below.
struct TSQLDialect {
  std::uint8_t Code = 255;
  TScriptKind Script = TScriptKind::Classic;

  // How the programs offer it.
  const char* Name = "";           // veltrana-cli's --dialect name; empty for the fallback
  const char* MenuObject = "";     // object name of the Dialect menu's item
  const char* MenuCaption = "";
  const char* SettingsToken = "";  // value of Dialect in the settings file (any letter case reads)
  // A settings value that is no row's token reads as the one dialect that
  // has this set.
  bool ReadsUnknownSettings = false;
  const char* EngineVersions = "classic text";  // what the text is written for (--dialect's help)

  // Names. A quoted identifier is OpenQuote name CloseQuote, with every
  // CloseQuote inside it doubled.
  char OpenQuote = '"';
  char CloseQuote = '"';
  // Words that cannot be a plain identifier: upper case, sorted by byte
  // value. The migration scripts also quote the words of the classic ANSI
  // dialect and of the classic dialect AlsoReservedAs, so that a script
  // stays loadable when the engine reserves more words in a later version.
  std::span<const std::string_view> ReservedWords = {};
  std::uint8_t AlsoReservedAs = kDialectANSI;
  bool FoldsUnquotedToLower = false;  // an unquoted name with capitals would lose them
  TNameCompare Compare = TNameCompare::Caseless;
  std::size_t MaxNameBytes = 0;  // 0: no limit
  std::size_t MaxNameChars = 0;  // 0: no limit
  // Column names the engine keeps for itself (lower case); such a column
  // gets "_" appended.
  std::span<const std::string_view> SystemColumns = {};
  bool HashPrefixIsTemporary = false;  // a leading "#" makes a temporary table
  // sqlcmd and Management Studio end a batch at a line that begins with GO:
  // such a line of the classic text gets "--" in front.
  bool GoEndsBatch = false;

  // Column types, by DataEase field type and number kind. The classic text
  // writes each followed by a blank, lengths and digits right-aligned as
  // DataEase shows them; the migration scripts choose by size and limit.
  // Text: TextOpen n ")" or, with no TextOpen, LongTextType.
  const char* TextOpen = "CHAR(";
  const char* LongTextType = "";     // where a row would pass the engine's limit
  unsigned TextBytesPerChar = 1;     // worst case of one character in a row
  // Where a row would pass one of these, texts become the long text type,
  // the widest first (see TTargetScript). Empty: no limit checked.
  std::span<const TRowLimit> RowLimits = {};
  const char* SmallIntType = "INTEGER";  // integers of up to 4 digits
  const char* IntType = "INTEGER";       // up to 9 digits; the classic text's every integer
  const char* BigIntType = "INTEGER";    // up to 18 digits
  const char* DecimalOpen = "DECIMAL(";  // fixed point: DecimalOpen p "," s ")"
  unsigned MaxPrecision = 0;  // DECIMAL(p,s): p at most this ... (0: no limit checked)
  unsigned MaxScale = 0;      // ... s at most this
  // Exact numbers wider than this many digits lose digits in the engine's
  // numeric type; they are kept as text (SQLite). 0: never.
  unsigned MaxExactDigits = 0;
  const char* DoubleType = "FLOAT";  // floating point
  const char* DateType = "";         // dates
  // Yes/no fields (the two choices "no" and "yes") in the migration
  // scripts: BooleanType, held to true and false by BooleanCheck where the
  // type takes more ("{}" stands for the column; empty: no CHECK). The
  // loader sends BooleanTrue and BooleanFalse.
  const char* BooleanType = "";
  const char* BooleanCheck = "";
  const char* BooleanTrue = "1";
  const char* BooleanFalse = "0";
  // HH:MM texts under --time-columns: TimeType, with TimeCheck ("{}" the
  // column) where the type takes values that are no time of day.
  const char* TimeType = "";
  const char* TimeCheck = "";

  // The script around the statements.
  const char* ClientEncoding = "";     // statement that states UTF-8, or empty
  const char* BeginTransaction = "";   // empty: DDL commits by itself
  const char* CommitTransaction = "";
  // Every transaction of a script holds at most this many tables, indexes,
  // foreign keys and drops, so that it loads in the server's default
  // configuration (each takes locks a server counts per transaction);
  // 0: the whole script is one transaction. NextTransaction ends one and
  // begins the next, on one line.
  std::size_t StatementsPerTransaction = 0;
  const char* NextTransaction = "";
  const char* TableOptions = "";       // after the closing parenthesis

  // Schemas (--schema): CreateSchema makes one where missing; DefaultSchema
  // is where unqualified names go and what the comments name. Empty
  // CreateSchema: the engine has no schemas.
  const char* CreateSchema = "";
  const char* DefaultSchema = "";

  // Re-runs (--if-exists). In these templates {table} is the table's name
  // as the script writes it, {object} that name as a string literal, {name}
  // a constraint's or an index's name and {nameliteral} that name as a
  // literal.
  // drop: statements before the tables that drop what the script makes,
  // the foreign keys first where the engine can drop them before the
  // tables (DropForeignKeyIfTable), or with the engine's checks off.
  const char* DropForeignKeyIfTable = "";  // empty: none needed
  const char* ForeignKeyChecksOff = "";
  const char* ForeignKeyChecksOn = "";
  const char* DropTable = "DROP TABLE IF EXISTS {table};";
  // skip: a table that exists is left as it is. SkipTableOpen and
  // SkipTableClose stand around the table's statements where the engine
  // has no CREATE TABLE IF NOT EXISTS.
  const char* CreateTableIfMissing = "CREATE TABLE IF NOT EXISTS ";
  const char* SkipTableOpen = "";
  const char* SkipTableClose = "";
  const char* CreateIndexIfMissing = "CREATE INDEX IF NOT EXISTS ";
  const char* IndexGuard = "";  // before CREATE INDEX where the engine has no IF NOT EXISTS

  // Constraints and comments.
  TForeignKeyPlacement ForeignKeys = TForeignKeyPlacement::None;
  // ALTER TABLE t <this> name: drops a foreign key added after the tables,
  // where it is there.
  const char* DropForeignKey = "";
  TCommentStyle Comments = TCommentStyle::BlockComments;
  bool BackslashEscapesInStrings = false;  // string literals must double "\" too
  const char* NationalStringPrefix = "";   // before a string literal ("N")
  // How a string literal keeps a control character: the literal is cut
  // there and the pieces joined, the character written as a function of its
  // code: Open 'a' Join Char 10 CharClose Join 'b' Close. Char empty: the
  // dialect writes a blank instead (the classic text).
  struct TControlCharacters {
    const char* Open = "";
    const char* Join = "";
    const char* Char = "";
    const char* CharClose = ")";
    const char* Close = "";
  } ControlCharacters = {};
  std::size_t MaxColumns = 0;              // 0: no limit checked
  std::size_t MaxCommentChars = 0;         // longest comment the engine keeps; 0: no limit

  // DataEase formulas in the engine's SQL (formula_sql.h): templates where
  // {0}, {1}, {2} stand for the arguments; empty: the engine has no such
  // expression and the formula stays a comment.
  struct TFormulaSyntax {
    const char* CurrentDate = "CURRENT_DATE";
    const char* CurrentTime = "";   // the time of day as a text HH:MM
    const char* AddDays = "";       // date {0} plus {1} days
    const char* SubtractDays = "";  // date {0} minus {1} days
    const char* DaysBetween = "";   // the days from date {1} to date {0}
    // Texts joined: Open a Join b ... Close (each never NULL).
    const char* ConcatOpen = "(";
    const char* ConcatJoin = " || ";
    const char* ConcatClose = ")";
    const char* TextOf = "CAST({0} AS VARCHAR(40))";  // a number or date as text
    const char* Mid = "SUBSTRING({0}, {1}, {2})";     // {2} characters from {1} (from 1)
    const char* Left = "LEFT({0}, {1})";
    const char* Right = "RIGHT({0}, {1})";
    const char* Position = "POSITION({1} IN {0})";  // where {1} begins in {0}; 0: nowhere
    const char* Round = "ROUND({0}, {1})";
    const char* Sqrt = "SQRT({0})";
    // A stored column computed from its row: {column} its name, {type} its
    // type, {0} the expression; empty: the engine has none.
    const char* Generated = "{column} {type} GENERATED ALWAYS AS ({0}) STORED";
    // CREATE VIEW where one may be there already (--if-exists skip), and
    // the drop before the tables (--if-exists drop). {view} is the name.
    const char* CreateViewIfMissing = "CREATE VIEW IF NOT EXISTS {view} AS";
    const char* DropView = "DROP VIEW IF EXISTS {view};";
    // Where CREATE VIEW (and CREATE TRIGGER) must stand alone in its
    // batch: the statement as the literal {0} of this; empty: as it is.
    const char* ViewWrapper = "";
    // Texts compare byte for byte under the engine's default collation;
    // false where they compare without regard to letter case.
    bool TextsCompareExactly = true;
    // A stored field derived from other forms or the day: a trigger gives
    // the column the formula's value where an INSERT gives none, as
    // DataEase fills the field when a record is entered. {0} is the
    // formula read in the row TriggerRow, {trigger} the trigger's name,
    // {qualifiedtrigger} that name in the schema (also its function's),
    // {table} the table, {column} the column, {key} the table's rows joined
    // to the inserted ones on the primary key (t.k = i.k AND ...), {rowid}
    // a name of the row's id no column hides, {quote} a dollar quote the
    // body does not hold. Empty CreateTrigger: no triggers. A template
    // with {key} needs a primary key, one with {rowid} a free name.
    const char* TriggerRow = "NEW";
    const char* TriggerFunction = "";  // made before the trigger, which calls it
    const char* CreateTrigger = "";
    const char* DropTrigger = "";
    const char* DropTriggerFunction = "";
  } Formulas = {};

  constexpr bool IsMigration() const { return Script == TScriptKind::Migration; }
};

// Every dialect the programs offer, classic first, in code order: the CLI's
// --dialect, the desktop program's Dialect menu and its settings.
std::span<const TSQLDialect> SQLDialects();

// A dialect's pattern with each {key} of fields put in, in one pass: the
// text put in is not read again, so a name or a literal holding "{...}"
// stays as it is.
std::string FillPattern(const char* pattern, std::initializer_list<std::pair<std::string_view, std::string>> fields);

// The row of a classic dialect code. Any other code (a migration dialect's
// too) gets a classic dialect with no date type and the ANSI quoting and
// reserved words.
const TSQLDialect& ClassicDialectFor(std::uint8_t code);
// The row of a code; null for a code that is none of them.
const TSQLDialect* FindSQLDialect(std::uint8_t code);
// The row of a --dialect name; null for an unknown one.
const TSQLDialect* SQLDialectNamed(const std::string& name);
// The migration row of a code; null for a classic or unknown code.
const TSQLDialect* TargetDialectFor(std::uint8_t code);
// A settings value: the row whose token it is (any letter case); any other
// value reads as the row marked ReadsUnknownSettings.
std::uint8_t DialectFromSettingsToken(const std::string& token);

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
// One byte of a column name's key: control characters as "_", a-z upper.
inline char ColumnKeyByte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte < 0x20 || byte == 0x7F) return '_';
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

// Text that is written inside a /* */ comment: a "*" and a "/" that meet
// get a blank between them, so the text can neither end the comment early
// nor open a nested one. Control characters but TAB become "_".
std::string CommentText(const std::string& text);
// The same, appended to out.
void AppendCommentText(std::string& out, std::string_view text);
// Text for a -- comment line: control characters, line breaks among them,
// as blanks.
std::string LineCommentText(std::string text);

}  // namespace veltrana
