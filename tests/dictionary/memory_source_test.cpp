// The readers over files held in memory: each failure reads as it does from
// disk and names the file; listings, lookups and times come from memory;
// the source is the installing thread's alone.
#include "util/file_source.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "dictionary/errors.h"
#include "dictionary/files.h"
#include "dictionary/memory_file.h"
#include "dictionary/model.h"
#include "testkit/hostile_databases.h"
#include "testkit/testkit.h"

using namespace veltrana;
using namespace veltrana::testkit;

namespace {

// Runs read and gives the message of either library error, so that a test can compare two runs as
// text. An exception of another type passes through and fails the test. The text "no error" stands
// for a read that ended normally.
std::string ErrorOf(const std::function<void()>& read) {
  try {
    read();
  } catch (const EInOutError& e) {
    return e.what();
  } catch (const EDELibError& e) {
    return e.what();
  }
  return "no error";
}

}  // namespace

TEST(MemoryFileSource, EachFailureReadsAsFromDiskAndNamesTheFile) {
  // The same files on disk and in memory, under the same names.
  TempDir dir;
  const std::string d = dir.Path();
  Catalogue cat = Catalogue::For(Generation::DataEase4, "Clinic");
  cat.entries.push_back({.name = "Gone", .fileName = "GONE.DBM"});
  WriteFile(d + "RDRRBAAA.DBM", BuildCatalogue(cat));
  WriteFile(d + "SHORT.DBM", "abc");
  std::filesystem::create_directory(d + "sub");
  WriteFile(d + "sub/X.DBM", "x");
  MakeSparseFile(d + "BIG.DBA", 70000);
  TMemoryFileSource memory;
  CopyIntoMemory(d, memory);
  memory.Add(d + "sub/X.DBM", "x");
  TMemoryEntry big;
  big.Bytes = "DE";
  // ZeroTail counts just the zeros after Bytes: 2 stored bytes and 69998 zeros make 70000, the
  // length given to the sparse file on disk.
  big.ZeroTail = 70000 - 2;
  memory.Add(d + "BIG.DBA", big);

  struct Case {
    const char* what;
    std::string names;  // the file the message must name
    std::function<void()> read;
  };
  const Case cases[] = {
      {"a missing file", d + "NONE.DBM", [&] { TReadOnlyFile f(d + "NONE.DBM"); }},
      {"a directory", d + "sub", [&] { TReadOnlyFile f(d + "sub"); }},
      {"a read past the end", d + "SHORT.DBM",
       [&] {
         TReadOnlyFile f(d + "SHORT.DBM");
         char buffer[4];
         f.ReadExact(2, buffer, 2);
       }},
      {"a definition too long to address", d + "BIG.DBA", [&] { TMemoryFile f(d + "BIG.DBA"); }},
      {"a missing dictionary", d + "RDRRAAAA.DBM",
       [&] {
         TDEInfoRec db;
         db.SetPath(d);
         db.SetFileName("RDRRAAAA.DBM");
         db.Reload();
       }},
      {"a form whose definition is missing", d + "GONE.DBA",
       [&] {
         TDEInfoRec db;
         db.SetPath(d);
         db.SetFileName("rdrrbaaa.dbm");  // found ignoring case
         db.Reload();
         // The catalogue lists Gone, so the form is found; the failure comes when its definition,
         // GONE.DBA, is opened.
         db.FindForm("Gone")->ReadFields();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Read before the memory source is installed, since the scope below would redirect this run
    // too.
    const std::string fromDisk = ErrorOf(c.read);
    std::string fromMemory;
    {
      const TScopedFileSource scope(memory);
      fromMemory = ErrorOf(c.read);
    }
    EXPECT_EQ(fromMemory, fromDisk);
    // Equality alone would also hold if both runs gave "no error"; the file name rules that out.
    EXPECT_NE(fromMemory.find(c.names), std::string::npos) << fromMemory;
  }
}

TEST(MemoryFileSource, ReadErrorsHolesListingsAndTimes) {
  const std::string d = "/memory/db/";
  TMemoryFileSource memory;
  TMemoryEntry failing;
  failing.Bytes = "abcd";
  failing.ReadError = EIO;
  memory.Add(d + "FAIL.DBM", failing);
  TMemoryEntry sparse;
  sparse.Bytes = "xy";
  sparse.ZeroTail = 100000;
  memory.Add(d + "SPARSE.DBM", sparse);
  memory.Add(d + "Cust.dbm", "c");
  memory.Add(d + "rdrraaaa.dbm", "");
  memory.Add(d + "rdrrbaaa.dbm/inside", "");  // a directory by that name
  // This path starts with the same letters as /memory/db, so a listing that compared the prefix
  // without its final slash would take it in.
  memory.Add("/memory/dbx/rdrrcaaa.dbm", "");  // not under d
  std::tm local {};
  // tm_year counts from 1900, and tm_mon stays 0 for January.
  local.tm_year = 100;  // 1 January 2000, 12:00
  local.tm_mday = 1;
  local.tm_hour = 12;
  ASSERT_TRUE(memory.SetModified(d + "Cust.dbm", local));
  EXPECT_FALSE(memory.SetModified(d + "none", local));

  const TScopedFileSource scope(memory);
  EXPECT_EQ(ErrorOf([&] {
              TReadOnlyFile f(d + "FAIL.DBM");
              char buffer[2];
              f.ReadExact(0, buffer, 2);
            }),
            "Cannot read " + d + "FAIL.DBM: " + platform::ErrorText(EIO));

  // A hole reads as zero bytes, and only its length is held.
  TLargeMemoryFile large(d + "SPARSE.DBM");
  // 2 stored bytes and 100000 zeros: offsets run from 0 to 100001, and 100002 is the first with no
  // byte behind it.
  EXPECT_EQ(large.Size(), 100002);
  EXPECT_EQ(large.ByteAt(1), 'y');
  EXPECT_EQ(large.ByteAt(2), 0);
  EXPECT_EQ(large.ByteAt(100001), 0);
  EXPECT_EQ(large.PtrAt(100002), nullptr);

  EXPECT_EQ(ResolveFileName(d, "CUST.DBM"), d + "Cust.dbm");
  EXPECT_EQ(ResolveFileName(d, "missing.dbm"), d + "missing.dbm");
  // The pattern would also fit rdrrbaaa.dbm and rdrrcaaa.dbm, but the one is a directory and the
  // other lies outside d.
  EXPECT_EQ(ListMatchingFiles(d, "rdrr?aaa.dbm"), std::vector<std::string>{"rdrraaaa.dbm"});
  EXPECT_EQ(ListMatchingFiles(d, "*.DBM").size(), 4u);  // the directory left out
  EXPECT_TRUE(DirectoryExists("/memory/db"));
  EXPECT_FALSE(DirectoryExists(d + "Cust.dbm"));
  EXPECT_FALSE(FileExists(d + "rdrrbaaa.dbm"));

  std::uint32_t packed = 0;
  ASSERT_TRUE(FileDosDateTime(d + "Cust.dbm", packed));
  // Days since 30 December 1899: 36526 is 1 January 2000, and noon adds 0.5.
  EXPECT_DOUBLE_EQ(DecodeDosDateTime(packed), 36526.5);
  EXPECT_FALSE(FileDosDateTime(d + "SPARSE.DBM", packed));  // a file without a time
}

TEST(MemoryFileSource, BelongsToTheInstallingThreadAndScopesNest) {
  TMemoryFileSource outer, inner;
  outer.Add("/memory/a", "outer");
  inner.Add("/memory/b", "inner");
  EXPECT_EQ(&CurrentFileSource(), &PlatformFileSource());
  {
    const TScopedFileSource first(outer);
    {
      // The inner source replaces the outer one instead of adding to it, so /memory/a is out of
      // reach until this scope ends.
      const TScopedFileSource second(inner);
      EXPECT_FALSE(FileExists("/memory/a"));
      EXPECT_TRUE(FileExists("/memory/b"));
    }
    EXPECT_TRUE(FileExists("/memory/a"));
    bool seenByAnotherThread = true;
    // The new thread has no source installed and does not see this one's. Joining before the flag
    // is read keeps the two threads from racing on it.
    std::thread([&] { seenByAnotherThread = FileExists("/memory/a"); }).join();
    EXPECT_FALSE(seenByAnotherThread);
  }
  EXPECT_EQ(&CurrentFileSource(), &PlatformFileSource());
}

TEST(MemoryFileSource, TheTestKitBuildsTheSameBytesInMemoryAsOnDisk) {
  DatabaseParameters p;
  p.generation = Generation::DataEaseWindows;
  p.forms = 5;
  p.relationships = {{0, 1}, {2, 7}};
  p.objectsSparseTail = 256;
  TempDir dir;
  const HostileDatabase onDisk = WriteParameterDatabase(dir.Path(), p);
  TMemoryFileSource memory;
  // Writing the database has to clear what an earlier one left in its directory; a stale path
  // would make the path lists below differ.
  memory.Add(dir.Path() + "database/STALE.DBM", "left from before");
  WriteParameterDatabase(memory, dir.Path(), p);
  TMemoryFileSource copied;
  CopyIntoMemory(onDisk.directory, copied);
  const std::vector<std::string> paths = copied.Paths();
  ASSERT_EQ(memory.Paths(), paths);
  for (const std::string& path : paths) {
    const TMemoryEntry a = *memory.Find(path), b = *copied.Find(path);
    // The sources may split the same content differently, one with a zero tail and the copy from
    // disk with the zeros as bytes, so the tail is written out before comparing.
    EXPECT_EQ(a.Bytes + std::string(static_cast<std::size_t>(a.ZeroTail), '\0'), b.Bytes) << path;
  }
}
