/*
 * Builds databases of awkward shape with the testkit builders and puts each one in a directory of
 * its own under the root. The generators prepare the directory, write the dictionary and the files
 * that go with it, and measure the directory last, because the size they return has to include all
 * that was written. Those of fixed shape write straight to disk. The one driven by parameters goes
 * through a FileSink, so the same steps yield either disk files or entries of a memory source.
 * Length that should cost no space comes from extending a file past its data instead of writing
 * zeros.
 */
#include "testkit/hostile_databases.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace veltrana::testkit {

namespace {

// The root is joined as it stands, so it has to end in "/"; the result ends in "/" too, and
// callers append bare file names. An existing directory is accepted and keeps its files, which
// BytesOnDisk then counts as well.
std::string MakeDirectory(const std::string& root, const std::string& name) {
  const std::string dir = root + name + "/";
  std::filesystem::create_directories(dir);
  return dir;
}

// Looks at the direct entries only, without descending. An entry whose size cannot be read adds
// nothing, and the sum goes on.
std::uint64_t BytesOnDisk(const std::string& dir) {
  std::uint64_t total = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
#ifdef _WIN32
    // No holes counted: every byte of the file.
    std::error_code ec;
    // On failure file_size returns the largest unsigned value, so the error code has to be checked
    // before adding.
    const auto size = std::filesystem::file_size(entry.path(), ec);
    if (!ec) total += size;
#else
    // On Linux st_blocks counts units of 512 bytes whatever the file system's own block size. A
    // hole adds nothing, while a file of one byte can count as 4,096.
    struct stat st {};
    if (::stat(entry.path().c_str(), &st) == 0) total += static_cast<std::uint64_t>(st.st_blocks) * 512;
#endif
  }
  return total;
}

// 255 fields; the first holds a derivation of nearly all the room a 16-bit
// file leaves, and every other field's text entry is the first one's.
std::vector<DefinitionField> SharedTextFields(std::size_t textBytes) {
  // The first field has to come first in the list: its texts then take entry 1, the number the
  // other 254 fields refer to.
  std::vector<DefinitionField> fields;
  DefinitionField first{.name = "F0"};
  first.derivation = {std::string(textBytes, 'x')};
  fields.push_back(first);
  for (int i = 1; i < 255; ++i) {
    DefinitionField f{.name = "F" + std::to_string(i)};
    f.textEntry = 1;
    fields.push_back(f);
  }
  return fields;
}

}  // namespace

// The empty file is written first because truncate does not create one. Growing it leaves a range
// that reads as zeros. A negative length makes truncate fail and ends in the exception.
void MakeSparseFile(const std::string& path, std::int64_t bytes) {
  WriteFile(path, "");
  if (::truncate(path.c_str(), static_cast<off_t>(bytes)) != 0) throw std::runtime_error("cannot size " + path);
}

HostileDatabase WriteSharedDefinitionDatabase(const std::string& root, std::size_t forms) {
  const std::string dir = MakeDirectory(root, "shared-definition");
  Catalogue cat = Catalogue::For(Generation::DataEase4, "SHARED");
  // The entries differ in name only. With one file name among them, a single definition file on
  // disk serves any number of forms.
  for (std::size_t i = 0; i < forms; ++i)
    cat.entries.push_back({.name = "Form " + std::to_string(i), .fileName = "SHARED.DBM"});
  WriteFile(dir + "RDRRSAAA.DBM", BuildCatalogue(cat));
  ClassicDefinition definition;
  // 55,000 bytes leave 10,535 of the 65,535 that 16-bit positions reach for the field table and
  // names. A reader that copies the text for each of the 255 fields holds 14,025,000 bytes a form.
  definition.fields = SharedTextFields(55000);
  WriteFile(dir + "SHARED.DBA", BuildClassicDefinition(definition));
  return {dir, "RDRRSAAA.DBM", BytesOnDisk(dir)};
}

// The catalogue knows just one ordinary form, Base. The objects multiply it: each has its own name
// but gives Base as its catalogue form, so they all lead to the one BASE.tdf.
HostileDatabase WriteSharedObjectDefinitionDatabase(const std::string& root, std::size_t objects) {
  const std::string dir = MakeDirectory(root, "shared-objects");
  Catalogue cat = Catalogue::For(Generation::DataEaseWindows, "OBJECTS");
  cat.entries.push_back({.name = "Base", .fileName = "BASE.DBM"});
  cat.entries.push_back({.name = "Application Objects", .fileName = "APPOBJ.DBM"});
  WriteFile(dir + "rdrroaaa.dbm", BuildCatalogue(cat));
  std::vector<AppObject> list;
  for (std::size_t i = 0; i < objects; ++i)
    list.push_back({.name = "Layout " + std::to_string(i), .fileName = "L.DFW", .catalogueForm = "Base"});
  WriteFile(dir + "APPOBJ.DBM", BuildApplicationObjects(list));
  V5Definition definition;
  definition.fields = SharedTextFields(55000);
  WriteFile(dir + "BASE.tdf", BuildV5Definition(definition));
  return {dir, "rdrroaaa.dbm", BytesOnDisk(dir)};
}

// The header is one record, so its size is also the record length. With a header of 200 bytes, a
// count of 1,000 gives a file of 200,000 bytes, of which only the first 200 are written.
HostileDatabase WriteSparseCatalogue(const std::string& root, std::int32_t recordCount) {
  const std::string dir = MakeDirectory(root, "sparse-catalogue");
  Catalogue cat = Catalogue::For(Generation::DataEase4, "SPARSE");
  cat.recordCount = recordCount;
  // With no entries the catalogue is its header record alone.
  const std::string header = BuildCatalogue(cat);
  const std::string path = dir + "RDRRPAAA.DBM";
  // The file is sized before the header goes in, because MakeSparseFile starts from an empty file.
  // Both factors are widened first, so that a large count does not overflow 32 bits.
  MakeSparseFile(path, static_cast<std::int64_t>(recordCount) * static_cast<std::int64_t>(header.size()));
  // "r+b" keeps the length just set; opening with "wb" would cut the file to nothing and lose the
  // hole.
  std::FILE* f = std::fopen(path.c_str(), "r+b");
  if (!f) throw std::runtime_error("cannot open " + path);
  std::fwrite(header.data(), 1, header.size(), f);
  std::fclose(f);
  return {dir, "RDRRPAAA.DBM", BytesOnDisk(dir)};
}

// No object record is written at all: the file reads as zeros from end to end. The length is in
// bytes, so it need not be a whole number of records.
HostileDatabase WriteSparseApplicationObjects(const std::string& root, std::int64_t bytes) {
  const std::string dir = MakeDirectory(root, "sparse-objects");
  Catalogue cat = Catalogue::For(Generation::DataEaseWindows, "SPARSE");
  cat.entries.push_back({.name = "Application Objects", .fileName = "APPOBJ.DBM"});
  WriteFile(dir + "rdrrpaaa.dbm", BuildCatalogue(cat));
  MakeSparseFile(dir + "APPOBJ.DBM", bytes);
  return {dir, "rdrrpaaa.dbm", BytesOnDisk(dir)};
}

HostileDatabase WriteReportRelationshipsDatabase(const std::string& root, std::size_t reports,
                                                 std::size_t relationships) {
  const std::string dir = MakeDirectory(root, "reports-relationships");
  Catalogue cat = Catalogue::For(Generation::DataEase5, "REPORTS");
  cat.entries.push_back({.name = "Relationships", .fileName = "RELATION.DBM", .systemForm = true});
  cat.entries.push_back({.name = "Report Directory", .fileName = "REPOFORM.DBM", .systemForm = true});
  WriteFile(dir + "rdrrraaa.dbm", BuildCatalogue(cat));
  std::vector<ReportDirectoryEntry> entries;
  // Written as i + 1 < reports because reports - 1 would wrap around at zero. Three reports give
  // R0, R1 and Last; zero and one both give Last alone.
  for (std::size_t i = 0; i + 1 < reports; ++i) entries.push_back({.name = "R" + std::to_string(i), .fileName = "A.RPT"});
  entries.push_back({.name = "Last", .fileName = "Z.RPT"});
  WriteFile(dir + "REPOFORM.DBM", BuildReportDirectory(Generation::DataEase5, entries));
  V5Definition definition;
  definition.fields = {{.name = "Key"}};
  // One definition for each report file name: A.TDE stands for all the R reports together, Z.TDE
  // for Last only.
  WriteFile(dir + "A.TDE", BuildV5Definition(definition));
  WriteFile(dir + "Z.TDE", BuildV5Definition(definition));
  std::vector<RelationshipRecord> records(relationships);
  for (auto& r : records) {
    r.first.form = "Last";
    r.second.form = "Last";
  }
  WriteFile(dir + "RELATION.DBM", BuildRelationships(Generation::DataEase5, records));
  return {dir, "rdrrraaa.dbm", BytesOnDisk(dir)};
}

HostileDatabase WriteRepeatedRelationshipDatabase(const std::string& root, std::size_t records) {
  const std::string dir = MakeDirectory(root, "repeated-" + std::to_string(records));
  Catalogue cat = Catalogue::For(Generation::DataEase5, "REPEATED");
  cat.entries.push_back({.name = "Owners", .fileName = "OWNERS.DBM"});
  cat.entries.push_back({.name = "Dogs", .fileName = "DOGS.DBM"});
  cat.entries.push_back({.name = "Relationships", .fileName = "RELATION.DBM", .systemForm = true});
  WriteFile(dir + "rdrraaaa.dbm", BuildCatalogue(cat));
  // kUnique is a bit in the attributes, while kNumber is a plain type number.
  constexpr std::uint8_t kNumber = 3, kUnique = 0x08;
  V5Definition owners;
  owners.fields = {{.name = "Owner No", .type = kNumber, .length = 6, .attributes = kUnique}, {.name = "Name"}};
  WriteFile(dir + "OWNERS.tdf", BuildV5Definition(owners));
  V5Definition dogs;
  // Owner No has the type and length of the owners' key but lacks the unique bit here, so many
  // dogs can share an owner. That makes the link many to one.
  dogs.fields = {{.name = "Dog No", .type = kNumber, .length = 6, .attributes = kUnique},
                 {.name = "Owner No", .type = kNumber, .length = 6}};
  WriteFile(dir + "DOGS.tdf", BuildV5Definition(dogs));
  const RelationshipRecord record{.first = {.form = "Dogs", .fields = {"Owner No"}},
                                  .second = {.form = "Owners", .fields = {"Owner No"}}};
  // The round brackets choose the constructor that takes a count and a value, giving that many
  // copies of one record.
  WriteFile(dir + "RELATION.DBM", BuildRelationships(Generation::DataEase5, std::vector<RelationshipRecord>(records, record)));
  return {dir, "rdrraaaa.dbm", BytesOnDisk(dir)};
}

namespace {

// Appends bytes of zeros to a file without writing them.
void AddSparseTail(const std::string& path, std::int64_t bytes) {
  // A negative count would shorten the file and cut off records, so only growth goes through.
  if (bytes <= 0) return;
  struct stat st {};
  // A file that cannot be examined is left as it is without an error, whereas a failed resize
  // below throws.
  if (::stat(path.c_str(), &st) != 0) return;
  if (::truncate(path.c_str(), st.st_size + static_cast<off_t>(bytes)) != 0)
    throw std::runtime_error("cannot size " + path);
}

// Where a generator's files go: a directory on disk, or a memory source
// (memory set).
struct FileSink {
  // Borrowed, not owned: the source has to outlive the sink. Null selects the disk in each method.
  TMemoryFileSource* memory = nullptr;

  // In memory a directory is only a prefix of the paths. Clearing it keeps, say, DEF3 of an
  // earlier database with more definitions out of this one; the disk branch clears nothing.
  std::string Directory(const std::string& root, const std::string& name) const {
    if (!memory) return MakeDirectory(root, name);
    const std::string dir = root + name + "/";
    memory->RemoveUnder(dir);
    return dir;
  }
  void Write(const std::string& path, const std::string& bytes) const {
    if (memory)
      memory->Add(path, bytes);
    else
      WriteFile(path, bytes);
  }
  // The file has to be written before its tail is added. In memory a path not found is passed
  // over.
  void SparseTail(const std::string& path, std::int64_t bytes) const {
    if (!memory) return AddSparseTail(path, bytes);
    // The optional holds its own copy of the entry, so the longer tail takes effect only when the
    // entry is put back with Add.
    std::optional<TMemoryEntry> file = memory->Find(path);
    if (!file || bytes <= 0) return;
    file->ZeroTail += bytes;
    memory->Add(path, std::move(*file));
  }
  // What the files take: blocks on disk, the bytes held in memory.
  std::uint64_t Bytes(const std::string& dir) const {
    if (!memory) return BytesOnDisk(dir);
    std::uint64_t total = 0;
    // The prefix test keeps files of other directories in the same source out of the sum.
    for (const std::string& path : memory->Paths())
      if (path.starts_with(dir)) total += memory->Find(path)->Bytes.size();
    return total;
  }
};

HostileDatabase WriteParameterDatabase(const FileSink& sink, const std::string& root, const DatabaseParameters& in) {
  // Works on a copy with each number forced into its range, so arbitrary input still gives a
  // database of bounded size.
  DatabaseParameters p = in;
  p.forms = std::min<std::size_t>(p.forms, 64);
  // The lower bound of 1, here and for reportFiles, also protects the i % count expressions below
  // from dividing by zero.
  p.definitions = std::clamp<std::size_t>(p.definitions, 1, 8);
  p.fieldsPerDefinition = std::clamp<std::size_t>(p.fieldsPerDefinition, 1, 64);
  p.derivationBytes = std::min<std::size_t>(p.derivationBytes, 4000);
  p.reports = std::min<std::size_t>(p.reports, 64);
  p.reportFiles = std::clamp<std::size_t>(p.reportFiles, 1, 4);
  p.relationshipsSparseTail = std::clamp<std::int64_t>(p.relationshipsSparseTail, 0, 8 << 20);
  p.objectsSparseTail = std::clamp<std::int64_t>(p.objectsSparseTail, 0, 8 << 20);
  p.repeatLast = std::min<std::size_t>(p.repeatLast, 16384);
  const Generation g = p.generation;
  const bool windows = g == Generation::DataEaseWindows;

  const std::string dir = sink.Directory(root, "database");
  const std::string dictionary = g == Generation::DataEase4 ? "RDRRZAAA.DBM" : "rdrrzaaa.dbm";

  auto formName = [](std::size_t i) { return "Form " + std::to_string(i); };
  auto reportName = [](std::size_t i) { return "Report " + std::to_string(i); };
  auto definitionStem = [](std::size_t d) { return "DEF" + std::to_string(d); };

  Catalogue cat = Catalogue::For(g, "PARAMS");
  for (std::size_t i = 0; i < p.forms; ++i) {
    // Five forms over two definitions use DEF0, DEF1, DEF0, DEF1, DEF0. For Windows just Base 0
    // and Base 1 enter the catalogue, and all five forms become objects later.
    const std::string stem = definitionStem(i % p.definitions);
    // DfW keeps one catalogue form per definition; the others are objects.
    if (windows && i >= p.definitions) continue;
    cat.entries.push_back({.name = windows ? "Base " + std::to_string(i) : formName(i),
                           .fileName = stem + ".DBM",
                           .secondFileName = stem + (windows ? ".DFW" : ".DBA")});
  }
  cat.entries.push_back({.name = "Relationships", .fileName = "RELATION.DBM", .systemForm = !windows});
  if (windows)
    cat.entries.push_back({.name = "Application Objects", .fileName = "APPOBJ.DBM"});
  else
    cat.entries.push_back({.name = "Report Directory", .fileName = "REPOFORM.DBM", .systemForm = true});
  cat.recordCount = p.catalogueRecordCount;
  sink.Write(dir + dictionary, BuildCatalogue(cat));

  // The definitions, in the generation's layout.
  for (std::size_t d = 0; d < p.definitions; ++d) {
    std::vector<DefinitionField> fields;
    for (std::size_t k = 0; k < p.fieldsPerDefinition; ++k) {
      DefinitionField f{.name = "Field " + std::to_string(k)};
      // Field 0 alone carries the long derivation. The others either refer to its entry, which is
      // number 1 because it comes first, or get a short lower limit of their own, such as "2" for
      // field 2.
      if (k == 0) f.derivation = {std::string(p.derivationBytes, 'd'), "line two"};
      else if (p.sharedTexts) f.textEntry = 1;
      else f.lowerLimit = {std::to_string(k)};
      fields.push_back(f);
    }
    const std::string stem = definitionStem(d);
    if (g == Generation::DataEase4) {
      ClassicDefinition c;
      c.fields = fields;
      sink.Write(dir + stem + ".DBA", BuildClassicDefinition(c));
    } else {
      V5Definition v;
      v.fields = fields;
      v.tagged = windows;
      sink.Write(dir + stem + ".tdf", BuildV5Definition(v));
    }
  }

  // Reports: a few file names shared among them, each with a query
  // definition.
  std::vector<DefinitionField> queryFields = {{.name = "Field 0"}};
  // Runs over the file names, not the reports, so these definitions exist even when no report is
  // asked for.
  for (std::size_t f = 0; f < p.reportFiles; ++f) {
    const std::string stem = "RPT" + std::to_string(f);
    if (g == Generation::DataEase4) {
      ClassicDefinition c;
      c.fields = queryFields;
      sink.Write(dir + stem + ".DBF", BuildClassicDefinition(c));
    } else {
      V5Definition v;
      v.fields = queryFields;
      v.tagged = windows;
      sink.Write(dir + stem + (windows ? ".tdf" : ".TDE"), BuildV5Definition(v));
    }
  }
  if (windows) {
    std::vector<AppObject> objects;
    for (std::size_t i = 0; i < p.forms; ++i) {
      const std::string base = "Base " + std::to_string(i % p.definitions);
      // The flag is 1 for the first object on each base only. With five forms and two definitions,
      // Form 0 and Form 1 have it; Form 2 goes back to Base 0 without it.
      objects.push_back({.name = formName(i), .fileName = "L" + std::to_string(i) + ".DFW", .catalogueForm = base,
                         .updateFlag = static_cast<std::uint16_t>(i < p.definitions ? 1 : 0)});
    }
    for (std::size_t i = 0; i < p.reports; ++i)
      objects.push_back(ReportObject(reportName(i), "RPT" + std::to_string(i % p.reportFiles) + ".DFR"));
    sink.Write(dir + "APPOBJ.DBM", BuildApplicationObjects(objects));
    sink.SparseTail(dir + "APPOBJ.DBM", p.objectsSparseTail);
  } else {
    std::vector<ReportDirectoryEntry> entries;
    for (std::size_t i = 0; i < p.reports; ++i)
      entries.push_back({.name = reportName(i), .fileName = "RPT" + std::to_string(i % p.reportFiles) + ".RPT"});
    sink.Write(dir + "REPOFORM.DBM", BuildReportDirectory(g, entries));
  }

  // With 3 forms and 1 report, 0 to 2 name forms, 3 names Report 0, and 4 upwards gives "Nothing".
  // At most 128 numbers are taken, so a byte can always reach past them.
  auto sideName = [&](std::uint8_t n) {
    if (n < p.forms) return formName(n);
    if (n < p.forms + p.reports) return reportName(n - p.forms);
    return std::string("Nothing");
  };
  std::vector<RelationshipRecord> records;
  for (const auto& [first, second] : p.relationships) {
    RelationshipRecord r;
    r.first.form = sideName(first);
    // The two sides spell the first field in different letter case, leave the second side's middle
    // field blank, and name a Field 9 that exists only with ten or more fields.
    r.first.fields = {"Field 0", "field 1", "Field 9"};
    r.second.form = sideName(second);
    r.second.fields = {"FIELD 0", "", "Field 2"};
    // Only bit 1 can be set: sides 1 and 2 give 3 & 2 = 2, sides 0 and 1 give 0.
    r.flags = static_cast<std::uint8_t>((first ^ second) & 2);
    records.push_back(r);
  }
  // back() needs at least one record, hence the test. Two relationships repeated three times make
  // five records.
  if (!records.empty()) records.insert(records.end(), p.repeatLast, records.back());
  sink.Write(dir + "RELATION.DBM", BuildRelationships(g, records));
  sink.SparseTail(dir + "RELATION.DBM", p.relationshipsSparseTail);
  return {dir, dictionary, sink.Bytes(dir)};
}

}  // namespace

// A default FileSink has no memory source, so everything goes to disk.
HostileDatabase WriteParameterDatabase(const std::string& root, const DatabaseParameters& parameters) {
  return WriteParameterDatabase(FileSink(), root, parameters);
}

HostileDatabase WriteParameterDatabase(TMemoryFileSource& memory, const std::string& root,
                                       const DatabaseParameters& parameters) {
  return WriteParameterDatabase(FileSink{.memory = &memory}, root, parameters);
}

}  // namespace veltrana::testkit
