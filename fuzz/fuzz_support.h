// What the fuzz targets share: splitting one input into the several files
// a target needs, the files the readers see (held in memory, never
// written), and small fixed databases that a fuzzed file is dropped into.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "dictionary/errors.h"
#include "testkit/testkit.h"
#include "util/file_source.h"

namespace veltrana::fuzz {

// Parts of one input are joined by this marker (it is in every target's
// libFuzzer dictionary, so mutations can add and remove parts).
inline constexpr std::string_view kPartSeparator = "--8<--";

// The input cut at the first maxParts - 1 separators; always maxParts
// parts, missing ones empty.
std::vector<std::string> SplitParts(const std::uint8_t* data, std::size_t size, std::size_t maxParts);
std::string JoinParts(const std::vector<std::string>& parts);

// Every file a target hands the readers lies under this directory of the
// memory source Files(); nothing is written to disk.
inline constexpr const char* kRoot = "/veltrana-fuzz/";
TMemoryFileSource& Files();

// Makes the readers of the calling thread read from Files() while it lives:
// every target starts with one.
class TFuzzFiles {
 public:
  TFuzzFiles() : scope_(Files()) {}

 private:
  TScopedFileSource scope_;
};

// The generation byte that starts the input of the targets with a fixed
// database: 0 DataEase 4.x, 1 DataEase 5.x, 2 DataEase for Windows (any
// other value: its remainder by 3, or by 2 for targets without DfW).
testkit::Generation GenerationFromByte(std::uint8_t byte, bool withWindows);
std::uint8_t GenerationByte(testkit::Generation generation);

// Stored names inside the fixed databases.
inline constexpr const char* kFuzzForm = "Fuzz";
inline constexpr const char* kCatalogueFile = "rdrrfaaa.dbm";
inline constexpr const char* kRelationshipsFile = "RELATION.DBM";
inline constexpr const char* kReportDirectoryFile = "REPOFORM.DBM";
inline constexpr const char* kApplicationObjectsFile = "APPOBJ.DBM";

// The definition file name of the form "Fuzz" in the generation's layout.
std::string FuzzDefinitionFile(testkit::Generation generation);

// A small fixed database of the generation, put into Files() once per
// process in its own directory (returned, ending in "/"): forms Clients, Pets, Fuzz
// (without a definition file), the system forms Relationships and Report
// Directory (4.x and 5.x) or Application Objects (DfW), a report "Visits"
// with a query definition, and the sample relationships between them.
const std::string& FixedDatabase(testkit::Generation generation);

// The files of the fixed database that seeds start from.
std::string FixedRelationships(testkit::Generation generation);
std::string FixedReportDirectory(testkit::Generation generation);
std::string FixedApplicationObjects();

// A definition of the form "Fuzz" with one field of every kind (limits,
// derivation, choices, key, virtual), in the generation's layout.
std::string SampleFuzzDefinition(testkit::Generation generation);

// A reader's error must say what went wrong and name the file: every file
// a target reads lies under kRoot, so the message names a path there (the
// one error without a file is "DEPath is not defined"). Anything else
// aborts, which the fuzzer reports as a finding.
void CheckReaderError(const std::exception& error);

// Runs step; a reader's error (EDELibError, EInOutError) goes through
// CheckReaderError, anything else reaches the fuzzer. Returns whether step
// finished without an error.
template <typename Step>
bool RunReaderStep(Step&& step) {
  try {
    step();
    return true;
  } catch (const EDELibError& e) {
    CheckReaderError(e);
  } catch (const EInOutError& e) {
    CheckReaderError(e);
  }
  return false;
}

}  // namespace veltrana::fuzz
