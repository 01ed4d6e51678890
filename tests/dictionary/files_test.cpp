#include "dictionary/files.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "dictionary/errors.h"
#include "util/genutils.h"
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
  EXPECT_EQ(ResolveFileName(dir.Path(), "cust.dbm"), dir.File("cust.dbm"));  // and from the kept listing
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

namespace {

// The lookup as a plain scan of the directory: the exact name when it is a
// regular file, else the first in byte order of the regular files whose
// name matches ignoring the case of a-z, else the exact name.
std::string ScanForFile(const std::string& dir, const std::string& name) {
  if (FileExists(dir + name)) return dir + name;
  std::vector<std::string> matches;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string candidate = entry.path().filename().string();
    if (SameName(candidate, name) && FileExists(dir + candidate)) matches.push_back(candidate);
  }
  std::sort(matches.begin(), matches.end());
  return matches.empty() ? dir + name : dir + matches.front();
}

}  // namespace

// Lookups keep one listing of the directory until it is forgotten (a new
// load of the database); what changed since is seen after forgetting, and a
// name the listing misses is looked for again once.
TEST(ResolveFileName, SameAnswersAsAScanWhileTheDirectoryChanges) {
  TempDir dir;
  WriteFile(dir.File("ORDERS.DBA"), "o");
  WriteFile(dir.File("Items.DBA"), "i");
  ::mkdir(dir.File("items.dba").c_str(), 0700);  // not a regular file: never an answer
  ASSERT_EQ(::symlink("ORDERS.DBA", dir.File("link.dba").c_str()), 0);
  ASSERT_EQ(::symlink("gone", dir.File("Dangling.dba").c_str()), 0);
  // After the first, the kept listing answers, exact names too: a regular
  // file, a directory, a link and a dangling link under their own names.
  const std::vector<std::string> names = {"orders.dba", "ITEMS.DBA", "items.DBA", "LINK.DBA", "dangling.dba",
                                          "missing.dba", "Missing.DBA", "new.tdf", "ORDERS.DBA", "Items.DBA",
                                          "items.dba", "link.dba", "Dangling.dba"};
  auto expectScanAnswers = [&](const char* when) {
    ForgetDirectoryListings();
    for (const auto& name : names) EXPECT_EQ(ResolveFileName(dir.Path(), name), ScanForFile(dir.Path(), name)) << when << ": " << name;
  };
  expectScanAnswers("fresh directory");
  expectScanAnswers("again");

  // Within one load a name the listing misses reads the directory again
  // once; a file created after that is seen by the next listing read.
  EXPECT_EQ(ResolveFileName(dir.Path(), "late.dba"), dir.File("late.dba"));
  WriteFile(dir.File("LATE.DBA"), "l");
  EXPECT_EQ(ResolveFileName(dir.Path(), "late.dba"), dir.File("late.dba"));  // its one re-read is spent
  WriteFile(dir.File("Other.DBA"), "o");
  EXPECT_EQ(ResolveFileName(dir.Path(), "other.dba"), dir.File("Other.DBA"));
  EXPECT_EQ(ResolveFileName(dir.Path(), "late.dba"), dir.File("LATE.DBA"));
  ASSERT_EQ(::unlink(dir.File("LATE.DBA").c_str()), 0);
  ASSERT_EQ(::unlink(dir.File("Other.DBA").c_str()), 0);

  WriteFile(dir.File("Missing.DBA"), "m");
  expectScanAnswers("after creating Missing.DBA");
  ASSERT_EQ(::unlink(dir.File("ORDERS.DBA").c_str()), 0);
  expectScanAnswers("after removing ORDERS.DBA");
  ASSERT_EQ(::rename(dir.File("Items.DBA").c_str(), dir.File("ITEMS.dba").c_str()), 0);
  expectScanAnswers("after renaming Items.DBA");
  ASSERT_EQ(::rmdir(dir.File("items.dba").c_str()), 0);
  WriteFile(dir.File("items.dba"), "a file now");
  WriteFile(dir.File("NEW.TDF"), "n");
  expectScanAnswers("after replacing the directory items.dba with a file");
}

// A name the listing misses reads the directory again only when the
// directory's time says it changed since the listing, and only when the
// listing was taken well after that time: a coarse file-system clock could
// otherwise hide a change made within the same tick. (A database's missing
// optional files would else cost a listing each.)
TEST(ResolveFileName, AMissReadsTheDirectoryAgainOnlyWhenItChanged) {
#ifdef _WIN32
  GTEST_SKIP() << "names that differ in case are one file on Windows";
#else
  auto modified = [](const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return st.st_mtim;
  };
  auto setModified = [](const std::string& path, const struct timespec& t) {
    const struct timespec times[2] = {t, t};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  };

  // Listed a minute after its last change.
  TempDir settled;
  WriteFile(settled.File("A.DBA"), "a");
  const struct timespec minuteAgo = {std::time(nullptr) - 60, 0};
  setModified(settled.Path(), minuteAgo);
  ForgetDirectoryListings();
  EXPECT_EQ(ResolveFileName(settled.Path(), "b.dba"), settled.File("b.dba"));
  // A file slipped in with the directory's time put back is not looked for.
  WriteFile(settled.File("B.DBA"), "b");
  setModified(settled.Path(), minuteAgo);
  EXPECT_EQ(ResolveFileName(settled.Path(), "b.dba"), settled.File("b.dba"));
  // A change the directory's time tells of is.
  WriteFile(settled.File("C.DBA"), "c");
  EXPECT_EQ(ResolveFileName(settled.Path(), "c.dba"), settled.File("C.DBA"));

  // Listed within the tick of its last change: a miss always reads again.
  TempDir fresh;
  WriteFile(fresh.File("A.DBA"), "a");
  const struct timespec listedTime = modified(fresh.Path());
  ForgetDirectoryListings();
  EXPECT_EQ(ResolveFileName(fresh.Path(), "b.dba"), fresh.File("b.dba"));
  WriteFile(fresh.File("B.DBA"), "b");
  setModified(fresh.Path(), listedTime);
  EXPECT_EQ(ResolveFileName(fresh.Path(), "b.dba"), fresh.File("B.DBA"));
#endif
}
