// Translation speed against the size of the table: a derivation of 2,000
// tokens (two field texts of 1,000, the most one text can hold) through
// tables of 10, 1,000 and 10,000 lines, reported as time per token. The
// plain scan of every line at every token is measured beside it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>

#include "translation/parser.h"
#include "translation/translation.h"
#include "reference_translation.h"

using namespace veltrana;

namespace {

constexpr int kTokensPerText = 1000;
constexpr int kTexts = 2;

std::string Word(std::mt19937& rng, int vocabulary) {
  return "w" + std::to_string(std::uniform_int_distribution<int>(0, vocabulary - 1)(rng));
}

// Entries of one, two and three parts over a vocabulary that grows with the
// table, so that a large table holds many different last parts.
TextList MakeTable(int lines) {
  std::mt19937 rng(7);
  const int vocabulary = std::max(lines, 10);
  TextList table;
  for (int i = 0; i < lines; ++i) {
    std::string line = "R" + std::to_string(i) + " =";
    for (int p = 0; p <= i % 3; ++p) line += (p ? " \\\\ " : " ") + Word(rng, vocabulary);
    table.push_back(line);
  }
  return table;
}

// A derivation in formula shape: words, operators, brackets, twelve tokens
// a line, drawn from the table's vocabulary.
TextList MakeText(int tableLines, unsigned seed) {
  std::mt19937 rng(seed);
  const int vocabulary = std::max(tableLines, 10);
  static const char* const separators[] = {" ", " + ", ", ", " * ", "(", ") "};
  TextList text(1);
  for (int k = 0; k < kTokensPerText; ++k) {
    if (k > 0 && k % 12 == 0) text.emplace_back();
    text.back() += Word(rng, vocabulary) + separators[k % 6];
  }
  return text;
}

void Report(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * kTexts * kTokensPerText);
  // Seconds per token, shown with its unit prefix (n for nanoseconds).
  state.counters["per_token"] = benchmark::Counter(
      kTexts * kTokensPerText, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_TranslateIndexed(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  TTranslationTable table;
  table.SetLines(MakeTable(lines));
  const TextList texts[kTexts] = {MakeText(lines, 1), MakeText(lines, 2)};
  TParser parser;
  TextList out;
  for (auto _ : state) {
    for (const auto& text : texts) {
      TranslateFieldText(parser, table, text, out);
      benchmark::DoNotOptimize(out.data());
    }
  }
  Report(state);
}

void BM_TranslatePlainScan(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  const TextList table = MakeTable(lines);
  const TextList texts[kTexts] = {MakeText(lines, 1), MakeText(lines, 2)};
  TParser parser;
  TextList out;
  for (auto _ : state) {
    for (const auto& text : texts) {
      reference::TranslateFieldText(parser, table, text, out);
      benchmark::DoNotOptimize(out.data());
    }
  }
  Report(state);
}

// Preparing the table after its lines change: parsing every line once.
void BM_PrepareTable(benchmark::State& state) {
  const TextList lines = MakeTable(static_cast<int>(state.range(0)));
  const std::vector<std::string> tokens = {"w1"};
  TTranslationTable table;
  for (auto _ : state) {
    table.SetLines(lines);
    benchmark::DoNotOptimize(table.MatchTranslation(tokens, 1));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(BM_TranslateIndexed)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TranslatePlainScan)->Arg(10)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PrepareTable)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
