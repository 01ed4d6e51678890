#include "dictionary/files.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>

#include "dictionary/errors.h"
#include "testkit/testkit.h"

using namespace veltrana;
using veltrana::testkit::TempDir;
using veltrana::testkit::WriteFile;

TEST(FileNamePart, LastSeparatorOfAnyKindAndNoEscape) {
  struct Case { const char* in; const char* out; };
  const Case cases[] = {
      {"C:\\DE\\CUST.DBM", "CUST.DBM"}, {"C:CUST.DBM", "CUST.DBM"}, {"dir/sub/x.dbm", "x.dbm"},
      {"PLAIN.DBM", "PLAIN.DBM"},       {"..", ""},                 {"C:\\..", ""},
      {"a/.", ""},                      {"..\\..\\etc/passwd", "passwd"}, {"", ""}, {"dir\\", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FileNamePart(c.in), c.out) << c.in;
}

TEST(ResolveFileName, ExactThenCaseInsensitiveFirstInByteOrder) {
  TempDir dir;
  WriteFile(dir.File("CUST.DBM"), "x");
  WriteFile(dir.File("cust.dbm"), "y");
  WriteFile(dir.File("Orders.dbm"), "z");
  EXPECT_EQ(ResolveFileName(dir.Path(), "cust.dbm"), dir.File("cust.dbm"));  // exact wins
  EXPECT_EQ(ResolveFileName(dir.Path(), "Cust.Dbm"), dir.File("CUST.DBM"));  // then byte order
  EXPECT_EQ(ResolveFileName(dir.Path(), "ORDERS.DBM"), dir.File("Orders.dbm"));
  EXPECT_EQ(ResolveFileName(dir.Path(), "missing.dbm"), dir.File("missing.dbm"));
}

TEST(ListMatchingFiles, DictionaryPatternIgnoresCaseAndSorts) {
  TempDir dir;
  for (const char* name : {"rdrrbaaa.dbm", "RDRRAAAA.DBM", "rdrraaaa.dbm.bak", "rdrrxxaaa.dbm", "rdrraaa.dbm", "other.dbm"})
    WriteFile(dir.File(name), "");
  ::mkdir(dir.File("rdrrdaaa.dbm").c_str(), 0700);  // directories are not databases
  EXPECT_EQ(ListMatchingFiles(dir.Path(), "rdrr?aaa.dbm"), (std::vector<std::string>{"RDRRAAAA.DBM", "rdrrbaaa.dbm"}));
  EXPECT_TRUE(WildcardMatch("*.dbm", "x.DBM"));
  EXPECT_FALSE(WildcardMatch("a*b*c", "abcab"));
}

TEST(ReadOnlyFile, ErrorsNameTheFileAndTheReason) {
  TempDir dir;
  try {
    TReadOnlyFile f(dir.File("none.dbm"));
    FAIL();
  } catch (const EInOutError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot open " + dir.File("none.dbm") + ": No such file or directory");
  }
  EXPECT_THROW(TReadOnlyFile f(dir.Path()), EInOutError);  // a directory
  ASSERT_EQ(::mkfifo(dir.File("pipe").c_str(), 0600), 0);
  EXPECT_THROW(TReadOnlyFile f(dir.File("pipe")), EInOutError);  // refused, not waited on

  WriteFile(dir.File("short"), "abc");
  TReadOnlyFile f(dir.File("short"));
  EXPECT_EQ(f.Size(), 3);
  char buf[8];
  EXPECT_EQ(f.ReadSome(1, buf, 8), 2u);
  try {
    f.ReadExact(2, buf, 2);
    FAIL();
  } catch (const EInOutError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot read " + dir.File("short") + ": unexpected end of file");
  }
}

TEST(DosDateTime, DecodesAndRejectsImpossibleValues) {
  // 1 January 2000, 12:00:00 is day 36526 and a half.
  EXPECT_DOUBLE_EQ(DecodeDosDateTime(0x28216000u), 36526.5);
  // 31 December 2107 23:59:58 is the largest value the form holds.
  EXPECT_DOUBLE_EQ(DecodeDosDateTime(0xFF9FBF7Du), 75971 + 86398.0 / 86400);
  EXPECT_EQ(DecodeDosDateTime(0), 0.0);                       // month 0
  EXPECT_EQ(DecodeDosDateTime((20u << 25) | (2u << 21) | (30u << 16)), 0.0);  // 30 February
  EXPECT_NE(DecodeDosDateTime((20u << 25) | (2u << 21) | (29u << 16)), 0.0);  // 29 February 2000
  EXPECT_EQ(DecodeDosDateTime((20u << 25) | (1u << 21) | (1u << 16) | (24u << 11)), 0.0);  // hour 24
}

TEST(DosDateTime, FileTimeRoundTripsInLocalTime) {
  TempDir dir;
  WriteFile(dir.File("f"), "");
  std::tm local {};
  local.tm_year = 2001 - 1900;
  local.tm_mon = 6;
  local.tm_mday = 15;
  local.tm_hour = 13;
  local.tm_min = 45;
  local.tm_sec = 31;  // odd seconds drop to the 2-second step
  local.tm_isdst = -1;
  const std::time_t t = std::mktime(&local);
  struct timespec times[2] = {{t, 0}, {t, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, dir.File("f").c_str(), times, 0), 0);
  std::uint32_t packed = 0;
  ASSERT_TRUE(FileDosDateTime(dir.File("f"), packed));
  EXPECT_EQ(packed, (21u << 25) | (7u << 21) | (15u << 16) | (13u << 11) | (45u << 5) | 15u);
  EXPECT_FALSE(FileDosDateTime(dir.File("missing"), packed));
}
