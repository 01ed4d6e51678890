/*
 * Builds the byte images of catalogue, application object, relationship, report directory and form
 * definition files in memory from plain structs, and moves such bytes to and from disk. Records
 * start as zero-filled strings of fixed length, and fields are then put at fixed offsets, low byte
 * first. A definition is assembled in dependency order: texts and names are laid out first,
 * because the field table stores their entry numbers and offsets, and the sections are joined
 * last. Optional members of the input structs replace a computed count, length or offset without
 * changing the content it describes, so inconsistent files can be produced too.
 */
#include "testkit/testkit.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "util/platform.h"

namespace veltrana::testkit {

// Writes both bytes or neither: a value that would cross the end of the string is dropped silently
// and the string never grows. 0x1234 is stored as 34 12.
void PutU16(std::string& bytes, std::size_t offset, std::uint16_t value) {
  if (offset + 2 > bytes.size()) return;
  bytes[offset] = static_cast<char>(value & 0xFF);
  bytes[offset + 1] = static_cast<char>(value >> 8);
}

void PutU32(std::string& bytes, std::size_t offset, std::uint32_t value) {
  if (offset + 4 > bytes.size()) return;
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Adds no terminator and leaves the rest of the field as it was, so callers rely on a zero-filled
// record or pad the text themselves. Text beyond maxLength or the end of the string is cut off.
void PutText(std::string& bytes, std::size_t offset, const std::string& text, std::size_t maxLength) {
  for (std::size_t i = 0; i < text.size() && i < maxLength && offset + i < bytes.size(); ++i)
    bytes[offset + i] = text[i];
}

namespace {

// A version byte outside this range and that of IsV5, such as 4, makes BuildCatalogue use 48-byte
// records with the classic entry layout.
bool IsClassic(std::uint8_t versionByte) { return versionByte >= 1 && versionByte <= 3; }
bool IsV5(std::uint8_t versionByte) { return versionByte == 5 || versionByte == 6; }

std::string ClassicEntry(const CatalogueEntry& e, std::size_t length) {
  std::string r(length, '\0');
  PutU16(r, 0, e.deleted ? 1 : 0);
  // Padding before the cut fills the 20 bytes exactly whatever the name's length, and byte 22
  // stays zero behind them.
  PutText(r, 2, e.name + std::string(20, ' '), 20);  // blank-padded
  PutU32(r, 23, e.value1);
  PutU16(r, 27, e.value2);
  PutU32(r, 29, e.value3);
  PutText(r, 37, e.fileName, 16);
  PutU16(r, 53, e.systemForm ? 1 : 0);
  return r;
}

// Unlike the classic entry, the name is padded with zeros. It may fill bytes 3 to 23 completely,
// in which case value1 follows without a zero between them.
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
  // DataEase 5 and DataEase for Windows share version byte 5; only the marker tells their
  // catalogues apart.
  c.versionByte = generation == Generation::DataEase4 ? 3 : 5;
  c.dfwMarker = generation == Generation::DataEaseWindows;
  return c;
}

std::string BuildCatalogue(const Catalogue& c) {
  const std::size_t length = c.recordLength ? *c.recordLength : IsClassic(c.versionByte) ? 64 : IsV5(c.versionByte) ? 96 : 48;
  // The header counts as a record, hence the one added. An explicit recordCount changes just the
  // number stored, not how many entries are written.
  const std::int32_t count = c.recordCount ? *c.recordCount : static_cast<std::int32_t>(c.entries.size() + 1);

  // Record n lies at n * length. The header is written first and is at
  // least 40 bytes long, so with absurdly short records the entries
  // overwrite its tail, as they would in a real file of that geometry.
  std::string out(std::max<std::size_t>(40, (c.entries.size() + 1) * length), '\0');
  out[2] = static_cast<char>(c.versionByte);
  PutText(out, 3, c.name, 19);
  // Version 6 shares the entry layout and 96-byte default of version 5 but keeps its geometry at
  // 22. For version 3 with two entries, byte 27 holds length 64, byte 29 holds count 3, and the
  // result is 192 bytes long.
  const std::size_t geometry = IsClassic(c.versionByte) ? 27 : c.versionByte == 5 ? 28 : 22;
  PutU16(out, geometry, static_cast<std::uint16_t>(length));
  PutU32(out, geometry + 2, static_cast<std::uint32_t>(count));
  if (c.dfwMarker) out[39] = ':';

  for (std::size_t n = 1; n <= c.entries.size(); ++n) {
    const auto& e = c.entries[n - 1];
    // The entry is built at full size and then cut to the record length. Building it short would
    // lose whole numbers: at length 54 PutU16 would drop the flag at 53, while cutting keeps its
    // low byte.
    std::string rec = IsV5(c.versionByte) ? V5Entry(e, std::max<std::size_t>(length, 72))
                                          : ClassicEntry(e, std::max<std::size_t>(length, 55));
    rec.resize(length);
    // The record has exactly the length it replaces, so the later records do not shift.
    out.replace(n * length, length, rec);
  }
  return out;
}

std::string BuildApplicationObjects(const std::vector<AppObject>& objects) {
  std::string out;
  for (const auto& o : objects) {
    // Records follow each other without a header, so no objects give an empty string. The three
    // texts are blank-padded and adjoin at 5, 69 and 83; bytes 147 to 210 stay zero.
    std::string r(213, '\0');
    r[0] = o.deleted ? 1 : 0;
    PutU16(r, 3, o.updateFlag);
    PutText(r, 5, o.name + std::string(64, ' '), 64);
    PutText(r, 69, o.fileName + std::string(14, ' '), 14);
    PutText(r, 83, o.catalogueForm + std::string(64, ' '), 64);
    // The cast keeps the bit pattern, so a type of -1 is stored as FF FF.
    PutU16(r, 211, static_cast<std::uint16_t>(o.type));
    out += r;
  }
  return out;
}

AppObject ReportObject(const std::string& name, const std::string& fileName, std::int16_t type) {
  AppObject o;
  o.name = name;
  o.fileName = fileName;
  o.type = type;
  return o;
}

std::string BuildRelationships(Generation generation, const std::vector<RelationshipRecord>& records) {
  const bool classic = generation == Generation::DataEase4;
  const std::size_t length = classic ? 224 : 226;
  // The second form's name starts one byte later in the classic layout, which leaves the first
  // name 30 bytes there and 29 otherwise. Both names must end before the field names at 64.
  const std::size_t secondForm = classic ? 34 : 33;
  std::string out;
  for (const auto& rec : records) {
    std::string r(length, '\0');
    r[0] = static_cast<char>(rec.flags);
    PutText(r, 4, rec.first.form, secondForm - 4);
    PutText(r, secondForm, rec.second.form, 64 - secondForm);
    const RelationshipSide* sides[2] = {&rec.first, &rec.second};
    for (std::size_t s = 0; s < 2; ++s) {
      // Field names are interleaved, so the two sides of a pair lie next to each other: pair 1 has
      // its first side at 104 and its second at 124. The three pairs end at 184, where the side
      // names begin.
      for (std::size_t j = 0; j < 3; ++j) PutText(r, 64 + 40 * j + 20 * s, sides[s]->fields[j], 20);
      PutText(r, 184 + 20 * s, sides[s]->name, 20);
    }
    out += r;
  }
  return out;
}

std::string BuildReportDirectory(Generation generation, const std::vector<ReportDirectoryEntry>& entries) {
  if (generation == Generation::DataEaseWindows)
    throw std::invalid_argument("DataEase for Windows keeps its reports among the application objects");
  const bool classic = generation == Generation::DataEase4;
  // The newer record has one more byte in front and is otherwise the same: the name gets 23 bytes
  // and the file name 13 in both.
  const std::size_t length = classic ? 39 : 40;
  const std::size_t nameOffset = classic ? 3 : 4;
  const std::size_t fileNameOffset = classic ? 26 : 27;
  std::string out;
  for (const auto& e : entries) {
    std::string r(length, '\0');
    r[0] = static_cast<char>(e.flags);
    PutText(r, nameOffset, e.name, fileNameOffset - nameOffset);
    PutText(r, fileNameOffset, e.fileName, length - fileNameOffset);
    out += r;
  }
  return out;
}

namespace {

// Throws instead of letting the cast wrap, since a pool of 65536 bytes would otherwise be recorded
// as length 0.
std::uint16_t Fit16(std::size_t value, const char* what) {
  if (value > 0xFFFF) throw std::length_error(std::string("definition file too large: ") + what + " exceeds 16 bits");
  return static_cast<std::uint16_t>(value);
}

std::uint8_t Fit8(std::size_t value, const char* what) {
  if (value > 0xFF) throw std::length_error(std::string("definition file too large: ") + what + " exceeds 8 bits");
  return static_cast<std::uint8_t>(value);
}

void AppendU16(std::string& out, std::uint16_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>(value >> 8);
}

// A section: its length in width bytes (the first two hold the 16-bit
// length, a 4-byte field carries high in the other two), then the content.
void AppendSection(std::string& out, const std::string& content, std::optional<std::uint16_t> rawLength,
                   std::size_t width, std::uint16_t high, const char* what) {
  // A raw length is written as given and skips the 16-bit check; the content still follows in
  // full.
  AppendU16(out, rawLength ? *rawLength : Fit16(content.size(), what));
  if (width == 4) AppendU16(out, high);
  out += content;
}

// Carriage returns separate the lines and none follows the last, so a single line is stored
// unchanged.
std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += '\r';
    text += lines[i];
  }
  return text;
}

std::string ChoiceList(const DefinitionField& f, bool v5) {
  // The limit applies only when the count is derived from the list; an explicit count may go with
  // any number of choices.
  if (!f.choiceCount && f.choices.size() > 255) throw std::length_error("more than 255 choices");
  const auto count = f.choiceCount ? *f.choiceCount : static_cast<std::uint8_t>(f.choices.size());
  std::string out;
  if (v5) {
    // With 255 choices the count byte is itself FF, so the escape FF 00 goes first and the list
    // starts FF 00 FF. The explicit length 2 keeps the zero in the string.
    if (f.choiceCountEscape || (!f.choiceCount && f.choices.size() == 255)) out += std::string("\xFF\0", 2);
    out += static_cast<char>(count);
    // An empty first choice gets an extra zero after the count unless the caller decides
    // otherwise: an empty choice and "Yes" give 02 00 00, then Yes and its zero.
    if (f.choiceZeroAfterCount.value_or(!f.choices.empty() && f.choices[0].empty())) out += '\0';
  } else {
    out += static_cast<char>(count);
  }
  for (const auto& c : f.choices) out += c + '\0';
  return out;
}

// The text index, the text pool and each field's entry numbers.
struct TextSections {
  std::string index;
  std::string pool;
  // One element per field, in field order; 0 means the field has no entry.
  std::vector<std::uint8_t> textEntry, choiceEntry;
};

// Each index entry is three 16-bit pool offsets: lower limit, upper limit, derivation. A first
// field with lower limit "1" and derivation lines "a" and "b" gets entry 1 with words 1, 0, 3, and
// the pool is then 7 bytes long. If its type is 8, its choices start at 7 under entry 2.
TextSections BuildTextSections(const std::vector<DefinitionField>& fields, bool v5, std::uint16_t indexPadding) {
  TextSections s;
  s.pool.assign(1, '\0');  // offset 0 means "no text"
  // Entry 0 is a blank placeholder, so that entry number 0 in a field record can mean none.
  std::vector<std::array<std::uint16_t, 3>> entries(1, {0, 0, 0});
  for (const auto& f : fields) {
    std::uint8_t textEntry = 0, choiceEntry = 0;
    const std::vector<std::string>* blocks[3] = {&f.lowerLimit, &f.upperLimit, &f.derivation};
    if (!f.lowerLimit.empty() || !f.upperLimit.empty() || !f.derivation.empty()) {
      std::array<std::uint16_t, 3> words{0, 0, 0};
      for (int k = 0; k < 3; ++k) {
        // A block of one empty line is not empty here: it gets an offset to a lone zero byte.
        if (blocks[k]->empty()) continue;
        words[k] = Fit16(s.pool.size(), "text offset");
        s.pool += JoinLines(*blocks[k]) + '\0';
      }
      // The number is taken before the push, so it equals the new entry's position. Numbers must
      // fit a byte, which caps the whole form at 255 entries, and a field with both texts and
      // choices uses two.
      textEntry = Fit8(entries.size(), "text entry number");
      entries.push_back(words);
    }
    if (f.type == 8) {
      const std::uint16_t offset = Fit16(s.pool.size(), "choice list offset");
      s.pool += ChoiceList(f, v5);
      choiceEntry = Fit8(entries.size(), "choice entry number");
      // The choice list takes the third word, the same place a derivation has, so it needs an
      // entry of its own.
      entries.push_back({0, 0, offset});
    }
    s.textEntry.push_back(f.textEntry.value_or(textEntry));
    s.choiceEntry.push_back(f.choiceEntry.value_or(choiceEntry));
  }
  for (const auto& e : entries)
    for (const std::uint16_t word : e) AppendU16(s.index, word);
  // The padding becomes part of the content and is therefore included in a computed section
  // length.
  s.index.append(indexPadding, '\0');
  return s;
}

// The name pool: the field count (prefix) followed by the names; returns
// each name's offset from the pool's start.
std::string BuildNamePool(const std::vector<DefinitionField>& fields, const std::string& prefix,
                          std::vector<std::uint16_t>& offsets) {
  std::string pool = prefix;
  for (const auto& f : fields) {
    // Offsets count the prefix: after a one-byte count, "ID" lies at 1 and the next name at 4. An
    // explicit offset is only recorded; the name is still appended at its normal place.
    offsets.push_back(f.nameOffset ? *f.nameOffset : Fit16(pool.size(), "name offset"));
    pool += f.name + '\0';
  }
  return pool;
}

// Offsets of the members whose position depends on the format; bytes 0 to 6 are laid out alike in
// all records.
struct RecordLayout {
  std::size_t descriptorByte, attributes, descriptorWord, textEntry;
};

std::string BuildFieldTable(const std::vector<DefinitionField>& fields, std::size_t recordSize, const RecordLayout& at,
                            const std::vector<std::uint16_t>& names, const TextSections& texts, std::size_t padding) {
  std::string table;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const auto& f = fields[i];
    std::string r(recordSize, '\0');
    // Members that lie beyond a short record are left out without an error, so recordSize can be
    // smaller than the layout needs.
    auto put = [&r](std::size_t offset, std::uint8_t value) {
      if (offset < r.size()) r[offset] = static_cast<char>(value);
    };
    PutU16(r, 0, names[i]);
    put(2, f.type);
    put(3, f.length);
    put(4, f.numberType);
    put(5, f.integerWidth);
    put(6, texts.choiceEntry[i]);
    put(at.descriptorByte, f.descriptorByte);
    put(at.attributes, f.attributes);
    PutU16(r, at.descriptorWord, f.descriptorWord);
    put(at.textEntry, texts.textEntry[i]);
    table += r;
  }
  table.append(padding, '\0');
  return table;
}

// The caller alone decides on the escape here; unlike in ChoiceList, a count of 255 does not add
// it.
std::string FieldCountPrefix(std::size_t fields, std::optional<std::uint8_t> raw, bool escape) {
  const std::uint8_t count = raw ? *raw : Fit8(fields, "field count");
  std::string prefix;
  if (escape) prefix += std::string("\xFF\0", 2);
  prefix += static_cast<char>(count);
  return prefix;
}

}  // namespace

std::string BuildClassicDefinition(const ClassicDefinition& d) {
  if (d.firstHeaderLength == 0) throw std::invalid_argument("the first header holds the layout code");
  const TextSections texts = BuildTextSections(d.fields, false, d.textIndexPadding);
  std::vector<std::uint16_t> names;
  const std::string namePool = BuildNamePool(d.fields, FieldCountPrefix(d.fields.size(), d.fieldCount, false), names);
  // Records of 18 bytes or more have the descriptor word and text entry three bytes further on
  // than shorter ones.
  const RecordLayout layout = d.recordSize < 18 ? RecordLayout{7, 8, 9, 11} : RecordLayout{7, 8, 12, 14};
  const std::string table = BuildFieldTable(d.fields, d.recordSize, layout, names, texts, d.fieldTablePadding);

  std::string out;
  std::string header(d.firstHeaderLength, '\0');
  header[0] = static_cast<char>(d.layoutCode);
  AppendSection(out, header, std::nullopt, 2, 0, "first header");
  // Layout codes 1 and 2 have no second header, not even a zero length, so the field table follows
  // the first header directly.
  if (d.layoutCode > 2) AppendSection(out, std::string(d.secondHeaderLength, '\0'), std::nullopt, 2, 0, "second header");
  AppendSection(out, table, d.lengths.fieldTable, 2, 0, "field table");
  AppendSection(out, texts.index, d.lengths.textIndex, 2, 0, "text index");
  AppendSection(out, namePool, d.lengths.namePool, 2, 0, "name pool");
  AppendSection(out, texts.pool, d.lengths.textPool, 2, 0, "text pool");
  return out;
}

std::string BuildV5Definition(const V5Definition& d) {
  // The tag also widens every section's length to four bytes, so the header and the sections must
  // agree on it.
  const std::size_t width = d.tagged ? 4 : 2;
  const TextSections texts = BuildTextSections(d.fields, true, d.textIndexPadding);
  std::vector<std::uint16_t> names;
  const std::string namePool =
      BuildNamePool(d.fields, FieldCountPrefix(d.fields.size(), d.fieldCount, d.fieldCountEscape), names);
  const std::string table = BuildFieldTable(d.fields, d.recordSize, RecordLayout{8, 9, 13, 15}, names, texts,
                                            d.fieldTablePadding);

  std::string out;
  if (d.tagged) {
    out.assign(26 + std::size_t{d.tagHeaderExtra}, '\0');
    PutText(out, 0, "DETagged", 8);
    // The extra length is recorded inside the fixed 26 bytes, so a reader can find the first
    // section after the variable part.
    PutU16(out, 22, d.tagHeaderExtra);
  } else {
    out.assign(25, '\0');
    PutText(out, 0, "DataEase", 8);  // anything but the tag
  }
  AppendSection(out, std::string(d.firstSectionLength, '\0'), std::nullopt, width, d.lengthHighWord, "first section");
  AppendSection(out, table, d.lengths.fieldTable, width, d.lengthHighWord, "field table");
  AppendSection(out, texts.index, d.lengths.textIndex, width, d.lengthHighWord, "text index");
  AppendSection(out, namePool, d.lengths.namePool, width, d.lengthHighWord, "name pool");
  AppendSection(out, texts.pool, d.lengths.textPool, width, d.lengthHighWord, "text pool");
  return out;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  // Binary mode keeps line feed bytes unchanged on Windows. If opening fails, the write does
  // nothing and the test below reports it.
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f) throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The directory must end in a separator because names are appended to it directly. Subdirectories
// are skipped, and each file is added under its full path, not its bare name.
void CopyIntoMemory(const std::string& dir, TMemoryFileSource& memory) {
  std::vector<std::string> names;
  if (!platform::ListDirectory(dir, names)) throw std::runtime_error("cannot list " + dir);
  for (const std::string& name : names) {
    const std::string path = dir + name;
    if (!platform::IsRegularFile(path)) continue;
    TMemoryEntry file;
    file.Bytes = ReadFile(path);
    std::tm local {};
    // If the time cannot be read, the file is still added, with Modified left at its default.
    if (platform::ModifiedLocalTime(path, local)) file.Modified = local;
    memory.Add(path, std::move(file));
  }
}

TempDir::TempDir() {
  // The trailing slash lets users append file names directly.
  path_ = platform::MakeTemporaryDirectory("veltrana-") + "/";
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error code overload reports a failed removal without throwing, which would end the program
  // if it left a destructor.
  std::filesystem::remove_all(path_, ec);
}

}  // namespace veltrana::testkit
