/*
 * Gathers facts about a converted database and its forms, then writes them twice: as one JSON
 * object and as a plain text report. Count and the Note methods fill the shared members first, and
 * Write, which changes none of them, turns them into output with the help of Summary and the other
 * Write methods. Names of forms, fields and errors are held as Latin-1 and become UTF-8 on the way
 * out. NoteNameWords has to run before NoteUncovered, which drops the words it finds among the
 * name words at that moment. The flag made_, set by Count and cleared by Abandon, decides whether
 * the lists of forms, names and relationships come out at all.
 */
#include "convert/report.h"

#include <algorithm>
#include <array>
#include <functional>
#include <unordered_map>
#include <cstring>

#include "output/text_encoding.h"
#include "sql/sql.h"

namespace veltrana {

namespace {

// Values by name, for the few thousand distinct names a database repeats
// form after form (a look-up per field of every form): looked up by a view
// of the name, so that only a name's first look-up makes a string.
template <class T>
class TNameMemo {
 public:
  // The entry of name, and whether it was added just now (value-initialised).
  std::pair<T&, bool> Find(std::string_view name) {
    // The entry comes back by reference, and callers fill it in place after the look-up. The
    // reference stays good while later names are added, because an unordered_map does not move its
    // elements when it rehashes.
    if (const auto at = values_.find(name); at != values_.end()) return {at->second, false};
    return {values_.emplace(std::string(name), T{}).first->second, true};
  }

 private:
  // Both this hash and std::equal_to<> have to be transparent for find to take a string_view
  // without making a string. Stored keys and looked-up views go through the same string_view hash,
  // so equal text lands in the same bucket.
  struct THash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>()(s); }
  };
  std::unordered_map<std::string, T, THash, std::equal_to<>> values_;
};

// Only ASCII letters change; Latin-1 letters above them stay as they are. AddWords folds in the
// same way, which is what lets UnmatchedWords compare its words with the name words.
std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// ---- Counting and checking ----

bool IsWordStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }

// The words (tokens that begin with a letter) among the tokens of a form's
// limits and derivations that no entry of the table covers, less the words
// of form and field names of the database (lookups name them): what still
// needs a translation.
template <class WordSet>
void UnmatchedWords(std::vector<std::string>& uncovered, const WordSet& nameWords,
                    std::map<std::string, std::size_t>& words) {
  for (std::string& token : uncovered) {
    // The empty test has to come first, as token[0] is read next. Numbers and signs fall out here,
    // and so does a token that begins with an accented letter.
    if (token.empty() || !IsWordStart(token[0])) continue;
    // The token's text is moved away, so the caller's list holds strings of no defined content
    // afterwards and must be cleared before it is used again.
    std::string word = Upper(std::move(token));
    if (!nameWords.count(word)) ++words[std::move(word)];
  }
}

bool IsWordChar(char c) { return IsWordStart(c) || (c >= '0' && c <= '9'); }

// The words of a name (runs of letters, digits and _), upper case, into
// words; word is the caller's buffer, so that a word already there costs
// no allocation.
template <class WordSet>
void AddWords(std::string_view name, WordSet& words, std::string& word) {
  // Each pass either steps over one separator or takes a whole run, so the index moves on in both
  // cases. "Order Date-2" gives ORDER, DATE and 2. An empty name adds nothing.
  for (std::size_t i = 0; i < name.size();) {
    if (!IsWordChar(name[i])) {
      ++i;
      continue;
    }
    word.clear();
    for (; i < name.size() && IsWordChar(name[i]); ++i) {
      const char c = name[i];
      word += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    words.insert(word);
  }
}

// The rule a classic text applies to every name it rewrites.
constexpr const char* kBlankRule = "blank + , - : ; = become _";

// Why a target dialect writes a name as written, when the rules every name
// follows made it wanted: the engine's own word, a suffix against another
// name the engine takes as the same, or the engine's length limit.
std::string OwnReason(const std::string& wanted, const std::string& written) {
  // The tests run from the narrowest to the widest: one added underscore, then an underscore and
  // digits, then a plain shortening. A name that fits none of them gets the general reason at the
  // end.
  if (written == wanted + "_") return "the engine keeps the name for itself";
  // Only the part before the last underscore is compared, so a name cut short to make room for its
  // suffix is recognised too. Wanted CUSTOMER_NAME and written CUSTOMER_N_2 agree in their first
  // 10 characters, and the reason names the suffix _2.
  const auto underscore = written.rfind('_');
  if (underscore != std::string::npos && underscore + 1 < written.size() &&
      written.find_first_not_of("0123456789", underscore + 1) == std::string::npos &&
      wanted.compare(0, underscore, written, 0, underscore) == 0)
    return "suffix " + written.substr(underscore) + ": the engine takes another name as the same";
  if (written.size() < wanted.size() && wanted.compare(0, written.size(), written) == 0)
    return "shortened to the engine's name length";
  return "the engine's naming rules";
}

// The rules that made a target dialect's name from the stored one.
std::string TargetRule(const std::string& stored, const TTargetOptions& options) {
  // Two rules can apply to one name, and then both stand in the text, joined by "; ". The text
  // also serves as the key by which RuleGroup gathers names, so equal causes must give equal
  // strings.
  std::string rule;
  if (std::any_of(stored.begin(), stored.end(), [](char c) {
        return c == ' ' || c == '+' || c == ',' || c == '-' || c == ':' || c == ';' || c == '=';
      }))
    rule = kBlankRule;
  if (options.Names != TNamePolicy::Stored)
    rule += (rule.empty() ? "" : "; ") + std::string("--names ") + NamePolicyName(options.Names);
  // Reached with an empty rule when the name has none of the characters above and the names policy
  // is Stored; what changed the name is then put down to the engine's character set.
  return rule.empty() ? "characters the engine cannot take become _" : rule;
}

// "Form.Field" (or the form alone) as a reader sees it.
std::string Where(const TFormRec& form, const TFieldRec* field) {
  std::string r = Latin1ToUtf8(form.Name);
  if (field) {
    r += '.';
    AppendLatin1AsUtf8(r, field->NameAsRead());
  }
  return r;
}

// A number and its noun, "1 warning", "3 warnings".
std::string CountOf(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Lists in the summary stop here; report.json holds every entry.
constexpr std::size_t kListed = 100;

// ---- The report ----

// What one form holds, as the report counts and (with lists) lists it.
struct TFormFacts {
  // The counts are filled in either case, the lists only when asked for: Count needs totals alone,
  // while WriteForms needs the names as well. The lists hold views that own no text, so the facts
  // must not outlive the form they were taken from.
  std::size_t Fields = 0, Virtuals = 0, Choices = 0, Keys = 0, Limits = 0, Derivations = 0;
  std::vector<std::string_view> Virtual, Choice, Key;  // field names as read

  TFormFacts(const TFormRec& form, bool lists) {
    const auto add = [&](std::size_t& count, std::vector<std::string_view>& list, const TFieldRec* f) {
      ++count;
      if (lists) list.push_back(f->NameAsRead());
    };
    for (const TFieldRec* f = form.Fields.get(); f; f = f->Next.get()) {
      ++Fields;
      if (f->Virtual) add(Virtuals, Virtual, f);
      // A list of choices that holds nothing but empty strings does not make a choice field; one
      // non-empty entry is enough.
      if (std::any_of(f->Choices.begin(), f->Choices.end(), [](const std::string& c) { return !c.empty(); }))
        add(Choices, Choice, f);
      if (f->Unique) add(Keys, Key, f);
      // Each test adds 0 or 1, so a field with both a lower and an upper limit counts as two
      // limits.
      Limits += !f->LowerLimit.empty();
      Limits += !f->UpperLimit.empty();
      Derivations += !f->Derivation.empty();
    }
  }
  std::size_t Columns() const { return Fields - Virtuals; }
};

}  // namespace

// Errors outrank warnings: a failed outcome is "failed" whether or not it has warnings too.
const char* Status(const TDatabaseOutcome& o) { return o.Failed() ? "failed" : o.Warnings.empty() ? "ok" : "warnings"; }

// The numbers of forms and relationships are taken from outcome as they stand, so they must be set
// before the call. Each call appends the forms' field warnings to outcome, so a second call on the
// same outcome would list them twice.
void TReportMaker::Count(TDatabaseOutcome& outcome) {
  std::size_t fields = 0, columns = 0, virtuals = 0, choices = 0, keys = 0, limits = 0, derivations = 0;
  for (const TFormRec* form = db_.GetForms(); form; form = form->Next.get()) {
    // The same three tests choose the forms in NoteClassic, NoteTarget and WriteNames. Keep them
    // alike, or the counts and the names would speak of different forms.
    if (form->SystemForm || form->Name.empty() || badForms_.count(form)) continue;
    const TFormFacts facts(*form, false);
    fields += facts.Fields;
    columns += facts.Columns();
    virtuals += facts.Virtuals;
    choices += facts.Choices;
    keys += facts.Keys;
    limits += facts.Limits;
    derivations += facts.Derivations;
    // Warnings are kept as UTF-8, unlike errors, so the conversion happens here and not when they
    // are written.
    if (!form->FieldsWarning.empty()) outcome.Warnings.push_back(Latin1ToUtf8(form->FieldsWarning));
  }
  outcome.Fields = fields;
  // Each entry has its JSON key, its words in the summary and its number. Relationships must stay
  // last, because Summary puts the number of foreign keys in brackets straight after the list.
  counts_ = {{"forms", "forms", outcome.Forms},
             {"formsNotRead", "forms not read", badForms_.size()},
             {"fields", "fields", fields},
             {"columns", "columns", columns},
             {"virtualFields", "virtual fields", virtuals},
             {"choiceFields", "choice fields", choices},
             {"keyFields", "key fields", keys},
             {"limits", "limits", limits},
             {"derivations", "derivations", derivations},
             {"relationships", "relationships", outcome.Relationships}};
  // Set last, so that an exception on the way does not mark a half-made count as made.
  made_ = true;
}

// What the Note methods stored stays in place, but with made_ false the lists of forms, names and
// relationships are written empty. The cleared counts make the summary say that the forms could
// not be counted.
void TReportMaker::Abandon() {
  made_ = false;
  counts_.clear();
}

// System forms and forms that could not be read give their words too, as a formula may name any of
// them. Run this before NoteUncovered: a name word added later does not take back a word already
// noted as untranslated.
void TReportMaker::NoteNameWords() {
  std::string word;
  // Only the "added just now" flag of the memo is used here; the char is a filler for the value.
  TNameMemo<char> seen;  // the words of a name repeated are there already
  const auto add = [&](std::string_view name) {
    if (seen.Find(name).second) AddWords(name, nameWords_, word);
  };
  for (const TFormRec* form = db_.GetForms(); form; form = form->Next.get()) {
    add(form->Name);
    for (const TFieldRec* f = form->Fields.get(); f; f = f->Next.get()) add(f->NameAsRead());
  }
}

void TReportMaker::NoteUncovered(const TFormRec& form, std::vector<std::string>& tokens) {
  // Indexing makes an entry for the form even when no word is left over. That empty entry matters:
  // WriteForms takes it as "already examined" and does not translate the form's formulas again. A
  // second call for the same form adds to its counts.
  UnmatchedWords(tokens, nameWords_, formWords_[&form]);
}

// The plan is made before the old links are cleared, so a failure there leaves them untouched. A
// foreign key gets a null reason, and any other link a pointer to a shared text, so readers must
// test ForeignKey before they use Reason. The flag comes last, and Write lists no relationships
// without it.
void TReportMaker::NoteRelationships() {
  const std::vector<TRelationshipLink> links = PlanRelationshipLinks(db_);
  links_.clear();
  for (const TRelationshipLink& link : links)
    links_.push_back(
        {link.Relationship, link.Records, link.ForeignKey, link.ForeignKey ? nullptr : &Reason(link.Reason)});
  relationshipsRead_ = true;
}

// Returns an index and not a reference, because a later push_back can move the groups in memory.
// The search is linear and the rule text is the key, so names with the same rule text share a
// group.
std::size_t TReportMaker::RuleGroup(TDialectNames& names, std::string_view rule) {
  // Most names of a database follow one of a few rules.
  const auto group =
      std::find_if(names.Rules.begin(), names.Rules.end(), [&](const TRuleGroup& g) { return g.Rule == rule; });
  if (group != names.Rules.end()) return static_cast<std::size_t>(group - names.Rules.begin());
  names.Rules.push_back(TRuleGroup{std::string(rule), 0, {}});
  return names.Rules.size() - 1;
}

// The count covers every name passed in, while the examples stop at three. Their reason stays
// empty, since the group already carries the rule.
void TReportMaker::NoteRuled(TRuleGroup& group, const TFormRec* form, const TFieldRec* field, std::string_view written) {
  ++group.Count;
  if (group.Examples.size() < 3) group.Examples.push_back({form, field, std::string(written), {}});
}

void TReportMaker::NoteDialect(const TSQLDialect& choice, TTargetScript* script, bool) {
  // Built aside and appended only at the end, so an exception from either branch leaves names_ as
  // it was. A null script means a classic text, and Classic is then set for WriteNames to tell the
  // two kinds apart.
  TDialectNames names;
  names.Dialect = choice.Name;
  script ? NoteTarget(*script, names) : NoteClassic(choice, names);
  names.Classic = script ? nullptr : &choice;
  // A dialect is noted once, whole, or not at all.
  names_.push_back(std::move(names));
}

void TReportMaker::NoteClassic(const TSQLDialect& choice, TDialectNames& names) {
  // The reasons, made once: [rewritten][0 not quoted, else 1 + the quote reason's index].
  static const auto kReasons = [] {
    // The table is static, so the pointers kept in Why stay good. For a name both rewritten and
    // quoted as a reserved word, entry [1][2] reads "blank + , - : ; = become _; quoted: reserved
    // word".
    std::array<std::array<std::string, 4>, 2> reasons;
    const char* const quoted[] = {"not a plain identifier", "reserved word", ""};
    for (int rewritten = 0; rewritten < 2; ++rewritten) {
      const std::string base = rewritten ? kBlankRule : "";
      reasons[rewritten][0] = base;
      for (int q = 0; q < 3; ++q) reasons[rewritten][q + 1] = base + (base.empty() ? "quoted: " : "; quoted: ") + quoted[q];
    }
    return reasons;
  }();
  // What the text makes of a stored field name depends on the name alone,
  // and a database repeats its field names form after form.
  struct TClassicName {
    bool Changed = false;
    bool Own = false;  // a reserved word quoted: noted one by one
    std::string Written;  // UTF-8
    const std::string* Why = nullptr;
    std::size_t Group = 0;  // 1 + its rule's group in names.Rules; 0: not found yet
  };
  TNameMemo<TClassicName> seen;
  const TSQLDialect& dialect = ClassicDialectFor(choice.Code);
  for (TFormRec* form = db_.GetForms(); form; form = form->Next.get()) {
    if (form->SystemForm || form->Name.empty() || badForms_.count(form)) continue;
    for (const TFieldRec* f = form->Fields.get(); f; f = f->Next.get()) {
      const std::string& stored = f->Name.str();
      // The const applies to the pair, not to what it refers to: c is the memo's own entry, filled
      // below on the first sight of the name and only read on later ones.
      const auto [c, added] = seen.Find(stored);
      if (added) {
        const std::string column = ClassicFieldName(stored);
        const std::string cased = NameInCase(column, options_.FieldCase);
        // Compared before the field case is applied, so a name that differs by case alone does not
        // count as rewritten.
        const bool rewritten = column != stored;
        const bool quotes = NeedsQuotes(dialect, cased);
        if (rewritten || quotes) {
          // Being no plain identifier is tested before being a reserved word, so a name is checked
          // against the reserved words only when its characters alone would not need quotes.
          const int quote = !quotes ? 0 : !IsPlainIdentifier(cased) ? 1 : IsReservedWord(dialect, cased) ? 2 : 3;
          c.Changed = true;
          // Quoting a reserved word is the one change of a classic text
          // that is not the same for every name.
          c.Own = quote == 2;
          c.Written = Latin1ToUtf8(quotes ? QuoteIdentifier(dialect, cased) : cased);
          c.Why = &kReasons[rewritten][quote];
        }
      }
      if (!c.Changed) continue;
      if (c.Own) {
        names.OneByOne.push_back({form, f, c.Written, *c.Why});
        continue;
      }
      // The group is looked up by its text once per distinct name, then found by its number. The
      // stored value is one higher than the index so that 0 can mean "not looked up yet": group 0
      // is kept as 1.
      if (!c.Group) c.Group = 1 + RuleGroup(names, *c.Why);
      NoteRuled(names.Rules[c.Group - 1], form, f, c.Written);
    }
  }
}

// Compares three forms of each name: as decoded, as the general rules want it, and as the script
// writes it. Written equal to decoded is no change; equal to wanted is a change by rule, counted
// in a group; anything else is noted one by one with its own reason. The names written are also
// kept for WriteNames.
void TReportMaker::NoteTarget(TTargetScript& script, TDialectNames& names) {
  // What the rules every name follows make of a stored name (the same for
  // every form and field of that name; a database repeats its field names
  // form after form): each asked of the script once.
  struct TRuled {
    std::string Decoded;
    std::string Wanted;
    bool HasWanted = false;
    std::size_t Group = 0;  // 1 + its rule's group in names.Rules; 0: not found yet
  };
  TNameMemo<TRuled> seen;
  for (TFormRec* form = db_.GetForms(); form; form = form->Next.get()) {
    if (form->SystemForm || form->Name.empty() || badForms_.count(form)) continue;
    TFormColumns held{form, script.TableName(*form), {}, {}};
    const auto note = [&](const TFieldRec* field, const std::string& stored, const std::string& written) {
      const auto [r, added] = seen.Find(stored);
      if (added) r.Decoded = script.DecodedName(stored);
      if (written == r.Decoded) return;
      // The rules are asked only once a name turns out to be changed, and then once per distinct
      // stored name.
      if (!r.HasWanted) {
        r.Wanted = script.NameByRules(stored);
        r.HasWanted = true;
      }
      // For example, wanted ORDER but written ORDER_ goes to the one-by-one list, with the reason
      // that the engine keeps the name for itself.
      if (written != r.Wanted) {
        names.OneByOne.push_back({form, field, written, OwnReason(r.Wanted, written)});
        return;
      }
      if (!r.Group) r.Group = 1 + RuleGroup(names, TargetRule(stored, options_.Target));
      NoteRuled(names.Rules[r.Group - 1], form, field, written);
    };
    note(nullptr, form->Name, held.Table);
    // Only the view's own name is checked for a change. Its columns are recorded for the report
    // but not counted, or a renamed column would be counted again for each view over its table.
    if (script.ViewBase(*form)) {
      NoteView(script, held);
      names.Forms.push_back(std::move(held));
      continue;
    }
    std::vector<std::pair<const TFieldRec*, std::string>> columns;
    try {
      columns = script.ColumnNames(*form);
    } catch (const std::exception&) {
      // The form is still recorded below, with its fields shown as having no column, so a failure
      // here does not cost the other forms their names.
      columns.clear();  // its own statement reports the error
    }
    std::size_t k = 0;
    for (const TFieldRec* f = form->Fields.get(); f; f = f->Next.get()) {
      // The script's columns are matched to the fields in order and by pointer. k moves only on a
      // match, so a field without a column does not shift the ones after it.
      if (!f->Virtual && k < columns.size() && columns[k].first == f) {
        const std::string& written = columns[k++].second;
        note(f, f->Name.str(), written);
        held.Columns += written;
      }
      // Column names lie end to end in one string, and each field, virtual or not, adds the
      // position where its part ends. Columns ID and NAME with a virtual field between them give
      // "IDNAME" and the ends 2, 2, 6; the equal ends mark the field without a column.
      held.Ends.push_back(static_cast<std::uint32_t>(held.Columns.size()));
    }
    names.Forms.push_back(std::move(held));
  }
}

void TReportMaker::NoteView(TTargetScript& script, TFormColumns& held) {
  // A view's columns are its table's: named (or renamed) there.
  std::vector<std::string> columns;
  try {
    // The form came from NoteTarget as non-const; only the type of held.Form adds the const that
    // ViewColumns does not take.
    columns = script.ViewColumns(*const_cast<TFormRec*>(held.Form));
  } catch (const std::exception&) {
    columns.clear();  // its own statement reports the error
  }
  std::size_t k = 0;
  // Here k counts every field, virtual ones included, so the view's column list is read by field
  // position, unlike the matched list in NoteTarget. A missing or empty entry leaves an empty
  // range, which is written as null.
  for (const TFieldRec* f = held.Form->Fields.get(); f; f = f->Next.get(), ++k) {
    if (k < columns.size()) held.Columns += columns[k];
    held.Ends.push_back(static_cast<std::uint32_t>(held.Columns.size()));
  }
}

// The form must share another form's data, as SharesDataOf is followed without a test; both
// callers check it first. If the comparison fails part way, the fields found so far are dropped,
// so an empty result can also mean that nothing could be compared.
std::vector<const TFieldRec*> TReportMaker::NotHeld(const TFormRec& form) const {
  std::vector<const TFieldRec*> fields;
  try {
    for (const TFieldRec* f = form.Fields.get(); f; f = f->Next.get())
      if (!FieldHeldBy(*form.SharesDataOf, *f)) fields.push_back(f);
  } catch (const std::exception&) {
    fields.clear();  // the other form is reported as not read
  }
  return fields;
}

// Builds the upper part of the text report, with what needs attention before the changes that
// follow a general rule. The words must be the totals that WriteForms gathered, so this can run
// only after the forms have been written.
std::string TReportMaker::Summary(const TDatabaseOutcome& outcome, const std::vector<std::string>& files,
                                  const std::map<std::string, std::size_t>& words) const {
  std::string t = "Database " + Latin1ToUtf8(outcome.Name) + " (" + outcome.Version + ")\n";
  t += "Source: " + Latin1ToUtf8(outcome.Source) + "\n";
  const char* status = Status(outcome);
  t += std::string("Status: ") + status + " (" +
       (outcome.Failed()             ? CountOf(outcome.Errors.size(), "error", "errors") + ", " +
                                           CountOf(outcome.Warnings.size(), "warning", "warnings")
        : outcome.Warnings.empty()   ? std::string("no errors, no warnings")
                                     : "no errors, " + CountOf(outcome.Warnings.size(), "warning", "warnings")) +
       ")\n";

  std::size_t foreignKeys = 0;
  // ForeignKey is a bool and adds 0 or 1.
  for (const TLinkNote& link : links_) foreignKeys += link.ForeignKey;
  t += "Counts:";
  for (std::size_t i = 0; i < counts_.size(); ++i) {
    t += i ? ", " : " ";
    t += std::to_string(counts_[i].Number) + " " + counts_[i].Words;
  }
  // These brackets belong to the last count printed, so the line ends as in "12 relationships (9
  // foreign keys)".
  if (relationshipsRead_ && made_)
    t += " (" + CountOf(foreignKeys, "foreign key", "foreign keys") + ")";
  if (counts_.empty()) t += " none (the forms could not be counted)";
  t += "\n";
  t += "Files:";
  for (const std::string& f : files) t += " " + f;
  t += "\n";

  // A list under its heading: "none" when empty, at most kListed entries.
  const auto section = [&](const std::string& heading, std::size_t n, const auto& each) {
    t += "  " + heading;
    if (n == 0) {
      t += ": none\n";
      return;
    }
    t += " (" + std::to_string(n) + "):\n";
    each();
    // The remainder comes from the full number, not from what was printed: 130 entries give "and
    // 30 more".
    if (n > kListed) t += "    ... and " + std::to_string(n - kListed) + " more: report.json lists them all\n";
  };
  t += "\nNeeds attention:\n";
  section("Errors", outcome.Errors.size(), [&] {
    for (std::size_t i = 0; i < outcome.Errors.size() && i < kListed; ++i)
      t += "    " + Latin1ToUtf8(outcome.Errors[i]) + "\n";
  });
  section("Warnings", outcome.Warnings.size(), [&] {
    for (std::size_t i = 0; i < outcome.Warnings.size() && i < kListed; ++i) t += "    " + outcome.Warnings[i] + "\n";
  });
  // A form in badForms_ must have its text in errors_, since at() throws when there is none.
  // Without made_ the number is 0, and the section prints "none" without calling its body.
  section("Forms not read", made_ ? badForms_.size() : 0, [&] {
    std::size_t listed = 0;
    for (const TFormRec* form = db_.GetForms(); form && listed < kListed; form = form->Next.get())
      if (badForms_.count(form)) {
        t += "    " + Latin1ToUtf8(form->Name) + ": " + Latin1ToUtf8(errors_.at(form)) + "\n";
        ++listed;
      }
  });
  std::size_t notKeys = 0;
  for (const TLinkNote& link : links_) notKeys += !link.ForeignKey;
  section("Relationships that are not foreign keys", made_ ? notKeys : 0, [&] {
    std::size_t listed = 0;
    for (const TLinkNote& link : links_) {
      if (link.ForeignKey || listed++ == kListed) continue;
      t += "   ";
      for (const TRelComponent& side : link.Relationship->Components) {
        t += side.Form ? " " + Latin1ToUtf8(side.Form->Name) : std::string(" (no form)");
        std::string fields;
        // A side can hold null fields. They are skipped, and a side left with no field says so.
        for (const TFieldRec* field : side.Fields)
          if (field) fields += (fields.empty() ? "" : ", ") + Latin1ToUtf8(std::string(field->NameAsRead()));
        t += fields.empty() ? std::string(" (no linking fields)") : " (linking fields: " + fields + ")";
        // The address tells the first side from the other, so "and" comes between the two and not
        // after the second.
        if (&side == &link.Relationship->Components[0]) t += " and";
      }
      // Reason can be followed here because foreign keys, whose reason is null, were passed over
      // above.
      t += ": " + Latin1ToUtf8(*link.Reason);
      if (link.Records > 1) t += " (" + std::to_string(link.Records) + " identical records)";
      t += "\n";
    }
  });
  section("Untranslated words", words.size(), [&] {
    std::size_t listed = 0;
    t += "   ";
    // The map is sorted, so a long list shows the first hundred words in order of their bytes, not
    // the most frequent ones.
    for (const auto& [w, n] : words)
      if (listed++ < kListed) t += " " + Latin1ToUtf8(w) + " (" + std::to_string(n) + ")";
    t += "\n";
  });
  std::size_t views = 0;
  for (const TFormRec* form = db_.GetForms(); form && made_; form = form->Next.get())
    views += form->SharesDataOf && !form->SystemForm && !form->Name.empty() && !badForms_.count(form);
  section("Forms over another form's data file (the migration scripts make each a view of that form's table; the "
          "classic texts, a table)",
          views, [&] {
            std::size_t listed = 0;
            for (const TFormRec* form = db_.GetForms(); form; form = form->Next.get()) {
              // The counter stands last in the condition on purpose: it moves only for forms that
              // passed the tests before it, so skipped forms use up none of the limit.
              if (!form->SharesDataOf || form->SystemForm || form->Name.empty() || badForms_.count(form) ||
                  listed++ >= kListed)
                continue;
              t += "    " + Latin1ToUtf8(form->Name) + ": a view of " + Latin1ToUtf8(form->SharesDataOf->Name) +
                   " (" + Latin1ToUtf8(form->FileName.str()) + "); fields that table does not hold: ";
              const std::vector<const TFieldRec*> fields = NotHeld(*form);
              for (const TFieldRec* f : fields)
                t += (f == fields[0] ? "" : ", ") + Latin1ToUtf8(std::string(f->NameAsRead()));
              t += fields.empty() ? "none\n" : "\n";
            }
          });
  std::size_t oneByOne = 0;
  for (const TDialectNames& d : names_) oneByOne += made_ ? d.OneByOne.size() : 0;
  section("Names changed one by one (reserved words, suffixes against collisions, the engine's length limit)",
          oneByOne, [&] {
            std::size_t listed = 0;
            for (const TDialectNames& d : names_)
              for (const TNameChange& c : d.OneByOne)
                if (listed++ < kListed)
                  t += "    " + d.Dialect + ": " + Where(*c.Form, c.Field) + " -> " + c.Written + " (" + c.Why + ")\n";
          });

  t += "\nNames changed by a rule applied to all:";
  bool any = false;
  for (const TDialectNames& d : names_)
    for (const TRuleGroup& g : d.Rules) {
      // Leaves only the inner loop, but the outer one meets the same test for each dialect. With
      // made_ false nothing is printed and the line ends in "none".
      if (!made_) break;
      any = true;
      t += "\n  " + d.Dialect + ": " + g.Rule + ": " + CountOf(g.Count, "name", "names") + ", e.g.";
      for (const TNameChange& c : g.Examples)
        t += std::string(&c == &g.Examples[0] ? " " : "; ") + Where(*c.Form, c.Field) + " -> " + c.Written;
    }
  t += any ? "\n" : " none\n";
  return t;
}

// Writes the JSON as it goes, while the text per form collects in detail. The order is fixed by
// the words: WriteForms fills them, and both the untranslatedWords object and the summary read
// them later. In the text the summary still comes first, because detail is held back until it is
// written.
void TReportMaker::Write(TTextOutput& json, TTextOutput& text, const TDatabaseOutcome& outcome,
           const std::vector<std::string>& files, TParser& parser) const {
  TJsonWriter j(json);
  j.BeginObject();
  j.LatinMember("database", outcome.Name).LatinMember("source", outcome.Source).Member("version", outcome.Version);
  j.Member("status", Status(outcome));
  j.Key("files").BeginArray();
  for (const std::string& f : files) j.String(f);
  j.EndArray();
  j.Key("counts").BeginObject();
  for (const TCount& c : counts_) j.MemberNumber(c.Key, c.Number);
  j.EndObject();

  // The text's detail is small (a line per form); the summary above it
  // needs the untranslated words, which the forms give.
  std::string detail = "\nForms (report.json lists their fields, names and relationships):\n";
  j.Key("forms").BeginArray();
  std::map<std::string, std::size_t> words;
  if (made_) WriteForms(j, detail, parser, words);
  j.EndArray();

  j.Key("names");
  WriteNames(j);

  j.Key("relationships").BeginArray();
  if (made_ && relationshipsRead_) WriteRelationships(j);
  j.EndArray();

  WriteFormulas(j, detail);

  j.Key("untranslatedWords").BeginObject();
  for (const auto& [w, n] : words) j.Key(Latin1ToUtf8(w)).Unsigned(n);
  j.EndObject();
  // The warnings are UTF-8 already; the errors name files and forms as read.
  j.Key("warnings").BeginArray();
  for (const std::string& w : outcome.Warnings) j.String(w);
  j.EndArray().Key("errors").BeginArray();
  for (const std::string& e : outcome.Errors) j.Latin1(e);
  j.EndArray();
  j.EndObject();
  // The newline goes to json directly, past the writer, so the writer has to hand over its own
  // text first.
  j.Flush();
  json.Write("\n");
  text.Write(Summary(outcome, files, words));
  text.Write(detail);
}

// Puts the names of all dialects side by side, so each array has one place per dialect in the
// order of the "dialects" list. A dialect without a name there gets null, which keeps the places
// aligned.
void TReportMaker::WriteNames(TJsonWriter& j) const {
  j.BeginObject();
  j.Key("dialects").BeginArray();
  for (const TDialectNames& d : names_)
    if (made_) j.String(d.Dialect);
  j.EndArray();
  // One line per form: its tables, then per field its stored name and its
  // column in each dialect (null: none), as compact arrays.
  j.Key("forms").BeginArray();
  // One position per dialect in its list of forms. NoteTarget stored them in the database's order
  // and with the same tests as below, so a single pass pairs them up. The position moves only when
  // the form matches, so a form missing from one dialect does not upset those that follow.
  std::vector<std::size_t> at(names_.size(), 0);
  std::string line;
  // A classic column's JSON text, made once per distinct field name: a
  // database repeats its field names form after form.
  TNameMemo<std::string> classicJson;
  for (const TFormRec* form = db_.GetForms(); form && made_; form = form->Next.get()) {
    if (form->SystemForm || form->Name.empty() || badForms_.count(form)) continue;
    std::vector<const TFormColumns*> held(names_.size(), nullptr);
    for (std::size_t d = 0; d < names_.size(); ++d)
      if (!names_[d].Classic && at[d] < names_[d].Forms.size() && names_[d].Forms[at[d]].Form == form)
        held[d] = &names_[d].Forms[at[d]++];
    j.BeginObject().LatinMember("form", form->Name);
    line = "[";
    for (std::size_t d = 0; d < names_.size(); ++d) {
      if (d) line += ", ";
      if (names_[d].Classic)
        AppendJsonLatin1(line, form->Name);
      else if (held[d])
        AppendJsonString(line, held[d]->Table);
      else
        line += "null";
    }
    j.Key("tables").Raw(line + "]");
    line = "[";
    std::size_t k = 0;
    for (const TFieldRec* f = form->Fields.get(); f; f = f->Next.get(), ++k) {
      line += k ? ", [" : "[";
      AppendJsonLatin1(line, f->NameAsRead());
      for (std::size_t d = 0; d < names_.size(); ++d) {
        line += ", ";
        if (names_[d].Classic) {
          if (f->Virtual)
            line += "null";
          else {
            const auto [text, added] = classicJson.Find(f->Name.str());
            // The same steps as in NoteClassic, but without the quotes: this is the column's name,
            // not its spelling in the SQL text.
            if (added) AppendJsonLatin1(text, NameInCase(ClassicFieldName(f->Name.str()), options_.FieldCase));
            line += text;
          }
        } else if (held[d] && k < held[d]->Ends.size()) {
          // A field's name runs from the end of the one before it to its own end. With "IDNAME"
          // and the ends 2, 2, 6, the second field gets the range 2 to 2, so null, and the third 2
          // to 6, so NAME.
          const std::uint32_t begin = k ? held[d]->Ends[k - 1] : 0;
          const std::uint32_t end = held[d]->Ends[k];
          if (begin == end)
            line += "null";
          else
            AppendJsonString(line, std::string_view(held[d]->Columns).substr(begin, end - begin));
        } else {
          line += "null";
        }
      }
      line += "]";
    }
    j.Key("fields").Raw(line + "]");
    j.EndObject();
  }
  j.EndArray();
  j.Key("rules").BeginArray();
  for (const TDialectNames& d : names_)
    for (const TRuleGroup& g : d.Rules) {
      if (!made_) break;
      j.BeginObject().Member("dialect", d.Dialect).Member("rule", g.Rule).MemberNumber("count", g.Count);
      j.Key("examples").BeginArray();
      for (const TNameChange& c : g.Examples) {
        line = "[";
        AppendJsonLatin1(line, c.Form->Name);
        line += ", ";
        // A null field means that the change concerns the name of the form's table. The void cast
        // gives both arms of the conditional the same type.
        c.Field ? AppendJsonLatin1(line, c.Field->NameAsRead()) : void(line += "null");
        line += ", ";
        AppendJsonString(line, c.Written);
        j.Raw(line + "]");
      }
      j.EndArray().EndObject();
    }
  j.EndArray();
  j.Key("oneByOne").BeginArray();
  for (const TDialectNames& d : names_)
    for (const TNameChange& c : d.OneByOne) {
      if (!made_) break;
      // A compact array whose places carry the meaning: dialect, form, field or null, name
      // written, reason. A reader of the JSON depends on this order.
      line = "[";
      AppendJsonString(line, d.Dialect);
      line += ", ";
      AppendJsonLatin1(line, c.Form->Name);
      line += ", ";
      c.Field ? AppendJsonLatin1(line, c.Field->NameAsRead()) : void(line += "null");
      line += ", ";
      AppendJsonString(line, c.Written);
      line += ", ";
      AppendJsonString(line, c.Why);
      j.Raw(line + "]");
    }
  j.EndArray();
  j.EndObject();
}

// Writes each form to the JSON and one line about it to t, and adds its untranslated words to
// allWords. Unlike the other passes it keeps the forms that could not be read, with their error in
// place of the facts.
void TReportMaker::WriteForms(TJsonWriter& j, std::string& t, TParser& parser,
                std::map<std::string, std::size_t>& allWords) const {
  const TTranslationTable empty;  // not shared: a table builds its index on first use
  const TTranslationTable& table = options_.Table ? *options_.Table : empty;
  TextList translated;
  std::vector<std::string> tokens;
  for (const TFormRec* form = db_.GetForms(); form; form = form->Next.get()) {
    if (form->SystemForm || form->Name.empty()) continue;
    j.BeginObject().LatinMember("name", form->Name).LatinMember("fileName", form->FileName.str());
    t += "  " + Latin1ToUtf8(form->Name) + " (" + Latin1ToUtf8(form->FileName.str()) + ")";
    if (badForms_.count(form)) {
      const std::string& error = errors_.at(form);
      j.LatinMember("error", error).EndObject();
      t += ": not read: " + Latin1ToUtf8(error) + "\n";
      continue;
    }
    const TFormFacts facts(*form, true);
    const auto noted = formWords_.find(form);
    std::map<std::string, std::size_t> matched;
    // A form noted by NoteUncovered already has its words. For any other form the limits and
    // derivations are translated here just for the tokens left uncovered, and the translated text
    // itself is not used.
    if (noted == formWords_.end()) {
      // The previous form's strings were moved from by UnmatchedWords, so they must go before new
      // tokens are added.
      tokens.clear();
      for (const TFieldRec* f = form->Fields.get(); f; f = f->Next.get())
        for (const TextList* lines : {&f->LowerLimit.lines(), &f->UpperLimit.lines(), &f->Derivation.lines()})
          if (!lines->empty()) TranslateFieldText(parser, table, *lines, translated, &tokens);
      UnmatchedWords(tokens, nameWords_, matched);
    }
    const std::map<std::string, std::size_t>& words = noted == formWords_.end() ? matched : noted->second;
    j.MemberNumber("fields", facts.Fields).MemberNumber("columns", facts.Columns());
    const auto jsonList = [&](const char* name, const std::vector<std::string_view>& list) {
      j.Key(name).BeginArray();
      for (const std::string_view field : list) j.Latin1(field);
      j.EndArray();
    };
    jsonList("virtualFields", facts.Virtual);
    jsonList("choiceFields", facts.Choice);
    jsonList("keyFields", facts.Key);
    if (form->SharesDataOf) {
      j.LatinMember("viewOf", form->SharesDataOf->Name).Key("fieldsNotHeld").BeginArray();
      for (const TFieldRec* f : NotHeld(*form)) j.Latin1(f->NameAsRead());
      j.EndArray();
    }
    j.MemberNumber("limits", facts.Limits).MemberNumber("derivations", facts.Derivations);
    // One line a form: the counts, then its key fields.
    t += ": " + CountOf(facts.Fields, "field", "fields");
    if (facts.Virtuals) t += " (" + std::to_string(facts.Virtuals) + " virtual)";
    t += ", " + CountOf(facts.Limits, "limit", "limits") + ", " +
         CountOf(facts.Derivations, "derivation", "derivations") + "; key fields: ";
    for (std::size_t k = 0; k < facts.Key.size(); ++k) {
      if (k) t += ", ";
      AppendLatin1AsUtf8(t, facts.Key[k]);
    }
    if (facts.Key.empty()) t += "none";
    if (form->SharesDataOf) t += "; a view of " + Latin1ToUtf8(form->SharesDataOf->Name);
    j.Key("untranslatedWords").BeginObject();
    for (const auto& [w, count] : words) {
      j.Key(Latin1ToUtf8(w)).Unsigned(count);
      // Sums the uses over all forms: a word found twice in one form and three times in another
      // ends at 5.
      allWords[w] += count;
    }
    j.EndObject();
    // Counts distinct words, not their uses, which stand in the JSON.
    if (!words.empty()) t += "; " + CountOf(words.size(), "untranslated word", "untranslated words");
    if (!form->FieldsWarning.empty()) {
      j.LatinMember("warning", form->FieldsWarning);
      t += "; warning: " + Latin1ToUtf8(form->FieldsWarning);
    }
    t += "\n";
    j.EndObject();
  }
}

void TReportMaker::WriteRelationships(TJsonWriter& j) const {
  // Each relationship once, however many records repeat it.
  for (const TLinkNote& link : links_) {
    const TRelationship* rel = link.Relationship;
    j.BeginObject().Key("sides").BeginArray();
    for (const TRelComponent& side : rel->Components) {
      j.BeginObject();
      // A side without a form is written with a null form, so the side keeps its place in the
      // array.
      side.Form ? j.LatinMember("form", side.Form->Name) : j.Key("form").Null();
      j.Key("fields").BeginArray();
      for (const TFieldRec* field : side.Fields)
        if (field) j.Latin1(field->NameAsRead());
      j.EndArray().EndObject();
    }
    j.EndArray();
    j.MemberNumber("records", link.Records);
    j.Member("foreignKey", link.ForeignKey);
    // Tests ForeignKey before following Reason, which is null for a foreign key.
    link.ForeignKey ? j.Key("reason").Null() : j.LatinMember("reason", *link.Reason);
    j.EndObject();
  }
}

// Gives equal texts one number, in order of first sight: a first reason gets 0, a different one 1,
// and the first again 0. The index is the size of reasonText_ before the push, so the two
// containers must grow together. reasonText_ points at the keys inside reasons_, so entries must
// not be erased while the pointers are in use.
std::uint32_t TReportMaker::ReasonIndex(const std::string& why) {
  const auto [at, added] = reasons_.emplace(why, static_cast<std::uint32_t>(reasonText_.size()));
  if (added) reasonText_.push_back(&at->first);
  return at->second;
}

}  // namespace veltrana

namespace veltrana {

void TReportMaker::NoteFormulas(const TSQLDialect& dialect, TTargetScript& script) {
  // Only the first target dialect is counted. A set Dialect marks the work as done, and later
  // calls return at once.
  if (!formulas_.Dialect.empty()) return;
  TFormulaCounts c;
  c.Dialect = dialect.Name;
  c.Derivations = DerivationsName(options_.Target.Derivations);
  using U = TTargetScript::TFormulaUse;
  for (TFormRec* form : script.ListedForms()) {
    if (badForms_.count(form)) continue;
    // A form's outcomes are fetched before any is counted, so a form that fails there adds
    // nothing, and the remaining forms are still counted.
    try {
      for (const TTargetScript::TFormulaOutcome& o : script.FormulaOutcomes(*form)) {
        // Block 2 is a derivation; any other block counts as a limit.
        const bool derivation = o.Block == 2;
        (derivation ? c.DerivationsAll : c.LimitsAll)++;
        // A formula that ended as a comment counts in the totals but not among the translated, so
        // the report can say "7 of 10 translated".
        if (o.Use == U::Comment) {
          // Parse errors name their token: grouped by their kind; the
          // reasons of constructs not carried are few fixed texts.
          const bool fixed = o.Problem == TFormulaProblem::NotTranslated || o.Problem == TFormulaProblem::Types;
          // A type error names its operator first: grouped by what it does.
          const std::size_t named = o.Reason.rfind(": ");
          const std::string why = named == std::string::npos ? o.Reason : o.Reason.substr(named + 2);
          c.Reasons[std::string(derivation ? "derivation" : "limit") + ": " + FormulaProblemName(o.Problem) +
                    (fixed ? " (" + why + ")" : "")]++;
          continue;
        }
        (derivation ? c.DerivationsTranslated : c.LimitsTranslated)++;
        // These texts are the keys of the "translatedAs" object and also the lines in the text, so
        // a change of wording changes the JSON. The last one takes any use not tested before it.
        const char* use = o.Use == U::Default           ? "DEFAULT"
                          : o.Use == U::Computed        ? "computed column"
                          : o.Use == U::ComputedOffered ? "same-row formula, a computed column with --computed-columns"
                          : o.Use == U::Check           ? "CHECK"
                          : o.Use == U::View            ? "view column"
                          : o.Use == U::Trigger
                              ? "trigger on entry where the insert gives none, formula reads other forms or the day"
                              : "stored value kept, formula reads other forms or the day";
        c.Uses[use]++;
      }
    } catch (const std::exception&) {
      // the form's own error is reported
    }
  }
  // Stored in one step at the end, so an exception from listing the forms leaves the earlier
  // state, and a later call can still count.
  formulas_ = std::move(c);
}

// Does not look at made_, so formulas counted before an Abandon are still written. With no dialect
// noted, the JSON gets an empty "formulas" object and the text says that there is no target
// dialect.
void TReportMaker::WriteFormulas(TJsonWriter& j, std::string& text) const {
  const TFormulaCounts& c = formulas_;
  j.Key("formulas").BeginObject();
  std::string t = "\nFormulas";
  if (!c.Dialect.empty()) {
    t += " (--derivations " + c.Derivations + "; as the " + c.Dialect + " script makes them):\n";
    t += "  derivations: " + std::to_string(c.DerivationsTranslated) + " of " + std::to_string(c.DerivationsAll) +
         " translated\n";
    t += "  limits: " + std::to_string(c.LimitsTranslated) + " of " + std::to_string(c.LimitsAll) + " translated\n";
    j.Member("derivations", c.Derivations).Member("dialect", c.Dialect);
    j.MemberNumber("derivationCount", c.DerivationsAll).MemberNumber("derivationsTranslated", c.DerivationsTranslated);
    j.MemberNumber("limitCount", c.LimitsAll).MemberNumber("limitsTranslated", c.LimitsTranslated);
    // In the text the heading appears only when there is something under it, while the JSON has
    // both objects even when they are empty, so its shape stays the same for each counted dialect.
    if (!c.Uses.empty()) t += "  translated as:\n";
    j.Key("translatedAs").BeginObject();
    for (const auto& [use, n] : c.Uses) {
      j.MemberNumber(use.c_str(), n);
      t += "    " + use + ": " + std::to_string(n) + "\n";
    }
    j.EndObject();
    j.Key("notTranslated").BeginObject();
    if (!c.Reasons.empty()) t += "  not translated:\n";
    for (const auto& [reason, n] : c.Reasons) {
      j.Key(Latin1ToUtf8(reason)).Unsigned(n);
      t += "    " + Latin1ToUtf8(reason) + ": " + std::to_string(n) + "\n";
    }
    j.EndObject();
  } else {
    t += ": no target dialect\n";
  }
  j.EndObject();
  text += t;
}

}  // namespace veltrana
