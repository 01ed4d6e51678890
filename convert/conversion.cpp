#include "convert/conversion.h"


#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "output/json_writer.h"
#include "translation/parser.h"
#include "output/text_encoding.h"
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

// Puts a database's finished files in place on a thread of their own, one
// after another in the order made, while the next file is being made: each
// waits for its flush to the disk before its rename (tens of milliseconds
// for a large database), and that wait need not hold up the work.
class TBackgroundCommits {
 public:
  ~TBackgroundCommits() {
    for (TFile& f : files_)
      if (f.Done.valid()) f.Done.wait();
  }
  void Add(std::string fileName, std::unique_ptr<TReplacingOutput> out) {
    out->Finish();
    std::shared_future<void> previous = files_.empty() ? std::shared_future<void>() : files_.back().Done;
    std::shared_future<void> done = std::async(std::launch::async, [previous, file = std::move(out)] {
                                      if (previous.valid()) previous.wait();
                                      file->Commit();
                                    }).share();
    files_.push_back({std::move(fileName), std::string(), std::move(done)});
  }
  void AddFailed(std::string fileName, std::string error) {
    files_.push_back({std::move(fileName), std::move(error), {}});
  }
  // Waits for every file: each one put in place joins outcome.Files, each
  // one that failed gives an error "NAME not written: why" (what, when given,
  // stands for the name), in the order the files were made.
  void Finish(TDatabaseOutcome& outcome, const char* what = nullptr) {
    for (TFile& f : files_) {
      if (f.Done.valid()) {
        try {
          f.Done.get();
        } catch (const std::exception& e) {
          f.Error = e.what();
        }
      }
      if (f.Done.valid() && f.Error.empty())
        outcome.Files.push_back(f.Name);
      else
        outcome.Errors.push_back((what ? what : f.Name) + " not written: " + f.Error);
    }
    files_.clear();
  }

 private:
  struct TFile {
    std::string Name, Error;
    std::shared_future<void> Done;  // none when the file failed before its commit
  };
  std::vector<TFile> files_;
};

const char* Status(const TDatabaseOutcome& o) { return o.Failed() ? "failed" : o.Warnings.empty() ? "ok" : "warnings"; }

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

// report.json and report.txt. The counts and warnings are known before the
// files are written (the status stands at their top); the forms and the
// relationships are written straight from the model into both files at
// once, so that neither is ever held whole; the names each dialect writes
// differently are noted as its script is made, while the model holds them.
class TReportMaker {
 public:
  TReportMaker(TDEInfoRec& db, const TConvertOptions& options, const std::set<const TFormRec*>& badForms)
      : db_(db), options_(options), badForms_(badForms) {}

  // The counts, and each form's warning into outcome. When this fails, the
  // report leaves the forms, the names and the relationships empty.
  void Count(TDatabaseOutcome& outcome) {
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

  // Leaves the forms, names and relationships out of the report.
  void Abandon() {
    made_ = false;
    counts_.clear();
  }

  void NoteFormError(const TFormRec* form, const std::string& error) { errors_[form] = error; }

  // The words of form and field names, once every definition is read.
  void NoteNameWords() {
    for (const TFormRec* form = db_.GetForms(); form; form = form->Next.get()) {
      AddWords(form->Name, nameWords_);
      for (const TFieldRec* f = form->Fields.get(); f; f = f->Next.get()) AddWords(f->NameAsRead(), nameWords_);
    }
  }

  // The untranslated words of a form from the tokens the BRL writer found
  // no entry for; a form not noted here is matched again when the report
  // is written.
  void NoteUncovered(const TFormRec& form, std::vector<std::string>& tokens) {
    UnmatchedWords(tokens, nameWords_, formWords_[&form]);
  }

  // What the target scripts make of each relationship, in file order.
  void NoteRelationships() {
    const std::vector<TRelationshipLink> links = PlanRelationshipLinks(db_);
    links_.clear();
    for (const TRelationshipLink& link : links)
      links_.push_back({link.Relationship, link.ForeignKey, link.ForeignKey ? nullptr : &Reason(link.Reason)});
    relationshipsRead_ = true;
  }

  // The names one dialect writes differently from the stored ones. A classic
  // dialect whose script was the last to rename fields in the model (nothing
  // changes the model after it) is only counted here: its names are found
  // again in the model as the report is written, not held meanwhile.
  void NoteDialect(const TSQLDialect& choice, TTargetScript* script, bool last) {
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

  // Writes report.json to json and report.txt to text. A failure of either
  // output is an EInOutError; any other error comes from making the forms
  // part (Abandon, then write both again).
  void Write(TTextOutput& json, TTextOutput& text, const TDatabaseOutcome& outcome,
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

 private:
  // The forms part of both files, and the untranslated words of all forms.
  void WriteForms(TJsonWriter& j, TTextOutput& text, TParser& parser,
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

  // The relationships part of both files.
  void WriteRelationships(TJsonWriter& j, TTextOutput& text) const {
    std::string t;
    std::size_t index = 0;
    for (const TRelationship* rel = db_.Relationships.get(); rel; rel = rel->Next.get(), ++index) {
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
      if (index < links_.size() && links_[index].Relationship == rel) {
        const TLinkNote& link = links_[index];
        j.Member("foreignKey", link.ForeignKey);
        link.ForeignKey ? j.Key("reason").Null() : j.LatinMember("reason", *link.Reason);
        t += link.ForeignKey ? ": foreign key" : ": comment only, " + Latin1ToUtf8(*link.Reason);
      } else {
        j.Key("foreignKey").Null().Key("reason").Null();
      }
      j.EndObject();
      t += "\n";
      if (t.size() >= kTextPiece) {
        text.Write(t);
        t.clear();
      }
    }
    text.Write(t);
  }

  // Calls found(field, written, why) for each field of form whose column name
  // the classic dialect writes differently from the stored name, as the
  // model stands after its script.
  template <class Found>
  void ClassicRenames(const TSQLDialect& choice, const TFormRec& form, Found&& found) const {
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
      const std::string cased = NameInCase(f->Name.str(), options_.FieldCase);
      const bool rewritten = !f->NameBeforeRewrite.empty();
      const bool quotes = NeedsQuotes(dialect, cased);
      if (!rewritten && !quotes) continue;
      const int quote = !quotes ? 0 : !IsPlainIdentifier(cased) ? 1 : IsReservedWord(dialect, cased) ? 2 : 3;
      found(f, quotes ? QuoteIdentifier(dialect, cased) : cased, kReasons[rewritten][quote]);
    }
  }

  // Each reason once, whatever the number of names it explains.
  std::uint32_t ReasonIndex(const std::string& why) {
    const auto [at, added] = reasons_.emplace(why, static_cast<std::uint32_t>(reasonText_.size()));
    if (added) reasonText_.push_back(&at->first);
    return at->second;
  }
  const std::string& Reason(const std::string& why) { return *reasonText_[ReasonIndex(why)]; }

  // A large database renames hundreds of thousands of names, each noted in a
  // small record; a form's written names stand one after another in one text.
  struct TRename {
    const TFieldRec* Field;  // null: the form's table
    std::uint32_t WrittenSize;
    std::uint32_t Why;  // an index in reasonText_
  };
  struct TFormRenames {
    const TFormRec* Form;
    std::size_t Count;  // its records, in turn
    std::string Written;
  };
  struct TDialectNames {
    std::string Dialect;
    std::deque<TRename> Renames;  // grows without moving (or copying) what it holds
    std::vector<TFormRenames> Forms;
    // A classic dialect found again in the model as the report is written:
    // the dialect and the number of its names.
    const TSQLDialect* Classic;
    std::size_t ClassicCount;
  };
  // What the target scripts make of one relationship.
  struct TLinkNote {
    const TRelationship* Relationship;
    bool ForeignKey;
    const std::string* Reason;  // one of reasons_; null for a foreign key
  };

  TDEInfoRec& db_;
  const TConvertOptions& options_;
  const std::set<const TFormRec*>& badForms_;
  std::map<const TFormRec*, std::string> errors_;
  bool made_ = false;
  bool relationshipsRead_ = false;
  std::vector<std::pair<const char*, std::size_t>> counts_;
  std::vector<TLinkNote> links_;
  // Words of form and field names are lookups and references, not
  // something to translate.
  std::unordered_set<std::string> nameWords_;
  std::unordered_map<const TFormRec*, std::map<std::string, std::size_t>> formWords_;
  std::vector<TDialectNames> names_;
  std::map<std::string, std::uint32_t> reasons_;
  std::vector<const std::string*> reasonText_;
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
  auto model = std::make_unique<TDEInfoRec>();
  TDEInfoRec& db = *model;
  db.SetPath(source.Directory);
  db.SetFileName(source.FileName);
  if (!options.DePath.empty()) db.SetDEPath(options.DePath);
  auto parser = std::make_unique<TParser>();
  std::set<const TFormRec*> badForms;
  TReportMaker report(db, options, badForms);
  TBackgroundCommits commits;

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
    report.NoteNameWords();
    formatOptions.Uncovered = [&](const TFormRec& form, std::vector<std::string>& tokens) {
      report.NoteUncovered(form, tokens);
    };
    auto write = [&](const TOutputFormat& format, const std::string& fileName) -> TFormatResult {
      TFormatResult result;
      try {
        auto out = std::make_unique<TReplacingOutput>(JoinPath(folder, fileName));
        out->SyncDirectoryLater();
        result = format.Write(*out, db, {}, formatOptions);
        commits.Add(fileName, std::move(out));
      } catch (const std::exception& e) {
        commits.AddFailed(fileName, e.what());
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
      const bool last = code == dialects.back();
      const TSQLDialect* choice = FindSQLDialect(code);
      if (!choice) continue;
      formatOptions.Dialect = code;
      RestoreFieldNames(db);
      const TFormatResult result = write(OutputFormat("sql"), std::string(choice->Name) + ".sql");
      for (const std::string& w : result.Warnings) outcome.Warnings.push_back(std::string(choice->Name) + ": " + w);
      try {
        if (choice->IsMigration()) {
          TTargetScript script(db, *choice, options.Target);
          report.NoteDialect(*choice, &script, last);
        } else {
          report.NoteDialect(*choice, nullptr, last);
        }
      } catch (const std::exception&) {
        // the script's own error is reported
      }
    }
    commits.Finish(outcome);
    try {
      report.Count(outcome);
    } catch (const std::exception& e) {
      report.Abandon();
      outcome.Errors.push_back(std::string("report incomplete: ") + e.what());
    }
  }
  std::vector<std::string> files = outcome.Files;
  files.push_back("report.json");
  files.push_back("report.txt");
  for (int attempt = 1; attempt <= 2; ++attempt) {
    try {
      MakeDirectory(folder);
      auto json = std::make_unique<TReplacingOutput>(JoinPath(folder, "report.json"));
      auto text = std::make_unique<TReplacingOutput>(JoinPath(folder, "report.txt"));
      json->SyncDirectoryLater();
      text->SyncDirectoryLater();
      try {
        report.Write(*json, *text, outcome, files, *parser);
      } catch (const EInOutError&) {
        throw;
      } catch (const std::exception& e) {
        if (attempt == 2) throw;
        // Made again without the forms, names and relationships.
        report.Abandon();
        outcome.Errors.push_back(std::string("report incomplete: ") + e.what());
        continue;
      }
      commits.Add("report.json", std::move(json));
      commits.Add("report.txt", std::move(text));
    } catch (const std::exception& e) {
      outcome.Errors.push_back(std::string("report not written: ") + e.what());
    }
    break;
  }
  // The model goes while the report's files reach the disk.
  model.reset();
  commits.Finish(outcome, "report");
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
