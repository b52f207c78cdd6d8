#include "server/routes.h"

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/field.hpp>

#include <atomic>
#include <cmath>
#include <span>
#include <variant>

#include "core/form.h"
#include "server/api.h"
#include "server/crypto.h"
#include "server/schema.h"

namespace nad::server {
namespace {

using Captures = std::vector<std::string_view>;
using Handler = Reply (*)(Services &, const Incoming &, const Captures &);

constexpr std::size_t kIdBytes = 9;   // 72 bits: a table's or a row's address
constexpr std::size_t kKeyBytes = 18; // 144 bits: the owner's key
// When to come back after a 503 or a 429 that is no one's fault: the queue moves in seconds.
constexpr int kBusyRetrySeconds = 5;
// A tape of newer rules waits for the server's next version, which does not come in seconds.
constexpr int kNewerRulesRetrySeconds = 600;
// An address past its tables of the day may try again in an hour, when one of them may be
// a day old.
constexpr int kTablesPerDayRetrySeconds = 3600;
// The database full is said in the log once, and again once it had room in between.
std::atomic<bool> gFullSaid{false};

Reply json(http::status status, std::string body) {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  r.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
  r.headers.emplace_back("Cache-Control", "no-store");
  return r;
}
Reply refuse(http::status status, std::string_view message, std::string_view code) {
  Reply r = json(status, errorJson(message, code));
  r.reason = code;
  return r;
}
Reply retryLater(http::status status, std::string_view message, std::string_view code, int seconds) {
  Reply r = refuse(status, message, code);
  r.headers.emplace_back("Retry-After", std::to_string(seconds));
  return r;
}
// A store's failure: the database away is the client's to wait out (503); anything else is ours.
Reply storeFailure(std::string_view reason) {
  reportProblem(reason);
  if (databaseUnavailable(reason))
    return retryLater(http::status::service_unavailable, "the tables are unavailable; try again later",
                      "database-unavailable", kBusyRetrySeconds);
  return refuse(http::status::internal_server_error, "the server could not do that; try again later", "server");
}

std::string_view header(const Incoming &in, http::field f) {
  const auto v = in.message[f];
  return {v.data(), v.size()};
}

std::optional<Reply> admitted(RateLimiter &limiter, const Incoming &in, double cost) {
  const Admission a = limiter.take(addressKey(in.client), RateLimiter::Clock::now(), cost);
  if (a.allowed) return std::nullopt;
  return retryLater(http::status::too_many_requests, "too many requests from this address; try again later",
                    "rate-limited", a.retryAfterSeconds);
}

// A write from another site's page, or a body that is no JSON (a form can send text/plain
// across sites without asking), is refused before anything else is looked at.
std::optional<Reply> crossSite(const Incoming &in, bool takesBody) {
  if (in.message.find(http::field::origin) != in.message.end() &&
      !sameOrigin(header(in, http::field::origin), header(in, http::field::host)))
    return refuse(http::status::forbidden, "a write from another site is refused", "cross-site");
  if (takesBody && !isJsonType(header(in, http::field::content_type)))
    return refuse(http::status::unsupported_media_type, "the body must be sent as application/json", "not-json");
  return std::nullopt;
}

// The 400's code: the name's or the title's own rules have codes of their own (api.h's reasons
// for them start "the name" / "the title").
std::string_view badBodyCode(std::string_view reason) {
  if (reason.starts_with("the name")) return "bad-name";
  if (reason.starts_with("the title")) return "bad-title";
  return "bad-body";
}

// New tables stop at the operator's size of the database; the games of the tables there are
// still go in, within each table's rows.
std::optional<Reply> databaseFull(Services &s) {
  if (s.limits.maxDatabaseBytes <= 0) return std::nullopt;
  const Result<int64_t> size = s.store.sizeBytes();
  if (!size.ok()) return storeFailure(size.reason());
  if (size.value() < s.limits.maxDatabaseBytes) {
    gFullSaid = false;
    return std::nullopt;
  }
  if (!gFullSaid.exchange(true))
    reportProblem("the database is " + std::to_string(size.value() >> 20) + " MB, at its bound of " +
                  std::to_string(s.limits.maxDatabaseBytes >> 20) +
                  " MB (--max-database-mb): new tables are refused with 507");
  return refuse(http::status::insufficient_storage, "the server takes no new tables now", "database-full");
}

Reply createTable(Services &s, const Incoming &in, const Captures &) {
  if (auto r = crossSite(in, true)) return *r;
  if (auto r = admitted(s.writes, in, 1)) return *r;
  const Result<std::string> title = parseNewTable(in.message.body());
  if (!title.ok()) return refuse(http::status::bad_request, title.reason(), badBodyCode(title.reason()));
  if (auto r = databaseFull(s)) return *r;
  const Result<std::string> id = randomToken(kIdBytes), key = randomToken(kKeyBytes);
  if (!id.ok() || !key.ok()) return storeFailure(id.ok() ? key.reason() : id.reason());
  const NewTable table{id.value(), title.value(), sha256Hex(key.value()), addressKey(in.client), s.limits.tablesPerDay};
  const Result<CreateOutcome> made = s.store.createTable(table);
  if (!made.ok()) return storeFailure(made.reason());
  if (made.value() == CreateOutcome::tooMany)
    return retryLater(http::status::too_many_requests,
                      "this address has made " + std::to_string(s.limits.tablesPerDay) +
                          " tables today; try again tomorrow",
                      "tables-per-day", kTablesPerDayRetrySeconds);
  return json(http::status::created, createdJson(id.value(), key.value()));
}

Reply readTable(Services &s, const Incoming &in, const Captures &ids) {
  if (auto r = admitted(s.reads, in, 1)) return *r;
  if (!looksLikeId(ids[0])) return refuse(http::status::not_found, "no such table", "no-table");
  auto table = s.store.table(ids[0]);
  if (!table.ok()) return storeFailure(table.reason());
  if (!table.value()) return refuse(http::status::not_found, "no such table", "no-table");
  // Rows past the kept ones (the bound lowered since) go with the table's next game.
  auto &rows = table.value()->rows;
  if (rows.size() > static_cast<std::size_t>(s.limits.rowsPerTable))
    rows.resize(static_cast<std::size_t>(s.limits.rowsPerTable));
  return json(http::status::ok, tableJson(*table.value()));
}

// A verifier's refusal as the client acts on it: newer rules are worth keeping for a later
// server (503); anything else proves nothing now or ever (422).
Reply refusedTape(const tape::Checked &checked) {
  const std::string message = "the tape was not accepted: " + checked.reason;
  if (checked.refusal == tape::Refusal::newerMaking)
    return retryLater(http::status::service_unavailable, message, refusalCode(checked.refusal),
                      kNewerRulesRetrySeconds);
  return refuse(http::status::unprocessable_entity, message, refusalCode(checked.refusal));
}

Reply addScore(Services &s, const Incoming &in, const Captures &ids) {
  if (auto r = crossSite(in, true)) return *r;
  Result<ScoreClaim> claim = parseScoreClaim(in.message.body());
  // The replay's work grows with the tape, and so does what a submission costs.
  if (auto r = admitted(s.writes, in, claim.ok() ? submissionCost(claim->tape.size()) : 1)) return *r;
  if (!looksLikeId(ids[0])) return refuse(http::status::not_found, "no such table", "no-table");
  if (!claim.ok()) return refuse(http::status::bad_request, claim.reason(), badBodyCode(claim.reason()));
  const std::string id(ids[0]);
  // A tape for no table is not worth replaying.
  const auto key = s.store.keyDigest(id);
  if (!key.ok()) return storeFailure(key.reason());
  if (!key.value()) return refuse(http::status::not_found, "no such table", "no-table");

  // The tape's one spelling keys the verdicts: the same game sent again costs no replay.
  const Result<std::string> identity = tape::canonicalIdentity(claim->tape);
  if (!identity.ok())
    return refuse(http::status::unprocessable_entity, "the tape was not accepted: " + identity.reason(),
                  "damaged-tape");
  VerifyPool::Ticket ticket = s.verifications.submit(addressKey(in.client), sha256Hex(identity.value()), claim->tape);
  switch (ticket.queued) {
  case VerifyPool::Queued::accepted: break;
  case VerifyPool::Queued::addressBusy:
    return retryLater(http::status::too_many_requests, "tapes of this address are being checked; try again later",
                      "address-busy", kBusyRetrySeconds);
  case VerifyPool::Queued::full:
  case VerifyPool::Queued::closed:
    return retryLater(http::status::service_unavailable, "too many tapes wait to be checked; try again later",
                      "queue-full", kBusyRetrySeconds);
  }
  const std::optional<tape::Checked> checked = ticket.verdict.get();
  if (!checked)
    return retryLater(http::status::service_unavailable, "the server is stopping; try again later", "stopping",
                      kBusyRetrySeconds);
  if (!checked->ok()) return refusedTape(*checked);
  const tape::Verdict &verdict = checked->verdict;
  if (verdict.points != claim->points)
    return refuse(http::status::unprocessable_entity,
                  "the tape's last game ends with " + std::to_string(verdict.points) + " points, not " +
                      std::to_string(claim->points),
                  "points-mismatch");

  NewScore score;
  score.tableId = id;
  score.name = claim->name;
  score.points = claim->points;
  score.at = isoTime(std::chrono::system_clock::now());
  // A verdict kept from the same game sent before counts the bytes of that tape, which may spell
  // its text sizes in more or fewer bytes than this one; the identity then stands alone (the old
  // digest only matters for rows kept before identities, and those games are this one or not).
  if (verdict.gameEnd > 0 && verdict.gameEnd <= claim->tape.size())
    score.gameDigest = sha256Hex(std::string_view(claim->tape).substr(0, verdict.gameEnd));
  score.gameIdentity = sha256Hex(verdict.identity);
  score.keep = s.limits.rowsPerTable;
  const Result<std::string> row = randomToken(kIdBytes);
  if (!row.ok()) return storeFailure(row.reason());
  score.row = row.value();
  const Result<Added> added = s.store.addScore(score);
  if (!added.ok()) return storeFailure(added.reason());
  switch (added->outcome) {
  case AddOutcome::unknownTable: return refuse(http::status::not_found, "no such table", "no-table");
  case AddOutcome::sameGame: return refuse(http::status::conflict, "this game is in the table already", "same-game");
  case AddOutcome::notKept: {
    // A verdict, not a refusal: the game was proved, it is only not among the table's best.
    Reply r = json(http::status::ok, notKeptJson(score.points, added->rank));
    r.reason = "not-kept";
    return r;
  }
  case AddOutcome::added: break;
  }
  return json(http::status::created, addedJson(score.row, score.points, added->rank));
}

Reply wrongKey(bool given) {
  Reply r =
      refuse(http::status::unauthorized, given ? "wrong key for this table" : "this needs the table's key", "bad-key");
  r.headers.emplace_back("WWW-Authenticate", "Bearer");
  return r;
}

// The owner's request on table `id`: the digest of the key it showed when the key is the table's,
// else the answer (404, 401, or the database's failure).
std::variant<std::string, Reply> owner(Services &s, const Incoming &in, const std::string &id) {
  if (!looksLikeId(id)) return refuse(http::status::not_found, "no such table", "no-table");
  const auto digest = s.store.keyDigest(id);
  if (!digest.ok()) return storeFailure(digest.reason());
  if (!digest.value()) return refuse(http::status::not_found, "no such table", "no-table");
  const Result<std::string> key = bearerKey(header(in, http::field::authorization));
  if (!key.ok() || !sameDigest(sha256Hex(key.value()), *digest.value())) return wrongKey(key.ok());
  return *digest.value();
}

Reply removeScore(Services &s, const Incoming &in, const Captures &ids) {
  if (auto r = crossSite(in, false)) return *r;
  if (auto r = admitted(s.writes, in, 1)) return *r;
  const std::string id(ids[0]), row(ids[1]);
  if (auto checked = owner(s, in, id); std::holds_alternative<Reply>(checked)) return std::get<Reply>(checked);
  if (!looksLikeId(row)) return refuse(http::status::not_found, "no such row", "no-row");
  const Result<RemoveOutcome> removed = s.store.removeScore(id, row);
  if (!removed.ok()) return storeFailure(removed.reason());
  if (removed.value() == RemoveOutcome::unknownRow) return refuse(http::status::not_found, "no such row", "no-row");
  Reply r;
  r.status = http::status::no_content;
  return r;
}

// A new owner's key for the table; the one shown stops working at once.
Reply replaceKey(Services &s, const Incoming &in, const Captures &ids) {
  if (auto r = crossSite(in, false)) return *r;
  if (auto r = admitted(s.writes, in, 1)) return *r;
  const std::string id(ids[0]);
  auto checked = owner(s, in, id);
  if (std::holds_alternative<Reply>(checked)) return std::get<Reply>(checked);
  const Result<std::string> key = randomToken(kKeyBytes);
  if (!key.ok()) return storeFailure(key.reason());
  const Result<bool> replaced = s.store.replaceKey(id, std::get<std::string>(checked), sha256Hex(key.value()));
  if (!replaced.ok()) return storeFailure(replaced.reason());
  // Gone or given another key since the check: the key shown is no longer the table's.
  if (!replaced.value()) return wrongKey(true);
  return json(http::status::ok, keyJson(key.value()));
}

// The table and its rows, for good.
Reply removeTable(Services &s, const Incoming &in, const Captures &ids) {
  if (auto r = crossSite(in, false)) return *r;
  if (auto r = admitted(s.writes, in, 1)) return *r;
  const std::string id(ids[0]);
  if (auto checked = owner(s, in, id); std::holds_alternative<Reply>(checked)) return std::get<Reply>(checked);
  const Result<bool> removed = s.store.removeTable(id);
  if (!removed.ok()) return storeFailure(removed.reason());
  if (!removed.value()) return refuse(http::status::not_found, "no such table", "no-table");
  Reply r;
  r.status = http::status::no_content;
  return r;
}

// For a monitor: whether the database answers within a call's bounds, with what is cheap to say.
Reply health(Services &s, const Incoming &in, const Captures &) {
  if (s.health) {
    if (auto r = admitted(*s.health, in, 1)) return *r;
  }
  if (Status st = s.store.ping(); !st.ok()) return storeFailure(st.reason());
  return json(http::status::ok, healthJson(kRulesVersion, kSchemaVersion, s.verifications.waiting()));
}

// The API, one line a route: "*" is one segment of the path, an id. Another method on a path of
// this table is 405 with Allow; another path under /api/ is 404.
struct Route {
  std::string_view method;
  std::string_view pattern;
  std::size_t bodyLimit;
  Handler handler;
};
const Route kRoutes[] = {
    {"GET", "/api/health", 0, health},
    {"POST", "/api/tables", kMaxTableBody, createTable},
    {"GET", "/api/tables/*", 0, readTable},
    {"DELETE", "/api/tables/*", 0, removeTable},
    {"POST", "/api/tables/*/key", 0, replaceKey},
    {"POST", "/api/tables/*/scores", kMaxBody, addScore},
    {"DELETE", "/api/tables/*/scores/*", 0, removeScore},
};

// The path's segments matched by `pattern`'s, "*" by any but an empty one.
std::optional<Captures> match(std::string_view pattern, std::string_view path) {
  Captures captures;
  for (;;) {
    const std::size_t p = pattern.find('/', 1), q = path.find('/', 1);
    const std::string_view want = pattern.substr(0, p), got = path.substr(0, q);
    if (want == "/*") {
      if (got.size() < 2) return std::nullopt;
      captures.push_back(got.substr(1));
    } else if (want != got) {
      return std::nullopt;
    }
    if ((p == std::string_view::npos) != (q == std::string_view::npos)) return std::nullopt;
    if (p == std::string_view::npos) return captures;
    pattern.remove_prefix(p);
    path.remove_prefix(q);
  }
}

bool isApi(std::string_view path) { return path == "/api" || path.starts_with("/api/"); }

Reply notAllowed(std::string_view method, std::string allow) {
  Reply r = refuse(http::status::method_not_allowed, std::string(method) + " is not allowed here; " + allow + " is",
                   "method-not-allowed");
  r.headers.emplace_back("Allow", std::move(allow));
  return r;
}

Reply api(Services &s, const Incoming &in) {
  const std::string_view method = in.message.method_string();
  std::string allow;
  for (const Route &route : kRoutes) {
    const auto captures = match(route.pattern, in.path);
    if (!captures) continue;
    if (route.method == method) return route.handler(s, in, *captures);
    if (!allow.empty()) allow += ", ";
    allow += route.method;
  }
  if (!allow.empty()) return notAllowed(method, allow);
  return refuse(http::status::not_found, "no such address in the API", "not-found");
}

Reply site(const Services &s, const Incoming &in) {
  const std::string_view method = in.message.method_string();
  if (method != "GET" && method != "HEAD") return notAllowed(method, "GET, HEAD");
  if (!s.site) return refuse(http::status::not_found, "not found", "not-found");
  const SiteFile file = s.site->find(in.path, header(in, http::field::accept_encoding));
  if (file.status == 400) return refuse(http::status::bad_request, "the path is malformed", "bad-path");
  if (file.status != 200) return refuse(http::status::not_found, "not found", "not-found");
  Reply r;
  r.file = file.path;
  r.headers.emplace_back("Content-Type", file.type);
  // The page's service worker decides what is cached; the server makes no promise of its own.
  r.headers.emplace_back("Cache-Control", "no-cache");
  if (!file.encoding.empty()) r.headers.emplace_back("Content-Encoding", file.encoding);
  if (file.varies) r.headers.emplace_back("Vary", "Accept-Encoding");
  if (file.type.starts_with("text/html")) r.headers.emplace_back("Content-Security-Policy", kPageSecurityPolicy);
  return r;
}

Plan plan(std::string_view method, std::string_view path) {
  if (!isApi(path)) return Plan{.known = method == "GET" || method == "HEAD", .bodyLimit = 0, .background = false};
  for (const Route &route : kRoutes)
    if (route.method == method && match(route.pattern, path))
      return Plan{.known = true, .bodyLimit = route.bodyLimit, .background = true};
  return Plan{.known = false, .bodyLimit = 0, .background = false};
}

std::string_view withoutScheme(std::string_view origin) {
  const std::size_t at = origin.find("://");
  return at == std::string_view::npos ? origin : origin.substr(at + 3);
}

} // namespace

std::string_view refusalCode(tape::Refusal refusal) {
  switch (refusal) {
  case tape::Refusal::newerMaking: return "newer-rules";
  case tape::Refusal::olderRules: return "other-rules";
  case tape::Refusal::noGame: return "no-game";
  case tape::Refusal::overLimit: return "over-limit";
  case tape::Refusal::damaged:
  case tape::Refusal::none: break;
  }
  return "damaged-tape";
}

bool sameOrigin(std::string_view origin, std::string_view host) {
  const std::string_view own = withoutScheme(origin);
  return !host.empty() && boost::beast::iequals(own, host);
}

bool isJsonType(std::string_view contentType) {
  const std::string_view type = contentType.substr(0, contentType.find(';'));
  std::string_view t = type;
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  return boost::beast::iequals(t, "application/json");
}

HttpHandlers routes(Services &services) {
  return HttpHandlers{
      plan, [&services](const Incoming &in) { return isApi(in.path) ? api(services, in) : site(services, in); }};
}

} // namespace nad::server
