// Every writer of a named file saves through one atomic save: a write that
// fails, or a process killed before the new file is in place, leaves the old
// file byte for byte.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>

#include "output/output_file.h"
#include "translation/translation.h"
#include "dictionary/errors.h"
#include "testkit/testkit.h"
#include "util/platform.h"

namespace veltrana {
namespace {

using testkit::ReadFile;
using testkit::TempDir;
using testkit::WriteFile;

struct Writer {
  const char* name;
  std::function<void(const std::string& path)> save;
};

const std::string kBig(100000, 'n');

const Writer kWriters[] = {
    {"translation table",
     [](const std::string& path) {
       TTranslationTable table;
       table.SetLines({kBig + " = A", "B = C"}, true);
       table.SaveToFile(path);
     }},
    {"output file, closed",
     [](const std::string& path) {
       TOutputFile file(path);
       file.SetHoldLimit(4096);
       for (int i = 0; i < 10; ++i) {
         file.Write(kBig);
         file.Flush();
       }
       file.Close();
     }},
};

std::size_t EntryCount(const std::string& dir) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir)) ++n;
  return n;
}

TEST(AtomicWriters, FailedWriteKeepsTheOldFile) {
  for (const Writer& writer : kWriters) {
    SCOPED_TRACE(writer.name);
    TempDir dir;
    const std::string path = dir.File("target");
    WriteFile(path, "the old file\r\n");
    platform::SetWriteFault(EIO, 50000);
    try {
      writer.save(path);
      ADD_FAILURE() << "no error";
    } catch (const EInOutError& e) {
      EXPECT_EQ(std::string(e.what()), "Cannot write " + path + ": Input/output error");
    }
    platform::SetWriteFault(0);
    EXPECT_EQ(ReadFile(path), "the old file\r\n");
    EXPECT_EQ(EntryCount(dir.Path()), 1u);
    writer.save(path);  // and without the fault the save lands
    EXPECT_GT(ReadFile(path).size(), kBig.size());
  }
}

TEST(AtomicWriters, KillBeforeTheRenameKeepsTheOldFile) {
  for (const Writer& writer : kWriters) {
    SCOPED_TRACE(writer.name);
    TempDir dir;
    const std::string path = dir.File("target");
    WriteFile(path, "the old file\r\n");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      platform::SetCommitHook([] { ::raise(SIGKILL); });
      try {
        writer.save(path);
      } catch (...) {
      }
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_EQ(ReadFile(path), "the old file\r\n");
  }
}

// A command stopped by another error keeps what it wrote before it; the old
// file is replaced only then.
TEST(AtomicWriters, OutputFileStoppedByAnErrorKeepsWhatWasWritten) {
  TempDir dir;
  const std::string path = dir.File("out.brl");
  WriteFile(path, "old");
  {
    TOutputFile file(path);
    file.SetHoldLimit(8);
    file.Write("abcdefghi");
    file.Flush();
    EXPECT_EQ(ReadFile(path), "old");  // not in place before the end
    file.Write("j");
  }
  EXPECT_EQ(ReadFile(path), "abcdefghij");
  EXPECT_EQ(EntryCount(dir.Path()), 1u);
}

}  // namespace
}  // namespace veltrana
