/*
 * Sets up a private PostgreSQL cluster for the tests: finds the server programs, initialises a
 * cluster in a fresh directory, starts the server there and polls until a connection succeeds.
 * Start ends either with an open connection in conn_ or, through Fail, with a message in error_
 * and everything stopped again. The directory and the server process are handled by server_, and
 * Stop closes the connection before it stops that server.
 */
#include "pg_server.h"

#include <dirent.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>
#include <vector>

namespace veltrana::sqltest {

namespace {

bool IsExecutable(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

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
      // The whole entry name must be a number: "15" passes, "." and "9.6" do not, as strtol leaves
      // characters over. Comparing numbers puts 15 above 9, which text order would not.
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
    const std::string dir = rest.substr(0, colon);
    if (!dir.empty() && HasServer(dir)) return dir;
    rest = colon == std::string::npos ? std::string() : rest.substr(colon + 1);
  }
  return std::string();
}

}  // namespace

TPgServer::~TPgServer() { Stop(); }

// Callers pass the log's tail inside message, so it is read before Stop removes the directory that
// holds the log.
bool TPgServer::Fail(const std::string& message) {
  error_ = message;
  Stop();
  return false;
}

bool TPgServer::Start() {
  const std::string bin = FindBinDir();
  if (bin.empty()) return Fail("no PostgreSQL server programs (initdb, postgres) found");

  TAccount account;
  if (::geteuid() == 0) {
    // The server refuses to run as root.
    const passwd* pw = ::getpwnam("postgres");
    if (!pw) pw = ::getpwnam("nobody");
    if (!pw) return Fail("running as root and no unprivileged account (postgres, nobody) to run the server");
    account = {true, pw->pw_uid, pw->pw_gid};
  }

  std::string error;
  if (!server_.MakeDirectory({"/tmp/veltrana-pg-XXXXXX"}, account, error)) return Fail(error);
  const std::string dir = server_.Dir();
  if (!RunProgram({bin + "/initdb", "-D", dir + "/data", "-A", "trust", "-U", "veltrana", "-E", "LATIN1",
                   "--locale=C", "--no-sync"},
                  dir + "/initdb.log", account))
    return Fail("initdb failed:\n" + Tail(dir + "/initdb.log"));

  // SIGQUIT: immediate shutdown, the cluster is thrown away.
  const pid_t server = server_.Start({bin + "/postgres", "-D", dir + "/data", "-k", dir, "-c", "listen_addresses=",
                                      "-F", "-c", "max_connections=8", "-c", "shared_buffers=16MB", "-c",
                                      "full_page_writes=off"},
                                     dir + "/server.log", account, SIGQUIT, error);
  if (server < 0) return Fail(error);

  // A host that starts with a slash is a socket directory to libpq; the port then only picks the
  // socket file's name, .s.PGSQL.5432.
  const std::string conninfo = "host=" + dir + " port=5432 user=veltrana dbname=postgres client_encoding=LATIN1";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    conn_ = PQconnectdb(conninfo.c_str());
    if (PQstatus(conn_) == CONNECTION_OK) return true;
    // Copied now, because PQfinish frees the connection that holds the text.
    const std::string why = PQerrorMessage(conn_);
    PQfinish(conn_);
    conn_ = nullptr;
    // Signal 0 only probes the process. ESRCH means it is gone, so the wait ends at once instead
    // of running to the deadline.
    if (::kill(server, 0) != 0 && errno == ESRCH)
      return Fail("the server stopped while starting:\n" + Tail(dir + "/server.log"));
    if (std::chrono::steady_clock::now() > deadline)
      return Fail("no connection to the server within 60 s: " + why + Tail(dir + "/server.log"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

void TPgServer::Stop() {
  if (conn_) PQfinish(conn_);
  // Cleared so that a second call, such as the destructor's after Fail, does not finish the same
  // connection twice.
  conn_ = nullptr;
  server_.Stop();
}

}  // namespace veltrana::sqltest
