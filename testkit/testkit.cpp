#include "testkit/testkit.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace veltrana::testkit {

void PutU16(std::string& bytes, std::size_t offset, std::uint16_t value) {
  if (offset + 2 > bytes.size()) return;
  bytes[offset] = static_cast<char>(value & 0xFF);
  bytes[offset + 1] = static_cast<char>(value >> 8);
}

void PutU32(std::string& bytes, std::size_t offset, std::uint32_t value) {
  if (offset + 4 > bytes.size()) return;
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

void PutText(std::string& bytes, std::size_t offset, const std::string& text, std::size_t maxLength) {
  for (std::size_t i = 0; i < text.size() && i < maxLength && offset + i < bytes.size(); ++i)
    bytes[offset + i] = text[i];
}

namespace {

bool IsClassic(std::uint8_t versionByte) { return versionByte >= 1 && versionByte <= 3; }
bool IsV5(std::uint8_t versionByte) { return versionByte == 5 || versionByte == 6; }

std::string ClassicEntry(const CatalogueEntry& e, std::size_t length) {
  std::string r(length, '\0');
  PutU16(r, 0, e.deleted ? 1 : 0);
  PutText(r, 2, e.name + std::string(20, ' '), 20);  // blank-padded
  PutU32(r, 23, e.value1);
  PutU16(r, 27, e.value2);
  PutU32(r, 29, e.value3);
  PutText(r, 37, e.fileName, 16);
  PutU16(r, 53, e.systemForm ? 1 : 0);
  return r;
}

std::string V5Entry(const CatalogueEntry& e, std::size_t length) {
  std::string r(length, '\0');
  PutU16(r, 0, e.deleted ? 1 : 0);
  PutText(r, 3, e.name, 21);
  PutU32(r, 24, e.value1);
  PutU16(r, 28, e.value2);
  PutU32(r, 30, e.value3);
  PutText(r, 40, e.fileName, 16);
  PutText(r, 56, e.secondFileName, 14);
  PutU16(r, 70, e.systemForm ? 1 : 0);
  return r;
}

}  // namespace

Catalogue Catalogue::For(Generation generation, const std::string& name) {
  Catalogue c;
  c.name = name;
  c.versionByte = generation == Generation::DataEase4 ? 3 : 5;
  c.dfwMarker = generation == Generation::DataEaseWindows;
  return c;
}

std::string BuildCatalogue(const Catalogue& c) {
  const std::size_t length = c.recordLength ? *c.recordLength : IsClassic(c.versionByte) ? 64 : IsV5(c.versionByte) ? 96 : 48;
  const std::int32_t count = c.recordCount ? *c.recordCount : static_cast<std::int32_t>(c.entries.size() + 1);

  // Record n lies at n * length. The header is written first and is at
  // least 40 bytes long, so with absurdly short records the entries
  // overwrite its tail, as they would in a real file of that geometry.
  std::string out(std::max<std::size_t>(40, (c.entries.size() + 1) * length), '\0');
  out[2] = static_cast<char>(c.versionByte);
  PutText(out, 3, c.name, 19);
  const std::size_t geometry = IsClassic(c.versionByte) ? 27 : c.versionByte == 5 ? 28 : 22;
  PutU16(out, geometry, static_cast<std::uint16_t>(length));
  PutU32(out, geometry + 2, static_cast<std::uint32_t>(count));
  if (c.dfwMarker) out[39] = ':';

  for (std::size_t n = 1; n <= c.entries.size(); ++n) {
    const auto& e = c.entries[n - 1];
    std::string rec = IsV5(c.versionByte) ? V5Entry(e, std::max<std::size_t>(length, 72))
                                          : ClassicEntry(e, std::max<std::size_t>(length, 55));
    rec.resize(length);
    out.replace(n * length, length, rec);
  }
  return out;
}

std::string BuildApplicationObjects(const std::vector<AppObject>& objects) {
  std::string out;
  for (const auto& o : objects) {
    std::string r(213, '\0');
    r[0] = o.deleted ? 1 : 0;
    PutU16(r, 3, o.updateFlag);
    PutText(r, 5, o.name + std::string(64, ' '), 64);
    PutText(r, 69, o.fileName + std::string(14, ' '), 14);
    PutText(r, 83, o.catalogueForm + std::string(64, ' '), 64);
    PutU16(r, 211, static_cast<std::uint16_t>(o.type));
    out += r;
  }
  return out;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f) throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "veltrana-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary directory");
  path_ = pattern + "/";
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace veltrana::testkit
