// Micro-benchmarks of the conversion core over large synthetic databases:
// opening a catalogue, reading the definitions, BuildTableSQL,
// TranslateFieldText and the three writers. The databases are written once
// per process into temporary directories and removed at exit.
//
// Families that run over 100, 1,000 and 10,000 forms report a fitted
// complexity (expect "N"); the translation families run over tables of 10,
// 1,000 and 10,000 lines and report time per token.
#include <benchmark/benchmark.h>

#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "translation/brl_writer.h"
#include "output/output_file.h"
#include "translation/parser.h"
#include "sql/relationships_writer.h"
#include "sql/sql.h"
#include "translation/translation.h"
#include "dictionary/model.h"
#include "testkit/large_database.h"
#include "testkit/testkit.h"

using namespace veltrana;
using testkit::Generation;

namespace {

// Ties the description of a database to the directory that holds its files: the paths in db are
// usable only as long as dir exists.
struct Fixture {
  testkit::TempDir dir;
  testkit::LargeDatabase db;
};

// The database of the given shape, written on first use.
const testkit::LargeDatabase& Database(Generation generation, std::size_t forms, std::size_t fieldsPerForm,
                                       std::size_t tableLines = 1000) {
  // The key is the full shape, so families that ask for the same shape share one database on disk.
  // Entries are never erased, which keeps the returned references valid until the statics are
  // destroyed at exit.
  static std::map<std::tuple<Generation, std::size_t, std::size_t, std::size_t>, std::unique_ptr<Fixture>> cache;
  // Indexing inserts an empty pointer for a new shape, and that marks it as not yet written. The
  // field count is a total over all forms: 1,000 forms of 50 make 50,000.
  auto& slot = cache[{generation, forms, fieldsPerForm, tableLines}];
  if (!slot) {
    slot = std::make_unique<Fixture>();
    testkit::LargeDatabaseOptions options;
    options.generation = generation;
    options.forms = forms;
    options.fields = forms * fieldsPerForm;
    options.translationLines = tableLines;
    slot->db = testkit::WriteLargeDatabase(slot->dir.Path(), options);
  }
  return slot->db;
}

// Opens the database and reads everything the writers need, so that a
// benchmark of a writer measures the writer.
std::unique_ptr<TDEInfoRec> OpenAndRead(const testkit::LargeDatabase& large) {
  auto db = testkit::OpenLargeDatabase(large);
  // Reads the fields of all but the system forms now, along with the relationships and reports
  // below.
  for (TFormRec* f = db->GetForms(); f; f = f->Next.get())
    if (!f->SystemForm) f->GetFields();
  db->GetRelationships();
  db->GetReports();
  return db;
}

std::string OutputPath() {
  // One directory for the whole process, created on the first call. Each caller gets the same
  // path, so every iteration of every writer replaces the previous output.
  static testkit::TempDir out;
  return out.File("out");
}

const char* GenerationName(Generation g) {
  return g == Generation::DataEase4 ? "4x" : g == Generation::DataEase5 ? "5x" : "dfw";
}

constexpr Generation kGenerations[] = {Generation::DataEase4, Generation::DataEase5, Generation::DataEaseWindows};

// ---- Reading ----

void OpenCatalogue(benchmark::State& state, Generation generation) {
  // Only 5 fields a form, because the definitions are not read here; even 10,000 forms then need
  // just 50,000 fields on disk.
  const auto& large = Database(generation, static_cast<std::size_t>(state.range(0)), 5);
  for (auto _ : state) {
    auto db = testkit::OpenLargeDatabase(large);
    benchmark::DoNotOptimize(db->GetForms());
  }
  state.SetComplexityN(state.range(0));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void ReadDefinitions(benchmark::State& state, Generation generation) {
  const auto& large = Database(generation, static_cast<std::size_t>(state.range(0)), 50);
  for (auto _ : state) {
    // A fresh database object in each iteration makes GetFields do its reading again. Opening and
    // destroying the object are therefore part of the measured time.
    auto db = testkit::OpenLargeDatabase(large);
    for (TFormRec* f = db->GetForms(); f; f = f->Next.get())
      if (!f->SystemForm) benchmark::DoNotOptimize(f->GetFields());
  }
  state.SetComplexityN(state.range(0));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(large.fields));
}

void ReadRelationships(benchmark::State& state, Generation generation) {
  const auto& large = Database(generation, static_cast<std::size_t>(state.range(0)), 50);
  for (auto _ : state) {
    // Opening is kept off the clock, so the time is that of GetRelationships alone.
    state.PauseTiming();
    auto db = testkit::OpenLargeDatabase(large);
    state.ResumeTiming();
    benchmark::DoNotOptimize(db->GetRelationships());
    state.PauseTiming();
    // Destroyed by hand while the timer is paused; left to the end of the scope, the destructor
    // would run on the clock.
    db.reset();
    state.ResumeTiming();
  }
  state.SetComplexityN(state.range(0));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(large.relationships));
}

// ---- Conversion ----

void BuildTableSQLAll(benchmark::State& state, Generation generation) {
  const auto& large = Database(generation, static_cast<std::size_t>(state.range(0)), 50);
  // Done before the loop, so the timed part builds SQL from fields that have already been read.
  auto db = OpenAndRead(large);
  TextList lines;
  for (auto _ : state) {
    for (TFormRec* f = db->GetForms(); f; f = f->Next.get()) {
      if (f->SystemForm || f->Name.empty()) continue;
      BuildTableSQL(*f, lines, kDialectANSI, kCaseDataEase);
      benchmark::DoNotOptimize(lines.data());
    }
  }
  state.SetComplexityN(state.range(0));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(large.fields));
}

// Every lower limit, upper limit and derivation of the 1,000-form database
// through a table of state.range(0) lines; items are tokens.
void TranslateAllTexts(benchmark::State& state) {
  // Here the argument is the length of the translation table, while the database keeps 1,000
  // forms. The cost of a token can thus be compared between tables.
  const auto& large = Database(Generation::DataEase5, 1000, 50, static_cast<std::size_t>(state.range(0)));
  auto db = OpenAndRead(large);
  TTranslationTable table;
  table.LoadFromFile(large.translationTable);
  // These pointers refer to text held by db, which must stay alive and must not be reloaded until
  // the loop is done. The walk below uses Fields directly and relies on OpenAndRead having called
  // GetFields.
  std::vector<const TextList*> texts;
  for (TFormRec* f = db->GetForms(); f; f = f->Next.get())
    for (TFieldRec* field = f->Fields.get(); field; field = field->Next.get())
      for (int k = 0; k < 3; ++k)
        if (!field->TextBlock(k).empty()) texts.push_back(&field->TextBlock(k).lines());
  auto parser = std::make_unique<TParser>();
  TextList translated;
  // An untimed pass adds up the tokens the parser counts in each text. The timed loop handles the
  // same texts, so iterations times this sum is the number of tokens processed.
  std::int64_t tokens = 0;
  for (const TextList* text : texts) {
    TranslateFieldText(*parser, table, *text, translated);
    tokens += parser->Count;
  }
  for (auto _ : state) {
    for (const TextList* text : texts) {
      TranslateFieldText(*parser, table, *text, translated);
      benchmark::DoNotOptimize(translated.data());
    }
  }
  // The counter below divides tokens by time and then inverts the result. With 2,000,000 tokens in
  // 0.5 s the rate is 4,000,000 a second, shown as 250 ns per token.
  state.SetItemsProcessed(state.iterations() * tokens);
  // Seconds per token.
  state.counters["per_token"] = benchmark::Counter(static_cast<double>(state.iterations() * tokens),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// ---- Writers (output into a temporary file) ----

void WriteAllSQLFile(benchmark::State& state) {
  const auto& large = Database(Generation::DataEase5, static_cast<std::size_t>(state.range(0)), 50);
  auto db = OpenAndRead(large);
  std::int64_t bytes = 0;
  for (auto _ : state) {
    // Opening and truncating the file belong to the measured time, as does the flush.
    std::ofstream out(OutputPath(), std::ios::binary | std::ios::trunc);
    WriteAllSQL(*db, out, kDialectANSI, kCaseDataEase);
    out.flush();
    // After the flush the write position equals the file's size. Every iteration writes the same
    // script, so the last value multiplied by the iterations gives the total.
    bytes = out.tellp();
  }
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(state.iterations() * bytes);
}

void WriteAllBRLFile(benchmark::State& state) {
  const auto& large = Database(Generation::DataEase5, 1000, 50, static_cast<std::size_t>(state.range(0)));
  auto db = OpenAndRead(large);
  TTranslationTable table;
  table.LoadFromFile(large.translationTable);
  auto parser = std::make_unique<TParser>();
  for (auto _ : state) {
    TOutputFile out(OutputPath());
    WriteAllBRL(out, *db, *parser, table, kDefaultBRLEndOfLine);
    // Closed inside the loop, so finishing the file is timed along with the writing.
    out.Close();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(large.derivationLines));
}

void WriteRelationshipsFile(benchmark::State& state) {
  const auto& large = Database(Generation::DataEase5, static_cast<std::size_t>(state.range(0)), 50);
  auto db = OpenAndRead(large);
  for (auto _ : state) {
    TOutputFile out(OutputPath());
    WriteRelationships(out, *db);
    out.Close();
  }
  state.SetComplexityN(state.range(0));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(large.relationships));
}

}  // namespace

int main(int argc, char** argv) {
  // Registered at run time to give each generation its own name, such as OpenCatalogue/4x. The
  // multiplier of 10 over 100 to 10,000 runs 100, 1,000 and 10,000 forms, the three points for the
  // linear fit.
  for (const Generation g : kGenerations) {
    const std::string suffix = std::string("/") + GenerationName(g);
    benchmark::RegisterBenchmark(("OpenCatalogue" + suffix).c_str(), OpenCatalogue, g)
        ->RangeMultiplier(10)
        ->Range(100, 10000)
        ->Unit(benchmark::kMillisecond)
        ->Complexity(benchmark::oN);
    // Stops at 1,000 forms, already 50,000 field definitions an iteration, and prints no fitted
    // complexity.
    benchmark::RegisterBenchmark(("ReadDefinitions" + suffix).c_str(), ReadDefinitions, g)
        ->RangeMultiplier(10)
        ->Range(100, 1000)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("ReadRelationships" + suffix).c_str(), ReadRelationships, g)
        ->Arg(1000)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("BuildTableSQL/5x", BuildTableSQLAll, Generation::DataEase5)
      ->RangeMultiplier(10)
      ->Range(100, 10000)
      ->Unit(benchmark::kMillisecond)
      ->Complexity(benchmark::oN);
  benchmark::RegisterBenchmark("TranslateFieldText/table_lines", TranslateAllTexts)
      ->Arg(10)
      ->Arg(1000)
      ->Arg(10000)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("WriteAllSQL", WriteAllSQLFile)
      ->RangeMultiplier(10)
      ->Range(100, 10000)
      ->Unit(benchmark::kMillisecond)
      ->Complexity(benchmark::oN);
  benchmark::RegisterBenchmark("WriteAllBRL/table_lines", WriteAllBRLFile)
      ->Arg(10)
      ->Arg(1000)
      ->Arg(10000)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("WriteRelationships", WriteRelationshipsFile)
      ->RangeMultiplier(10)
      ->Range(100, 10000)
      ->Unit(benchmark::kMillisecond)
      ->Complexity(benchmark::oN);
  // Initialize takes out the arguments the library knows, so whatever remains is a mistake and
  // ends the program. Databases are written only when a benchmark asks for one, so a filtered run
  // creates just the shapes it needs.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
