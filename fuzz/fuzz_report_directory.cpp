// Fuzz target: a report directory data file (DataEase 4.x and 5.x layouts,
// with the reports' query definitions read), or for DataEase for Windows
// the application objects file its reports come from, against a small
// fixed catalogue.
//
// Input: generation byte (0 4.x, 1 5.x, 2 DfW), then the file's bytes.
#include <cstddef>
#include <cstdint>
#include <sstream>

#include "dictionary/errors.h"
#include "dictionary/model.h"
#include "fuzz/fuzz_support.h"

using namespace veltrana;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const testkit::Generation generation = fuzz::GenerationFromByte(data[0], true);
  const fuzz::TFuzzFiles files;
  const std::string& dir = fuzz::FixedDatabase(generation);
  const std::string file = generation == testkit::Generation::DataEaseWindows ? fuzz::kApplicationObjectsFile
                                                                             : fuzz::kReportDirectoryFile;
  fuzz::Files().Add(dir + file, std::string(reinterpret_cast<const char*>(data + 1), size - 1));

  TDEInfoRec db;
  db.SetPath(dir);
  db.SetFileName(fuzz::kCatalogueFile);
  std::ostringstream out;
  fuzz::RunReaderStep([&] {
    db.Reload();
    for (TReport* r = db.GetReports(); r; r = r->Next.get()) {
      out << r->Name << r->FileName.str() << r->ObjectType;
      if (r->Form)
        for (const TFieldRec* f = r->Form->Fields.get(); f; f = f->Next.get()) out << f->Name.str();
    }
    (void)db.FindReport("Visits");
  });
  for (const TFormRec* f = db.GetForms(); f; f = f->Next.get()) out << f->Name << f->SystemForm << f->FileDate;
  return 0;
}
