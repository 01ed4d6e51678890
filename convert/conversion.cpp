#include "convert/conversion.h"


#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "convert/parser.h"
#include "convert/text_encoding.h"
#include "dictionary/databases.h"
#include "dictionary/files.h"
#include "util/platform.h"

namespace veltrana {

using Json = nlohmann::ordered_json;

namespace {

Json Text(const std::string& bytes) { return Latin1ToUtf8(bytes); }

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
                    const std::set<std::string>& nameWords, std::map<std::string, std::size_t>& words) {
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
  for (std::size_t k = 0; k < tokens.size(); ++k)
    if (!covered[k] && !tokens[k].empty() && IsWordStart(tokens[k][0]) && !nameWords.count(Upper(tokens[k])))
      ++words[Upper(tokens[k])];
}

void AddWords(const std::string& name, std::set<std::string>& words) {
  std::string word;
  for (const char c : name + " ") {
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
    f->Name = f->NameBeforeRewrite;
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

std::string Lines(const std::vector<std::string>& items, const char* indent) {
  std::string r;
  for (const std::string& i : items) r += indent + i + "\n";
  return r;
}

// ---- The report ----

class TReportMaker {
 public:
  TReportMaker(TDEInfoRec& db, const TConvertOptions& options, const std::set<const TFormRec*>& badForms)
      : db_(db), options_(options), badForms_(badForms) {}

  Json Make(TDatabaseOutcome& outcome, TParser& parser) {
    const TTranslationTable empty;  // not shared: a table builds its index on first use
    const TTranslationTable& table = options_.Table ? *options_.Table : empty;
    Json forms = Json::array();
    std::size_t fields = 0, columns = 0, virtuals = 0, choices = 0, keys = 0, limits = 0, derivations = 0;
    std::map<std::string, std::size_t> allWords;
    // Words of form and field names are lookups and references, not
    // something to translate.
    std::set<std::string> formWords;
    for (const TFormRec* form = db_.GetForms(); form; form = form->Next.get()) {
      AddWords(form->Name, formWords);
      for (const TFieldRec* f = form->Fields.get(); f; f = f->Next.get()) AddWords(f->NameAsRead(), formWords);
    }
    for (TFormRec* form = db_.GetForms(); form; form = form->Next.get()) {
      if (form->SystemForm || form->Name.empty()) continue;
      Json fj;
      fj["name"] = Text(form->Name);
      fj["fileName"] = Text(form->FileName.str());
      if (badForms_.count(form)) {
        fj["error"] = Text(errors_[form]);
        forms.push_back(std::move(fj));
        continue;
      }
      Json virt = Json::array(), choice = Json::array(), key = Json::array();
      std::size_t n = 0, formLimits = 0, formDerivations = 0;
      std::map<std::string, std::size_t> words;
      for (const TFieldRec* f = form->Fields.get(); f; f = f->Next.get()) {
        ++n;
        if (f->Virtual) virt.push_back(Text(f->NameAsRead()));
        if (std::any_of(f->Choices.begin(), f->Choices.end(), [](const std::string& c) { return !c.empty(); }))
          choice.push_back(Text(f->NameAsRead()));
        if (f->Unique) key.push_back(Text(f->NameAsRead()));
        formLimits += !f->LowerLimit.empty();
        formLimits += !f->UpperLimit.empty();
        formDerivations += !f->Derivation.empty();
        for (const TextList* text : {&f->LowerLimit, &f->UpperLimit, &f->Derivation})
          UnmatchedWords(parser, table, *text, formWords, words);
      }
      fj["fields"] = n;
      fj["columns"] = n - virt.size();
      fj["virtualFields"] = virt;
      fj["choiceFields"] = choice;
      fj["keyFields"] = key;
      fj["limits"] = formLimits;
      fj["derivations"] = formDerivations;
      Json untranslated = Json::object();
      for (const auto& [w, count] : words) {
        untranslated[Text(w)] = count;
        allWords[w] += count;
      }
      fj["untranslatedWords"] = std::move(untranslated);
      if (!form->FieldsWarning.empty()) {
        fj["warning"] = Text(form->FieldsWarning);
        outcome.Warnings.push_back(form->FieldsWarning);
      }
      fields += n;
      columns += n - virt.size();
      virtuals += virt.size();
      choices += choice.size();
      keys += key.size();
      limits += formLimits;
      derivations += formDerivations;
      forms.push_back(std::move(fj));
    }
    outcome.Fields = fields;

    Json r;
    r["database"] = Text(db_.Name);
    r["source"] = Text(outcome.Source);
    r["version"] = outcome.Version;
    r["status"] = "";  // filled in last
    r["files"] = Json::array();
    Json counts;
    counts["forms"] = outcome.Forms;
    counts["formsNotRead"] = badForms_.size();
    counts["fields"] = fields;
    counts["columns"] = columns;
    counts["virtualFields"] = virtuals;
    counts["choiceFields"] = choices;
    counts["keyFields"] = keys;
    counts["limits"] = limits;
    counts["derivations"] = derivations;
    counts["relationships"] = outcome.Relationships;
    r["counts"] = counts;
    r["forms"] = std::move(forms);
    r["names"] = Names();
    r["relationships"] = relationships_;
    Json words = Json::object();
    for (const auto& [w, count] : allWords) words[Text(w)] = count;
    r["untranslatedWords"] = std::move(words);
    return r;
  }

  void NoteFormError(const TFormRec* form, const std::string& error) { errors_[form] = error; }

  void NoteRelationships() {
    relationships_ = Json::array();
    // What the target scripts make of each relationship, in file order.
    const std::vector<TRelationshipLink> links = PlanRelationshipLinks(db_);
    std::size_t index = 0;
    for (const TRelationship* rel = db_.Relationships.get(); rel; rel = rel->Next.get(), ++index) {
      Json rj;
      Json sides = Json::array();
      for (const TRelComponent& side : rel->Components) {
        Json s;
        s["form"] = side.Form ? Text(side.Form->Name) : Json(nullptr);
        Json fields = Json::array();
        for (const TFieldRec* field : side.Fields)
          if (field) fields.push_back(Text(field->NameAsRead()));
        s["fields"] = std::move(fields);
        sides.push_back(std::move(s));
      }
      rj["sides"] = std::move(sides);
      if (index < links.size() && links[index].Relationship == rel) {
        const TRelationshipLink& link = links[index];
        rj["foreignKey"] = link.ForeignKey;
        rj["reason"] = link.ForeignKey ? Json(nullptr) : Json(Text(link.Reason));
      } else {
        rj["foreignKey"] = nullptr;
        rj["reason"] = nullptr;
      }
      relationships_.push_back(std::move(rj));
    }
  }

  // The names one dialect writes differently from the stored ones.
  void NoteDialect(const TSQLDialect& choice, TTargetScript* script) {
    Json changed = Json::array();
    for (TFormRec* form = db_.GetForms(); form; form = form->Next.get()) {
      if (form->SystemForm || form->Name.empty() || badForms_.count(form)) continue;
      if (script) {
        const std::string table = script->TableName(*form);
        if (table != form->Name)
          changed.push_back(
              {{"form", Text(form->Name)}, {"written", Text(table)}, {"why", RenameReason(form->Name, table, options_.Target)}});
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
          if (written != f->NameAsRead())
            changed.push_back({{"form", Text(form->Name)},
                               {"field", Text(f->NameAsRead())},
                               {"written", Text(written)},
                               {"why", RenameReason(f->NameAsRead(), written, options_.Target)}});
        }
      } else {
        const TSQLDialect& dialect = ClassicDialectFor(choice.Code);
        for (const TFieldRec* f = form->Fields.get(); f; f = f->Next.get()) {
          const std::string cased = NameInCase(f->Name.str(), options_.FieldCase);
          std::vector<std::string> why;
          if (!f->NameBeforeRewrite.empty()) why.push_back("blank + , - : ; = become _");
          const std::string quoted = NeedsQuotes(dialect, cased) ? ClassicQuoteReason(dialect, cased) : "";
          if (!quoted.empty()) why.push_back("quoted: " + quoted);
          if (why.empty()) continue;
          std::string reason;
          for (const std::string& w : why) reason += (reason.empty() ? "" : "; ") + w;
          changed.push_back({{"form", Text(form->Name)},
                             {"field", Text(f->NameAsRead())},
                             {"written", Text(SQLIdentifier(dialect, cased))},
                             {"why", reason}});
        }
      }
    }
    names_[choice.Name] = std::move(changed);
  }

  Json Names() const { return names_; }

 private:
  TDEInfoRec& db_;
  const TConvertOptions& options_;
  const std::set<const TFormRec*>& badForms_;
  std::map<const TFormRec*, std::string> errors_;
  Json relationships_ = Json::array();
  Json names_ = Json::object();
};

std::string ReportText(const Json& r) {
  std::ostringstream t;
  t << "Database " << r["database"].get<std::string>() << " (" << r["version"].get<std::string>() << ")\n";
  t << "Source: " << r["source"].get<std::string>() << "\n";
  t << "Status: " << r["status"].get<std::string>() << "\n\n";
  t << "Files:\n";
  for (const auto& f : r["files"]) t << "  " << f.get<std::string>() << "\n";
  t << "\nCounts:\n";
  for (const auto& [k, v] : r["counts"].items()) t << "  " << k << ": " << v.dump() << "\n";
  t << "\nForms:\n";
  for (const auto& f : r["forms"]) {
    t << "  " << f["name"].get<std::string>() << " (" << f["fileName"].get<std::string>() << ")";
    if (f.contains("error")) {
      t << ": NOT READ: " << f["error"].get<std::string>() << "\n";
      continue;
    }
    t << ": " << f["fields"].dump() << " fields, " << f["columns"].dump() << " columns, " << f["limits"].dump()
      << " limits, " << f["derivations"].dump() << " derivations\n";
    for (const char* list : {"keyFields", "virtualFields", "choiceFields"}) {
      if (f[list].empty()) continue;
      t << "    " << list << ":";
      for (const auto& n : f[list]) t << " " << n.get<std::string>() << ";";
      t << "\n";
    }
    if (!f["untranslatedWords"].empty()) {
      t << "    untranslated words:";
      for (const auto& [w, n] : f["untranslatedWords"].items()) t << " " << w << " (" << n.dump() << ")";
      t << "\n";
    }
    if (f.contains("warning")) t << "    warning: " << f["warning"].get<std::string>() << "\n";
  }
  t << "\nNames written differently:\n";
  for (const auto& [dialect, list] : r["names"].items()) {
    t << "  " << dialect << ": " << list.size() << "\n";
    for (const auto& n : list)
      t << "    " << n["form"].get<std::string>() << (n.contains("field") ? "." + n["field"].get<std::string>() : "")
        << " -> " << n["written"].get<std::string>() << " (" << n["why"].get<std::string>() << ")\n";
  }
  t << "\nRelationships:\n";
  for (const auto& rel : r["relationships"]) {
    t << " ";
    for (const auto& side : rel["sides"]) {
      t << " " << (side["form"].is_null() ? "(none)" : side["form"].get<std::string>()) << " (";
      std::string fields;
      for (const auto& f : side["fields"]) fields += (fields.empty() ? "" : ", ") + f.get<std::string>();
      t << fields << ")";
    }
    if (rel["foreignKey"].is_boolean())
      t << (rel["foreignKey"].get<bool>() ? ": foreign key" : ": comment only, " + rel["reason"].get<std::string>());
    t << "\n";
  }
  if (!r["untranslatedWords"].empty()) {
    t << "\nUntranslated words (no translation-table entry matched):\n";
    for (const auto& [w, n] : r["untranslatedWords"].items()) t << "  " << w << " " << n.dump() << "\n";
  }
  t << "\nWarnings:\n";
  for (const auto& w : r["warnings"]) t << "  " << w.get<std::string>() << "\n";
  t << "\nErrors:\n";
  for (const auto& e : r["errors"]) t << "  " << e.get<std::string>() << "\n";
  return t.str();
}

const char* Status(const TDatabaseOutcome& o) { return o.Failed() ? "failed" : o.Warnings.empty() ? "ok" : "warnings"; }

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
  auto save = [&](const std::string& name, std::string_view bytes) {
    platform::SaveOutputFile(JoinPath(folder, name), bytes);
    outcome.Files.push_back(name);
  };
  Json reportJson;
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
    std::vector<std::uint8_t> dialects = options.Dialects.empty() ? DefaultConvertDialects() : options.Dialects;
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
      reportJson = report.Make(outcome, *parser);
    } catch (const std::exception& e) {
      outcome.Errors.push_back(std::string("report incomplete: ") + e.what());
    }
  }
  if (reportJson.is_null()) {
    reportJson["database"] = Text(outcome.Name);
    reportJson["source"] = Text(outcome.Source);
    reportJson["version"] = outcome.Version;
    reportJson["status"] = "";
    reportJson["files"] = Json::array();
    reportJson["counts"] = Json::object();
    reportJson["forms"] = Json::array();
    reportJson["names"] = Json::object();
    reportJson["relationships"] = Json::array();
    reportJson["untranslatedWords"] = Json::object();
  }
  Json warnings = Json::array(), errors = Json::array();
  for (const std::string& w : outcome.Warnings) warnings.push_back(Text(w));
  for (const std::string& e : outcome.Errors) errors.push_back(Text(e));
  reportJson["warnings"] = warnings;
  reportJson["errors"] = errors;
  reportJson["status"] = Status(outcome);
  Json files = Json::array();
  for (const std::string& f : outcome.Files) files.push_back(f);
  files.push_back("report.json");
  files.push_back("report.txt");
  reportJson["files"] = files;
  try {
    MakeDirectory(folder);
    const std::string json = reportJson.dump(2) + "\n";
    save("report.json", json);
    save("report.txt", ReportText(reportJson));
  } catch (const std::exception& e) {
    outcome.Errors.push_back(std::string("report not written: ") + e.what());
  }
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

  std::vector<TDatabaseOutcome> done;
  Json index;
  Json databases = Json::array();
  std::size_t failed = 0, warned = 0;
  for (auto& o : outcomes) {
    if (!o) continue;
    Json d;
    d["folder"] = Text(o->Folder);
    d["source"] = Text(o->Source);
    d["database"] = Text(o->Name);
    d["version"] = o->Version;
    d["status"] = Status(*o);
    d["forms"] = o->Forms;
    d["fields"] = o->Fields;
    d["relationships"] = o->Relationships;
    d["warnings"] = o->Warnings.size();
    d["errors"] = o->Errors.size();
    failed += o->Failed();
    warned += !o->Failed() && !o->Warnings.empty();
    databases.push_back(std::move(d));
    done.push_back(std::move(*o));
  }
  index["databases"] = databases;
  Json errors = Json::array();
  for (const std::string& e : findErrors) errors.push_back(Text(e));
  index["errors"] = errors;
  index["summary"] = {{"databases", done.size()}, {"failed", failed}, {"withWarnings", warned}};
  platform::SaveOutputFile(JoinPath(outDir, "index.json"), index.dump(2) + "\n");
  std::ostringstream text;
  text << "Folder\tStatus\tForms\tFields\tRelationships\tWarnings\tErrors\tSource\n";
  for (const auto& d : index["databases"])
    text << d["folder"].get<std::string>() << '\t' << d["status"].get<std::string>() << '\t' << d["forms"].dump()
         << '\t' << d["fields"].dump() << '\t' << d["relationships"].dump() << '\t' << d["warnings"].dump() << '\t'
         << d["errors"].dump() << '\t' << d["source"].get<std::string>() << '\n';
  text << Lines([&] {
    std::vector<std::string> e;
    for (const auto& x : errors) e.push_back("error: " + x.get<std::string>());
    return e;
  }(), "");
  platform::SaveOutputFile(JoinPath(outDir, "index.txt"), text.str());
  return done;
}

}  // namespace veltrana
