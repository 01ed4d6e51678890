// The dictionary file (rdrr?aaa.dbm): a header record with the version code,
// the database name and the record geometry, then one record per form. The
// geometry's place and the entries' offsets are the generation's
// (generation.cpp).
#include <algorithm>
#include <string>
#include <vector>

#include "dictionary/errors.h"

#include "dictionary/byte_view.h"
#include "dictionary/files.h"
#include "dictionary/generation.h"
#include "dictionary/model.h"
#include "util/genutils.h"

namespace veltrana {

namespace {

// The header bytes read: the DfW marker sits at 39.
constexpr std::size_t kHeaderBytes = 40;
// A version code of no known generation: where its record geometry stands,
// and the smallest record (the flags of a deleted entry) its entries need.
constexpr std::size_t kUnknownGeometryOffset = 22;
constexpr std::size_t kUnknownEntrySize = 2;
// Far more forms than any DataEase database holds.
constexpr std::int32_t kMaxCatalogueRecords = 100000;

void FillEntry(TFormRec& form, const ByteView& rec, const CatalogueEntryLayout& e) {
  form.Name = e.NameSlot ? TrimTrailing(rec.Bytes(e.Name, e.NameSlot)) : rec.Text(e.Name);
  form.CatalogueValue1 = rec.U32(e.Value1);
  form.CatalogueValue2 = rec.U16(e.Value2);
  form.CatalogueValue3 = rec.U32(e.Value3);
  form.FileName = FileNamePart(rec.Text(e.FileName));
  if (e.SecondFileName) form.SecondFileName = FileNamePart(rec.Text(e.SecondFileName));
  if (e.KindFromSecondFileName) {
    const std::string& first = form.FileName;
    const std::string& second = form.SecondFileName;
    form.DefinitionKind = second.substr(0, 8) == first.substr(0, 8) ? 0 : 1;
  }
  if (e.Flags) {
    form.SystemForm = (rec.U16(e.Flags) & 1) != 0;
  } else {
    // Every form starts as a system form; the application objects say
    // which of them are the user's.
    form.DefinitionKind = 0;
    form.SystemForm = true;
  }
}

// Why a header is not a DataEase dictionary's: the first check it fails,
// empty when it passes them all. Random bytes pass them rarely: the version
// byte alone lets 4 of 256 values through.
// storedKnown: some generation stores the header's version byte (a stored 6
// is none's: DataEase for Windows stores 5).
std::string Implausibility(std::uint8_t storedCode, bool storedKnown, const GenerationLayout* generation,
                           std::uint16_t recordLength, std::int32_t recordCount, std::int64_t fileSize) {
  if (!storedKnown || !generation) return "version code " + std::to_string(storedCode);
  if (recordLength < generation->Entry.Size)
    return "record length " + std::to_string(recordLength) + " is shorter than the " +
           std::to_string(generation->Entry.Size) + " bytes of a form entry";
  // The count includes the header record.
  if (recordCount < 1) return "record count " + std::to_string(recordCount);
  const std::int64_t needed = static_cast<std::int64_t>(recordCount) * recordLength;
  if (needed > fileSize)
    return "record count " + std::to_string(recordCount) + " (" + std::to_string(recordLength) + "-byte records need " +
           std::to_string(needed) + " bytes, the file has " + std::to_string(fileSize) + ")";
  return {};
}

}  // namespace

void TDEInfoRec::ReadCatalogue(bool headerOnly) {
  const std::string fileName = ResolveFileName(Path, FileName);
  TReadOnlyFile file(fileName);

  std::uint8_t headerBytes[kHeaderBytes] = {};
  const std::size_t got = file.ReadSome(0, headerBytes, kHeaderBytes);
  const ByteView header(headerBytes, got);
  auto requireHeader = [&](std::size_t n) {
    if (got < n) throw EInOutError("Cannot read " + fileName + ": unexpected end of file");
  };

  requireHeader(3);
  Version = header.U8(2);
  if (Version == 1 || Version == 2) Version = VersionCode(Generation::DataEase4);
  requireHeader(22);
  Name = TrimTrailing(header.Bytes(3, 19));
  // The geometry stands where the generation that stores this byte puts it
  // (a stored 6 is no generation's: DataEase for Windows stores 5).
  const GenerationLayout* stored = Layout();
  if (stored && stored->StoredCode != Version) stored = nullptr;
  if (Version == VersionCode(Generation::DataEase5)) {
    requireHeader(40);
    if (header.U8(39) == ':') Version = VersionCode(Generation::DataEaseWindows);
  }
  const GenerationLayout* generation = Layout();

  const std::size_t geometry = stored ? stored->GeometryOffset : kUnknownGeometryOffset;
  requireHeader(geometry + 6);
  RecordLength = header.U16(geometry);
  RecordCount = header.I32(geometry + 2);
  const std::string why = Implausibility(header.U8(2), stored != nullptr, generation, RecordLength, RecordCount, file.Size());
  NotADictionary = why.empty() ? std::string() : fileName + " is not a DataEase dictionary: " + why;
  if (RecordCount <= 1 || headerOnly) return;

  // A record too short for its layout would make the offsets below point
  // into the next record; refuse such a dictionary instead of guessing.
  const std::size_t needed = generation ? generation->Entry.Size : kUnknownEntrySize;
  if (RecordLength < needed)
    throw EDELibError("Invalid dictionary " + fileName + ": record length " + std::to_string(RecordLength) +
                      " is shorter than the " + std::to_string(needed) + " bytes of a form entry");

  std::vector<std::uint8_t> record(RecordLength);
  // The entries are read a block at a time, one read for hundreds of them;
  // an entry the block does not hold whole is read by itself, so that a
  // short file fails where it did.
  const std::size_t blockRecords = std::max<std::size_t>(1, (64u << 10) / RecordLength);
  std::vector<std::uint8_t> block(blockRecords * RecordLength);
  std::int64_t blockStart = 0;
  std::size_t blockBytes = 0;
  const auto held = [&](std::int64_t at) {
    return at >= blockStart && at + static_cast<std::int64_t>(RecordLength) <=
                                   blockStart + static_cast<std::int64_t>(blockBytes);
  };
  for (std::int64_t n = 1; n < RecordCount; ++n) {
    // A count read from the file is bounded like those of the other
    // readers: a sparse file of a few kilobytes on disk can be gigabytes
    // long. A shorter file ends the reading at its end first.
    if (n > kMaxCatalogueRecords)
      throw EDELibError("Invalid dictionary " + fileName + ": its " + std::to_string(RecordCount) +
                        " records are more than the " + std::to_string(kMaxCatalogueRecords) +
                        " a dictionary may hold");
    const std::int64_t offset = n * RecordLength;
    if (!held(offset)) {
      blockStart = offset;
      blockBytes = file.ReadSome(offset, block.data(), block.size());
    }
    const std::uint8_t* data = record.data();
    if (held(offset)) {
      data = block.data() + (offset - blockStart);
      if (data[0] & 1) continue;  // deleted entry
    } else {
      file.ReadExact(offset, record.data(), 2);
      if (record[0] & 1) continue;
      file.ReadExact(offset, record.data(), record.size());
    }
    const ByteView rec(data, record.size());

    auto form = std::make_unique<TFormRec>(this);
    if (generation) FillEntry(*form, rec, generation->Entry);
    AddForm(std::move(form));
  }
}

}  // namespace veltrana
