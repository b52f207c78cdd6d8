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
// The health check an address may ask for: a monitor every few seconds never notices, a loop
// of them cannot keep a database connection busy.
inline constexpr double kHealthPerMinute = 120, kHealthBurst = 30;

// What the operator bounds (options.h has the defaults).
struct OperatorLimits {
  int tablesPerDay = 100;
  int rowsPerTable = kRowsShown;
  int64_t maxDatabaseBytes = int64_t{1024} << 20; // 0: no bound
};

struct Services {
  Store &store;
  VerifyPool &verifications;
  RateLimiter &writes;
  RateLimiter &reads;
  const StaticSite *site = nullptr; // no site: only the API
  OperatorLimits limits = {};
  RateLimiter *health = nullptr; // none: the health check is not limited
};

HttpHandlers routes(Services &services);

// A verifier's refusal as the API's reason code ("damaged-tape", "other-rules", ...).
std::string_view refusalCode(tape::Refusal refusal);

// Whether a POST or DELETE may go on: its Origin, when it has one, is the request's own Host
// (scheme-less host:port, case aside). Browsers send Origin with every cross-site write.
bool sameOrigin(std::string_view origin, std::string_view host);

// Whether a Content-Type is JSON: "application/json" with any parameters (a charset).
bool isJsonType(std::string_view contentType);

} // namespace nad::server
