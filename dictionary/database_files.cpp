#include "dictionary/database_files.h"

#include <exception>
#include <set>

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

// Collects full paths, each once whatever the letter case of its name.
class TFileList {
 public:
  explicit TFileList(std::vector<std::string>& files) : files_(files) {}
  void Add(const std::string& dir, const std::string& stored) {
    const std::string name = FileNamePart(stored);
    if (name.empty()) return;
    const std::string path = ResolveFileName(dir, name);
    if (seen_.insert(UpperText(path)).second) files_.push_back(path);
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
  std::set<std::string> seen_;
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
    if (f->SystemForm && !db.GetDEPath().empty()) {
      for (const char* extension : {".dbs", ".tds"}) {
        try {
          const std::string path = SystemDefinitionFile(*f, extension);
          const std::size_t slash = platform::LastSeparator(path);
          list.Add(slash == std::string::npos ? std::string() : path.substr(0, slash + 1), path);
        } catch (const std::exception&) {
        }
      }
    }
  }
  try {
    for (const std::string& name : ReportFileNames(db)) {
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
