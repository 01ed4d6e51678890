// What the throwaway database servers of the tests share: a temporary
// directory, and a guardian process that starts the server and, when the
// test program ends however it ends, stops the server and removes the
// directory.
#pragma once

#include <sys/types.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace veltrana::sqltest {

// Under CI an engine that cannot start fails its tests; elsewhere they are
// skipped (REQUIRE_ENGINE).
inline bool InCI() {
  const char* ci = std::getenv("CI");
  return ci && *ci;
}

// Skips or fails the test when why (what the engine says of itself) is not
// empty.
#define REQUIRE_ENGINE(engine)                                   \
  do {                                                           \
    const std::string why = (engine).Unavailable();              \
    if (!why.empty()) {                                          \
      if (::veltrana::sqltest::InCI()) FAIL() << why;            \
      GTEST_SKIP() << why;                                       \
    }                                                            \
  } while (false)

// The account a child process runs as: when the tests run as root, the
// engines that refuse root get an unprivileged one.
struct TAccount {
  bool change = false;
  uid_t uid = 0;
  gid_t gid = 0;
};

// The end of a log file, for an error message.
std::string Tail(const std::string& file);

// Runs args (args[0] a full path) to its end as account, output to log;
// true when it exits with 0.
bool RunProgram(const std::vector<std::string>& args, const std::string& log, const TAccount& account = {});

class TGuardedServer {
 public:
  TGuardedServer() = default;
  ~TGuardedServer();
  TGuardedServer(const TGuardedServer&) = delete;
  TGuardedServer& operator=(const TGuardedServer&) = delete;

  // Creates the directory from the first mkdtemp pattern that works and
  // hands it to account. Returns false with error set.
  bool MakeDirectory(const std::vector<std::string>& patterns, const TAccount& account, std::string& error);
  const std::string& Dir() const { return dir_; }

  // Starts args (args[0] a full path) as account under a guardian, output to
  // log. The guardian stops it with stopSignal (SIGKILL after 10 s) and
  // removes the directory; the server gets stopSignal as well should the
  // guardian itself be killed. Returns the server's process id, or -1 with
  // error set.
  pid_t Start(const std::vector<std::string>& args, const std::string& log, const TAccount& account, int stopSignal,
              std::string& error);

  // Stops the server and removes the directory; waits until both are done.
  void Stop();

 private:
  std::string dir_;
  pid_t guardian_ = -1;
  int guardianPipe_ = -1;  // closing it tells the guardian to clean up
};

}  // namespace veltrana::sqltest
