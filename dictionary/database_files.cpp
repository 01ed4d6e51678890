#include "dictionary/database_files.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <map>
#include <memory>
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

using TFound = std::function<void(const std::string& dir, const std::string& name)>;

// Collects the files as (directory, name), each once. Names are matched
// against one listing of each directory, read here: the readers' own
// lookups keep what they saw, and a lookup made now for a file that appears
// later must not hide it from them. Thousands of forms make tens of
// thousands of lookups, so they keep to names (short strings) and join a
// path only for DatabaseFiles.
class TFileList {
 public:
  // The names of files in dir that are stored (its name part) ignoring
  // letter case, in byte order; the name itself when none is.
  std::vector<std::string> Locate(const std::string& dir, const std::string& stored) {
    std::vector<std::string> names;
    Visit(Directory(dir), FileNamePart(stored), [&](const std::string& name) { names.push_back(name); });
    return names;
  }
  void Add(const std::string& dir, const std::string& stored, const TFound& found) {
    TDirectory& directory = Directory(dir);
    Visit(directory, FileNamePart(stored), [&](const std::string& name) { Found(directory, dir, name, found); });
  }
  // Each definition file base + extension names, for every layout.
  void AddDefinitions(const std::string& dir, const std::string& fileName, const TFound& found) {
    const std::string base = DefinitionBase(FileNamePart(fileName));
    if (base.empty()) return;
    TDirectory& directory = Directory(dir);
    std::string name = base;
    for (const auto& layout : DefinitionExtensionTable)
      for (const char* extension : layout) {
        name.resize(base.size());
        name.append(extension);
        Visit(directory, name, [&](const std::string& each) { Found(directory, dir, each, found); });
      }
  }

 private:
  struct TDirectory {
    // The names by their upper-case form, each list in byte order.
    std::unordered_map<std::string, std::vector<std::string>> Listing;
    std::unordered_set<std::string> Seen;
  };
  void Found(TDirectory& directory, const std::string& dir, const std::string& name, const TFound& found) {
    if (directory.Seen.insert(name).second) found(dir, name);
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

  std::map<std::string, TDirectory> directories_;
  std::string upper_;  // the look-up key, kept from name to name
};

// What the files of a database are worked out from, copied out of the
// model: the reservation works them out when an output is first checked,
// perhaps after the model is gone.
struct TFileSources {
  std::string Dir, DEPath, FileName;
  struct TForm {
    std::string FileName, SecondFileName;
    std::string SystemStem;  // a system form's, when the program directory is known
  };
  std::vector<TForm> Forms;
  std::vector<std::string> Reports;  // the files the report directory or the objects name
};

// The list's listing of the database directory serves to find the report
// directory's file.
TFileSources FileSourcesOf(const TDEInfoRec& db, TFileList& list) {
  TFileSources s;
  s.Dir = db.GetPath();
  s.DEPath = db.GetDEPath();
  s.FileName = db.FileName.str();
  for (const TFormRec* f = db.GetForms(); f; f = f->Next.get()) {
    const std::string stem = f->SystemForm && !s.DEPath.empty() ? SystemFormStem(f->Name) : std::string();
    s.Forms.push_back({f->FileName.str(), f->SecondFileName.str(), stem});
  }
  try {
    const auto locate = [&](const std::string& name) {
      const std::vector<std::string> names = list.Locate(s.Dir, name);
      return s.Dir + (names.empty() ? name : names.front());
    };
    s.Reports = ReportFileNames(db, locate);
  } catch (const std::exception&) {
    // The report reader meets the same error when a command asks for them.
  }
  return s;
}

// Every file of the database, in the order DatabaseFiles lists them.
void ForEachDatabaseFile(const TFileSources& s, TFileList& list, const TFound& found) {
  list.Add(s.Dir, s.FileName, found);
  for (const TFileSources::TForm& f : s.Forms) {
    list.Add(s.Dir, f.FileName, found);
    list.Add(s.Dir, f.SecondFileName, found);
    list.AddDefinitions(s.Dir, f.FileName, found);
    if (!f.SystemStem.empty())
      for (const char* extension : {".dbs", ".tds"}) list.Add(s.DEPath, f.SystemStem + extension, found);
  }
  for (const std::string& name : s.Reports) {
    list.Add(s.Dir, name, found);
    list.AddDefinitions(s.Dir, name, found);
  }
}

}  // namespace

std::vector<std::string> DatabaseFiles(const TDEInfoRec& db) {
  std::vector<std::string> files;
  TFileList list;
  ForEachDatabaseFile(FileSourcesOf(db, list), list,
                      [&](const std::string& dir, const std::string& name) { files.push_back(dir + name); });
  return files;
}

void ReserveDatabaseFiles(const TDEInfoRec& db) {
  // Files held in memory cannot be written over.
  if (&CurrentFileSource() != &PlatformFileSource()) return;
  const std::string& dir = db.GetPath();
  platform::NoteReservedNames(dir, {}, DataEaseExtensions());
  if (!db.GetDEPath().empty()) platform::NoteReservedNames(db.GetDEPath(), {}, {"DBS", "TDS"});
  // The names themselves (tens of thousands for a large database) when an
  // output is first checked in one of these directories.
  auto list = std::make_shared<TFileList>();
  auto sources = std::make_shared<const TFileSources>(FileSourcesOf(db, *list));
  std::vector<std::string> dirs = {dir};
  if (!db.GetDEPath().empty()) dirs.push_back(db.GetDEPath());
  platform::NoteReservedNamesLater(dir + db.FileName.str(), dirs, [list, sources] {
    // The real directories, whichever thread asks.
    const TScopedFileSource real(PlatformFileSource());
    std::map<std::string, std::vector<std::string>> names;
    ForEachDatabaseFile(*sources, *list,
                        [&](const std::string& in, const std::string& name) { names[in].push_back(name); });
    for (const auto& [in, inNames] : names)
      platform::NoteReservedNames(in, inNames, {});
  });
}

}  // namespace veltrana
