// The settings file: an ini file read whole at creation and written whole
// by UpdateFile. Values are kept exactly as they stand in the file (no
// escapes, no quotes removed), so "c:\temp" and a lone "\" survive a read
// and a write. Keys keep their place in the file; new keys go to the end of
// their section in the order they are first written. Section and key names
// ignore the letter case of a-z, as Windows ini files do; of a key written
// twice the first value counts. A zero byte in the file reads as a blank.
#pragma once

#include <memory>
#include <string>

namespace veltrana::ui {

class TIniFile {
 public:
  // Largest settings file that is read; a larger one is treated as empty.
  static constexpr long long kMaxFileSize = 16 * 1024 * 1024;

  // Reads fileName when it exists and can be read; otherwise the settings
  // start empty. Never fails.
  explicit TIniFile(std::string fileName);
  ~TIniFile();
  TIniFile(const TIniFile&) = delete;
  TIniFile& operator=(const TIniFile&) = delete;

  const std::string& FileName() const { return fileName_; }

  // The value of key in section, or defaultValue when the key is missing.
  // A key present with an empty value gives the empty string.
  std::string ReadString(const std::string& section, const std::string& key, const std::string& defaultValue) const;
  // False, the key keeping its value, when value holds a line break or a
  // zero byte, which a line of the file cannot carry.
  bool WriteString(const std::string& section, const std::string& key, const std::string& value);

  // Writes the settings to the file, creating its directory when missing,
  // as a whole or not at all: EInOutError naming the file when that fails,
  // the old file kept.
  void UpdateFile();

 private:
  struct Impl;
  std::string fileName_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace veltrana::ui
