// Fuzz target: a whole small database built in memory by the test kit from
// fuzzed numbers (forms sharing definitions, reports sharing file names,
// relationships crossing both, one of them repeated in up to 16,384
// identical records, record files whose lengths lie), then every command
// over it: the database list, the form list, the JSON dump, SQL in every
// dialect, BRL, the relationships listing, `convert` with every dialect
// (into a folder under TMPDIR) and the data dictionary page. Every step is
// linear in the records: the runner's -timeout catches one that is not.
//
// Input: one byte each for the generation, forms, definitions, fields per
// definition, derivation length (x 2), shared texts (bit 0), reports and
// report file names; then a catalogue count (4 bytes, used when the next
// byte is odd), the sparse tails of the relationships and objects files
// (2 bytes each, x 128), the repeats of the last relationship (2 bytes, up
// to 16,384: quadratic work at that size takes minutes, linear work well
// under the runner's 10 seconds even with the sanitizers); then two bytes
// per relationship.
#include <cstddef>
#include <cstdint>
#include <sstream>

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "cli/commands.h"
#include "convert/conversion.h"
#include "pages/data_dictionary.h"
#include "translation/brl_writer.h"
#include "translation/parser.h"
#include "sql/relationships_writer.h"
#include "sql/sql.h"
#include "translation/translation.h"
#include "dictionary/model.h"
#include "fuzz/fuzz_support.h"
#include "testkit/hostile_databases.h"

using namespace veltrana;

namespace {

class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t Next() { return at_ < size_ ? data_[at_++] : 0; }
  std::uint32_t Next32() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(Next()) << (8 * i);
    return v;
  }
  std::uint16_t Next16() { return static_cast<std::uint16_t>(Next() | (Next() << 8)); }
  bool More() const { return at_ < size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

class CountingOutput : public TTextOutput {
 public:
  void Write(std::string_view text) override { bytes += text.size(); }
  void Flush() override {}
  std::size_t bytes = 0;
};

// One folder for every input's outputs, made once under TMPDIR (the runner
// points it at a memory file system) and removed at exit.
std::string& ScratchDirectory() {
  static std::string dir;
  return dir;
}

std::string OutputFolder() {
  if (ScratchDirectory().empty()) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/veltrana-fuzz-convert-XXXXXX";
    if (!mkdtemp(pattern.data())) std::abort();
    ScratchDirectory() = pattern;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(ScratchDirectory(), ignored);
    });
  }
  return ScratchDirectory() + "/db";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes in(data, size);
  testkit::DatabaseParameters p;
  p.generation = fuzz::GenerationFromByte(in.Next(), true);
  p.forms = in.Next() % 65;
  p.definitions = 1 + in.Next() % 8;
  p.fieldsPerDefinition = 1 + in.Next() % 64;
  p.derivationBytes = in.Next() * 2u;
  p.sharedTexts = (in.Next() & 1) != 0;
  p.reports = in.Next() % 65;
  p.reportFiles = 1 + in.Next() % 4;
  const std::int32_t count = static_cast<std::int32_t>(in.Next32());
  if (in.Next() & 1) p.catalogueRecordCount = count;
  p.relationshipsSparseTail = static_cast<std::int64_t>(in.Next16()) * 128;
  p.objectsSparseTail = static_cast<std::int64_t>(in.Next16()) * 128;
  p.repeatLast = in.Next16();
  while (in.More() && p.relationships.size() < 256) p.relationships.emplace_back(in.Next(), in.Next());

  const fuzz::TFuzzFiles files;
  const testkit::HostileDatabase h =
      testkit::WriteParameterDatabase(fuzz::Files(), std::string(fuzz::kRoot) + "whole/", p);

  std::ostringstream out;
  fuzz::RunReaderStep([&] { ListDatabases(h.directory, out); });
  TDEInfoRec db;
  db.SetPath(h.directory);
  db.SetFileName(h.dictionaryFile);
  if (!fuzz::RunReaderStep([&] { db.Reload(); })) return 0;
  ListForms(db, out);
  fuzz::RunReaderStep([&] { InspectDatabase(db, out); });
  for (const TSQLDialect& dialect : SQLDialects())
    if (!dialect.IsMigration()) fuzz::RunReaderStep([&] { WriteAllSQL(db, out, dialect.Code, kCaseProper); });
  CountingOutput text;
  TParser parser;
  TTranslationTable table;
  table.SetLines({"SUM = sum \\\\ of", "X = Field 0"}, true);
  fuzz::RunReaderStep([&] { WriteAllBRL(text, db, parser, table, '\\'); });
  fuzz::RunReaderStep([&] { WriteRelationships(text, db); });

  // convert reads the database afresh; its errors are its outcome's.
  TConvertOptions options;
  for (const TSQLDialect& dialect : SQLDialects())
    if (*dialect.Name) options.Dialects.push_back(dialect.Code);
  options.Table = &table;
  ConvertDatabase({h.directory, h.dictionaryFile}, OutputFolder(), options);

  TDEInfoRec fresh;
  fresh.SetPath(h.directory);
  fresh.SetFileName(h.dictionaryFile);
  if (!fuzz::RunReaderStep([&] { fresh.Reload(); })) return 0;
  TDictionaryOptions page;
  page.Table = &table;
  // The whole-database drawing shows every relationship; a Graphviz run per
  // form would make each input cost seconds under the sanitizers.
  page.FormDiagrams = false;
  TDictionaryReport problems;
  fuzz::RunReaderStep([&] { BuildDataDictionaryPages(fresh, page, &problems); });
  return 0;
}

// Graphviz and fontconfig make their caches on the first drawing, which
// takes seconds under the sanitizers: done once here, before the runner
// times each input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::uint8_t first[] = {1, 3, 1, 3, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0x1f, 0, 1, 1, 0};
  LLVMFuzzerTestOneInput(first, sizeof first);
  return 0;
}
