/*
 * Runs a throwaway PostgreSQL server for the tests and keeps one connection to it. Start chooses
 * the program directory and an unprivileged account, runs initdb in a temporary directory and
 * forks a guardian, which forks the server. Two pipes link the processes: one reports the server's
 * process id to Start, the other tells the guardian by its closing that the test program is done.
 * Start then connects until it succeeds, the server is gone or 60 seconds pass. Stop closes the
 * connection and the pipe and waits for the guardian to clean up.
 */
#include "pg_server.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <libpq-fe.h>
#include <poll.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

namespace veltrana::sqltest {

namespace {

bool IsExecutable(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

// Both programs must be in the same directory, so that initdb and the server come from one
// installation.
bool HasServer(const std::string& dir) { return IsExecutable(dir + "/initdb") && IsExecutable(dir + "/postgres"); }

// Debian keeps the server programs in /usr/lib/postgresql/VERSION/bin, off
// the search path; take the newest version there, else the search path.
std::string FindBinDir() {
  std::string best;
  long bestVersion = -1;
  if (DIR* d = ::opendir("/usr/lib/postgresql")) {
    while (const dirent* e = ::readdir(d)) {
      char* end = nullptr;
      const long version = std::strtol(e->d_name, &end, 10);
      const std::string bin = std::string("/usr/lib/postgresql/") + e->d_name + "/bin";
      // The whole name must be a number, and versions compare as numbers: "9" loses to "15",
      // though as text it would win. The entries "." and ".." have no digits and drop out, as does
      // a version without its server programs.
      if (end != e->d_name && *end == '\0' && version > bestVersion && HasServer(bin)) {
        bestVersion = version;
        best = bin;
      }
    }
    ::closedir(d);
  }
  if (!best.empty()) return best;
  const char* path = std::getenv("PATH");
  std::string rest = path ? path : "";
  while (!rest.empty()) {
    const auto colon = rest.find(':');
    // With no colon left, find gives npos and substr takes the whole rest. For "/a:/b" the loop
    // tries "/a", then "/b", then ends on the empty rest. Empty entries are skipped.
    const std::string dir = rest.substr(0, colon);
    if (!dir.empty() && HasServer(dir)) return dir;
    rest = colon == std::string::npos ? std::string() : rest.substr(colon + 1);
  }
  return std::string();
}

std::string Tail(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return text.size() > 1500 ? "..." + text.substr(text.size() - 1500) : text;
}

// Filled in by Start before it forks and used in the children. With change false the children keep
// the caller's own user.
struct Account {
  bool change = false;  // running as root: become this user
  uid_t uid = 0;
  gid_t gid = 0;
};

// In a child: become the account and send output to the log; never returns
// on failure.
void EnterChild(const Account& account, const std::string& log) {
  // The order matters: setuid comes last, because after it the process has no right left to change
  // its groups. A failed step ends the child, so the server is never run with root's rights by
  // mistake.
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

// Must run in a forked child after EnterChild, which has set the output. The pointers refer to the
// strings in args, which live until execv replaces the process.
void Exec(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ::execv(argv[0], argv.data());
  ::_exit(127);
}

int RemoveEntry(const char* path, const struct stat*, int, FTW*) { return ::remove(path); }

// The guardian: starts the server, reports its process id, waits until the
// test program closes the pipe (or ends), then stops the server and removes
// the directory.
[[noreturn]] void Guardian(const Account& account, const std::string& bin, const std::string& dir, int cleanupFd,
                           int statusFd) {
  ::setsid();  // not killed with the test program's process group
  // The guardian outlives the calls that made it, so it gives up the test program's terminal or
  // output pipe; a reader of that pipe would otherwise wait for the guardian too.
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
    // This has to come before prctl, because a change of user clears the parent-death signal.
    EnterChild(account, dir + "/server.log");
    // Should the guardian itself be killed, the server goes too.
    ::prctl(PR_SET_PDEATHSIG, SIGQUIT);
    if (::getppid() != guardian) ::_exit(0);
    Exec({bin + "/postgres", "-D", dir + "/data", "-k", dir, "-c", "listen_addresses=", "-F", "-c",
          "max_connections=8", "-c", "shared_buffers=16MB", "-c", "full_page_writes=off"});
  }
  (void)!::write(statusFd, &server, sizeof server);
  ::close(statusFd);

  bool running = server > 0;
  for (;;) {
    pollfd p{cleanupFd, POLLIN, 0};
    // Wakes up five times a second to reap a server that stopped by itself. Start relies on this:
    // until it is reaped, a dead process still answers to its process id.
    const int r = ::poll(&p, 1, 200);
    if (running && ::waitpid(server, nullptr, WNOHANG) == server) running = false;
    if (r < 0 && errno != EINTR) break;
    if (r > 0) {
      char c;
      if (::read(cleanupFd, &c, 1) <= 0) break;  // end of file: the test program is done
    }
  }
  if (running) {
    ::kill(server, SIGQUIT);  // immediate shutdown: the cluster is thrown away
    // Waits up to 100 times 0.1 s, about 10 s, for the server to end before it is killed outright.
    for (int i = 0; i < 100 && ::waitpid(server, nullptr, WNOHANG) != server; ++i) ::usleep(100000);
    ::kill(server, SIGKILL);
    ::waitpid(server, nullptr, 0);
  }
  ::nftw(dir.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
  ::_exit(0);
}

}  // namespace

TPgServer::~TPgServer() { Stop(); }

bool TPgServer::Fail(const std::string& message) {
  error_ = message;
  Stop();
  return false;
}

bool TPgServer::Start() {
  const std::string bin = FindBinDir();
  if (bin.empty()) return Fail("no PostgreSQL server programs (initdb, postgres) found");

  Account account;
  if (::geteuid() == 0) {
    // The server refuses to run as root.
    const passwd* pw = ::getpwnam("postgres");
    // Either account will do, as it needs to own nothing but the directory made below.
    if (!pw) pw = ::getpwnam("nobody");
    if (!pw) return Fail("running as root and no unprivileged account (postgres, nobody) to run the server");
    account = {true, pw->pw_uid, pw->pw_gid};
  }

  char pattern[] = "/tmp/veltrana-pg-XXXXXX";
  if (!::mkdtemp(pattern)) return Fail(std::string("cannot create a temporary directory: ") + std::strerror(errno));
  dir_ = pattern;
  // mkdtemp makes the directory with mode 0700 for the caller, here root, so the server's account
  // could not enter it without this.
  if (account.change && ::chown(dir_.c_str(), account.uid, account.gid) != 0)
    return Fail("cannot hand " + dir_ + " to the server's account: " + std::strerror(errno));

  const pid_t init = ::fork();
  if (init < 0) return Fail(std::string("fork: ") + std::strerror(errno));
  if (init == 0) {
    EnterChild(account, dir_ + "/initdb.log");
    Exec({bin + "/initdb", "-D", dir_ + "/data", "-A", "trust", "-U", "veltrana", "-E", "LATIN1", "--locale=C",
          "--no-sync"});
  }
  int status = 0;
  if (::waitpid(init, &status, 0) != init || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return Fail("initdb failed:\n" + Tail(dir_ + "/initdb.log"));

  int cleanup[2];
  int report[2];
  // Close-on-exec keeps the pipe ends out of programs run later. A stray copy of the cleanup
  // pipe's write end would keep the guardian waiting after the test program is done.
  if (::pipe2(cleanup, O_CLOEXEC) != 0) return Fail(std::string("pipe: ") + std::strerror(errno));
  if (::pipe2(report, O_CLOEXEC) != 0) {
    ::close(cleanup[0]);
    ::close(cleanup[1]);
    return Fail(std::string("pipe: ") + std::strerror(errno));
  }
  const pid_t guardian = ::fork();
  if (guardian == 0) {
    ::close(cleanup[1]);
    ::close(report[0]);
    Guardian(account, bin, dir_, cleanup[0], report[1]);
  }
  ::close(cleanup[0]);
  ::close(report[1]);
  if (guardian < 0) {
    ::close(cleanup[1]);
    ::close(report[0]);
    return Fail(std::string("fork: ") + std::strerror(errno));
  }
  // From here on the guardian owns the directory, and Stop leaves its removal to it.
  guardian_ = guardian;
  guardianPipe_ = cleanup[1];
  pid_t server = -1;
  // The read ends short if the guardian dies without reporting, since the parent has closed its
  // own copy of the write end. A failed fork of the server is reported as -1, which the test for a
  // positive id catches.
  const bool reported = ::read(report[0], &server, sizeof server) == sizeof server && server > 0;
  ::close(report[0]);
  if (!reported) return Fail("the server could not be started");

  // A host that begins with a slash is the directory of the Unix socket, and the port is just part
  // of the socket's file name. The server listens on no network address.
  const std::string conninfo = "host=" + dir_ + " port=5432 user=veltrana dbname=postgres client_encoding=LATIN1";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    conn_ = PQconnectdb(conninfo.c_str());
    if (PQstatus(conn_) == CONNECTION_OK) return true;
    // Copied before PQfinish, which frees the message together with the connection.
    const std::string why = PQerrorMessage(conn_);
    PQfinish(conn_);
    conn_ = nullptr;
    // Signal 0 sends nothing and just asks whether the process exists. Only ESRCH counts as gone;
    // a refusal for lack of rights would still mean that it runs.
    if (::kill(server, 0) != 0 && errno == ESRCH)
      return Fail("the server stopped while starting:\n" + Tail(dir_ + "/server.log"));
    if (std::chrono::steady_clock::now() > deadline)
      return Fail("no connection to the server within 60 s: " + why + Tail(dir_ + "/server.log"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// Closing the pipe comes before the wait, because the guardian leaves its loop on that end of
// file. With no guardian, the directory left by a failed Start is removed here. Calling it again
// is harmless, as the members are reset.
void TPgServer::Stop() {
  if (conn_) PQfinish(conn_);
  conn_ = nullptr;
  if (guardianPipe_ >= 0) ::close(guardianPipe_);
  guardianPipe_ = -1;
  if (guardian_ > 0) {
    ::waitpid(guardian_, nullptr, 0);  // the guardian removes the directory
  } else if (!dir_.empty()) {
    ::nftw(dir_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
  }
  guardian_ = -1;
  dir_.clear();
}

}  // namespace veltrana::sqltest
