// `convert`: every output of a database, or of every database under a
// directory tree, in one pass over its files, with a report per database
// and an index over them all.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "convert/output_formats.h"

namespace veltrana {

// One dictionary file found.
struct TDatabaseSource {
  std::string Directory;  // ends in the path separator, as given
  std::string FileName;
};

struct TFoundDatabases {
  std::vector<TDatabaseSource> Databases;  // in the order of the paths, each tree in byte order
  std::vector<std::string> Errors;         // unreadable directories, paths that are neither
};

// The databases of paths: a dictionary file itself, or every dictionary file
// (rdrr?aaa.dbm, letter case ignored) in a directory and the directories
// below it. Symbolic links to directories are not followed; a database
// reached twice is kept once.
TFoundDatabases FindDatabases(const std::vector<std::string>& paths);

struct TConvertOptions {
  std::vector<std::uint8_t> Dialects;  // codes of SQLDialects(); empty: DefaultConvertDialects()
  TTargetOptions Target;               // --names, --encoding
  std::uint8_t FieldCase = kCaseDataEase;
  const TTranslationTable* Table = nullptr;
  char EndOfLine = kDefaultBRLEndOfLine;
  std::string DePath;
  unsigned Jobs = 1;
};

// ansi (the classic text) and postgresql.
std::vector<std::uint8_t> DefaultConvertDialects();

// What became of one database.
struct TDatabaseOutcome {
  std::string Folder;  // its folder's name in the output directory
  std::string Source;  // directory + dictionary file
  std::string Name;    // the database's name
  std::string Version;
  std::size_t Forms = 0, Fields = 0, Relationships = 0;
  std::vector<std::string> Files;  // written, in writing order
  std::vector<std::string> Errors;
  std::vector<std::string> Warnings;  // UTF-8 (the scripts' warnings are; what the model says is made so)
  // Why the folder is not the database's directory name: that folder holds
  // files convert did not write. Empty otherwise.
  std::string FolderNote;
  bool Failed() const { return !Errors.empty(); }
};

struct TConvertProgress {
  std::size_t DatabasesDone = 0, Databases = 0, FormsDone = 0;
  std::string Current;  // folder of a database being converted
};

// Called from the converting threads one at a time (with one job, in the
// calling thread), after each form read and each database done; returning
// false stops the run: the database at work is left unfinished (the files
// it wrote are whole) and out of the outcomes and the index.
using TConvertObserver = std::function<bool(const TConvertProgress&)>;

// Folder names for the sources: the name of each database's directory, with
// "-2", "-3" ... for a name taken before (compared without letter case), by
// the index's files, or that usable (when given) turns down.
std::vector<std::string> ConvertFolderNames(const std::vector<TDatabaseSource>& sources,
                                            const std::function<bool(const std::string&)>& usable = {});

// The hidden file in each database folder, and in the output directory,
// that lists the names convert writes there, one a line: a folder that
// holds anything else holds a file of the user's and is never written
// into.
inline constexpr const char* kConvertManifest = ".veltrana-convert";

// Converts one database into folder (created when missing, its manifest
// written before any output): the SQL script
// of every dialect, the BRL file, the relationships file, the JSON model,
// report.json and report.txt. A form that cannot be read is left out of the
// outputs and reported; an output that fails is not written and reported.
// formDone is called after each form read; when it returns false the
// conversion stops with TConvertCancelled. The definitions are read on up to
// readThreads threads.
struct TConvertCancelled {};
TDatabaseOutcome ConvertDatabase(const TDatabaseSource& source, const std::string& folder,
                                 const TConvertOptions& options, const std::function<bool()>& formDone = {},
                                 unsigned readThreads = 1);

// Converts every source into its folder of outDir (options.Jobs at a time;
// one at a time, each database's definitions are read on WorkThreads)
// and writes index.json and index.txt over them. Outcomes in source order;
// a database not converted because the observer stopped the run is left out.
// Raises EInOutError, before anything is written, when outDir is or lies in
// the directory of a source (links and ".." resolved), or holds an index
// file that convert did not write. A folder that holds files convert did not
// write is left alone: the database gets the next free name, and its
// FolderNote says why.
std::vector<TDatabaseOutcome> ConvertDatabases(const std::vector<TDatabaseSource>& sources, const std::string& outDir,
                                               const TConvertOptions& options,
                                               const std::vector<std::string>& findErrors = {},
                                               const TConvertObserver& observer = {});

}  // namespace veltrana
