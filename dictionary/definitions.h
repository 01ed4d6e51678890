// Form definition files: the table of DataEase's own system forms, the
// field-record layouts of the classic definition file, and what the classic
// and the 5.x definition readers share.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "dictionary/memory_file.h"
#include "dictionary/model.h"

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

// Positions inside a definition file are 16-bit and wrap at 65536.
inline std::uint16_t Position16(std::uint32_t value) { return static_cast<std::uint16_t>(value & 0xFFFFu); }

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
void AppendCarriageReturnLines(const std::string& text, TextList& lines);

// Notes where a definition file ends before what it promises itself: its
// header, the lengths of its sections, the entries its records point at and
// the texts its offsets locate. Reading stays tolerant (what lies past the
// end reads as 0 or as an empty text, and the form gets the fields that can
// be read); this keeps the first promise in reading order that the file
// does not keep, so that the truncation does not pass silently.
class TDefinitionExtent {
 public:
  explicit TDefinitionExtent(const TMemoryFile& file) : file_(file) {}

  // what (e.g. "its field table") needs the file to hold end bytes. Ends
  // are counted without the 16-bit wrap of positions, so a section that
  // would run past 65,535 bytes is one the file cannot hold.
  void Expect(const char* what, std::uint32_t end);
  // The zero-terminated text (e.g. "field name") at position starts inside
  // the file and has its zero byte there.
  void ExpectText(const char* what, std::size_t position);
  // "Truncated definition file F: ..." naming the file and the first promise
  // it breaks; empty when it breaks none.
  std::string Warning() const;

 private:
  void Note(std::string shortfall);
  const TMemoryFile& file_;
  std::string shortfall_;
};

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

  // Texts that the file does not hold to their end are noted in extent;
  // databaseSpent, when given, is the database's running total, charged
  // along with this file's.
  TDefinitionTexts(const TMemoryFile& file, TDefinitionExtent& extent, std::size_t* databaseSpent = nullptr)
      : file_(file), extent_(extent), databaseSpent_(databaseSpent) {}

  // A field name: the text at position, cut to 20 characters.
  std::string Name(std::uint16_t position);
  // Splits the text at position into lines appended to lines.
  void AddLines(std::uint16_t position, TextList& lines);
  // Appends the text at position to list; returns the position just behind
  // its terminating zero byte (past the end when the file ended first).
  std::size_t AddText(std::size_t position, TextList& list);
  // Appends a fixed text.
  void Add(TextList& list, const std::string& text);

 private:
  void Charge(std::size_t bytes);
  const TMemoryFile& file_;
  TDefinitionExtent& extent_;
  std::size_t* databaseSpent_;
  std::size_t spent_ = 0;
};

// A chain of fields being read, linked to the form only when complete, so
// that a reader that fails leaves the form's field list as it was.
class TFieldChain {
 public:
  void Append(std::unique_ptr<TFieldRec> field);
  // Appends the chain behind the form's existing fields.
  void LinkTo(TFormRec& form);

 private:
  std::unique_ptr<TFieldRec> head_;
  TFieldRec* tail_ = nullptr;
};

}  // namespace veltrana
