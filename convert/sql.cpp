// The CREATE TABLE text of a form and the relationships comment block.
#include "convert/sql.h"

#include <unordered_map>
#include <vector>

#include "convert/relationships_writer.h"
#include "util/genutils.h"

namespace veltrana {

namespace {

constexpr std::uint8_t kColumnWidth = 21;
constexpr std::uint8_t kBlockColumnWidth = 25;

// The characters that cannot stand in a column name, rewritten to "_" in
// the field's stored name.
bool IsSubstituted(char c) {
  return c == ' ' || c == '+' || c == ',' || c == '-' || c == ':' || c == ';' || c == '=';
}

void SubstituteCharacters(TFieldRec& field) {
  for (std::size_t i = 0; i < field.Name.size(); ++i)
    if (IsSubstituted(field.Name[i])) field.Name[i] = '_';
}

bool KnownCase(std::uint8_t fieldCase) { return fieldCase <= kCaseProper; }

// The column name, padded to the column width. A quoted name is never cut,
// and is always followed by at least one blank.
std::string ColumnText(const TSQLDialect& dialect, const std::string& name, std::uint8_t fieldCase) {
  if (!KnownCase(fieldCase)) return std::string();
  const std::string cased = NameInCase(name, fieldCase);
  if (!NeedsQuotes(dialect, cased)) return PadOrCut(cased, kColumnWidth);
  const std::string quoted = QuoteIdentifier(dialect, cased);
  return quoted.size() < kColumnWidth ? PadOrCut(quoted, kColumnWidth) : quoted + ' ';
}

// A key list entry keeps the stored case of the name. Quoted identifiers
// are case-sensitive, so a name that has to be quoted is written exactly as
// its column is named.
std::string KeyEntry(const TSQLDialect& dialect, const std::string& name, std::uint8_t fieldCase) {
  if (!NeedsQuotes(dialect, name)) return name;
  return QuoteIdentifier(dialect, KnownCase(fieldCase) ? NameInCase(name, fieldCase) : name);
}

std::string TypeText(const TFieldRec& field, const TSQLDialect& dialect) {
  switch (field.FieldType) {
    case 1:
    case 2:
    case 5:
    case 8:
      return "CHAR(" + NumberText(3, 0, field.Length) + ") ";
    case 3:
      if (field.NumberType == 0) return "INTEGER ";
      if (field.NumberType == 1) {
        const unsigned l = field.Length;
        const unsigned w = field.IntegerWidth;
        const unsigned digits = w - w / 4;  // one thousands separator per four characters
        // A definition without room for the decimal point has no decimals.
        const unsigned scale = l > w ? l - w - 1 : 0;
        return "DECIMAL(" + NumberText(3, 0, digits + scale) + "," + NumberText(2, 0, scale) + ") ";
      }
      return "FLOAT ";
    case 4:
      return std::string(dialect.DateType) + " ";
    default:
      return std::string();
  }
}

const char* const kRelationshipsFirstLine = "/*   Relationships  ***********************************************";
const char* const kRelationshipsLastLine = "*********************************************************************** */";

std::string FieldNameOf(const TFieldRec* field) { return field ? field->Name.str() : std::string(); }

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
void AppendSideLines(const TRelationship& r, int s, TextList& lines) {
  const TRelComponent& self = r.Components[s];
  const TRelComponent& partner = r.Components[1 - s];
  for (int j = 0; j < 3; ++j) {
    const std::string line =
        TrimTrailing(PadOrCut(j == 0 ? RelationshipPartnerName(partner.Form) : std::string(), kBlockColumnWidth) +
                     PadOrCut(FieldNameOf(partner.Fields[j]), kBlockColumnWidth) +
                     PadOrCut(FieldNameOf(self.Fields[j]), kBlockColumnWidth));
    if (!line.empty()) lines.push_back(CommentText(line));
  }
  lines.push_back(" ");
}

// AppendRelationshipsBlock, with the sides taken from index when given.
void AppendBlock(TFormRec& form, TextList& lines, TRelationshipSides* index) {
  if (!form.Owner) return;
  TDEInfoRec& db = *form.Owner;
  const TRelationship* const first = db.GetRelationships();
  if (!first) return;

  lines.push_back(kRelationshipsFirstLine);
  if (index) {
    for (const TFormSide& side : index->Of(first, &form)) AppendSideLines(*side.Relationship, side.Side, lines);
  } else {
    for (const TRelationship* r = first; r; r = r->Next.get())
      for (int s = 0; s < 2; ++s)
        if (r->Components[s].Form == &form) AppendSideLines(*r, s, lines);
  }
  lines.push_back(kRelationshipsLastLine);
}

void BuildTable(TFormRec& form, TextList& lines, std::uint8_t dialectCode, std::uint8_t fieldCase,
                TRelationshipSides* index);

void WriteForm(TFormRec& form, std::ostream& out, std::uint8_t dialect, std::uint8_t fieldCase,
               TRelationshipSides* index) {
  TextList lines;
  BuildTable(form, lines, dialect, fieldCase, index);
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

void BuildTableSQL(TFormRec& form, TextList& lines, std::uint8_t dialectCode, std::uint8_t fieldCase) {
  BuildTable(form, lines, dialectCode, fieldCase, nullptr);
}

namespace {

void BuildTable(TFormRec& form, TextList& lines, std::uint8_t dialectCode, std::uint8_t fieldCase,
                TRelationshipSides* index) {
  const TSQLDialect& dialect = SQLDialectFor(dialectCode);
  lines.clear();
  lines.push_back("/* DataEase to SQL table definition conversion by Veltrana");
  lines.push_back("DataEase form: " + CommentText(form.Name) + " */");
  lines.push_back("");
  lines.push_back("CREATE TABLE " + SQLIdentifier(dialect, form.Name) + " (");

  TFieldRec* const first = form.GetFields();
  // Without key fields, the last stored column is the one without a comma,
  // whatever virtual (commented-out) lines follow it.
  const TFieldRec* lastStored = nullptr;
  for (TFieldRec* f = first; f; f = f->Next.get()) {
    SubstituteCharacters(*f);
    if (!f->Virtual) lastStored = f;
  }

  std::string keyList;
  for (const bool keyPass : {true, false}) {
    for (const TFieldRec* f = first; f; f = f->Next.get()) {
      if (f->Unique != keyPass) continue;
      // A virtual key field has no column (its line is a comment), so it
      // cannot stand in the key list either.
      if (f->Unique && !f->Virtual) keyList += (keyList.empty() ? "" : ",") + KeyEntry(dialect, f->Name, fieldCase);
      std::string body = ColumnText(dialect, f->Name, fieldCase) + TypeText(*f, dialect);
      if (f->Required || f->Unique) body += "NOT NULL ";
      if (f->Virtual) {
        if (!keyList.empty() || f->Next) body += ",";
        lines.push_back("/* Virtual:  " + CommentText(body) + "   */");
      } else {
        if (!keyList.empty() || f != lastStored) body += ",";
        lines.push_back(body);
      }
    }
  }

  if (!keyList.empty()) lines.push_back("PRIMARY KEY (" + keyList + ")");
  lines.push_back(");");
  lines.push_back("");
  AppendBlock(form, lines, index);
}

}  // namespace

void ListFieldNames(TFormRec& form, TextList& list) {
  list.clear();
  for (const TFieldRec* f = form.GetFields(); f; f = f->Next.get()) list.push_back(f->Name);
}

void AppendRelationshipsBlock(TFormRec& form, TextList& lines) { AppendBlock(form, lines, nullptr); }

TextList ListedFormNames(const TDEInfoRec& db) {
  TextList names;
  for (const TFormRec* f = db.GetForms(); f; f = f->Next.get())
    if (!f->SystemForm && !f->Name.empty()) names.push_back(f->Name);
  return names;
}

void WriteFormSQL(TFormRec& form, std::ostream& out, std::uint8_t dialect, std::uint8_t fieldCase) {
  WriteForm(form, out, dialect, fieldCase, nullptr);
}

std::size_t WriteAllSQL(TDEInfoRec& db, std::ostream& out, std::uint8_t dialect, std::uint8_t fieldCase,
                        const TProgress& progress) {
  std::size_t total = 0;
  for (const TFormRec* f = db.GetForms(); f; f = f->Next.get())
    if (!f->SystemForm && !f->Name.empty()) ++total;
  std::size_t done = 0;
  if (progress && !progress(done, total)) return done;
  // Each listed name is looked up as FindForm does: the first form of that
  // name. The list is in name order, so forms of equal names stand together
  // and the first of each run is the one FindForm finds; walking the list
  // once gives the same forms without a search per name.
  TFormRec* firstOfName = nullptr;
  TRelationshipSides index;
  for (TFormRec* f = db.GetForms(); f; f = f->Next.get()) {
    if (!firstOfName || !SameName(firstOfName->Name, f->Name)) firstOfName = f;
    if (f->SystemForm || f->Name.empty()) continue;
    WriteForm(*firstOfName, out, dialect, fieldCase, &index);
    ++done;
    if (progress && !progress(done, total)) break;
  }
  return done;
}

}  // namespace veltrana
