// The form definition file of DataEase 5.x and DataEase for Windows ("tdf",
// "tde", and the system forms' ".tds"), and the dispatch that picks the
// reader for a form from its generation's layout (generation.cpp), its name
// and its system-form flag. The layout is a chain of sections like the
// classic one, starting at position 25, or behind a header of 26 + H bytes in
// files that begin with the signature "DETagged". Length fields are W bytes wide (2, or
// 4 in tagged files, of which the first two hold the length), and every
// offset into the text index and the text pool counts from W bytes past the
// section start. DecodeV5Definition reads one from its bytes alone.
#include <algorithm>
#include <optional>

#include "dictionary/application_objects.h"
#include "dictionary/definitions.h"
#include "dictionary/errors.h"
#include "dictionary/files.h"
#include "dictionary/generation.h"
#include "dictionary/memory_file.h"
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

std::optional<DefinitionLayout> TFormRec::DefinitionReader() const {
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
    return DefinitionLayout::V5;
  if (definitions(DefinitionLayout::Classic)) return DefinitionLayout::Classic;
  if (UpperText(Name) == "USERS") return DefinitionLayout::Classic;
  if (definitions(DefinitionLayout::V5)) return DefinitionLayout::V5;
  return std::nullopt;
}

void TFormRec::ReadFields() {
  FieldsWarning.clear();
  DefinitionFile.clear();
  const std::optional<DefinitionLayout> layout = DefinitionReader();
  if (!layout) return;
  const std::string fileName = DefinitionFileOf(*layout);
  DefinitionFile = fileName;
  const TMemoryFile file(fileName);
  TakeDefinition(DecodeDefinition(*layout, file.View(), fileName, Owner ? &Owner->DefinitionTextBytes : nullptr));
}

std::string TFormRec::DefinitionFileOf(DefinitionLayout layout) const {
  if (layout == DefinitionLayout::Classic) return ClassicDefinitionFile(*this);
  const std::string base = DefinitionBase(FileName);
  if (SystemForm && (BeginsWithDollar(Name) || Name == "Dictionary"))
    return ResolveFileName(GetPath(), base + DefinitionExtension(DefinitionLayout::V5, 0));
  if (SystemForm && Name != kApplicationObjectsForm) return SystemDefinitionFile(*this, ".tds");
  return ResolveFileName(GetPath(), base + DefinitionExtension(DefinitionLayout::V5, DefinitionKind));
}

DecodedDefinition DecodeDefinition(DefinitionLayout layout, ByteView bytes, const std::string& fileName,
                                   std::size_t* databaseTextBytes) {
  return layout == DefinitionLayout::V5 ? DecodeV5Definition(bytes, fileName, databaseTextBytes)
                                        : DecodeClassicDefinition(bytes, fileName, databaseTextBytes);
}

DecodedDefinition DecodeV5Definition(ByteView bytes, const std::string& fileName, std::size_t* databaseTextBytes) {
  DecodedDefinition result;
  TRecordView file(bytes);
  const bool tagged = file.Text(0, 8) == "DETagged";
  const unsigned w = tagged ? 4 : 2;
  const std::uint32_t headerEnd = tagged ? 26u + file.U16(22) : 25u;
  file.Expect("its header", headerEnd);
  const std::uint16_t a = TRecordView::Wrap(headerEnd);
  result.Version = 5;

  // The section chain.
  const std::uint16_t firstSectionLength = file.U16(a);
  file.Expect("its first section", a + w + firstSectionLength);
  const std::uint16_t f = TRecordView::Wrap(a + w + firstSectionLength);
  const std::uint16_t fieldTableLength = file.U16(f);
  file.Expect("its field table", f + w + fieldTableLength);
  const std::uint16_t t = TRecordView::Wrap(f + w + fieldTableLength);
  const std::uint16_t textIndexLength = file.U16(t);
  file.Expect("its text index", t + w + textIndexLength);
  const std::uint16_t n = TRecordView::Wrap(t + w + textIndexLength);
  const std::uint16_t namePoolLength = file.U16(n);
  const std::uint16_t x = TRecordView::Wrap(n + w + namePoolLength);

  const std::uint16_t pool = TRecordView::Wrap(n + w);
  unsigned fieldCount = file.U8(pool);
  unsigned countBytes = 1;
  if (fieldCount == 255 && file.U8(pool + 1u) == 0) {
    fieldCount = file.U8(pool + 2u);
    countBytes = 3;
  }
  // The pool holds at least the field count.
  file.Expect("its name pool", n + w + std::max(countBytes, unsigned{namePoolLength}));
  file.Expect("its text pool", x + w + file.U16(x));
  result.Warning = TruncationWarning(file, fileName);
  if (fieldCount == 0) return result;
  const unsigned recordSize = fieldTableLength / fieldCount;

  TDefinitionTexts texts(file, fileName, databaseTextBytes);
  TFieldChain chain;
  try {
    for (unsigned i = 0; i < fieldCount; ++i) {
      const std::uint32_t r = f + w + recordSize * i;
      auto field = std::make_unique<TFieldRec>();
      field->Name = texts.Name(TRecordView::Wrap(pool + file.U16(r + kNameOffset)));
      field->FieldType = file.U8(r + kFieldType);
      field->Length = file.U8(r + kLength);
      field->NumberType = file.U8(r + kNumberType);
      field->IntegerWidth = file.U8(r + kIntegerWidth);

      if (field->FieldType == 8) {
        // A count byte (255: the count stands two bytes further on), a zero
        // byte that is skipped when present, then the texts. A count of 0
        // is a yes/no field.
        const unsigned c = file.U8(r + kChoiceEntry);
        const std::uint16_t entry = TRecordView::Wrap(t + w + 6u * c);
        file.Expect("a text index entry", entry + 6u);
        std::uint16_t p = TRecordView::Wrap(x + w + file.U16(entry + 4u));
        file.Expect("a choice list", p + 1u);
        unsigned count = file.U8(p);
        if (count == 255) {
          file.Expect("a choice list", p + 3u);
          p = TRecordView::Wrap(p + 2u);
          count = file.U8(p);
        }
        if (count == 0) {
          texts.Add(field->Choices.Edit(), "no");
          texts.Add(field->Choices.Edit(), "yes");
        } else {
          std::size_t next = p + 1u;
          // Not wrapped: the texts run on from the count.
          if (file.Bytes().U8(next) == 0) ++next;
          field->Choices.Edit().reserve(1u + count);
          for (unsigned k = 0; k < count; ++k) next = texts.AddText(next, field->Choices.Edit());
        }
      }

      field->DescriptorByte = file.U8(r + kDescriptorByte);
      const unsigned textEntry = file.U8(r + kTextEntry);
      SetAttributes(*field, file.U8(r + kAttributes));
      field->DescriptorWord = file.U16(r + kDescriptorWord);

      if (textEntry > 0) {
        // The entry number is not bounded by the text index; the entry must
        // still lie inside the file.
        file.Expect("a text index entry", t + w + 6u * textEntry + 6u);
        for (unsigned k = 0; k < 3; ++k) {
          const std::uint16_t word = file.U16(t + w + 6u * textEntry + 2u * k);
          if (word != 0) texts.AddLines(TRecordView::Wrap(x + w + word), field->TextBlock(static_cast<int>(k)).Edit());
        }
      }
      chain.Append(std::move(field));
    }
  } catch (const EDELibError& e) {
    result.Error = e.what();
    return result;
  }
  result.Fields = chain.Take();
  result.Warning = TruncationWarning(file, fileName);
  return result;
}

}  // namespace veltrana
