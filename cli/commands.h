// The commands of veltrana-cli, written against output streams so that
// tests can run them without a process.
#pragma once

#include <cstddef>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "convert/model_json.h"

namespace veltrana {

class TDEInfoRec;

// Where a DB argument points: a dictionary file, or a directory holding
// exactly one. Raises CliError otherwise.
struct DatabaseLocation {
  std::string directory;  // ends in the path separator
  std::string fileName;
};

class CliError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

DatabaseLocation LocateDatabase(const std::string& argument);

// Creates the database object for a DB argument and loads its catalogue.
// checked: a dictionary that fails the plausibility checks is refused
// (RequireDataEaseDictionary); unchecked, the model is returned as read.
std::unique_ptr<TDEInfoRec> OpenDatabase(const std::string& argument, const std::string& dePath, bool checked = true);

// Leaves a command's finished model (or migration script) for the system to
// take back when the process ends: freeing its hundreds of thousands of
// blocks one by one only delays the exit (a tenth of a command's time on a
// large database). It stays reachable, so leak checkers do not count it.
template <class T>
void KeepUntilExit(std::unique_ptr<T> finished) {
  static auto* const kept = new std::vector<T*>;
  kept->push_back(finished.release());
}
// Reads the fields of the forms a command writes (none named: every form it
// lists) at once, on the machine's threads, before the command walks them.
void ReadFieldsAtOnce(TDEInfoRec& db, std::span<TFormRec* const> forms);

// One line per dictionary file of dir: file name, TAB, the selection list's
// item text, or "unreadable: " and the error for a dictionary that cannot be
// read or is not a DataEase dictionary. Returns how many were unreadable.
std::size_t ListDatabases(const std::string& dir, std::ostream& out);

// The forms the main window lists (no system forms, no nameless ones), in
// list order, one per line.
void ListForms(TDEInfoRec& db, std::ostream& out);
// A name as one item of a line-based listing: "\\" for a backslash, "\t",
// "\n" and "\r" for TAB, LF and CR, "\xHH" (upper-case hex) for the other
// bytes below 0x20 and 0x7F; every other byte as it is.
std::string ListText(const std::string& bytes);


// One line "veltrana-cli: warning: ..." for every form read so far whose
// definition file was truncated (TFormRec::FieldsWarning): the forms in
// list order, then the query forms of the reports if they have been read;
// then one for each list read whose records are implausible.
void PrintFieldsWarnings(const TDEInfoRec& db, std::ostream& err);

// Runs command, then prints the warnings of what it read on err, also when
// it fails (the error follows them).
template <class F>
void RunWithFieldsWarnings(const TDEInfoRec& db, std::ostream& err, F&& command) {
  try {
    command();
  } catch (...) {
    PrintFieldsWarnings(db, err);
    throw;
  }
  PrintFieldsWarnings(db, err);
}


}  // namespace veltrana
