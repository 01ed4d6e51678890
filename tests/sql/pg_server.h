// A throwaway PostgreSQL server for tests: a fresh cluster in a temporary
// directory, run as an unprivileged user, reachable only through a Unix
// socket in that directory. A guardian process stops the server and removes
// the directory when the test program ends, however it ends.
#pragma once

#include <string>

#include "throwaway_server.h"

struct pg_conn;

namespace veltrana::sqltest {

class TPgServer {
 public:
  TPgServer() = default;
  ~TPgServer();
  TPgServer(const TPgServer&) = delete;
  TPgServer& operator=(const TPgServer&) = delete;

  // Creates the cluster, starts the server and connects. Returns false with
  // Error() telling why when any step fails.
  bool Start();
  // Closes the connection, stops the server and removes its directory.
  void Stop();

  const std::string& Error() const { return error_; }
  // The server's directory, which holds its socket.
  const std::string& Dir() const { return server_.Dir(); }
  // The open connection (client encoding LATIN1, so names travel as bytes).
  pg_conn* Connection() const { return conn_; }

 private:
  bool Fail(const std::string& message);

  std::string error_;
  TGuardedServer server_;
  pg_conn* conn_ = nullptr;
};

}  // namespace veltrana::sqltest
