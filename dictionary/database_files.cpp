#include "dictionary/database_files.h"

#include <algorithm>
#include <exception>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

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

// Collects full paths, each once. Names are matched against one listing of
// each directory, read here: the readers' own lookups keep what they saw,
// and a lookup made now for a file that appears later must not hide it
// from them.
class TFileList {
 public:
  explicit TFileList(std::vector<std::string>& files) : files_(files) {}
  // The files of dir that are stored (its name part) ignoring letter case,
  // in byte order; dir + the name when none is.
  std::vector<std::string> Locate(const std::string& dir, const std::string& stored) {
    const std::string name = FileNamePart(stored);
    if (name.empty()) return {};
    auto listing = listings_.find(dir);
    if (listing == listings_.end()) {
      listing = listings_.emplace(dir, TListing()).first;
      for (std::string& entry : DirectoryEntryNames(dir)) listing->second[UpperText(entry)].push_back(std::move(entry));
      for (auto& [upper, entries] : listing->second) std::sort(entries.begin(), entries.end());
    }
    std::vector<std::string> paths;
    if (const auto found = listing->second.find(UpperText(name)); found != listing->second.end()) {
      // As the readers choose: the exact name, else the first in byte order.
      const std::vector<std::string>& entries = found->second;
      const auto exact = std::find(entries.begin(), entries.end(), name);
      if (exact != entries.end()) paths.push_back(dir + *exact);
      for (auto it = entries.begin(); it != entries.end(); ++it)
        if (it != exact) paths.push_back(dir + *it);
    }
    if (paths.empty()) paths.push_back(dir + name);
    return paths;
  }
  void Add(const std::string& dir, const std::string& stored) {
    for (std::string& path : Locate(dir, stored))
      if (seen_.insert(path).second) files_.push_back(std::move(path));
  }
  // Each definition file base + extension names, for every layout.
  void AddDefinitions(const std::string& dir, const std::string& fileName) {
    const std::string base = DefinitionBase(FileNamePart(fileName));
    if (base.empty()) return;
    for (const auto& layout : DefinitionExtensionTable)
      for (const char* extension : layout) Add(dir, base + extension);
  }

 private:
  std::vector<std::string>& files_;
  // A directory's names by their upper-case form, each list in byte order.
  using TListing = std::unordered_map<std::string, std::vector<std::string>>;
  std::unordered_set<std::string> seen_;
  std::map<std::string, TListing> listings_;
};

}  // namespace

std::vector<std::string> DatabaseFiles(const TDEInfoRec& db) {
  std::vector<std::string> files;
  TFileList list(files);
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
      const std::vector<std::string> paths = list.Locate(dir, name);
      return paths.empty() ? dir + name : paths.front();
    };
    for (const std::string& name : ReportFileNames(db, locate)) {
      list.Add(dir, name);
      list.AddDefinitions(dir, name);
    }
  } catch (const std::exception&) {
    // The report reader meets the same error when a command asks for them.
  }
  return files;
}

void ReserveDatabaseFiles(const TDEInfoRec& db) {
  // Files held in memory cannot be written over.
  if (&CurrentFileSource() != &PlatformFileSource()) return;
  std::vector<std::string> names;
  const std::string& dir = db.GetPath();
  std::vector<std::string> programNames;
  for (const std::string& path : DatabaseFiles(db)) {
    const std::size_t slash = platform::LastSeparator(path);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string in = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    if (in == dir)
      names.push_back(name);
    else
      platform::NoteReservedNames(in, {name}, {});
  }
  platform::NoteReservedNames(dir, names, DataEaseExtensions());
  if (!db.GetDEPath().empty()) platform::NoteReservedNames(db.GetDEPath(), {}, {"DBS", "TDS"});
}

}  // namespace veltrana
