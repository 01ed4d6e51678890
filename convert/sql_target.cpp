// The migration script of a target dialect: names, types and the script
// around the CREATE TABLE statements.
#include "convert/sql_target.h"

#include <algorithm>
#include <set>

#include "convert/text_encoding.h"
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

// With lowerOnly set, a capital fails the test: an engine that folds unquoted names would store
// "Kunde" as "kunde", so such a name has to be quoted to keep its spelling.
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

// A binary search, so words must be sorted by byte value and in upper case, and the caller passes
// the name already in upper case.
bool InList(std::span<const std::string_view> words, const std::string& upper) {
  return std::binary_search(words.begin(), words.end(), std::string_view(upper));
}

std::string LowerAscii(const std::string& s) { return LowerText(s); }

// Text for a -- comment line: no line break or other control character.
std::string LineCommentText(const std::string& utf8) {
  // Works on UTF-8 text because the bytes it replaces are ASCII, which do not occur inside a
  // multi-byte character. Without this a line break in a DataEase name would end the comment and
  // leave the rest as SQL.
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
    // n is the length of one character: its first byte plus the continuation bytes (10xxxxxx) that
    // follow. The limits are tested before the character is taken, so "aé€" (1 + 2 + 3 bytes) cut
    // to 4 bytes gives "aé", 3 bytes.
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
  explicit TNameSpace(const TTargetDialect& d) : d_(d) {}

  // The order of calls decides who keeps the plain name: the first claimant gets it and later ones
  // get suffixes. The test runs on the cut name, since two long names may differ only in the part
  // that is cut off.
  std::string Claim(const std::string& wanted) {
    std::string name = CutUtf8(wanted, d_.MaxNameBytes, d_.MaxNameChars);
    for (unsigned n = 2; used_.count(Key(name)); ++n) {
      const std::string suffix = "_" + std::to_string(n);
      // A limit of 0 means none and must stay 0; subtracting the suffix from it would wrap around.
      // With 63 bytes allowed, a 63-byte name keeps 61 bytes before "_2" and 60 before "_10".
      const std::size_t maxBytes = d_.MaxNameBytes ? d_.MaxNameBytes - suffix.size() : 0;
      const std::size_t maxChars = d_.MaxNameChars ? d_.MaxNameChars - suffix.size() : 0;
      // Each try starts again from wanted, so suffixes do not pile up as "_2_3".
      name = CutUtf8(wanted, maxBytes, maxChars) + suffix;
    }
    used_.insert(Key(name));
    return name;
  }

 private:
  // The form in which two names are compared, not the one written. It has to follow the engine:
  // too strict a key lets a duplicate column through, too loose a key renames columns without
  // need.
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

  // Held by reference, so the dialect must outlive this object.
  const TTargetDialect& d_;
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
  bool notNull = false;
  // False for virtual fields even when they are unique, as they cannot stand in the primary key.
  bool key = false;
  bool isVirtual = false;
  bool shortText = false;  // may become the long text type when the row is too wide
  unsigned length = 0;
  // Estimated worst-case bytes in the row, which Columns adds up to decide which texts must leave
  // it.
  std::size_t rowBytes = 0;
};

TTargetScript::TTargetScript(TDEInfoRec& db, const TTargetDialect& dialect, const TTargetOptions& options)
    : db_(db), dialect_(dialect), options_(options), decoder_(std::make_unique<TTextDecoder>(options.Encoding)) {
  // Table names are settled here once for all listed forms, in list order, so a form has the same
  // table name whether the script holds that form alone or the whole database.
  TNameSpace tables(dialect_);
  std::size_t position = 0;
  for (const TFormRec* f : ListedForms()) {
    ++position;
    std::string stem = f->FileName.str();
    // Without a dot, find gives npos and the whole file name is kept.
    stem = stem.substr(0, stem.find('.'));
    const std::string generated = stem.empty() ? "form_" + std::to_string(position) : stem;
    tables_.emplace_back(f, tables.Claim(Name(f->Name, false, Name(generated, false, "form"))));
  }
}

// Defined here, where TTextDecoder is a complete type, as deleting the decoder requires.
TTargetScript::~TTargetScript() = default;

// The pointers refer to forms owned by the database, which must stay unchanged while they are in
// use.
std::vector<TFormRec*> TTargetScript::ListedForms() const {
  std::vector<TFormRec*> forms;
  for (TFormRec* f = db_.GetForms(); f; f = f->Next.get())
    if (!f->SystemForm && !f->Name.empty()) forms.push_back(f);
  return forms;
}

std::string TTargetScript::TableName(const TFormRec& form) const {
  // Forms are matched by address, since several may have the same name.
  for (const auto& [f, name] : tables_)
    if (f == &form) return name;
  // A form outside the listed ones (a system form named on the command line).
  return const_cast<TTargetScript*>(this)->Name(form.Name, false, "form");
}

// A DataEase name under the names policy and the engine's rules, before
// collisions are settled.
std::string TTargetScript::Name(const std::string& stored, bool column, const std::string& generated) {
  // Trimming comes first, otherwise outer blanks would turn into underscores. The work is done on
  // a copy, so the model keeps its stored name.
  std::string bytes = TrimBoth(stored);
  for (char& c : bytes)
    if (IsSubstituted(c) || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '_';
  std::string name = decoder_->Decode(bytes);
  if (options_.Names != TNamePolicy::Stored) name = LowerUtf8(name);
  // Each run of other characters becomes one underscore, with none at either end: "Cust. No (old)"
  // is "cust._no_(old)" at this point and ends as "cust_no_old".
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
  // SQL Server takes a table whose name begins with "#" as a temporary one, which would vanish
  // with the session.
  if (dialect_.HashPrefixIsTemporary && !name.empty() && name[0] == '#') name[0] = '_';
  if (column) {
    // An engine that compares exactly takes another letter case as another name, so only the exact
    // spelling clashes there. For the others the name is folded, which requires SystemColumns to
    // be in lower case.
    const std::string folded = dialect_.Compare == TNameCompare::Exact ? name : LowerUtf8(name);
    if (std::find(dialect_.SystemColumns.begin(), dialect_.SystemColumns.end(), folded) !=
        dialect_.SystemColumns.end())
      name += '_';
  }
  return name.empty() ? generated : name;
}

std::string TTargetScript::Identifier(const std::string& name) const {
  const std::string upper = UpperText(name);
  // A word is quoted if any of three lists holds it: the target's own, the ANSI one, or that of
  // the dialect in AlsoReservedAs.
  const bool reserved = InList(dialect_.ReservedWords, upper) ||
                        InList(SQLDialectFor(kDialectANSI).ReservedWords, upper) ||
                        InList(SQLDialectFor(dialect_.AlsoReservedAs).ReservedWords, upper);
  if (!reserved && IsPlain(name, dialect_.FoldsUnquotedToLower)) return name;
  char open = dialect_.OpenQuote;
  char close = dialect_.CloseQuote;
  // "]" inside brackets is written "]]", which some T-SQL tools misread;
  // with QUOTED_IDENTIFIER ON (the script sets it) double quotes say the same.
  if (open == '[' && name.find(']') != std::string::npos && name.find('"') == std::string::npos) open = close = '"';
  // The closing quote is doubled inside the name: one holding both "]" and a double quote, such as
  // a]b"c, stays in brackets and becomes [a]]b"c].
  std::string r(1, open);
  for (char c : name) {
    r += c;
    if (c == close) r += c;
  }
  return r + close;
}

void TTargetScript::Warn(const std::string& message) {
  // Columns may run more than once for a form, through TableColumns and BuildTable, and would
  // otherwise repeat its warnings.
  if (std::find(warnings_.begin(), warnings_.end(), message) == warnings_.end()) warnings_.push_back(message);
}

// The decoder's findings are added at the time of the call, so this is complete only after the
// script is written. The constructor decodes the names of all listed forms, so a finding may come
// from a form that is not in the script.
std::vector<std::string> TTargetScript::Warnings() const {
  std::vector<std::string> all = warnings_;
  if (decoder_->SawEightBitWithoutEncoding())
    all.push_back("names hold bytes 0x80-0xFF, read as U+0080-U+00FF; --encoding (cp437, cp850, cp1252, ...) may be wanted");
  if (decoder_->UnmappedBytes())
    all.push_back("some bytes have no character in " + decoder_->Encoding() + " and were read as U+0080-U+00FF");
  return all;
}

std::vector<TTargetScript::TColumn> TTargetScript::Columns(TFormRec& form) {
  const TTargetDialect& d = dialect_;
  const std::string table = TableName(form);
  std::vector<TColumn> columns;
  TNameSpace names(d);
  std::size_t position = 0;
  for (const TFieldRec* f = form.GetFields(); f; f = f->Next.get()) {
    // Virtual fields count too, so "field_7" is the seventh field of the definition.
    ++position;
    TColumn c;
    c.stored = LineCommentText(decoder_->Decode(f->Name.str()));
    c.isVirtual = f->Virtual;
    c.key = f->Unique && !f->Virtual;
    // A unique field goes into the primary key, whose columns may not be null, so it is NOT NULL
    // even when the form does not require it.
    c.notNull = f->Required || f->Unique;
    const std::string wanted = Name(f->Name.str(), true, "field_" + std::to_string(position));
    // Virtual fields have no column; their names stay free.
    c.name = c.isVirtual ? wanted : names.Claim(wanted);

    // The lambdas below fill c through references, and this one puts c.name in its message, so the
    // name has to be settled before they are called.
    auto widest = [&](const std::string& what) {
      Warn(table + "." + c.name + ": " + what + " is wider than " + d.Name + " allows; the widest type is used");
    };
    // A length of 0 is raised to 1, as engines refuse a text type of no length. An empty TextOpen
    // means that the engine gets one long text type whatever the length. Otherwise 30 characters
    // at 2 bytes each count as 62 row bytes, 2 of them for the length.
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
      // This test comes before the clamp below: where the engine's numbers would lose digits, text
      // keeps the value whole. A MaxExactDigits of 0 turns the rule off.
      if (d.MaxExactDigits && precision > d.MaxExactDigits) {
        c.type = d.LongTextType;
        c.note = dataEase + " kept as text: the engine's numbers hold " + std::to_string(d.MaxExactDigits) + " digits";
        c.rowBytes = kLongTextRowBytes;
        return;
      }
      if (precision > d.MaxPrecision || scale > d.MaxScale) {
        widest(dataEase);
        c.note = dataEase + " in DataEase; the engine allows no wider";
        // Both parts are cut separately, so with 38 digits allowed DECIMAL(40,0) becomes
        // DECIMAL(38,0), and the note keeps the DataEase size.
        scale = std::min(scale, d.MaxScale);
        precision = std::min(precision, d.MaxPrecision);
      }
      c.type = "DECIMAL(" + std::to_string(precision) + "," + std::to_string(scale) + ")";
      // The size of SQL Server's widest decimal, taken for every precision so that the row
      // estimate errs on the high side.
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
          // The bounds are the digit counts that fit whole: 9999 fits 16 bits but 99999 does not,
          // nine digits fit 32 bits, and eighteen fit 64.
          if (digits <= 4) {
            c.type = d.SmallIntType;
            c.rowBytes = 2;
          } else if (digits <= 9) {
            c.type = d.IntType;
            c.rowBytes = 4;
          } else if (digits <= 18) {
            c.type = d.BigIntType;
            c.rowBytes = 8;
          } else {
            exactType(digits, 0, "an integer of " + std::to_string(digits) + " digits");
          }
        } else if (f->NumberType == 1) {
          const unsigned l = f->Length;
          const unsigned w = f->IntegerWidth;
          // A length of 14 with an integer width of 11 gives scale 14 - 11 - 1 = 2 and precision
          // 11 - 2 + 2 = 11, so DECIMAL(11,2). The test l > w keeps the unsigned subtraction from
          // wrapping, and the minimum of 1 avoids a precision of 0.
          const unsigned scale = l > w ? l - w - 1 : 0;
          const unsigned precision = std::max(1u, w - w / 4 + scale);
          exactType(precision, scale,
                    "DECIMAL(" + std::to_string(precision) + "," + std::to_string(scale) + ")");
        } else {
          c.type = d.DoubleType;
          c.rowBytes = 8;
        }
        break;
      case 4:
        c.type = d.DateType;
        c.rowBytes = 4;
        break;
      default:
        // Unlike the classic text, which writes no type here, the column gets one, so the
        // statement stays complete.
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
    // Two texts of 3000 characters at 2 bytes take 6002 each, 12013 with the 9 bytes of overhead.
    // Against a limit of 8060 the first one moves out and leaves 6037. Of equally wide texts the
    // first in definition order goes.
    while (total > d.MaxRowBytes) {
      TColumn* widest = nullptr;
      for (TColumn& c : columns)
        if (!c.isVirtual && !c.key && c.shortText && (!widest || c.rowBytes > widest->rowBytes)) widest = &c;
      // Moving a text of 26 bytes or fewer would save nothing, so the loop gives up and the
      // warning below reports the row.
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

// Built from the same Columns as the script, so callers see the names and types that the CREATE
// TABLE text uses.
std::vector<TTargetScript::TTargetColumn> TTargetScript::TableColumns(TFormRec& form) {
  std::vector<TTargetColumn> r;
  for (const TColumn& c : Columns(form))
    if (!c.isVirtual) r.push_back({c.name, c.type, c.notNull, c.key});
  return r;
}

void TTargetScript::BuildTable(TFormRec& form, TextList& lines) {
  lines.clear();
  const std::string table = TableName(form);
  lines.push_back("-- DataEase form: " + LineCommentText(decoder_->Decode(form.Name)));
  const std::vector<TColumn> columns = Columns(form);
  // Holds pointers into columns, which is const and so cannot reallocate under them.
  std::vector<const TColumn*> stored;
  std::vector<std::string> keys;
  for (const TColumn& c : columns)
    if (!c.isVirtual) {
      stored.push_back(&c);
      if (c.key) keys.push_back(Identifier(c.name));
    }
  // A CREATE TABLE without columns is refused by most engines, so only comment lines are written
  // for such a form.
  if (stored.empty()) {
    lines.push_back("-- No stored field: no table " + LineCommentText(table) + ".");
    return;
  }
  if (stored.size() > dialect_.MaxColumns)
    Warn(table + ": " + std::to_string(stored.size()) + " columns, more than " + dialect_.Name + " allows");
  lines.push_back("CREATE TABLE " + Identifier(table) + " (");
  // Counts the entries still to be written, the PRIMARY KEY line included. Three columns without a
  // key get commas at 2 and 1 and none at 0; with a key the count starts at 4 and all three get
  // one. Virtual lines are comments and do not count.
  std::size_t left = stored.size() + (keys.empty() ? 0 : 1);
  for (const TColumn& c : columns) {
    if (c.isVirtual) {
      lines.push_back("  -- virtual field " + c.stored + ": derived, not stored");
      continue;
    }
    std::string line = "  " + Identifier(c.name) + " " + c.type + (c.notNull ? " NOT NULL" : "");
    // The comma must come before the note, because "--" runs to the end of the line and would
    // swallow it.
    if (--left > 0) line += ",";
    if (!c.note.empty()) line += " -- " + c.note;
    lines.push_back(line);
  }
  if (!keys.empty()) {
    std::string list;
    for (const std::string& k : keys) list += (list.empty() ? "" : ", ") + k;
    lines.push_back("  PRIMARY KEY (" + list + ")");
  }
  lines.push_back(")" + std::string(dialect_.TableOptions) + ";");
}

// The encoding line comes before the first statement, so that the names are read as UTF-8. An
// empty ClientEncoding, BeginTransaction or CommitTransaction means that the engine needs no such
// line.
void TTargetScript::Write(std::span<TFormRec* const> forms, std::ostream& out) {
  out << "-- DataEase to " << dialect_.EngineVersions << ": migration script by Veltrana\n";
  out << "-- Database: " << LineCommentText(decoder_->Decode(db_.GetName())) << "\n";
  out << "-- Names " << NamePolicyName(options_.Names) << "; DataEase text read as "
      << (options_.Encoding.empty() ? std::string("bytes U+0000-U+00FF") : options_.Encoding)
      << "; script encoding UTF-8\n";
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
  out << "\n";
  if (*dialect_.CommitTransaction) out << dialect_.CommitTransaction << "\n";
}

std::vector<std::string> WriteTargetSQL(TDEInfoRec& db, std::span<TFormRec* const> forms, std::ostream& out,
                                        const TTargetDialect& dialect, const TTargetOptions& options) {
  TTargetScript script(db, dialect, options);
  if (forms.empty()) {
    // The list needs a name of its own, as the span passed to Write does not own the forms'
    // pointers.
    const std::vector<TFormRec*> all = script.ListedForms();
    script.Write(all, out);
  } else {
    script.Write(forms, out);
  }
  // Read after Write, which is where the columns are built and most warnings arise.
  return script.Warnings();
}

}  // namespace veltrana
