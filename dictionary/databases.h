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

// dir with the path separator appended when it does not end in one.
std::string WithTrailingSeparator(const std::string& dir);

}  // namespace veltrana
