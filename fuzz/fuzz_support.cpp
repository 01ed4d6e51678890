/*
 * Supplies the inputs and the error check of the fuzz targets: it cuts one input into parts,
 * writes small databases into the shared memory source and judges the errors readers raise.
 * FixedDatabase puts the pieces together, passing the field lists and sample records through the
 * testkit builders and adding the resulting files once per generation. A target calls it first and
 * then adds its fuzzed file over the fixed one, in that order, because the first call clears the
 * directory. The memory source and the list of databases already written last as long as the
 * process.
 */
#include "fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

namespace veltrana::fuzz {

using testkit::Generation;

std::vector<std::string> SplitParts(const std::uint8_t* data, std::size_t size, std::size_t maxParts) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> parts;
  std::size_t start = 0;
  // The + 1 keeps a place for the remainder. With maxParts 2, "a--8<--b--8<--c" gives "a" and
  // "b--8<--c": the last part keeps any later separators.
  while (parts.size() + 1 < maxParts) {
    const std::size_t at = input.find(kPartSeparator, start);
    if (at == std::string_view::npos) break;
    parts.emplace_back(input.substr(start, at - start));
    start = at + kPartSeparator.size();
  }
  // After a separator at the very end, start equals the input's size, where substr gives an empty
  // part and does not throw.
  parts.emplace_back(input.substr(start));
  parts.resize(maxParts);
  return parts;
}

// SplitParts with the same count undoes this as long as no earlier separator arises inside a part
// or across a join. An empty last part still gets its separator: {"a", ""} becomes "a--8<--".
std::string JoinParts(const std::vector<std::string>& parts) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += kPartSeparator;
    out += parts[i];
  }
  return out;
}

// Made on the first call and kept between inputs, so a file stays until it is added again or
// removed; targets must replace what they fuzz on each run.
TMemoryFileSource& Files() {
  static TMemoryFileSource files;
  return files;
}

// Byte 5 gives DataEaseWindows with withWindows (remainder 2) and DataEase5 without it (remainder
// 1); the default case is reached only with withWindows.
Generation GenerationFromByte(std::uint8_t byte, bool withWindows) {
  switch (byte % (withWindows ? 3 : 2)) {
    case 0:
      return Generation::DataEase4;
    case 1:
      return Generation::DataEase5;
    default:
      return Generation::DataEaseWindows;
  }
}

// Reversed by GenerationFromByte only when withWindows is true: without it, the 2 for
// DataEaseWindows comes back as DataEase4.
std::uint8_t GenerationByte(Generation generation) {
  return generation == Generation::DataEase4 ? 0 : generation == Generation::DataEase5 ? 1 : 2;
}

std::string FuzzDefinitionFile(Generation generation) {
  return generation == Generation::DataEase4 ? "FUZZ.DBA" : "FUZZ.TDF";
}

namespace {

using testkit::DefinitionField;

// "Client No", "Name" and "Balance" are named by FixedRelationships, so rename them in both
// places.
const std::vector<DefinitionField>& ClientFields() {
  static const std::vector<DefinitionField> fields = [] {
    std::vector<DefinitionField> f(3);
    f[0].name = "Client No";
    f[0].type = 3;
    f[0].length = 6;
    f[0].attributes = 0x08;
    f[1].name = "Name";
    f[1].length = 30;
    f[1].attributes = 0x01;
    f[2].name = "Balance";
    f[2].type = 3;
    f[2].length = 10;
    f[2].numberType = 1;
    f[2].integerWidth = 7;
    f[2].derivation = {"sum of Invoices", "Amount"};
    return f;
  }();
  return fields;
}

// "Client No" has the same type and length here as in ClientFields, the two being the ends of one
// relationship.
const std::vector<DefinitionField>& PetFields() {
  static const std::vector<DefinitionField> fields = [] {
    std::vector<DefinitionField> f(3);
    f[0].name = "Pet No";
    f[0].type = 3;
    f[0].length = 6;
    f[0].attributes = 0x08;
    f[1].name = "Client No";
    f[1].type = 3;
    f[1].length = 6;
    f[1].lowerLimit = {"1"};
    f[2].name = "Species";
    f[2].type = 8;
    f[2].choices = {"Dog", "Cat", "Bird"};
    return f;
  }();
  return fields;
}

// DataEase5 and DataEaseWindows share one builder and differ only in the tagged flag.
std::string Definition(Generation generation, const std::vector<DefinitionField>& fields) {
  if (generation == Generation::DataEase4) {
    testkit::ClassicDefinition d;
    d.fields = fields;
    return testkit::BuildClassicDefinition(d);
  }
  testkit::V5Definition d;
  d.fields = fields;
  d.tagged = generation == Generation::DataEaseWindows;
  return testkit::BuildV5Definition(d);
}

std::string DefinitionName(Generation generation, const std::string& stem) {
  return stem + (generation == Generation::DataEase4 ? ".DBA" : ".TDF");
}

}  // namespace

// Names here must match the catalogue entries and field lists. "Visits" is a report, not a form,
// and its "Pet No" comes from the query definition that FixedDatabase writes.
std::string FixedRelationships(Generation generation) {
  testkit::RelationshipRecord clientsPets;
  clientsPets.first.form = "Clients";
  clientsPets.first.fields = {"Client No", "", ""};
  clientsPets.second.form = "Pets";
  clientsPets.second.fields = {"Client No", "", ""};
  testkit::RelationshipRecord fuzzClients;
  fuzzClients.first.form = kFuzzForm;
  fuzzClients.first.fields = {"Name", "Amount", ""};
  fuzzClients.first.name = "Owner";
  fuzzClients.second.form = "Clients";
  fuzzClients.second.fields = {"Name", "Balance", ""};
  testkit::RelationshipRecord reportPets;
  reportPets.first.form = "Visits";
  reportPets.first.fields = {"Pet No", "", ""};
  reportPets.second.form = "Pets";
  reportPets.second.fields = {"Pet No", "", ""};
  // Copied from clientsPets so that the two records differ in nothing but their flags.
  testkit::RelationshipRecord deleted = clientsPets;
  deleted.flags = 1;
  return testkit::BuildRelationships(generation, {clientsPets, fuzzClients, reportPets, deleted});
}

std::string FixedReportDirectory(Generation generation) {
  return testkit::BuildReportDirectory(generation, {{.name = "Visits", .fileName = "VISITS.RPT"},
                                                    {.name = "Empty", .fileName = "C:\\REP\\EMPTY.RPT"},
                                                    {.name = "Gone", .fileName = "GONE.RPT", .flags = 1}});
}

std::string FixedApplicationObjects() {
  std::vector<testkit::AppObject> objects;
  // Each catalogueForm repeats an entry name from FixedDatabase; "Clients" is named again by
  // "Client Card" below, so two objects share one form.
  for (const char* form : {"Clients", "Pets", kFuzzForm})
    objects.push_back({.name = form, .fileName = std::string(form) + ".DFW", .catalogueForm = form, .updateFlag = 1});
  objects.push_back({.name = "Client Card", .fileName = "CLICARD.DFW", .catalogueForm = "Clients"});
  objects.push_back(testkit::ReportObject("Visits", "VISITS.DFR", 4));
  objects.push_back(testkit::ReportObject("  Totals", "TOTALS.DFR", 6));
  return testkit::BuildApplicationObjects(objects);
}

// "Name" and "Amount" must stay, since FixedRelationships links them to "Name" and "Balance" of
// Clients.
std::string SampleFuzzDefinition(Generation generation) {
  std::vector<DefinitionField> f(6);
  f[0].name = "Invoice No";
  f[0].type = 3;
  f[0].length = 8;
  f[0].attributes = 0x08;
  f[1].name = "Name";
  f[1].length = 30;
  f[1].attributes = 0x01;
  f[1].lowerLimit = {"A"};
  f[1].upperLimit = {"zz"};
  f[2].name = "Amount";
  f[2].type = 3;
  f[2].length = 12;
  f[2].numberType = 1;
  f[2].integerWidth = 9;
  f[2].derivation = {"if Qty > 0 then", "  sum of Lines Price", "else 0 end"};
  f[3].name = "Due-Date";
  f[3].type = 4;
  f[3].length = 8;
  f[3].derivation = {"current date + 30"};
  f[4].name = "Paid";
  f[4].type = 8;
  f[4].choices = {"no", "part", "yes"};
  f[5].name = "Note";
  f[5].length = 60;
  f[5].attributes = 0x80;
  f[5].derivation = {"lookup Clients Name"};
  return Definition(generation, f);
}

// The returned reference stays valid for the whole process, because std::map does not move its
// elements when others are inserted. Later calls return early and do not restore files a target
// has replaced.
const std::string& FixedDatabase(Generation generation) {
  static std::map<Generation, std::string> written;
  auto it = written.find(generation);
  if (it != written.end()) return it->second;

  const std::string dir = std::string(kRoot) + (generation == Generation::DataEase4   ? "db4x/"
                                               : generation == Generation::DataEase5 ? "db5x/"
                                                                                     : "dbdfw/");
  TMemoryFileSource& files = Files();
  files.RemoveUnder(dir);
  testkit::Catalogue cat = testkit::Catalogue::For(generation, "Fuzz Clinic");
  auto entry = [&](const std::string& name, const std::string& file, bool system) {
    cat.entries.push_back({.name = name, .fileName = file, .secondFileName = file, .systemForm = system});
  };
  entry("Clients", "CLIENTS.DBM", false);
  entry("Pets", "PETS.DBM", false);
  entry(kFuzzForm, "FUZZ.DBM", false);
  entry("Relationships", kRelationshipsFile, true);
  if (generation == Generation::DataEaseWindows)
    entry("Application Objects", kApplicationObjectsFile, false);
  else
    entry("Report Directory", kReportDirectoryFile, true);
  files.Add(dir + kCatalogueFile, testkit::BuildCatalogue(cat));
  files.Add(dir + DefinitionName(generation, "CLIENTS"), Definition(generation, ClientFields()));
  files.Add(dir + DefinitionName(generation, "PETS"), Definition(generation, PetFields()));
  files.Add(dir + kRelationshipsFile, FixedRelationships(generation));
  if (generation == Generation::DataEaseWindows) {
    files.Add(dir + kApplicationObjectsFile, FixedApplicationObjects());
  } else {
    files.Add(dir + kReportDirectoryFile, FixedReportDirectory(generation));
    // The report "Visits" has a query definition; "Empty" has none.
    std::vector<DefinitionField> query(1);
    query[0].name = "Pet No";
    query[0].type = 3;
    query[0].length = 6;
    // The query definition takes the report's stem with its own extension, not the one
    // DefinitionName gives to forms.
    files.Add(dir + (generation == Generation::DataEase4 ? "VISITS.DBF" : "VISITS.TDE"),
                       Definition(generation, query));
  }
  // Recorded only after every file is added, so a call that throws midway is followed by a full
  // rebuild.
  return written.emplace(generation, dir).first->second;
}

}  // namespace veltrana::fuzz

namespace veltrana::fuzz {

// Returning means the error is acceptable, and RunReaderStep then yields false. The root may stand
// anywhere in the message, while the error without a file must match in full.
void CheckReaderError(const std::exception& error) {
  const std::string message = error.what();
  if (message == "DEPath is not defined") return;
  if (message.find(kRoot) != std::string::npos) return;
  std::fprintf(stderr, "error without a file name: %s\n", message.c_str());
  std::abort();
}

}  // namespace veltrana::fuzz
