// The export reader: delimited and fixed records, faults and their recovery,
// line numbers, buffer refills, the sniffer and layout files.
#include "load/export_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/testkit.h"

namespace veltrana {
namespace {

using testkit::TempDir;
using testkit::WriteFile;

// A record copied out of the reader into strings of its own, so a whole file's records can be
// collected and compared after the reader is gone.
struct TRec {
  // The line on which the record starts, counted from 1. Blank lines and line breaks inside quotes
  // count too, so numbers can jump from one record to the next.
  std::uint64_t Line = 0;
  std::vector<std::string> Values;
  // Empty for a good record; otherwise the reader's message, and Values is then expected to be
  // empty.
  std::string Fault;
  // The record's bytes as they stood in the file, quotes and blanks included, without the line end
  // that closed it.
  std::string Raw;
};

// Raw is left out on purpose: R() and F() leave it empty, so comparing it would fail each expected
// record. Tests that care about Raw compare it separately.
bool operator==(const TRec& a, const TRec& b) {
  return a.Line == b.Line && a.Values == b.Values && a.Fault == b.Fault;
}

// GoogleTest picks this operator up to print records in failure messages. PrintToString escapes
// control bytes, so a stray CR or LF inside a value shows up in the report.
std::ostream& operator<<(std::ostream& out, const TRec& r) {
  out << "{line " << r.Line << ", [";
  for (const std::string& v : r.Values) out << '"' << testing::PrintToString(v) << "\" ";
  return out << "], fault \"" << r.Fault << "\"}";
}

// Runs one reader over the whole file and returns its records in order, faulty ones included,
// since a fault does not end the reading. The chunk is the size of the reader's reads; results
// must not depend on it.
std::vector<TRec> ReadAll(const std::string& path, const TExportFormat& format,
                          std::size_t chunk = kExportReadChunk) {
  TExportReader reader(path, format, chunk);
  std::vector<TRec> records;
  TExportRecord record;
  while (reader.Next(record)) {
    TRec r;
    r.Line = record.Line;
    // The reader hands out views, so the bytes are copied here before the next call to Next; the
    // tests then need not rely on how long those views last.
    for (const std::string_view v : record.Values) r.Values.emplace_back(v);
    r.Fault = record.Fault;
    r.Raw.assign(record.Raw);
    records.push_back(std::move(r));
    if (records.size() > 1000000) ADD_FAILURE() << "endless reading";
  }
  // A second call after the end must return false again, which each test that goes through ReadAll
  // checks as a side effect.
  EXPECT_FALSE(reader.Next(record)) << "the end stays the end";
  return records;
}

// Expected good record: no fault, and Raw left empty because == ignores it.
TRec R(std::uint64_t line, std::vector<std::string> values) { return {line, std::move(values), "", ""}; }
// Expected faulty record: the values must be empty, so a reader that passed on the values parsed
// before the fault would fail the comparison.
TRec F(std::uint64_t line, std::string fault) { return {line, {}, std::move(fault), ""}; }

// Sizes of the reads: each case is read with all of them, so that every
// record crosses buffer refills at every place.
const std::size_t kChunks[] = {1, 2, 3, 5, 16, kExportReadChunk};

// A delimited format, by default with commas, double quotes and no header line. A quote of '\0'
// turns quoting off, so quote characters then stay in the values.
TExportFormat Delimited(char delimiter = ',', char quote = '"', bool header = false) {
  TExportFormat format;
  format.Delimiter = delimiter;
  format.Quote = quote;
  format.Header = header;
  return format;
}

// One file's bytes, the format to read them with and the records wanted. FixedCases uses it as
// well, with fixed formats.
struct TDelimitedCase {
  const char* Name;
  std::string Bytes;
  TExportFormat Format;
  std::vector<TRec> Expected;
};

TEST(ExportReader, DelimitedCases) {
  // The length is given because the text holds a NUL: built from the bare literal, the string
  // would stop after "a". The six bytes are a, NUL, b, comma, c and LF.
  const std::string nul("a\0b,c\n", 6);
  const std::vector<TDelimitedCase> cases = {
      {"CR LF", "a,b\r\nc,d\r\n", Delimited(), {R(1, {"a", "b"}), R(2, {"c", "d"})}},
      {"LF", "a,b\nc,d\n", Delimited(), {R(1, {"a", "b"}), R(2, {"c", "d"})}},
      {"CR", "a,b\rc,d\r", Delimited(), {R(1, {"a", "b"}), R(2, {"c", "d"})}},
      {"mixed line ends", "a\r\nb\rc\nd\n\re", Delimited(),
       {R(1, {"a"}), R(2, {"b"}), R(3, {"c"}), R(4, {"d"}), R(6, {"e"})}},
      {"no last line end", "a,b\r\nc,d", Delimited(), {R(1, {"a", "b"}), R(2, {"c", "d"})}},
      {"last line end a lone CR", "a\r", Delimited(), {R(1, {"a"})}},
      {"blank lines", "\r\na,b\r\n\r\n\n\rc,d\r\n\r\n", Delimited(), {R(2, {"a", "b"}), R(6, {"c", "d"})}},
      {"a line of blanks is a record", "  \n", Delimited(), {R(1, {"  "})}},
      {"Ctrl-Z after the last line", "a,b\r\n\x1A", Delimited(), {R(1, {"a", "b"})}},
      {"Ctrl-Z ending the last line", "a,b\x1A", Delimited(), {R(1, {"a", "b"})}},
      {"Ctrl-Z inside is data", "a\x1A,b\r\n", Delimited(), {R(1, {"a\x1A", "b"})}},
      {"only the last Ctrl-Z goes", "\x1A\x1A", Delimited(), {R(1, {"\x1A"})}},
      {"only a Ctrl-Z", "\x1A", Delimited(), {}},
      {"empty file", "", Delimited(), {}},
      {"only line ends", "\r\n\n\r", Delimited(), {}},
      {"quoted values", "\"abc\",\"d,e\"\r\n", Delimited(), {R(1, {"abc", "d,e"})}},
      {"doubled quotes", "\"say \"\"hi\"\"\",x\n\"\"\"\"\n", Delimited(),
       {R(1, {"say \"hi\"", "x"}), R(2, {"\""})}},
      {"doubled quote at the end of the value", "\"a\"\"\"\n", Delimited(), {R(1, {"a\""})}},
      {"several unescaped values", "\"a\"\"b\",\"c\"\"d\",\"e\"\"\"\"f\"\n", Delimited(),
       {R(1, {"a\"b", "c\"d", "e\"\"f"})}},
      {"line breaks inside quotes", "\"a\r\nb\",\"c\nd\",\"e\rf\"\r\nnext,1\r\n", Delimited(),
       {R(1, {"a\r\nb", "c\nd", "e\rf"}), R(5, {"next", "1"})}},
      {"blanks around quoted values", "  \"abc\"  , \"d\" \r\n\"e\"\t,\t\"f\"\t\r\n", Delimited(),
       {R(1, {"abc", "d"}), R(2, {"e", "f"})}},
      {"unquoted values kept as read", " a , b \n\tc\t\n", Delimited(), {R(1, {" a ", " b "}), R(2, {"\tc\t"})}},
      {"a quote inside an unquoted value", "ab\"c,d\"\n", Delimited(), {R(1, {"ab\"c", "d\""})}},
      {"empty values", ",,\n\"\",x\nx,\n", Delimited(), {R(1, {"", "", ""}), R(2, {"", "x"}), R(3, {"x", ""})}},
      {"bytes 0x80 to 0xFF", "\x80\xff,\"\xe9\xa0\"\r\n", Delimited(), {R(1, {"\x80\xff", "\xe9\xa0"})}},
      {"NUL is data", nul, Delimited(), {R(1, {std::string("a\0b", 3), "c"})}},
      {"text after the closing quote", "\"abc\"x,d\r\nok,1\r\n", Delimited(),
       {F(1, "text after the closing quote of value 1"), R(2, {"ok", "1"})}},
      {"text after the closing quote of value 2", "a,\"b\" c,\"d\"\ne\n", Delimited(),
       {F(1, "text after the closing quote of value 2"), R(2, {"e"})}},
      {"quote not closed", "a,b\r\n\"open,c\r\nmore\r\n", Delimited(),
       {R(1, {"a", "b"}), F(2, "a quoted value is not closed")}},
      {"quote not closed after a doubled quote", "\"a\"\"", Delimited(), {F(1, "a quoted value is not closed")}},
      {"quoted value at the end of the file", "a,\"b\"", Delimited(), {R(1, {"a", "b"})}},
      {"blanks after the last quoted value", "\"b\"  ", Delimited(), {R(1, {"b"})}},
      {"blanks before a line end", "\"a\"  \r\nb\n", Delimited(), {R(1, {"a"}), R(2, {"b"})}},
      {"header skipped", "Name,Age\r\nBob,3\r\n", Delimited(',', '"', true), {R(2, {"Bob", "3"})}},
      {"header after blank lines", "\r\n\"Name\"\r\nBob\r\n", Delimited(',', '"', true), {R(3, {"Bob"})}},
      {"a broken header is shown", "\"Name\"x\r\nBob\r\n", Delimited(',', '"', true),
       {F(1, "text after the closing quote of value 1"), R(2, {"Bob"})}},
      {"no quoting", "\"a,b\"\n", Delimited(',', '\0'), {R(1, {"\"a", "b\""})}},
      {"semicolon", "a;\"b;c\"\n", Delimited(';'), {R(1, {"a", "b;c"})}},
      {"tab", "a\t \"b\tc\" \n", Delimited('\t'), {R(1, {"a", "b\tc"})}},
      {"tab keeps tabs out of blanks", "\"a\"\t\t\n", Delimited('\t'), {R(1, {"a", "", ""})}},
      {"pipe", "a|b|\n", Delimited('|'), {R(1, {"a", "b", ""})}},
      {"single quotes", "'it''s';\"x\"\n", Delimited(';', '\''), {R(1, {"it's", "\"x\""})}},
  };
  TempDir dir;
  for (const TDelimitedCase& c : cases) {
    const std::string path = dir.File("case.txt");
    WriteFile(path, c.Bytes);
    // The expected records are the same for each read size. With one-byte reads, even a CR and its
    // LF, or the two halves of a doubled quote, arrive in different reads.
    for (const std::size_t chunk : kChunks) {
      SCOPED_TRACE(std::string(c.Name) + ", chunk " + std::to_string(chunk));
      EXPECT_EQ(ReadAll(path, c.Format, chunk), c.Expected);
    }
  }
}

TEST(ExportReader, RawIsTheRecordAsRead) {
  TempDir dir;
  const std::string path = dir.File("raw.txt");
  // Three records: one with a quoted line break and blanks around its comma, one that is faulty,
  // and one that ends with the file. The quotes in the last are data, because its value does not
  // start with one.
  WriteFile(path, "\"a\r\nb\" , c\r\n\"x\"y,z\r\nlast\"\"");
  for (const std::size_t chunk : kChunks) {
    const std::vector<TRec> records = ReadAll(path, Delimited(), chunk);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].Raw, "\"a\r\nb\" , c");
    // A faulty record still keeps its full text, up to its line end, so the rejected input can be
    // shown.
    EXPECT_EQ(records[1].Raw, "\"x\"y,z");
    EXPECT_EQ(records[2].Raw, "last\"\"");
  }
}

TEST(ExportReader, UnclosedQuoteTakesTheRestOfTheFile) {
  TempDir dir;
  const std::string path = dir.File("open.txt");
  WriteFile(path, "a\r\n\"b,c\r\nd\re\n\x1A");
  for (const std::size_t chunk : kChunks) {
    const std::vector<TRec> records = ReadAll(path, Delimited(), chunk);
    ASSERT_EQ(records.size(), 2u);
    // Raw keeps the last LF, since it lies inside the open quote, but not the Ctrl-Z that ends the
    // file.
    EXPECT_EQ(records[1].Raw, "\"b,c\r\nd\re\n");
    EXPECT_EQ(records[1].Line, 2u);
  }
}

// Each slice is a start, counted from 0, and a width in bytes. Values come out in the order of the
// slices, not in the order of their places on the line.
TExportFormat Fixed(std::vector<TExportFormat::TSlice> slices, bool header = false) {
  TExportFormat format;
  format.Layout = TExportFormat::TLayout::Fixed;
  format.Slices = std::move(slices);
  format.Header = header;
  return format;
}

TEST(ExportReader, FixedCases) {
  // The layout's length is where its furthest slice ends, here 5 + 4 = 9 bytes. A line of 10 is a
  // fault, while a shorter one is accepted: "abcd" gives "abc", "d" and an empty value.
  const TExportFormat format = Fixed({{0, 3}, {3, 2}, {5, 4}});
  // Blanks are kept, so "123  4   " gives "123", two blanks and "4   ". Slices may overlap or go
  // backwards: on "abcdef", {4, 2}, {0, 5} and {1, 1} give "ef", "abcde" and "b".
  const std::vector<TDelimitedCase> cases = {
      {"slices", "abcdefghi\r\n123  4   \r\n", format, {R(1, {"abc", "de", "fghi"}), R(2, {"123", "  ", "4   "})}},
      {"short lines", "abcd\nab\n", format, {R(1, {"abc", "d", ""}), R(2, {"ab", "", ""})}},
      {"long line", "abcdefghij\r\nabc\r\n", format,
       {F(1, "line of 10 bytes, the layout has 9"), R(2, {"abc", "", ""})}},
      {"blank lines and line ends", "\r\nabc\r\rdef\n\x1A", format, {R(2, {"abc", "", ""}), R(4, {"def", "", ""})}},
      {"quotes and delimiters are data", "\"a,\"\"b\n", format, {R(1, {"\"a,", "\"\"", "b"})}},
      {"header", "ABCDEFGHI\r\nabc\r\n", Fixed({{0, 3}, {3, 2}, {5, 4}}, true), {R(2, {"abc", "", ""})}},
      {"slices out of order and overlapping", "abcdef\n", Fixed({{4, 2}, {0, 5}, {1, 1}}),
       {R(1, {"ef", "abcde", "b"})}},
  };
  TempDir dir;
  for (const TDelimitedCase& c : cases) {
    const std::string path = dir.File("fixed.txt");
    WriteFile(path, c.Bytes);
    for (const std::size_t chunk : kChunks) {
      SCOPED_TRACE(std::string(c.Name) + ", chunk " + std::to_string(chunk));
      EXPECT_EQ(ReadAll(path, c.Format, chunk), c.Expected);
    }
  }
}

// The number is written out here, while the test data is sized with kMaxRecordBytes, so a change
// of the limit has to be made in both places.
const std::string kTooLong = "record longer than 1048576 bytes";

TEST(ExportReader, OverSizeRecordAndResynchronisation) {
  TempDir dir;
  const std::string path = dir.File("big.txt");
  // The files here are larger than 1 MiB, so the reads start at 4096 bytes instead of the tiny
  // sizes in kChunks.
  for (const std::size_t chunk : {std::size_t{4096}, std::size_t{100000}, kExportReadChunk}) {
    SCOPED_TRACE("chunk " + std::to_string(chunk));
    // Unquoted: the fault, then the next line.
    WriteFile(path, "a,b\r\n" + std::string(kMaxRecordBytes + 5, 'x') + "\r\nc,d\r\n");
    std::vector<TRec> records = ReadAll(path, Delimited(), chunk);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1], F(2, kTooLong));
    // Raw stops at the limit: the five bytes beyond it are skipped along with the rest of the
    // line.
    EXPECT_EQ(records[1].Raw, std::string(kMaxRecordBytes, 'x'));
    EXPECT_EQ(records[2], R(3, {"c", "d"}));

    // Quoted, with a line break inside: the quote is forgotten, the reader
    // goes on after the next line end past the first 1 MiB.
    WriteFile(path, "\"" + std::string(100, 'y') + "\r\n" + std::string(kMaxRecordBytes, 'y') + "\",z\r\nq,r\r\n");
    records = ReadAll(path, Delimited(), chunk);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0], F(1, kTooLong));
    EXPECT_EQ(records[0].Raw.size(), kMaxRecordBytes);
    EXPECT_EQ(records[1], R(3, {"q", "r"}));

    // Exactly the limit is fine; one byte more is not.
    WriteFile(path, std::string(kMaxRecordBytes, 'x') + "\r\n" + std::string(kMaxRecordBytes + 1, 'x') + "\nok");
    records = ReadAll(path, Delimited(), chunk);
    ASSERT_EQ(records.size(), 3u);
    // The line end does not count towards the limit: this record has exactly kMaxRecordBytes bytes
    // before its CR LF.
    EXPECT_EQ(records[0].Values, std::vector<std::string>{std::string(kMaxRecordBytes, 'x')});
    EXPECT_EQ(records[1], F(2, kTooLong));
    EXPECT_EQ(records[2], R(3, {"ok"}));

    // A quote never closed, longer than the limit: one fault, then the end.
    WriteFile(path, "\"" + std::string(kMaxRecordBytes + 100, 'x'));
    records = ReadAll(path, Delimited(), chunk);
    ASSERT_EQ(records.size(), 1u);
    // The length fault replaces the one for an unclosed quote, and the skipped rest of the file
    // must not produce a second record.
    EXPECT_EQ(records[0], F(1, kTooLong));

    // The limit's last byte is a quoted CR whose LF follows: one line break.
    WriteFile(path, "\"" + std::string(kMaxRecordBytes - 2, 'x') + "\r\nmore\"\r\nnext\r\n");
    records = ReadAll(path, Delimited(), chunk);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0], F(1, kTooLong));
    // The quote and the letters make kMaxRecordBytes - 1 bytes, so the CR is the last byte within
    // the limit and its LF the first beyond it. If that LF passed for a line end of its own,
    // reading would resume at more" instead of at "next", and the line numbers would be off by
    // one.
    EXPECT_EQ(records[1], R(3, {"next"}));

    // Fixed lines too.
    WriteFile(path, std::string(kMaxRecordBytes + 1, 'x') + "\nabc\n");
    records = ReadAll(path, Fixed({{0, 3}}), chunk);
    ASSERT_EQ(records.size(), 2u);
    // The size limit is reported here, not the usual fault for a line longer than its layout.
    EXPECT_EQ(records[0], F(1, kTooLong));
    EXPECT_EQ(records[1], R(2, {"abc"}));
  }
}

// Many records of every kind, read with reads that split them anywhere:
// the values, lines and raw bytes are those written.
TEST(ExportReader, RecordsAcrossBufferRefills) {
  std::string bytes;
  std::vector<TRec> expected;
  // Runs along with the bytes written: a record takes the current number, then its inner line
  // breaks and its own line end are added.
  std::uint64_t line = 1;
  for (int i = 0; i < 20000; ++i) {
    TRec r;
    r.Line = line;
    const std::string n = std::to_string(i);
    // Five kinds of record against three kinds of line end: as 5 and 3 have no common factor, each
    // of the 15 pairs turns up within 15 records.
    switch (i % 5) {
      case 0:
        r.Raw = n + ",plain text " + n;
        r.Values = {n, "plain text " + n};
        break;
      case 1:
        r.Raw = "\"" + n + "\",\"say \"\"" + n + "\"\"\"";
        r.Values = {n, "say \"" + n + "\""};
        break;
      case 2:
        r.Raw = "\"" + n + "\r\nsecond\",\"x\"\"\r\n\"\"y\"";
        r.Values = {n + "\r\nsecond", "x\"\r\n\"y"};
        // Two line breaks lie inside this record's quotes; with the one that ends it, the next
        // record starts three lines further on.
        line += 2;
        break;
      case 3:
        // Lengths from 0 to 996 keep shifting the records against the read boundaries. At length 0
        // the second value is empty.
        r.Raw = n + "," + std::string(static_cast<std::size_t>(i % 997), '\xE9');
        r.Values = {n, std::string(static_cast<std::size_t>(i % 997), '\xE9')};
        break;
      default:
        // The blanks around the quoted value belong to Raw but not to the value, and the comma at
        // the end makes an empty second value.
        r.Raw = "  \"" + n + "\" ,";
        r.Values = {n, ""};
        break;
    }
    bytes += r.Raw;
    // A lone CR stays a line end of its own because no record here begins with LF.
    bytes += i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\n" : "\r";
    ++line;
    expected.push_back(std::move(r));
  }
  TempDir dir;
  const std::string path = dir.File("many.txt");
  WriteFile(path, bytes);
  for (const std::size_t chunk : {std::size_t{7}, std::size_t{4096}, std::size_t{65536}, kExportReadChunk}) {
    SCOPED_TRACE("chunk " + std::to_string(chunk));
    const std::vector<TRec> records = ReadAll(path, Delimited(), chunk);
    // Has to stop the test when it fails, since the loop below uses the same index for both
    // vectors.
    ASSERT_EQ(records.size(), expected.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
      ASSERT_EQ(records[i], expected[i]) << "record " << i;
      // Checked apart from the line above, because == does not look at Raw.
      ASSERT_EQ(records[i].Raw, expected[i].Raw) << "record " << i;
    }
  }
}

TEST(ExportReader, Progress) {
  TempDir dir;
  const std::string path = dir.File("p.txt");
  WriteFile(path, "a,b\r\nc,d\r\n");
  TExportReader reader(path, Delimited(), 3);
  EXPECT_EQ(reader.FileSize(), 10u);
  EXPECT_EQ(reader.BytesRead(), 0u);
  TExportRecord record;
  ASSERT_TRUE(reader.Next(record));
  // The first line is four bytes up to its CR and five with the LF, and either is accepted, so the
  // reader may leave the LF for the next call. Finding the CR takes two reads of three bytes, so
  // the limit of 5 also shows that bytes fetched but not yet used are not counted.
  EXPECT_GE(reader.BytesRead(), 4u);
  EXPECT_LE(reader.BytesRead(), 5u);
  ASSERT_TRUE(reader.Next(record));
  ASSERT_FALSE(reader.Next(record));
  // Once the end is reached the count equals FileSize(), so a progress display finishes at its
  // full length.
  EXPECT_EQ(reader.BytesRead(), 10u);
}

TEST(ExportReader, FilesThatCannotBeRead) {
  TempDir dir;
  const std::string missing = dir.File("missing.txt");
  try {
    // The constructor itself must throw; Next is never called.
    TExportReader reader(missing, Delimited());
    FAIL() << "no error";
  } catch (const ELoadError& e) {
    // rfind with position 0 tests for a prefix. The reason after it is left unchecked, as its
    // wording may differ between systems.
    EXPECT_EQ(std::string(e.what()).rfind(missing + ": cannot be read: ", 0), 0u) << e.what();
  }
  try {
    // On POSIX systems a directory can be opened for reading and fails just when it is read, so a
    // check of the open alone would not catch this.
    TExportReader reader(dir.Path(), Delimited());
    FAIL() << "no error";
  } catch (const ELoadError& e) {
    EXPECT_EQ(std::string(e.what()).rfind(dir.Path() + ": cannot be read: ", 0), 0u) << e.what();
  }
  const std::string path = dir.File("f.txt");
  WriteFile(path, "a\n");
  // The file exists and is readable, so the errors from here on come from the format: a line end
  // as delimiter or quote, one character for both, or a fixed layout without slices.
  EXPECT_THROW(TExportReader(path, Delimited('\n')), ELoadError);
  EXPECT_THROW(TExportReader(path, Delimited(',', ',')), ELoadError);
  EXPECT_THROW(TExportReader(path, Delimited(',', '\r')), ELoadError);
  EXPECT_THROW(TExportReader(path, Fixed({})), ELoadError);
}

// ---- Describing and sniffing ----

TEST(ExportReader, DescribeFormat) {
  EXPECT_EQ(DescribeFormat(Delimited()), "delimited, delimiter \",\", quote \"\\\"\"");
  EXPECT_EQ(DescribeFormat(Delimited('\t', '\0', true)), "delimited, delimiter tab, no quote, header line");
  EXPECT_EQ(DescribeFormat(Delimited(';', '\'')), "delimited, delimiter \";\", quote \"'\"");
  // The line length is the end of the last slice, 3 + 140 = 143.
  EXPECT_EQ(DescribeFormat(Fixed({{0, 3}, {3, 140}})), "fixed, 2 columns, 143 bytes a line");
  EXPECT_EQ(DescribeFormat(Fixed({{0, 3}}, true)), "fixed, 1 column, 3 bytes a line, header line");
}

TEST(ExportReader, SameFieldName) {
  EXPECT_TRUE(SameFieldName("Client No", "Client No"));
  EXPECT_TRUE(SameFieldName("CLIENT_NO", "Client No"));
  EXPECT_TRUE(SameFieldName("client no", "Client No"));
  // Underscores count as blanks, a run of them as one, and those at the ends are dropped: "
  // client__ no " becomes "client no".
  EXPECT_TRUE(SameFieldName(" client__ no ", "Client No"));
  EXPECT_TRUE(SameFieldName("Client No", "client_no_"));
  // Blanks are folded but not ignored, so a name without the blank is a different name.
  EXPECT_FALSE(SameFieldName("ClientNo", "Client No"));
  EXPECT_FALSE(SameFieldName("Client No.", "Client No"));
  EXPECT_FALSE(SameFieldName("", "Client No"));
  EXPECT_FALSE(SameFieldName("\xC9t\xE9", "\xE9t\xE9"));  // only ASCII letters fold
}

// Names and Widths describe the form's fields in order, one entry each; the sniffer uses them to
// judge the number of values, the line length and a header.
struct TSniffCase {
  const char* Name;
  std::string Bytes;
  std::vector<std::string> Names;
  std::vector<std::size_t> Widths;
  std::string Description;
};

TEST(ExportReader, Sniffing) {
  const std::vector<std::string> two = {"Name", "Age"};
  const std::vector<std::size_t> widths = {10, 3};
  // Where both layouts fit, the line lengths decide: "a,bc" and "1,23" are both 2 + 2 bytes long
  // and are taken as fixed, while "a,bc" and "x,y" differ in length and are taken as delimited.
  // With a single field, lines of exactly its width still count as delimited. If that field holds
  // commas, a delimiter that does not split it is chosen, here the semicolon.
  const std::vector<TSniffCase> cases = {
      {"comma and double quotes", "\"Bob\",3\r\n\"Ann, Jr\",4\r\n", two, widths,
       "delimited, delimiter \",\", quote \"\\\"\""},
      {"comma without any quote", "Bob,3\r\nAnn,4\r\n", two, widths, "delimited, delimiter \",\", quote \"\\\"\""},
      {"semicolon", "Bob;3\nAnn;4\n", two, widths, "delimited, delimiter \";\", quote \"\\\"\""},
      {"semicolon with commas in values", "\"Bob, Sr\";3\nAnn,Jr;4\n", two, widths,
       "delimited, delimiter \";\", quote \"\\\"\""},
      {"tab", "Bob\t3\nAnn\t4\n", two, widths, "delimited, delimiter tab, quote \"\\\"\""},
      {"pipe", "Bob|3\r\nAnn|4\r\n", two, widths, "delimited, delimiter \"|\", quote \"\\\"\""},
      {"single quotes", "'Bob, Sr',3\n'Ann',4\n", two, widths, "delimited, delimiter \",\", quote \"'\""},
      {"single quotes with semicolons", "'a;b';1\n'c';2\n", two, widths, "delimited, delimiter \";\", quote \"'\""},
      {"no quote", "\"Bob,3\n\"Ann,4\n", two, widths, "delimited, delimiter \",\", no quote"},
      {"header", "\"NAME\",\"age\"\r\n\"Bob\",3\r\n", two, widths,
       "delimited, delimiter \",\", quote \"\\\"\", header line"},
      {"loose header", "Client No;NAME\r\n1;Bob\r\n", {"CLIENT_NO", "Name"}, widths,
       "delimited, delimiter \";\", quote \"\\\"\", header line"},
      {"a header alone", "Name,Age\r\n", two, widths, "delimited, delimiter \",\", quote \"\\\"\", header line"},
      {"fixed", "Bob       3  \r\nAnn       14\r\nX\r\n\x1A", two, widths, "fixed, 2 columns, 13 bytes a line"},
      {"fixed with a header", "Name      Age\r\nBob       3  \r\n", two, widths,
       "fixed, 2 columns, 13 bytes a line, header line"},
      {"fixed lines all of the length, that also split", "a,bc\r\n1,23\r\n", {"A", "B"}, {2, 2},
       "fixed, 2 columns, 4 bytes a line"},
      {"delimited lines that vary, that also fit the widths", "a,bc\r\nx,y\r\n", {"A", "B"}, {2, 2},
       "delimited, delimiter \",\", quote \"\\\"\""},
      {"one field", "abc\r\nde\r\n", {"X"}, {3}, "delimited, delimiter \",\", quote \"\\\"\""},
      {"one field of exact lines", "abc\r\ndef\r\n", {"X"}, {3}, "delimited, delimiter \",\", quote \"\\\"\""},
      {"one field with commas", "a,b\r\nc\r\n", {"X"}, {3}, "delimited, delimiter \";\", quote \"\\\"\""},
      {"empty file", "", two, widths, "empty file"},
      {"only a Ctrl-Z", "\x1A", two, widths, "empty file"},
  };
  TempDir dir;
  const std::string path = dir.File("sniff.txt");
  for (const TSniffCase& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteFile(path, c.Bytes);
    const TSniffResult result = SniffExportFormat(path, c.Names, c.Widths);
    EXPECT_EQ(result.Description, c.Description);
    // "empty file" is a result of the sniffer and not the description of a format, so there is
    // nothing to compare for it.
    if (c.Description != "empty file") {
      EXPECT_EQ(DescribeFormat(result.Format), c.Description);
    }
    // The format found reads every record into the form's count of values.
    const std::vector<TRec> records = ReadAll(path, result.Format);
    for (const TRec& r : records) {
      EXPECT_EQ(r.Fault, "");
      EXPECT_EQ(r.Values.size(), c.Names.size());
    }
  }
}

TEST(ExportReader, SniffedFixedSlices) {
  TempDir dir;
  const std::string path = dir.File("fixed.txt");
  WriteFile(path, "ab  cdefg\r\nx\r\n");
  const TSniffResult result = SniffExportFormat(path, {"A", "B", "C"}, {4, 1, 4});
  ASSERT_EQ(result.Format.Layout, TExportFormat::TLayout::Fixed);
  ASSERT_EQ(result.Format.Slices.size(), 3u);
  // Each slice starts where the one before it ends, so the widths 4, 1 and 4 give the starts 0, 4
  // and 5.
  EXPECT_EQ(result.Format.Slices[1].Start, 4u);
  EXPECT_EQ(result.Format.Slices[2].Start, 5u);
  EXPECT_EQ(result.Format.Slices[2].Width, 4u);
  EXPECT_EQ(ReadAll(path, result.Format), (std::vector<TRec>{R(1, {"ab  ", "c", "defg"}), R(2, {"x", "", ""})}));
}

TEST(ExportReader, SniffingFindsNothing) {
  TempDir dir;
  const std::string path = dir.File("odd.txt");
  WriteFile(path, "a,b,c\r\na,b\r\nlonger line here\r\n");
  try {
    SniffExportFormat(path, {"A", "B", "C"}, {5, 5, 5});
    FAIL() << "no error";
  } catch (const ELoadError& e) {
    EXPECT_EQ(std::string(e.what()),
              path + ": no delimiter among , ; tab | splits every line into 3 values (with \",\", line 2 has 2 "
                     "values), and the lines are not 15 bytes long (they are 3 to 16 bytes long)");
  }
  WriteFile(path, "\"a,b,c\r\n");
  try {
    SniffExportFormat(path, {"A", "B"}, {5, 5});
    FAIL() << "no error";
  } catch (const ELoadError& e) {
    // Just the part with the line and its fault is pinned, not the whole message.
    EXPECT_NE(std::string(e.what()).find("line 1: a quoted value is not closed"), std::string::npos) << e.what();
  }
  EXPECT_THROW(SniffExportFormat(dir.File("missing.txt"), {"A"}, {1}), ELoadError);
}

// ---- Layout files ----

TEST(ExportReader, LayoutFile) {
  TempDir dir;
  const std::string path = dir.File("layout.txt");
  // The last two words of a line are START and WIDTH, so names may contain blanks. The first dot
  // parts form from field: "Order Lines.Note.Text" gives the field "Note.Text". Blanks around the
  // dot are dropped, and CR, LF and CR LF each end a line.
  WriteFile(path,
            "# Clients as exported\r\n\r\nClients.Client No 1 5\r\n  Clients.Name\t6\t20  \n"
            "Order Lines . Qty   26 3\rOrder Lines.Note.Text 29 1000000\n");
  const std::vector<TLayoutEntry> entries = ReadLayoutFile(path);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].Form, "Clients");
  EXPECT_EQ(entries[0].Field, "Client No");
  // The file counts START from 1, the entries from 0, so 1 becomes 0 and 26 becomes 25.
  EXPECT_EQ(entries[0].Start, 0u);
  EXPECT_EQ(entries[0].Width, 5u);
  // Comment and blank lines give no entry but are counted, so the number matches what an editor
  // shows.
  EXPECT_EQ(entries[0].Line, 3u);
  EXPECT_EQ(entries[1].Field, "Name");
  EXPECT_EQ(entries[1].Start, 5u);
  EXPECT_EQ(entries[1].Line, 4u);
  EXPECT_EQ(entries[2].Form, "Order Lines");
  EXPECT_EQ(entries[2].Field, "Qty");
  EXPECT_EQ(entries[2].Start, 25u);
  EXPECT_EQ(entries[3].Field, "Note.Text");
  EXPECT_EQ(entries[3].Width, 1000000u);
  EXPECT_EQ(entries[3].Line, 6u);

  WriteFile(path, "");
  EXPECT_TRUE(ReadLayoutFile(path).empty());
}

TEST(ExportReader, LayoutFileErrors) {
  struct TCase {
    std::string Text;
    std::string Error;  // after "PATH "
  };
  const std::vector<TCase> cases = {
      {"A.B 1 2\n\nA.C x 5\n", "line 3: START must be a number from 1 to 1000000"},
      {"A.C 0 5\n", "line 1: START must be a number from 1 to 1000000"},
      {"A.C -1 5\n", "line 1: START must be a number from 1 to 1000000"},
      {"A.C 1 0\n", "line 1: WIDTH must be a number from 1 to 1000000"},
      {"A.C 1 1000001\n", "line 1: WIDTH must be a number from 1 to 1000000"},
      {"A.C 99999999999999999999 1\n", "line 1: START must be a number from 1 to 1000000"},
      {"A.C 1\n", "line 1: expected FORM.FIELD START WIDTH"},
      {"5\n", "line 1: expected FORM.FIELD START WIDTH"},
      {"AC 1 5\n", "line 1: \"AC\" is not FORM.FIELD"},
      {".C 1 5\n", "line 1: the form's name is missing before the '.'"},
      {"A. 1 5\n", "line 1: the field's name is missing after the '.'"},
      {"A.C 1 5\r\na.c 2 1\r\nA . C 6 1\r\n", "line 3: A.C is given twice (first on line 1)"},
  };
  TempDir dir;
  const std::string path = dir.File("layout.txt");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    WriteFile(path, c.Text);
    try {
      ReadLayoutFile(path);
      // Does not leave the test as FAIL would, so the remaining cases still run.
      ADD_FAILURE() << "no error";
    } catch (const ELoadError& e) {
      EXPECT_EQ(std::string(e.what()), path + " " + c.Error);
    }
  }
  // One byte more than 1 MiB, all of it a single comment line, which would otherwise be skipped;
  // the error must therefore come from the size.
  WriteFile(path, std::string((1 << 20) + 1, '#'));
  EXPECT_THROW(ReadLayoutFile(path), ELoadError);
  EXPECT_THROW(ReadLayoutFile(dir.File("missing.txt")), ELoadError);
}

}  // namespace
}  // namespace veltrana
