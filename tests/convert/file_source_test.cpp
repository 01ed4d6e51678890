// A database read from files held in memory gives every output byte for byte
// as the same database read from disk, in each generation.
#include "util/file_source.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>

#include "convert/conversion.h"
#include "sql/sql_target.h"
#include "dictionary/model.h"
#include "testkit/hostile_databases.h"
#include "testkit/large_database.h"

using namespace veltrana;
using namespace veltrana::testkit;

namespace {

// Every file under dir (relative name -> bytes).
std::map<std::string, std::string> Tree(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    if (e.is_regular_file()) files[std::filesystem::relative(e.path(), dir).string()] = ReadFile(e.path().string());
  return files;
}

struct Converted {
  std::map<std::string, std::string> files;
  std::vector<std::string> errors;
};

// Everything convert writes for the database, in every dialect, read
// through the calling thread's file source.
Converted Convert(const TDatabaseSource& source, const std::string& dePath, const TTranslationTable& table) {
  TempDir out;
  TConvertOptions options;
  options.Table = &table;
  options.DePath = dePath;
  for (const TSQLDialect& d : SQLDialects()) options.Dialects.push_back(d.Code);
  const TDatabaseOutcome outcome = ConvertDatabase(source, out.File("db"), options);
  return {Tree(out.Path()), outcome.Errors};
}

// Puts the object files of a DfW database's forms on disk ("F.DFW" and the
// second layout's "FC.DFW"), so that the added forms' dates come from file
// times.
std::size_t WriteObjectFiles(const LargeDatabase& large) {
  std::size_t written = 0;
  auto db = OpenLargeDatabase(large);
  for (const TFormRec* f = db->GetForms(); f; f = f->Next.get()) {
    const std::string name = f->SecondFileName.str();
    if (!name.ends_with(".DFW")) continue;
    WriteFile(large.directory + name, "");
    WriteFile(large.directory + name.substr(0, name.size() - 4) + "C.DFW", "");
    ++written;
  }
  return written;
}

}  // namespace

TEST(MemoryFileSource, EveryOutputEqualsTheDiskReadInEachGeneration) {
  struct Case {
    Generation generation;
    bool large;  // the generated application (with DataEase's program directory), or the fuzzers' database
  };
  const Case cases[] = {
      {Generation::DataEase4, true},  {Generation::DataEase5, true},  {Generation::DataEaseWindows, true},
      {Generation::DataEase4, false}, {Generation::DataEase5, false}, {Generation::DataEaseWindows, false},
  };
  TTranslationTable table;
  table.SetLines({"SUM = sum \\\\ of", "CURRENT_DATE = current \\ date"}, true);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.generation)) + (c.large ? " large" : " parameters"));
    TempDir root;
    TMemoryFileSource memory;
    TDatabaseSource source;
    std::string dePath;
    if (c.large) {
      const LargeDatabase large =
          WriteLargeDatabase(root.Path(), {.generation = c.generation, .forms = 10, .fields = 150});
      if (c.generation == Generation::DataEaseWindows) {
        ASSERT_GT(WriteObjectFiles(large), 0u);
      }
      source = {large.directory, large.dictionaryFile};
      dePath = large.programDirectory;
      CopyIntoMemory(large.directory, memory);
      CopyIntoMemory(large.programDirectory, memory);
    } else {
      DatabaseParameters p;
      p.generation = c.generation;
      p.forms = 9;
      p.definitions = 3;
      p.fieldsPerDefinition = 7;
      p.derivationBytes = 300;
      p.reports = 5;
      p.reportFiles = 2;
      p.relationships = {{0, 1}, {1, 2}, {2, 9}, {10, 3}, {4, 200}};
      p.relationshipsSparseTail = 5000;
      p.objectsSparseTail = 3000;
      const HostileDatabase onDisk = WriteParameterDatabase(root.Path(), p);
      const HostileDatabase inMemory = WriteParameterDatabase(memory, root.Path(), p);
      ASSERT_EQ(inMemory.directory, onDisk.directory);
      source = {onDisk.directory, onDisk.dictionaryFile};
    }

    const Converted fromDisk = Convert(source, dePath, table);
    ASSERT_GE(fromDisk.files.size(), 7u);
    EXPECT_TRUE(fromDisk.errors.empty()) << fromDisk.errors.front();
    if (c.large && c.generation == Generation::DataEaseWindows) {
      // The object files' times reach the model.
      EXPECT_TRUE(std::regex_search(fromDisk.files.at("db/model.json"), std::regex(R"("fileDate": *[1-9])")));
    }

    // The disk copy goes, so that whatever is read comes from memory.
    std::filesystem::remove_all(root.Path());
    std::filesystem::create_directories(root.Path());
    Converted fromMemory;
    {
      const TScopedFileSource scope(memory);
      fromMemory = Convert(source, dePath, table);
    }
    EXPECT_EQ(fromMemory.errors, fromDisk.errors);
    ASSERT_EQ(fromMemory.files.size(), fromDisk.files.size());
    for (const auto& [name, bytes] : fromDisk.files) EXPECT_EQ(fromMemory.files[name], bytes) << name;
    // Without the source the database is gone.
    EXPECT_FALSE(Convert(source, dePath, table).errors.empty());
  }
}
