// Fuzz target: a translation table and a formula text translated through
// it (ParseTranslation, CheckTranslations, TranslateFieldText), and the
// table saved back and read again.
//
// Input: table text --8<-- formula text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "translation/parser.h"
#include "translation/translation.h"

using namespace veltrana;

#include "fuzz/fuzz_support.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "translation target: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> parts = fuzz::SplitParts(data, size, 2);

  TTranslationTable table;
  table.SetText(parts[0]);
  for (const std::string& line : table.Lines()) {
    TTranslation entry;
    const int code = ParseTranslation(line, entry);
    if (code < kTranslationOk || code > kTranslationTooManyParts || entry.PartCount > 3) Fail("bad parse result");
  }

  // The save check keeps the lines, only reordered.
  TextList lines = table.Lines();
  const std::size_t before = lines.size();
  const int illegal = CheckTranslations(lines);
  if (lines.size() != before || illegal < -1 || illegal >= static_cast<int>(before)) Fail("bad check result");

  // Saving gives text that reads back as the same lines.
  TTranslationTable again;
  again.SetText(table.Text());
  if (again.Lines() != table.Lines()) Fail("table text does not read back");

  TParser parser;
  TextList source = SplitTextLines(parts[1]);
  TextList translated;
  TranslateFieldText(parser, table, source, translated);
  // In place, as the BRL writer may do it.
  TranslateFieldText(parser, table, source, source);
  if (source != translated) Fail("in-place translation differs");

  parser.SetText(parts[1]);
  parser.Tokenize();
  for (std::size_t n = 1; n <= parser.Count; ++n) (void)parser.GetToken(n);
  return 0;
}
