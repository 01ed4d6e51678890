#include "convert/conversion.h"
#include "convert/report.h"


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
#include "dictionary/field_reads.h"
#include "dictionary/files.h"
#include "util/platform.h"
#include "util/threads.h"

namespace veltrana {

namespace {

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
  std::vector<bool> regular;
  if (!platform::ListDirectory(dir, names, &regular)) {
    found.Errors.push_back("Cannot read directory " + dir + ": " + platform::ErrorText(errno));
    return;
  }
  std::vector<std::string> subdirs;
  // A symbolic link to a directory is not followed out of the tree. What
  // the listing shows as a regular file (a database's thousands of
  // definition files) needs no status.
  for (std::size_t i = 0; i < names.size(); ++i)
    if (!regular[i] && platform::IsDirectoryNotLink(dir + names[i])) subdirs.push_back(names[i]);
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


std::string JoinPath(const std::string& dir, const std::string& name) {
  return dir.empty() || dir.back() == PathSeparator ? dir + name : dir + PathSeparator + name;
}

// ---- What convert owns ----

// The names a manifest lists; empty when there is none. A manifest is
// read up to a bound, and only plain names count, so a planted one can
// claim nothing outside its folder.
std::set<std::string> ReadManifest(const std::string& dir) {
  constexpr std::size_t kMaxManifest = 64 * 1024;
  std::set<std::string> names;
  platform::TReadHandle file;
  if (file.Open(JoinPath(dir, kConvertManifest)) != 0) return names;
  platform::TFileStatus st;
  if (file.Status(st) != 0 || !st.Regular) return names;
  std::string bytes(kMaxManifest, '\0');
  std::size_t got = 0;
  if (file.ReadAt(0, bytes.data(), bytes.size(), got) != 0) return names;
  bytes.resize(got);
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    const std::string name = bytes.substr(start, end - start);
    start = end + 1;
    if (!name.empty() && name != "." && name != ".." && name.find_first_of("/\\:") == std::string::npos)
      names.insert(name);
  }
  return names;
}

// Whether every entry of dir is convert's: its manifest, a name the manifest
// lists, or the new file of one left by a run that was stopped.
bool HoldsOnlyConverted(const std::string& dir) {
  const std::set<std::string> manifest = ReadManifest(dir);
  std::vector<std::string> entries;
  if (!platform::ListDirectory(dir, entries)) return false;
  const auto owned = [&](const std::string& name) { return name == kConvertManifest || manifest.count(name) > 0; };
  for (const std::string& e : entries) {
    if (owned(e)) continue;
    // ".NAME.XXXXXX"
    const bool temporary = e.size() > 8 && e[0] == '.' && e[e.size() - 7] == '.' &&
                           platform::IsTemporaryName(e, e.substr(1, e.size() - 8)) && owned(e.substr(1, e.size() - 8));
    if (!temporary) return false;
  }
  return true;
}

// Writes dir's manifest before the files it names: the names to be written
// and those of an earlier manifest that are still there.
void WriteManifest(const std::string& dir, const std::vector<std::string>& names) {
  std::set<std::string> all(names.begin(), names.end());
  for (const std::string& name : ReadManifest(dir))
    if (platform::PathExists(JoinPath(dir, name))) all.insert(name);
  std::string text;
  for (const std::string& name : all) text += name + '\n';
  platform::SaveOutputFile(JoinPath(dir, kConvertManifest), text);
}

std::string ParentDirectory(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && platform::IsSeparator(p.back())) p.pop_back();
  const std::size_t slash = platform::LastSeparator(p);
  if (slash == std::string::npos) return ".";
  std::string parent = p.substr(0, slash);
  // "/" and "C:\" keep their separator.
  if (parent.empty() || parent.back() == ':') parent = p.substr(0, slash + 1);
  return parent;
}

// Raises EInOutError when outDir is the directory of a source or lies
// inside one, whatever links or ".." lead there.
void RefuseOutputAmongInputs(const std::string& outDir, const std::vector<TDatabaseSource>& sources) {
  std::map<std::string, std::string> inputs;
  for (const TDatabaseSource& s : sources) {
    platform::TFileId id;
    const std::string dir = s.Directory.empty() ? std::string(".") : s.Directory;
    if (platform::FileIdentity(dir, id)) inputs.emplace(IdentityKey(id), dir);
  }
  // The nearest directory on the way to outDir that exists; then every
  // directory above it, links resolved.
  std::string existing = outDir.empty() ? std::string(".") : outDir;
  for (std::size_t steps = 0; !platform::IsDirectory(existing) && steps <= outDir.size(); ++steps)
    existing = ParentDirectory(existing);
  std::string at = platform::FullPath(existing);
  for (std::size_t steps = 0; !at.empty() && steps <= 4096; ++steps) {
    platform::TFileId id;
    if (platform::FileIdentity(at, id)) {
      const auto found = inputs.find(IdentityKey(id));
      if (found != inputs.end())
        throw EInOutError("Cannot convert into " + outDir + ": it is or lies inside the database directory " +
                          found->second + "; the output goes beside the databases, never among their files");
    }
    const std::string parent = ParentDirectory(at);
    if (parent == at) break;
    at = parent;
  }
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

std::vector<std::string> ConvertFolderNames(const std::vector<TDatabaseSource>& sources,
                                            const std::function<bool(const std::string&)>& usable) {
  std::vector<std::string> names;
  // Upper case: folders on caseless file systems. The output directory's
  // own files are never a database's folder.
  std::set<std::string> taken = {"INDEX.JSON", "INDEX.TXT", Upper(kConvertManifest)};
  for (const TDatabaseSource& s : sources) {
    const std::string base = LastDirectoryName(s.Directory);
    std::string name = base;
    for (int k = 2; taken.count(Upper(name)) || (usable && !usable(name)); ++k) name = base + "-" + std::to_string(k);
    taken.insert(Upper(name));
    names.push_back(name);
  }
  return names;
}

TDatabaseOutcome ConvertDatabase(const TDatabaseSource& source, const std::string& folder,
                                 const TConvertOptions& options, const std::function<bool()>& formDone,
                                 unsigned readThreads) {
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

  // Every name this conversion may write, listed before the first of them.
  std::vector<std::string> planned = {"model.json", "fields.brl", "relationships.rel", "report.json", "report.txt",
                                      "load"};
  for (const std::uint8_t code : options.Dialects.empty() ? DefaultConvertDialects() : options.Dialects)
    if (const TSQLDialect* d = FindSQLDialect(code)) planned.push_back(std::string(d->Name) + ".sql");

  bool opened = false;
  try {
    MakeDirectory(folder);
    WriteManifest(folder, planned);
    db.Reload();
    RequireDataEaseDictionary(db);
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
    std::vector<TFormRec*> all;
    for (TFormRec* form = db.GetForms(); form; form = form->Next.get()) all.push_back(form);
    ReadFieldsOf(all, readThreads);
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
    formatOptions.Threads = readThreads;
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
      // The report reads the script that was written: its names and
      // formulas are settled and read once, and it tells what the file holds.
      std::unique_ptr<TTargetScript> script;
      if (choice->IsMigration()) {
        try {
          script = std::make_unique<TTargetScript>(db, *choice, ScriptOptions(*choice, formatOptions));
        } catch (const std::exception&) {
          // the sql output meets and reports the same error
        }
      }
      formatOptions.Script = script.get();
      const TFormatResult result = write(OutputFormat("sql"), std::string(choice->Name) + ".sql");
      formatOptions.Script = nullptr;
      for (const std::string& w : result.Warnings) outcome.Warnings.push_back(std::string(choice->Name) + ": " + w);
      try {
        if (script) {
          report.NoteDialect(*choice, script.get(), last);
          report.NoteFormulas(*choice, *script);
        } else if (!choice->IsMigration()) {
          report.NoteDialect(*choice, nullptr, last);
        }
      } catch (const std::exception&) {
        // the script's own error is reported
      }
    }
    // Records that name what is not there, or are no text: the database
    // is then never "ok".
    for (const std::string& w : ImplausibleRecordWarnings(db)) outcome.Warnings.push_back(Latin1ToUtf8(w));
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
  RefuseOutputAmongInputs(outDir, sources);
  MakeDirectory(outDir);
  const std::set<std::string> owned = ReadManifest(outDir);
  for (const char* index : {"index.json", "index.txt"}) {
    const std::string path = JoinPath(outDir, index);
    if (platform::PathExists(path) && !owned.count(index))
      throw EInOutError("Cannot convert into " + outDir + ": it holds " + index +
                        ", which convert did not write; choose another output directory");
  }
  WriteManifest(outDir, {"index.json", "index.txt"});
  // Chosen before any work starts, so that the folders never depend on the
  // order of the work. A folder is the database's when convert made it; one
  // that holds anything else, or is one of the databases' own directories,
  // is left alone.
  std::set<std::string> sourceDirs;
  for (const TDatabaseSource& s : sources) {
    platform::TFileId id;
    if (platform::FileIdentity(s.Directory.empty() ? std::string(".") : s.Directory, id))
      sourceDirs.insert(IdentityKey(id));
  }
  const std::vector<std::string> folders = ConvertFolderNames(sources, [&](const std::string& name) {
    const std::string folder = JoinPath(outDir, name);
    if (platform::SaveTarget(folder) != folder) return false;  // a link
    if (!platform::IsDirectoryNotLink(folder)) return !platform::PathExists(folder);
    platform::TFileId id;
    if (platform::FileIdentity(folder, id) && sourceDirs.count(IdentityKey(id))) return false;
    return HoldsOnlyConverted(folder);
  });
  const std::vector<std::string> plainFolders = ConvertFolderNames(sources);
  // The table's index is built once here, before threads share it.
  if (options.Table) options.Table->Index();
  std::vector<std::unique_ptr<TDatabaseOutcome>> outcomes(sources.size());
  std::mutex lock;
  TConvertProgress progress;
  progress.Databases = sources.size();
  bool stopped = false;
  std::size_t next = 0;
  const unsigned jobs = std::max(1u, std::min<unsigned>(options.Jobs, static_cast<unsigned>(sources.size())));
  const unsigned readThreads = jobs == 1 ? WorkThreads() : 1;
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
            ConvertDatabase(
                sources[k], JoinPath(outDir, folders[k]), options,
                [&] {
                  const std::lock_guard<std::mutex> guard(lock);
                  ++progress.FormsDone;
                  if (!stopped) report(folders[k]);
                  return !stopped;
                },
                readThreads));
      } catch (const TConvertCancelled&) {
        return;
      }
      if (folders[k] != plainFolders[k])
        outcome->FolderNote = plainFolders[k] + " holds files convert did not write; written into " + folders[k];
      const std::lock_guard<std::mutex> guard(lock);
      outcomes[k] = std::move(outcome);
      ++progress.DatabasesDone;
      if (!stopped) report(folders[k]);
    }
  };
  std::vector<std::thread> threads;
  for (unsigned j = 1; j < jobs; ++j) threads.emplace_back(work);
  work();
  for (std::thread& t : threads) t.join();

  // index.json and index.txt, one database a line in both.
  std::vector<TDatabaseOutcome> done;
  std::size_t failed = 0, warned = 0;
  std::string notes;
  std::string json, text = "Folder\tStatus\tForms\tFields\tRelationships\tWarnings\tErrors\tSource\n";
  TJsonWriter j(json);
  j.BeginObject().Key("databases").BeginArray();
  for (auto& o : outcomes) {
    if (!o) continue;
    j.BeginObject().LatinMember("folder", o->Folder).LatinMember("source", o->Source).LatinMember("database", o->Name);
    j.Member("version", o->Version).Member("status", Status(*o));
    j.MemberNumber("forms", o->Forms).MemberNumber("fields", o->Fields).MemberNumber("relationships", o->Relationships);
    j.MemberNumber("warnings", o->Warnings.size()).MemberNumber("errors", o->Errors.size());
    if (!o->FolderNote.empty()) j.LatinMember("note", o->FolderNote);
    j.EndObject();
    for (const std::string& cell :
         {Latin1ToUtf8(o->Folder), std::string(Status(*o)), std::to_string(o->Forms), std::to_string(o->Fields),
          std::to_string(o->Relationships), std::to_string(o->Warnings.size()), std::to_string(o->Errors.size())})
      text += cell + '\t';
    text += Latin1ToUtf8(o->Source) + '\n';
    if (!o->FolderNote.empty()) notes += "note: " + Latin1ToUtf8(o->FolderNote) + "\n";
    failed += o->Failed();
    warned += !o->Failed() && !o->Warnings.empty();
    done.push_back(std::move(*o));
  }
  text += notes;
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
