// Atomic saves: a save either replaces the whole file or leaves it byte for
// byte as it was, whatever stops it.
#include "util/platform.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "testkit/testkit.h"

namespace veltrana::platform {
namespace {

using testkit::ReadFile;
using testkit::TempDir;
using testkit::WriteFile;

// Sorted because directory_iterator promises no order. Comparing the whole listing also exposes a
// temporary file left behind.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Uses lstat so that a symbolic link reports itself; stat would follow it, and the S_ISLNK check
// could not succeed.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  // EXPECT and not ASSERT, which cannot return from a function with a result; after a failure the
  // mode is 0.
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode;
}

// The write fault, commit hook and list of input files outlive a test. Resetting them in a
// destructor also covers an ASSERT or FAIL that returns early.
struct FaultGuard {
  ~FaultGuard() {
    SetWriteFault(0);
    SetCommitHook(nullptr);
    ForgetInputFiles();
  }
};

TEST(AtomicSave, ReplacesKeepingPermissionsAndWritesThroughLinks) {
  TempDir dir;
  const std::string path = dir.File("table.trn");
  WriteFile(path, "old");
  // Differs from the 0644 of a fresh file below, so a match shows that the mode came from the
  // replaced file.
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  SaveFile(path, "new contents");
  EXPECT_EQ(ReadFile(path), "new contents");
  EXPECT_EQ(ModeOf(path) & 07777, 0640u);
  EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"table.trn"});

  // A link stays a link; its target gets the new bytes.
  ASSERT_EQ(::mkdir(dir.File("real").c_str(), 0700), 0);
  WriteFile(dir.File("real/target.ini"), "x");
  // The link text is relative to the directory of the link. Renaming a new file over the link's
  // own path would destroy the link, so the save has to work on the target.
  ASSERT_EQ(::symlink("real/target.ini", dir.File("link.ini").c_str()), 0);
  SaveFile(dir.File("link.ini"), "through the link");
  EXPECT_TRUE(S_ISLNK(ModeOf(dir.File("link.ini"))));
  EXPECT_EQ(ReadFile(dir.File("real/target.ini")), "through the link");
  EXPECT_EQ(Names(dir.File("real")), std::vector<std::string>{"target.ini"});

  // A new file gets the mode a created file gets.
  const mode_t mask = ::umask(022);
  // With a mask of 022 the usual 0666 becomes 0644. The mask belongs to the whole process, hence
  // its restoration right after the save.
  SaveFile(dir.File("fresh"), "f");
  ::umask(mask);
  EXPECT_EQ(ModeOf(dir.File("fresh")) & 07777, 0644u);

  // What cannot be replaced is an error naming the file.
  try {
    SaveFile(dir.File("real"), "x");
    FAIL();
  } catch (const EInOutError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot create " + dir.File("real") + ": Is a directory");
  }
}

TEST(AtomicSave, FailedWriteLeavesTheOriginalAndNoTemporaryFile) {
  FaultGuard guard;
  TempDir dir;
  const std::string path = dir.File("Veltrana.ini");
  const std::string original = "[Preferences]\r\nDEPath=/opt/dease/\r\n";
  WriteFile(path, original);
  // All three counts are below the 100 bytes being saved, so the fault strikes before the write is
  // complete: at once, or after 5 or 30 bytes.
  for (std::uint64_t after : {0u, 5u, 30u}) {
    SetWriteFault(ENOSPC, after);
    try {
      SaveFile(path, std::string(100, 'x'));
      // FAIL returns from the test, so reaching it also skips the remaining rounds.
      FAIL() << after;
    } catch (const EInOutError& e) {
      EXPECT_EQ(std::string(e.what()), "Cannot write " + path + ": No space left on device");
    }
    EXPECT_EQ(ReadFile(path), original) << after;
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"Veltrana.ini"}) << after;
  }
}

// A real full file system: a small tmpfs, when the test may mount one.
TEST(AtomicSave, FullFileSystemLeavesTheOriginal) {
  TempDir dir;
  const std::string mountPoint = dir.File("small");
  ASSERT_EQ(::mkdir(mountPoint.c_str(), 0700), 0);
  if (::geteuid() != 0 || ::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here; the injected failure above stands in";
  // Declared after dir and so destroyed before it: the file system is detached before the scratch
  // directory goes.
  struct Unmount {
    std::string path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{mountPoint};
  const std::string path = mountPoint + "/table.trn";
  std::string original;
  for (int i = 0; i < 1386; ++i) original += "REPLACEMENT" + std::to_string(i) + " = PART \\\\ OTHER\r\n";
  // The loop makes more than 28000 bytes and this cuts them to size. The replacement of 56000
  // bytes would fit in 64k (65536) alone, but not beside the original: 28000 + 56000 = 84000.
  original.resize(28000);
  WriteFile(path, original);
  try {
    SaveFile(path, original + original);  // cannot fit beside the original
    FAIL();
  } catch (const EInOutError& e) {
    EXPECT_NE(std::string(e.what()).find("No space left on device"), std::string::npos) << e.what();
  }
  EXPECT_EQ(ReadFile(path), original);
  EXPECT_EQ(Names(mountPoint), std::vector<std::string>{"table.trn"});
}

TEST(AtomicSave, KillBetweenWriteAndRenameLeavesTheOriginal) {
  TempDir dir;
  const std::string path = dir.File("out.sql");
  WriteFile(path, "original bytes");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Set in the child only, so the parent's hook stays unset. The child must leave through _exit
    // if it survives, or it would run the parent's destructors and remaining tests a second time.
    SetCommitHook([] { ::raise(SIGKILL); });
    try {
      SaveFile(path, "replacement that never lands");
    } catch (...) {
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Also proves that the hook ran: a child that finished the save would exit with 0 and fail here.
  // Leftover files are not checked, since a killed process cannot clean up.
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  EXPECT_EQ(ReadFile(path), "original bytes");
}

TEST(AtomicSave, OutputsNeverReplaceAnInputWhateverItsName) {
  FaultGuard guard;
  TempDir dir;
  WriteFile(dir.File("rdrrcaaa.dbm"), "dictionary");
  // A hard link is the same file under a second name, so comparing names would miss it; the file's
  // identity does not.
  ASSERT_EQ(::link(dir.File("rdrrcaaa.dbm").c_str(), dir.File("other-name").c_str()), 0);
  TFileId id;
  ASSERT_TRUE(FileIdentity(dir.File("rdrrcaaa.dbm"), id));
  NoteInputFile(id, dir.File("rdrrcaaa.dbm"));
  for (const std::string name : {"rdrrcaaa.dbm", "other-name", "./rdrrcaaa.dbm"}) {
    const std::string path = dir.Path() + name;
    // The answer is the name given to NoteInputFile, not the spelling asked about.
    EXPECT_EQ(InputFileName(path), dir.File("rdrrcaaa.dbm"));
    TAtomicFile file(path);
    file.RefuseInputs();
    // Outside the try block because the refusal is expected from Commit; a throw here would fail
    // the test.
    file.Write("sql");
    try {
      file.Commit();
      FAIL() << name;
    } catch (const EInOutError& e) {
      EXPECT_EQ(std::string(e.what()), "Cannot write " + path + ": it is the input file " + dir.File("rdrrcaaa.dbm"));
    }
  }
  EXPECT_EQ(ReadFile(dir.File("rdrrcaaa.dbm")), "dictionary");
  // Each TAtomicFile has been destroyed without a successful commit by now, and none has left a
  // temporary file.
  EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"other-name", "rdrrcaaa.dbm"}));
  EXPECT_EQ(InputFileName(dir.File("missing")), "");
}

}  // namespace
}  // namespace veltrana::platform
