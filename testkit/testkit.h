// Builds the bytes of DataEase files from plain descriptions. Defaults give
// a well-formed file; every header value can be overridden to build broken
// or hostile ones.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

enum class Generation { DataEase4, DataEase5, DataEaseWindows };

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

// ---- Files ----

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);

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
