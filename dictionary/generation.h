// The DataEase generations: the version codes a dictionary header stores,
// and everything the generations' files differ in, gathered into one layout
// per generation. A database looks its layout up once, from its version
// code; the readers take their offsets and sizes from it instead of asking
// which version they read. Another generation (or a variant layout) is one
// more row in generation.cpp.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace veltrana {

// The version codes as TDEInfoRec::Version holds them. The header stores 3
// for 4.x (1 and 2 also read as 4.x) and 5 for 5.x; DataEase for Windows
// stores 5 too, with its marker beside it.
enum class Generation : std::uint8_t { DataEase4 = 3, DataEase5 = 5, DataEaseWindows = 6 };

constexpr std::uint8_t VersionCode(Generation generation) { return static_cast<std::uint8_t>(generation); }

// The two form definition layouts: the classic file (4.x) and the file of
// 5.x and DataEase for Windows.
enum class DefinitionLayout : std::uint8_t { Classic, V5 };

// Definition file extensions by TFormRec::DefinitionKind (0 ordinary form,
// 1 alternative extension, 2 a report's query form), by layout.
extern const std::array<std::array<const char*, 3>, 2> DefinitionExtensionTable;
inline const char* DefinitionExtension(DefinitionLayout layout, std::uint8_t kind) {
  return DefinitionExtensionTable[static_cast<std::size_t>(layout)][kind < 3 ? kind : 1];
}

// Where a form entry of the catalogue keeps its values.
struct CatalogueEntryLayout {
  std::size_t Size;            // the smallest record that holds every offset below
  std::size_t Name;
  std::size_t NameSlot;        // blank-padded slot of this many bytes; 0: zero-terminated
  std::size_t Value1;          // 32-bit
  std::size_t Value2;          // 16-bit
  std::size_t Value3;          // 32-bit
  std::size_t FileName;
  std::size_t SecondFileName;  // 0: the entry has none
  // The second file name chooses the definition extension: kind 1 when its
  // first eight characters differ from the first file name's.
  bool KindFromSecondFileName;
  // The 16-bit flags (bit 0: system form); 0: none, and every form starts
  // as a system form (the application objects say which are the user's).
  std::size_t Flags;
};

// A record of the "Report Directory" data file. The name's slot ends where
// the file name's begins, and the file name's at the end of the record.
struct ReportDirectoryLayout {
  std::size_t RecordSize;
  std::size_t NameOffset;
  std::size_t FileNameOffset;
  const char* QueryExtension;  // of the report's query definition file
};

struct GenerationLayout {
  Generation Version;
  const char* Label;  // as the list of databases shows it

  // Dictionary file: the version byte its header stores (DataEase for
  // Windows stores 5.x's, with its marker beside it), and where the record
  // length (16-bit) and count (32-bit) stand in a header storing that byte.
  std::uint8_t StoredCode;
  std::size_t GeometryOffset;
  CatalogueEntryLayout Entry;

  // "Relationships" data file: fixed records; the second side's form name
  // starts at RelationshipSecondForm, and everything behind it lies at the
  // same offsets in every generation.
  std::size_t RelationshipRecordSize;
  std::size_t RelationshipSecondForm;

  // "Report Directory" data file; null when the reports are application
  // objects instead.
  const ReportDirectoryLayout* ReportDirectory;
  // DataEase for Windows: forms and reports are listed in the data file of
  // "Application Objects".
  bool ApplicationObjects;

  // The definition layout of the user's forms and of DataEase's system
  // forms, and the extension of a system form's classic definition in the
  // DataEase program directory.
  DefinitionLayout FormDefinitions;
  DefinitionLayout SystemFormDefinitions;
  const char* ClassicSystemExtension;
};

// The layout of a version code; null for a code no generation has.
const GenerationLayout* FindGenerationLayout(std::uint8_t versionCode);

}  // namespace veltrana
