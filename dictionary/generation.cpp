// One layout per DataEase generation (see generation.h).
#include "dictionary/generation.h"

namespace veltrana {

//                                                                  kind 0  kind 1  kind 2
const std::array<std::array<const char*, 3>, 2> DefinitionExtensionTable = {{
    {"DBA", "DBF", "DBF"},  // classic
    {"tdf", "tdf", "tde"},  // 5.x and DataEase for Windows
}};

namespace {

// The slots follow from the offsets: the name has 26 - 3 = 23 bytes and the file name 39 - 26 =
// 13.
constexpr ReportDirectoryLayout kClassicReportDirectory{39, 3, 26, "dbf"};
constexpr ReportDirectoryLayout kV5ReportDirectory{40, 4, 27, "tde"};

//  size name slot value1 value2 value3 file second kindFromSecond flags
constexpr CatalogueEntryLayout kClassicEntry{55, 2, 20, 23, 27, 29, 37, 0, false, 53};
constexpr CatalogueEntryLayout kV5Entry{72, 3, 0, 24, 28, 30, 40, 56, true, 70};
// Same offsets as 5.x, but a flags offset of 0 means there are none to read, and the second file
// name does not choose the extension.
constexpr CatalogueEntryLayout kWindowsEntry{72, 3, 0, 24, 28, 30, 40, 56, false, 0};

constexpr GenerationLayout kDataEase4{
    Generation::DataEase4, "4.x  ", 3, 27, kClassicEntry, 224, 34, &kClassicReportDirectory, false,
    DefinitionLayout::Classic, DefinitionLayout::Classic, ".dbs",
};
constexpr GenerationLayout kDataEase5{
    Generation::DataEase5, "5.x  ", 5, 28, kV5Entry, 226, 33, &kV5ReportDirectory, false,
    DefinitionLayout::V5, DefinitionLayout::V5, ".tds",
};
// The null report directory goes with the true flag after it: GetReports tests that flag to choose
// its reader, so the two must change together.
constexpr GenerationLayout kDataEaseWindows{
    Generation::DataEaseWindows, "DfW  ", 5, 28, kWindowsEntry, 226, 33, nullptr, true,
    DefinitionLayout::V5, DefinitionLayout::Classic, ".dbs",
};

}  // namespace

// Matches 3, 5 and 6 only: a stored 1 or 2 gives null unless turned into 3 first. The result
// points to a constant, so nobody frees it.
const GenerationLayout* FindGenerationLayout(std::uint8_t versionCode) {
  switch (versionCode) {
    case VersionCode(Generation::DataEase4): return &kDataEase4;
    case VersionCode(Generation::DataEase5): return &kDataEase5;
    case VersionCode(Generation::DataEaseWindows): return &kDataEaseWindows;
    default: return nullptr;
  }
}

}  // namespace veltrana
