// Fuzz target: a dictionary file (rdrr?aaa.dbm), then, when it says
// DataEase for Windows, the application objects file its catalogue names.
//
// Input: catalogue bytes [--8<-- application objects bytes].
#include <cstddef>
#include <cstdint>
#include <sstream>

#include "cli/commands.h"
#include "dictionary/databases.h"
#include "dictionary/errors.h"
#include "dictionary/files.h"
#include "dictionary/model.h"
#include "fuzz/fuzz_support.h"

using namespace veltrana;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> parts = fuzz::SplitParts(data, size, 2);
  const fuzz::TFuzzFiles files;
  const std::string dir = std::string(fuzz::kRoot) + "dict/";
  fuzz::Files().RemoveUnder(dir);
  fuzz::Files().Add(dir + "rdrraaaa.dbm", parts[0]);

  TDEInfoRec db;
  db.SetPath(dir);
  db.SetFileName("rdrraaaa.dbm");
  fuzz::RunReaderStep([&] {
    db.ReadCatalogue();
    if (db.Version == 6) {
      // The objects file goes where the catalogue says it is.
      if (const TFormRec* objects = db.FindForm("Application Objects")) {
        const std::string name = FileNamePart(objects->FileName);
        if (!name.empty() && name != "rdrraaaa.dbm") fuzz::Files().Add(dir + name, parts[1]);
      }
      db.ReadApplicationObjects();
    }
  });
  // What the database list and the form list show of whatever was read.
  std::ostringstream out;
  out << DatabaseItemText(db);
  ListForms(db, out);
  for (const TFormRec* f = db.GetForms(); f; f = f->Next.get()) out << f->FileName.str() << f->FileDate;
  // The JSON dump reads whatever else the catalogue points at (definitions,
  // relationships, reports) and records their errors in the document.
  fuzz::RunReaderStep([&] { InspectDatabase(db, out); });
  return 0;
}
