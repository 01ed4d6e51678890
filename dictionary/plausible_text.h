// Telling the texts of a DataEase record from random bytes: what the
// readers of the relationships and the report directory warn about.
#pragma once

#include <string>

namespace veltrana {

// No byte below 0x20 and no 0x7F: DataEase stores names as printable bytes.
inline bool IsText(const std::string& bytes) {
  for (const char c : bytes)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  return true;
}

// A name for a warning: ` "NAME"`, or what it is instead of a name.
inline std::string Quoted(const std::string& bytes) {
  if (bytes.empty()) return " (blank)";
  if (!IsText(bytes)) return " (bytes that are not text)";
  return " \"" + bytes + "\"";
}

}  // namespace veltrana
