// Every file of the sample databases and of the DataEase program directory,
// truncated at every length and with each single byte flipped, run through
// the readers and every command on top of them (the JSON dump, SQL, BRL and
// relationship output, the database list): no crash and no sanitizer
// report, and each failure an error that names a file of the database.
//
// Arguments: the directory of the sample databases and the DataEase program
// directory, then GoogleTest's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "translation/brl_writer.h"
#include "sql/relationships_writer.h"
#include "sql/sql.h"
#include "dictionary/model.h"
#include "testkit/testkit.h"

using namespace veltrana;
using namespace veltrana::testkit;
namespace fs = std::filesystem;

namespace {

std::string gSamplesDir;
std::string gDEaseDir;

class NullOutput : public TTextOutput {
 public:
  void Write(std::string_view text) override { bytes_ += text.size(); }
  void Flush() override {}
  std::size_t bytes_ = 0;
};

// A copy of one sample database and of the program directory in a fresh
// directory, so that their files can be damaged one at a time.
struct DamageBench {
  explicit DamageBench(const std::string& database) {
    fs::copy(gSamplesDir + "/" + database, dir.Path() + "db", fs::copy_options::recursive);
    fs::copy(gDEaseDir, dir.Path() + "dease", fs::copy_options::recursive);
    for (const auto& entry : fs::directory_iterator(dir.Path() + "db")) files.push_back(entry.path().string());
    // The system forms' definitions: 5.x reads the ".tds" ones, 4.x (and
    // DataEase for Windows, whose are the same files) the ".dbs" ones; they
    // are damaged with the databases that read them, once each.
    const std::string ext = database == "clinic-5x" ? ".tds" : database == "clinic-4x" ? ".dbs" : "";
    if (!ext.empty())
      for (const auto& entry : fs::directory_iterator(dir.Path() + "dease"))
        if (entry.path().extension() == ext) files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
  }

  // Opens the database and runs every command over it. A failure must be
  // one of the library's errors, and its message must name a file inside
  // the bench (or be the one error without a file).
  void RunCommands(const std::string& what) {
    std::ostringstream out;
    NullOutput text;
    TTranslationTable table;
    table.SetText("SUM_OF = sum \\\\ of\r\nCASE WHEN = if\r\n");
    TParser parser;
    auto step = [&](auto&& command) {
      try {
        command();
      } catch (const std::exception& e) {
        const std::string message = e.what();
        if (message.find(dir.Path()) == std::string::npos && message != "DEPath is not defined")
          ADD_FAILURE() << what << ": error without a file name: " << message;
      }
    };
    std::unique_ptr<TDEInfoRec> db;
    step([&] { ListDatabases(dir.Path() + "db", out); });
    step([&] { db = OpenDatabase(dir.Path() + "db", dir.Path() + "dease"); });
    if (!db) return;
    step([&] { InspectDatabase(*db, out); });
    step([&] { WriteAllSQL(*db, out, kDialectANSI, kCaseProper); });
    step([&] { WriteAllBRL(text, *db, parser, table, kDefaultBRLEndOfLine); });
    step([&] { WriteRelationships(text, *db); });
  }

  TempDir dir;
  std::vector<std::string> files;
};

class SampleDamage : public testing::TestWithParam<const char*> {};

TEST_P(SampleDamage, EveryTruncationAndEveryByteFlipGivesAResultOrAnError) {
  DamageBench bench(GetParam());
  ASSERT_GT(bench.files.size(), 5u);
  std::size_t runs = 0;
  for (const std::string& file : bench.files) {
    const std::string original = ReadFile(file);
    const std::string name = fs::path(file).filename().string();
    for (std::size_t n = 0; n < original.size(); ++n) {
      WriteFile(file, original.substr(0, n));
      bench.RunCommands(name + " cut to " + std::to_string(n) + " bytes");
      ++runs;
    }
    for (std::size_t i = 0; i < original.size(); ++i) {
      std::string flipped = original;
      flipped[i] = static_cast<char>(flipped[i] ^ 0xFF);
      WriteFile(file, flipped);
      bench.RunCommands(name + " with byte " + std::to_string(i) + " flipped");
      ++runs;
    }
    WriteFile(file, original);
    if (HasFailure()) return;  // one file's report is enough to act on
  }
  RecordProperty("runs", static_cast<int>(runs));
}

INSTANTIATE_TEST_SUITE_P(Samples, SampleDamage, testing::Values("clinic-4x", "clinic-5x", "clinic-dfw"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s SAMPLES-DIR DEASE-DIR [gtest options]\n", argv[0]);
    return 2;
  }
  gSamplesDir = argv[1];
  gDEaseDir = argv[2];
  return RUN_ALL_TESTS();
}
