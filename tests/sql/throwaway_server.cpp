#include "throwaway_server.h"

#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace veltrana::sqltest {

namespace {

// In a child: become the account and send output to the log; never returns
// on failure.
void EnterChild(const TAccount& account, const std::string& log) {
  if (account.change &&
      (::setgroups(0, nullptr) != 0 || ::setgid(account.gid) != 0 || ::setuid(account.uid) != 0))
    ::_exit(126);
  const int in = ::open("/dev/null", O_RDONLY);
  const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (in < 0 || out < 0) ::_exit(126);
  ::dup2(in, 0);
  ::dup2(out, 1);
  ::dup2(out, 2);
}

[[noreturn]] void Exec(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ::execv(argv[0], argv.data());
  ::_exit(127);
}

int RemoveEntry(const char* path, const struct stat*, int, FTW*) { return ::remove(path); }

void RemoveTree(const std::string& dir) { ::nftw(dir.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS); }

// The guardian: starts the server, reports its process id, waits until the
// test program closes the pipe (or ends), then stops the server and removes
// the directory.
[[noreturn]] void Guardian(const std::vector<std::string>& args, const std::string& log, const TAccount& account,
                           int stopSignal, const std::string& dir, int cleanupFd, int statusFd) {
  ::setsid();  // not killed with the test program's process group
  // Only its own pipes: a descriptor inherited from the test program (the
  // cleanup pipe of another server's guardian) would keep that guardian
  // waiting for an end of file that never comes.
  const unsigned low = static_cast<unsigned>(std::min(cleanupFd, statusFd));
  const unsigned high = static_cast<unsigned>(std::max(cleanupFd, statusFd));
  if (low > 3) ::close_range(3, low - 1, 0);
  if (high > low + 1) ::close_range(low + 1, high - 1, 0);
  ::close_range(high + 1, ~0U, 0);
  const int null = ::open("/dev/null", O_RDWR);
  if (null >= 0) {
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
  }
  const pid_t guardian = ::getpid();
  const pid_t server = ::fork();
  if (server == 0) {
    ::close(statusFd);
    EnterChild(account, log);
    // Should the guardian itself be killed, the server goes too.
    ::prctl(PR_SET_PDEATHSIG, stopSignal);
    if (::getppid() != guardian) ::_exit(0);
    Exec(args);
  }
  (void)!::write(statusFd, &server, sizeof server);
  ::close(statusFd);

  bool running = server > 0;
  for (;;) {
    pollfd p{cleanupFd, POLLIN, 0};
    const int r = ::poll(&p, 1, 200);
    if (running && ::waitpid(server, nullptr, WNOHANG) == server) running = false;
    if (r < 0 && errno != EINTR) break;
    if (r > 0) {
      char c;
      if (::read(cleanupFd, &c, 1) <= 0) break;  // end of file: the test program is done
    }
  }
  if (running) {
    ::kill(server, stopSignal);  // the data is thrown away: no orderly shutdown needed
    for (int i = 0; i < 100 && ::waitpid(server, nullptr, WNOHANG) != server; ++i) ::usleep(100000);
    ::kill(server, SIGKILL);
    ::waitpid(server, nullptr, 0);
  }
  RemoveTree(dir);
  ::_exit(0);
}

}  // namespace

std::string Tail(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return text.size() > 1500 ? "..." + text.substr(text.size() - 1500) : text;
}

bool RunProgram(const std::vector<std::string>& args, const std::string& log, const TAccount& account) {
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    EnterChild(account, log);
    Exec(args);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TGuardedServer::~TGuardedServer() { Stop(); }

bool TGuardedServer::MakeDirectory(const std::vector<std::string>& patterns, const TAccount& account,
                                   std::string& error) {
  for (const std::string& pattern : patterns) {
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!::mkdtemp(name.data())) {
      error = "cannot create a temporary directory " + pattern + ": " + std::strerror(errno);
      continue;
    }
    dir_ = name.data();
    if (account.change && ::chown(dir_.c_str(), account.uid, account.gid) != 0) {
      error = "cannot hand " + dir_ + " to the server's account: " + std::strerror(errno);
      return false;
    }
    return true;
  }
  return false;
}

pid_t TGuardedServer::Start(const std::vector<std::string>& args, const std::string& log, const TAccount& account,
                            int stopSignal, std::string& error) {
  int cleanup[2];
  int report[2];
  if (::pipe2(cleanup, O_CLOEXEC) != 0) {
    error = std::string("pipe: ") + std::strerror(errno);
    return -1;
  }
  if (::pipe2(report, O_CLOEXEC) != 0) {
    error = std::string("pipe: ") + std::strerror(errno);
    ::close(cleanup[0]);
    ::close(cleanup[1]);
    return -1;
  }
  const pid_t guardian = ::fork();
  if (guardian == 0) {
    ::close(cleanup[1]);
    ::close(report[0]);
    Guardian(args, log, account, stopSignal, dir_, cleanup[0], report[1]);
  }
  ::close(cleanup[0]);
  ::close(report[1]);
  if (guardian < 0) {
    error = std::string("fork: ") + std::strerror(errno);
    ::close(cleanup[1]);
    ::close(report[0]);
    return -1;
  }
  guardian_ = guardian;
  guardianPipe_ = cleanup[1];
  pid_t server = -1;
  const bool reported = ::read(report[0], &server, sizeof server) == sizeof server && server > 0;
  ::close(report[0]);
  if (!reported) {
    error = "the server could not be started";
    return -1;
  }
  return server;
}

void TGuardedServer::Stop() {
  if (guardianPipe_ >= 0) ::close(guardianPipe_);
  guardianPipe_ = -1;
  if (guardian_ > 0) {
    ::waitpid(guardian_, nullptr, 0);  // the guardian removes the directory
  } else if (!dir_.empty()) {
    RemoveTree(dir_);  // no server was started
  }
  guardian_ = -1;
  dir_.clear();
}

}  // namespace veltrana::sqltest
