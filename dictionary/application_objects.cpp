// The data file of the DataEase for Windows system form "Application
// Objects": 213-byte records naming the application's forms and reports.
#include "dictionary/application_objects.h"

#include "dictionary/errors.h"
#include "dictionary/files.h"
#include "dictionary/model.h"
#include "util/genutils.h"

namespace veltrana {

namespace {

constexpr std::int64_t kMaxApplicationObjects = 1000000;

}  // namespace

// The offsets join up: 5 + 64 = 69 starts the file name, 69 + 14 = 83 the catalogue form name, and
// the type takes the last two of the 213 bytes. Bytes 147 to 210 are not decoded. A short rec
// raises nothing here, since ByteView gives 0 or an empty text for what it does not hold.
ApplicationObject DecodeApplicationObject(const ByteView& rec) {
  ApplicationObject o;
  o.Deleted = (rec.U8(0) & 1) != 0;
  o.UpdatesCatalogueForm = rec.U16(3) == 1;
  o.Name = TrimBoth(rec.Bytes(5, 64));
  o.FileName = TrimBoth(rec.Bytes(69, 14));
  o.CatalogueFormName = TrimBoth(rec.Bytes(83, 64));
  o.ObjectType = static_cast<std::int16_t>(rec.U16(211));
  o.StoredName = TrimTrailing(rec.Bytes(5, 64));
  o.StoredFileName = TrimTrailing(rec.Bytes(69, 14));
  return o;
}

void ForEachApplicationObject(const std::string& fileName, const std::function<void(const ApplicationObject&)>& visit) {
  TReadOnlyFile file(fileName);
  std::uint8_t bytes[kApplicationObjectSize];
  // A shorter piece at the end is not a record.
  const std::int64_t count = file.Size() / static_cast<std::int64_t>(kApplicationObjectSize);
  // Bounded like the other record files: a sparse file takes little room on
  // disk whatever length it claims.
  if (count > kMaxApplicationObjects)
    throw EDELibError("Invalid application objects " + fileName + ": " + std::to_string(count) +
                      " records are more than the " + std::to_string(kMaxApplicationObjects) +
                      " an application may hold");
  for (std::int64_t i = 0; i < count; ++i) {
    // One buffer serves every record, and visit gets a temporary object, so a visitor copies
    // whatever it wants to keep after it returns.
    file.ReadExact(i * static_cast<std::int64_t>(kApplicationObjectSize), bytes, sizeof bytes);
    visit(DecodeApplicationObject(ByteView(bytes, sizeof bytes)));
  }
}

// The catalogue's forms must be in the list already, because both the data file and each object's
// base form are found there by name. A database without the Application Objects form is left as it
// was.
void TDEInfoRec::ReadApplicationObjects() {
  const TFormRec* objects = FindForm(kApplicationObjectsForm);
  if (!objects) return;
  ForEachApplicationObject(ResolveFileName(Path, objects->FileName), [this](const ApplicationObject& o) {
    if (o.Deleted || o.ObjectType != 1) return;
    TFormRec* base = FindForm(o.CatalogueFormName);
    if (!base) return;
    // FillEntry marks every form of a catalogue without flags as a system form. One live object of
    // type 1 naming the form is enough to clear that, whether the object updates the form or adds
    // another.
    base->SystemForm = false;
    if (o.UpdatesCatalogueForm) {
      base->SecondFileName = o.FileName;
      return;
    }
    auto form = std::make_unique<TFormRec>(this);
    form->Name = o.Name;
    form->CatalogueValue1 = base->CatalogueValue1;
    form->CatalogueValue2 = base->CatalogueValue2;
    form->CatalogueValue3 = base->CatalogueValue3;
    form->CatalogueValue4 = base->CatalogueValue4;
    form->FileName = base->FileName;
    // The link goes straight to the form that owns the data, not through another sharer: if base
    // already shares the data of A, the new form points to A as well.
    form->SharesDataOf = base->SharesDataOf ? base->SharesDataOf : base;
    form->SystemForm = false;
    form->DefinitionKind = 1;
    form->SecondFileName = o.FileName;
    const std::string objectFile = FileNamePart(o.FileName);
    std::uint32_t packed = 0;
    // The date comes from the object's own file, not from the data file shared with base. FileDate
    // keeps its initial value when the name is empty or no date can be had.
    if (!objectFile.empty() && FileDosDateTime(ResolveFileName(Path, objectFile), packed))
      form->FileDate = DecodeDosDateTime(packed);
    form->Next.reset();
    AddForm(std::move(form));
  });
}

}  // namespace veltrana
