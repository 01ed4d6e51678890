// Records of the DataEase for Windows "Application Objects" data file,
// shared by the form reader and the report reader.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "dictionary/byte_view.h"

namespace veltrana {

inline constexpr std::size_t kApplicationObjectSize = 213;
inline constexpr const char* kApplicationObjectsForm = "Application Objects";

struct ApplicationObject {
  bool Deleted = false;
  bool UpdatesCatalogueForm = false;  // 16-bit value 1 at offset 3
  std::string Name;                   // offset 5, 64 bytes
  std::string FileName;               // offset 69, 14 bytes
  std::string CatalogueFormName;      // offset 83, 64 bytes
  std::int16_t ObjectType = 0;        // offset 211: 1 form, 4 and 6 report
  // The object name and file name with only their trailing blanks and zero
  // bytes removed: a report keeps the leading blanks of its stored name.
  std::string StoredName;
  std::string StoredFileName;
};

// Text fields lose leading blanks and trailing blanks and zero bytes (the
// Stored texts only the trailing ones).
ApplicationObject DecodeApplicationObject(const ByteView& record);

// Calls visit for every whole 213-byte record of the file, in file order.
void ForEachApplicationObject(const std::string& fileName, const std::function<void(const ApplicationObject&)>& visit);

}  // namespace veltrana
