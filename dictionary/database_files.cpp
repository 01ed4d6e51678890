#include "dictionary/database_files.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "dictionary/definitions.h"
#include "dictionary/files.h"
#include "dictionary/generation.h"
#include "dictionary/model.h"
#include "util/file_source.h"
#include "util/genutils.h"
#include "util/platform.h"

namespace veltrana {

const std::vector<std::string>& DataEaseExtensions() {
  static const std::vector<std::string> extensions = {"DBM", "DBA", "DBF", "DBS", "TDF",
                                                      "TDE", "TDS", "DFW", "DFR", "RPT"};
  return extensions;
}

namespace {

// Collects the files as (directory, name), each once. Names are matched
// against one listing of each directory, read here: the readers' own
// lookups keep what they saw, and a lookup made now for a file that appears
// later must not hide it from them. Thousands of forms make tens of
// thousands of lookups, so they keep to names (short strings) and join a
// path only for DatabaseFiles.
class TFileList {
 public:
  using TFound = std::function<void(const std::string& dir, const std::string& name)>;
  // once: each file is handed to found once; else a file named twice may
  // come twice (a set of names needs no check of its own).
  TFileList(TFound found, bool once) : found_(std::move(found)), once_(once) {}
  // The names of files in dir that are stored (its name part) ignoring
  // letter case, in byte order; the name itself when none is.
  std::vector<std::string> Locate(const std::string& dir, const std::string& stored) {
    return Locate(Directory(dir), stored);
  }
  void Add(const std::string& dir, const std::string& stored) {
    TDirectory& directory = Directory(dir);
    Visit(directory, FileNamePart(stored), [&](const std::string& name) { Found(directory, dir, name); });
  }
  // Each definition file base + extension names, for every layout.
  void AddDefinitions(const std::string& dir, const std::string& fileName) {
    const std::string base = DefinitionBase(FileNamePart(fileName));
    if (base.empty()) return;
    TDirectory& directory = Directory(dir);
    std::string name = base;
    for (const auto& layout : DefinitionExtensionTable)
      for (const char* extension : layout) {
        name.resize(base.size());
        name.append(extension);
        Visit(directory, name, [&](const std::string& found) { Found(directory, dir, found); });
      }
  }

 private:
  struct TDirectory {
    // The names by their upper-case form, each list in byte order.
    std::unordered_map<std::string, std::vector<std::string>> Listing;
    std::unordered_set<std::string> Seen;
  };
  void Found(TDirectory& directory, const std::string& dir, const std::string& name) {
    if (!once_ || directory.Seen.insert(name).second) found_(dir, name);
  }
  std::vector<std::string> Locate(const TDirectory& directory, const std::string& stored) {
    std::vector<std::string> names;
    Visit(directory, FileNamePart(stored), [&](const std::string& name) { names.push_back(name); });
    return names;
  }
  // each(name) for the names Locate gives for a name part, without a list:
  // thousands of forms make tens of thousands of these.
  template <class Each>
  void Visit(const TDirectory& directory, const std::string& name, Each&& each) {
    if (name.empty()) return;
    upper_.assign(name);
    for (char& c : upper_) c = UpcaseLetter(c);
    if (const auto found = directory.Listing.find(upper_); found != directory.Listing.end() && !found->second.empty()) {
      // As the readers choose: the exact name, else the first in byte order.
      const std::vector<std::string>& entries = found->second;
      const auto exact = std::find(entries.begin(), entries.end(), name);
      if (exact != entries.end()) each(*exact);
      for (auto it = entries.begin(); it != entries.end(); ++it)
        if (it != exact) each(*it);
      return;
    }
    each(name);
  }
  TDirectory& Directory(const std::string& dir) {
    auto it = directories_.find(dir);
    if (it == directories_.end()) {
      it = directories_.emplace(dir, TDirectory()).first;
      for (std::string& entry : DirectoryEntryNames(dir)) it->second.Listing[UpperText(entry)].push_back(std::move(entry));
      for (auto& [upper, entries] : it->second.Listing) std::sort(entries.begin(), entries.end());
    }
    return it->second;
  }

  TFound found_;
  bool once_;
  std::map<std::string, TDirectory> directories_;
  std::string upper_;  // the look-up key, kept from name to name
};

// Every file of the database, in the order DatabaseFiles lists them; once:
// each only the first time it is named.
void ForEachDatabaseFile(const TDEInfoRec& db, const TFileList::TFound& found, bool once) {
  TFileList list(found, once);
  const std::string& dir = db.GetPath();
  list.Add(dir, db.FileName.str());
  for (const TFormRec* f = db.GetForms(); f; f = f->Next.get()) {
    list.Add(dir, f->FileName.str());
    list.Add(dir, f->SecondFileName.str());
    list.AddDefinitions(dir, f->FileName.str());
    const std::string stem = f->SystemForm ? SystemFormStem(f->Name) : std::string();
    if (!stem.empty() && !db.GetDEPath().empty())
      for (const char* extension : {".dbs", ".tds"}) list.Add(db.GetDEPath(), stem + extension);
  }
  try {
    const auto locate = [&](const std::string& name) {
      const std::vector<std::string> names = list.Locate(dir, name);
      return dir + (names.empty() ? name : names.front());
    };
    for (const std::string& name : ReportFileNames(db, locate)) {
      list.Add(dir, name);
      list.AddDefinitions(dir, name);
    }
  } catch (const std::exception&) {
    // The report reader meets the same error when a command asks for them.
  }
}

}  // namespace

std::vector<std::string> DatabaseFiles(const TDEInfoRec& db) {
  std::vector<std::string> files;
  ForEachDatabaseFile(db, [&](const std::string& dir, const std::string& name) { files.push_back(dir + name); }, true);
  return files;
}

void ReserveDatabaseFiles(const TDEInfoRec& db) {
  // Files held in memory cannot be written over.
  if (&CurrentFileSource() != &PlatformFileSource()) return;
  const std::string& dir = db.GetPath();
  std::vector<std::string> names;
  ForEachDatabaseFile(db, [&](const std::string& in, const std::string& name) {
    if (in == dir)
      names.push_back(name);
    else
      platform::NoteReservedNames(in, {name}, {});
  }, false);
  platform::NoteReservedNames(dir, names, DataEaseExtensions());
  if (!db.GetDEPath().empty()) platform::NoteReservedNames(db.GetDEPath(), {}, {"DBS", "TDS"});
}

}  // namespace veltrana
