#pragma once
// The server's HTTP on Boost.Beast, bounded in what any client can make it hold: the request's
// head in 16 KB and 10 s, a body only where a route takes one, within its limit and at 16 KB/s at
// least, a few seconds of keep-alive, 16 connections an address. Idle and slow connections cost a
// socket and a few kilobytes each, not a thread. Handlers that may wait (the database, a
// verification) run on a pool of API threads, never on the I/O threads.
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/string_body.hpp>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/report.h"
#include "server/client_address.h"

namespace nad::server {

namespace http = boost::beast::http;

struct HttpLimits {
  std::size_t headerBytes = 16 * 1024;             // the request line and the headers together
  std::chrono::milliseconds headerTime{10000};     // for them to arrive on a new connection
  std::chrono::milliseconds idleTime{5000};        // for the next request's head on a kept-alive one
  std::size_t bodyBytesPerSecond = 16 * 1024;      // the slowest body taken: headerTime + length / this
  int perAddress = 16;                             // connections at once from one address, proxies we trust aside
  std::size_t bodyBudget = std::size_t{256} << 20; // bodies' bytes read at once, all connections together
  std::chrono::milliseconds stopGrace{2000};       // for the last answers to go out once stopping
};

// A request whose head and body arrived within the limits.
struct Incoming {
  const http::request<http::string_body> &message;
  std::string_view path;   // the target before any '?'
  std::string_view client; // the client's address (client_address.h)
};

struct Reply {
  http::status status = http::status::ok;
  std::vector<std::pair<std::string, std::string>> headers; // beyond those every answer carries
  std::string body;
  std::filesystem::path file; // when set, the body is this file's bytes
  bool close = false;
  std::string reason; // a refusal's code, for the log
};

// What a request needs, decided from its method and path alone, before its body is read.
struct Plan {
  bool known = true;         // a route takes it; otherwise the handler answers (404, 405) and any body is left unread
  std::size_t bodyLimit = 0; // 0: the route takes no body
  bool background = false;   // its handler may wait: it runs on the API threads
};

struct HttpHandlers {
  std::function<Plan(std::string_view method, std::string_view path)> plan;
  std::function<Reply(const Incoming &)> handle; // called on several threads at once
};

// Every answer carries these.
extern const std::pair<const char *, const char *> kSecurityHeaders[3];

class HttpServer {
public:
  HttpServer(HttpHandlers handlers, HttpLimits limits, TrustedProxies trusted, int ioThreads, int apiThreads);
  ~HttpServer();
  HttpServer(const HttpServer &) = delete;
  HttpServer &operator=(const HttpServer &) = delete;

  // The port listened on: the one asked for, or with port 0 a free one.
  Result<int> listen(const std::string &host, int port);

  // Serves until SIGINT or SIGTERM. Then: accepts no more, closes the connections that wait for
  // a request or send one, calls `stopping` (which may block while running verifications
  // finish), waits for the API threads' work and gives the last answers `stopGrace` to go out.
  void serve(const std::function<void()> &stopping);

  struct Impl;

private:
  std::unique_ptr<Impl> impl_;
};

} // namespace nad::server
