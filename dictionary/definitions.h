// Form definition files: the table of DataEase's own system forms, the
// field-record layouts of the classic definition file, the two decoders
// (bytes in, fields out) and what they share. Reading a form's definition
// (which file, which decoder) is TFormRec::ReadFields, in definition_v5.cpp.
#pragma once

#include <array>
#include <string_view>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "dictionary/byte_view.h"
#include "dictionary/model.h"
#include "dictionary/record_view.h"

namespace veltrana {

// A DataEase system form and the stem of its definition file in the
// DataEase program directory.
struct SystemFormRow {
  const char* DisplayName;
  const char* Stem;
};

extern const std::array<SystemFormRow, 10> SystemFormTable;

// The stem of the system form named name (letter case of a-z ignored), or
// an empty text when DataEase has no system form of that name.
std::string SystemFormStem(const std::string& name);

// Positions of a field's values inside a classic field record, by record
// size. A record size the layout does not know gets the all-zero column,
// whose record size of 0 means "read no field".
struct ClassicLayoutColumn {
  std::uint8_t RecordSize;
  std::uint8_t NameOffset;  // 16-bit
  std::uint8_t FieldType;
  std::uint8_t Length;
  std::uint8_t NumberType;
  std::uint8_t IntegerWidth;
  std::uint8_t ChoiceEntry;
  std::uint8_t DescriptorByte;
  std::uint8_t Attributes;
  std::uint8_t DescriptorWord;  // 16-bit
  std::uint8_t TextEntry;
};

// Column 0: 16-byte records; column 1: 18-byte records; column 2: any other.
extern const std::array<ClassicLayoutColumn, 3> ClassicLayoutTable;
std::size_t ClassicLayoutColumnFor(unsigned recordSize);

// ---- Shared by the two definition readers ----

// The part of a form's file name up to and including its first "."; empty
// when the name has no ".".
std::string DefinitionBase(const std::string& fileName);

// The definition file of a system form in the DataEase program directory:
// DEPath + stem + extension. Raises EDELibError "DEPath is not defined" when
// the directory is not set.
std::string SystemDefinitionFile(const TFormRec& form, const char* extension);

// Sets the field's flags from the attribute byte.
void SetAttributes(TFieldRec& field, std::uint8_t attributes);

// Appends the lines of text to lines: a carriage return ends a line (an
// empty one included), every other byte (a line feed too) stays in its
// line, and the text's end ends the last line, so n carriage returns give
// n + 1 lines. (Formula text from outside is split by convert's
// SplitTextLines, which also ends lines at LF and CR LF.)
void AppendCarriageReturnLines(std::string_view text, TextList& lines);

// What a definition file holds, decoded from its bytes alone.
struct DecodedDefinition {
  std::unique_ptr<TFieldRec> Fields;  // in file order
  std::uint8_t Version = 0;           // the layout code (5 for every 5.x file)
  // "Truncated definition file F: it ends after N bytes, but ..." naming the
  // first promise the file breaks (its header, the lengths of its sections,
  // the entries its records point at, the texts its offsets locate); empty
  // when it breaks none. Reading stays tolerant: what lies past the end
  // reads as 0 or as an empty text, and Fields holds what can be read.
  std::string Warning;
  // Set when the texts exceed a budget (TDefinitionTexts): Fields is then
  // empty, and Warning says what the file's sections promised.
  std::string Error;
};

// The truncation warning (DecodedDefinition::Warning) for what view has
// noted of the file named fileName; empty when it noted nothing.
std::string TruncationWarning(const TRecordView& view, const std::string& fileName);

// The decoders of the two layouts: pure functions of the file's bytes (at
// most TMemoryFile::MaxSize) and its name (for the messages). The texts
// kept are charged to databaseTextBytes, the running total of the
// database's definitions, when it is given.
DecodedDefinition DecodeClassicDefinition(ByteView bytes, const std::string& fileName,
                                          std::size_t* databaseTextBytes = nullptr);
// The decoder of the layout.
DecodedDefinition DecodeDefinition(DefinitionLayout layout, ByteView bytes, const std::string& fileName,
                                   std::size_t* databaseTextBytes = nullptr);
// The classic definition file of a form (TFormRec::DefinitionFileOf).
std::string ClassicDefinitionFile(const TFormRec& form);
DecodedDefinition DecodeV5Definition(ByteView bytes, const std::string& fileName,
                                     std::size_t* databaseTextBytes = nullptr);

// Copies texts out of a definition file. Every text kept is charged to a
// budget, so that a hostile file whose text indices all point at its longest
// text cannot make the model grow without bound: a well-formed file keeps
// far less than the budget, and exceeding it raises EDELibError.
class TDefinitionTexts {
 public:
  static constexpr std::size_t Budget = 16u << 20;
  // What one kept text costs beyond its bytes (the string object itself).
  static constexpr std::size_t TextCost = 32;

  // The texts of all the definitions of one database together: many forms
  // may name one definition file, and each reads it again.
  static constexpr std::size_t DatabaseBudget = 128u << 20;

  // Texts that the file does not hold to their end are noted in view;
  // fileName names the file in the errors; databaseSpent, when given, is
  // the database's running total, charged along with this file's.
  TDefinitionTexts(TRecordView& view, const std::string& fileName, std::size_t* databaseSpent = nullptr)
      : view_(view), fileName_(fileName), databaseSpent_(databaseSpent) {}

  // A field name: the text at position, cut to 20 characters; a view into
  // the file's bytes.
  std::string_view Name(std::uint16_t position);
  // Splits the text at position into lines appended to lines.
  void AddLines(std::uint16_t position, TextList& lines);
  // Appends the text at position to list; returns the position just behind
  // its terminating zero byte (past the end when the file ended first).
  std::size_t AddText(std::size_t position, TextList& list);
  // Appends a fixed text.
  void Add(TextList& list, const std::string& text);

 private:
  void Charge(std::size_t bytes);
  TRecordView& view_;
  const std::string& fileName_;
  std::size_t* databaseSpent_;
  std::size_t spent_ = 0;
};

// A chain of fields being read, handed over only when complete, so that a
// reader that fails leaves the form's field list as it was.
class TFieldChain {
 public:
  void Append(std::unique_ptr<TFieldRec> field);
  // The chain, leaving this one empty.
  std::unique_ptr<TFieldRec> Take();

 private:
  std::unique_ptr<TFieldRec> head_;
  TFieldRec* tail_ = nullptr;
};

}  // namespace veltrana
