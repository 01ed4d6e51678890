// The files that make up a database, as the readers find them, and the
// names no output may take because of them.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace veltrana {

class TDEInfoRec;

// The extensions of DataEase's own files (dictionary and data files, form
// and query definitions, layouts, reports), upper case without the dot.
const std::vector<std::string>& DataEaseExtensions();

// Every file that belongs to the open database, as full paths, each once:
// the dictionary; each catalogue form's data file, second file and
// definition files; the files the report directory or the application
// objects list and each report's query definition; the system forms'
// definitions in the DataEase program directory. A name is spelled as the
// file on disk when one matches it (letter case of a-z ignored, as the
// readers match names), else as the dictionary spells it: a file the
// dictionary names is the database's whether or not it exists yet. A list
// that cannot be read is left out; its reader reports it.
std::vector<std::string> DatabaseFiles(const TDEInfoRec& db);

// The names the report directory (4.x, 5.x) or the application objects
// (DataEase for Windows) give their files, as stored, without reading any
// report's definition; empty when there is no such list. locate gives the
// path of a file of the database directory from its stored name. Raises
// the readers' errors.
std::vector<std::string> ReportFileNames(const TDEInfoRec& db,
                                         const std::function<std::string(const std::string&)>& locate);

// Notes DatabaseFiles with the platform layer as reserved names of their
// directories, and DataEaseExtensions as reserved in the database directory
// (and the definitions' extensions in the program directory), so that no
// output takes one of them or a name DataEase would confuse with one
// (platform::CheckNotInput). Only real directories are noted; Reload does
// this.
void ReserveDatabaseFiles(const TDEInfoRec& db);

}  // namespace veltrana
