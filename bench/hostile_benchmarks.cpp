// The shapes of input that once cost more than their size, measured against
// their size: each family reports a fitted complexity (expect "N", or "1"
// for the header-only database list).
//
//   Shared definition   forms naming one definition file, all fields read
//   ReportsRelations    N reports x N relationships naming the last report
//   Replacement         120 matches on one line of a replacement N KiB long
//   DirectoryChurn      N case-insensitive lookups in a directory of N files
//                       that changes between lookups
//   SparseCatalogue     the database list of a sparse dictionary claiming N
//                       records
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <ostream>
#include <sstream>
#include <string>

#include "cli/commands.h"
#include "translation/parser.h"
#include "sql/relationships_writer.h"
#include "translation/translation.h"
#include "dictionary/files.h"
#include "dictionary/model.h"
#include "testkit/hostile_databases.h"
#include "testkit/testkit.h"

using namespace veltrana;
using namespace veltrana::testkit;

namespace {

class NullOutput : public TTextOutput {
 public:
  void Write(std::string_view) override {}
  void Flush() override {}
};

void ReadAllFields(TDEInfoRec& db) {
  for (TFormRec* f = db.GetForms(); f; f = f->Next.get()) {
    try {
      benchmark::DoNotOptimize(f->GetFields());
    } catch (const std::exception&) {
    }
  }
}

void SharedDefinition(benchmark::State& state) {
  TempDir root;
  const HostileDatabase h = WriteSharedDefinitionDatabase(root.Path(), static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    TDEInfoRec db;
    db.SetPath(h.directory);
    db.SetFileName(h.dictionaryFile);
    db.Reload();
    ReadAllFields(db);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(SharedDefinition)->RangeMultiplier(4)->Range(16, 1024)->Complexity()->Unit(benchmark::kMillisecond);

void ReportsRelations(benchmark::State& state) {
  TempDir root;
  const auto n = static_cast<std::size_t>(state.range(0));
  const HostileDatabase h = WriteReportRelationshipsDatabase(root.Path(), n, n);
  for (auto _ : state) {
    TDEInfoRec db;
    db.SetPath(h.directory);
    db.SetFileName(h.dictionaryFile);
    db.Reload();
    NullOutput out;
    WriteRelationships(out, db);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(ReportsRelations)->RangeMultiplier(4)->Range(256, 16384)->Complexity()->Unit(benchmark::kMillisecond);

void Replacement(benchmark::State& state) {
  TTranslationTable table;
  table.SetLines({std::string(static_cast<std::size_t>(state.range(0)) << 10, 'r') + " = a"}, true);
  std::string line;
  for (int i = 0; i < 120; ++i) line += "a ";
  TParser parser;
  TextList out;
  for (auto _ : state) TranslateFieldText(parser, table, TextList{line}, out);
  state.SetComplexityN(state.range(0));
}
BENCHMARK(Replacement)->RangeMultiplier(4)->Range(16, 1024)->Complexity()->Unit(benchmark::kMillisecond);

void DirectoryChurn(benchmark::State& state) {
  TempDir dir;
  const auto n = static_cast<int>(state.range(0));
  for (int i = 0; i < n; ++i) WriteFile(dir.File("FORM" + std::to_string(i) + ".TDF"), "");
  for (auto _ : state) {
    ForgetDirectoryListings();  // one load of the database
    for (int i = 0; i < n; ++i) {
      // Another program's lock file comes and goes.
      WriteFile(dir.File("lock"), "");
      ::unlink(dir.File("lock").c_str());
      benchmark::DoNotOptimize(ResolveFileName(dir.Path(), "form" + std::to_string(i) + ".tdf"));
    }
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(DirectoryChurn)->RangeMultiplier(4)->Range(64, 4096)->Complexity()->Unit(benchmark::kMillisecond);

void SparseCatalogue(benchmark::State& state) {
  TempDir root;
  const HostileDatabase h = WriteSparseCatalogue(root.Path(), static_cast<std::int32_t>(state.range(0)));
  for (auto _ : state) {
    std::ostringstream out;
    ListDatabases(h.directory, out);
    benchmark::DoNotOptimize(out.str());
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(SparseCatalogue)->RangeMultiplier(16)->Range(1 << 10, 1 << 24)->Complexity()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
