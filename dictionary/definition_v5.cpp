// The form definition file of DataEase 5.x and DataEase for Windows ("tdf",
// "tde", and the system forms' ".tds"), and the dispatch that picks the
// reader for a form from its generation's layout (generation.cpp), its name
// and its system-form flag. The layout is a chain of sections like the classic one,
// starting at position 25, or behind a header of 26 + H bytes in files that
// begin with the signature "DETagged". Length fields are W bytes wide (2, or
// 4 in tagged files, of which the first two hold the length), and every
// offset into the text index and the text pool counts from W bytes past the
// section start.
#include <algorithm>

#include "dictionary/application_objects.h"
#include "dictionary/definitions.h"
#include "dictionary/errors.h"
#include "dictionary/files.h"
#include "dictionary/generation.h"
#include "util/genutils.h"

namespace veltrana {

namespace {

// Offsets inside a field record.
constexpr unsigned kNameOffset = 0;
constexpr unsigned kFieldType = 2;
constexpr unsigned kLength = 3;
constexpr unsigned kNumberType = 4;
constexpr unsigned kIntegerWidth = 5;
constexpr unsigned kChoiceEntry = 6;
constexpr unsigned kDescriptorByte = 8;
constexpr unsigned kAttributes = 9;
constexpr unsigned kDescriptorWord = 13;
constexpr unsigned kTextEntry = 15;

bool BeginsWithDollar(const std::string& name) { return !name.empty() && name[0] == '$'; }

}  // namespace

void TFormRec::ReadFields() {
  FieldsWarning.clear();
  const std::uint8_t v = GetVersion();
  const GenerationLayout* generation = FindGenerationLayout(v);
  auto definitions = [&](DefinitionLayout layout) {
    return generation &&
           (generation->FormDefinitions == layout || (SystemForm && generation->SystemFormDefinitions == layout));
  };
  // Above 4.x's code, the database's own forms have 5.x definitions
  // whatever the generation.
  if (v > VersionCode(Generation::DataEase4) &&
      (Name == kApplicationObjectsForm || BeginsWithDollar(Name) || Name == "Dictionary"))
    ReadV5Definition();
  else if (definitions(DefinitionLayout::Classic))
    ReadClassicDefinition();
  else if (UpperText(Name) == "USERS")
    ReadClassicDefinition();
  else if (generation)
    ReadV5Definition();
}

void TFormRec::ReadV5Definition() {
  const std::string base = DefinitionBase(FileName);
  std::string fileName;
  if (SystemForm && (BeginsWithDollar(Name) || Name == "Dictionary"))
    fileName = ResolveFileName(GetPath(), base + DefinitionExtension(DefinitionLayout::V5, 0));
  else if (SystemForm && Name != kApplicationObjectsForm)
    fileName = SystemDefinitionFile(*this, ".tds");
  else
    fileName = ResolveFileName(GetPath(), base + DefinitionExtension(DefinitionLayout::V5, DefinitionKind));

  const TMemoryFile file(fileName);
  TDefinitionExtent extent(file);
  const bool tagged = file.TextAt(0, 8) == "DETagged";
  const unsigned w = tagged ? 4 : 2;
  const std::uint32_t headerEnd = tagged ? 26u + file.WordAt(22) : 25u;
  extent.Expect("its header", headerEnd);
  const std::uint16_t a = Position16(headerEnd);
  DefinitionVersion = 5;

  // The section chain; every position wraps at 65536.
  const std::uint16_t firstSectionLength = file.WordAt(a);
  extent.Expect("its first section", a + w + firstSectionLength);
  const std::uint16_t f = Position16(a + w + firstSectionLength);
  const std::uint16_t fieldTableLength = file.WordAt(f);
  extent.Expect("its field table", f + w + fieldTableLength);
  const std::uint16_t t = Position16(f + w + fieldTableLength);
  const std::uint16_t textIndexLength = file.WordAt(t);
  extent.Expect("its text index", t + w + textIndexLength);
  const std::uint16_t n = Position16(t + w + textIndexLength);
  const std::uint16_t namePoolLength = file.WordAt(n);
  const std::uint16_t x = Position16(n + w + namePoolLength);

  const std::uint16_t pool = Position16(n + w);
  unsigned fieldCount = file.ByteAt(pool);
  unsigned countBytes = 1;
  if (fieldCount == 255 && file.ByteAt(Position16(pool + 1u)) == 0) {
    fieldCount = file.ByteAt(Position16(pool + 2u));
    countBytes = 3;
  }
  // The pool holds at least the field count.
  extent.Expect("its name pool", n + w + std::max(countBytes, unsigned{namePoolLength}));
  extent.Expect("its text pool", x + w + file.WordAt(x));
  FieldsWarning = extent.Warning();
  if (fieldCount == 0) return;
  const unsigned recordSize = fieldTableLength / fieldCount;

  TDefinitionTexts texts(file, extent, Owner ? &Owner->DefinitionTextBytes : nullptr);
  TFieldChain chain;
  for (unsigned i = 0; i < fieldCount; ++i) {
    const std::uint16_t r = Position16(f + w + recordSize * i);
    auto field = std::make_unique<TFieldRec>();
    field->Name = texts.Name(Position16(pool + file.WordAt(Position16(r + kNameOffset))));
    field->FieldType = file.ByteAt(Position16(r + kFieldType));
    field->Length = file.ByteAt(Position16(r + kLength));
    field->NumberType = file.ByteAt(Position16(r + kNumberType));
    field->IntegerWidth = file.ByteAt(Position16(r + kIntegerWidth));

    if (field->FieldType == 8) {
      // A count byte (255: the count stands two bytes further on), a zero
      // byte that is skipped when present, then the texts. A count of 0 is
      // a yes/no field.
      const unsigned c = file.ByteAt(Position16(r + kChoiceEntry));
      const std::uint16_t entry = Position16(t + w + 6u * c);
      extent.Expect("a text index entry", entry + 6u);
      std::uint16_t p = Position16(x + w + file.WordAt(Position16(entry + 4u)));
      extent.Expect("a choice list", p + 1u);
      unsigned count = file.ByteAt(p);
      if (count == 255) {
        extent.Expect("a choice list", p + 3u);
        p = Position16(p + 2u);
        count = file.ByteAt(p);
      }
      if (count == 0) {
        texts.Add(field->Choices, "no");
        texts.Add(field->Choices, "yes");
      } else {
        std::size_t next = p + 1u;
        if (file.View().U8(next) == 0) ++next;
        for (unsigned k = 0; k < count; ++k) next = texts.AddText(next, field->Choices);
      }
    }

    field->DescriptorByte = file.ByteAt(Position16(r + kDescriptorByte));
    const unsigned textEntry = file.ByteAt(Position16(r + kTextEntry));
    SetAttributes(*field, file.ByteAt(Position16(r + kAttributes)));
    field->DescriptorWord = file.WordAt(Position16(r + kDescriptorWord));

    if (textEntry > 0) {
      // The entry number is not bounded by the text index; the entry must
      // still lie inside the file.
      extent.Expect("a text index entry", t + w + 6u * textEntry + 6u);
      for (int k = 0; k < 3; ++k) {
        const std::uint16_t word = file.WordAt(Position16(t + w + 6u * textEntry + 2u * k));
        if (word != 0) texts.AddLines(Position16(x + w + word), field->TextBlock(k));
      }
    }
    chain.Append(std::move(field));
  }
  chain.LinkTo(*this);
  FieldsWarning = extent.Warning();
}

}  // namespace veltrana
