// The classic form definition file (DataEase 4.x, "DBA" and "DBF", and the
// system forms' ".dbs"): a chain of sections, each a 16-bit length followed
// by that many bytes. After one header section (two when the layout code at
// position 2 is above 2) come the field table, the text index (entries of
// three 16-bit text offsets), the name pool (field count, then the names)
// and the text pool (limit and derivation texts, choice lists).
// DecodeClassicDefinition reads one from its bytes alone, through a
// TRecordView; the rest of this file is what both decoders share.
#include <algorithm>
#include <cstring>
#include <utility>

#include "dictionary/definitions.h"
#include "dictionary/errors.h"
#include "dictionary/files.h"
#include "dictionary/generation.h"
#include "dictionary/memory_file.h"
#include "util/genutils.h"

namespace veltrana {

const std::array<SystemFormRow, 10> SystemFormTable = {{
    {"Configuration", "configur"},
    {"Custom Functions", "cdfsform"},
    {"Menus", "menuform"},
    {"Printers", "printers"},
    {"Relationships", "relation"},
    {"Report Directory", "repoform"},
    {"screen styles", "scrstyle"},
    {"users", "userform"},
    {"Locations", "location"},
    {"Masks", "MaskForm"},
}};

// Letter case is ignored, but the stem comes back spelled as in the table, so "MASKS" gives
// "MaskForm". A name without a row gives an empty text, which ForEachDatabaseFile takes as no
// program directory file to list.
std::string SystemFormStem(const std::string& name) {
  for (auto row = SystemFormTable.rbegin(); row != SystemFormTable.rend(); ++row)
    if (UpperText(row->DisplayName) == UpperText(name)) return row->Stem;
  return std::string();
}

//   size  name type length numType intWidth choice descByte attr descWord text
const std::array<ClassicLayoutColumn, 3> ClassicLayoutTable = {{
    {16, 0, 2, 3, 4, 5, 6, 7, 8, 9, 11},
    {18, 0, 2, 3, 4, 5, 6, 7, 8, 12, 14},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
}};

// The record size is not stored; the decoder divides the field table's length by the field count.
// 160 bytes for 10 fields give 16 and column 0, 180 give 18 and column 1. Any other size gives
// column 2, whose zero RecordSize tells the decoder that it has no layout to read by.
std::size_t ClassicLayoutColumnFor(unsigned recordSize) {
  if (recordSize == ClassicLayoutTable[0].RecordSize) return 0;
  if (recordSize == ClassicLayoutTable[1].RecordSize) return 1;
  return 2;
}

// The dot stays in the result, so an extension is appended without one: "ORDERS.DBM" gives
// "ORDERS.". The first dot counts, and a name without a dot gives an empty text.
std::string DefinitionBase(const std::string& fileName) {
  const auto dot = fileName.find('.');
  return dot == std::string::npos ? std::string() : fileName.substr(0, dot + 1);
}

std::string SystemDefinitionFile(const TFormRec& form, const char* extension) {
  const std::string dePath = form.Owner ? form.Owner->GetDEPath() : std::string();
  if (dePath.empty()) throw EDELibError("DEPath is not defined");
  return ResolveFileName(dePath, SystemFormStem(form.Name) + extension);
}

// Each flag is tested by itself, so 0x89 sets Required, Unique and Virtual together. The bits
// 0x04, 0x10, 0x20 and 0x40 are not kept.
void SetAttributes(TFieldRec& field, std::uint8_t attributes) {
  field.Required = (attributes & 0x01) != 0;
  field.AttributeBit1 = (attributes & 0x02) != 0;
  field.Unique = (attributes & 0x08) != 0;
  field.Virtual = (attributes & 0x80) != 0;
}

// Carriage returns separate lines rather than end them, so there is always one line more than
// there are returns: "a\rb\r" adds "a", "b" and an empty line, and an empty text adds one empty
// line. Lines already in the list stay.
void AppendCarriageReturnLines(std::string_view text, TextList& lines) {
  // Each line made once at its size; a new list at its size too.
  if (lines.empty()) {
    std::size_t count = 1;
    for (std::size_t at = text.find('\r'); at != std::string_view::npos; at = text.find('\r', at + 1)) ++count;
    lines.reserve(count);
  }
  for (;;) {
    const std::size_t end = text.find('\r');
    lines.emplace_back(text.substr(0, end));
    if (end == std::string_view::npos) return;
    text.remove_prefix(end + 1);
  }
}

// The view gathers the shortfall from the Expect calls made on it, so the result covers only the
// parts asked for before this call.
std::string TruncationWarning(const TRecordView& view, const std::string& fileName) {
  if (view.Shortfall().empty()) return std::string();
  return "Truncated definition file " + fileName + ": it ends after " + std::to_string(view.Size()) + " bytes, but " +
         view.Shortfall();
}

namespace {

// The zero-terminated text at position, as TRecordView::TextView reads it,
// with ExpectText's check: asked only when the view did not find the text's
// zero byte, which is when the check can fail.
std::string_view CheckedText(TRecordView& view, const char* what, std::size_t position,
                             std::size_t maxLength = static_cast<std::size_t>(-1)) {
  const std::string_view text = view.TextView(position, maxLength);
  const bool ended = position < view.Size() && text.size() < view.Size() - position &&
                     (text.size() < maxLength || view.Bytes().U8(position + text.size()) == 0);
  if (!ended) view.ExpectText(what, position);
  return text;
}

}  // namespace

std::string_view TDefinitionTexts::Name(std::uint16_t position) {
  return CheckedText(view_, "field name", position, decltype(TFieldRec::Name)::Capacity);
}

// Comparing with what is left of the budget, instead of adding first, keeps a huge size from
// wrapping round the check. Two limits apply: one for this file, and one for all forms sharing the
// counter databaseSpent_ points to; a null pointer leaves out the second.
void TDefinitionTexts::Charge(std::size_t bytes) {
  if (bytes > Budget - spent_)
    throw EDELibError("Invalid definition file " + fileName_ + ": its texts add up to more than " +
                      std::to_string(Budget) + " bytes");
  spent_ += bytes;
  if (databaseSpent_) {
    if (bytes > DatabaseBudget - *databaseSpent_)
      throw EDELibError("Cannot read " + fileName_ +
                        ": the definition texts of the database's forms add up to more than " +
                        std::to_string(DatabaseBudget) + " bytes");
    *databaseSpent_ += bytes;
  }
}

void TDefinitionTexts::AddLines(std::uint16_t position, TextList& lines) {
  const std::string_view text = CheckedText(view_, "text", position);
  std::size_t count = 1;
  for (std::size_t at = text.find('\r'); at != std::string_view::npos; at = text.find('\r', at + 1)) ++count;
  Charge(text.size() + count * TextCost);
  AppendCarriageReturnLines(text, lines);  // straight from the file's bytes
}

std::size_t TDefinitionTexts::AddText(std::size_t position, TextList& list) {
  const std::string_view text = CheckedText(view_, "choice text", position);
  Charge(text.size() + TextCost);
  list.emplace_back(text);
  return position + text.size() + 1;
}

void TDefinitionTexts::Add(TextList& list, const std::string& text) {
  Charge(text.size() + TextCost);
  list.push_back(text);
}

// The raw pointer is taken first because the move leaves field empty. Keeping the tail spares a
// walk along the list for each field added.
void TFieldChain::Append(std::unique_ptr<TFieldRec> field) {
  TFieldRec* added = field.get();
  if (tail_)
    tail_->Next = std::move(field);
  else
    head_ = std::move(field);
  tail_ = added;
}

// Moving head_ out leaves it null, and tail_ is cleared with it, so the chain is empty again and
// no later Append writes through a field it no longer owns.
std::unique_ptr<TFieldRec> TFieldChain::Take() {
  tail_ = nullptr;
  return std::move(head_);
}

// Version and warning are stored before the error is raised, so the form keeps them even when its
// fields cannot be used.
void TFormRec::TakeDefinition(DecodedDefinition&& decoded) {
  DefinitionVersion = decoded.Version;
  FieldsWarning = std::move(decoded.Warning);
  if (!decoded.Error.empty()) throw EDELibError(decoded.Error);
  if (!decoded.Fields) return;
  // Pointing at the link rather than at a field lets an empty list and a filled one be extended by
  // the same code; fields already there stay in front.
  std::unique_ptr<TFieldRec>* end = &Fields;
  while (*end) end = &(*end)->Next;
  *end = std::move(decoded.Fields);
}

std::string ClassicDefinitionFile(const TFormRec& form) {
  if (form.SystemForm) {
    const GenerationLayout* generation = form.Owner ? form.Owner->Layout() : nullptr;
    return SystemDefinitionFile(form, generation ? generation->ClassicSystemExtension : ".dbs");
  }
  const std::string base = DefinitionBase(form.FileName);
  return ResolveFileName(form.GetPath(), base + DefinitionExtension(DefinitionLayout::Classic, form.DefinitionKind));
}

// Each section starts where the one before ends: its start, plus 2 for the length word, plus the
// length, kept as a 16-bit position. With a first header of 10 bytes, a second of 20 and a field
// table of 32, s1 is 12, f is 34 and t is 68. An exceeded text budget is returned in Error rather
// than thrown; TakeDefinition raises it.
DecodedDefinition DecodeClassicDefinition(ByteView bytes, const std::string& fileName, std::size_t* databaseTextBytes) {
  DecodedDefinition result;
  TRecordView file(bytes);
  result.Version = file.U8(2);

  // The section chain. The first header holds at least the layout code.
  const std::uint16_t firstHeaderLength = file.U16(0);
  file.Expect("its first header", 2u + std::max(1u, unsigned{firstHeaderLength}));
  const std::uint16_t s1 = TRecordView::Wrap(2u + firstHeaderLength);
  std::uint16_t f = s1;
  if (result.Version > 2) {
    const std::uint16_t secondHeaderLength = file.U16(s1);
    file.Expect("its second header", s1 + 2u + secondHeaderLength);
    f = TRecordView::Wrap(s1 + 2u + secondHeaderLength);
  }
  const std::uint16_t fieldTableLength = file.U16(f);
  file.Expect("its field table", f + 2u + fieldTableLength);
  const std::uint16_t t = TRecordView::Wrap(f + 2u + fieldTableLength);
  const std::uint16_t textIndexLength = file.U16(t);
  file.Expect("its text index", t + 2u + textIndexLength);
  const unsigned entryCount = textIndexLength / 6u;
  const std::uint16_t n = TRecordView::Wrap(t + 2u + textIndexLength);
  const std::uint16_t namePoolLength = file.U16(n);
  // The pool holds at least the field count.
  file.Expect("its name pool", n + 2u + std::max(1u, unsigned{namePoolLength}));
  const std::uint16_t x = TRecordView::Wrap(n + 2u + namePoolLength);
  file.Expect("its text pool", x + 2u + file.U16(x));
  // The count is the first byte of the name pool, and the name offsets in the field records are
  // measured from this same byte.
  const unsigned fieldCount = file.U8(n + 2u);
  // Set already here so that the returns without fields carry the warning too.
  result.Warning = TruncationWarning(file, fileName);

  // Starting with the column that has no layout also keeps a field count of 0 out of the division.
  std::size_t column = 2;
  if (fieldTableLength > 0 && fieldCount > 0) column = ClassicLayoutColumnFor(fieldTableLength / fieldCount);
  const ClassicLayoutColumn& layout = ClassicLayoutTable[column];
  if (fieldCount == 0 || layout.RecordSize == 0) return result;

  TDefinitionTexts texts(file, fileName, databaseTextBytes);
  TFieldChain chain;
  try {
    for (unsigned i = 0; i < fieldCount; ++i) {
      const std::uint32_t r = f + 2u + layout.RecordSize * i;
      auto field = std::make_unique<TFieldRec>();
      field->Name = texts.Name(TRecordView::Wrap(n + 2u + file.U16(r + layout.NameOffset)));
      field->FieldType = file.U8(r + layout.FieldType);
      field->Length = file.U8(r + layout.Length);
      field->NumberType = file.U8(r + layout.NumberType);
      field->IntegerWidth = file.U8(r + layout.IntegerWidth);

      if (field->FieldType == 8) {
        // The third word of text-index entry c locates the choice list: a
        // count byte and that many zero-terminated texts.
        const unsigned c = file.U8(r + layout.ChoiceEntry);
        // Entries take 6 bytes behind the length word: with t at 68, entry 2 starts at 68 + 2 + 12
        // = 82, and its third word is at 86.
        const std::uint16_t entry = TRecordView::Wrap(t + 2u + 6u * c);
        file.Expect("a text index entry", entry + 6u);
        const std::uint16_t list = TRecordView::Wrap(x + 2u + file.U16(entry + 4u));
        file.Expect("a choice list", list + 1u);
        const unsigned count = file.U8(list);
        std::size_t next = list + 1u;
        field->Choices.Edit().reserve(1u + count);
        for (unsigned k = 0; k < count; ++k) next = texts.AddText(next, field->Choices.Edit());
      }

      field->DescriptorByte = file.U8(r + layout.DescriptorByte);
      SetAttributes(*field, file.U8(r + layout.Attributes));
      field->DescriptorWord = file.U16(r + layout.DescriptorWord);

      const unsigned textEntry = file.U8(r + layout.TextEntry);
      // Entry 0 stands for a field without texts, and a number beyond the index is passed over. A
      // 20-byte index has 20 / 6 = 3 entries, so only 1 and 2 are followed.
      if (textEntry > 0 && textEntry < entryCount) {
        for (unsigned k = 0; k < 3; ++k) {
          const std::uint16_t word = file.U16(t + 2u + 6u * textEntry + 2u * k);
          // The entry's three words fill text blocks 0, 1 and 2 in turn; a zero word leaves its
          // block empty.
          if (word != 0) texts.AddLines(TRecordView::Wrap(x + 2u + word), field->TextBlock(static_cast<int>(k)).Edit());
        }
      }
      chain.Append(std::move(field));
    }
  } catch (const EDELibError& e) {
    result.Error = e.what();
    // The fields decoded so far are dropped with the chain, so a caller gets either all fields or
    // none.
    return result;
  }
  result.Fields = chain.Take();
  // Made again because reading the fields, names and texts may have run into further shortfalls
  // since the first check.
  result.Warning = TruncationWarning(file, fileName);
  return result;
}

}  // namespace veltrana
