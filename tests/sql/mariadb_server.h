// A throwaway MariaDB server for tests: a fresh data directory in a
// temporary directory, no TCP (a Unix socket there only), the default
// sql_mode. A guardian process stops the server and removes the directory
// when the test program ends, however it ends.
#pragma once

#include <string>

#include "throwaway_server.h"

struct st_mysql;

namespace veltrana::sqltest {

class TMariaDBServer {
 public:
  TMariaDBServer() = default;
  ~TMariaDBServer();
  TMariaDBServer(const TMariaDBServer&) = delete;
  TMariaDBServer& operator=(const TMariaDBServer&) = delete;

  // Creates the data directory, starts the server and connects (multiple
  // statements allowed). Returns false with Error() telling why.
  bool Start();
  void Stop();

  const std::string& Error() const { return error_; }
  // The server's directory, which holds its socket.
  const std::string& Dir() const { return server_.Dir(); }
  st_mysql* Connection() const { return conn_; }

 private:
  bool Fail(const std::string& message);

  std::string error_;
  TGuardedServer server_;
  st_mysql* conn_ = nullptr;
};

}  // namespace veltrana::sqltest
