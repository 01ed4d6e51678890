/*
 * Turns a command's database argument into a loaded model and prints what the model holds as lines
 * of text. An argument is first resolved to a directory and a file name, which the model is given
 * before it loads; field definitions are read later, in one threaded pass. Listings escape control
 * bytes so that an entry stays on one line. A bad argument is raised as a CliError, while the
 * directory listing turns one dictionary's failure into text and goes on with the next.
 */
#include "cli/commands.h"

#include <new>
#include <vector>

#include "dictionary/databases.h"
#include "dictionary/field_reads.h"
#include "dictionary/files.h"
#include "dictionary/model.h"
#include "sql/sql.h"
#include "util/platform.h"
#include "util/threads.h"

namespace veltrana {

namespace {

bool IsDirectory(const std::string& path) { return DirectoryExists(path); }

std::string JoinNames(const std::vector<std::string>& names) {
  std::string r;
  for (const auto& n : names) r += (r.empty() ? "" : ", ") + n;
  return r;
}

}  // namespace

DatabaseLocation LocateDatabase(const std::string& argument) {
  if (argument.empty()) throw CliError("no database given");
  if (IsDirectory(argument)) {
    const std::string dir = WithTrailingSeparator(argument);
    const auto found = FindDictionaryFiles(dir);
    if (found.empty()) throw CliError("no dictionary file (" + std::string(kDictionaryPattern) + ") in " + dir);
    if (found.size() > 1)
      throw CliError(dir + " holds " + std::to_string(found.size()) + " dictionary files (" + JoinNames(found) +
                     "); name one of them");
    return {dir, found.front()};
  }
  // A path is split after its last separator, which stays with the directory: data/X gives data/
  // and X, while a bare X gives an empty directory. Whether the file exists is not checked here.
  const auto slash = platform::LastSeparator(argument);
  DatabaseLocation location;
  location.directory = slash == std::string::npos ? std::string() : argument.substr(0, slash + 1);
  location.fileName = slash == std::string::npos ? argument : argument.substr(slash + 1);
  // Checked against the capacity of the model's own field, before OpenDatabase hands the name to
  // SetFileName.
  if (location.fileName.size() > decltype(TDEInfoRec::FileName)::Capacity)
    throw CliError("dictionary file name " + location.fileName + " is longer than 12 characters");
  return location;
}

std::unique_ptr<TDEInfoRec> OpenDatabase(const std::string& argument, const std::string& dePath, bool checked) {
  const DatabaseLocation location = LocateDatabase(argument);
  auto db = std::make_unique<TDEInfoRec>();
  db->SetPath(location.directory);
  db->SetFileName(location.fileName);
  if (!dePath.empty()) db->SetDEPath(dePath);
  db->Reload();
  if (checked) RequireDataEaseDictionary(*db);
  return db;
}

void ReadFieldsAtOnce(TDEInfoRec& db, std::span<TFormRec* const> forms) {
  if (!forms.empty())
    ReadFieldsOf(forms, WorkThreads());
  else
    ReadFieldsOf(ListedForms(db), WorkThreads());
}

std::string ListText(const std::string& bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string r;
  r.reserve(bytes.size());
  for (const char c : bytes) {
    // The range test needs the unsigned copy: where char is signed, bytes from 0x80 up are
    // negative and would count as below 0x20.
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\\': r += "\\\\"; break;
      case '\t': r += "\\t"; break;
      case '\n': r += "\\n"; break;
      case '\r': r += "\\r"; break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          // 0x1B comes out as \x1B: the high half, 1, picks the first digit and the low half, 11,
          // picks B.
          r += "\\x";
          r += kHex[byte >> 4];
          r += kHex[byte & 0x0F];
        } else {
          r += c;
        }
    }
  }
  return r;
}

std::size_t ListDatabases(const std::string& dir, std::ostream& out) {
  if (!IsDirectory(dir)) throw CliError("not a directory: " + dir);
  const std::string directory = WithTrailingSeparator(dir);
  std::size_t unreadable = 0;
  for (const auto& fileName : FindDictionaryFiles(directory)) {
    // One damaged dictionary does not hide the others, as in the desktop's
    // list.
    std::string item;
    try {
      TDEInfoRec db;
      db.SetPath(directory);
      db.SetFileName(fileName);
      db.ReloadHeader();
      RequireDataEaseDictionary(db);
      item = DatabaseItemText(db);
    } catch (const std::bad_alloc&) {
      // Running out of memory says nothing about this dictionary, so it ends the listing instead
      // of counting as unreadable.
      throw;
    } catch (const std::exception& e) {
      item = std::string("unreadable: ") + e.what();
      ++unreadable;
    }
    out << ListText(fileName) << '\t' << ListText(item) << '\n';
    // Each finished line is handed on before the next dictionary is opened.
    out.flush();
  }
  return unreadable;
}

void ListForms(TDEInfoRec& db, std::ostream& out) {
  for (const TFormRec* f = db.GetForms(); f; f = f->Next.get())
    if (!f->SystemForm && !f->Name.empty()) out << ListText(f->Name) << '\n';
}

void PrintFieldsWarnings(const TDEInfoRec& db, std::ostream& err) {
  for (const TFormRec* f = db.GetForms(); f; f = f->Next.get())
    if (!f->FieldsWarning.empty()) err << "veltrana-cli: warning: " << f->FieldsWarning << '\n';
  for (const TReport* r = db.Reports.get(); r; r = r->Next.get())
    if (r->Form && !r->Form->FieldsWarning.empty())
      err << "veltrana-cli: warning: " << r->Form->FieldsWarning << '\n';
  for (const std::string& w : ImplausibleRecordWarnings(db)) err << "veltrana-cli: warning: " << w << '\n';
  err.flush();
}

}  // namespace veltrana
