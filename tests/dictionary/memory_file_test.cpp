/*
 * Checks three ways to read bytes by position: TMemoryFile holds a whole file of at most 65535
 * bytes, TLargeMemoryFile keeps one window of a larger file in a buffer, and TRecordView reads
 * values from a view and remembers when a read fell past the end. They answer a position out of
 * range with 0, null or an empty text; exceptions are left to trouble with the file itself. An
 * access to a TLargeMemoryFile can replace its window, so the order of calls matters in those
 * tests.
 */
#include "dictionary/memory_file.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "dictionary/errors.h"
#include "dictionary/record_view.h"
#include "testkit/testkit.h"

using namespace veltrana;
using veltrana::testkit::TempDir;
using veltrana::testkit::WriteFile;
using namespace std::string_literals;

namespace {

// Bytes whose value tells their position, so a byte read from the wrong
// window shows.
std::string Pattern(std::size_t n) {
  // Values run from 1 to 255, so no zero byte ends a text early. The term i / 251 breaks the cycle
  // of 255: bytes 32000 apart, the distance between two windows, differ by 237 or 238 modulo 255
  // and so are never equal.
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(1 + (i * 7 + i / 251) % 255);
  return s;
}

// Has to stay the same formula as in Pattern. It returns an unsigned byte because char may be
// signed and would then compare unequal for values above 127.
std::uint8_t PatternAt(std::size_t i) { return static_cast<std::uint8_t>(1 + (i * 7 + i / 251) % 255); }

}  // namespace

TEST(MemoryFile, EmptyFileHoldsNothing) {
  TempDir dir;
  WriteFile(dir.File("empty"), "");
  const TMemoryFile f(dir.File("empty"));
  EXPECT_EQ(f.FileName(), dir.File("empty"));
  EXPECT_EQ(f.Size(), 0);
  EXPECT_EQ(f.Buffer(), nullptr);
  EXPECT_EQ(f.PtrAt(0), nullptr);
  EXPECT_EQ(f.ByteAt(0), 0);
  EXPECT_EQ(f.WordAt(0), 0);
  EXPECT_EQ(f.TextAt(0), "");
}

// A word needs both of its bytes in the file, otherwise it reads as 0 and not as the half that is
// there. At 0xFFFF the second byte would be at 65536, which must not wrap round to byte 0.
TEST(MemoryFile, AccessorsStopAtTheLastByte) {
  TempDir dir;
  WriteFile(dir.File("two"), "\x34\x12"s);
  const TMemoryFile f(dir.File("two"));
  EXPECT_EQ(f.Size(), 2);
  EXPECT_EQ(f.WordAt(0), 0x1234);
  EXPECT_EQ(f.WordAt(1), 0);  // only the low byte is in the file
  EXPECT_EQ(f.WordAt(2), 0);
  EXPECT_EQ(f.WordAt(0xFFFF), 0);
  EXPECT_EQ(f.ByteAt(1), 0x12);
  EXPECT_EQ(f.ByteAt(2), 0);
  ASSERT_NE(f.PtrAt(1), nullptr);
  EXPECT_EQ(*f.PtrAt(1), 0x12);
  EXPECT_EQ(f.PtrAt(2), nullptr);
}

TEST(MemoryFile, TextsEndAtZeroLimitOrLastByte) {
  TempDir dir;
  WriteFile(dir.File("t"), "AB\0CDEF"s);  // the last text has no zero byte
  const TMemoryFile f(dir.File("t"));
  // A text ends at whichever comes first: a zero byte, maxLength or the end of the file. From
  // position 3, a limit of 2 gives CD and no limit gives CDEF.
  struct Case { std::size_t position, maxLength; const char* text; };
  const Case cases[] = {
      {0, kNoTextLimit, "AB"}, {2, kNoTextLimit, ""}, {3, kNoTextLimit, "CDEF"}, {3, 2, "CD"},
      {6, kNoTextLimit, "F"},  {7, kNoTextLimit, ""}, {70000, 5, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(f.TextAt(c.position, c.maxLength), c.text) << c.position;
}

// 65535 bytes have their last position at 65534. A word there would need byte 65535, so it reads
// as 0.
TEST(MemoryFile, SizeLimit) {
  TempDir dir;
  WriteFile(dir.File("max"), Pattern(65535));
  const TMemoryFile f(dir.File("max"));
  EXPECT_EQ(f.Size(), 65535);
  EXPECT_EQ(f.ByteAt(65534), PatternAt(65534));
  EXPECT_EQ(f.WordAt(65534), 0);
  EXPECT_EQ(f.PtrAt(65535), nullptr);

  // One byte more cannot be addressed with 16-bit positions: refused whole
  // instead of read in part.
  WriteFile(dir.File("big"), Pattern(65536));
  try {
    TMemoryFile big(dir.File("big"));
    FAIL();
  } catch (const EDELibError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Invalid definition file " + dir.File("big") + ": 65536 bytes is more than the 65535 bytes its positions can address");
  }
}

TEST(MemoryFile, OpenErrorsNameTheFile) {
  TempDir dir;
  try {
    TMemoryFile f(dir.File("CUST.DBA"));
    FAIL();
  } catch (const EInOutError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot open " + dir.File("CUST.DBA") + ": No such file or directory");
  }
  EXPECT_THROW(TMemoryFile f(dir.Path()), EInOutError);
}

// Windows start every 32000 bytes and hold up to 35000, so a file of 40000 bytes has window 0 with
// 35000 bytes and window 1 with 8000. Nothing is loaded before the first access in range, and
// until then Window is -1.
TEST(LargeMemoryFile, WindowsLoadOnDemand) {
  TempDir dir;
  WriteFile(dir.File("data"), Pattern(40000));
  TLargeMemoryFile f(dir.File("data"));
  EXPECT_EQ(f.FileName(), dir.File("data"));
  EXPECT_EQ(f.Size(), 40000);
  EXPECT_EQ(f.Window(), -1);

  // Out of range: nothing is loaded.
  EXPECT_EQ(f.ByteAt(40000), 0);
  EXPECT_EQ(f.PtrAt(-1), nullptr);
  EXPECT_EQ(f.TextAt(40000), "");
  EXPECT_EQ(f.Window(), -1);

  // The window is position / 32000, even where the current one also holds the byte: 34999 lies in
  // the overlap of window 0 but loads window 1. Going back to 31999 loads window 0 again.
  struct Step { std::int64_t position; std::int64_t window; std::size_t loaded; };
  const Step steps[] = {
      {31999, 0, 35000}, {32000, 1, 8000}, {39999, 1, 8000}, {31999, 0, 35000}, {0, 0, 35000}, {34999, 1, 8000},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.position);
    EXPECT_EQ(f.ByteAt(s.position), PatternAt(static_cast<std::size_t>(s.position)));
    EXPECT_EQ(f.Window(), s.window);
    EXPECT_EQ(f.Loaded(), s.loaded);
  }
}

// The 3000 bytes of overlap let a caller read on from one pointer across a window border. From
// 31999 the view holds 35000 - 31999 = 3001 bytes; from 39990 only the 10 bytes left in the file.
TEST(LargeMemoryFile, OneAddressReachesIntoTheOverlap) {
  TempDir dir;
  WriteFile(dir.File("data"), Pattern(40000));
  TLargeMemoryFile f(dir.File("data"));
  const std::uint8_t* p = f.PtrAt(31999);
  ASSERT_NE(p, nullptr);
  for (std::size_t i = 0; i <= 3000; ++i) ASSERT_EQ(p[i], PatternAt(31999 + i)) << i;
  EXPECT_EQ(f.ViewAt(31999).Size(), 3001u);
  EXPECT_EQ(f.ViewAt(39990).Size(), 10u);
}

TEST(LargeMemoryFile, TextsNeverReachStaleBytesOfAnEarlierWindow) {
  TempDir dir;
  std::string bytes(40000, 'x');  // no zero byte at all
  bytes[31990] = '\0';
  bytes.replace(31991, 20, "straddles the window");
  bytes[32011] = '\0';
  WriteFile(dir.File("data"), bytes);
  TLargeMemoryFile f(dir.File("data"));

  // The text runs from 31991 to 32010, across the border at 32000, and is read whole from window
  // 0. This read also fills the buffer, which the check of leftover bytes below depends on.
  EXPECT_EQ(f.TextAt(31991), "straddles the window");
  EXPECT_EQ(f.TextAt(31991, 9), "straddles");
  // Window 0 filled the whole buffer; window 1 holds 8,000 bytes and the
  // text at its end stops at the end of the file.
  EXPECT_EQ(f.TextAt(39995), "xxxxx");
  EXPECT_EQ(f.Window(), 1);
  // The limit is larger than the rest of the file, so the end of the file decides: 7988 bytes.
  EXPECT_EQ(f.TextAt(32012, 100000).size(), 40000u - 32012u);
}

TEST(LargeMemoryFile, EmptyFileAndMissingFile) {
  TempDir dir;
  WriteFile(dir.File("empty"), "");
  TLargeMemoryFile f(dir.File("empty"));
  EXPECT_EQ(f.Size(), 0);
  EXPECT_EQ(f.ByteAt(0), 0);
  EXPECT_EQ(f.PtrAt(0), nullptr);
  EXPECT_EQ(f.Window(), -1);
  EXPECT_THROW(TLargeMemoryFile missing(dir.File("missing")), EInOutError);
}

// The last byte is at 3,000,000,000, above the 2,147,483,647 that a signed 32-bit position can
// hold. It is the first byte of window 93750, so that window holds a single byte.
TEST(LargeMemoryFile, PositionsBeyondTwoGigabytes) {
  TempDir dir;
  const std::int64_t size = 3'000'000'001;  // sparse: costs no disk space
  const int fd = ::open(dir.File("huge").c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  // Writing one byte at the far end sets the file's size and leaves a hole before it.
  ASSERT_EQ(::pwrite(fd, "Z", 1, size - 1), 1);
  ::close(fd);
  TLargeMemoryFile f(dir.File("huge"));
  EXPECT_EQ(f.Size(), size);
  EXPECT_EQ(f.ByteAt(size - 1), 'Z');
  EXPECT_EQ(f.Window(), (size - 1) / 32000);
  EXPECT_EQ(f.Loaded(), static_cast<std::size_t>(size - (size - 1) / 32000 * 32000));
  EXPECT_EQ(f.ByteAt(size), 0);
}

TEST(LargeMemoryFile, FailedLoadLeavesNoWindowCurrent) {
  TempDir dir;
  WriteFile(dir.File("data"), Pattern(40000));
  TLargeMemoryFile f(dir.File("data"));
  EXPECT_EQ(f.ByteAt(5), PatternAt(5));
  // The size was taken when the file was opened, so the next load still expects 8000 bytes at
  // 32000 and fails. A failed load may have overwritten part of the buffer, which is why no window
  // may stay current.
  ASSERT_EQ(::truncate(dir.File("data").c_str(), 100), 0);  // shrinks while open
  EXPECT_THROW(f.ByteAt(32000), EInOutError);
  EXPECT_EQ(f.Window(), -1);
  // Window 0 is not trusted either: it is read again, and fails again.
  EXPECT_THROW(f.ByteAt(5), EInOutError);
}

TEST(RecordView, PositionsWrapAndAReadPastTheEndIsRemembered) {
  TempDir dir;
  // The literal is split because \x03AB would be read as one hex escape.
  WriteFile(dir.File("F"), "\x01\x02\x03" "AB\0" "CD"s);  // 8 bytes; "CD" has no zero byte
  const TMemoryFile file(dir.File("F"));
  TRecordView view(file.View());
  EXPECT_EQ(view.Size(), 8u);

  // Positions wrap at 65536: 65537 is 1.
  EXPECT_EQ(view.U8(0x10001), 2);
  EXPECT_EQ(view.U16(0x10000 + 1), 0x0302);
  EXPECT_EQ(view.Text(3), "AB");
  EXPECT_FALSE(view.PastEnd());

  struct Case { const char* what; std::function<std::uint32_t(TRecordView&)> read; std::uint32_t value; };
  const Case cases[] = {
      {"a byte at the end", [](TRecordView& v) { return v.U8(8); }, 0},
      {"a word over the end", [](TRecordView& v) { return v.U16(7); }, 0},
      {"a byte far out", [](TRecordView& v) { return v.U8(0xFFFF); }, 0},
      {"a text at the end", [](TRecordView& v) { return static_cast<std::uint32_t>(v.Text(8).size()); }, 0},
      {"a text that runs into the end", [](TRecordView& v) { return static_cast<std::uint32_t>(v.Text(6).size()); }, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh view for each row, because the past-end mark stays set until it is taken.
    // TakePastEnd returns the mark and clears it in one step.
    TRecordView v(file.View());
    EXPECT_EQ(c.read(v), c.value);  // values stay 0 or empty
    EXPECT_TRUE(v.PastEnd());
    EXPECT_TRUE(v.TakePastEnd());
    EXPECT_FALSE(v.PastEnd());
  }
  // A text cut by its length limit before the end did not fall past it.
  TRecordView cut(file.View());
  EXPECT_EQ(cut.Text(6, 1), "C");
  EXPECT_FALSE(cut.PastEnd());
}

// Expect takes the end a section needs, so 5 is still met by 5 bytes. Once a promise is broken,
// later ones do not replace it: the field table needing 9 bytes is not reported.
TEST(RecordView, KeepsTheFirstBrokenPromise) {
  const std::string bytes = "AB\0CD"s;
  TRecordView view(ByteView(bytes.data(), bytes.size()));
  view.Expect("its header", 5);
  view.ExpectText("name", 0);
  EXPECT_EQ(view.Shortfall(), "");
  view.ExpectText("name", 3);
  view.Expect("its field table", 9);
  EXPECT_EQ(view.Shortfall(), "the name at byte 3 has no end");

  TRecordView other(ByteView(bytes.data(), bytes.size()));
  other.ExpectText("field name", 2);  // an empty text is whole
  EXPECT_EQ(other.Shortfall(), "");
  other.ExpectText("field name", 5);
  EXPECT_EQ(other.Shortfall(), "a field name starts at byte 5");
  TRecordView sections(ByteView(bytes.data(), bytes.size()));
  // 0x10004 is 65540. Wrapped like a read position it would be 4 and seem to fit into the 5 bytes.
  sections.Expect("its text pool", 0x10004);  // ends are not wrapped
  EXPECT_EQ(sections.Shortfall(), "its text pool needs 65540");
}
