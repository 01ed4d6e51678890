// The dictionary file (rdrr?aaa.dbm): a header record with the version code,
// the database name and the record geometry, then one record per form.
#include <string>
#include <vector>

#include "dictionary/errors.h"

#include "dictionary/byte_view.h"
#include "dictionary/files.h"
#include "dictionary/model.h"
#include "util/genutils.h"

namespace veltrana {

namespace {

// Smallest record that holds every offset a form entry is read from.
constexpr std::size_t kClassicEntrySize = 55;  // flags at 53
constexpr std::size_t kV5EntrySize = 72;       // flags at 70
constexpr std::size_t kHeaderBytes = 40;       // the DfW marker sits at 39
// Far more forms than any DataEase database holds.
constexpr std::int32_t kMaxCatalogueRecords = 100000;

void FillClassicEntry(TFormRec& form, const ByteView& rec) {
  form.Name = TrimTrailing(rec.Bytes(2, 20));
  form.CatalogueValue1 = rec.U32(23);
  form.CatalogueValue2 = rec.U16(27);
  form.CatalogueValue3 = rec.U32(29);
  form.FileName = FileNamePart(rec.Text(37));
  form.SystemForm = (rec.U16(53) & 1) != 0;
}

void FillV5Entry(TFormRec& form, const ByteView& rec, std::uint8_t version) {
  form.Name = rec.Text(3);
  form.CatalogueValue1 = rec.U32(24);
  form.CatalogueValue2 = rec.U16(28);
  form.CatalogueValue3 = rec.U32(30);
  form.FileName = FileNamePart(rec.Text(40));
  form.SecondFileName = FileNamePart(rec.Text(56));
  if (version == 5) {
    const std::string& first = form.FileName;
    const std::string& second = form.SecondFileName;
    form.DefinitionKind = second.substr(0, 8) == first.substr(0, 8) ? 0 : 1;
    form.SystemForm = (rec.U16(70) & 1) != 0;
  } else {
    // Every DfW catalogue form starts as a system form; the application
    // objects say which of them are the user's.
    form.DefinitionKind = 0;
    form.SystemForm = true;
  }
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
  if (Version == 1 || Version == 2) Version = 3;
  requireHeader(22);
  Name = TrimTrailing(header.Bytes(3, 19));

  std::size_t geometry = 22;
  if (Version == 3) {
    geometry = 27;
  } else if (Version == 5) {
    requireHeader(40);
    if (header.U8(39) == ':') Version = 6;
    geometry = 28;
  }
  requireHeader(geometry + 6);
  RecordLength = header.U16(geometry);
  RecordCount = header.I32(geometry + 2);
  if (RecordCount <= 1 || headerOnly) return;

  // A record too short for its layout would make the offsets below point
  // into the next record; refuse such a dictionary instead of guessing.
  const std::size_t needed = Version == 3 ? kClassicEntrySize : (Version == 5 || Version == 6) ? kV5EntrySize : 2;
  if (RecordLength < needed)
    throw EDELibError("Invalid dictionary " + fileName + ": record length " + std::to_string(RecordLength) +
                      " is shorter than the " + std::to_string(needed) + " bytes of a form entry");

  std::vector<std::uint8_t> record(RecordLength);
  for (std::int64_t n = 1; n < RecordCount; ++n) {
    // A count read from the file is bounded like those of the other
    // readers: a sparse file of a few kilobytes on disk can be gigabytes
    // long. A shorter file ends the reading at its end first.
    if (n > kMaxCatalogueRecords)
      throw EDELibError("Invalid dictionary " + fileName + ": its " + std::to_string(RecordCount) +
                        " records are more than the " + std::to_string(kMaxCatalogueRecords) +
                        " a dictionary may hold");
    const std::int64_t offset = n * RecordLength;
    file.ReadExact(offset, record.data(), 2);
    if (record[0] & 1) continue;  // deleted entry
    file.ReadExact(offset, record.data(), record.size());
    const ByteView rec(record.data(), record.size());

    auto form = std::make_unique<TFormRec>(this);
    if (Version == 3)
      FillClassicEntry(*form, rec);
    else if (Version == 5 || Version == 6)
      FillV5Entry(*form, rec, Version);
    AddForm(std::move(form));
  }
}

}  // namespace veltrana
