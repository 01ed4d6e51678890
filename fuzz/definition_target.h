// The body of the two definition fuzz targets: the input is a form's
// definition file, read through ReadFields the way the model reads it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sstream>

#include "dictionary/errors.h"
#include "dictionary/model.h"
#include "fuzz/fuzz_support.h"

namespace veltrana::fuzz {

inline void ReadFuzzedDefinition(testkit::Generation generation, const std::uint8_t* data, std::size_t size) {
  const TFuzzFiles files;
  const std::string dir = kRoot;
  Files().Add(dir + FuzzDefinitionFile(generation), std::string(reinterpret_cast<const char*>(data), size));
  TDEInfoRec db;
  db.Version = generation == testkit::Generation::DataEase4 ? 3 : 5;
  db.SetPath(dir);
  auto owned = std::make_unique<TFormRec>(&db);
  TFormRec& form = *owned;
  form.Name = kFuzzForm;
  form.FileName = "FUZZ.DBM";
  db.AddForm(std::move(owned));
  RunReaderStep([&] { form.ReadFields(); });
  // Walk everything read, so that a value left half-made shows.
  std::ostringstream out;
  for (const TFieldRec* f = form.Fields.get(); f; f = f->Next.get()) {
    out << f->Name.str() << int(f->FieldType) << int(f->Length) << int(f->NumberType) << int(f->IntegerWidth)
        << f->Unique << f->Virtual << f->Required << f->DescriptorWord;
    for (int k = 0; k < 3; ++k)
      for (const std::string& line : f->TextBlock(k)) out << line;
    for (const std::string& choice : f->Choices) out << choice;
  }
  (void)form.FindField("Amount");
}

}  // namespace veltrana::fuzz
