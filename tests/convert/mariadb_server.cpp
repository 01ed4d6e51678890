/*
 * Runs a throwaway MariaDB server for the tests and keeps one root connection to it. Start fills a
 * temporary directory with the install program, then forks a guardian, which forks the server, and
 * tries the socket until a connection succeeds. The guardian holds the read end of a pipe whose
 * write end stays in the test program: when that end closes, by Stop or by the program's death,
 * the guardian kills the server and deletes the directory. Failures in Start go through Fail,
 * which keeps the message and calls Stop.
 */
#include "mariadb_server.h"

#include <fcntl.h>
#include <ftw.h>
#include <mysql.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

namespace veltrana::sqltest {

namespace {

std::string FindProgram(const std::vector<std::string>& candidates) {
  for (const std::string& c : candidates)
    if (::access(c.c_str(), X_OK) == 0) return c;
  return std::string();
}

// Keeps the end of a log, where the reason of a failure stands: of 2000 bytes it returns "..." and
// the last 1500. A file that cannot be opened gives an empty string.
std::string Tail(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return text.size() > 1500 ? "..." + text.substr(text.size() - 1500) : text;
}

// Call this in a forked child, as it never returns. execv does not search PATH, so args[0] must be
// a full path.
[[noreturn]] void Exec(const std::vector<std::string>& args, const std::string& log) {
  const int in = ::open("/dev/null", O_RDONLY);
  const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (in >= 0 && out >= 0) {
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(out, 2);
  }
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ::execv(argv[0], argv.data());
  ::_exit(127);
}

// A non-zero result stops nftw, so the walk ends at the first entry that cannot be removed.
// FTW_DEPTH visits a directory after its contents, when it is empty.
int RemoveEntry(const char* path, const struct stat*, int, FTW*) { return ::remove(path); }

// Runs args to the end; true when it exits with 0.
bool Run(const std::vector<std::string>& args, const std::string& log) {
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) Exec(args, log);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The guardian: starts the server, waits until the test program closes the
// pipe (or ends), then stops the server and removes the directory.
[[noreturn]] void Guardian(const std::vector<std::string>& server, const std::string& dir, int cleanupFd) {
  ::setsid();
  const pid_t guardian = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The death signal covers just what happens after prctl. If the guardian died before that, the
    // parent has changed and the child must leave by itself.
    if (::getppid() != guardian) ::_exit(0);
    Exec(server, dir + "/server.log");
  }
  bool running = pid > 0;
  for (;;) {
    pollfd p{cleanupFd, POLLIN, 0};
    // The timeout lets the loop reap a server that ended by itself, so that its process id is not
    // signalled later.
    const int r = ::poll(&p, 1, 200);
    if (running && ::waitpid(pid, nullptr, WNOHANG) == pid) running = false;
    if (r < 0 && errno != EINTR) break;
    if (r > 0) {
      char c;
      if (::read(cleanupFd, &c, 1) <= 0) break;
    }
  }
  if (running) {
    ::kill(pid, SIGKILL);  // the data is thrown away
    ::waitpid(pid, nullptr, 0);
  }
  ::nftw(dir.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
  ::_exit(0);
}

}  // namespace

TMariaDBServer::~TMariaDBServer() { Stop(); }

bool TMariaDBServer::Fail(const std::string& message) {
  // The caller has built the message, log tail included, before Stop deletes the log.
  error_ = message;
  Stop();
  return false;
}

bool TMariaDBServer::Start() {
  const std::string install = FindProgram({"/usr/bin/mariadb-install-db", "/usr/bin/mysql_install_db"});
  const std::string server = FindProgram({"/usr/sbin/mariadbd", "/usr/sbin/mysqld"});
  if (install.empty() || server.empty()) return Fail("mariadb-server is not installed");
  // In memory where there is a tmpfs: every CREATE TABLE syncs its files,
  // which on a disk makes a thousand tables take minutes.
  char shm[] = "/dev/shm/veltrana-mariadb-XXXXXX";
  char tmp[] = "/tmp/veltrana-mariadb-XXXXXX";
  const char* made = ::mkdtemp(shm);
  if (!made) made = ::mkdtemp(tmp);
  if (!made) return Fail("cannot create a temporary directory");
  dir_ = made;
  const bool root = ::geteuid() == 0;
  const std::string user = root ? "--user=root" : "--no-defaults";
  if (!Run({install, "--no-defaults", "--datadir=" + dir_ + "/data", "--auth-root-authentication-method=normal",
            "--skip-test-db", user},
           dir_ + "/install.log"))
    return Fail("mariadb-install-db failed:\n" + Tail(dir_ + "/install.log"));

  int fds[2];
  if (::pipe(fds) != 0) return Fail("cannot create a pipe");
  const std::vector<std::string> args = {server, "--no-defaults", "--datadir=" + dir_ + "/data",
                                         "--socket=" + dir_ + "/sock", "--skip-networking",
                                         "--pid-file=" + dir_ + "/pid", user, "--innodb-buffer-pool-size=32M",
                                         "--innodb-flush-log-at-trx-commit=0", "--innodb-doublewrite=0",
                                         "--skip-log-bin", "--max-connections=8"};
  guardian_ = ::fork();
  if (guardian_ < 0) return Fail("cannot fork");
  if (guardian_ == 0) {
    ::close(fds[1]);
    Guardian(args, dir_, fds[0]);
  }
  ::close(fds[0]);
  // Close-on-exec keeps programs started later from holding a copy of the write end, which would
  // hide its closing from the guardian.
  guardianPipe_ = fds[1];
  ::fcntl(guardianPipe_, F_SETFD, FD_CLOEXEC);

  for (int i = 0; i < 300; ++i) {
    MYSQL* c = mysql_init(nullptr);
    if (mysql_real_connect(c, nullptr, "root", nullptr, nullptr, 0, (dir_ + "/sock").c_str(),
                           CLIENT_MULTI_STATEMENTS)) {
      conn_ = c;
      mysql_set_character_set(conn_, "utf8mb4");
      return true;
    }
    mysql_close(c);
    ::usleep(100000);
  }
  return Fail("the MariaDB server did not start:\n" + Tail(dir_ + "/server.log"));
}

// The pipe must be closed before the wait, or both processes would wait for each other. The
// members are reset, so a second call, such as the destructor's, does nothing.
void TMariaDBServer::Stop() {
  if (conn_) mysql_close(conn_);
  conn_ = nullptr;
  if (guardianPipe_ >= 0) ::close(guardianPipe_);  // the guardian stops the server and cleans up
  guardianPipe_ = -1;
  if (guardian_ > 0)
    ::waitpid(guardian_, nullptr, 0);
  else if (!dir_.empty())
    ::nftw(dir_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);  // no server was started
  guardian_ = -1;
  dir_.clear();
}

}  // namespace veltrana::sqltest
