#pragma once
// The API's routes and the site, in one table (method, path pattern, body limit, handler), from
// which 404, 405 with Allow and each route's body limit come. Every refusal is JSON
// {"error": "...", "reason": "..."} with its status.
#include <string_view>

#include "server/http_server.h"
#include "server/rate_limit.h"
#include "server/static_site.h"
#include "server/store.h"
#include "server/verify_pool.h"

namespace nad::server {

// Reads of the API an address may make: generous, so that a family of a dozen behind one
// address never notices, while one client cannot read in a loop as fast as it likes.
inline constexpr double kReadsPerMinute = 600, kReadBurst = 120;

struct Services {
  Store &store;
  VerifyPool &verifications;
  RateLimiter &writes;
  RateLimiter &reads;
  const StaticSite *site = nullptr; // no site: only the API
};

HttpHandlers routes(Services &services);

// Whether a POST or DELETE may go on: its Origin, when it has one, is the request's own Host
// (scheme-less host:port, case aside). Browsers send Origin with every cross-site write.
bool sameOrigin(std::string_view origin, std::string_view host);

// Whether a Content-Type is JSON: "application/json" with any parameters (a charset).
bool isJsonType(std::string_view contentType);

} // namespace nad::server
