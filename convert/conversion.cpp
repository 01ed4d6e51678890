#include "convert/conversion.h"


#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_set>

#include "convert/json_writer.h"
#include "convert/parser.h"
#include "convert/text_encoding.h"
#include "dictionary/databases.h"
#include "dictionary/files.h"
#include "util/platform.h"

namespace veltrana {

namespace {

// The size of the pieces in which long report texts reach their file.
constexpr std::size_t kTextPiece = 64u << 10;

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// ---- Finding the databases ----

std::string IdentityKey(const platform::TFileId& id) {
  return std::to_string(id.Device) + ":" + std::to_string(id.Inode);
}

void FindIn(const std::string& dir, std::set<std::string>& seenDirs, TFoundDatabases& found) {
  platform::TFileId id;
  if (!platform::FileIdentity(dir, id)) {
    found.Errors.push_back("Cannot read directory " + dir);
    return;
  }
  // A directory reached twice (overlapping paths) is searched once.
  if (!seenDirs.insert(IdentityKey(id)).second) return;
  std::vector<std::string> names;
  if (!platform::ListDirectory(dir, names)) {
    found.Errors.push_back("Cannot read directory " + dir + ": " + platform::ErrorText(errno));
    return;
  }
  std::vector<std::string> subdirs;
  // A symbolic link to a directory is not followed out of the tree.
  for (const std::string& name : names)
    if (platform::IsDirectoryNotLink(dir + name)) subdirs.push_back(name);
  for (const std::string& file : FindDictionaryFiles(dir)) found.Databases.push_back({dir, file});
  std::sort(subdirs.begin(), subdirs.end());
  for (const std::string& sub : subdirs) FindIn(dir + sub + PathSeparator, seenDirs, found);
}

std::string LastDirectoryName(const std::string& directory) {
  std::string d = directory;
  while (!d.empty() && d.back() == PathSeparator) d.pop_back();
  const auto slash = d.rfind(PathSeparator);
  std::string name = slash == std::string::npos ? d : d.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") {
    // "." or ".." as given: the directory's own name.
    std::string r = platform::FullPath(directory);
    while (!r.empty() && r.back() == PathSeparator) r.pop_back();
    if (!r.empty()) {
      const auto s = r.rfind(PathSeparator);
      name = s == std::string::npos ? r : r.substr(s + 1);
    }
  }
  for (char& c : name)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == '\\' || c == ':') c = '_';
  if (name.empty() || name == "." || name == "..") name = "database";
  return name;
}

// ---- Counting and checking ----

bool IsWordStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }

// The words (tokens that begin with a letter) of a field's limits and
// derivations that no entry of the table covers and that are no word of a
// form or field name of the database (lookups name them): what still needs
// a translation.
void UnmatchedWords(TParser& parser, const TTranslationTable& table, const TextList& text,
                    const std::unordered_set<std::string>& nameWords, std::map<std::string, std::size_t>& words) {
  if (text.empty()) return;
  std::string joined;
  for (const std::string& line : text) joined += line + "\r\n";
  parser.SetText(joined);
  parser.Tokenize();
  std::vector<std::string> tokens;
  tokens.reserve(parser.Count);
  for (std::size_t k = 1; k <= parser.Count; ++k) tokens.push_back(parser.GetToken(k));
  std::vector<bool> covered(tokens.size(), false);
  for (std::size_t n = tokens.size(); n >= 1;) {
    const TTranslation* entry = table.MatchTranslation(tokens, n);
    if (!entry) {
      --n;
      continue;
    }
    const std::size_t first = n - std::min<std::size_t>(entry->PartCount, n) + 1;
    for (std::size_t k = first; k <= n; ++k) covered[k - 1] = true;
    n = first - 1;
  }
  for (std::size_t k = 0; k < tokens.size(); ++k) {
    if (covered[k] || tokens[k].empty() || !IsWordStart(tokens[k][0])) continue;
    std::string word = Upper(std::move(tokens[k]));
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

std::string ClassicQuoteReason(const TSQLDialect& dialect, const std::string& name) {
  if (!IsPlainIdentifier(name)) return "not a plain identifier";
  if (IsReservedWord(dialect, name)) return "reserved word";
  return "";
}

void RestoreFieldNames(TFieldRec* fields) {
  for (TFieldRec* f = fields; f; f = f->Next.get()) {
    if (f->NameBeforeRewrite.empty()) continue;
    f->Name = std::string(f->NameBeforeRewrite.str());
    f->NameBeforeRewrite.clear();
  }
}

// The classic SQL text rewrites field names in the model: each script
// starts from the names as read, as a freshly opened database has them.
void RestoreFieldNames(TDEInfoRec& db) {
  for (TFormRec* f = db.GetForms(); f; f = f->Next.get()) RestoreFieldNames(f->Fields.get());
  for (TReport* r = db.Reports.get(); r; r = r->Next.get())
    if (r->Form) RestoreFieldNames(r->Form->Fields.get());
}

std::string JoinPath(const std::string& dir, const std::string& name) {
  return dir.empty() || dir.back() == PathSeparator ? dir + name : dir + PathSeparator + name;
}

void MakeDirectory(const std::string& dir) {
  const int error = platform::MakeDirectory(dir);
  if (error != 0 && error != EEXIST)
    throw EInOutError("Cannot create directory " + dir + ": " + platform::ErrorText(error));
  if (!platform::IsDirectory(dir))
    throw EInOutError("Cannot create directory " + dir + ": a file of that name is in the way");
}

const char* Status(const TDatabaseOutcome& o) { return o.Failed() ? "failed" : o.Warnings.empty() ? "ok" : "warnings"; }

// ---- The report ----

// What report.json and report.txt say, made as the conversion goes: the
// large parts (forms, renamed names, relationships) are kept as finished
// JSON and text, never as a document tree, and put together at the end,
// when the status and the files are known.
class TReportMaker {
 public:
  TReportMaker(TDEInfoRec& db, const TConvertOptions& options, const std::set<const TFormRec*>& badForms)
      : db_(db), options_(options), badForms_(badForms) {}

  // The forms, the counts and the untranslated words. When this fails, the
  // report leaves them, the names and the relationships empty.
  void Make(TDatabaseOutcome& outcome, TParser& parser) {
    const TTranslationTable empty;  // not shared: a table builds its index on first use
    const TTranslationTable& table = options_.Table ? *options_.Table : empty;
    std::string formsJson, formsText;
    TJsonWriter forms(formsJson, 1);
    forms.BeginArray();
    std::size_t fields = 0, columns = 0, virtuals = 0, choices = 0, keys = 0, limits = 0, derivations = 0;
    std::map<std::string, std::size_t> allWords;
    // Words of form and field names are lookups and references, not
    // something to translate.
    std::unordered_set<std::string> formWords;
    for (const TFormRec* form = db_.GetForms(); form; form = form->Next.get()) {
      AddWords(form->Name, formWords);
      for (const TFieldRec* f = form->Fields.get(); f; f = f->Next.get()) AddWords(f->NameAsRead(), formWords);
    }
    for (TFormRec* form = db_.GetForms(); form; form = form->Next.get()) {
      if (form->SystemForm || form->Name.empty()) continue;
      forms.BeginObject().LatinMember("name", form->Name).LatinMember("fileName", form->FileName.str());
      formsText += "  " + Latin1ToUtf8(form->Name) + " (" + Latin1ToUtf8(form->FileName.str()) + ")";
      if (badForms_.count(form)) {
        const std::string& error = errors_[form];
        forms.LatinMember("error", error).EndObject();
        formsText += ": NOT READ: " + Latin1ToUtf8(error) + "\n";
        continue;
      }
      std::vector<std::string_view> virt, choice, key;
      std::size_t n = 0, formLimits = 0, formDerivations = 0;
      std::map<std::string, std::size_t> words;
      for (const TFieldRec* f = form->Fields.get(); f; f = f->Next.get()) {
        ++n;
        if (f->Virtual) virt.push_back(f->NameAsRead());
        if (std::any_of(f->Choices.begin(), f->Choices.end(), [](const std::string& c) { return !c.empty(); }))
          choice.push_back(f->NameAsRead());
        if (f->Unique) key.push_back(f->NameAsRead());
        formLimits += !f->LowerLimit.empty();
        formLimits += !f->UpperLimit.empty();
        formDerivations += !f->Derivation.empty();
        for (const TextList* text : {&f->LowerLimit.lines(), &f->UpperLimit.lines(), &f->Derivation.lines()})
          UnmatchedWords(parser, table, *text, formWords, words);
      }
      forms.MemberNumber("fields", n).MemberNumber("columns", n - virt.size());
      // The JSON lists the three in one order, the text (for a reader) keys first.
      const auto jsonList = [&](const char* name, const std::vector<std::string_view>& list) {
        forms.Key(name).BeginArray();
        for (const std::string_view field : list) forms.Latin1(field);
        forms.EndArray();
      };
      const auto textList = [&](const char* name, const std::vector<std::string_view>& list) {
        if (list.empty()) return;
        formsText += std::string("    ") + name + ":";
        for (const std::string_view field : list) formsText += " " + Latin1ToUtf8(field) + ";";
        formsText += "\n";
      };
      jsonList("virtualFields", virt);
      jsonList("choiceFields", choice);
      jsonList("keyFields", key);
      forms.MemberNumber("limits", formLimits).MemberNumber("derivations", formDerivations);
      formsText += ": " + std::to_string(n) + " fields, " + std::to_string(n - virt.size()) + " columns, " +
                   std::to_string(formLimits) + " limits, " + std::to_string(formDerivations) + " derivations\n";
      textList("keyFields", key);
      textList("virtualFields", virt);
      textList("choiceFields", choice);
      forms.Key("untranslatedWords").BeginObject();
      if (!words.empty()) formsText += "    untranslated words:";
      for (const auto& [w, count] : words) {
        forms.Key(Latin1ToUtf8(w)).Unsigned(count);
        formsText += " " + Latin1ToUtf8(w) + " (" + std::to_string(count) + ")";
        allWords[w] += count;
      }
      if (!words.empty()) formsText += "\n";
      forms.EndObject();
      if (!form->FieldsWarning.empty()) {
        forms.LatinMember("warning", form->FieldsWarning);
        formsText += "    warning: " + Latin1ToUtf8(form->FieldsWarning) + "\n";
        outcome.Warnings.push_back(form->FieldsWarning);
      }
      forms.EndObject();
      fields += n;
      columns += n - virt.size();
      virtuals += virt.size();
      choices += choice.size();
      keys += key.size();
      limits += formLimits;
      derivations += formDerivations;
    }
    forms.EndArray();
    outcome.Fields = fields;
    counts_ = {{"forms", outcome.Forms},        {"formsNotRead", badForms_.size()},
               {"fields", fields},              {"columns", columns},
               {"virtualFields", virtuals},     {"choiceFields", choices},
               {"keyFields", keys},             {"limits", limits},
               {"derivations", derivations},    {"relationships", outcome.Relationships}};
    formsJson_ = std::move(formsJson);
    formsText_ = std::move(formsText);
    words_ = std::move(allWords);
    made_ = true;
  }

  void NoteFormError(const TFormRec* form, const std::string& error) { errors_[form] = error; }

  void NoteRelationships() {
    // What the target scripts make of each relationship, in file order.
    const std::vector<TRelationshipLink> links = PlanRelationshipLinks(db_);
    std::string json, text;
    TJsonWriter j(json, 1);
    j.BeginArray();
    std::size_t index = 0;
    for (const TRelationship* rel = db_.Relationships.get(); rel; rel = rel->Next.get(), ++index) {
      j.BeginObject().Key("sides").BeginArray();
      text += " ";
      for (const TRelComponent& side : rel->Components) {
        j.BeginObject();
        side.Form ? j.LatinMember("form", side.Form->Name) : j.Key("form").Null();
        text += " " + (side.Form ? Latin1ToUtf8(side.Form->Name) : std::string("(none)")) + " (";
        j.Key("fields").BeginArray();
        std::string fields;
        for (const TFieldRec* field : side.Fields) {
          if (!field) continue;
          j.Latin1(field->NameAsRead());
          fields += (fields.empty() ? "" : ", ") + Latin1ToUtf8(field->NameAsRead());
        }
        j.EndArray().EndObject();
        text += fields + ")";
      }
      j.EndArray();
      if (index < links.size() && links[index].Relationship == rel) {
        const TRelationshipLink& link = links[index];
        j.Member("foreignKey", link.ForeignKey);
        link.ForeignKey ? j.Key("reason").Null() : j.LatinMember("reason", link.Reason);
        text += link.ForeignKey ? ": foreign key" : ": comment only, " + Latin1ToUtf8(link.Reason);
      } else {
        j.Key("foreignKey").Null().Key("reason").Null();
      }
      j.EndObject();
      text += "\n";
    }
    j.EndArray();
    relationshipsJson_ = std::move(json);
    relationshipsText_ = std::move(text);
  }

  // The names one dialect writes differently from the stored ones.
  void NoteDialect(const TSQLDialect& choice, TTargetScript* script) {
    TDialectNames names{choice.Name, {}, {}};
    const std::string* lastWhy = nullptr;
    auto note = [&](const TFormRec& form, const TFieldRec* field, const std::string& written, const std::string& why) {
      // Most names of a database are renamed for one of a few reasons.
      if (!lastWhy || *lastWhy != why) lastWhy = &*reasons_.insert(why).first;
      names.Renames.push_back({&form, field, lastWhy, static_cast<std::uint32_t>(names.Written.size()),
                               static_cast<std::uint32_t>(written.size())});
      names.Written += written;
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
        const TSQLDialect& dialect = ClassicDialectFor(choice.Code);
        std::string reason;
        for (const TFieldRec* f = form->Fields.get(); f; f = f->Next.get()) {
          const std::string cased = NameInCase(f->Name.str(), options_.FieldCase);
          reason.clear();
          if (!f->NameBeforeRewrite.empty()) reason = "blank + , - : ; = become _";
          const bool quotes = NeedsQuotes(dialect, cased);
          if (quotes) reason += (reason.empty() ? "quoted: " : "; quoted: ") + ClassicQuoteReason(dialect, cased);
          if (reason.empty()) continue;
          note(*form, f, quotes ? QuoteIdentifier(dialect, cased) : cased, reason);
        }
      }
    }
    // A dialect is noted once, whole, or not at all.
    names_.push_back(std::move(names));
  }

  // report.json, in full.
  void WriteJson(TTextOutput& out, const TDatabaseOutcome& outcome, const std::vector<std::string>& files) const {
    TJsonWriter j(out);
    j.BeginObject();
    j.LatinMember("database", outcome.Name).LatinMember("source", outcome.Source).Member("version", outcome.Version);
    j.Member("status", Status(outcome));
    j.Key("files").BeginArray();
    for (const std::string& f : files) j.String(f);
    j.EndArray();
    j.Key("counts").BeginObject();
    for (const auto& [name, n] : counts_) j.MemberNumber(name, n);
    j.EndObject();
    j.Key("forms");
    made_ ? j.Raw(formsJson_) : j.BeginArray().EndArray();
    j.Key("names").BeginObject();
    if (made_) {
      for (const TDialectNames& d : names_) {
        j.Key(d.Dialect).BeginArray();
        for (const TRename& r : d.Renames) {
          j.BeginObject().LatinMember("form", r.Form->Name);
          if (r.Field) j.LatinMember("field", r.Field->NameAsRead());
          j.LatinMember("written", d.WrittenName(r)).Member("why", *r.Why).EndObject();
        }
        j.EndArray();
      }
    }
    j.EndObject();
    j.Key("relationships");
    made_ ? j.Raw(relationshipsJson_) : j.BeginArray().EndArray();
    j.Key("untranslatedWords").BeginObject();
    if (made_)
      for (const auto& [w, n] : words_) j.Key(Latin1ToUtf8(w)).Unsigned(n);
    j.EndObject();
    j.Key("warnings").BeginArray();
    for (const std::string& w : outcome.Warnings) j.Latin1(w);
    j.EndArray().Key("errors").BeginArray();
    for (const std::string& e : outcome.Errors) j.Latin1(e);
    j.EndArray();
    j.EndObject();
    j.Flush();
    out.Write("\n");
  }

  // report.txt, in full.
  void WriteText(TTextOutput& out, const TDatabaseOutcome& outcome, const std::vector<std::string>& files) const {
    std::string t = "Database " + Latin1ToUtf8(outcome.Name) + " (" + outcome.Version + ")\n";
    t += "Source: " + Latin1ToUtf8(outcome.Source) + "\n";
    t += std::string("Status: ") + Status(outcome) + "\n\nFiles:\n";
    for (const std::string& f : files) t += "  " + f + "\n";
    t += "\nCounts:\n";
    for (const auto& [name, n] : counts_) t += std::string("  ") + name + ": " + std::to_string(n) + "\n";
    t += "\nForms:\n";
    out.Write(t);
    if (made_) out.Write(formsText_);
    out.Write("\nNames written differently:\n");
    if (made_) {
      for (const TDialectNames& d : names_) {
        t = "  " + d.Dialect + ": " + std::to_string(d.Renames.size()) + "\n";
        for (const TRename& r : d.Renames) {
          t += "    ";
          t += Latin1ToUtf8(r.Form->Name);
          if (r.Field) t += "." + Latin1ToUtf8(r.Field->NameAsRead());
          t += " -> ";
          t += Latin1ToUtf8(d.WrittenName(r));
          t += " (";
          t += *r.Why;
          t += ")\n";
          // In pieces: a large database renames hundreds of thousands of names.
          if (t.size() >= kTextPiece) {
            out.Write(t);
            t.clear();
          }
        }
        out.Write(t);
      }
    }
    out.Write("\nRelationships:\n");
    if (made_) out.Write(relationshipsText_);
    t.clear();
    if (made_ && !words_.empty()) {
      t += "\nUntranslated words (no translation-table entry matched):\n";
      for (const auto& [w, n] : words_) t += "  " + Latin1ToUtf8(w) + " " + std::to_string(n) + "\n";
    }
    t += "\nWarnings:\n";
    for (const std::string& w : outcome.Warnings) t += "  " + Latin1ToUtf8(w) + "\n";
    t += "\nErrors:\n";
    for (const std::string& e : outcome.Errors) t += "  " + Latin1ToUtf8(e) + "\n";
    out.Write(t);
  }

 private:
  // A large database renames hundreds of thousands of names: a record holds
  // where its written name stands in the dialect's one text of them.
  struct TRename {
    const TFormRec* Form;
    const TFieldRec* Field;  // null: the form's table
    const std::string* Why;  // one of reasons_
    std::uint32_t WrittenAt, WrittenSize;
  };
  struct TDialectNames {
    std::string Dialect;
    std::vector<TRename> Renames;
    std::string Written;  // the written names, one after another
    std::string_view WrittenName(const TRename& r) const {
      return std::string_view(Written).substr(r.WrittenAt, r.WrittenSize);
    }
  };

  TDEInfoRec& db_;
  const TConvertOptions& options_;
  const std::set<const TFormRec*>& badForms_;
  std::map<const TFormRec*, std::string> errors_;
  bool made_ = false;
  std::vector<std::pair<const char*, std::size_t>> counts_;
  std::string formsJson_, formsText_;
  std::map<std::string, std::size_t> words_;
  std::string relationshipsJson_ = "[]", relationshipsText_;
  std::vector<TDialectNames> names_;
  std::set<std::string> reasons_;
};


}  // namespace

std::vector<std::uint8_t> DefaultConvertDialects() { return {kDialectANSI, kDialectPostgreSQL}; }

TFoundDatabases FindDatabases(const std::vector<std::string>& paths) {
  TFoundDatabases found;
  std::set<std::string> seenDirs;
  for (const std::string& path : paths) {
    platform::TFileStatus st;
    if (const int error = platform::FileStatus(path, st)) {
      found.Errors.push_back("Cannot read " + path + ": " + platform::ErrorText(error));
    } else if (st.Directory) {
      FindIn(WithTrailingSeparator(path), seenDirs, found);
    } else {
      const auto slash = path.rfind(PathSeparator);
      found.Databases.push_back({slash == std::string::npos ? std::string() : path.substr(0, slash + 1),
                                 slash == std::string::npos ? path : path.substr(slash + 1)});
    }
  }
  // A database reached twice (a file and its directory) is kept once.
  std::set<std::string> seen;
  std::vector<TDatabaseSource> unique;
  for (TDatabaseSource& s : found.Databases) {
    const std::string full = s.Directory + s.FileName;
    platform::TFileId id;
    const std::string key = platform::FileIdentity(full, id) ? IdentityKey(id) : full;
    if (seen.insert(key).second) unique.push_back(std::move(s));
  }
  found.Databases = std::move(unique);
  return found;
}

std::vector<std::string> ConvertFolderNames(const std::vector<TDatabaseSource>& sources) {
  std::vector<std::string> names;
  std::set<std::string> taken;  // upper case: folders on caseless file systems
  for (const TDatabaseSource& s : sources) {
    const std::string base = LastDirectoryName(s.Directory);
    std::string name = base;
    for (int k = 2; !taken.insert(Upper(name)).second; ++k) name = base + "-" + std::to_string(k);
    names.push_back(name);
  }
  return names;
}

TDatabaseOutcome ConvertDatabase(const TDatabaseSource& source, const std::string& folder,
                                 const TConvertOptions& options, const std::function<bool()>& formDone) {
  TDatabaseOutcome outcome;
  outcome.Source = source.Directory + source.FileName;
  const auto slash = folder.find_last_of(PathSeparator);
  outcome.Folder = slash == std::string::npos ? folder : folder.substr(slash + 1);
  TDEInfoRec db;
  db.SetPath(source.Directory);
  db.SetFileName(source.FileName);
  if (!options.DePath.empty()) db.SetDEPath(options.DePath);
  auto parser = std::make_unique<TParser>();
  std::set<const TFormRec*> badForms;
  TReportMaker report(db, options, badForms);

  bool opened = false;
  try {
    MakeDirectory(folder);
    db.Reload();
    opened = true;
  } catch (const std::exception& e) {
    outcome.Errors.push_back(e.what());
  }
  if (opened) {
    outcome.Name = db.Name;
    outcome.Version = VersionLabel(db.Version);
    while (!outcome.Version.empty() && outcome.Version.back() == ' ') outcome.Version.pop_back();
    // Every definition once; a form that cannot be read is left out of
    // every output.
    for (TFormRec* form = db.GetForms(); form; form = form->Next.get()) {
      if (!form->SystemForm && !form->Name.empty()) ++outcome.Forms;
      try {
        form->GetFields();
      } catch (const std::exception& e) {
        if (form->SystemForm) continue;  // the JSON model tells; no output has it
        badForms.insert(form);
        report.NoteFormError(form, e.what());
        outcome.Errors.push_back("form " + form->Name + ": " + e.what());
      }
      if (formDone && !formDone()) throw TConvertCancelled();
    }
    TFormatOptions formatOptions;
    formatOptions.Target = options.Target;
    formatOptions.FieldCase = options.FieldCase;
    formatOptions.Table = options.Table;
    formatOptions.EndOfLine = options.EndOfLine;
    if (!badForms.empty()) formatOptions.Skip = [&](const TFormRec* f) { return badForms.count(f) > 0; };
    auto write = [&](const TOutputFormat& format, const std::string& fileName) -> TFormatResult {
      TFormatResult result;
      try {
        TReplacingOutput out(JoinPath(folder, fileName));
        out.SyncDirectoryLater();
        result = format.Write(out, db, {}, formatOptions);
        out.Commit();
        outcome.Files.push_back(fileName);
      } catch (const std::exception& e) {
        outcome.Errors.push_back(fileName + " not written: " + e.what());
      }
      return result;
    };
    // The order keeps every file as the separate command writes it: the
    // classic SQL text, which renames fields in the model, comes last.
    write(OutputFormat("json"), "model.json");
    write(OutputFormat("brl"), "fields.brl");
    write(OutputFormat("rel"), "relationships.rel");
    try {
      std::size_t n = 0;
      for (const TRelationship* r = db.GetRelationships(); r; r = r->Next.get()) ++n;
      outcome.Relationships = n;
      report.NoteRelationships();
    } catch (const std::exception&) {
      // relationships.rel has reported it
    }
    std::vector<std::uint8_t> dialects;
    for (const std::uint8_t code : options.Dialects.empty() ? DefaultConvertDialects() : options.Dialects)
      if (std::find(dialects.begin(), dialects.end(), code) == dialects.end()) dialects.push_back(code);
    std::stable_partition(dialects.begin(), dialects.end(),
                          [](std::uint8_t code) { return TargetDialectFor(code) != nullptr; });
    for (const std::uint8_t code : dialects) {
      const TSQLDialect* choice = FindSQLDialect(code);
      if (!choice) continue;
      formatOptions.Dialect = code;
      RestoreFieldNames(db);
      const TFormatResult result = write(OutputFormat("sql"), std::string(choice->Name) + ".sql");
      for (const std::string& w : result.Warnings) outcome.Warnings.push_back(std::string(choice->Name) + ": " + w);
      try {
        if (choice->IsMigration()) {
          TTargetScript script(db, *choice, options.Target);
          report.NoteDialect(*choice, &script);
        } else {
          report.NoteDialect(*choice, nullptr);
        }
      } catch (const std::exception&) {
        // the script's own error is reported
      }
    }
    try {
      report.Make(outcome, *parser);
    } catch (const std::exception& e) {
      outcome.Errors.push_back(std::string("report incomplete: ") + e.what());
    }
  }
  std::vector<std::string> files = outcome.Files;
  files.push_back("report.json");
  files.push_back("report.txt");
  try {
    MakeDirectory(folder);
    for (const bool json : {true, false}) {
      const std::string name = json ? "report.json" : "report.txt";
      TReplacingOutput out(JoinPath(folder, name));
      out.SyncDirectoryLater();
      json ? report.WriteJson(out, outcome, files) : report.WriteText(out, outcome, files);
      out.Commit();
      outcome.Files.push_back(name);
    }
  } catch (const std::exception& e) {
    outcome.Errors.push_back(std::string("report not written: ") + e.what());
  }
  // Each file was flushed before its rename; the renames reach the disk here,
  // in one step for the folder.
  platform::SyncDirectory(folder);
  return outcome;
}

std::vector<TDatabaseOutcome> ConvertDatabases(const std::vector<TDatabaseSource>& sources, const std::string& outDir,
                                               const TConvertOptions& options,
                                               const std::vector<std::string>& findErrors,
                                               const TConvertObserver& observer) {
  MakeDirectory(outDir);
  const std::vector<std::string> folders = ConvertFolderNames(sources);
  // The table's index is built once here, before threads share it.
  if (options.Table) options.Table->MatchTranslation({"", ""}, 1);
  std::vector<std::unique_ptr<TDatabaseOutcome>> outcomes(sources.size());
  std::mutex lock;
  TConvertProgress progress;
  progress.Databases = sources.size();
  bool stopped = false;
  std::size_t next = 0;
  auto report = [&](const std::string& current) {
    // Called with lock held.
    progress.Current = current;
    if (observer && !observer(progress)) stopped = true;
  };
  auto work = [&] {
    for (;;) {
      std::size_t k;
      {
        const std::lock_guard<std::mutex> guard(lock);
        if (stopped || next >= sources.size()) return;
        k = next++;
        report(folders[k]);
        if (stopped) return;
      }
      std::unique_ptr<TDatabaseOutcome> outcome;
      try {
        outcome = std::make_unique<TDatabaseOutcome>(
            ConvertDatabase(sources[k], JoinPath(outDir, folders[k]), options, [&] {
              const std::lock_guard<std::mutex> guard(lock);
              ++progress.FormsDone;
              if (!stopped) report(folders[k]);
              return !stopped;
            }));
      } catch (const TConvertCancelled&) {
        return;
      }
      const std::lock_guard<std::mutex> guard(lock);
      outcomes[k] = std::move(outcome);
      ++progress.DatabasesDone;
      if (!stopped) report(folders[k]);
    }
  };
  const unsigned jobs = std::max(1u, std::min<unsigned>(options.Jobs, static_cast<unsigned>(sources.size())));
  std::vector<std::thread> threads;
  for (unsigned j = 1; j < jobs; ++j) threads.emplace_back(work);
  work();
  for (std::thread& t : threads) t.join();

  // index.json and index.txt, one database a line in both.
  std::vector<TDatabaseOutcome> done;
  std::size_t failed = 0, warned = 0;
  std::string json, text = "Folder\tStatus\tForms\tFields\tRelationships\tWarnings\tErrors\tSource\n";
  TJsonWriter j(json);
  j.BeginObject().Key("databases").BeginArray();
  for (auto& o : outcomes) {
    if (!o) continue;
    j.BeginObject().LatinMember("folder", o->Folder).LatinMember("source", o->Source).LatinMember("database", o->Name);
    j.Member("version", o->Version).Member("status", Status(*o));
    j.MemberNumber("forms", o->Forms).MemberNumber("fields", o->Fields).MemberNumber("relationships", o->Relationships);
    j.MemberNumber("warnings", o->Warnings.size()).MemberNumber("errors", o->Errors.size()).EndObject();
    for (const std::string& cell :
         {Latin1ToUtf8(o->Folder), std::string(Status(*o)), std::to_string(o->Forms), std::to_string(o->Fields),
          std::to_string(o->Relationships), std::to_string(o->Warnings.size()), std::to_string(o->Errors.size())})
      text += cell + '\t';
    text += Latin1ToUtf8(o->Source) + '\n';
    failed += o->Failed();
    warned += !o->Failed() && !o->Warnings.empty();
    done.push_back(std::move(*o));
  }
  j.EndArray().Key("errors").BeginArray();
  for (const std::string& e : findErrors) {
    j.Latin1(e);
    text += "error: " + Latin1ToUtf8(e) + "\n";
  }
  j.EndArray().Key("summary").BeginObject();
  j.MemberNumber("databases", done.size()).MemberNumber("failed", failed).MemberNumber("withWarnings", warned);
  j.EndObject().EndObject();
  platform::SaveOutputFile(JoinPath(outDir, "index.json"), json + "\n");
  platform::SaveOutputFile(JoinPath(outDir, "index.txt"), text);
  return done;
}

}  // namespace veltrana
