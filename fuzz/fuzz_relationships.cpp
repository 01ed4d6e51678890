// Fuzz target: a relationships data file against a small fixed catalogue
// (DataEase 4.x or 5.x / DataEase for Windows record layout), looked up and
// written out as the relationships listing and the SQL comment block.
//
// Input: generation byte (0 4.x, 1 5.x, 2 DfW), relationships file bytes.
#include <cstddef>
#include <cstdint>

#include "sql/relationships_writer.h"
#include "sql/sql.h"
#include "dictionary/errors.h"
#include "dictionary/model.h"
#include "fuzz/fuzz_support.h"

using namespace veltrana;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const testkit::Generation generation = fuzz::GenerationFromByte(data[0], true);
  const fuzz::TFuzzFiles files;
  const std::string& dir = fuzz::FixedDatabase(generation);
  fuzz::Files().Add(dir + fuzz::kRelationshipsFile, std::string(reinterpret_cast<const char*>(data + 1), size - 1));

  TDEInfoRec db;
  db.SetPath(dir);
  db.SetFileName(fuzz::kCatalogueFile);
  fuzz::RunReaderStep([&] {
    db.Reload();
    TStringOutput out;
    WriteRelationships(out, db);
    TextList lines;
    if (TFormRec* clients = db.FindForm("Clients")) AppendRelationshipsBlock(*clients, lines);
  });
  return 0;
}
