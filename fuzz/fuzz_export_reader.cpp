// Fuzz target: an export file of a form of three fields (a number, a text,
// a date), its layout decided by the sniffer, then every record read with
// that layout and with one the first byte chooses, through a small read
// size so that records cross buffer refills, and every value typed.
//
// Input: a byte choosing delimiter, quote, header and fixed layout; the
// file's bytes.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "load/export_reader.h"
#include "load/value_rules.h"
#include "testkit/testkit.h"

using namespace veltrana;

namespace {

const std::string& ScratchFile() {
  static const std::string path = [] {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/veltrana-fuzz-export-" + std::to_string(::getpid());
  }();
  static const bool removedAtExit = [] { return std::atexit([] { ::unlink(ScratchFile().c_str()); }) == 0; }();
  (void)removedAtExit;
  return path;
}

void ReadAll(const std::string& path, const TExportFormat& format, std::size_t chunk) {
  TColumnRule rules[3];
  rules[0].Kind = TColumnRule::TKind::Decimal;
  rules[0].Precision = 6;
  rules[0].Scale = 2;
  rules[1].Kind = TColumnRule::TKind::Text;
  rules[1].MaxChars = 5;
  rules[1].Choices = {"One", "Two"};
  rules[2].Kind = TColumnRule::TKind::Date;
  TValueOptions options;
  std::string out, reason;
  TExportReader reader(path, format, chunk);
  TExportRecord record;
  while (reader.Next(record))
    for (std::size_t i = 0; i < record.Values.size(); ++i) TypeValue(rules[i % 3], record.Values[i], options, out, reason);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t choice = data[0];
  const std::string& path = ScratchFile();
  testkit::WriteFile(path, std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  const std::vector<std::string> names = {"No", "Name", "Date"};
  const std::vector<std::size_t> widths = {4, 5, 8};
  try {
    const TSniffResult sniffed = SniffExportFormat(path, names, widths);
    ReadAll(path, sniffed.Format, 64);
  } catch (const ELoadError&) {
  }
  TExportFormat format;
  format.Delimiter = ",;\t|"[choice & 3];
  format.Quote = (choice & 4) ? '\0' : (choice & 8) ? '\'' : '"';
  format.Header = choice & 16;
  if (choice & 32) {
    format.Layout = TExportFormat::TLayout::Fixed;
    format.Slices = {{0, 4}, {4, 5}, {9u + (choice >> 6u), 8}};
  }
  try {
    ReadAll(path, format, 1u + (choice >> 5u));
  } catch (const ELoadError&) {
  }
  return 0;
}
