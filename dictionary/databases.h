// Finding and labelling the DataEase databases of a directory, as the
// database selection dialogue and veltrana-cli show them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace veltrana {

class TDEInfoRec;

inline constexpr const char* kDictionaryPattern = "rdrr?aaa.dbm";

// Dictionary files of dir (pattern rdrr?aaa.dbm, letter case ignored), in
// byte order of their names.
std::vector<std::string> FindDictionaryFiles(const std::string& dir);

// "4.x  ", "5.x  ", "DfW  "; any other code as its number and two blanks.
std::string VersionLabel(std::uint8_t version);

// The selection list's item: the version label followed by the database name.
std::string DatabaseItemText(const TDEInfoRec& db);

// Raises EDELibError "FILE is not a DataEase dictionary: WHY" when the
// header db read last failed a plausibility check (version code, record
// length, record count against the file size). The model stays as read;
// whatever writes an output from it, or lists it as a database, asks first.
void RequireDataEaseDictionary(const TDEInfoRec& db);

// One warning per list read so far whose records are implausible
// (TRelationship::Warning, TReport::Warning): how many, and the first few.
// Reads nothing.
std::vector<std::string> ImplausibleRecordWarnings(const TDEInfoRec& db);

// dir with the path separator appended when it does not end in one.
std::string WithTrailingSeparator(const std::string& dir);

}  // namespace veltrana
