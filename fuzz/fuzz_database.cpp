// Fuzz target: a whole small database built in memory by the test kit from
// fuzzed numbers (forms sharing definitions, reports sharing file names,
// relationships crossing both, record files whose lengths lie), then every
// command over it: the database list, the form list, the JSON dump, SQL in
// every dialect, BRL and the relationships listing.
//
// Input: one byte each for the generation, forms, definitions, fields per
// definition, derivation length (x 16), shared texts (bit 0), reports and
// report file names; then a catalogue count (4 bytes, used when the next
// byte is odd), the sparse tails of the relationships and objects files
// (2 bytes each, x 128); then two bytes per relationship.
#include <cstddef>
#include <cstdint>
#include <sstream>

#include "cli/commands.h"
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes in(data, size);
  testkit::DatabaseParameters p;
  p.generation = fuzz::GenerationFromByte(in.Next(), true);
  p.forms = in.Next() % 65;
  p.definitions = 1 + in.Next() % 8;
  p.fieldsPerDefinition = 1 + in.Next() % 64;
  p.derivationBytes = in.Next() * 16u;
  p.sharedTexts = (in.Next() & 1) != 0;
  p.reports = in.Next() % 65;
  p.reportFiles = 1 + in.Next() % 4;
  const std::int32_t count = static_cast<std::int32_t>(in.Next32());
  if (in.Next() & 1) p.catalogueRecordCount = count;
  p.relationshipsSparseTail = static_cast<std::int64_t>(in.Next16()) * 128;
  p.objectsSparseTail = static_cast<std::int64_t>(in.Next16()) * 128;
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
  return 0;
}
