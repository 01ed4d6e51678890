// Classic texts are read back line by line for their columns; migration
// scripts say their columns themselves.
#include "pages/dictionary_sql.h"

#include <set>

#include "sql/sql.h"
#include "sql/sql_target.h"
#include "util/genutils.h"

namespace veltrana {

namespace {

// Collapses the blanks of a column type: "DECIMAL(    8,   2)" -> "DECIMAL(8,2)".
std::string CompactType(const std::string& type) {
  // A run of blanks is held back until the next character shows whether it matters: one space
  // stays between words, none at either end, after "(" or ",", or before ")" or ",".
  std::string r;
  bool blank = false;
  for (const char c : type) {
    if (c == ' ') {
      blank = true;
      continue;
    }
    if (blank && !r.empty() && r.back() != '(' && r.back() != ',' && c != ')' && c != ',') r += ' ';
    blank = false;
    r += c;
  }
  return r;
}

// The column name and type of each field, read back from the classic
// CREATE TABLE text: a column line is an optional "/* Virtual:  ", the column
// name, the type, then "NOT NULL ", "," or the comment's end.
void FillClassicColumns(TFormRec& form, const TextList& lines, const TSQLDialect& dialect, TPageTable& table,
                        const TDecodeText& decode) {
  const std::string prefix = "/* Virtual:  ";
  // Each line serves one field, so two fields that come to the same column name take successive
  // lines instead of sharing the first.
  std::set<std::size_t> usedLines;
  for (const TFieldRec* f = form.GetFields(); f; f = f->Next.get()) {
    // The name must be built with the same dialect and letter case that Table passes to
    // BuildTableSQL, or no line matches and the field gets no column.
    const std::string column = SQLIdentifier(dialect, NameInCase(ClassicFieldName(f->Name), kCaseDataEase));
    // The first four lines are never searched, so this start depends on how many lines the text
    // has before its columns.
    for (std::size_t i = 4; i < lines.size(); ++i) {
      if (usedLines.count(i)) continue;
      std::string line = lines[i];
      const bool commented = line.rfind(prefix, 0) == 0;
      if (commented) line.erase(0, prefix.size());
      // The blank after the name is required, so that a column NAME does not take the line of
      // NAME2.
      if (line.size() <= column.size() || line.compare(0, column.size(), column) != 0 ||
          line[column.size()] != ' ')
        continue;
      // The tail is peeled from the outside in: comment end, comma, then NOT NULL. " CHAR(  8) NOT
      // NULL ," becomes "CHAR(  8) NOT NULL", then "CHAR(  8)", and CompactType makes it
      // "CHAR(8)". In another order the NOT NULL would not be at the end when it is tested.
      std::string rest = line.substr(column.size());
      if (rest.size() >= 5 && rest.compare(rest.size() - 5, 5, "   */") == 0) rest.resize(rest.size() - 5);
      rest = TrimBoth(rest);
      if (!rest.empty() && rest.back() == ',') rest = TrimBoth(rest.substr(0, rest.size() - 1));
      if (rest.size() >= 8 && rest.compare(rest.size() - 8, 8, "NOT NULL") == 0)
        rest = TrimBoth(rest.substr(0, rest.size() - 8));
      table.Columns[f] = {decode(column), CompactType(rest), commented};
      usedLines.insert(i);
      break;
    }
  }
}

}  // namespace

// A code without a row of its own falls back to ClassicDialectFor, and an empty decoder to
// Latin-1.
TPageSql::TPageSql(TDEInfoRec& db, std::uint8_t dialect, const std::string& encoding, TDecodeText decode)
    : dialect_(FindSQLDialect(dialect) ? *FindSQLDialect(dialect) : ClassicDialectFor(dialect)),
      code_(dialect),
      decode_(decode ? std::move(decode) : TDecodeText(Latin1ToUtf8)) {
  // Whether script_ is set decides everything later: Migration() reports it and Table() chooses
  // its path by it.
  if (dialect_.IsMigration()) {
    TTargetOptions options;
    options.Encoding = encoding;
    script_ = std::make_unique<TTargetScript>(db, dialect_, options);
  }
}

// Defined here because the header only declares TTargetScript, and unique_ptr needs the complete
// type to delete it.
TPageSql::~TPageSql() = default;

std::string TPageSql::DialectLabel(std::uint8_t dialect) {
  const TSQLDialect* row = FindSQLDialect(dialect);
  if (!row) return "unknown (code " + std::to_string(dialect) + ")";
  std::string caption;
  // The caption comes from a menu, so its "&" marks are dropped; versions that merely repeat the
  // caption are not added in brackets.
  for (const char* c = row->MenuCaption; *c; ++c)
    if (*c != '&') caption += *c;
  return caption == row->EngineVersions ? caption : caption + " (" + row->EngineVersions + ")";
}

namespace {

// Where a script puts a formula, in the page's words.
std::string FormulaUseText(TTargetScript::TFormulaUse use, const std::string& view) {
  using Use = TTargetScript::TFormulaUse;
  switch (use) {
    case Use::Default:
      return "DEFAULT";
    case Use::Computed:
      return "computed column";
    case Use::ComputedOffered:
      return "computed column with --computed-columns";
    case Use::Check:
      return "CHECK";
    case Use::View:
      return view.empty() ? std::string("view") : "column of view " + view;
    case Use::Stored:
      return "stored value kept";
    case Use::Trigger:
      return "trigger on entry, stored value kept";
    case Use::Comment:
      break;
  }
  return "not translated";
}

}  // namespace

// With a script, the columns and formulas come from the script's own accounts of the form;
// otherwise the classic text is generated and parsed back, and Formulas stays empty.
TPageTable TPageSql::Table(TFormRec& form) {
  TPageTable table;
  if (script_) {
    TextList lines;
    script_->BuildTable(form, lines);
    table.Lines.assign(lines.begin(), lines.end());
    for (const TTargetScript::TTargetColumn& c : script_->TableColumns(form))
      if (c.Field) table.Columns[c.Field] = {script_->QuotedName(c.Name), c.Type, false};
    const std::string view = script_->ViewName(form);
    for (const TTargetScript::TFormulaOutcome& o : script_->FormulaOutcomes(form)) {
      // The block number indexes an array of three, so outcomes for other blocks, or for no field,
      // are passed over.
      if (!o.Field || o.Block < 0 || o.Block > 2) continue;
      TPageFormula& shown = table.Formulas[o.Field][static_cast<std::size_t>(o.Block)];
      shown.Use = FormulaUseText(o.Use, view);
      shown.Sql = o.Sql;
      // For the other uses Reason stays empty, which tells the page that the formula is carried.
      if (o.Use == TTargetScript::TFormulaUse::Comment || o.Use == TTargetScript::TFormulaUse::Stored ||
          o.Use == TTargetScript::TFormulaUse::Trigger)
        shown.Reason = decode_(o.Reason);
    }
    return table;
  }
  TextList lines;
  BuildTableSQL(form, lines, code_, kCaseDataEase);
  // Matched before decoding, since the column names it looks for are built from the same undecoded
  // bytes.
  FillClassicColumns(form, lines, dialect_, table, decode_);
  for (const std::string& line : lines) table.Lines.push_back(decode_(line));
  return table;
}

}  // namespace veltrana
