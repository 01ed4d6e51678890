#include "ui/ini_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

// Byte strings in, byte strings out: no code-page conversion. Debian's
// header carries the template definitions only with SI_IMPLEMENTATION.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include "dictionary/errors.h"
#include "util/platform.h"

namespace veltrana::ui {

struct TIniFile::Impl {
  // Several values of one key are kept as they stand; the first is the one
  // read, as under Windows, and writing a key replaces them all.
  CSimpleIniA ini{/*isUtf8=*/false, /*multiKey=*/true, /*multiLine=*/false};
};

namespace {

// The whole file, or nothing when it is missing, unreadable, not a regular
// file or larger than the limit.
bool ReadWholeFile(const std::string& path, std::string& bytes) {
  platform::TReadHandle file;
  if (file.Open(path) != 0) return false;
  platform::TFileStatus st;
  if (file.Status(st) != 0 || !st.Regular || st.Size > TIniFile::kMaxFileSize) return false;
  bytes.resize(static_cast<std::size_t>(st.Size));
  std::size_t done = 0;
  while (done < bytes.size()) {
    std::size_t got = 0;
    if (file.ReadAt(static_cast<std::int64_t>(done), bytes.data() + done, bytes.size() - done, got) != 0 || got == 0)
      break;  // the file shrank: keep what was read
    done += got;
  }
  bytes.resize(done);
  return true;
}

}  // namespace

TIniFile::TIniFile(std::string fileName) : fileName_(std::move(fileName)), impl_(std::make_unique<Impl>()) {
  impl_->ini.SetSpaces(false);  // "key=value", as Windows writes them
  std::string bytes;
  if (!ReadWholeFile(fileName_, bytes)) return;
  // The parser stops at a zero byte; read as a blank, it costs nothing that
  // follows it.
  std::replace(bytes.begin(), bytes.end(), '\0', ' ');
  if (impl_->ini.LoadData(bytes.data(), bytes.size()) < 0) impl_->ini.Reset();
}

TIniFile::~TIniFile() = default;

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& defaultValue) const {
  const char* value = impl_->ini.GetValue(section.c_str(), key.c_str(), nullptr);
  return value ? std::string(value) : defaultValue;
}

bool TIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
  // A line break would end the value and start a line of its own (another
  // key); a zero byte would cut it.
  if (value.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) return false;
  impl_->ini.SetValue(section.c_str(), key.c_str(), value.c_str(), nullptr, /*forceReplace=*/true);
  return true;
}

void TIniFile::UpdateFile() {
  std::string text;
  if (impl_->ini.Save(text) < 0) throw EInOutError("Cannot write " + fileName_ + ": " + platform::ErrorText(ENOMEM));
  const std::filesystem::path dir = std::filesystem::path(fileName_).parent_path();
  if (!dir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);  // a failure shows when the file is created
  }
  platform::SaveFile(fileName_, text);
}

}  // namespace veltrana::ui
