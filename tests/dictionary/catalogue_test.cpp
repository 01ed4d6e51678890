/*
 * Checks how a dictionary file becomes a database header and a sorted list of forms, for each
 * layout the reader knows and for damaged or foreign files. Most tests describe a Catalogue, let
 * BuildCatalogue turn it into bytes, and load these through Open before looking at the TDEInfoRec.
 * Path and file name must be set before Reload, which reads the header first and then the entries.
 * The stored record count includes the header as one record, so a file with n entries has the
 * count n + 1. After a failure the tests look at the same object again, because what was read up
 * to then has to stay.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dictionary/databases.h"
#include "dictionary/generation.h"
#include "dictionary/model.h"
#include "testkit/testkit.h"

using namespace veltrana;
using namespace veltrana::testkit;
using namespace std::string_literals;

namespace {

// Writes the dictionary and loads it the way the program opens a database.
void Open(TDEInfoRec& db, const TempDir& dir, const std::string& bytes, const std::string& name = "rdrraaaa.dbm") {
  WriteFile(dir.File(name), bytes);
  db.SetPath(dir.Path());
  db.SetFileName(name);
  // Exceptions from Reload pass through to the caller. As db belongs to the test, it can still be
  // inspected after a failed load.
  db.Reload();
}

// Keeps the order of the linked list, so comparing the result also checks the sorting.
std::vector<std::string> FormNames(const TDEInfoRec& db) {
  std::vector<std::string> names;
  for (const TFormRec* f = db.GetForms(); f; f = f->Next.get()) names.push_back(f->Name);
  return names;
}

}  // namespace

// Only the codes 3, 5 and 6 have a layout; for others the lookup gives a null pointer. The label
// is checked for all of them, since an unknown code still gets one made of its number and two
// blanks.
TEST(Generations, OneLayoutPerVersionCode) {
  struct Case { std::uint8_t code; const char* label; };
  const Case cases[] = {{3, "4.x  "}, {5, "5.x  "}, {6, "DfW  "}, {0, "0  "}, {1, "1  "}, {4, "4  "}, {9, "9  "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.code));
    const GenerationLayout* layout = FindGenerationLayout(c.code);
    EXPECT_EQ(layout != nullptr, c.code == 3 || c.code == 5 || c.code == 6);
    if (layout) {
      EXPECT_EQ(VersionCode(layout->Version), c.code);
      // What a reader needs of an entry lies inside the smallest entry.
      for (std::size_t offset : {layout->Entry.Name + std::max<std::size_t>(layout->Entry.NameSlot, 1),
                                 layout->Entry.FileName + 1, layout->Entry.SecondFileName + 1, layout->Entry.Flags + 2})
        EXPECT_LE(offset, layout->Entry.Size);
    }
    EXPECT_EQ(VersionLabel(c.code), c.label);
  }
}

// Stored codes 1 to 3 all become version 3. A stored 5 becomes 6 only with the marker, a stored 6
// needs none, and an unknown 9 is kept as it is.
TEST(CatalogueHeader, VersionCodesAndGeometry) {
  struct Case { std::uint8_t stored; bool marker; std::uint8_t version; };
  const Case cases[] = {
      {1, false, 3}, {2, false, 3}, {3, false, 3}, {5, false, 5}, {5, true, 6}, {6, false, 6}, {6, true, 6}, {9, false, 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.stored));
    TempDir dir;
    Catalogue cat;
    cat.versionByte = c.stored;
    cat.dfwMarker = c.marker;
    cat.name = "Clinic";
    cat.recordLength = 100;
    cat.entries = {{.name = "Clients", .fileName = "CLIENTS.DBM"}};
    // testkit places the geometry by the stored byte; a stored 6 must be
    // read at offsets 22 and 24 and a stored 5 with the marker at 28 and 30.
    TDEInfoRec db;
    Open(db, dir, BuildCatalogue(cat));
    EXPECT_EQ(db.GetVersion(), c.version);
    EXPECT_EQ(db.GetName(), "Clinic");
    EXPECT_EQ(db.RecordLength, 100);
    // One entry plus the header record makes 2.
    EXPECT_EQ(db.RecordCount, 2);
    ASSERT_NE(db.GetForms(), nullptr);
  }
}

// The s suffix keeps the zero bytes in the literal; without it the name would end after "My". The
// reader strips the final zero and the two blanks before it, but must not stop at the inner zero.
TEST(CatalogueHeader, NameKeepsInnerZeroBytesAndLosesTrailingOnes) {
  TempDir dir;
  Catalogue cat = Catalogue::For(Generation::DataEase4, "My\0DB  \0"s);
  TDEInfoRec db;
  Open(db, dir, BuildCatalogue(cat));
  EXPECT_EQ(db.GetName(), "My\0DB"s);
  EXPECT_EQ(db.GetForms(), nullptr);
}

// The directory or drive is removed before the file name is cut to 12 characters. Cutting
// "A:VERYLONGNAME.DBM" first would leave only "VERYLONGNA". The deleted entry gives no form, and
// this layout yields no second file name even when the catalogue was given one.
TEST(CatalogueEntries, ClassicLayout) {
  TempDir dir;
  Catalogue cat = Catalogue::For(Generation::DataEase4, "Clinic");
  cat.entries = {
      {.name = "ABCDEFGHIJKLMNOPQRST", .fileName = "C:\\DE\\CUST.DBM", .value1 = 0x01020304, .value2 = 0x0506, .value3 = 0x0708090A},
      {.name = "In\0side"s, .fileName = "A:VERYLONGNAME.DBM", .systemForm = true},
      {.name = "Gone", .fileName = "GONE.DBM", .deleted = true},
      {.name = "trail\0\0", .fileName = "T.DBM", .secondFileName = "IGNORED.DBA"},
  };
  TDEInfoRec db;
  Open(db, dir, BuildCatalogue(cat));
  ASSERT_EQ(FormNames(db), (std::vector<std::string>{"ABCDEFGHIJKLMNOPQRST", "In\0side"s, "trail"}));
  const TFormRec* full = db.FindForm("abcdefghijklmnopqrst");
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(full->FileName.str(), "CUST.DBM");
  EXPECT_EQ(full->CatalogueValue1, 0x01020304u);
  EXPECT_EQ(full->CatalogueValue2, 0x0506u);
  EXPECT_EQ(full->CatalogueValue3, 0x0708090Au);
  EXPECT_FALSE(full->SystemForm);
  EXPECT_EQ(full->DefinitionKind, 0);
  EXPECT_EQ(full->Owner, &db);
  const TFormRec* inside = db.FindForm("In\0side"s);
  EXPECT_EQ(inside->FileName.str(), "VERYLONGNAME");  // cut to 12
  EXPECT_TRUE(inside->SystemForm);
  EXPECT_EQ(db.FindForm("trail")->SecondFileName.str(), "");
}

// The kind is 0 when the first eight characters of both file names agree, letter case included,
// and 1 otherwise. ABCDEFGH.DBM and ABCDEFGH.DBA differ only after the eighth character and give
// 0, but in AB.DBM and AB.DBA the extension falls within the eight and gives 1. A directory is
// removed before comparing.
TEST(CatalogueEntries, V5DefinitionKindComparesEightCharactersExactly) {
  struct Case { const char* file; const char* second; std::uint8_t kind; };
  const Case cases[] = {
      {"ABCDEFGH.DBM", "ABCDEFGH.DBA", 0}, {"ABCDEFGH.DBM", "ABCDEFGX.DBA", 1}, {"abcdefgh.dbm", "ABCDEFGH.DBA", 1},
      {"AB.DBM", "AB.DBA", 1},             {"AB.DBM", "AB.DBM", 0},             {"X\\DIR\\ABCDEFGH.DBM", "ABCDEFGH.X", 0},
  };
  TempDir dir;
  Catalogue cat = Catalogue::For(Generation::DataEase5, "Five");
  // The position in the array gives the names K0 to K5, which the loop below rebuilds with a small
  // k, so the lookup ignores letter case as well.
  for (const auto& c : cases) cat.entries.push_back({.name = "K" + std::to_string(&c - cases), .fileName = c.file, .secondFileName = c.second});
  cat.entries.push_back({.name = "System", .fileName = "S.DBM", .systemForm = true});
  TDEInfoRec db;
  Open(db, dir, BuildCatalogue(cat));
  for (const auto& c : cases) {
    const TFormRec* f = db.FindForm("k" + std::to_string(&c - cases));
    ASSERT_NE(f, nullptr) << c.file;
    EXPECT_EQ(f->DefinitionKind, c.kind) << c.file << " " << c.second;
    EXPECT_FALSE(f->SystemForm);
  }
  EXPECT_TRUE(db.FindForm("System")->SystemForm);
}

// The entry does not ask for a system form, yet it loads as one. Its second file name is read, but
// differing from the first it still leaves the kind at 0, unlike in version 5.
TEST(CatalogueEntries, DataEaseForWindowsFormsStartAsSystemForms) {
  TempDir dir;
  Catalogue cat = Catalogue::For(Generation::DataEaseWindows, "Win");
  cat.entries = {{.name = "Clients", .fileName = "CLIENTS.DBM", .secondFileName = "OTHER.DBA"}};
  TDEInfoRec db;
  Open(db, dir, BuildCatalogue(cat));
  ASSERT_EQ(db.GetVersion(), 6);
  EXPECT_TRUE(db.GetForms()->SystemForm);
  EXPECT_EQ(db.GetForms()->DefinitionKind, 0);
  EXPECT_EQ(db.GetForms()->SecondFileName.str(), "OTHER.DBA");
}

// Without a layout for code 4 the reader can't tell where names are, so both stay empty. The
// deleted mark is still honoured: A and C give forms, B does not.
TEST(CatalogueEntries, UnknownVersionGivesNamelessForms) {
  TempDir dir;
  Catalogue cat;
  cat.versionByte = 4;
  cat.entries = {{.name = "A", .fileName = "A.DBM"}, {.name = "B", .deleted = true}, {.name = "C"}};
  TDEInfoRec db;
  Open(db, dir, BuildCatalogue(cat));
  EXPECT_EQ(FormNames(db), (std::vector<std::string>{"", ""}));
  EXPECT_EQ(db.GetForms()->FileName.str(), "");
}

// Sorting ignores letter case and must be stable, because FindForm returns the first match: here
// the form with O1.DBM.
TEST(CatalogueEntries, EqualNamesInDifferentCaseStayInFileOrder) {
  TempDir dir;
  Catalogue cat = Catalogue::For(Generation::DataEase5, "Five");
  cat.entries = {{.name = "orders", .fileName = "O1.DBM"}, {.name = "Accounts"}, {.name = "ORDERS", .fileName = "O2.DBM"}};
  TDEInfoRec db;
  Open(db, dir, BuildCatalogue(cat));
  EXPECT_EQ(FormNames(db), (std::vector<std::string>{"Accounts", "orders", "ORDERS"}));
  EXPECT_EQ(db.FindForm("Orders")->FileName.str(), "O1.DBM");
}

// A count of 1 covers the header alone, and lower counts are treated the same way. The entry in
// the file is then not read, and Reload does not throw.
TEST(CatalogueEntries, RecordCountOfZeroOrOneGivesNoForms) {
  for (std::int32_t count : {0, 1, -5}) {
    TempDir dir;
    Catalogue cat = Catalogue::For(Generation::DataEase4, "X");
    cat.entries = {{.name = "A"}};
    cat.recordCount = count;
    TDEInfoRec db;
    Open(db, dir, BuildCatalogue(cat));
    EXPECT_EQ(db.GetForms(), nullptr) << count;
  }
}

TEST(CatalogueFile, FoundIgnoringLetterCase) {
  TempDir dir;
  WriteFile(dir.File("RDRRCAAA.DBM"), BuildCatalogue(Catalogue::For(Generation::DataEase4, "Upper")));
  TDEInfoRec db;
  db.SetPath(dir.Path());
  db.SetFileName("rdrrcaaa.dbm");
  db.Reload();
  EXPECT_EQ(db.GetName(), "Upper");
}

// Reload has to empty the list before filling it, or the second call would give four names.
TEST(CatalogueFile, ReloadRebuildsWithoutDuplicates) {
  TempDir dir;
  Catalogue cat = Catalogue::For(Generation::DataEase4, "X");
  cat.entries = {{.name = "B"}, {.name = "A"}};
  TDEInfoRec db;
  Open(db, dir, BuildCatalogue(cat));
  db.Reload();
  EXPECT_EQ(FormNames(db), (std::vector<std::string>{"A", "B"}));
}

TEST(CatalogueFailures, MissingAndTruncatedFiles) {
  TempDir dir;
  TDEInfoRec db;
  db.SetPath(dir.Path());
  db.SetFileName("rdrraaaa.dbm");
  try {
    db.Reload();
    // FAIL leaves the test at once, so this line is reached only if Reload returned without
    // throwing.
    FAIL();
  } catch (const EInOutError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot open " + dir.File("rdrraaaa.dbm") + ": No such file or directory");
  }

  // Three live entries announced, the file ends inside the third: the first
  // two stay listed, and the header values stay set.
  Catalogue cat = Catalogue::For(Generation::DataEase5, "Cut");
  cat.entries = {{.name = "First"}, {.name = "Second"}, {.name = "Third"}};
  std::string bytes = BuildCatalogue(cat);
  bytes.resize(bytes.size() - 10);
  WriteFile(dir.File("rdrraaaa.dbm"), bytes);
  try {
    db.Reload();
    FAIL();
  } catch (const EInOutError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot read " + dir.File("rdrraaaa.dbm") + ": unexpected end of file");
  }
  EXPECT_EQ(FormNames(db), (std::vector<std::string>{"First", "Second"}));
  EXPECT_EQ(db.GetName(), "Cut");
  EXPECT_EQ(db.RecordCount, 4);

  // A header cut short.
  for (std::size_t size : {0u, 2u, 21u, 30u, 39u}) {
    WriteFile(dir.File("rdrraaaa.dbm"), BuildCatalogue(cat).substr(0, size));
    EXPECT_THROW(db.Reload(), EInOutError) << size;
  }
}

// The length is checked before any entry is read. For version 5 an entry takes 72 bytes, so 71 is
// the longest length that must fail. The message has to name both the file and the length, which
// sets this refusal apart from running into the end of the file.
TEST(CatalogueFailures, RecordsTooShortForTheirLayoutAreRefused) {
  struct Case { Generation generation; std::uint16_t length; };
  const Case cases[] = {{Generation::DataEase4, 0}, {Generation::DataEase4, 1}, {Generation::DataEase4, 54},
                        {Generation::DataEase5, 71}, {Generation::DataEaseWindows, 40}};
  for (const auto& c : cases) {
    TempDir dir;
    Catalogue cat = Catalogue::For(c.generation, "Tiny");
    cat.recordLength = c.length;
    cat.recordCount = 2'000'000'000;  // would be billions of reads if accepted
    cat.entries = {{.name = "A"}};
    TDEInfoRec db;
    try {
      Open(db, dir, BuildCatalogue(cat));
      FAIL() << c.length;
    } catch (const EDELibError& e) {
      EXPECT_NE(std::string(e.what()).find(dir.File("rdrraaaa.dbm")), std::string::npos);
      EXPECT_NE(std::string(e.what()).find("record length " + std::to_string(c.length)), std::string::npos);
    }
  }
}

// The count alone is no reason to drop entries: the one present is listed before the read past it
// throws.
TEST(CatalogueFailures, HugeRecordCountStopsAtTheEndOfTheFile) {
  TempDir dir;
  Catalogue cat = Catalogue::For(Generation::DataEase4, "Big");
  cat.entries = {{.name = "Only"}};
  cat.recordCount = 0x7FFFFFFF;
  TDEInfoRec db;
  EXPECT_THROW(Open(db, dir, BuildCatalogue(cat)), EInOutError);
  EXPECT_EQ(FormNames(db), (std::vector<std::string>{"Only"}));
}

// A header that no DataEase wrote is read as it is (the model keeps it),
// but the database is marked, and RequireDataEaseDictionary, which every
// output and the database lists ask, refuses it with the check that failed.
TEST(CataloguePlausibility, EachCheckNamesWhatFailed) {
  struct Case {
    const char* what;
    std::uint8_t versionByte;
    std::optional<std::uint16_t> length;
    std::optional<std::int32_t> count;
    std::string why;  // empty: a DataEase dictionary
  };
  // An empty length or count leaves the value to the test kit. Two entries and the header make
  // three 64-byte records, or 192 bytes, so a count of 5 would need 320. A count of 1 passes, as a
  // dictionary without forms is valid.
  const Case cases[] = {
      {"4.x", 3, {}, {}, ""},
      {"DfW header only", 5, {}, 1, ""},
      {"unknown code", 91, {}, {}, "version code 91"},
      {"code 0", 0, {}, {}, "version code 0"},
      {"short records", 5, 40, {}, "record length 40 is shorter than the 72 bytes of a form entry"},
      {"count 0", 3, {}, 0, "record count 0"},
      {"negative count", 3, {}, -7, "record count -7"},
      {"count past the end", 3, {}, 5, "record count 5 (64-byte records need 320 bytes, the file has 192)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    Catalogue cat;
    cat.versionByte = c.versionByte;
    cat.name = "Odd";
    cat.recordLength = c.length;
    cat.recordCount = c.count;
    cat.entries = {{.name = "A", .fileName = "A.DBM"}, {.name = "B", .fileName = "B.DBM"}};
    WriteFile(dir.File("rdrraaaa.dbm"), BuildCatalogue(cat));
    for (const bool headerOnly : {false, true}) {
      TDEInfoRec db;
      db.SetPath(dir.Path());
      db.SetFileName("rdrraaaa.dbm");
      // Whatever else the reader says, the check is made before it.
      try {
        headerOnly ? db.ReloadHeader() : db.Reload();
      } catch (const std::exception&) {
        // A reader error is acceptable only in cases that are to be refused; a good dictionary
        // must load without one.
        EXPECT_FALSE(c.why.empty());
      }
      EXPECT_EQ(db.GetName(), "Odd");
      if (c.why.empty()) {
        EXPECT_EQ(db.NotADictionary, "");
        EXPECT_NO_THROW(RequireDataEaseDictionary(db));
        continue;
      }
      // The stored text and the exception must match word for word, whether the header alone or
      // the whole file was read.
      const std::string message = dir.File("rdrraaaa.dbm") + " is not a DataEase dictionary: " + c.why;
      EXPECT_EQ(db.NotADictionary, message);
      try {
        RequireDataEaseDictionary(db);
        ADD_FAILURE() << "accepted";
      } catch (const EDELibError& e) {
        EXPECT_EQ(std::string(e.what()), message);
      }
    }
  }
}

// Random bytes are seldom taken for a dictionary: of many random files of
// every size a dictionary has, none passes.
TEST(CataloguePlausibility, RandomBytesAreNoDictionary) {
  TempDir dir;
  // The fixed seed gives the same files on every run. Unsigned arithmetic wraps by definition, and
  // next takes bits 16 to 23 because the lowest bits of such a generator repeat after short
  // periods.
  std::uint32_t state = 12345;
  auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return static_cast<char>(state >> 16);
  };
  int taken = 0;
  for (int k = 0; k < 200; ++k) {
    // Sizes run from 40 to 7403 bytes, so no file fails merely for being shorter than a header.
    std::string bytes(40 + static_cast<std::size_t>(k) * 37, '\0');
    for (char& b : bytes) b = next();
    WriteFile(dir.File("rdrraaaa.dbm"), bytes);
    TDEInfoRec db;
    db.SetPath(dir.Path());
    db.SetFileName("rdrraaaa.dbm");
    try {
      db.ReloadHeader();
    } catch (const std::exception&) {
      // A file the reader rejects by throwing counts as not taken, just like one that is marked.
      continue;
    }
    taken += db.NotADictionary.empty();
  }
  EXPECT_EQ(taken, 0);
}
