#include "mariadb_server.h"

#include <mysql.h>
#include <unistd.h>

#include <csignal>
#include <vector>

namespace veltrana::sqltest {

namespace {

std::string FindProgram(const std::vector<std::string>& candidates) {
  for (const std::string& c : candidates)
    if (::access(c.c_str(), X_OK) == 0) return c;
  return std::string();
}

}  // namespace

TMariaDBServer::~TMariaDBServer() { Stop(); }

bool TMariaDBServer::Fail(const std::string& message) {
  error_ = message;
  Stop();
  return false;
}

bool TMariaDBServer::Start() {
  const std::string install = FindProgram({"/usr/bin/mariadb-install-db", "/usr/bin/mysql_install_db"});
  const std::string program = FindProgram({"/usr/sbin/mariadbd", "/usr/sbin/mysqld"});
  if (install.empty() || program.empty()) return Fail("mariadb-server is not installed");
  // In memory where there is a tmpfs: every CREATE TABLE syncs its files,
  // which on a disk makes a thousand tables take minutes. Its temporary
  // files (a catalogue query's sorts and tables) go there too, not to a
  // /tmp that may be short of space.
  std::string error;
  if (!server_.MakeDirectory({"/dev/shm/veltrana-mariadb-XXXXXX", "/tmp/veltrana-mariadb-XXXXXX"}, {}, error))
    return Fail(error);
  const std::string dir = server_.Dir();
  const bool root = ::geteuid() == 0;
  const std::string user = root ? "--user=root" : "--no-defaults";
  // The bootstrap server makes temporary tables too; in a shared /tmp they
  // were seen to vanish under it ("Could not remove temporary table").
  if (!RunProgram({install, "--no-defaults", "--datadir=" + dir + "/data", "--auth-root-authentication-method=normal",
                   "--skip-test-db", "--tmpdir=" + dir, user},
                  dir + "/install.log"))
    return Fail("mariadb-install-db failed:\n" + Tail(dir + "/install.log"));

  // SIGKILL: the data is thrown away.
  const std::vector<std::string> args = {program, "--no-defaults", "--datadir=" + dir + "/data",
                                         "--socket=" + dir + "/sock", "--skip-networking", "--tmpdir=" + dir,
                                         "--pid-file=" + dir + "/pid", user, "--innodb-buffer-pool-size=32M",
                                         "--innodb-flush-log-at-trx-commit=0", "--innodb-doublewrite=0",
                                         "--skip-log-bin", "--max-connections=8"};
  if (server_.Start(args, dir + "/server.log", {}, SIGKILL, error) < 0) return Fail(error);

  for (int i = 0; i < 300; ++i) {
    MYSQL* c = mysql_init(nullptr);
    if (mysql_real_connect(c, nullptr, "root", nullptr, nullptr, 0, (dir + "/sock").c_str(),
                           CLIENT_MULTI_STATEMENTS)) {
      conn_ = c;
      mysql_set_character_set(conn_, "utf8mb4");
      return true;
    }
    mysql_close(c);
    ::usleep(100000);
  }
  return Fail("the MariaDB server did not start:\n" + Tail(dir + "/server.log"));
}

void TMariaDBServer::Stop() {
  if (conn_) mysql_close(conn_);
  conn_ = nullptr;
  server_.Stop();
}

}  // namespace veltrana::sqltest
