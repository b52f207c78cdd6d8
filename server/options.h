#pragma once
// The server's command line.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/report.h"

namespace nad::server {

struct ServerOptions {
  bool help = false;
  std::string host = "127.0.0.1";
  int port = 8642;
  std::string database = "sqlite:nadilka-tables.sqlite";
  std::optional<std::string> site;
  std::vector<std::string> trustedProxies; // IP addresses whose X-Forwarded-For is believed
  int workers = 0;                         // 0: the number of cores
  int queue = 64;
  std::optional<std::string> runFolder;
  double ratePerMinute = 60; // writes per address
  double burst = 20;
  int readThreads = 16; // API threads beyond those a full verification queue can hold
  // What an operator bounds: enough that a dozen players behind one address never notice.
  int tablesPerDay = 100;            // tables one client address may make in 24 hours
  int rowsPerTable = 100;            // rows a table keeps, the best
  int maxDatabaseMb = 1024;          // no new tables past this size; 0: no bound
  std::optional<std::string> backup; // write a copy of the SQLite database here and end
};

extern const char kServerUsage[];

// The arguments after the program's name; the reason is one line.
Result<ServerOptions> parseServerOptions(const std::vector<std::string_view> &args);

} // namespace nad::server
