#include "convert/report.h"

#include <algorithm>
#include <array>

#include "output/text_encoding.h"
#include "sql/sql.h"

namespace veltrana {

namespace {

// The size of the pieces in which long report texts reach their file.
constexpr std::size_t kTextPiece = 64u << 10;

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
void UnmatchedWords(std::vector<std::string>& uncovered, const std::unordered_set<std::string>& nameWords,
                    std::map<std::string, std::size_t>& words) {
  for (std::string& token : uncovered) {
    if (token.empty() || !IsWordStart(token[0])) continue;
    std::string word = Upper(std::move(token));
    if (!nameWords.count(word)) ++words[std::move(word)];
  }
}

void AddWords(std::string_view name, std::unordered_set<std::string>& words) {
  std::string word;
  for (const char c : std::string(name) + " ") {
    if (IsWordStart(c) || (c >= '0' && c <= '9')) {
      word += c;
    } else if (!word.empty()) {
      words.insert(Upper(word));
      word.clear();
    }
  }
}

// Why a target dialect's name differs from the stored one, as far as the
// two names tell.
std::string RenameReason(const std::string& stored, const std::string& written, const TTargetOptions& options) {
  if (written == stored + "_") return "the engine keeps the name for itself";
  if (options.Names != TNamePolicy::Stored) {
    std::string lower = stored;
    for (char& c : lower)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (written == lower) return std::string("--names ") + NamePolicyName(options.Names);
  }
  const auto underscore = written.rfind('_');
  if (underscore != std::string::npos && underscore + 1 < written.size() &&
      written.find_first_not_of("0123456789", underscore + 1) == std::string::npos)
    return "suffixed: the engine would take it for another name";
  if (written.size() < stored.size()) return "shortened to the engine's name length";
  return options.Names != TNamePolicy::Stored ? std::string("--names ") + NamePolicyName(options.Names)
                                              : "characters the engine cannot take";
}

// ---- The report ----

// What one form holds, as the report counts and (with lists) lists it.
struct TFormFacts {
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
      if (std::any_of(f->Choices.begin(), f->Choices.end(), [](const std::string& c) { return !c.empty(); }))
        add(Choices, Choice, f);
      if (f->Unique) add(Keys, Key, f);
      Limits += !f->LowerLimit.empty();
      Limits += !f->UpperLimit.empty();
      Derivations += !f->Derivation.empty();
    }
  }
  std::size_t Columns() const { return Fields - Virtuals; }
};

}  // namespace

const char* Status(const TDatabaseOutcome& o) { return o.Failed() ? "failed" : o.Warnings.empty() ? "ok" : "warnings"; }

template <class Found>
void TReportMaker::ClassicRenames(const TSQLDialect& choice, const TFormRec& form, Found&& found) const {
  // The reasons, made once: [rewritten][0 not quoted, else 1 + the quote reason's index].
  static const auto kReasons = [] {
    std::array<std::array<std::string, 4>, 2> reasons;
    const char* const quoted[] = {"not a plain identifier", "reserved word", ""};
    for (int rewritten = 0; rewritten < 2; ++rewritten) {
      const std::string base = rewritten ? "blank + , - : ; = become _" : "";
      reasons[rewritten][0] = base;
      for (int q = 0; q < 3; ++q) reasons[rewritten][q + 1] = base + (base.empty() ? "quoted: " : "; quoted: ") + quoted[q];
    }
    return reasons;
  }();
  const TSQLDialect& dialect = ClassicDialectFor(choice.Code);
  for (const TFieldRec* f = form.Fields.get(); f; f = f->Next.get()) {
    const std::string column = ClassicFieldName(f->Name.str());
    const std::string cased = NameInCase(column, options_.FieldCase);
    const bool rewritten = column != f->Name.str();
    const bool quotes = NeedsQuotes(dialect, cased);
    if (!rewritten && !quotes) continue;
    const int quote = !quotes ? 0 : !IsPlainIdentifier(cased) ? 1 : IsReservedWord(dialect, cased) ? 2 : 3;
    found(f, quotes ? QuoteIdentifier(dialect, cased) : cased, kReasons[rewritten][quote]);
  }
}

void TReportMaker::Count(TDatabaseOutcome& outcome) {
  std::size_t fields = 0, columns = 0, virtuals = 0, choices = 0, keys = 0, limits = 0, derivations = 0;
  for (const TFormRec* form = db_.GetForms(); form; form = form->Next.get()) {
    if (form->SystemForm || form->Name.empty() || badForms_.count(form)) continue;
    const TFormFacts facts(*form, false);
    fields += facts.Fields;
    columns += facts.Columns();
    virtuals += facts.Virtuals;
    choices += facts.Choices;
    keys += facts.Keys;
    limits += facts.Limits;
    derivations += facts.Derivations;
    if (!form->FieldsWarning.empty()) outcome.Warnings.push_back(form->FieldsWarning);
  }
  outcome.Fields = fields;
  counts_ = {{"forms", outcome.Forms},        {"formsNotRead", badForms_.size()},
             {"fields", fields},              {"columns", columns},
             {"virtualFields", virtuals},     {"choiceFields", choices},
             {"keyFields", keys},             {"limits", limits},
             {"derivations", derivations},    {"relationships", outcome.Relationships}};
  made_ = true;
}

void TReportMaker::Abandon() {
  made_ = false;
  counts_.clear();
}

void TReportMaker::NoteNameWords() {
  for (const TFormRec* form = db_.GetForms(); form; form = form->Next.get()) {
    AddWords(form->Name, nameWords_);
    for (const TFieldRec* f = form->Fields.get(); f; f = f->Next.get()) AddWords(f->NameAsRead(), nameWords_);
  }
}

void TReportMaker::NoteUncovered(const TFormRec& form, std::vector<std::string>& tokens) {
  UnmatchedWords(tokens, nameWords_, formWords_[&form]);
}

void TReportMaker::NoteRelationships() {
  const std::vector<TRelationshipLink> links = PlanRelationshipLinks(db_);
  links_.clear();
  for (const TRelationshipLink& link : links)
    links_.push_back(
        {link.Relationship, link.Records, link.ForeignKey, link.ForeignKey ? nullptr : &Reason(link.Reason)});
  relationshipsRead_ = true;
}

void TReportMaker::NoteDialect(const TSQLDialect& choice, TTargetScript* script, bool last) {
  if (!script && last) {
    std::size_t count = 0;
    for (const TFormRec* form = db_.GetForms(); form; form = form->Next.get())
      if (!form->SystemForm && !form->Name.empty() && !badForms_.count(form))
        ClassicRenames(choice, *form, [&](const TFieldRec*, const std::string&, const std::string&) { ++count; });
    names_.push_back({choice.Name, {}, {}, &choice, count});
    return;
  }
  TDialectNames names{choice.Name, {}, {}, nullptr, 0};
  std::uint32_t lastWhy = 0;
  auto note = [&](const TFormRec& form, const TFieldRec* field, const std::string& written, const std::string& why) {
    // Most names of a database are renamed for one of a few reasons.
    if (names.Renames.empty() || *reasonText_[lastWhy] != why) lastWhy = ReasonIndex(why);
    if (names.Forms.empty() || names.Forms.back().Form != &form) names.Forms.push_back({&form, 0, {}});
    TFormRenames& renames = names.Forms.back();
    ++renames.Count;
    renames.Written += written;
    names.Renames.push_back({field, static_cast<std::uint32_t>(written.size()), lastWhy});
  };
  for (TFormRec* form = db_.GetForms(); form; form = form->Next.get()) {
    if (form->SystemForm || form->Name.empty() || badForms_.count(form)) continue;
    if (script) {
      const std::string table = script->TableName(*form);
      if (table != form->Name) note(*form, nullptr, table, RenameReason(form->Name, table, options_.Target));
      std::vector<TTargetScript::TTargetColumn> columns;
      try {
        columns = script->TableColumns(*form);
      } catch (const std::exception&) {
        continue;
      }
      std::size_t k = 0;
      for (const TFieldRec* f = form->Fields.get(); f && k < columns.size(); f = f->Next.get()) {
        if (f->Virtual) continue;
        const std::string& written = columns[k++].Name;
        if (written != f->NameAsRead()) note(*form, f, written, RenameReason(std::string(f->NameAsRead()), written, options_.Target));
      }
    } else {
      ClassicRenames(choice, *form, [&](const TFieldRec* f, const std::string& written, const std::string& why) {
        note(*form, f, written, why);
      });
    }
  }
  // A dialect is noted once, whole, or not at all.
  names_.push_back(std::move(names));
}

void TReportMaker::Write(TTextOutput& json, TTextOutput& text, const TDatabaseOutcome& outcome,
           const std::vector<std::string>& files, TParser& parser) const {
  TJsonWriter j(json);
  j.BeginObject();
  j.LatinMember("database", outcome.Name).LatinMember("source", outcome.Source).Member("version", outcome.Version);
  j.Member("status", Status(outcome));
  std::string t = "Database " + Latin1ToUtf8(outcome.Name) + " (" + outcome.Version + ")\n";
  t += "Source: " + Latin1ToUtf8(outcome.Source) + "\n";
  t += std::string("Status: ") + Status(outcome) + "\n\nFiles:\n";
  j.Key("files").BeginArray();
  for (const std::string& f : files) {
    j.String(f);
    t += "  " + f + "\n";
  }
  j.EndArray();
  t += "\nCounts:\n";
  j.Key("counts").BeginObject();
  for (const auto& [name, n] : counts_) {
    j.MemberNumber(name, n);
    t += std::string("  ") + name + ": " + std::to_string(n) + "\n";
  }
  j.EndObject();
  t += "\nForms:\n";
  text.Write(t);

  j.Key("forms").BeginArray();
  std::map<std::string, std::size_t> words;
  if (made_) WriteForms(j, text, parser, words);
  j.EndArray();

  text.Write("\nNames written differently:\n");
  j.Key("names").BeginObject();
  for (const TDialectNames& d : names_) {
    if (!made_) break;
    j.Key(d.Dialect).BeginArray();
    t = "  " + d.Dialect + ": " + std::to_string(d.Classic ? d.ClassicCount : d.Renames.size()) + "\n";
    const auto write = [&](const TFormRec& form, const TFieldRec* field, std::string_view written,
                           const std::string& why) {
      j.BeginObject().LatinMember("form", form.Name);
      if (field) j.LatinMember("field", field->NameAsRead());
      j.LatinMember("written", written).Member("why", why).EndObject();
      t += "    ";
      AppendLatin1AsUtf8(t, form.Name);
      if (field) {
        t += '.';
        AppendLatin1AsUtf8(t, field->NameAsRead());
      }
      t += " -> ";
      AppendLatin1AsUtf8(t, written);
      t += " (";
      t += why;
      t += ")\n";
      // In pieces: a large database renames hundreds of thousands of names.
      if (t.size() >= kTextPiece) {
        text.Write(t);
        t.clear();
      }
    };
    if (d.Classic) {
      for (const TFormRec* form = db_.GetForms(); form; form = form->Next.get())
        if (!form->SystemForm && !form->Name.empty() && !badForms_.count(form))
          ClassicRenames(*d.Classic, *form, [&](const TFieldRec* f, const std::string& written,
                                                const std::string& why) { write(*form, f, written, why); });
    }
    auto r = d.Renames.begin();
    for (const TFormRenames& form : d.Forms) {
      std::size_t at = 0;
      for (std::size_t k = 0; k < form.Count; ++k, ++r) {
        const std::string_view written = std::string_view(form.Written).substr(at, r->WrittenSize);
        at += r->WrittenSize;
        write(*form.Form, r->Field, written, *reasonText_[r->Why]);
      }
    }
    text.Write(t);
    j.EndArray();
  }
  j.EndObject();

  text.Write("\nRelationships:\n");
  j.Key("relationships").BeginArray();
  if (made_ && relationshipsRead_) WriteRelationships(j, text);
  j.EndArray();

  WriteFormulas(j, text);

  t.clear();
  j.Key("untranslatedWords").BeginObject();
  if (!words.empty()) t += "\nUntranslated words (no translation-table entry matched):\n";
  for (const auto& [w, n] : words) {
    j.Key(Latin1ToUtf8(w)).Unsigned(n);
    t += "  " + Latin1ToUtf8(w) + " " + std::to_string(n) + "\n";
  }
  j.EndObject();
  t += "\nWarnings:\n";
  j.Key("warnings").BeginArray();
  for (const std::string& w : outcome.Warnings) {
    j.Latin1(w);
    t += "  " + Latin1ToUtf8(w) + "\n";
  }
  t += "\nErrors:\n";
  j.EndArray().Key("errors").BeginArray();
  for (const std::string& e : outcome.Errors) {
    j.Latin1(e);
    t += "  " + Latin1ToUtf8(e) + "\n";
  }
  j.EndArray();
  j.EndObject();
  j.Flush();
  json.Write("\n");
  text.Write(t);
}

void TReportMaker::WriteForms(TJsonWriter& j, TTextOutput& text, TParser& parser,
                std::map<std::string, std::size_t>& allWords) const {
  const TTranslationTable empty;  // not shared: a table builds its index on first use
  const TTranslationTable& table = options_.Table ? *options_.Table : empty;
  std::string t;
  TextList translated;
  std::vector<std::string> tokens;
  for (const TFormRec* form = db_.GetForms(); form; form = form->Next.get()) {
    if (form->SystemForm || form->Name.empty()) continue;
    j.BeginObject().LatinMember("name", form->Name).LatinMember("fileName", form->FileName.str());
    t += "  " + Latin1ToUtf8(form->Name) + " (" + Latin1ToUtf8(form->FileName.str()) + ")";
    if (badForms_.count(form)) {
      const std::string& error = errors_.at(form);
      j.LatinMember("error", error).EndObject();
      t += ": NOT READ: " + Latin1ToUtf8(error) + "\n";
      continue;
    }
    const TFormFacts facts(*form, true);
    const auto noted = formWords_.find(form);
    std::map<std::string, std::size_t> matched;
    if (noted == formWords_.end()) {
      tokens.clear();
      for (const TFieldRec* f = form->Fields.get(); f; f = f->Next.get())
        for (const TextList* lines : {&f->LowerLimit.lines(), &f->UpperLimit.lines(), &f->Derivation.lines()})
          if (!lines->empty()) TranslateFieldText(parser, table, *lines, translated, &tokens);
      UnmatchedWords(tokens, nameWords_, matched);
    }
    const std::map<std::string, std::size_t>& words = noted == formWords_.end() ? matched : noted->second;
    j.MemberNumber("fields", facts.Fields).MemberNumber("columns", facts.Columns());
    // The JSON lists the three in one order, the text (for a reader) keys first.
    const auto jsonList = [&](const char* name, const std::vector<std::string_view>& list) {
      j.Key(name).BeginArray();
      for (const std::string_view field : list) j.Latin1(field);
      j.EndArray();
    };
    const auto textList = [&](const char* name, const std::vector<std::string_view>& list) {
      if (list.empty()) return;
      t += std::string("    ") + name + ":";
      for (const std::string_view field : list) {
        t += ' ';
        AppendLatin1AsUtf8(t, field);
        t += ';';
      }
      t += "\n";
    };
    jsonList("virtualFields", facts.Virtual);
    jsonList("choiceFields", facts.Choice);
    jsonList("keyFields", facts.Key);
    j.MemberNumber("limits", facts.Limits).MemberNumber("derivations", facts.Derivations);
    t += ": " + std::to_string(facts.Fields) + " fields, " + std::to_string(facts.Columns()) + " columns, " +
         std::to_string(facts.Limits) + " limits, " + std::to_string(facts.Derivations) + " derivations\n";
    textList("keyFields", facts.Key);
    textList("virtualFields", facts.Virtual);
    textList("choiceFields", facts.Choice);
    j.Key("untranslatedWords").BeginObject();
    if (!words.empty()) t += "    untranslated words:";
    for (const auto& [w, count] : words) {
      j.Key(Latin1ToUtf8(w)).Unsigned(count);
      t += " " + Latin1ToUtf8(w) + " (" + std::to_string(count) + ")";
      allWords[w] += count;
    }
    if (!words.empty()) t += "\n";
    j.EndObject();
    if (!form->FieldsWarning.empty()) {
      j.LatinMember("warning", form->FieldsWarning);
      t += "    warning: " + Latin1ToUtf8(form->FieldsWarning) + "\n";
    }
    j.EndObject();
    if (t.size() >= kTextPiece) {
      text.Write(t);
      t.clear();
    }
  }
  text.Write(t);
}

void TReportMaker::WriteRelationships(TJsonWriter& j, TTextOutput& text) const {
  std::string t;
  // Each relationship once, however many records repeat it.
  for (const TLinkNote& link : links_) {
    const TRelationship* rel = link.Relationship;
    j.BeginObject().Key("sides").BeginArray();
    t += " ";
    for (const TRelComponent& side : rel->Components) {
      j.BeginObject();
      side.Form ? j.LatinMember("form", side.Form->Name) : j.Key("form").Null();
      t += " " + (side.Form ? Latin1ToUtf8(side.Form->Name) : std::string("(none)")) + " (";
      j.Key("fields").BeginArray();
      bool first = true;
      for (const TFieldRec* field : side.Fields) {
        if (!field) continue;
        j.Latin1(field->NameAsRead());
        t += (first ? "" : ", ") + Latin1ToUtf8(field->NameAsRead());
        first = false;
      }
      j.EndArray().EndObject();
      t += ")";
    }
    j.EndArray();
    j.MemberNumber("records", link.Records);
    j.Member("foreignKey", link.ForeignKey);
    link.ForeignKey ? j.Key("reason").Null() : j.LatinMember("reason", *link.Reason);
    t += link.ForeignKey ? ": foreign key" : ": comment only, " + Latin1ToUtf8(*link.Reason);
    if (link.Records > 1) t += " (" + std::to_string(link.Records) + " identical records)";
    j.EndObject();
    t += "\n";
    if (t.size() >= kTextPiece) {
      text.Write(t);
      t.clear();
    }
  }
  text.Write(t);
}

std::uint32_t TReportMaker::ReasonIndex(const std::string& why) {
  const auto [at, added] = reasons_.emplace(why, static_cast<std::uint32_t>(reasonText_.size()));
  if (added) reasonText_.push_back(&at->first);
  return at->second;
}

}  // namespace veltrana

namespace veltrana {

void TReportMaker::NoteFormulas(const TSQLDialect& dialect, TTargetScript& script) {
  if (!formulas_.Dialect.empty()) return;
  TFormulaCounts c;
  c.Dialect = dialect.Name;
  c.Derivations = DerivationsName(options_.Target.Derivations);
  using U = TTargetScript::TFormulaUse;
  for (TFormRec* form : script.ListedForms()) {
    if (badForms_.count(form)) continue;
    try {
      for (const TTargetScript::TFormulaOutcome& o : script.FormulaOutcomes(*form)) {
        const bool derivation = o.Block == 2;
        (derivation ? c.DerivationsAll : c.LimitsAll)++;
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
        const char* use = o.Use == U::Default           ? "DEFAULT"
                          : o.Use == U::Computed        ? "computed column"
                          : o.Use == U::ComputedOffered ? "same-row formula, a computed column with --computed-columns"
                          : o.Use == U::Check           ? "CHECK"
                          : o.Use == U::View            ? "view column"
                                                        : "stored value kept, formula reads other forms or the day";
        c.Uses[use]++;
      }
    } catch (const std::exception&) {
      // the form's own error is reported
    }
  }
  formulas_ = std::move(c);
}

void TReportMaker::WriteFormulas(TJsonWriter& j, TTextOutput& text) const {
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
  text.Write(t);
}

}  // namespace veltrana
