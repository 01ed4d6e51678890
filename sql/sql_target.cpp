// The migration script of a target dialect: names, types and the script
// around the CREATE TABLE statements.
#include "sql/sql_target.h"

#include <algorithm>
#include <regex>
#include <set>

#include "translation/parser.h"
#include "sql/relationships_writer.h"
#include "dictionary/relationship_groups.h"
#include "output/text_encoding.h"
#include "util/genutils.h"

namespace veltrana {

namespace {

// The characters the classic text rewrites to "_" in field names. The
// scripts apply the same rule to table and column names without changing
// the model, so a name is the same whether or not the classic text of its
// form was made first.
bool IsSubstituted(char c) {
  return c == ' ' || c == '+' || c == ',' || c == '-' || c == ':' || c == ';' || c == '=';
}

bool IsPlain(const std::string& name, bool lowerOnly) {
  if (name.empty()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const bool lower = c >= 'a' && c <= 'z';
    const bool upper = c >= 'A' && c <= 'Z';
    const bool digit = c >= '0' && c <= '9';
    if (upper && lowerOnly) return false;
    if (!(lower || upper || c == '_' || (digit && i > 0))) return false;
  }
  return true;
}

bool InList(std::span<const std::string_view> words, const std::string& upper) {
  return std::binary_search(words.begin(), words.end(), std::string_view(upper));
}

std::string LowerAscii(const std::string& s) { return LowerText(s); }

// Text for a -- comment line: no line break or other control character.
std::string LineCommentText(const std::string& utf8) {
  std::string r = utf8;
  for (char& c : r)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return r;
}

// Cuts UTF-8 text to at most maxBytes bytes and maxChars characters (0: no
// limit), at a character boundary.
std::string CutUtf8(const std::string& s, std::size_t maxBytes, std::size_t maxChars) {
  std::size_t bytes = 0;
  std::size_t chars = 0;
  while (bytes < s.size()) {
    std::size_t n = 1;
    while (bytes + n < s.size() && (static_cast<unsigned char>(s[bytes + n]) & 0xC0) == 0x80) ++n;
    if ((maxBytes && bytes + n > maxBytes) || (maxChars && chars + 1 > maxChars)) break;
    bytes += n;
    ++chars;
  }
  return s.substr(0, bytes);
}

// Settles names of one kind (the tables, or the columns of one table): a
// name the engine would take as one already given gets the first free
// suffix "_2", "_3", ..., cut so it stays within the engine's limits.
class TNameSpace {
 public:
  explicit TNameSpace(const TSQLDialect& d) : d_(d) {}

  std::string Claim(const std::string& wanted) {
    std::string name = CutUtf8(wanted, d_.MaxNameBytes, d_.MaxNameChars);
    for (unsigned n = 2; used_.count(Key(name)); ++n) {
      const std::string suffix = "_" + std::to_string(n);
      const std::size_t maxBytes = d_.MaxNameBytes ? d_.MaxNameBytes - suffix.size() : 0;
      const std::size_t maxChars = d_.MaxNameChars ? d_.MaxNameChars - suffix.size() : 0;
      name = CutUtf8(wanted, maxBytes, maxChars) + suffix;
    }
    used_.insert(Key(name));
    return name;
  }

 private:
  std::string Key(const std::string& name) const {
    switch (d_.Compare) {
      case TNameCompare::Exact:
        return name;
      case TNameCompare::AsciiCaseless:
        return LowerAscii(name);
      case TNameCompare::Caseless:
        break;
    }
    return LowerUtf8(name);
  }

  const TSQLDialect& d_;
  std::set<std::string> used_;
};

// Row bytes of a column in the engine's worst case.
constexpr std::size_t kLongTextRowBytes = 26;  // the in-row pointer of an off-row text and its offset

}  // namespace

struct TTargetScript::TColumn {
  std::string name;     // engine name
  std::string stored;   // the DataEase name as UTF-8, for comments
  std::string type;
  std::string note;     // comment after the column, or empty
  const TFieldRec* field = nullptr;
  bool notNull = false;
  bool key = false;
  bool isVirtual = false;
  bool shortText = false;  // may become the long text type when the row is too wide
  unsigned length = 0;
  TTargetScript::TColumnKind kind = TTargetScript::TColumnKind::Text;
  unsigned precision = 0;
  unsigned scale = 0;
  unsigned integerBytes = 0;
  std::size_t rowBytes = 0;
};

TTargetScript::TTargetScript(TDEInfoRec& db, const TSQLDialect& dialect, const TTargetOptions& options)
    : db_(db), dialect_(dialect), options_(options), decoder_(std::make_unique<TTextDecoder>(options.Encoding)) {
  TNameSpace tables(dialect_);
  std::size_t position = 0;
  for (const TFormRec* f : ListedForms()) {
    ++position;
    std::string stem = f->FileName.str();
    stem = stem.substr(0, stem.find('.'));
    const std::string generated = stem.empty() ? "form_" + std::to_string(position) : stem;
    tables_.emplace_back(f, tables.Claim(Name(f->Name, false, Name(generated, false, "form"))));
  }
}

TTargetScript::~TTargetScript() = default;

std::vector<TFormRec*> TTargetScript::ListedForms() const {
  std::vector<TFormRec*> forms;
  for (TFormRec* f = db_.GetForms(); f; f = f->Next.get())
    if (!f->SystemForm && !f->Name.empty()) forms.push_back(f);
  return forms;
}

std::string TTargetScript::TableName(const TFormRec& form) const {
  for (const auto& [f, name] : tables_)
    if (f == &form) return name;
  // A form outside the listed ones (a system form named on the command line).
  return const_cast<TTargetScript*>(this)->Name(form.Name, false, "form");
}

// A DataEase name under the names policy and the engine's rules, before
// collisions are settled.
std::string TTargetScript::Name(const std::string& stored, bool column, const std::string& generated) {
  std::string bytes = TrimBoth(stored);
  for (char& c : bytes)
    if (IsSubstituted(c) || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '_';
  std::string name = decoder_->Decode(bytes);
  if (options_.Names != TNamePolicy::Stored) name = LowerUtf8(name);
  if (options_.Names == TNamePolicy::Snake) {
    std::u32string out;
    for (char32_t cp : Utf8CodePoints(name)) {
      if (IsAlphanumericCodePoint(cp))
        out += cp;
      else if (!out.empty() && out.back() != U'_')
        out += U'_';
    }
    while (!out.empty() && out.back() == U'_') out.pop_back();
    name = Utf8FromCodePoints(out);
  }
  if (dialect_.HashPrefixIsTemporary && !name.empty() && name[0] == '#') name[0] = '_';
  if (column) {
    const std::string folded = dialect_.Compare == TNameCompare::Exact ? name : LowerUtf8(name);
    if (std::find(dialect_.SystemColumns.begin(), dialect_.SystemColumns.end(), folded) !=
        dialect_.SystemColumns.end())
      name += '_';
  }
  return name.empty() ? generated : name;
}

std::string TTargetScript::Identifier(const std::string& name) const {
  const std::string upper = UpperText(name);
  const bool reserved = InList(dialect_.ReservedWords, upper) ||
                        InList(ClassicDialectFor(kDialectANSI).ReservedWords, upper) ||
                        InList(ClassicDialectFor(dialect_.AlsoReservedAs).ReservedWords, upper);
  if (!reserved && IsPlain(name, dialect_.FoldsUnquotedToLower)) return name;
  char open = dialect_.OpenQuote;
  char close = dialect_.CloseQuote;
  // "]" inside brackets is written "]]", which some T-SQL tools misread;
  // with QUOTED_IDENTIFIER ON (the script sets it) double quotes say the same.
  if (open == '[' && name.find(']') != std::string::npos && name.find('"') == std::string::npos) open = close = '"';
  std::string r(1, open);
  for (char c : name) {
    r += c;
    if (c == close) r += c;
  }
  return r + close;
}

void TTargetScript::Warn(const std::string& message) {
  if (std::find(warnings_.begin(), warnings_.end(), message) == warnings_.end()) warnings_.push_back(message);
}

std::vector<std::string> TTargetScript::Warnings() const {
  std::vector<std::string> all = warnings_;
  if (decoder_->SawEightBitWithoutEncoding())
    all.push_back("names hold bytes 0x80-0xFF, read as U+0080-U+00FF; --encoding (cp437, cp850, cp1252, ...) may be wanted");
  if (decoder_->UnmappedBytes())
    all.push_back("some bytes have no character in " + decoder_->Encoding() + " and were read as U+0080-U+00FF");
  return all;
}

std::vector<TTargetScript::TColumn> TTargetScript::Columns(TFormRec& form) {
  // Linking columns of foreign keys stay in the row as key columns do:
  // an engine indexes no long text.
  ReadPlan();
  const TSQLDialect& d = dialect_;
  const std::string table = TableName(form);
  std::vector<TColumn> columns;
  TNameSpace names(d);
  std::size_t position = 0;
  for (const TFieldRec* f = form.GetFields(); f; f = f->Next.get()) {
    ++position;
    TColumn c;
    c.field = f;
    c.stored = LineCommentText(decoder_->Decode(f->Name.str()));
    c.isVirtual = f->Virtual;
    c.key = f->Unique && !f->Virtual;
    c.notNull = f->Required || f->Unique;
    const std::string wanted = Name(f->Name.str(), true, "field_" + std::to_string(position));
    // Virtual fields have no column; their names stay free.
    c.name = c.isVirtual ? wanted : names.Claim(wanted);

    auto widest = [&](const std::string& what) {
      Warn(table + "." + c.name + ": " + what + " is wider than " + d.Name + " allows; the widest type is used");
    };
    auto textType = [&](unsigned length) {
      c.length = std::max(1u, length);
      if (!*d.TextOpen) {
        c.type = d.LongTextType;
        c.rowBytes = kLongTextRowBytes;
      } else {
        c.type = std::string(d.TextOpen) + std::to_string(c.length) + ")";
        c.shortText = true;
        c.rowBytes = c.length * d.TextBytesPerChar + 2;
      }
    };
    auto exactType = [&](unsigned precision, unsigned scale, const std::string& dataEase) {
      c.precision = precision;
      c.scale = scale;
      if (d.MaxExactDigits && precision > d.MaxExactDigits) {
        c.type = d.LongTextType;
        c.note = dataEase + " kept as text: the engine's numbers hold " + std::to_string(d.MaxExactDigits) + " digits";
        c.rowBytes = kLongTextRowBytes;
        return;
      }
      if ((d.MaxPrecision && precision > d.MaxPrecision) || (d.MaxScale && scale > d.MaxScale)) {
        widest(dataEase);
        c.note = dataEase + " in DataEase; the engine allows no wider";
        if (d.MaxScale) scale = std::min(scale, d.MaxScale);
        if (d.MaxPrecision) precision = std::min(precision, d.MaxPrecision);
      }
      c.type = d.DecimalOpen + std::to_string(precision) + "," + std::to_string(scale) + ")";
      c.rowBytes = 17;
    };

    switch (f->FieldType) {
      case 1:
      case 2:
      case 5:
      case 8:
        textType(f->Length);
        break;
      case 3:
        if (f->NumberType == 0) {
          const unsigned digits = std::max<unsigned>(1, f->Length);
          c.kind = TColumnKind::Integer;
          c.precision = digits;
          if (digits <= 4) {
            c.type = d.SmallIntType;
            c.rowBytes = c.integerBytes = 2;
          } else if (digits <= 9) {
            c.type = d.IntType;
            c.rowBytes = c.integerBytes = 4;
          } else if (digits <= 18) {
            c.type = d.BigIntType;
            c.rowBytes = c.integerBytes = 8;
          } else {
            exactType(digits, 0, "an integer of " + std::to_string(digits) + " digits");
          }
        } else if (f->NumberType == 1) {
          c.kind = TColumnKind::Decimal;
          const unsigned l = f->Length;
          const unsigned w = f->IntegerWidth;
          const unsigned scale = l > w ? l - w - 1 : 0;
          const unsigned precision = std::max(1u, w - w / 4 + scale);
          exactType(precision, scale,
                    "DECIMAL(" + std::to_string(precision) + "," + std::to_string(scale) + ")");
        } else {
          c.kind = TColumnKind::Float;
          c.type = d.DoubleType;
          c.rowBytes = 8;
        }
        break;
      case 4:
        c.kind = TColumnKind::Date;
        c.type = d.DateType;
        c.rowBytes = 4;
        break;
      default:
        textType(f->Length);
        c.note = "DataEase field type " + std::to_string(f->FieldType) + " is unknown; kept as text";
        break;
    }
    columns.push_back(std::move(c));
  }

  if (d.MaxRowBytes) {
    // The widest texts leave the row (the engine stores them apart) until
    // the row fits; key columns must stay in the row.
    // Row header, column count and NULL bitmap, as SQL Server counts them.
    std::size_t total = 8 + (columns.size() + 7) / 8;
    for (const TColumn& c : columns)
      if (!c.isVirtual) total += c.rowBytes;
    while (total > d.MaxRowBytes) {
      TColumn* widest = nullptr;
      for (TColumn& c : columns)
        if (!c.isVirtual && !c.key && !childFields_.count(c.field) && c.shortText && (!widest || c.rowBytes > widest->rowBytes)) widest = &c;
      if (!widest || widest->rowBytes <= kLongTextRowBytes) break;
      total = total - widest->rowBytes + kLongTextRowBytes;
      widest->type = d.LongTextType;
      widest->shortText = false;
      widest->rowBytes = kLongTextRowBytes;
    }
    if (total > d.MaxRowBytes)
      Warn(table + ": the row may be wider than " + std::string(d.Name) + "'s " + std::to_string(d.MaxRowBytes) +
           " bytes");
  }
  return columns;
}

namespace {

constexpr std::uint8_t kReportQueryForm = 2;

// The kinds of DataEase field types whose columns can pair in a key.
enum class TKind { Text, Number, Date };
TKind KindOf(const TFieldRec& f) {
  if (f.FieldType == 3) return TKind::Number;
  if (f.FieldType == 4) return TKind::Date;
  return TKind::Text;  // unknown types are kept as text
}
const char* KindName(TKind k) { return k == TKind::Number ? "a number" : k == TKind::Date ? "a date" : "text"; }

std::vector<TFieldRec*> KeyFields(TFormRec& form) {
  std::vector<TFieldRec*> keys;
  for (TFieldRec* f = form.GetFields(); f; f = f->Next.get())
    if (f->Unique && !f->Virtual) keys.push_back(f);
  return keys;
}

std::string KeyList(const std::vector<TFieldRec*>& fields) {
  std::string r;
  for (const TFieldRec* f : fields) r += (r.empty() ? "" : ", ") + f->Name.str();
  return r.empty() ? std::string("none") : r;
}

// Why relationship r cannot be a foreign key on the model alone; fills the
// link's sides when it can.
std::string Judge(const TRelationship& r, TRelationshipLink& link) {
  const std::string names[2] = {link.FirstName, link.SecondName};
  for (int s = 0; s < 2; ++s) {
    const TFormRec* form = r.Components[s].Form;
    if (!form) return "side " + std::to_string(s + 1) + " names no form or report of the database";
    if (form->DefinitionKind == kReportQueryForm) return names[s] + " is a report, which has no table";
  }
  std::vector<std::pair<TFieldRec*, TFieldRec*>> pairs;
  for (int j = 0; j < 3; ++j) {
    TFieldRec* a = r.Components[0].Fields[j];
    TFieldRec* b = r.Components[1].Fields[j];
    if (!a && !b) continue;
    if (!a || !b)
      return "linking field " + std::to_string(j + 1) + " of " + names[a ? 1 : 0] + " is missing from its form";
    for (const TFieldRec* f : {a, b})
      if (f->Virtual)
        return "linking field " + f->Name.str() + " of " + names[f == a ? 0 : 1] + " is virtual (not stored)";
    pairs.emplace_back(a, b);
  }
  if (pairs.empty()) return "it names no linking fields";
  std::vector<TFieldRec*> keys[2];
  bool isKey[2];
  for (int s = 0; s < 2; ++s) {
    keys[s] = KeyFields(*r.Components[s].Form);
    std::set<const TFieldRec*> linked;
    for (const auto& p : pairs) linked.insert(s == 0 ? p.first : p.second);
    isKey[s] = linked.size() == pairs.size() && linked == std::set<const TFieldRec*>(keys[s].begin(), keys[s].end());
  }
  if (!isKey[0] && !isKey[1])
    return "neither side's linking fields are exactly its key (" + names[0] + " key: " + KeyList(keys[0]) + "; " +
           names[1] + " key: " + KeyList(keys[1]) + ")";
  const int parent = isKey[0] ? 0 : 1;
  link.Parent = r.Components[parent].Form;
  link.Child = r.Components[1 - parent].Form;
  for (TFieldRec* k : keys[parent])
    for (const auto& p : pairs)
      if ((parent == 0 ? p.first : p.second) == k) {
        TFieldRec* c = parent == 0 ? p.second : p.first;
        if (KindOf(*k) != KindOf(*c) || (KindOf(*k) == TKind::Number && k->NumberType != c->NumberType))
          return "the types differ: " + k->Name.str() + " of " + names[parent] + " is " + KindName(KindOf(*k)) +
                 (KindOf(*k) == TKind::Number ? " of kind " + std::to_string(k->NumberType) : "") + ", " +
                 c->Name.str() + " of " + names[1 - parent] + " is " + KindName(KindOf(*c)) +
                 (KindOf(*c) == TKind::Number ? " of kind " + std::to_string(c->NumberType) : "");
        link.ParentFields.push_back(k);
        link.ChildFields.push_back(c);
      }
  return "";
}

// A limit that is one literal of the field's type: the literal as SQL
// (numbers as written, texts without their quotes, marked by text = true).
bool LimitLiteral(const TFieldRec& field, const TextList& limit, std::string& literal, bool& text) {
  std::vector<std::string> lines;
  for (const std::string& l : limit)
    if (!TrimBoth(l).empty()) lines.push_back(TrimBoth(l));
  if (lines.size() != 1) return false;
  static const std::regex number(R"([+-]?([0-9]+(\.[0-9]*)?|\.[0-9]+))");
  static const std::regex quoted(R"x("([^"]*)")x");
  std::smatch m;
  if (KindOf(field) == TKind::Number && std::regex_match(lines[0], number)) {
    literal = lines[0];
    if (literal[0] == '+') literal.erase(0, 1);
    if (literal.back() == '.') literal.pop_back();
    if (literal[0] == '.' || (literal[0] == '-' && literal[1] == '.')) literal.insert(literal[0] == '-' ? 1 : 0, "0");
    text = false;
    return true;
  }
  if (KindOf(field) == TKind::Text && std::regex_match(lines[0], m, quoted)) {
    literal = m[1];
    text = true;
    return true;
  }
  return false;
}

std::string JoinLines(const TextList& lines) {
  std::string r;
  for (const std::string& l : lines) {
    const std::string t = TrimTrailing(l);
    if (!t.empty()) r += (r.empty() ? "" : " / ") + t;
  }
  return r;
}

}  // namespace

std::vector<TTargetScript::TTargetColumn> TTargetScript::TableColumns(TFormRec& form) {
  std::vector<TTargetColumn> r;
  for (const TColumn& c : Columns(form)) {
    if (c.isVirtual) continue;
    TTargetColumn t;
    t.Name = c.name;
    t.Type = c.type;
    t.NotNull = c.notNull;
    t.Key = c.key;
    t.Field = c.field;
    t.Kind = c.kind;
    // A text type longer than the field holds no more than the field did.
    t.Length = c.kind == TColumnKind::Text ? (c.shortText ? c.length : c.field->Length) : 0;
    t.Precision = c.precision;
    t.Scale = c.scale;
    t.IntegerBytes = c.integerBytes;
    for (std::size_t i = 1; i < c.field->Choices.size(); ++i) t.Choices.push_back(decoder_->Decode(c.field->Choices[i]));
    for (int k = 0; k < 2; ++k) {
      std::string literal;
      bool text = false;
      if (c.kind != TColumnKind::Text && c.type == dialect_.LongTextType) break;  // compared as text: no limit
      if (LimitLiteral(*c.field, k == 0 ? c.field->LowerLimit : c.field->UpperLimit, literal, text))
        (k == 0 ? t.Lower : t.Upper) = text ? decoder_->Decode(literal) : literal;
    }
    r.push_back(std::move(t));
  }
  return r;
}

std::vector<TRelationshipLink> PlanRelationshipLinks(TDEInfoRec& db) {
  std::vector<TRelationshipLink> links;
  for (const TDistinctRelationship& d : DistinctRelationships(db)) {
    const TRelationship* r = d.Relationship;
    TRelationshipLink link;
    link.Relationship = r;
    link.Records = d.Records;
    link.FirstName = RelationshipPartnerName(r->Components[0].Form);
    link.SecondName = RelationshipPartnerName(r->Components[1].Form);
    link.Reason = Judge(*r, link);
    link.ForeignKey = link.Reason.empty();
    if (!link.ForeignKey) {
      link.Parent = link.Child = nullptr;
      link.ParentFields.clear();
      link.ChildFields.clear();
    }
    links.push_back(std::move(link));
  }
  return links;
}

void TTargetScript::ReadPlan() {
  if (planRead_ || !options_.ForeignKeys) return;
  planRead_ = true;
  try {
    plan_ = PlanRelationshipLinks(db_);
  } catch (const std::exception& e) {
    plan_.clear();
    Warn(std::string("the relationships could not be read, so no foreign keys are written: ") + e.what());
  }
  for (const TRelationshipLink& l : plan_)
    for (const TFieldRec* f : l.ChildFields) childFields_.insert(f);
}

std::string TTargetScript::Literal(const std::string& utf8) const {
  // Every byte keeps its value. A control character cuts the literal: it
  // is written as the engine's function of its code, joined to the pieces
  // around it, so that no literal spans lines and none loses a byte.
  const TSQLDialect::TControlCharacters& cc = dialect_.ControlCharacters;
  const std::string open = std::string(dialect_.NationalStringPrefix) + "'";
  std::string r;
  std::string piece;
  bool inPiece = false, cut = false;
  auto join = [&](const std::string& part) {
    if (!r.empty()) r += cc.Join;
    r += part;
  };
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 || byte == 0x7F) && *cc.Char) {
      if (inPiece) join(piece + "'");
      inPiece = false;
      join(std::string(cc.Char) + std::to_string(byte) + cc.CharClose);
      cut = true;
      continue;
    }
    if (!inPiece) piece = open;
    inPiece = true;
    if (c == '\'')
      piece += "''";
    else if (c == '\\' && dialect_.BackslashEscapesInStrings)
      piece += "\\\\";
    else if (byte < 0x20 || byte == 0x7F)
      piece += ' ';
    else
      piece += c;
  }
  if (inPiece) join(piece + "'");
  if (!cut) return r.empty() ? open + "'" : r;
  return cc.Open + r + cc.Close;
}

std::string TTargetScript::CommentLiteral(const std::string& utf8) const {
  std::string text = utf8;
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return Literal(text);
}

std::vector<TRelationshipLink> TTargetScript::RelationshipLinks(std::span<TFormRec* const> forms) {
  ReadPlan();
  std::vector<TRelationshipLink> links = plan_;
  const std::set<const TFormRec*> in(forms.begin(), forms.end());
  for (TRelationshipLink& l : links) {
    if (!l.ForeignKey) continue;
    std::string why;
    for (TFormRec* f : {l.Parent, l.Child})
      if (why.empty() && !in.count(f)) why = "the table of " + f->Name + " is not in this script";
    if (why.empty()) {
      const std::vector<TColumn> pc = Columns(*l.Parent);
      const std::vector<TColumn> cc = Columns(*l.Child);
      auto typeOf = [](const std::vector<TColumn>& cols, const TFieldRec* f) {
        for (const TColumn& c : cols)
          if (c.field == f) return c.type;
        return std::string();
      };
      for (std::size_t i = 0; i < l.ParentFields.size() && why.empty(); ++i) {
        const std::string p = typeOf(pc, l.ParentFields[i]);
        const std::string c = typeOf(cc, l.ChildFields[i]);
        const bool texts = *dialect_.TextOpen && p.rfind(dialect_.TextOpen, 0) == 0 && c.rfind(dialect_.TextOpen, 0) == 0 &&
                           p != dialect_.LongTextType && c != dialect_.LongTextType;
        if (p != c && !texts)
          why = "the columns' types differ in " + std::string(dialect_.Name) + ": " + l.ParentFields[i]->Name.str() +
                " of " + l.Parent->Name + " is " + p + ", " + l.ChildFields[i]->Name.str() + " of " + l.Child->Name +
                " is " + c;
        else if (*dialect_.TextOpen && p == dialect_.LongTextType)
          why = std::string(dialect_.Name) + " cannot index the long text " + l.ParentFields[i]->Name.str();
      }
    }
    if (!why.empty()) {
      l.ForeignKey = false;
      l.Reason = why;
    }
  }
  return links;
}

void TTargetScript::SettleLinks(std::span<TFormRec* const> forms) {
  links_ = RelationshipLinks(forms);
  linkNames_.assign(links_.size(), {});
  linksSettled_ = true;
  // Constraint and index names share one space with the tables (PostgreSQL
  // and SQL Server keep them in one namespace).
  TNameSpace names(dialect_);
  for (const auto& [f, name] : tables_) names.Claim(name);
  std::set<std::pair<const TFormRec*, std::vector<const TFieldRec*>>> indexed;
  for (std::size_t i = 0; i < links_.size(); ++i) {
    const TRelationshipLink& l = links_[i];
    if (!l.ForeignKey) continue;
    const std::string child = TableName(*l.Child);
    std::string columns;
    for (const TFieldRec* f : l.ChildFields) columns += "_" + ColumnOf(*l.Child, f);
    linkNames_[i].constraint = names.Claim("fk_" + child + columns);
    // No index where the linking columns lead the child's key, or where an
    // earlier key made the same one.
    const std::vector<TFieldRec*> keys = KeyFields(*l.Child);
    bool leads = keys.size() >= l.ChildFields.size();
    for (std::size_t j = 0; leads && j < l.ChildFields.size(); ++j) leads = keys[j] == l.ChildFields[j];
    const std::vector<const TFieldRec*> key(l.ChildFields.begin(), l.ChildFields.end());
    if (!leads && indexed.insert({l.Child, key}).second) linkNames_[i].index = names.Claim("ix_" + child + columns);
  }
}

std::string TTargetScript::ColumnOf(TFormRec& form, const TFieldRec* field) {
  for (const TColumn& c : Columns(form))
    if (c.field == field) return c.name;
  return std::string();
}

// The DataEase definition of a field that the engine cannot hold by itself:
// choices, limits, derivation, as one line.
std::string TTargetScript::FieldText(const TFieldRec& f) const {
  std::string r;
  auto add = [&](const std::string& label, const std::string& text) {
    if (!text.empty()) r += (r.empty() ? "" : "; ") + label + ": " + text;
  };
  std::string choices;
  for (std::size_t i = 1; i < f.Choices.size(); ++i) choices += (i > 1 ? ", " : "") + f.Choices[i];
  add("choices", choices);
  auto translated = [&](const TextList& text) {
    if (!options_.Table || text.empty()) return JoinLines(text);
    TParser parser;
    TextList lines;
    TranslateFieldText(parser, *options_.Table, text, lines);
    return JoinLines(lines);
  };
  add("lower limit", translated(f.LowerLimit));
  add("upper limit", translated(f.UpperLimit));
  add("derivation", translated(f.Derivation));
  if (r.empty()) return r;
  return LineCommentText(decoder_->Decode("DataEase field " + f.Name.str() + ": " + r));
}

void TTargetScript::BuildTable(TFormRec& form, TextList& lines) {
  lines.clear();
  if (!linksSettled_) SettleLinks(ListedForms());
  const TSQLDialect& d = dialect_;
  const std::string table = TableName(form);
  const std::string formText = LineCommentText(decoder_->Decode(form.Name));
  lines.push_back("-- DataEase form: " + formText);
  const std::vector<TColumn> columns = Columns(form);
  std::vector<const TColumn*> stored;
  std::vector<std::string> keys;
  for (const TColumn& c : columns)
    if (!c.isVirtual) {
      stored.push_back(&c);
      if (c.key) keys.push_back(Identifier(c.name));
    }
  if (stored.empty()) {
    lines.push_back("-- No stored field: no table " + LineCommentText(table) + ".");
    return;
  }
  if (d.MaxColumns && stored.size() > d.MaxColumns)
    Warn(table + ": " + std::to_string(stored.size()) + " columns, more than " + d.Name + " allows");
  auto comment = [&](const std::string& text) {
    return CommentLiteral(d.MaxCommentChars ? CutUtf8(text, 0, d.MaxCommentChars) : text);
  };
  const bool comments = options_.Comments;
  // Everything inside the parentheses: text, then the comment after it.
  std::vector<std::pair<std::string, std::string>> items;
  std::vector<std::string> after;  // statements after CREATE TABLE
  std::vector<std::string> checks;
  for (const TColumn& c : columns) {
    const std::string fieldText = comments ? FieldText(*c.field) : std::string();
    if (c.isVirtual) {
      items.emplace_back("", "virtual field " + c.stored + ": derived, not stored");
      if (!fieldText.empty() && d.Comments == TCommentStyle::LineComments) items.emplace_back("", fieldText);
      continue;
    }
    const std::string column = Identifier(c.name);
    std::string line = column + " " + c.type + (c.notNull ? " NOT NULL" : "");
    if (!fieldText.empty()) {
      switch (d.Comments) {
        case TCommentStyle::ColumnClause:
          line += " COMMENT " + comment(fieldText);
          break;
        case TCommentStyle::LineComments:
          items.emplace_back("", fieldText);
          break;
        case TCommentStyle::CommentOn:
          after.push_back("COMMENT ON COLUMN " + Identifier(table) + "." + column + " IS " + comment(fieldText) + ";");
          break;
        case TCommentStyle::BlockComments:  // the classic text's; no migration row has it
          break;
        case TCommentStyle::ExtendedProperty:
          after.push_back("EXEC sys.sp_addextendedproperty @name = N'MS_Description', @value = " + comment(fieldText) +
                          ", @level0type = N'SCHEMA', @level0name = N'dbo', @level1type = N'TABLE', @level1name = " +
                          CommentLiteral(table) + ", @level2type = N'COLUMN', @level2name = " + CommentLiteral(c.name) + ";");
          break;
      }
    }
    items.emplace_back(line, c.note);
    if (!options_.Checks) continue;
    const TFieldRec& f = *c.field;
    const bool textColumn = KindOf(f) == TKind::Text;
    if (textColumn && f.Choices.size() > 1) {
      std::string list;
      for (std::size_t i = 1; i < f.Choices.size(); ++i)
        list += (i > 1 ? ", " : "") + Literal(decoder_->Decode(f.Choices[i]));
      checks.push_back("CHECK (" + column + " IN (" + list + "))");
    }
    // Numbers kept as text compare as text: no limit check for them.
    if (KindOf(f) == TKind::Number && c.type == d.LongTextType) continue;
    for (int k = 0; k < 2; ++k) {
      std::string literal;
      bool text = false;
      if (LimitLiteral(f, k == 0 ? f.LowerLimit : f.UpperLimit, literal, text))
        checks.push_back("CHECK (" + column + (k == 0 ? " >= " : " <= ") +
                         (text ? Literal(decoder_->Decode(literal)) : literal) + ")");
    }
  }
  if (!keys.empty()) {
    std::string list;
    for (const std::string& k : keys) list += (list.empty() ? "" : ", ") + k;
    items.emplace_back("PRIMARY KEY (" + list + ")", "");
  }
  for (const std::string& check : checks) items.emplace_back(check, "");
  if (d.ForeignKeys == TForeignKeyPlacement::InsideTable)
    for (std::size_t i = 0; i < links_.size(); ++i)
      if (links_[i].ForeignKey && links_[i].Child == &form) items.emplace_back(ForeignKeyClause(i), "");

  lines.push_back("CREATE TABLE " + Identifier(table) + " (");
  std::size_t left = 0;
  for (const auto& item : items)
    if (!item.first.empty()) ++left;
  for (const auto& [text, note] : items) {
    if (text.empty()) {
      lines.push_back("  -- " + note);
      continue;
    }
    std::string line = "  " + text;
    if (--left > 0) line += ",";
    if (!note.empty()) line += " -- " + note;
    lines.push_back(line);
  }
  std::string close = ")" + std::string(d.TableOptions);
  const std::string tableText = "DataEase form " + formText;
  if (comments && d.Comments == TCommentStyle::ColumnClause) close += " COMMENT=" + comment(tableText);
  lines.push_back(close + ";");
  if (comments && d.Comments == TCommentStyle::CommentOn)
    after.insert(after.begin(), "COMMENT ON TABLE " + Identifier(table) + " IS " + comment(tableText) + ";");
  if (comments && d.Comments == TCommentStyle::ExtendedProperty)
    after.insert(after.begin(), "EXEC sys.sp_addextendedproperty @name = N'MS_Description', @value = " +
                                    comment(tableText) +
                                    ", @level0type = N'SCHEMA', @level0name = N'dbo', @level1type = N'TABLE', "
                                    "@level1name = " + CommentLiteral(table) + ";");
  for (std::string& a : after) lines.push_back(std::move(a));
}

std::string TTargetScript::ForeignKeyClause(std::size_t i) {
  const TRelationshipLink& l = links_[i];
  std::string child;
  std::string parent;
  for (std::size_t j = 0; j < l.ChildFields.size(); ++j) {
    child += (j ? ", " : "") + Identifier(ColumnOf(*l.Child, l.ChildFields[j]));
    parent += (j ? ", " : "") + Identifier(ColumnOf(*l.Parent, l.ParentFields[j]));
  }
  return "CONSTRAINT " + Identifier(linkNames_[i].constraint) + " FOREIGN KEY (" + child + ") REFERENCES " +
         Identifier(TableName(*l.Parent)) + " (" + parent + ")";
}

std::string TTargetScript::IndexStatement(std::size_t i) {
  const TRelationshipLink& l = links_[i];
  std::string child;
  for (std::size_t j = 0; j < l.ChildFields.size(); ++j)
    child += (j ? ", " : "") + Identifier(ColumnOf(*l.Child, l.ChildFields[j]));
  return "CREATE INDEX " + Identifier(linkNames_[i].index) + " ON " + Identifier(TableName(*l.Child)) + " (" + child +
         ");";
}

void TTargetScript::Write(std::span<TFormRec* const> forms, std::ostream& out) {
  SettleLinks(forms);
  out << "-- DataEase to " << dialect_.EngineVersions << ": migration script by Veltrana\n";
  out << "-- Database: " << LineCommentText(decoder_->Decode(db_.GetName())) << "\n";
  out << "-- Names " << NamePolicyName(options_.Names) << "; DataEase text read as "
      << (options_.Encoding.empty() ? std::string("bytes U+0000-U+00FF") : options_.Encoding)
      << "; script encoding UTF-8\n";
  const bool anyKey = std::any_of(links_.begin(), links_.end(), [](const auto& l) { return l.ForeignKey; });
  if (anyKey && dialect_.ForeignKeys == TForeignKeyPlacement::InsideTable)
    out << "-- The foreign keys are enforced where the connection sets PRAGMA foreign_keys = ON.\n";
  if (*dialect_.ClientEncoding) out << dialect_.ClientEncoding << "\n";
  if (*dialect_.BeginTransaction)
    out << dialect_.BeginTransaction << "\n";
  else
    out << "-- The engine commits each CREATE TABLE by itself: no transaction.\n";
  TextList lines;
  for (TFormRec* form : forms) {
    BuildTable(*form, lines);
    out << "\n";
    for (const std::string& line : lines) out << line << "\n";
  }
  if (!links_.empty()) {
    std::size_t keys = 0;
    for (const auto& l : links_) keys += l.ForeignKey;
    out << "\n-- Relationships: " << keys << " of " << links_.size() << " become foreign keys.\n";
    for (std::size_t i = 0; i < links_.size(); ++i) {
      const TRelationshipLink& l = links_[i];
      const std::string what =
          LineCommentText(decoder_->Decode("Relationship " + l.FirstName + " - " + l.SecondName));
      if (!l.ForeignKey) {
        out << "-- " << what << ": no foreign key, " << LineCommentText(decoder_->Decode(l.Reason)) << ".\n";
        continue;
      }
      out << "-- " << what << ": " << LineCommentText(decoder_->Decode(l.Child->Name)) << " refers to "
          << LineCommentText(decoder_->Decode(l.Parent->Name)) << ".\n";
      if (!linkNames_[i].index.empty()) out << IndexStatement(i) << "\n";
      if (dialect_.ForeignKeys == TForeignKeyPlacement::AlterTable)
        out << "ALTER TABLE " << Identifier(TableName(*l.Child)) << " ADD " << ForeignKeyClause(i) << ";\n";
    }
  }
  out << "\n";
  if (*dialect_.CommitTransaction) out << dialect_.CommitTransaction << "\n";
}

TTargetScript::TScriptParts TTargetScript::Parts(std::span<TFormRec* const> forms) {
  SettleLinks(forms);
  TScriptParts parts;
  TextList lines;
  for (TFormRec* form : forms) {
    BuildTable(*form, lines);
    // Comment lines go with the statement after them; CREATE TABLE runs to
    // its closing line, and every other line is a statement of its own.
    std::string statement;
    bool inTable = false;
    for (const std::string& line : lines) {
      statement += line + "\n";
      if (line.rfind("CREATE TABLE ", 0) == 0) inTable = true;
      if (line.rfind("--", 0) == 0 || (inTable && line.rfind(")", 0) != 0)) continue;
      inTable = false;
      parts.Tables.push_back(std::move(statement));
      statement.clear();
    }
  }
  for (std::size_t i = 0; i < links_.size(); ++i) {
    if (!links_[i].ForeignKey) continue;
    if (!linkNames_[i].index.empty()) parts.Indexes.push_back(IndexStatement(i));
    if (dialect_.ForeignKeys != TForeignKeyPlacement::AlterTable) continue;
    const std::string child = Identifier(TableName(*links_[i].Child));
    parts.ForeignKeys.push_back("ALTER TABLE " + child + " ADD " + ForeignKeyClause(i) + ";");
    parts.DropForeignKeys.push_back("ALTER TABLE " + child + " " + dialect_.DropForeignKey +
                                    Identifier(linkNames_[i].constraint) + ";");
  }
  return parts;
}

std::vector<std::string> WriteTargetSQL(TDEInfoRec& db, std::span<TFormRec* const> forms, std::ostream& out,
                                        const TSQLDialect& dialect, const TTargetOptions& options) {
  TTargetScript script(db, dialect, options);
  if (forms.empty()) {
    const std::vector<TFormRec*> all = script.ListedForms();
    script.Write(all, out);
  } else {
    script.Write(forms, out);
  }
  return script.Warnings();
}

const char* NamePolicyName(TNamePolicy policy) {
  switch (policy) {
    case TNamePolicy::Lower:
      return "lower";
    case TNamePolicy::Snake:
      return "snake";
    case TNamePolicy::Stored:
      break;
  }
  return "stored";
}

bool ParseNamePolicy(const std::string& text, TNamePolicy& policy) {
  for (TNamePolicy p : {TNamePolicy::Stored, TNamePolicy::Lower, TNamePolicy::Snake})
    if (text == NamePolicyName(p)) {
      policy = p;
      return true;
    }
  return false;
}

}  // namespace veltrana
