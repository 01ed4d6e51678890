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
constexpr bool IsSubstituted(char c) {
  return c == ' ' || c == '+' || c == ',' || c == '-' || c == ':' || c == ';' || c == '=';
}

bool KnownCase(std::uint8_t fieldCase) { return fieldCase <= kCaseProper; }

// The text of one statement as it is made: every line followed by CR LF in
// one buffer, so that a line is not a string of its own and the text
// reaches the stream in one write.
class TStatementText {
 public:
  void Clear() {
    text_.clear();
    starts_.clear();
  }
  // The buffer to append the next line to; EndLine closes it.
  std::string& BeginLine() {
    starts_.push_back(text_.size());
    return text_;
  }
  void EndLine() { text_ += "\r\n"; }
  void Line(std::string_view line) {
    BeginLine().append(line);
    EndLine();
  }
  std::size_t LineCount() const { return starts_.size(); }
  // The i-th line, without its CR LF.
  std::string_view LineAt(std::size_t i) const {
    const std::size_t end = (i + 1 < starts_.size() ? starts_[i + 1] : text_.size()) - 2;
    return std::string_view(text_).substr(starts_[i], end - starts_[i]);
  }
  // Opens the last line again, for rewriting it whole.
  std::string TakeLastLine() {
    std::string last(LineAt(starts_.size() - 1));
    text_.resize(starts_.back());
    starts_.pop_back();
    return last;
  }
  void AppendTo(TextList& lines) const {
    lines.reserve(lines.size() + starts_.size());
    for (std::size_t i = 0; i < starts_.size(); ++i) lines.emplace_back(LineAt(i));
  }
  void Assign(const TextList& lines) {
    Clear();
    for (const std::string& line : lines) Line(line);
  }
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
  std::vector<std::size_t> starts_;
};

// Pads what was appended to out since start to width blanks, or cuts it.
void PadOrCutFrom(std::string& out, std::size_t start, std::size_t width) {
  out.resize(start + width, ' ');
}

// Appends value right-aligned in width characters (never cut), as
// NumberText writes a whole number without decimals.
void AppendNumber(std::string& out, unsigned value, std::size_t width) {
  char text[16];
  char* const end = text + sizeof text;
  char* p = end;
  do {
    *--p = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (static_cast<std::size_t>(end - p) < width) *--p = ' ';
  out.append(p, end);
}

// The column name, padded to the column width. A quoted name is never cut,
// and is always followed by at least one blank. Inside a comment (a virtual
// field's line) "*/" and "/*" are broken up before the padding, so that the
// columns stay aligned.
void AppendColumnText(std::string& out, const TSQLDialect& dialect, const std::string& name, std::uint8_t fieldCase,
                      bool inComment) {
  if (!KnownCase(fieldCase)) return;
  std::string folded;
  if (fieldCase != kCaseDataEase) folded = NameInCase(name, fieldCase);
  const std::string& cased = fieldCase == kCaseDataEase ? name : folded;
  const bool quoted = NeedsQuotes(dialect, cased);
  const std::size_t start = out.size();
  if (inComment)
    AppendCommentText(out, quoted ? QuoteIdentifier(dialect, cased) : cased);
  else if (quoted)
    out += QuoteIdentifier(dialect, cased);
  else
    out += cased;
  if (out.size() - start < kColumnWidth || !quoted)
    PadOrCutFrom(out, start, kColumnWidth);
  else
    out += ' ';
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
  // stored: the stored columns' fields, in statement order.
  TColumnNames(const TSQLDialect& dialect, const std::vector<const TFieldRec*>& stored) {
    // Nearly every statement has no two columns of one name. A hash of
    // each column's key (ColumnNameKey of its ClassicFieldName) tells,
    // without the keys: only equal hashes, which two equal keys always
    // have, send the statement through the keys themselves.
    std::vector<std::uint64_t> hashes;
    hashes.reserve(stored.size());
    for (const TFieldRec* f : stored) {
      std::uint64_t h = 14695981039346656037ull;
      for (const char c : f->Name.str())
        h = (h ^ static_cast<unsigned char>(ColumnKeyByte(IsSubstituted(c) ? '_' : c))) * 1099511628211ull;
      hashes.push_back(h);
    }
    std::sort(hashes.begin(), hashes.end());
    if (std::adjacent_find(hashes.begin(), hashes.end()) == hashes.end()) return;

    names_.reserve(stored.size());
    for (const TFieldRec* f : stored) names_.push_back(ClassicFieldName(f->Name.str()));
    // Each column's key is made once, for the check and both sets.
    std::vector<std::string> keys;
    keys.reserve(names_.size());
    for (const std::string& name : names_) keys.push_back(ColumnNameKey(dialect, name));
    std::vector<std::string_view> sorted(keys.begin(), keys.end());
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end()) return;
    std::unordered_set<std::string> taken(keys.begin(), keys.end());  // every name in use, suffixed ones included
    std::unordered_set<std::string> seen;                             // the names of the columns met so far
    for (std::size_t i = 0; i < names_.size(); ++i) {
      if (seen.insert(std::move(keys[i])).second) continue;
      std::string unique;
      for (unsigned k = 2;; ++k) {
        const std::string suffix = "_" + std::to_string(k);
        const std::size_t keep = kNameCapacity > suffix.size() ? kNameCapacity - suffix.size() : 0;
        unique = names_[i].substr(0, keep) + suffix;
        if (taken.insert(ColumnNameKey(dialect, unique)).second) break;
      }
      seen.insert(ColumnNameKey(dialect, unique));
      names_[i] = std::move(unique);
    }
  }

  // The name of the i-th stored column, whose ClassicFieldName is classic.
  const std::string& Of(std::size_t i, const std::string& classic) const {
    return names_.empty() ? classic : names_[i];
  }

 private:
  std::vector<std::string> names_;  // empty when no two columns collide
};

// sqlcmd and SQL Server Management Studio split a script at every line that
// begins (after blanks) with the word GO, inside a comment too, and refuse a
// GO line that carries anything but a count. Such a line of the SQL Server
// text, which can only come from names in a comment, gets "--" in front:
// inside the comment the text still reads the same, and no line begins with
// GO. Lines are taken as the tools take them, so a line feed or carriage
// return inside a name starts a line too.
bool IsBatchSeparatorLine(std::string_view text, std::size_t start) {
  std::size_t i = start;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (i + 2 > text.size() || UpcaseLetter(text[i]) != 'G' || UpcaseLetter(text[i + 1]) != 'O') return false;
  if (i + 2 == text.size()) return true;
  const char next = text[i + 2];
  const bool wordGoesOn =
      (next >= 'A' && next <= 'Z') || (next >= 'a' && next <= 'z') || (next >= '0' && next <= '9') || next == '_';
  return !wordGoesOn;
}

// Whether some line of line holds a batch separator (BreakBatchSeparators
// would change it).
bool HasBatchSeparator(std::string_view line) {
  for (std::size_t start = 0; start <= line.size();) {
    if (IsBatchSeparatorLine(line, start)) return true;
    const std::size_t end = line.find_first_of("\r\n", start);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return false;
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

// The same for a statement's text; such a line is rare, so the text is
// rewritten through its lines only when it has one.
void BreakBatchSeparators(TStatementText& text) {
  bool any = false;
  for (std::size_t i = 0; i < text.LineCount() && !any; ++i) any = HasBatchSeparator(text.LineAt(i));
  if (!any) return;
  TextList lines;
  text.AppendTo(lines);
  BreakBatchSeparators(lines);
  text.Assign(lines);
}

// A key list entry keeps the stored case of the name. Quoted identifiers
// are case-sensitive, so a name that has to be quoted is written exactly as
// its column is named.
void AppendKeyEntry(std::string& out, const TSQLDialect& dialect, const std::string& name, std::uint8_t fieldCase) {
  if (!NeedsQuotes(dialect, name))
    out += name;
  else
    out += QuoteIdentifier(dialect, KnownCase(fieldCase) ? NameInCase(name, fieldCase) : name);
}

// The column type by field type and number kind, from the dialect's row,
// with lengths and digits right-aligned as DataEase shows them (NumberText
// with 3 and 2 integer digits, no decimals).
void AppendTypeText(std::string& out, const TFieldRec& field, const TSQLDialect& dialect) {
  switch (field.FieldType) {
    case 1:
    case 2:
    case 5:
    case 8:
      out += dialect.TextOpen;
      AppendNumber(out, field.Length, 5);
      out += ") ";
      return;
    case 3:
      if (field.NumberType == 0) {
        out += dialect.IntType;
      } else if (field.NumberType == 1) {
        const unsigned l = field.Length;
        const unsigned w = field.IntegerWidth;
        const unsigned digits = w - w / 4;  // one thousands separator per four characters
        // A definition without room for the decimal point has no decimals.
        const unsigned scale = l > w ? l - w - 1 : 0;
        out += dialect.DecimalOpen;
        AppendNumber(out, digits + scale, 5);
        out += ',';
        AppendNumber(out, scale, 4);
        out += ')';
      } else {
        out += dialect.DoubleType;
      }
      out += ' ';
      return;
    case 4:
      out += dialect.DateType;
      out += ' ';
      return;
    default:
      return;
  }
}

const char* const kRelationshipsFirstLine = "/*   Relationships  ***********************************************";
const char* const kRelationshipsLastLine = "*********************************************************************** */";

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

// One column of a relationships block line: the text as CommentText writes
// it, padded or cut to the column width. A field's name stands as its
// table's column is named once this text holds the table's statement
// (ClassicFieldName), as read before.
void AppendBlockColumn(std::string& line, std::string_view text) {
  const std::size_t start = line.size();
  AppendCommentText(line, text);
  PadOrCutFrom(line, start, kBlockColumnWidth);
}

void AppendFieldColumn(std::string& line, const TFieldRec* field, bool written) {
  if (!field)
    AppendBlockColumn(line, std::string_view());
  else if (written)
    AppendBlockColumn(line, ClassicFieldName(field->Name.str()));
  else
    AppendBlockColumn(line, field->Name.str());
}

// The lines of one side of a relationship in the block of its form.
void AppendSideLines(const TRelationship& r, int s, const TWrittenForms& written, TStatementText& text,
                     std::string& line) {
  const TRelComponent& self = r.Components[s];
  const TRelComponent& partner = r.Components[1 - s];
  const bool partnerWritten = partner.Form && written.count(partner.Form) != 0;
  // "*/" and "/*" are broken up in each name before the padding, so that
  // the columns stay aligned; the joined line is checked again for a pair
  // that meets across two columns (a name cut at the column's end).
  for (int j = 0; j < 3; ++j) {
    line.clear();
    if (j == 0)
      AppendBlockColumn(line, RelationshipPartnerName(partner.Form));
    else
      AppendBlockColumn(line, std::string_view());
    AppendFieldColumn(line, partner.Fields[j], partnerWritten);
    AppendFieldColumn(line, self.Fields[j], true);
    std::size_t n = line.size();
    while (n > 0 && (line[n - 1] == ' ' || line[n - 1] == '\0')) --n;
    if (n == 0) continue;
    AppendCommentText(text.BeginLine(), std::string_view(line).substr(0, n));
    text.EndLine();
  }
  text.Line(" ");
}

// AppendRelationshipsBlock, with the sides taken from index when given.
void AppendBlock(TFormRec& form, TStatementText& text, TRelationshipSides* index, const TWrittenForms& written) {
  if (!form.Owner) return;
  TDEInfoRec& db = *form.Owner;
  const TRelationship* const first = db.GetRelationships();
  if (!first) return;

  text.Line(kRelationshipsFirstLine);
  std::string line;
  if (index) {
    for (const TFormSide& side : index->Of(first, &form))
      AppendSideLines(*side.Relationship, side.Side, written, text, line);
  } else {
    for (const TRelationship* r = first; r; r = r->Next.get())
      for (int s = 0; s < 2; ++s)
        if (r->Components[s].Form == &form) AppendSideLines(*r, s, written, text, line);
  }
  text.Line(kRelationshipsLastLine);
}

void BuildTable(TFormRec& form, TStatementText& text, std::uint8_t dialectCode, std::uint8_t fieldCase,
                TRelationshipSides* index, TWrittenForms& written);

void WriteForm(TFormRec& form, std::ostream& out, std::uint8_t dialect, std::uint8_t fieldCase,
               TRelationshipSides* index, TWrittenForms& written, TStatementText& text) {
  BuildTable(form, text, dialect, fieldCase, index, written);
  text.EndLine();  // the empty line after the statement
  out.write(text.Text().data(), static_cast<std::streamsize>(text.Text().size()));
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
  TStatementText text;
  lines.clear();
  try {
    BuildTable(form, text, dialectCode, fieldCase, nullptr, written);
  } catch (...) {
    text.AppendTo(lines);  // the text made so far
    throw;
  }
  text.AppendTo(lines);
}

namespace {

void BuildTable(TFormRec& form, TStatementText& text, std::uint8_t dialectCode, std::uint8_t fieldCase,
                TRelationshipSides* index, TWrittenForms& written) {
  const TSQLDialect& dialect = ClassicDialectFor(dialectCode);
  text.Clear();
  text.Line("/* DataEase to SQL table definition conversion by Veltrana");
  std::string& banner = text.BeginLine();
  banner += "DataEase form: ";
  AppendCommentText(banner, form.Name);
  banner += " */";
  text.EndLine();
  text.Line("");
  std::string& create = text.BeginLine();
  create += "CREATE TABLE ";
  if (NeedsQuotes(dialect, form.Name))
    create += QuoteIdentifier(dialect, form.Name);
  else
    create += form.Name;
  create += " (";
  text.EndLine();

  TFieldRec* const first = form.GetFields();
  written.insert(&form);
  // Without key fields, the last stored column is the one without a comma,
  // whatever virtual (commented-out) lines follow it.
  const TFieldRec* lastStored = nullptr;
  std::size_t fieldCount = 0;
  for (const TFieldRec* f = first; f; f = f->Next.get()) {
    if (!f->Virtual) lastStored = f;
    ++fieldCount;
  }

  // The columns in the order of the statement: key fields first. The names
  // are this text's own; the model keeps the names as read.
  std::vector<const TFieldRec*> statementOrder;
  statementOrder.reserve(fieldCount);
  for (const bool keyPass : {true, false})
    for (const TFieldRec* f = first; f; f = f->Next.get())
      if (f->Unique == keyPass) statementOrder.push_back(f);
  std::vector<const TFieldRec*> stored;
  stored.reserve(fieldCount);
  for (const TFieldRec* f : statementOrder)
    if (!f->Virtual) stored.push_back(f);
  const bool noStored = stored.empty();
  const TColumnNames columnNames(dialect, stored);

  // A table without a column loads in no engine: a form with no stored
  // field gets its statement as comments, with a note saying why.
  if (noStored) {
    const std::string statement = text.TakeLastLine();
    std::string& note = text.BeginLine();
    note += "/* No stored column, so no table: ";
    AppendCommentText(note, statement);
    note += " */";
    text.EndLine();
  }

  std::string keyList;
  std::string classic;
  std::string body;
  std::size_t storedIndex = 0;
  for (const TFieldRec* f : statementOrder) {
    classic = ClassicFieldName(f->Name.str());
    // A virtual key field has no column (its line is a comment), so it
    // cannot stand in the key list either.
    const std::string& name = f->Virtual ? classic : columnNames.Of(storedIndex++, classic);
    if (f->Unique && !f->Virtual) {
      if (!keyList.empty()) keyList += ',';
      AppendKeyEntry(keyList, dialect, name, fieldCase);
    }
    // A stored column's line is made in place; a virtual one's goes through
    // CommentText whole.
    std::string& line = f->Virtual ? body : text.BeginLine();
    if (f->Virtual) body.clear();
    AppendColumnText(line, dialect, name, fieldCase, f->Virtual);
    AppendTypeText(line, *f, dialect);
    if (f->Required || f->Unique) line += "NOT NULL ";
    if (f->Virtual) {
      if (!keyList.empty() || f->Next) body += ",";
      std::string& comment = text.BeginLine();
      comment += "/* Virtual:  ";
      AppendCommentText(comment, body);
      comment += "   */";
    } else if (!keyList.empty() || f != lastStored) {
      line += ",";
    }
    text.EndLine();
  }

  if (!keyList.empty()) {
    std::string& keys = text.BeginLine();
    keys += "PRIMARY KEY (";
    keys += keyList;
    keys += ")";
    text.EndLine();
  }
  text.Line(noStored ? "/* ); */" : ");");
  text.Line("");
  AppendBlock(form, text, index, written);
  if (dialect.GoEndsBatch) BreakBatchSeparators(text);
}

}  // namespace

void ListFieldNames(TFormRec& form, TextList& list) {
  list.clear();
  for (const TFieldRec* f = form.GetFields(); f; f = f->Next.get()) list.push_back(f->Name);
}

void AppendRelationshipsBlock(TFormRec& form, TextList& lines) {
  const TWrittenForms written{&form};
  TStatementText text;
  AppendBlock(form, text, nullptr, written);
  text.AppendTo(lines);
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
  TStatementText text;
  WriteForm(form, out, dialect, fieldCase, nullptr, written ? *written : own, text);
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
  TStatementText text;  // one buffer for every statement
  for (TFormRec* f : forms) {
    WriteForm(*f, out, dialect, fieldCase, &index, written, text);
    ++done;
    if (progress && !progress(done, forms.size())) break;
  }
  return done;
}

}  // namespace veltrana
