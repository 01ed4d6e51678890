// The Windows side of the platform layer, run under Wine: paths with either
// separator and drive letters, names that differ in letter case, files held
// open by another program, read-only files and outputs that cannot be made.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "translation/translation.h"
#include "dictionary/errors.h"
#include "dictionary/files.h"
#include "testkit/testkit.h"
#include "util/platform.h"

namespace veltrana {
namespace {

using testkit::ReadFile;
using testkit::TempDir;
using testkit::WriteFile;

std::string Backslashed(std::string path) {
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

// Lists through the platform layer, so the tests exercise ListDirectory as well; sorting makes the
// result independent of its order.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  EXPECT_TRUE(platform::ListDirectory(dir, names));
  std::sort(names.begin(), names.end());
  return names;
}

// Turns an exception into its text so that tests can compare it. When nothing is thrown, "no
// error" makes the comparison fail with a readable value.
std::string Message(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

TEST(WindowsPaths, DriveLettersAndBothSeparators) {
  TempDir dir;
  // An ASSERT, as the checks below rest on this form of path.
  ASSERT_EQ(dir.Path().substr(1, 2), ":\\");  // GetTempPathW gives a drive letter
  const std::string back = Backslashed(dir.Path());
  WriteFile(dir.File("Orders.dbm"), "abc");
  EXPECT_EQ(ResolveFileName(back, "ORDERS.DBM"), back + "Orders.dbm");  // as the directory spells it
  EXPECT_TRUE(FileExists(back + "orders.DBM"));
  TReadOnlyFile f(back + "ORDERS.dbm");
  EXPECT_EQ(f.Size(), 3);
  // The long-path form of the same name.
  EXPECT_TRUE(FileExists("\\\\?\\" + back + "Orders.dbm"));
  // Counted from 0, the slash before y is character 7, and either kind of separator counts. In the
  // share path below, the final backslash is character 14.
  EXPECT_EQ(platform::LastSeparator("C:\\db\\x/y"), 7u);
  EXPECT_EQ(platform::LastSeparator("\\\\server\\share\\"), 14u);
  // The lookups in other letter cases found the one file and created no second one.
  EXPECT_EQ(Names(back), std::vector<std::string>{"Orders.dbm"});
}

TEST(WindowsPaths, NamesReadFromFilesStayInTheDirectoryAndNameNoDevice) {
  // Windows reserves device names whatever their extension or case, and "aux .txt" shows that a
  // blank before the dot does not help; these give an empty part. Only whole names count: CONSOLE
  // and COM10 pass. "C:.." is empty too, since what follows the drive names a directory. A colon
  // ends a prefix just as a separator does, so "x:stream" gives "stream".
  struct Case {
    const char* read;
    const char* part;
  } cases[] = {
      {"C:\\DATA\\ORDERS.DBM", "ORDERS.DBM"}, {"\\\\server\\share\\X.DBM", "X.DBM"}, {"..\\..\\x.dbm", "x.dbm"},
      {"C:..", ""},      {"CON", ""},         {"nul.dbm", ""},        {"Com1.DBM", ""},
      {"LPT9", ""},      {"aux .txt", ""},    {"CONSOLE.DBM", "CONSOLE.DBM"}, {"COM10.DBM", "COM10.DBM"},
      {"x:stream", "stream"},
  };
  for (const Case& c : cases) EXPECT_EQ(FileNamePart(c.read), c.part) << c.read;
}

TEST(WindowsFiles, ReadsAFileAnotherProgramHoldsOpenForWriting) {
  TempDir dir;
  WriteFile(dir.File("rdrraaaa.dbm"), "12345");
  const std::string path = dir.File("rdrraaaa.dbm");
  const std::wstring wide(path.begin(), path.end());
  // This handle has write access, so a later open succeeds only if it agrees to share writing. The
  // reader must therefore allow that, or Windows reports a sharing violation.
  const HANDLE writer = ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  TReadOnlyFile f(dir.File("rdrraaaa.dbm"));
  char buf[5];
  f.ReadExact(0, buf, 5);
  // ReadExact fills exactly five bytes with no terminating zero, so the length is given.
  EXPECT_EQ(std::string(buf, 5), "12345");
  ::CloseHandle(writer);
}

TEST(WindowsFiles, ReadOnlyFileIsReadButNotReplaced) {
  TempDir dir;
  WriteFile(dir.File("locked.sql"), "old");
  // Cleared again at the end of the test, because Windows does not delete a file with this
  // attribute and the scratch directory could not be removed.
  ASSERT_TRUE(::SetFileAttributesA(dir.File("locked.sql").c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(TReadOnlyFile(dir.File("locked.sql")).Size(), 3);
  const std::string error = Message([&] { platform::SaveFile(dir.File("locked.sql"), "new"); });
  // "Cannot create" and not "Cannot write": the save is refused before any contents are written.
  // ErrorText supplies the reason, so the test does not depend on its wording.
  EXPECT_EQ(error, "Cannot create " + dir.File("locked.sql") + ": " + platform::ErrorText(EACCES));
  EXPECT_EQ(ReadFile(dir.File("locked.sql")), "old");
  EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"locked.sql"});  // no temporary file left
  ::SetFileAttributesA(dir.File("locked.sql").c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(WindowsFiles, SavesReplaceAtomicallyAndFailuresLeaveNoTrace) {
  TempDir dir;
  platform::SaveFile(dir.File("out.brl"), "first\r\n");
  // The first save creates the file and this one replaces it; a plain Windows rename would fail on
  // an existing target.
  platform::SaveFile(dir.File("out.brl"), "second\n");
  EXPECT_EQ(ReadFile(dir.File("out.brl")), "second\n");  // bytes as given: no CR added
  // Three of the five bytes of "third" fit before the fault strikes.
  platform::SetWriteFault(ENOSPC, 3);
  EXPECT_EQ(Message([&] { platform::SaveFile(dir.File("out.brl"), "third"); }),
            "Cannot write " + dir.File("out.brl") + ": " + platform::ErrorText(ENOSPC));
  // The fault stays set until cleared, and the saves below must fail for their own reasons.
  platform::SetWriteFault(0);
  EXPECT_EQ(ReadFile(dir.File("out.brl")), "second\n");
  EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"out.brl"});
  // An output whose directory does not exist.
  EXPECT_EQ(Message([&] { platform::SaveFile(dir.File("no\\such\\out.sql"), "x"); }),
            "Cannot create " + dir.File("no\\such\\out.sql") + ": " + platform::ErrorText(ENOENT));
  // A directory in the way.
  ASSERT_EQ(platform::MakeDirectory(dir.File("sub")), 0);
  // Only the start of the message is checked, leaving open which reason the system gives for a
  // directory.
  EXPECT_NE(Message([&] { platform::SaveFile(dir.File("sub"), "x"); }).find("Cannot create"), std::string::npos);
}

TEST(WindowsFiles, AnInputIsRefusedUnderAnyCaseOfItsName) {
  TempDir dir;
  WriteFile(dir.File("rdrraaaa.dbm"), "db");
  // Drops the inputs noted by earlier tests. Opening the file through TReadOnlyFile is enough to
  // note it again, and the note outlasts the closed object.
  platform::ForgetInputFiles();
  { TReadOnlyFile input(dir.File("rdrraaaa.dbm")); }
  // The refusal quotes both spellings: the output as requested and the input as it was opened.
  EXPECT_EQ(Message([&] { platform::SaveOutputFile(dir.File("RDRRAAAA.DBM"), "x"); }),
            "Cannot write " + dir.File("RDRRAAAA.DBM") + ": it is the input file " + dir.File("rdrraaaa.dbm"));
  EXPECT_EQ(ReadFile(dir.File("rdrraaaa.dbm")), "db");
  platform::ForgetInputFiles();
}

TEST(WindowsFiles, FileTimesAreLocalDosDateTimes) {
  TempDir dir;
  WriteFile(dir.File("f"), "");
  // The fields are year, month, day of the week, day, hour, minute, second and millisecond. The
  // day of the week is ignored in the conversion, so 0 will do.
  SYSTEMTIME local{2001, 7, 0, 15, 13, 45, 31, 0};
  FILETIME localTime{}, utc{};
  ASSERT_TRUE(::SystemTimeToFileTime(&local, &localTime));
  // SetFileTime expects UTC, so the local time is converted first; FileDosDateTime has to convert
  // it back.
  ASSERT_TRUE(::LocalFileTimeToFileTime(&localTime, &utc));
  const HANDLE h = ::CreateFileA(dir.File("f").c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(::SetFileTime(h, nullptr, nullptr, &utc));
  ::CloseHandle(h);
  std::uint32_t packed = 0;
  ASSERT_TRUE(FileDosDateTime(dir.File("f"), packed));
  // DOS counts years from 1980 (2001 - 1980 = 21) and seconds in steps of two, so 31 is stored as
  // 15 and the odd second is lost.
  EXPECT_EQ(packed, (21u << 25) | (7u << 21) | (15u << 16) | (13u << 11) | (45u << 5) | 15u);
}

TEST(WindowsProgram, ExecutableAndSettingsPaths) {
  const std::string self = platform::ExecutablePath();
  EXPECT_EQ(self.substr(1, 2), ":\\");
  EXPECT_TRUE(self.ends_with("veltrana_tests.exe")) << self;
  // Drops the four characters of ".exe" before adding the new extension.
  EXPECT_EQ(TranslationFileName(self), self.substr(0, self.size() - 4) + ".trn");
  EXPECT_EQ(TranslationFileName("C:\\Program Files\\Veltrana\\veltrana.exe"),
            "C:\\Program Files\\Veltrana\\veltrana.trn");
  // The dot in "Tools.d" belongs to a directory. Only a dot after the last separator starts an
  // extension, so here ".trn" is appended.
  EXPECT_EQ(TranslationFileName("C:\\Tools.d\\veltrana"), "C:\\Tools.d\\veltrana.trn");
  EXPECT_TRUE(platform::UserConfigDirectory().ends_with("\\Veltrana\\")) << platform::UserConfigDirectory();
  // With false as the second argument the file moves to the given settings directory and keeps the
  // name derived from the program.
  EXPECT_EQ(TranslationFileLocation("C:\\ro\\veltrana.exe", false, "C:\\Users\\u\\AppData\\Roaming\\Veltrana\\"),
            "C:\\Users\\u\\AppData\\Roaming\\Veltrana\\veltrana.trn");
  // A directory without a closing separator gets one.
  EXPECT_EQ(TranslationFileLocation("C:\\ro\\veltrana.exe", false, "C:\\cfg"), "C:\\cfg\\veltrana.trn");
}

}  // namespace
}  // namespace veltrana
