// Small DataEase databases whose cost must stay bounded by their size: the
// shapes that once took minutes or gigabytes from a few kilobytes. Each
// generator writes a database directory under root (an existing directory
// ending in "/") and says where it is; the same arguments always give the
// same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "testkit/testkit.h"

namespace veltrana::testkit {

struct HostileDatabase {
  std::string directory;       // ends in "/"
  std::string dictionaryFile;  // inside it
  std::uint64_t bytesOnDisk = 0;  // what the files really take (sparse files count their blocks)
};

// A 4.x database of `forms` forms that all name one definition file, whose
// 255 fields all point at one long text: every form reads the file again,
// and each keeps megabytes of text from a file of 64 KiB.
HostileDatabase WriteSharedDefinitionDatabase(const std::string& root, std::size_t forms);

// A DataEase for Windows database whose application objects add `objects`
// forms that all use one such definition.
HostileDatabase WriteSharedObjectDefinitionDatabase(const std::string& root, std::size_t objects);

// A 4.x dictionary that claims recordCount records and is that long, but
// sparse: its records are holes of zero bytes (live, nameless entries).
HostileDatabase WriteSparseCatalogue(const std::string& root, std::int32_t recordCount);

// A DataEase for Windows database whose application objects file is `bytes`
// long and sparse.
HostileDatabase WriteSparseApplicationObjects(const std::string& root, std::int64_t bytes);

// A 5.x database of `reports` reports and `relationships` relationships whose
// sides all name the last report, the only one of its file name: naming a
// side's report by walking the report list costs reports x relationships.
HostileDatabase WriteReportRelationshipsDatabase(const std::string& root, std::size_t reports,
                                                 std::size_t relationships);

// A 5.x database of the forms Owners (key Owner No) and Dogs (key Dog No,
// Owner No) and one relationship Dogs - Owners through Owner No in
// `records` identical records: one foreign key, however many records say
// it. Its directory is named after the count.
HostileDatabase WriteRepeatedRelationshipDatabase(const std::string& root, std::size_t records);

// A small database of any generation made from a handful of numbers, for
// fuzzing whole databases: forms that share definitions, reports that share
// file names, relationships that cross forms and reports, and record files
// whose lengths lie (sparse tails).
struct DatabaseParameters {
  Generation generation = Generation::DataEase5;
  std::size_t forms = 3;              // application forms, up to 64
  std::size_t definitions = 1;        // distinct definition files, 1 to 8: form i uses i mod this
  std::size_t fieldsPerDefinition = 3;  // 1 to 64
  std::size_t derivationBytes = 10;   // longest derivation, up to 4,000
  bool sharedTexts = false;           // every field points at the first field's texts
  std::size_t reports = 1;            // up to 64
  std::size_t reportFiles = 1;        // distinct report file names, 1 to 4
  // Each relationship: its two sides as numbers; below forms a form, then a
  // report, anything else a name that matches nothing.
  std::vector<std::pair<std::uint8_t, std::uint8_t>> relationships;
  // The last relationship's record this many times more (up to 16,384):
  // identical records, which every output must take as one.
  std::size_t repeatLast = 0;
  std::optional<std::int32_t> catalogueRecordCount;  // the header's count, whatever the entries
  std::int64_t relationshipsSparseTail = 0;          // zero bytes behind the records, up to 8 MiB
  std::int64_t objectsSparseTail = 0;                // DfW: behind the application objects, up to 8 MiB
};

// Writes the database into root + "database/" with the parameters clamped to
// their ranges.
HostileDatabase WriteParameterDatabase(const std::string& root, const DatabaseParameters& parameters);
// The same files into memory, under root + "database/" (whatever memory held
// there before is dropped); bytesOnDisk counts the bytes held, holes left out.
HostileDatabase WriteParameterDatabase(TMemoryFileSource& memory, const std::string& root,
                                       const DatabaseParameters& parameters);

// Makes path a file of `bytes` bytes without writing them (a hole).
void MakeSparseFile(const std::string& path, std::int64_t bytes);

}  // namespace veltrana::testkit
