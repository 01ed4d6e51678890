// Builds the bytes of DataEase files from plain descriptions. Defaults give
// a well-formed file; every header value can be overridden to build broken
// or hostile ones.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dictionary/generation.h"
#include "util/file_source.h"

namespace veltrana::testkit {

// ---- Dictionary file (rdrr?aaa.dbm) ----

struct CatalogueEntry {
  std::string name;
  std::string fileName;        // stored as given (may carry a directory)
  std::string secondFileName;  // 5.x and DfW layouts only
  bool deleted = false;
  bool systemForm = false;     // form flags bit 0
  std::uint32_t value1 = 0;
  std::uint16_t value2 = 0;
  std::uint32_t value3 = 0;
};

// The dictionary's names of the generations (3, 5 and 6 as version codes).
using veltrana::Generation;

struct Catalogue {
  // Stored version byte: 3 (4.x; 1 and 2 also read as 4.x), 5 (5.x and,
  // with dfwMarker, DataEase for Windows) or anything else.
  std::uint8_t versionByte = 3;
  bool dfwMarker = false;  // ":" at header offset 39
  std::string name;
  std::optional<std::uint16_t> recordLength;  // default: a realistic length for the layout
  std::optional<std::int32_t> recordCount;    // default: entries + 1
  std::vector<CatalogueEntry> entries;

  static Catalogue For(Generation generation, const std::string& name);
};

std::string BuildCatalogue(const Catalogue& catalogue);

// ---- DataEase for Windows "Application Objects" data file ----

struct AppObject {
  std::string name;
  std::string fileName;
  std::string catalogueForm;
  std::int16_t type = 1;         // 1 form, 4 and 6 report
  std::uint16_t updateFlag = 0;  // 1: update the catalogue form instead of adding one
  bool deleted = false;
};

std::string BuildApplicationObjects(const std::vector<AppObject>& objects);

// A DataEase for Windows report: an application object of type 4 or 6.
AppObject ReportObject(const std::string& name, const std::string& fileName, std::int16_t type = 4);

// ---- Relationships data file (system form "Relationships") ----

struct RelationshipSide {
  std::string form;                   // a form's name, or a report's
  std::array<std::string, 3> fields;  // linking fields 1 to 3
  std::string name;                   // blank: the reader takes the form's name
};

struct RelationshipRecord {
  RelationshipSide first;
  RelationshipSide second;
  std::uint8_t flags = 0;  // bit 0 set: deleted; the other bits mean nothing
};

// 224-byte records for DataEase 4.x, 226-byte records for 5.x and DataEase
// for Windows, no header. Every text is cut to its slot (30 bytes for the
// forms of a 4.x record, 29 and 31 for 5.x, 20 for fields and side names);
// a text that fills its slot has no zero byte behind it.
std::string BuildRelationships(Generation generation, const std::vector<RelationshipRecord>& records);

// ---- Report directory data file (system form "Report Directory") ----

struct ReportDirectoryEntry {
  std::string name;
  std::string fileName;    // stored as given (may carry a directory)
  std::uint8_t flags = 0;  // bit 0 set: deleted
};

// 39-byte records for DataEase 4.x, 40-byte records for 5.x, no header; the
// name's slot is 23 bytes and the file name's 13, cut like the relationships'
// texts. DataEase for Windows has no such file (its reports are application
// objects): asking for it throws std::invalid_argument.
std::string BuildReportDirectory(Generation generation, const std::vector<ReportDirectoryEntry>& entries);

// ---- Form definition files ----
//
// Both layouts are a chain of sections (length, then that many bytes):
// header(s), field table, text index, name pool, text pool. The builders lay
// them out consistently from a list of fields: every text block and every
// choice list gets its own text-index entry (entry 0 stays unused), names and
// texts are stored once each, and offset 0 of both pools is never a text.
// The raw values below replace what is written without moving anything, so
// a file can be made to lie about itself.

struct DefinitionField {
  std::string name;
  std::uint8_t type = 1;          // 1 text, 3 number, 4 date, 8 choice
  std::uint8_t length = 10;
  std::uint8_t numberType = 0;    // 0 integer, 1 fixed point, other floating
  std::uint8_t integerWidth = 0;
  std::uint8_t attributes = 0;    // 0x01 required, 0x02, 0x08 unique, 0x80 virtual
  std::uint8_t descriptorByte = 0;
  std::uint16_t descriptorWord = 0;
  std::vector<std::string> choices;  // written as a choice list when type is 8
  // Text blocks as lines, stored joined by carriage returns. No lines: no
  // text; one empty line: an empty text.
  std::vector<std::string> lowerLimit;
  std::vector<std::string> upperLimit;
  std::vector<std::string> derivation;

  std::optional<std::uint16_t> nameOffset;  // raw name offset
  std::optional<std::uint8_t> choiceEntry;  // raw choice entry number
  std::optional<std::uint8_t> textEntry;    // raw text entry number (0 when the field has no text)
  std::optional<std::uint8_t> choiceCount;  // raw count byte of the choice list
  // 5.x only: the count written as 255, 0, count (always so for 255 choices).
  bool choiceCountEscape = false;
  // 5.x only: a zero byte between the count and the texts, which the reader
  // skips. By default written only when the first choice is empty.
  std::optional<bool> choiceZeroAfterCount;
};

// Lengths of the sections after the headers, written in place of the true
// ones; the sections stay where they are.
struct SectionLengthOverrides {
  std::optional<std::uint16_t> fieldTable;
  std::optional<std::uint16_t> textIndex;
  std::optional<std::uint16_t> namePool;
  std::optional<std::uint16_t> textPool;
};

// Classic layout (DataEase 4.x "DBA" / "DBF", system forms ".dbs").
struct ClassicDefinition {
  std::uint8_t layoutCode = 2;         // above 2: a second header section
  std::uint16_t recordSize = 16;       // 16 or 18; under 18 the 16-byte positions are used
  std::uint16_t firstHeaderLength = 12;  // layout code included
  std::uint16_t secondHeaderLength = 8;
  std::uint16_t fieldTablePadding = 0;   // bytes behind the records, counted in the length
  std::uint16_t textIndexPadding = 0;
  std::vector<DefinitionField> fields;
  std::optional<std::uint8_t> fieldCount;  // raw field count byte
  SectionLengthOverrides lengths;
};

std::string BuildClassicDefinition(const ClassicDefinition& definition);

// 5.x / DataEase for Windows layout ("tdf", "tde", system forms ".tds").
struct V5Definition {
  bool tagged = true;                    // begins with "DETagged", 4-byte lengths
  std::uint16_t tagHeaderExtra = 0;      // tagged: H at position 22, the chain starts at 26 + H
  std::uint16_t lengthHighWord = 0;      // tagged: upper half of every 4-byte length
  std::uint16_t recordSize = 24;         // 16 and more hold every value; shorter records are cut
  std::uint16_t firstSectionLength = 8;
  std::uint16_t fieldTablePadding = 0;
  std::uint16_t textIndexPadding = 0;
  bool fieldCountEscape = false;         // field count written as 255, 0, count
  std::vector<DefinitionField> fields;
  std::optional<std::uint8_t> fieldCount;  // raw field count byte (the third byte under the escape)
  SectionLengthOverrides lengths;
};

std::string BuildV5Definition(const V5Definition& definition);

// ---- Files ----

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
// Copies the regular files of the directory dir (ending in a separator;
// not its subdirectories) into memory under the same paths, with their
// modification times, so that the same names read the same from either.
void CopyIntoMemory(const std::string& dir, TMemoryFileSource& memory);

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes. Path() ends in "/".
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + name; }

 private:
  std::string path_;
};

// Little-endian helpers for hand-made fixtures.
void PutU16(std::string& bytes, std::size_t offset, std::uint16_t value);
void PutU32(std::string& bytes, std::size_t offset, std::uint32_t value);
// Copies text into bytes at offset, never past maxLength bytes or the end.
void PutText(std::string& bytes, std::size_t offset, const std::string& text, std::size_t maxLength);

}  // namespace veltrana::testkit
