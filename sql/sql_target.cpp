// The migration script of a target dialect: names, types and the script
// around the CREATE TABLE statements.
#include "sql/sql_target.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <map>
#include <set>
#include <unordered_set>

#include "translation/parser.h"
#include "sql/relationships_writer.h"
#include "sql/sql_target_ahead.h"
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

// True for a name that can stand without quotes. Bytes of a multi-byte UTF-8 character fall in
// none of the ranges, so such a name is not plain. A digit counts from the second place on: "a1"
// is plain, "1a" is not. With lowerOnly a single capital also makes the name not plain, because an
// engine that folds unquoted names would change it.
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

std::string LowerAscii(const std::string& s) { return LowerText(s); }

// Cuts UTF-8 text to at most maxBytes bytes and maxChars characters (0: no
// limit), at a character boundary.
std::string CutUtf8(const std::string& s, std::size_t maxBytes, std::size_t maxChars) {
  // No more bytes than either limit: no more characters either.
  if ((!maxBytes || s.size() <= maxBytes) && (!maxChars || s.size() <= maxChars)) return s;
  std::size_t bytes = 0;
  std::size_t chars = 0;
  while (bytes < s.size()) {
    // n becomes the length of the whole character: bytes of the form 10xxxxxx continue the one
    // before them and are taken with it, so the cut can't fall inside a character.
    std::size_t n = 1;
    while (bytes + n < s.size() && (static_cast<unsigned char>(s[bytes + n]) & 0xC0) == 0x80) ++n;
    // Tested before the character is taken, so one that would pass a limit is left out whole. With
    // maxBytes 4, "abcé" (5 bytes) is cut to "abc", 3 bytes, and not to 4 bytes with half a
    // character at the end.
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
  void Reserve(std::size_t names) { used_.reserve(names); }

  // Returns the name to use and records its key, so a later claim of an equal name gets a suffix.
  // Under Caseless, claiming "Total" and then "TOTAL" gives "Total" and "TOTAL_2". The result
  // depends on the order of the claims, so callers must claim in a fixed order for names to come
  // out the same from run to run.
  std::string Claim(const std::string& wanted) {
    std::string name = CutUtf8(wanted, d_.MaxNameBytes, d_.MaxNameChars);
    // The insert is both the test and the claim: it fails when the key is taken, and the next
    // suffix is tried. A suffixed name that some field already bears is passed over in the same
    // way.
    for (unsigned n = 2; !used_.insert(Key(name)).second; ++n) {
      const std::string suffix = "_" + std::to_string(n);
      // The room for the suffix comes off the limit before the cut. With a limit of 63 bytes, "_2"
      // leaves 61 for the name and "_10" leaves 60. A limit of 0 must stay 0, since CutUtf8 reads
      // that as no limit.
      const std::size_t maxBytes = d_.MaxNameBytes ? d_.MaxNameBytes - suffix.size() : 0;
      const std::size_t maxChars = d_.MaxNameChars ? d_.MaxNameChars - suffix.size() : 0;
      // Built from wanted again and not from the last try, so a third claim gives "name_3" and not
      // "name_2_3".
      name = CutUtf8(wanted, maxBytes, maxChars) + suffix;
    }
    return name;
  }

 private:
  // The form in which the engine compares two names. It goes into used_ and nowhere else; the name
  // handed back keeps its own letter case.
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

  // Held by reference, so the dialect row must outlive this object.
  const TSQLDialect& d_;
  std::unordered_set<std::string> used_;
};

// DECIMAL(p,s) packed: 4 bytes for each 9 digits on either side of the
// point, 1-4 bytes for the rest.
std::size_t PackedDecimalBytes(unsigned precision, unsigned scale) {
  // Indexed by the digits left over after the groups of nine. For precision 19 and scale 4, the 15
  // digits before the point take 4 + 3 bytes and the 4 after it take 2, together 9.
  static constexpr std::size_t kRest[] = {0, 1, 1, 2, 2, 3, 3, 4, 4};
  auto side = [](unsigned digits) { return digits / 9 * 4 + kRest[digits % 9]; };
  // The min keeps the unsigned subtraction from wrapping round when the scale is larger than the
  // precision; the side before the point then counts no digits.
  return side(precision - std::min(precision, scale)) + side(scale);
}

// Declared ahead because IsTimeCandidate needs it; the definition stands in a later unnamed
// namespace, which is the same one within this source file.
bool LimitLiteral(const TFieldRec& field, const TextList& limit, std::string& literal, bool& text);

// A dialect's CHECK text with the column for each "{}".
std::string FillColumn(const char* pattern, const std::string& column) { return FillPattern(pattern, {{"{}", column}}); }

// HH:MM, 00:00 to 23:59.
bool IsHourMinute(const std::string& s) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  return s.size() == 5 && digit(s[0]) && digit(s[1]) && s[2] == ':' && s[3] >= '0' && s[3] <= '5' && digit(s[4]) &&
         (s[0] < '2' || (s[0] == '2' && s[1] <= '3'));
}

}  // namespace

// The script-wide set of names. SettleNames puts the tables into it first, then the primary keys,
// checks, foreign keys and indexes, so that none of these takes a name another one has. Column
// names are settled apart, in a TNameSpace per table.
struct TTargetScript::TNames : TNameSpace {
  using TNameSpace::TNameSpace;
};

bool IsYesNoField(const TFieldRec& field) {
  // Entry 0 of Choices is not one of the choices, as the loops from 1 elsewhere show, so a field
  // with two choices has a size of 3.
  if (field.FieldType != 8 || field.Choices.size() != 3) return false;
  // Blanks around the words, their letter case and their order make no difference: "Yes " and "NO"
  // qualify as well as "no" and "yes".
  const std::string a = LowerText(TrimBoth(field.Choices[1]));
  const std::string b = LowerText(TrimBoth(field.Choices[2]));
  return (a == "no" && b == "yes") || (a == "yes" && b == "no");
}

// Judges by the field's definition, as no stored value is at hand. It takes a text of exactly 5
// characters whose name holds "time" or "hour", or one of whose limits is a literal such as
// "08:00". MakeColumns either turns the column into the time type or notes it for a warning,
// depending on TimeColumns.
bool IsTimeCandidate(const TFieldRec& field) {
  if (field.FieldType != 1 || field.Length != 5) return false;
  const std::string name = LowerText(field.Name.str());
  if (name.find("time") != std::string::npos || name.find("hour") != std::string::npos) return true;
  for (const TextList* limit : {&field.LowerLimit.lines(), &field.UpperLimit.lines()}) {
    std::string literal;
    bool text = false;
    if (LimitLiteral(field, *limit, literal, text) && text && IsHourMinute(literal)) return true;
  }
  return false;
}


// The bytes one column counts against one limit. asLongText answers what the column would count
// after a move to the long text type, without changing it; FitRow compares the two answers to see
// whether a move helps.
std::size_t TTargetScript::ColumnBytes(const TRowLimit& limit, const TColumn& c, bool asLongText) const {
  using K = TColumnKind;
  if (c.isVirtual) return 0;
  const bool longText = c.longText || asLongText;
  if (longText && limit.LongTextBytes) return limit.LongTextBytes;
  if (longText || c.kind == K::Text) {
    // A number kept as text has no length: it may be of any.
    const std::size_t bytes = std::size_t{c.length} * dialect_.TextBytesPerChar;
    // A long text leaves the page when its length is unknown or its bytes pass InPageUpTo. A text
    // with a length does so when its bytes pass OffPageAbove, and not at all when that is 0. A key
    // column is counted in full either way by the test that follows.
    const bool offPage = longText ? !c.length || bytes > limit.InPageUpTo
                                  : limit.OffPageAbove && bytes > limit.OffPageAbove;
    if (offPage && !c.key) return limit.OffPageBytes;
    // The length prefix is added to the worst-case bytes. With 4 bytes per character and
    // OneLengthByteUpTo at 255, a text of 60 characters counts 240 + 1 and one of 70 counts 280 +
    // 2.
    return bytes + (limit.OneLengthByteUpTo && bytes <= limit.OneLengthByteUpTo ? 1 : 2);
  }
  switch (c.kind) {
    case K::Text:
      break;
    case K::Integer:
      // An integer of more than 18 digits has no integer type and was written as DECIMAL, so it is
      // counted as one. Twenty digits with no scale, packed, take two groups of 4 bytes and 1 byte
      // for the last two digits, 9 in all.
      if (c.integerBytes) return c.integerBytes;
      [[fallthrough]];
    case K::Decimal:
      return limit.DecimalBytes ? limit.DecimalBytes : PackedDecimalBytes(c.typePrecision, c.typeScale);
    case K::Float:
      return 8;
    case K::Date:
      return limit.DateBytes;
    case K::Boolean:
      return 1;  // TINYINT(1), BIT
    case K::Time:
      return 3;  // TIME, TIME(0)
  }
  return 0;
}

// One total for each row limit of the dialect, in the order of RowLimits, so that totals[l]
// belongs to RowLimits[l]. FitRow calls it again after each move, as a move can change the count
// under several limits at once.
std::vector<std::size_t> TTargetScript::RowTotals(const std::vector<TColumn>& columns) const {
  std::size_t fields = columns.size(), nullable = 0;
  bool keyed = false;
  for (const TColumn& c : columns) {
    nullable += !c.isVirtual && !c.notNull;
    keyed = keyed || c.key;
  }
  std::vector<std::size_t> totals;
  for (const TRowLimit& limit : dialect_.RowLimits) {
    // The NULL bits are rounded up to whole bytes: 8 of them take 1 byte and 9 take 2.
    std::size_t total = limit.RowBytes + (keyed ? 0 : limit.NoKeyBytes) +
                        ((limit.NullBitPerField ? fields : nullable) + 7) / 8;
    for (const TColumn& c : columns) total += ColumnBytes(limit, c);
    totals.push_back(total);
  }
  return totals;
}

void TTargetScript::FitRow(const std::string& table, std::vector<TColumn>& columns) {
  // Texts leave the row, the widest first, while it passes a limit. Only a
  // move that shrinks the row in that limit and grows it in none helps, so
  // the totals never grow and each limit is settled once, in the row's
  // order. Key columns, and linking columns of foreign keys, must stay: an
  // engine indexes no long text.
  const TSQLDialect& d = dialect_;
  std::vector<std::size_t> totals = RowTotals(columns);
  std::vector<std::string> moved;
  for (std::size_t l = 0; l < d.RowLimits.size(); ++l) {
    const TRowLimit& limit = d.RowLimits[l];
    // Stops as soon as the row fits, so no more columns move than this limit asks for. With a row
    // of 9000 bytes, a limit of 8000 and texts of 2000 and 1500 bytes that would each count 40
    // when moved, the first move gives 7040 and the second text stays as it is.
    while (totals[l] > limit.MaxBytes) {
      TColumn* widest = nullptr;
      std::size_t widestBytes = 0;
      for (TColumn& c : columns) {
        // childFields_ must be filled by now: MakeColumns calls ReadPlan before it chooses
        // columns, or a linking column could be moved here and its foreign key lost.
        if (c.isVirtual || c.key || !c.shortText || childFields_.count(c.field)) continue;
        const std::size_t bytes = ColumnBytes(limit, c);
        // A column is passed over if the move would not make it smaller under this limit, or if it
        // is no wider than the best found so far. Of two equally wide columns the earlier one in
        // the form is taken.
        if (bytes <= ColumnBytes(limit, c, true) || bytes <= widestBytes) continue;
        bool growsAny = false;
        // A move that helps here could cost bytes under another limit, where a long text may count
        // more than a short one. Such a column is left alone, which keeps limits settled earlier
        // in the loop settled.
        for (const TRowLimit& other : d.RowLimits)
          growsAny = growsAny || ColumnBytes(other, c) < ColumnBytes(other, c, true);
        if (growsAny) continue;
        widest = &c;
        widestBytes = bytes;
      }
      // Nothing left to move: the row stays over the limit, and the last loop of this method warns
      // about it. The table is written all the same.
      if (!widest) break;
      widest->type = d.LongTextType;
      widest->shortText = false;
      widest->longText = true;
      moved.push_back(widest->name);
      totals = RowTotals(columns);
    }
  }
  if (!moved.empty()) {
    std::string list;
    for (const std::string& name : moved) list += (list.empty() ? "" : ", ") + name;
    Warn(table + ": " + std::to_string(moved.size()) + (moved.size() == 1 ? " text column" : " text columns") +
         " stored as " + d.LongTextType + " so the row fits " + d.Name + "'s row size limits: " + list);
  }
  for (std::size_t l = 0; l < d.RowLimits.size(); ++l)
    if (totals[l] > d.RowLimits[l].MaxBytes)
      Warn(table + ": the row may be wider than " + std::string(d.Name) + "'s " +
           std::to_string(d.RowLimits[l].MaxBytes) + " bytes" + d.RowLimits[l].What);
}

// The totals after FitRow, since Columns hands out columns that have been through it.
std::vector<std::size_t> TTargetScript::RowBytes(TFormRec& form) { return RowTotals(Columns(form)); }

TTargetScript::TTargetScript(TDEInfoRec& db, const TSQLDialect& dialect, const TTargetOptions& options)
    : db_(db),
      dialect_(dialect),
      options_(options),
      decoder_(std::make_unique<TTextDecoder>(options.Encoding)),
      names_(std::make_unique<TNames>(dialect)) {
  // Tables are named here over the listed forms, in their order, and not over the forms a script
  // is later asked for. A table so has the same name, suffix included, in a script of one form and
  // in a script of them all.
  TNameSpace tables(dialect_);
  std::size_t position = 0;
  for (const TFormRec* f : ListedForms()) {
    ++position;
    std::string stem = f->FileName.str();
    // The file name up to its first dot; without a dot, find gives npos and the whole name stays.
    stem = stem.substr(0, stem.find('.'));
    const std::string generated = stem.empty() ? "form_" + std::to_string(position) : stem;
    // Taken before the append, so the size is the position the new entry will have. TablePosition
    // and TableName rely on this.
    tablePositions_.emplace(f, tables_.size());
    // The inner call prepares the fallback: a form whose name comes out empty under the names
    // policy takes its file's stem, a form without a file name takes "form_" and its place in the
    // list, and "form" stands if even the stem leaves nothing.
    tables_.emplace_back(f, tables.Claim(Name(f->Name, false, Name(generated, false, "form"))));
  }
  // The three word lists are joined into one set, so Identifier needs a single look-up. A word
  // that occurs in more than one list does no harm.
  for (const std::span<const std::string_view> words :
       {dialect_.ReservedWords, ClassicDialectFor(kDialectANSI).ReservedWords,
        ClassicDialectFor(dialect_.AlsoReservedAs).ReservedWords})
    reserved_.insert(words.begin(), words.end());
}

// System forms and forms without a name are left out. The order is that of the database's form
// list; table names, suffixes and the positions in warnings all follow it.
std::vector<TFormRec*> TTargetScript::ListedForms() const {
  std::vector<TFormRec*> forms;
  for (TFormRec* f = db_.GetForms(); f; f = f->Next.get())
    if (!f->SystemForm && !f->Name.empty()) forms.push_back(f);
  return forms;
}

std::string TTargetScript::TableName(const TFormRec& form) const {
  if (const auto at = tablePositions_.find(&form); at != tablePositions_.end()) return tables_[at->second].second;
  // A form outside the listed ones (a system form named on the command line).
  return const_cast<TTargetScript*>(this)->Name(form.Name, false, "form");
}

std::string TTargetScript::DecodedName(const std::string& stored) { return Decoder().Decode(TrimBoth(stored)); }

// A DataEase name under the names policy and the engine's rules, before
// collisions are settled.
std::string TTargetScript::Name(const std::string& stored, bool column, const std::string& generated) {
  const std::string_view trimmed = TrimBothView(stored);
  std::string bytes(trimmed);
  for (char& c : bytes)
    if (IsSubstituted(c) || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '_';
  std::string name = Decoder().Decode(std::move(bytes));
  if (options_.Names != TNamePolicy::Stored) name = LowerUtf8(std::move(name));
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
  if (column && !dialect_.SystemColumns.empty()) {
    std::string lowered;
    const std::string& folded = dialect_.Compare == TNameCompare::Exact ? name : (lowered = LowerUtf8(name));
    if (std::find(dialect_.SystemColumns.begin(), dialect_.SystemColumns.end(), folded) !=
        dialect_.SystemColumns.end())
      name += '_';
  }
  if (name.empty()) return generated;
  return name;
}

std::string TTargetScript::Identifier(const std::string& name) const {
  // A name that needs quotes for its characters needs no look-up.
  if (IsPlain(name, dialect_.FoldsUnquotedToLower)) {
    // Reserved words are short: a longer name is none, and a shorter one is
    // upper-cased on the stack for the look-up.
    char upper[32];
    if (name.size() > sizeof upper) return name;
    for (std::size_t i = 0; i < name.size(); ++i) upper[i] = UpcaseLetter(name[i]);
    if (!reserved_.count(std::string_view(upper, name.size()))) return name;
  }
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
  // What is said while a form's columns are chosen is said when the form
  // is written: names are settled over every form, the warnings are of the
  // forms written.
  std::vector<std::string>& to = ahead_ ? AheadWarnings() : columnsOf_ ? formWarnings_[columnsOf_] : warnings_;
  if (std::find(to.begin(), to.end(), message) == to.end()) to.push_back(message);
}

// A form outside the listed ones gets the number of tables, one past the last position, so its
// entries sort after those of the listed forms.
std::size_t TTargetScript::TablePosition(const TFormRec& form) const {
  const auto at = tablePositions_.find(&form);
  return at == tablePositions_.end() ? tables_.size() : at->second;
}

// Collects what concerns the forms written: general messages first, then each form's in the order
// of writing, then the time candidates in one line, then what the decoder met. Call it after the
// script is made, since which forms count is known only then.
std::vector<std::string> TTargetScript::Warnings() const {
  std::vector<std::string> all = warnings_;
  for (const TFormRec* form : written_)
    if (const auto at = formWarnings_.find(form); at != formWarnings_.end())
      for (const std::string& w : at->second)
        if (std::find(all.begin(), all.end(), w) == all.end()) all.push_back(w);
  std::vector<std::string> candidates;
  // The candidates are keyed by the form's position and then the field's. Columns of forms that
  // were read just to settle names are passed over here.
  for (const auto& [at, candidate] : timeCandidates_)
    if (writtenSet_.count(candidate.first))
      candidates.push_back(candidate.second);
  if (!candidates.empty()) {
    // A database may have hundreds: the first ones name the pattern.
    constexpr std::size_t kNamed = 20;
    const std::size_t n = candidates.size();
    std::string names;
    std::size_t named = 0;
    for (const std::string& name : candidates) {
      // With 25 candidates the first 20 are named and the text ends with ", and 5 more"; with
      // exactly 20 the loop ends before this branch is taken.
      if (named++ == kNamed) {
        names += ", and " + std::to_string(n - kNamed) + " more";
        break;
      }
      names += (names.empty() ? "" : ", ") + name;
    }
    all.push_back(n == 1 ? "1 text column looks like a time (HH:MM) and stays text; --time-columns makes it TIME: " + names
                         : std::to_string(n) + " text columns look like times (HH:MM) and stay text; --time-columns "
                           "makes them TIME: " + names);
  }
  if (decoder_->SawEightBitWithoutEncoding())
    all.push_back("names hold bytes 0x80-0xFF, read as U+0080-U+00FF; --encoding (cp437, cp850, cp1252, ...) may be wanted");
  if (decoder_->UnmappedBytes())
    all.push_back("some bytes have no character in " + decoder_->Encoding() + " and were read as U+0080-U+00FF");
  return all;
}

const std::vector<TTargetScript::TColumn>& TTargetScript::Columns(TFormRec& form) {
  auto at = columns_.find(&form);
  if (at == columns_.end()) {
    if (ahead_) LeaveBehind();
    at = columns_.emplace(&form, MakeColumns(form)).first;
  }
  return at->second;
}

std::vector<TTargetScript::TColumn> TTargetScript::MakeColumns(TFormRec& form) {
  // What is said here is the form's (Warn); work ahead keeps it itself.
  const bool own = !ahead_;
  if (own) columnsOf_ = &form;
  struct TDone {
    const TFormRec*& of;
    bool own;
    ~TDone() {
      if (own) of = nullptr;
    }
  } done{columnsOf_, own};
  // Linking columns of foreign keys stay in the row as key columns do:
  // an engine indexes no long text.
  ReadPlan();
  const TSQLDialect& d = dialect_;
  const std::string table = TableName(form);
  std::vector<TColumn> columns;
  std::size_t count = 0;
  for (const TFieldRec* f = form.GetFields(); f; f = f->Next.get()) ++count;
  columns.reserve(count);
  TNameSpace names(d);
  names.Reserve(count);
  std::size_t position = 0;
  for (const TFieldRec* f = form.GetFields(); f; f = f->Next.get()) {
    ++position;
    TColumn c;
    c.field = f;
    if (f->Virtual) c.stored = LineCommentText(Decoder().Decode(f->Name.str()));  // for its comment line
    c.isVirtual = f->Virtual;
    c.key = f->Unique && !f->Virtual;
    c.notNull = f->Required || f->Unique;
    std::string wanted = Name(f->Name.str(), true, std::string());
    if (wanted.empty()) wanted = "field_" + std::to_string(position);
    // Virtual fields have no column; their names stay free.
    c.name = c.isVirtual ? wanted : names.Claim(wanted);
    if (!c.isVirtual) c.quoted = Identifier(c.name);

    auto widest = [&](const std::string& what) {
      Warn(table + "." + c.name + ": " + what + " is wider than " + d.Name + " allows; the widest type is used");
    };
    auto textType = [&](unsigned length) {
      c.length = std::max(1u, length);
      if (!*d.TextOpen) {
        c.type = d.LongTextType;
        c.longText = true;
      } else {
        char digits[16];
        char* end = std::to_chars(digits, digits + sizeof digits, c.length).ptr;
        c.type.reserve(std::strlen(d.TextOpen) + static_cast<std::size_t>(end - digits) + 1);
        c.type.append(d.TextOpen).append(digits, static_cast<std::size_t>(end - digits)).append(1, ')');
        c.shortText = true;
      }
    };
    auto exactType = [&](unsigned precision, unsigned scale, const std::string& dataEase) {
      c.precision = precision;
      c.scale = scale;
      if (d.MaxExactDigits && precision > d.MaxExactDigits) {
        c.type = d.LongTextType;
        c.note = dataEase + " kept as text: the engine's numbers hold " + std::to_string(d.MaxExactDigits) + " digits";
        c.longText = true;
        return;
      }
      if ((d.MaxPrecision && precision > d.MaxPrecision) || (d.MaxScale && scale > d.MaxScale)) {
        widest(dataEase);
        c.note = dataEase + " in DataEase; the engine allows no wider";
        if (d.MaxScale) scale = std::min(scale, d.MaxScale);
        if (d.MaxPrecision) precision = std::min(precision, d.MaxPrecision);
      }
      c.type = d.DecimalOpen + std::to_string(precision) + "," + std::to_string(scale) + ")";
      c.typePrecision = precision;
      c.typeScale = scale;
    };

    switch (f->FieldType) {
      case 8:
        if (options_.YesNo == TYesNo::Bool && *d.BooleanType && IsYesNoField(*f)) {
          c.kind = TColumnKind::Boolean;
          c.type = d.BooleanType;
          break;
        }
        textType(f->Length);
        break;
      case 1:
        if (!c.isVirtual && *d.TimeType && IsTimeCandidate(*f)) {
          if (options_.TimeColumns) {
            c.kind = TColumnKind::Time;
            c.type = d.TimeType;
            break;
          }
          NoteTimeCandidate(form, position, table + "." + c.name);
        }
        [[fallthrough]];
      case 2:
      case 5:
        textType(f->Length);
        break;
      case 3:
        if (f->NumberType == 0) {
          const unsigned digits = std::max<unsigned>(1, f->Length);
          c.kind = TColumnKind::Integer;
          c.precision = digits;
          if (digits <= 4) {
            c.type = d.SmallIntType;
            c.integerBytes = 2;
          } else if (digits <= 9) {
            c.type = d.IntType;
            c.integerBytes = 4;
          } else if (digits <= 18) {
            c.type = d.BigIntType;
            c.integerBytes = 8;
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
        }
        break;
      case 4:
        c.kind = TColumnKind::Date;
        c.type = d.DateType;
        break;
      default:
        textType(f->Length);
        c.note = "DataEase field type " + std::to_string(f->FieldType) + " is unknown; kept as text";
        break;
    }
    columns.push_back(std::move(c));
  }

  if (!d.RowLimits.empty()) FitRow(table, columns);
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

// In field order, which is also the order of the columns in the PRIMARY KEY clause. Judge and
// SettleNames depend on that order.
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

// The key fields of each form, walked once: a form is a side of many
// relationships, and its fields are a long list to walk.
class TKeyFields {
 public:
  const std::vector<TFieldRec*>& Of(TFormRec& form) {
    auto at = keys_.find(&form);
    if (at == keys_.end()) at = keys_.emplace(&form, KeyFields(form)).first;
    return at->second;
  }

 private:
  std::unordered_map<const TFormRec*, std::vector<TFieldRec*>> keys_;
};

// Why relationship r cannot be a foreign key on the model alone; fills the
// link's sides when it can.
std::string Judge(const TRelationship& r, TRelationshipLink& link, TKeyFields& keyFields) {
  const std::string names[2] = {link.FirstName, link.SecondName};
  for (int s = 0; s < 2; ++s) {
    const TFormRec* form = r.Components[s].Form;
    if (!form) return "side " + std::to_string(s + 1) + " links no form (no form of that name, or a report without a query form)";
    if (form->DefinitionKind == kReportQueryForm) return names[s] + " is a report, which has no table";
    if (form->SharesDataOf)
      return names[s] + " shares the data file of " + form->SharesDataOf->Name + ": a view, which takes no foreign key";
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
    keys[s] = keyFields.Of(*r.Components[s].Form);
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
// [+-]?([0-9]+(\.[0-9]*)?|\.[0-9]+)
bool IsNumberLiteral(std::string_view s) {
  std::size_t i = !s.empty() && (s[0] == '+' || s[0] == '-') ? 1 : 0;
  const auto digits = [&] {
    const std::size_t from = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    return i - from;
  };
  const std::size_t whole = digits();
  if (i == s.size()) return whole > 0;
  if (s[i] != '.') return false;
  ++i;
  const std::size_t fraction = digits();
  return i == s.size() && (whole > 0 || fraction > 0);
}

bool LimitLiteral(const TFieldRec& field, const TextList& limit, std::string& literal, bool& text) {
  const TKind kind = KindOf(field);
  if (kind == TKind::Date || limit.empty()) return false;
  std::string_view line;
  bool found = false;
  for (const std::string& l : limit) {
    const std::string_view trimmed = TrimBothView(l);
    if (trimmed.empty()) continue;
    if (found) return false;  // more than one line
    line = trimmed;
    found = true;
  }
  if (!found) return false;
  if (kind == TKind::Number && IsNumberLiteral(line)) {
    literal = line;
    if (literal[0] == '+') literal.erase(0, 1);
    if (literal.back() == '.') literal.pop_back();
    if (literal[0] == '.' || (literal[0] == '-' && literal[1] == '.')) literal.insert(literal[0] == '-' ? 1 : 0, "0");
    text = false;
    return true;
  }
  // "..." with no quote inside.
  if (kind == TKind::Text && line.size() >= 2 && line.front() == '"' && line.back() == '"' &&
      line.substr(1, line.size() - 2).find('"') == std::string_view::npos) {
    literal = line.substr(1, line.size() - 2);
    text = true;
    return true;
  }
  return false;
}

// The lines' text joined by " / ", each without its trailing blanks, the
// blank ones left out.
void AppendJoinedLines(std::string& r, const TextList& lines) {
  const std::size_t start = r.size();
  for (const std::string& l : lines) {
    std::size_t n = l.size();
    while (n > 0 && (l[n - 1] == ' ' || l[n - 1] == '\0')) --n;
    if (n == 0) continue;
    if (r.size() > start) r += " / ";
    r.append(l, 0, n);
  }
}

}  // namespace

void TTargetScript::NoteWritten(const TFormRec& form) {
  if (writtenSet_.insert(&form).second) written_.push_back(&form);
}

std::vector<TTargetScript::TTargetColumn> TTargetScript::TableColumns(TFormRec& form) {
  NoteWritten(form);
  std::vector<TTargetColumn> r = TargetColumns(form);
  if (options_.Derivations == TDerivations::Sql && options_.ComputedColumns)
    for (const TFormulaOutcome& o : FormulaOutcomes(form))
      if (o.Use == TFormulaUse::Computed)
        for (TTargetColumn& t : r) t.Computed = t.Computed || t.Field == o.Field;
  return r;
}

std::vector<std::pair<const TFieldRec*, std::string>> TTargetScript::ColumnNames(TFormRec& form) {
  NoteWritten(form);
  std::vector<std::pair<const TFieldRec*, std::string>> names;
  for (const TColumn& c : Columns(form))
    if (!c.isVirtual) names.emplace_back(c.field, c.name);
  return names;
}

const std::vector<TTargetScript::TTargetColumn>& TTargetScript::TargetColumns(TFormRec& form) {
  auto at = targetColumns_.find(&form);
  if (at == targetColumns_.end()) {
    if (ahead_) return AheadTargetColumns(form);
    at = targetColumns_.emplace(&form, MakeTargetColumns(form)).first;
  }
  return at->second;
}

std::string TTargetScript::LiteralLimit(const TColumn& c, int block) const {
  if (c.isVirtual) return std::string();
  if (c.kind != TColumnKind::Text && c.type == dialect_.LongTextType) return std::string();  // compared as text
  if (c.kind == TColumnKind::Boolean) return std::string();  // the script writes no limit for it
  std::string literal;
  bool text = false;
  if (!LimitLiteral(*c.field, block == 0 ? c.field->LowerLimit : c.field->UpperLimit, literal, text)) return std::string();
  return text ? Decoder().Decode(literal) : literal;
}

std::vector<TTargetScript::TTargetColumn> TTargetScript::MakeTargetColumns(TFormRec& form) {
  std::vector<TTargetColumn> r;
  const std::vector<TColumn>& columns = Columns(form);
  r.reserve(columns.size());
  for (const TColumn& c : columns) {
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
    for (std::size_t i = 1; i < c.field->Choices.size(); ++i) t.Choices.push_back(Decoder().Decode(c.field->Choices[i]));
    t.Lower = LiteralLimit(c, 0);
    t.Upper = LiteralLimit(c, 1);
    r.push_back(std::move(t));
  }
  return r;
}

std::vector<TRelationshipLink> PlanRelationshipLinks(TDEInfoRec& db) {
  std::vector<TRelationshipLink> links;
  TKeyFields keyFields;
  for (const TDistinctRelationship& d : DistinctRelationships(db)) {
    const TRelationship* r = d.Relationship;
    TRelationshipLink link;
    link.Relationship = r;
    link.Records = d.Records;
    link.FirstName = RelationshipPartnerName(r->Components[0].Form);
    link.SecondName = RelationshipPartnerName(r->Components[1].Form);
    link.Reason = Judge(*r, link, keyFields);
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
    // The script's to say, not the form's whose columns asked first: a
    // script without that form would not say it.
    const TFormRec* const asking = columnsOf_;
    columnsOf_ = nullptr;
    Warn(std::string("the relationships could not be read, so no foreign keys are written: ") + e.what());
    columnsOf_ = asking;
  }
  for (const TRelationshipLink& l : plan_)
    for (const TFieldRec* f : l.ChildFields) childFields_.insert(f);
}

std::string TTargetScript::Literal(const std::string& utf8) const {
  // Every byte keeps its value. A control character cuts the literal: it
  // is written as the engine's function of its code, joined to the pieces
  // around it, so that no literal spans lines and none loses a byte.
  const TSQLDialect::TControlCharacters& cc = dialect_.ControlCharacters;
  // Nearly every text needs no escape: one piece.
  if (IsPlainLiteral(utf8)) return PlainLiteral(utf8);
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

bool TTargetScript::IsPlainLiteral(std::string_view text) const {
  // The bytes a literal cannot hold as they are: control characters, the
  // quote, and the backslash where the engine reads escapes.
  static constexpr auto kSpecial = [] {
    std::array<std::array<bool, 256>, 2> special{};
    for (int backslash = 0; backslash < 2; ++backslash) {
      for (unsigned c = 0; c < 0x20; ++c) special[backslash][c] = true;
      special[backslash][0x7F] = special[backslash]['\''] = true;
      special[backslash]['\\'] = backslash == 1;
    }
    return special;
  }();
  const std::array<bool, 256>& special = kSpecial[dialect_.BackslashEscapesInStrings ? 1 : 0];
  return std::none_of(text.begin(), text.end(), [&](char c) { return special[static_cast<unsigned char>(c)]; });
}

std::string TTargetScript::PlainLiteral(std::string_view text) const {
  const std::string_view prefix = dialect_.NationalStringPrefix;
  std::string r;
  r.reserve(prefix.size() + text.size() + 2);
  return r.append(prefix).append(1, '\'').append(text).append(1, '\'');
}

std::string TTargetScript::CommentLiteral(const std::string& utf8) const {
  if (IsPlainLiteral(utf8)) return PlainLiteral(utf8);
  return Literal(LineCommentText(utf8));
}

// Defined here and not in the class, because destroying names_ needs the complete TNames, which
// this source file defines.
TTargetScript::~TTargetScript() = default;

std::vector<TRelationshipLink> TTargetScript::RelationshipLinks(std::span<TFormRec* const> forms) {
  ReadPlan();
  // A copy, because the checks below depend on the forms given: a link refused for one set of
  // forms must stay available in plan_ for another.
  std::vector<TRelationshipLink> links = plan_;
  const std::set<const TFormRec*> in(forms.begin(), forms.end());
  for (TRelationshipLink& l : links) {
    if (!l.ForeignKey) continue;
    std::string why;
    // Both tables have to be in the script, or the statement would refer to one that may not
    // exist.
    for (TFormRec* f : {l.Parent, l.Child})
      if (why.empty() && !in.count(f)) why = "the table of " + f->Name + " is not in this script";
    if (why.empty()) {
      // The types are compared as they will be written, after FitRow, since a text moved out of
      // the row can no longer be part of a key.
      const std::vector<TColumn>& pc = Columns(*l.Parent);
      const std::vector<TColumn>& cc = Columns(*l.Child);
      auto typeOf = [](const std::vector<TColumn>& cols, const TFieldRec* f) {
        for (const TColumn& c : cols)
          if (c.field == f) return c.type;
        return std::string();
      };
      for (std::size_t i = 0; i < l.ParentFields.size() && why.empty(); ++i) {
        const std::string p = typeOf(pc, l.ParentFields[i]);
        const std::string c = typeOf(cc, l.ChildFields[i]);
        // Two texts of different lengths may be linked: VARCHAR(10) and VARCHAR(20) pass, while
        // other types must be equal. The long text type is excluded by name because it can begin
        // with TextOpen itself, as NVARCHAR(MAX) does with "NVARCHAR(".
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

void TTargetScript::SettleNames() {
  if (namesSettled_) return;
  namesSettled_ = true;
  for (const auto& [f, name] : tables_) names_->Claim(name);
  // A form whose fields cannot be read has no constraints to name; its own
  // statement reports the error when it is written.
  std::vector<TFormRec*> listed;
  for (TFormRec* form : ListedForms()) {
    try {
      Columns(*form);
    } catch (const std::exception&) {
      continue;
    }
    listed.push_back(form);
  }
  for (TFormRec* form : listed) ClaimFormNames(*form);
  // The relationships' names over every listed form, so that a foreign
  // key has its name whichever forms a script holds.
  const std::vector<TRelationshipLink> all = RelationshipLinks(listed);
  planNames_.assign(all.size(), {});
  std::set<std::pair<const TFormRec*, std::vector<const TFieldRec*>>> indexed;
  for (std::size_t i = 0; i < all.size(); ++i) {
    const TRelationshipLink& l = all[i];
    if (!l.ForeignKey) continue;
    const std::string child = TableName(*l.Child);
    planNames_[i].constraint = names_->Claim("fk_" + child + "_" + TableName(*l.Parent));
    // No index where the linking columns lead the child's key (its key
    // columns, in field order), or where an earlier key made the same one.
    std::size_t j = 0;
    for (const TColumn& c : Columns(*l.Child)) {
      if (!c.key) continue;
      if (j == l.ChildFields.size() || c.field != l.ChildFields[j]) break;
      ++j;
    }
    const bool leads = j == l.ChildFields.size();
    const std::vector<const TFieldRec*> key(l.ChildFields.begin(), l.ChildFields.end());
    if (leads || !indexed.insert({l.Child, key}).second) continue;
    std::string columns;
    for (const TFieldRec* f : l.ChildFields) columns += "_" + ColumnOf(*l.Child, f);
    planNames_[i].index = names_->Claim("ix_" + child + columns);
  }
}

void TTargetScript::ClaimFormNames(TFormRec& form) {
  if (formNames_.count(&form)) return;
  if (ahead_) LeaveBehind();
  TFormNames& n = formNames_[&form];
  const std::string table = TableName(form);
  bool anyKey = false;
  for (const TColumn& c : Columns(form)) anyKey = anyKey || (c.key && !c.isVirtual);
  if (anyKey) n.primaryKey = names_->Claim("pk_" + table);
  for (const TCheck& check : Checks(form)) n.checks.push_back(names_->Claim("ck_" + table + "_" + check.column));
}

std::string TTargetScript::PrimaryKeyName(TFormRec& form) {
  SettleNames();
  ClaimFormNames(form);  // a form outside the listed ones
  return formNames_.find(&form)->second.primaryKey;
}

std::vector<std::string> TTargetScript::CheckNames(TFormRec& form) {
  SettleNames();
  ClaimFormNames(form);
  return formNames_.find(&form)->second.checks;
}

// The index is that of the link in links_. One past the end gives an empty name.
std::string TTargetScript::ForeignKeyName(std::size_t link) {
  SettleNames();
  return link < planNames_.size() ? planNames_[link].constraint : std::string();
}

void TTargetScript::SettleLinks(std::span<TFormRec* const> forms) {
  SettleNames();
  links_ = RelationshipLinks(forms);
  linksSettled_ = true;
  childLinks_.clear();
  for (std::size_t i = 0; i < links_.size(); ++i)
    if (links_[i].ForeignKey) childLinks_[links_[i].Child].push_back(i);
}

const TTargetScript::TColumn* TTargetScript::ColumnFor(TFormRec& form, const TFieldRec* field) {
  for (const TColumn& c : Columns(form))
    if (c.field == field) return &c;
  return nullptr;
}

const TTargetScript::TColumn* TTargetScript::StoredColumn(TFormRec& form, const TFieldRec* field) {
  const TColumn* c = ColumnFor(form, field);
  return c && !c->isVirtual ? c : nullptr;
}

std::string TTargetScript::ColumnOf(TFormRec& form, const TFieldRec* field) {
  const TColumn* c = ColumnFor(form, field);
  return c ? c->name : std::string();
}

// The DataEase definition of a field that the engine cannot hold by itself:
// choices, limits, derivation, as one line.
std::string TTargetScript::FieldText(const TFieldRec& f) const {
  // Most fields say nothing: the text is made in a buffer kept from field
  // to field, and copied only when it says something.
  std::string& r = FieldTextBuffer();
  r.clear();
  // Each part after its label, where it says anything.
  auto add = [&](std::string_view label, auto&& append) {
    const std::size_t mark = r.size();
    if (mark != 0) r.append("; ", 2);
    r.append(label).append(": ", 2);
    const std::size_t body = r.size();
    append();
    if (r.size() == body) r.resize(mark);
  };
  if (f.Choices.size() > 1)
    add("choices", [&] {
      for (std::size_t i = 1; i < f.Choices.size(); ++i) r.append(i > 1 ? ", " : "").append(f.Choices[i]);
    });
  auto translated = [&](const TextList& text) {
    if (!options_.Table) return AppendJoinedLines(r, text);
    AppendJoinedLines(r, TranslatedFieldText(FieldTextParser(), *options_.Table, text));
  };
  // An empty text says nothing, translated or not.
  if (!f.LowerLimit.empty()) add("lower limit", [&] { translated(f.LowerLimit); });
  if (!f.UpperLimit.empty()) add("upper limit", [&] { translated(f.UpperLimit); });
  if (!f.Derivation.empty()) add("derivation", [&] { translated(f.Derivation); });
  if (r.empty()) return std::string();
  std::string text;
  text.reserve(f.Name.str().size() + r.size() + 17);
  text.append("DataEase field ").append(f.Name.str()).append(": ").append(r);
  return LineCommentText(Decoder().Decode(text));
}

const std::vector<TTargetScript::TCheck>& TTargetScript::Checks(TFormRec& form) {
  auto at = checks_.find(&form);
  if (at == checks_.end()) {
    if (ahead_) LeaveBehind();
    at = checks_.emplace(&form, MakeChecks(form)).first;
  }
  return at->second;
}

std::vector<TTargetScript::TCheck> TTargetScript::MakeChecks(TFormRec& form) {
  std::vector<TCheck> checks;
  const TSQLDialect& d = dialect_;
  for (const TColumn& c : Columns(form)) {
    if (c.isVirtual) continue;
    const TFieldRec& f = *c.field;
    const std::string& column = c.quoted;
    // These hold the column to what its type means: they stay with --no-checks.
    if (c.kind == TColumnKind::Boolean && *d.BooleanCheck) checks.push_back({c.name, FillColumn(d.BooleanCheck, column)});
    if (c.kind == TColumnKind::Time && *d.TimeCheck) checks.push_back({c.name, FillColumn(d.TimeCheck, column)});
    // A true/false column has no choice texts or text limits to hold.
    if (!options_.Checks || c.kind == TColumnKind::Boolean) continue;
    if (KindOf(f) == TKind::Text && f.Choices.size() > 1) {
      std::string list;
      for (std::size_t i = 1; i < f.Choices.size(); ++i)
        list += (i > 1 ? ", " : "") + Literal(Decoder().Decode(f.Choices[i]));
      checks.push_back({c.name, column + " IN (" + list + ")"});
    }
    // Numbers kept as text compare as text: no limit check for them.
    if (KindOf(f) == TKind::Number && c.type == dialect_.LongTextType) continue;
    for (int k = 0; k < 2; ++k) {
      std::string literal;
      bool text = false;
      if (LimitLiteral(f, k == 0 ? f.LowerLimit : f.UpperLimit, literal, text))
        checks.push_back({c.name, column + (k == 0 ? " >= " : " <= ") +
                                      (text ? Literal(Decoder().Decode(literal)) : literal)});
    }
  }
  if (options_.Checks && options_.Derivations == TDerivations::Sql) AddFormulaChecks(form, checks);
  return checks;
}

std::string TTargetScript::CommentLine(const std::string& text) const { return LineCommentText(Decoder().Decode(text)); }

// Takes a name from the same set as the tables and constraints, so it cannot come out equal to one
// of them.
std::string TTargetScript::ClaimName(const std::string& name) { return names_->Claim(name); }

std::string TTargetScript::QualifiedName(const std::string& table) const {
  // Schema and table are quoted separately with the dot outside; quoted as one they would be read
  // as a single name that contains a dot.
  return options_.Schema.empty() ? Identifier(table) : Identifier(options_.Schema) + "." + Identifier(table);
}

// {object} is the qualified name, quotes included, turned into a string literal, whereas
// {nameliteral} is the bare name as a literal. A name that needs quotes therefore carries them
// inside {object}.
std::string TTargetScript::Fill(const char* pattern, const std::string& table, const std::string& name) const {
  const std::string quoted = QualifiedName(table);
  return FillPattern(pattern, {{"{table}", quoted},
                               {"{object}", Literal(quoted)},
                               {"{nameliteral}", Literal(name)},
                               {"{name}", Identifier(name)}});
}

namespace {

void AddLines(TextList& lines, const std::string& text) {
  std::size_t from = 0;
  for (std::size_t at; (at = text.find('\n', from)) != std::string::npos; from = at + 1)
    lines.push_back(text.substr(from, at - from));
  // The part after the last line break is added even if empty, so a text without a break gives one
  // line.
  lines.push_back(text.substr(from));
}

}  // namespace

void TTargetScript::BuildTable(TFormRec& form, TextList& lines) {
  lines.clear();
  if (!ahead_) NoteWritten(form);
  if (!linksSettled_) {
    if (ahead_) LeaveBehind();
    SettleLinks(ListedForms());
  }
  const TSQLDialect& d = dialect_;
  const std::string table = TableName(form);
  const std::string qualified = QualifiedName(table);
  const std::string formText = LineCommentText(Decoder().Decode(form.Name));
  lines.push_back("-- DataEase form: " + formText);
  const std::vector<TColumn>& columns = Columns(form);
  std::vector<const TColumn*> stored;
  std::vector<std::string> keys;
  for (const TColumn& c : columns)
    if (!c.isVirtual) {
      stored.push_back(&c);
      if (c.key) keys.push_back(c.quoted);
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
  const bool skip = options_.IfExists == TIfExists::Skip;
  const std::string schema = Literal(options_.Schema.empty() ? d.DefaultSchema : options_.Schema);
  // Everything inside the parentheses: text, then the comment after it.
  std::vector<std::pair<std::string, std::string>> items;
  std::vector<std::string> after;  // statements after CREATE TABLE
  items.reserve(columns.size() + 8);
  // The formulas' outcomes stand in field order, as the columns do: each
  // column's are the run of them that name its field.
  const std::vector<TFormulaOutcome>* outcomes =
      options_.Derivations == TDerivations::Sql ? &FormulaOutcomes(form) : nullptr;
  std::size_t nextOutcome = 0;
  for (const TColumn& c : columns) {
    std::span<const TFormulaOutcome> own;
    if (outcomes) {
      const std::size_t first = nextOutcome;
      while (nextOutcome < outcomes->size() && (*outcomes)[nextOutcome].Field == c.field) ++nextOutcome;
      own = std::span(outcomes->data() + first, nextOutcome - first);
    }
    const std::string fieldText = comments ? FieldText(*c.field) : std::string();
    if (c.isVirtual) {
      items.emplace_back("", "virtual field " + c.stored + ": derived, not stored");
      if (!fieldText.empty() && d.Comments == TCommentStyle::LineComments) items.emplace_back("", fieldText);
      continue;
    }
    const std::string& column = c.quoted;
    std::string line;
    std::string formulaNote;
    if (outcomes) {
      line = FormulaColumnLine(own, column, c.type, c.notNull, formulaNote);
    } else {
      line.reserve(column.size() + c.type.size() + 10);
      line.append(column).append(1, ' ').append(c.type);
      if (c.notNull) line += " NOT NULL";
    }
    if (!fieldText.empty()) {
      switch (d.Comments) {
        case TCommentStyle::ColumnClause:
          line += " COMMENT " + comment(fieldText);
          break;
        case TCommentStyle::LineComments:
          items.emplace_back("", fieldText);
          break;
        case TCommentStyle::CommentOn: {
          const std::string literal = comment(fieldText);
          std::string statement;
          statement.reserve(qualified.size() + column.size() + literal.size() + 26);
          statement.append("COMMENT ON COLUMN ").append(qualified).append(1, '.').append(column).append(" IS ");
          after.push_back(std::move(statement.append(literal).append(1, ';')));
          break;
        }
        case TCommentStyle::BlockComments:  // the classic text's; no migration row has it
          break;
        case TCommentStyle::ExtendedProperty:
          after.push_back("EXEC sys.sp_addextendedproperty @name = N'MS_Description', @value = " + comment(fieldText) +
                          ", @level0type = N'SCHEMA', @level0name = " + schema + ", @level1type = N'TABLE', @level1name = " +
                          CommentLiteral(table) + ", @level2type = N'COLUMN', @level2name = " + CommentLiteral(c.name) + ";");
          break;
      }
    }
    items.emplace_back(std::move(line), c.note);
    if (!formulaNote.empty()) items.emplace_back("", std::move(formulaNote));
  }
  if (!keys.empty()) {
    std::string list;
    for (const std::string& k : keys) list += (list.empty() ? "" : ", ") + k;
    items.emplace_back("CONSTRAINT " + Identifier(PrimaryKeyName(form)) + " PRIMARY KEY (" + list + ")", "");
  }
  const std::vector<TCheck>& checks = Checks(form);
  const std::vector<std::string> checkNames = CheckNames(form);
  for (std::size_t i = 0; i < checks.size() && i < checkNames.size(); ++i)
    items.emplace_back("CONSTRAINT " + Identifier(checkNames[i]) + " CHECK (" + checks[i].condition + ")", "");
  if (d.ForeignKeys == TForeignKeyPlacement::InsideTable)
    if (const auto own = childLinks_.find(&form); own != childLinks_.end())
      for (const std::size_t i : own->second) items.emplace_back(ForeignKeyClause(i), "");

  if (skip && *d.SkipTableOpen) AddLines(lines, Fill(d.SkipTableOpen, table, ""));
  lines.push_back((skip ? d.CreateTableIfMissing : "CREATE TABLE ") + qualified + " (");
  std::size_t left = 0;
  for (const auto& item : items)
    if (!item.first.empty()) ++left;
  for (auto& [text, note] : items) {
    std::string line;
    if (text.empty()) {
      line.reserve(note.size() + 5);
      lines.push_back(std::move(line.append("  -- ", 5).append(note)));
      continue;
    }
    line.reserve(text.size() + note.size() + 8);
    line.append("  ", 2).append(text);
    if (--left > 0) line += ',';
    if (!note.empty()) line.append(" -- ", 4).append(note);
    lines.push_back(std::move(line));
  }
  std::string close = ")" + std::string(d.TableOptions);
  const std::string tableText = "DataEase form " + formText;
  if (comments && d.Comments == TCommentStyle::ColumnClause) close += " COMMENT=" + comment(tableText);
  lines.push_back(close + ";");
  if (comments && d.Comments == TCommentStyle::CommentOn)
    after.insert(after.begin(), "COMMENT ON TABLE " + qualified + " IS " + comment(tableText) + ";");
  if (comments && d.Comments == TCommentStyle::ExtendedProperty)
    after.insert(after.begin(), "EXEC sys.sp_addextendedproperty @name = N'MS_Description', @value = " +
                                    comment(tableText) + ", @level0type = N'SCHEMA', @level0name = " + schema +
                                    ", @level1type = N'TABLE', @level1name = " + CommentLiteral(table) + ";");
  for (std::string& a : after) lines.push_back(std::move(a));
  if (skip && *d.SkipTableClose) AddLines(lines, d.SkipTableClose);
}

// The same index picks the child's and the parent's column, which keeps the pairs that Judge lined
// up. The clause fits both inside CREATE TABLE and after ADD.
std::string TTargetScript::ForeignKeyClause(std::size_t i) {
  const TRelationshipLink& l = links_[i];
  std::string child;
  std::string parent;
  for (std::size_t j = 0; j < l.ChildFields.size(); ++j) {
    child += (j ? ", " : "") + Identifier(ColumnOf(*l.Child, l.ChildFields[j]));
    parent += (j ? ", " : "") + Identifier(ColumnOf(*l.Parent, l.ParentFields[j]));
  }
  return "CONSTRAINT " + Identifier(ForeignKeyName(i)) + " FOREIGN KEY (" + child + ") REFERENCES " +
         QualifiedName(TableName(*l.Parent)) + " (" + parent + ")";
}

// Meant for links whose index name is not empty; an empty one says that no index is needed. Under
// skip the guard, if the dialect has one, stands directly before CREATE INDEX.
std::string TTargetScript::IndexStatement(std::size_t i) {
  const TRelationshipLink& l = links_[i];
  std::string child;
  for (std::size_t j = 0; j < l.ChildFields.size(); ++j)
    child += (j ? ", " : "") + Identifier(ColumnOf(*l.Child, l.ChildFields[j]));
  const std::string table = TableName(*l.Child);
  const std::string& index = planNames_[i].index;
  const std::string create = options_.IfExists == TIfExists::Skip
                                 ? Fill(dialect_.IndexGuard, table, index) + dialect_.CreateIndexIfMissing
                                 : std::string("CREATE INDEX ");
  return create + Identifier(index) + " ON " + QualifiedName(table) + " (" + child + ");";
}

std::string TTargetScript::AddForeignKeyStatement(std::size_t i) {
  const std::string child = QualifiedName(TableName(*links_[i].Child));
  std::string r;
  // skip: a foreign key of an earlier run is made again, so that it is the
  // one this script describes.
  if (options_.IfExists == TIfExists::Skip)
    r = "ALTER TABLE " + child + " " + dialect_.DropForeignKey + Identifier(ForeignKeyName(i)) + ";\n";
  return r + "ALTER TABLE " + child + " ADD " + ForeignKeyClause(i) + ";";
}

// The order in which tables can be dropped. If Lines refers to Orders and Orders to Customers, the
// result is Lines, Orders, Customers, whichever of them comes first in forms. It reads links_, so
// SettleLinks must have run for the same forms.
std::vector<TFormRec*> TTargetScript::ChildrenFirst(std::span<TFormRec* const> forms) const {
  // Each form after every form that refers to it (depth first, without
  // recursion: a chain of relationships may be as long as the forms).
  std::map<const TFormRec*, std::vector<TFormRec*>> children;
  // A table that refers to itself is no obstacle to dropping it, and is left out here.
  for (const TRelationshipLink& l : links_)
    if (l.ForeignKey && l.Child != l.Parent) children[l.Parent].push_back(l.Child);
  std::vector<TFormRec*> order;
  std::set<const TFormRec*> seen;
  std::vector<std::pair<TFormRec*, std::size_t>> stack;
  for (TFormRec* root : forms) {
    // Marked when pushed and not when finished, so forms that refer to each other in a circle are
    // still listed once and the walk ends.
    if (!seen.insert(root).second) continue;
    stack.emplace_back(root, 0);
    while (!stack.empty()) {
      auto& [form, next] = stack.back();
      const auto at = children.find(form);
      if (at != children.end() && next < at->second.size()) {
        // next is advanced before the push: emplace_back may move the stack's elements, after
        // which form and next are no longer valid. The continue fetches them again from the new
        // top.
        TFormRec* child = at->second[next++];
        if (seen.insert(child).second) stack.emplace_back(child, 0);
        continue;
      }
      // Added once its children are used up, which puts each of them ahead of it.
      order.push_back(form);
      stack.pop_back();
    }
  }
  return order;
}

// Does the slow part, reading each form's fields, ahead of the writing. The results are kept by
// Columns, so the later steps find them ready. False means that progress asked to stop.
bool TTargetScript::Settle(const TProgress& progress) {
  const std::vector<TFormRec*> forms = ListedForms();
  // The columns in list order, as SettleNames reads them, a form at a time
  // so that progress hears of each.
  for (std::size_t i = 0; i < forms.size(); ++i) {
    if (progress && !progress(i, forms.size())) return false;
    try {
      Columns(*forms[i]);
    } catch (const std::exception&) {
      // SettleNames leaves the form out; its statement reports the error.
    }
  }
  if (progress && !progress(forms.size(), forms.size())) return false;
  if (!linksSettled_) SettleLinks(forms);
  return true;
}

bool TTargetScript::Write(std::span<TFormRec* const> forms, std::ostream& out, const TProgress& progress) {
  UseScriptForms(forms);
  ParseFormulasAhead(forms);
  WorkAhead(forms);
  if (progress && !Settle([&](std::size_t, std::size_t) { return progress(0, forms.size()); })) return false;
  SettleLinks(forms);
  const TSQLDialect& d = dialect_;
  out << "-- DataEase to " << d.EngineVersions << ": migration script by Veltrana\n";
  out << "-- Database: " << LineCommentText(Decoder().Decode(db_.GetName())) << "\n";
  out << "-- Names " << NamePolicyName(options_.Names) << "; DataEase text read as "
      << (options_.Encoding.empty() ? std::string("bytes U+0000-U+00FF") : options_.Encoding)
      << "; script encoding UTF-8\n";
  if (!options_.Schema.empty()) out << "-- Schema: " << LineCommentText(options_.Schema) << "\n";
  if (options_.IfExists == TIfExists::Drop)
    out << "-- Tables that are there already: this script drops the tables it makes and makes them again.\n";
  if (options_.IfExists == TIfExists::Skip)
    out << "-- Tables that are there already are left as they are; the foreign keys are made again.\n";
  const bool anyKey = std::any_of(links_.begin(), links_.end(), [](const auto& l) { return l.ForeignKey; });
  if (anyKey && d.ForeignKeys == TForeignKeyPlacement::InsideTable)
    out << "-- The foreign keys are enforced where the connection sets PRAGMA foreign_keys = ON.\n";
  if (*d.ClientEncoding) out << d.ClientEncoding << "\n";
  if (!options_.Schema.empty() && *d.CreateSchema) {
    const std::string quoted = Identifier(options_.Schema);
    out << FillPattern(d.CreateSchema, {{"{schemaliteral}", Literal(options_.Schema)},
                                        {"{schema}", quoted},
                                        {"{createliteral}", Literal("CREATE SCHEMA " + quoted)}})
        << "\n";
  }
  const bool batches = *d.BeginTransaction && d.StatementsPerTransaction;
  if (batches)
    out << "-- Transactions of at most " << d.StatementsPerTransaction
        << " tables, indexes and foreign keys each, so that the script loads in a server's default\n"
           "-- configuration. To load it as one transaction where the server allows, delete the lines\n"
           "-- that end in \"-- next batch\".\n";
  if (*d.BeginTransaction)
    out << d.BeginTransaction << "\n";
  else
    out << "-- The engine commits each statement by itself (its DDL is not transactional): a run that\n"
        << (options_.IfExists == TIfExists::Drop
                ? "-- fails part-way leaves the tables made so far, and this script, which drops them first,\n"
                  "-- can simply be run again.\n"
                : "-- fails part-way leaves the tables made so far; a script made with --if-exists drop\n"
                  "-- drops them first and can simply be run again.\n");
  std::size_t inBatch = 0;
  auto statement = [&] {
    if (!batches) return;
    if (inBatch == d.StatementsPerTransaction) {
      out << d.NextTransaction << " -- next batch\n";
      inBatch = 0;
    }
    ++inBatch;
  };
  TextList lines;
  if (options_.IfExists == TIfExists::Drop) {
    std::vector<TFormRec*> tables;
    for (TFormRec* form : ChildrenFirst(forms)) {
      if (ViewBase(*form)) continue;
      const auto& columns = Columns(*form);
      if (std::any_of(columns.begin(), columns.end(), [](const TColumn& c) { return !c.isVirtual; }))
        tables.push_back(form);
    }
    if (options_.Derivations == TDerivations::Sql) WriteFormulaDrops(forms, out, statement);
    out << "\n-- Drop what this script makes, the foreign keys first, then each table before those it refers to.\n";
    const std::vector<std::string> views = DropViews(forms);
    if (!views.empty()) out << "-- The views before all: a table cannot be dropped before the views of it.\n";
    for (const std::string& view : views) {
      statement();
      out << view << "\n";
    }
    if (*d.DropForeignKeyIfTable)
      for (std::size_t i = 0; i < links_.size(); ++i)
        if (links_[i].ForeignKey) {
          statement();
          out << Fill(d.DropForeignKeyIfTable, TableName(*links_[i].Child), ForeignKeyName(i)) << "\n";
        }
    if (*d.ForeignKeyChecksOff) out << d.ForeignKeyChecksOff << "\n";
    for (TFormRec* form : tables) {
      statement();
      out << Fill(d.DropTable, TableName(*form), "") << "\n";
    }
    if (*d.ForeignKeyChecksOn) out << d.ForeignKeyChecksOn << "\n";
  }
  std::vector<TFormRec*> views;
  std::size_t done = 0;
  std::string block;
  TTablesAhead ahead(*this, forms);
  for (std::size_t i = 0; i < forms.size(); ++i) {
    TFormRec* form = forms[i];
    if (ViewBase(*form)) {
      views.push_back(form);
      if (progress && !progress(++done, forms.size())) return false;
      continue;
    }
    ahead.Table(i, lines);
    if (std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("--", 0) != 0; }))
      statement();
    // The table's lines in one piece: a stream insertion costs more than
    // the line.
    block.assign(1, '\n');
    for (const std::string& line : lines) block.append(line).append(1, '\n');
    out << block;
    if (progress && !progress(++done, forms.size())) return false;
  }
  if (!links_.empty()) {
    std::size_t keys = 0;
    for (const auto& l : links_) keys += l.ForeignKey;
    out << "\n-- Relationships: " << keys << " of " << links_.size() << " become foreign keys.\n";
    for (std::size_t i = 0; i < links_.size(); ++i) {
      const TRelationshipLink& l = links_[i];
      const std::string what =
          LineCommentText(Decoder().Decode("Relationship " + l.FirstName + " - " + l.SecondName));
      if (!l.ForeignKey) {
        out << "-- " << what << ": no foreign key, " << LineCommentText(Decoder().Decode(l.Reason)) << ".\n";
        continue;
      }
      out << "-- " << what << ": " << LineCommentText(Decoder().Decode(l.Child->Name)) << " refers to "
          << LineCommentText(Decoder().Decode(l.Parent->Name)) << ".\n";
      if (!planNames_[i].index.empty()) {
        statement();
        out << IndexStatement(i) << "\n";
      }
      if (d.ForeignKeys == TForeignKeyPlacement::AlterTable) {
        statement();
        out << AddForeignKeyStatement(i) << "\n";
      }
    }
  }
  if (!views.empty()) out << "\n-- Forms over another form's data file: views of its table.\n";
  for (const std::string& view : CreateViews(views)) {
    if (view.back() != '\n') statement();
    out << view << "\n";
  }
  if (options_.Derivations == TDerivations::Sql) WriteFormulaParts(forms, out, statement);
  out << "\n";
  if (*d.CommitTransaction) out << d.CommitTransaction << "\n";
  return true;
}

TTargetScript::TScriptParts TTargetScript::Parts(std::span<TFormRec* const> forms) {
  UseScriptForms(forms);
  ParseFormulasAhead(forms);
  WorkAhead(forms);
  SettleLinks(forms);
  TScriptParts parts;
  TextList lines;
  TTablesAhead ahead(*this, forms);
  for (std::size_t i = 0; i < forms.size(); ++i) {
    if (ViewBase(*forms[i])) continue;
    ahead.Table(i, lines);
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
  // The views of the tables made, whichever forms asked for them.
  std::vector<TFormRec*> views;
  for (TFormRec* form : ListedForms())
    if (TFormRec* base = ViewBase(*form); base && std::find(forms.begin(), forms.end(), base) != forms.end())
      views.push_back(form);
  for (std::string& view : CreateViews(views))
    if (view.back() != '\n') parts.Views.push_back(std::move(view));
  for (std::size_t i = 0; i < links_.size(); ++i) {
    if (!links_[i].ForeignKey) continue;
    if (!planNames_[i].index.empty()) parts.Indexes.push_back(IndexStatement(i));
    if (dialect_.ForeignKeys != TForeignKeyPlacement::AlterTable) continue;
    const std::string child = QualifiedName(TableName(*links_[i].Child));
    parts.ForeignKeys.push_back("ALTER TABLE " + child + " ADD " + ForeignKeyClause(i) + ";");
    parts.DropForeignKeys.push_back("ALTER TABLE " + child + " " + dialect_.DropForeignKey +
                                    Identifier(ForeignKeyName(i)) + ";");
  }
  if (options_.Derivations == TDerivations::Sql)
    for (TFormRec* form : forms) {
      std::string view = ViewStatement(*form);
      if (IsStatement(view)) parts.Views.push_back(std::move(view));
    }
  for (TFormRec* form : forms) {
    for (std::string& trigger : TriggerStatements(*form))
      if (IsStatement(trigger)) parts.Triggers.push_back(std::move(trigger));
    for (std::string& drop : DropTriggerStatements(*form)) parts.DropTriggers.push_back(std::move(drop));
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
  // Read after Write, because the warnings depend on which forms were written.
  return script.Warnings();
}

namespace {

// The command-line names of each option's choices, in the enum's order.
constexpr const char* kNamePolicyNames[] = {"stored", "lower", "snake"};
constexpr const char* kIfExistsNames[] = {"fail", "drop", "skip"};
constexpr const char* kYesNoNames[] = {"bool", "text"};
constexpr const char* kDerivationsNames[] = {"sql", "comment"};

// The match is exact, letter case included, and choice is left unchanged when it fails. The
// position in the array is cast to the enum, so names and enumerators must be kept in the same
// order.
template <typename E, std::size_t N>
bool ParseChoice(const std::string& text, const char* const (&names)[N], E& choice) {
  for (std::size_t i = 0; i < N; ++i)
    if (text == names[i]) {
      choice = static_cast<E>(i);
      return true;
    }
  return false;
}

}  // namespace

const char* NamePolicyName(TNamePolicy policy) { return kNamePolicyNames[static_cast<std::size_t>(policy)]; }
bool ParseNamePolicy(const std::string& text, TNamePolicy& policy) { return ParseChoice(text, kNamePolicyNames, policy); }
const char* IfExistsName(TIfExists choice) { return kIfExistsNames[static_cast<std::size_t>(choice)]; }
bool ParseIfExists(const std::string& text, TIfExists& choice) { return ParseChoice(text, kIfExistsNames, choice); }
const char* YesNoName(TYesNo yesNo) { return kYesNoNames[static_cast<std::size_t>(yesNo)]; }
bool ParseYesNo(const std::string& text, TYesNo& yesNo) { return ParseChoice(text, kYesNoNames, yesNo); }

const char* DerivationsName(TDerivations derivations) { return kDerivationsNames[static_cast<int>(derivations)]; }
bool ParseDerivations(const std::string& text, TDerivations& derivations) {
  return ParseChoice(text, kDerivationsNames, derivations);
}

// Returns what is wrong with the schema name, or an empty string if nothing is. Unlike table
// names, a schema name is not cut or altered to fit, as it may stand for a schema that exists
// already.
std::string SchemaProblem(const TSQLDialect& dialect, const std::string& schema) {
  if (schema.empty()) return "";
  if (!*dialect.CreateSchema) return std::string("--schema applies to the engines with schemas; ") + dialect.Name + " has none";
  for (char c : schema)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return "a schema name cannot hold control characters";
  // Bytes and characters are checked apart because they differ outside ASCII: "é" is one character
  // but two bytes.
  if ((dialect.MaxNameBytes && schema.size() > dialect.MaxNameBytes) ||
      (dialect.MaxNameChars && Utf8CodePoints(schema).size() > dialect.MaxNameChars))
    return "the schema name is longer than " + std::string(dialect.Name) + " allows";
  return "";
}

}  // namespace veltrana
