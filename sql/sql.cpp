// The CREATE TABLE text of a form and the relationships comment block.
#include "sql/sql.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "sql/relationships_writer.h"
#include "util/genutils.h"

namespace veltrana {

namespace {

constexpr std::uint8_t kColumnWidth = 21;
constexpr std::uint8_t kBlockColumnWidth = 25;

// The characters that cannot stand in a column name, rewritten to "_" in
// the classic text's column names.
bool IsSubstituted(char c) {
  return c == ' ' || c == '+' || c == ',' || c == '-' || c == ':' || c == ';' || c == '=';
}

bool KnownCase(std::uint8_t fieldCase) { return fieldCase <= kCaseProper; }

// The column name, padded to the column width. A quoted name is never cut,
// and is always followed by at least one blank. Inside a comment (a virtual
// field's line) "*/" and "/*" are broken up before the padding, so that the
// columns stay aligned.
std::string ColumnText(const TSQLDialect& dialect, const std::string& name, std::uint8_t fieldCase,
                       bool inComment) {
  if (!KnownCase(fieldCase)) return std::string();
  const std::string cased = NameInCase(name, fieldCase);
  std::string text = SQLIdentifier(dialect, cased);
  if (inComment) text = CommentText(text);
  if (text.size() < kColumnWidth || !NeedsQuotes(dialect, cased)) return PadOrCut(text, kColumnWidth);
  return text + ' ';
}

// Field names hold at most this many characters; a column name made unique
// with a suffix is kept within it, so the column stays within its width.
constexpr std::size_t kNameCapacity = decltype(TFieldRec::Name)::Capacity;

// The column names of one statement: each stored field's name, except that
// a name equal to an earlier column's (as the dialect's engines compare
// names) gets the first free suffix "_2", "_3", ..., the name cut so that
// the whole stays within kNameCapacity. A suffix is free when no column of
// the statement has that name, so names that do not collide stay as they
// are. Substitution, cutting and case folding can make names collide
// ("Ship To" and "Ship-To" both become Ship_To), and no engine loads a
// table with two columns of one name.
class TColumnNames {
 public:
  // names: the stored columns' names, in statement order.
  TColumnNames(const TSQLDialect& dialect, const std::vector<std::string>& names) : names_(names) {
    // Each column's key is made once, for the check and both sets.
    std::vector<std::string> keys;
    keys.reserve(names.size());
    for (const std::string& name : names) keys.push_back(ColumnNameKey(dialect, name));
    // Nearly every statement has no two columns of one name: a sort tells,
    // without the sets.
    std::vector<std::string_view> sorted(keys.begin(), keys.end());
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end()) return;
    std::unordered_set<std::string> taken(keys.begin(), keys.end());  // every name in use, suffixed ones included
    std::unordered_set<std::string> seen;                             // the names of the columns met so far
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (seen.insert(std::move(keys[i])).second) continue;
      std::string unique;
      for (unsigned k = 2;; ++k) {
        const std::string suffix = "_" + std::to_string(k);
        const std::size_t keep = kNameCapacity > suffix.size() ? kNameCapacity - suffix.size() : 0;
        unique = names[i].substr(0, keep) + suffix;
        if (taken.insert(ColumnNameKey(dialect, unique)).second) break;
      }
      seen.insert(ColumnNameKey(dialect, unique));
      names_[i] = std::move(unique);
    }
  }

  // The name of the i-th stored column.
  const std::string& Of(std::size_t i) const { return names_[i]; }

 private:
  std::vector<std::string> names_;
};

// sqlcmd and SQL Server Management Studio split a script at every line that
// begins (after blanks) with the word GO, inside a comment too, and refuse a
// GO line that carries anything but a count. Such a line of the SQL Server
// text, which can only come from names in a comment, gets "--" in front:
// inside the comment the text still reads the same, and no line begins with
// GO. Lines are taken as the tools take them, so a line feed or carriage
// return inside a name starts a line too.
bool IsBatchSeparatorLine(const std::string& text, std::size_t start) {
  std::size_t i = start;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (i + 2 > text.size() || UpcaseLetter(text[i]) != 'G' || UpcaseLetter(text[i + 1]) != 'O') return false;
  if (i + 2 == text.size()) return true;
  const char next = text[i + 2];
  const bool wordGoesOn =
      (next >= 'A' && next <= 'Z') || (next >= 'a' && next <= 'z') || (next >= '0' && next <= '9') || next == '_';
  return !wordGoesOn;
}

void BreakBatchSeparators(TextList& lines) {
  for (std::string& line : lines) {
    for (std::size_t start = 0; start <= line.size();) {
      if (IsBatchSeparatorLine(line, start)) {
        line.insert(start, "--");
        start += 2;
      }
      const std::size_t end = line.find_first_of("\r\n", start);
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
}

// A key list entry keeps the stored case of the name. Quoted identifiers
// are case-sensitive, so a name that has to be quoted is written exactly as
// its column is named.
std::string KeyEntry(const TSQLDialect& dialect, const std::string& name, std::uint8_t fieldCase) {
  if (!NeedsQuotes(dialect, name)) return name;
  return QuoteIdentifier(dialect, KnownCase(fieldCase) ? NameInCase(name, fieldCase) : name);
}

// The column type by field type and number kind, from the dialect's row,
// with lengths and digits right-aligned as DataEase shows them.
std::string TypeText(const TFieldRec& field, const TSQLDialect& dialect) {
  switch (field.FieldType) {
    case 1:
    case 2:
    case 5:
    case 8:
      return dialect.TextOpen + NumberText(3, 0, field.Length) + ") ";
    case 3:
      if (field.NumberType == 0) return std::string(dialect.IntType) + " ";
      if (field.NumberType == 1) {
        const unsigned l = field.Length;
        const unsigned w = field.IntegerWidth;
        const unsigned digits = w - w / 4;  // one thousands separator per four characters
        // A definition without room for the decimal point has no decimals.
        const unsigned scale = l > w ? l - w - 1 : 0;
        return dialect.DecimalOpen + NumberText(3, 0, digits + scale) + "," + NumberText(2, 0, scale) + ") ";
      }
      return std::string(dialect.DoubleType) + " ";
    case 4:
      return std::string(dialect.DateType) + " ";
    default:
      return std::string();
  }
}

const char* const kRelationshipsFirstLine = "/*   Relationships  ***********************************************";
const char* const kRelationshipsLastLine = "*********************************************************************** */";

// A field's name in a relationships block: as its table's column is named
// once this text holds the table's statement, as read before.
std::string FieldNameOf(const TFieldRec* field, bool written) {
  if (!field) return std::string();
  return written ? ClassicFieldName(field->Name.str()) : field->Name.str();
}

// One side of a relationship that stands for a form: the relationship and
// the side's index (0 or 1).
struct TFormSide {
  const TRelationship* Relationship;
  int Side;
};

// For Write All SQL: the sides of every relationship grouped by their form,
// each group in relationship order and, within a relationship, first side
// first, which is the order in which a walk over the list meets them. Built
// once over the database's relationship list, so that the block of each form
// does not walk every relationship (forms x relationships for a database).
class TRelationshipSides {
 public:
  const std::vector<TFormSide>& Of(const TRelationship* first, const TFormRec* form) {
    if (first != indexed_) {
      sides_.clear();
      for (const TRelationship* r = first; r; r = r->Next.get())
        for (int s = 0; s < 2; ++s)
          if (r->Components[s].Form) sides_[r->Components[s].Form].push_back({r, s});
      indexed_ = first;
    }
    const auto it = sides_.find(form);
    return it == sides_.end() ? none_ : it->second;
  }

 private:
  const TRelationship* indexed_ = nullptr;
  std::unordered_map<const TFormRec*, std::vector<TFormSide>> sides_;
  const std::vector<TFormSide> none_{};
};

// The lines of one side of a relationship in the block of its form.
void AppendSideLines(const TRelationship& r, int s, const TWrittenForms& written, TextList& lines) {
  const TRelComponent& self = r.Components[s];
  const TRelComponent& partner = r.Components[1 - s];
  const bool partnerWritten = partner.Form && written.count(partner.Form) != 0;
  // "*/" and "/*" are broken up in each name before the padding, so that
  // the columns stay aligned; the joined line is checked again for a pair
  // that meets across two columns (a name cut at the column's end).
  auto column = [](const std::string& text) { return PadOrCut(CommentText(text), kBlockColumnWidth); };
  for (int j = 0; j < 3; ++j) {
    const std::string line =
        TrimTrailing(column(j == 0 ? RelationshipPartnerName(partner.Form) : std::string()) +
                     column(FieldNameOf(partner.Fields[j], partnerWritten)) + column(FieldNameOf(self.Fields[j], true)));
    if (!line.empty()) lines.push_back(CommentText(line));
  }
  lines.push_back(" ");
}

// AppendRelationshipsBlock, with the sides taken from index when given.
void AppendBlock(TFormRec& form, TextList& lines, TRelationshipSides* index, const TWrittenForms& written) {
  if (!form.Owner) return;
  TDEInfoRec& db = *form.Owner;
  const TRelationship* const first = db.GetRelationships();
  if (!first) return;

  lines.push_back(kRelationshipsFirstLine);
  if (index) {
    for (const TFormSide& side : index->Of(first, &form)) AppendSideLines(*side.Relationship, side.Side, written, lines);
  } else {
    for (const TRelationship* r = first; r; r = r->Next.get())
      for (int s = 0; s < 2; ++s)
        if (r->Components[s].Form == &form) AppendSideLines(*r, s, written, lines);
  }
  lines.push_back(kRelationshipsLastLine);
}

void BuildTable(TFormRec& form, TextList& lines, std::uint8_t dialectCode, std::uint8_t fieldCase,
                TRelationshipSides* index, TWrittenForms& written);

void WriteForm(TFormRec& form, std::ostream& out, std::uint8_t dialect, std::uint8_t fieldCase,
               TRelationshipSides* index, TWrittenForms& written) {
  TextList lines;
  BuildTable(form, lines, dialect, fieldCase, index, written);
  for (const std::string& line : lines) out << line << "\r\n";
  out << "\r\n";
}

}  // namespace

std::string NameInCase(const std::string& name, std::uint8_t fieldCase) {
  switch (fieldCase) {
    case kCaseUpper:
      return UpperText(name);
    case kCaseLower:
      return LowerText(name);
    case kCaseDataEase:
      return name;
    case kCaseProper:
      return ProperText(name);
    default:
      return std::string();
  }
}

std::string ClassicFieldName(const std::string& name) {
  std::string classic = name;
  for (char& c : classic)
    if (IsSubstituted(c)) c = '_';
  return classic;
}

void BuildTableSQL(TFormRec& form, TextList& lines, std::uint8_t dialectCode, std::uint8_t fieldCase) {
  TWrittenForms written;
  BuildTable(form, lines, dialectCode, fieldCase, nullptr, written);
}

namespace {

void BuildTable(TFormRec& form, TextList& lines, std::uint8_t dialectCode, std::uint8_t fieldCase,
                TRelationshipSides* index, TWrittenForms& written) {
  const TSQLDialect& dialect = ClassicDialectFor(dialectCode);
  lines.clear();
  lines.push_back("/* DataEase to SQL table definition conversion by Veltrana");
  lines.push_back("DataEase form: " + CommentText(form.Name) + " */");
  lines.push_back("");
  lines.push_back("CREATE TABLE " + SQLIdentifier(dialect, form.Name) + " (");

  TFieldRec* const first = form.GetFields();
  written.insert(&form);
  // Without key fields, the last stored column is the one without a comma,
  // whatever virtual (commented-out) lines follow it.
  const TFieldRec* lastStored = nullptr;
  for (const TFieldRec* f = first; f; f = f->Next.get())
    if (!f->Virtual) lastStored = f;

  // The columns in the order of the statement: key fields first. The names
  // are this text's own; the model keeps the names as read.
  std::vector<const TFieldRec*> statementOrder;
  for (const bool keyPass : {true, false})
    for (const TFieldRec* f = first; f; f = f->Next.get())
      if (f->Unique == keyPass) statementOrder.push_back(f);
  std::vector<std::string> storedNames;
  for (const TFieldRec* f : statementOrder)
    if (!f->Virtual) storedNames.push_back(ClassicFieldName(f->Name.str()));
  const TColumnNames columnNames(dialect, storedNames);
  const bool noStored = storedNames.empty();

  // A table without a column loads in no engine: a form with no stored
  // field gets its statement as comments, with a note saying why.
  if (noStored)
    lines.back() = "/* No stored column, so no table: " + CommentText(lines.back()) + " */";

  std::string keyList;
  std::size_t storedIndex = 0;
  for (const TFieldRec* f : statementOrder) {
    // A virtual key field has no column (its line is a comment), so it
    // cannot stand in the key list either.
    const std::string name = f->Virtual ? ClassicFieldName(f->Name.str()) : columnNames.Of(storedIndex++);
    if (f->Unique && !f->Virtual) keyList += (keyList.empty() ? "" : ",") + KeyEntry(dialect, name, fieldCase);
    std::string body = ColumnText(dialect, name, fieldCase, f->Virtual) + TypeText(*f, dialect);
    if (f->Required || f->Unique) body += "NOT NULL ";
    if (f->Virtual) {
      if (!keyList.empty() || f->Next) body += ",";
      lines.push_back("/* Virtual:  " + CommentText(body) + "   */");
    } else {
      if (!keyList.empty() || f != lastStored) body += ",";
      lines.push_back(body);
    }
  }

  if (!keyList.empty()) lines.push_back("PRIMARY KEY (" + keyList + ")");
  lines.push_back(noStored ? "/* ); */" : ");");
  lines.push_back("");
  AppendBlock(form, lines, index, written);
  if (dialect.GoEndsBatch) BreakBatchSeparators(lines);
}

}  // namespace

void ListFieldNames(TFormRec& form, TextList& list) {
  list.clear();
  for (const TFieldRec* f = form.GetFields(); f; f = f->Next.get()) list.push_back(f->Name);
}

void AppendRelationshipsBlock(TFormRec& form, TextList& lines) {
  const TWrittenForms written{&form};
  AppendBlock(form, lines, nullptr, written);
}

TextList ListedFormNames(const TDEInfoRec& db) {
  TextList names;
  for (const TFormRec* f = db.GetForms(); f; f = f->Next.get())
    if (!f->SystemForm && !f->Name.empty()) names.push_back(f->Name);
  return names;
}

void WriteFormSQL(TFormRec& form, std::ostream& out, std::uint8_t dialect, std::uint8_t fieldCase,
                  TWrittenForms* written) {
  TWrittenForms own;
  WriteForm(form, out, dialect, fieldCase, nullptr, written ? *written : own);
}

std::vector<TFormRec*> ListedForms(TDEInfoRec& db) {
  std::vector<TFormRec*> forms;
  for (TFormRec* f = db.GetForms(); f; f = f->Next.get())
    if (!f->SystemForm && !f->Name.empty()) forms.push_back(f);
  return forms;
}

std::size_t WriteAllSQL(TDEInfoRec& db, std::ostream& out, std::uint8_t dialect, std::uint8_t fieldCase,
                        const TProgress& progress) {
  // Every listed form itself, once: of forms whose names differ only in
  // letter case ("Pets", "PETS"), a lookup by name would find the first one
  // for both entries, write it twice and the other never.
  const std::vector<TFormRec*> forms = ListedForms(db);
  std::size_t done = 0;
  if (progress && !progress(done, forms.size())) return done;
  TRelationshipSides index;
  TWrittenForms written;
  for (TFormRec* f : forms) {
    WriteForm(*f, out, dialect, fieldCase, &index, written);
    ++done;
    if (progress && !progress(done, forms.size())) break;
  }
  return done;
}

}  // namespace veltrana
