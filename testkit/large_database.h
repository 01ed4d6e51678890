// Large synthetic DataEase databases for benchmarks and scaling tests: many
// forms (up to 10,000) of up to 255 fields, long derivations, relationships
// between most forms, reports and a large translation table, in any of the
// three generations. The content is made up but has the shape of a real
// application, and the same options always give the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "dictionary/model.h"
#include "testkit/testkit.h"

namespace veltrana::testkit {

struct LargeDatabaseOptions {
  Generation generation = Generation::DataEase5;
  std::size_t forms = 1000;      // application forms, 1 to 10,000
  std::size_t fields = 50000;    // fields over all application forms, 1 to 255 a form
  std::size_t maxDerivationLines = 50;
  std::size_t translationLines = 1000;  // lines of the translation table, up to 10,000
  std::uint64_t seed = 1;
};

// What was written. Paths end in "/".
struct LargeDatabase {
  std::string directory;         // the database directory
  std::string dictionaryFile;    // the dictionary file's name inside it
  std::string programDirectory;  // DataEase's program directory (system form definitions)
  std::string translationTable;  // path of the translation table file
  std::size_t forms = 0;         // application forms written (catalogue forms, not system forms)
  std::size_t fields = 0;
  std::size_t textBlocks = 0;    // lower limits, upper limits and derivations
  std::size_t derivationLines = 0;
  std::size_t relationships = 0;  // live relationship records
  std::size_t reports = 0;
  std::size_t translationLines = 0;
  std::size_t files = 0;               // files in the database directory
  std::uint64_t bytes = 0;             // their total size
  std::uint64_t definitionBytes = 0;   // of which definition files
};

// Writes the database into root (an existing directory, ending in "/"):
// root/database/, root/dease/ and root/translation.trn. Throws
// std::invalid_argument for options out of range and std::runtime_error when
// a file cannot be written.
LargeDatabase WriteLargeDatabase(const std::string& root, const LargeDatabaseOptions& options);

// Opens what WriteLargeDatabase wrote: the catalogue is read, the rest is
// read on demand as usual.
std::unique_ptr<TDEInfoRec> OpenLargeDatabase(const LargeDatabase& large);

// "4x", "5x", "dfw"; false for anything else.
bool ParseGeneration(const std::string& text, Generation& generation);

}  // namespace veltrana::testkit
