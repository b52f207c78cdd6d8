// The HTTP layer's rules without a network: whose request it is behind proxies, which file of the
// site a path names, the cross-site checks, and the route table's answers on a store of our own.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

#include "server/api.h"
#include "server/client_address.h"
#include "server/crypto.h"
#include "server/routes.h"
#include "server/static_site.h"

using namespace nad;
using namespace nad::server;
namespace fs = std::filesystem;

namespace {

TEST(ServerClientAddress, TheRightMostAddressNotOfATrustedProxy) {
  const TrustedProxies proxies({"127.0.0.1", "::1", "10.0.0.5"});
  struct Case {
    const char *peer, *forwarded, *client;
  } cases[] = {
      {"203.0.113.9", "1.2.3.4", "203.0.113.9"}, // an untrusted peer: the header is ignored
      {"203.0.113.9", "", "203.0.113.9"},
      {"127.0.0.1", "", "127.0.0.1"}, // a trusted peer without the header
      {"127.0.0.1", "1.2.3.4", "1.2.3.4"},
      {"127.0.0.1", "6.6.6.6, 1.2.3.4", "1.2.3.4"},         // the left one is the client's own claim
      {"127.0.0.1", "6.6.6.6,1.2.3.4,10.0.0.5", "1.2.3.4"}, // proxies of ours are passed over
      {"::1", "2001:db8::1", "2001:db8::1"},
      {"::ffff:127.0.0.1", "1.2.3.4", "1.2.3.4"}, // a mapped peer is its IPv4 address
      {"127.0.0.1", "::ffff:1.2.3.4", "1.2.3.4"},
      {"127.0.0.1", "1.2.3.4, unknown", "127.0.0.1"}, // the right-most is no address: the peer
      {"127.0.0.1", "1.2.3.4:5678", "127.0.0.1"},
      {"127.0.0.1", "10.0.0.5, 127.0.0.1", "127.0.0.1"}, // only proxies: the peer
      {"127.0.0.1", " 1.2.3.4 ,", "1.2.3.4"},            // blanks and an empty item
      {"127.0.0.1", "2001:DB8:0:0::1", "2001:db8::1"},   // one printed form
  };
  // The streamed peer and header name the failing case, since the loop alone would not.
  for (const Case &c : cases)
    EXPECT_EQ(clientAddress(c.peer, c.forwarded, proxies), c.client) << c.peer << " " << c.forwarded;
  // An empty TrustedProxies trusts no peer, so even a loopback peer's header is ignored.
  EXPECT_EQ(clientAddress("127.0.0.1", "1.2.3.4", TrustedProxies()), "127.0.0.1") << "no proxies trusted";
}

// Builds a throwaway site folder with a file beside it, then checks which request path finds which
// file and with which status: 200 for a file inside, 404 for hidden, escaping or missing ones, 400
// for a path that is not well formed.
TEST(ServerStaticSite, PathsNameFilesInsideTheFolderOnly) {
  // The process id keeps parallel runs apart, and removing first clears what an earlier aborted
  // run left behind.
  const fs::path work = fs::temp_directory_path() / ("nadilka-site-test-" + std::to_string(::getpid()));
  fs::remove_all(work);
  fs::create_directories(work / "site" / "sub");
  // Each file holds its own name as text; only which path is found is checked, never the content.
  auto write = [](const fs::path &p, const char *text) { std::ofstream(p) << text; };
  for (const char *name :
       {"index.html", "app.js", "app.js.br", "app.js.gz", ".secret", "sub/index.html", "a b.png", "plain.wasm"})
    write(work / "site" / name, name);
  write(work / "outside.txt", "outside");
  // This link leads out of the site, so "/out.txt" must be 404; the link on the next line stays
  // inside and is served as the file it points to.
  fs::create_symlink(work / "outside.txt", work / "site" / "out.txt");
  fs::create_symlink(work / "site" / "app.js", work / "site" / "link.js"); // a link inside is fine

  // open needs an existing folder; the missing "none" folder fails at the end of the test.
  const Result<StaticSite> site = StaticSite::open((work / "site").string());
  ASSERT_TRUE(site.ok()) << site.reason();
  struct Case {
    const char *path, *accept;
    int status;
    const char *file, *encoding;
  } cases[] = {
      {"/", "", 200, "index.html", ""},
      {"/index.html", "", 200, "index.html", ""},
      {"/sub/", "", 200, "sub/index.html", ""},
      {"/sub", "", 200, "sub/index.html", ""},
      {"/a%20b.png", "", 200, "a b.png", ""},
      {"/app.js", "", 200, "app.js", ""},
      {"/app.js", "gzip, deflate, br", 200, "app.js.br", "br"},
      {"/app.js", "gzip", 200, "app.js.gz", "gzip"},
      {"/app.js", "br;q=0, gzip;q=0.5", 200, "app.js.gz", "gzip"},
      {"/app.js", "*", 200, "app.js.br", "br"},
      {"/link.js", "", 200, "app.js", ""},
      {"/.secret", "", 404, nullptr, nullptr},
      {"/%2esecret", "", 404, nullptr, nullptr},
      {"/sub/../.secret", "", 404, nullptr, nullptr},
      {"/sub/../index.html", "", 404, nullptr, nullptr},
      {"/%2e%2e/outside.txt", "", 404, nullptr, nullptr},
      {"/..%2foutside.txt", "", 404, nullptr, nullptr},
      {"/out.txt", "", 404, nullptr, nullptr},
      {"/missing.html", "", 404, nullptr, nullptr},
      {"/%00", "", 400, nullptr, nullptr},
      {"/index.html%0a", "", 400, nullptr, nullptr},
      {"/%7f", "", 400, nullptr, nullptr},
      {"/%2", "", 400, nullptr, nullptr},
      {"/%zz", "", 400, nullptr, nullptr},
      {"relative", "", 400, nullptr, nullptr},
  };
  for (const Case &c : cases) {
    const SiteFile f = site->find(c.path, c.accept);
    EXPECT_EQ(f.status, c.status) << c.path;
    // A path is only meaningful on 200, and skipping after a status mismatch avoids a second,
    // misleading failure.
    if (c.status != 200 || f.status != 200) continue;
    // canonical resolves links, so "/link.js" is expected to name app.js itself.
    EXPECT_EQ(f.path, fs::canonical(work / "site" / c.file)) << c.path;
    EXPECT_EQ(f.encoding, c.encoding) << c.path << " " << c.accept;
  }
  // The content type comes from the file's extension, with a charset added for HTML.
  EXPECT_EQ(site->find("/index.html", "").type, "text/html; charset=utf-8");
  EXPECT_EQ(site->find("/plain.wasm", "").type, "application/wasm");
  // app.js has .br and .gz siblings, so its answer depends on Accept-Encoding; index.html has
  // none, so its answer does not.
  EXPECT_TRUE(site->find("/app.js", "").varies);
  EXPECT_FALSE(site->find("/index.html", "").varies);
  EXPECT_FALSE(StaticSite::open((work / "none").string()).ok());
  fs::remove_all(work);
}

// sameOrigin compares the Origin's host and port with the Host header, the host without regard to
// case. The port must match as written, so ":81" against a bare host fails. "null", an empty Host
// and a longer host such as "example.org.evil" all fail, so no prefix match is made.
TEST(ServerCrossSite, OriginAndContentType) {
  struct OriginCase {
    const char *origin, *host;
    bool same;
  } origins[] = {{"http://example.org", "example.org", true},
                 {"https://example.org:8443", "example.org:8443", true},
                 {"http://EXAMPLE.org", "example.org", true},
                 {"http://evil.example", "example.org", false},
                 {"http://example.org:81", "example.org", false},
                 {"null", "example.org", false},
                 {"http://example.org", "", false},
                 {"http://example.org.evil", "example.org", false}};
  for (const auto &c : origins) EXPECT_EQ(sameOrigin(c.origin, c.host), c.same) << c.origin << " " << c.host;
  // Parameters after ';' are ignored and the type is compared without regard to case;
  // "application/json-seq" shows no prefix match.
  struct TypeCase {
    const char *type;
    bool json;
  } types[] = {{"application/json", true},
               {"application/json; charset=utf-8", true},
               {"Application/JSON", true},
               {"text/plain", false},
               {"", false},
               {"application/json-seq", false},
               {"multipart/form-data", false}};
  for (const auto &c : types) EXPECT_EQ(isJsonType(c.type), c.json) << c.type;
}

// A store that holds one table (its owner's key "K") and can be told to fail as a stopped
// database does.
class OneTableStore : public Store {
public:
  // A non-empty text makes createTable, table, keyDigest and ping fail with it; the other methods
  // ignore it.
  std::string failure;
  // Only the SHA-256 hex of the key is held, so a route must hash the bearer token before it can
  // match "K".
  std::string digest = sha256Hex("K");
  // Cleared by removeTable, after which T1 reads as absent everywhere.
  bool exists = true;
  // One MiB, far below the operator bound; the test raises it to that bound to see 507.
  int64_t size = 1 << 20;
  // Also checks that the route passes on the client address given in Incoming as the creator, so a
  // wrong address fails the call.
  Result<CreateOutcome> createTable(const NewTable &table) override {
    if (!failure.empty()) return Result<CreateOutcome>::Failed(failure);
    if (table.creator != "192.0.2.1") return Result<CreateOutcome>::Failed("the wrong creator: " + table.creator);
    // With perDay 3, the calls seeing created 0, 1 and 2 succeed and the fourth gets tooMany.
    if (created >= table.perDay) return CreateOutcome::tooMany;
    ++created;
    return CreateOutcome::created;
  }
  Result<std::optional<ScoreTable>> table(std::string_view id) override {
    if (!failure.empty()) return Result<std::optional<ScoreTable>>::Failed(failure);
    // An unknown or removed table is an empty optional, not a failure; the routes answer it with
    // 404 "no-table".
    if (id != "T1" || !exists) return std::optional<ScoreTable>();
    return std::optional<ScoreTable>(ScoreTable{"T1", "Liga", {}});
  }
  Result<std::optional<std::string>> keyDigest(std::string_view id) override {
    if (!failure.empty()) return Result<std::optional<std::string>>::Failed(failure);
    return id == "T1" && exists ? std::optional<std::string>(digest) : std::nullopt;
  }
  // The score posts in the test all expect refusals, none of them this failure.
  Result<Added> addScore(const NewScore &) override { return Result<Added>::Failed("not in this test"); }
  Result<RemoveOutcome> removeScore(std::string_view, std::string_view) override { return RemoveOutcome::unknownRow; }
  // Swaps only when the caller's old digest is the current one, so after a swap the old key's
  // digest no longer matches and that key gets 401.
  Result<bool> replaceKey(std::string_view id, std::string_view oldDigest, std::string_view newDigest) override {
    if (id != "T1" || !exists || oldDigest != digest) return false;
    digest = newDigest;
    return true;
  }
  Result<bool> removeTable(std::string_view id) override {
    if (id != "T1" || !exists) return false;
    exists = false;
    return true;
  }
  // Lets "/api/health" see a set failure, which the test expects as 503.
  Status ping() override { return failure.empty() ? Status() : Status::Failed(failure); }
  // Ignores failure, so the size check depends only on size.
  Result<int64_t> sizeBytes() override { return size; }
  // Counts successful creations; the test reads and resets it.
  int created = 0;
};

// The reply's status as an int, the "reason" field of its JSON body, and the whole reply for its
// headers and body.
struct Routed {
  int status;
  std::string reason;
  Reply reply;
};

// Builds the route table on the fake store, checks how each method and path is planned, then sends
// whole requests through handle and checks status and reason.
TEST(ServerRoutes, OneTableGivesBodyLimitsMethodsAndRefusals) {
  OneTableStore store;
  // The verifier answers every tape with a default-constructed tape::Checked.
  VerifyPool pool([](std::string_view) { return tape::Checked{}; }, 1, 1);
  // Writes get a high limit so the many writes below never reach it.
  RateLimiter writes(1000, 1000), reads(kReadsPerMinute, kReadBurst);
  // tablesPerDay 3 is what the later 429 case relies on.
  Services services{store, pool, writes, reads, nullptr, OperatorLimits{.tablesPerDay = 3}};
  const HttpHandlers h = routes(services);

  // API routes are planned for background work and static ones are not. Only table creation and
  // score posts get a body limit, each its own. A trailing or doubled slash, or a method the path
  // lacks, is unknown.
  struct PlanCase {
    const char *method, *path;
    bool known;
    std::size_t bodyLimit;
    bool background;
  } plans[] = {{"POST", "/api/tables", true, kMaxTableBody, true},
               {"GET", "/api/tables/T1", true, 0, true},
               {"POST", "/api/tables/T1/scores", true, kMaxBody, true},
               {"DELETE", "/api/tables/T1/scores/R1", true, 0, true},
               {"DELETE", "/api/tables/T1", true, 0, true},
               {"POST", "/api/tables/T1/key", true, 0, true},
               {"GET", "/api/health", true, 0, true},
               {"POST", "/api/health", false, 0, false},
               {"PUT", "/api/tables/T1", false, 0, false},
               {"GET", "/api/tables/T1/", false, 0, false},
               {"GET", "/api/tables//scores", false, 0, false},
               {"GET", "/api/nothing", false, 0, false},
               {"GET", "/index.html", true, 0, false},
               {"HEAD", "/", true, 0, false},
               {"POST", "/index.html", false, 0, false}};
  for (const auto &c : plans) {
    const Plan p = h.plan(c.method, c.path);
    EXPECT_EQ(p.known, c.known) << c.method << " " << c.path;
    EXPECT_EQ(p.bodyLimit, c.bodyLimit) << c.method << " " << c.path;
    EXPECT_EQ(p.background, c.background) << c.method << " " << c.path;
  }

  auto call = [&](const char *method, const std::string &path, std::string body,
                  const std::vector<std::pair<http::field, std::string>> &headers) {
    http::request<http::string_body> m;
    m.method_string(method);
    m.target(path);
    m.set(http::field::host, "example.org");
    for (const auto &[f, v] : headers) m.set(f, v);
    m.body() = std::move(body);
    Reply r = h.handle(Incoming{m, path, "192.0.2.1"});
    std::string reason;
    // A 204 reply has no body, so its reason stays empty.
    if (!r.body.empty()) reason = nlohmann::json::parse(r.body).value("reason", "");
    return Routed{static_cast<int>(r.status), reason, std::move(r)};
  };
  const std::pair<http::field, std::string> json{http::field::content_type, "application/json"};
  struct CallCase {
    const char *method, *path, *body;
    std::vector<std::pair<http::field, std::string>> headers;
    int status;
    const char *reason;
  } calls[] = {
      {"POST", "/api/tables", R"({"title":"a"})", {json}, 201, ""},
      {"POST", "/api/tables", R"({"title":"a"})", {}, 415, "not-json"},
      {"POST", "/api/tables", R"({"title":"a"})", {{http::field::content_type, "text/plain"}}, 415, "not-json"},
      {"POST",
       "/api/tables",
       R"({"title":"a"})",
       {json, {http::field::origin, "https://evil.example"}},
       403,
       "cross-site"},
      {"POST", "/api/tables", R"({"title":"a"})", {json, {http::field::origin, "https://example.org"}}, 201, ""},
      {"POST", "/api/tables", R"({"title":""})", {json}, 400, "bad-title"},
      {"POST", "/api/tables/T1/scores", R"({"name":"","points":1,"tape":"QUJD"})", {json}, 400, "bad-name"},
      {"POST", "/api/tables/T1/scores", R"({"name":"a","points":1,"tape":"QUJD"})", {json}, 422, "damaged-tape"},
      {"POST", "/api/tables/T9/scores", R"({"name":"a","points":1,"tape":"QUJD"})", {json}, 404, "no-table"},
      {"DELETE", "/api/tables/T1/scores/R1", "", {{http::field::origin, "http://evil.example"}}, 403, "cross-site"},
      {"DELETE", "/api/tables/T1/scores/R1", "", {}, 401, "bad-key"},
      {"GET", "/api/health", "", {}, 200, ""},
      {"POST", "/api/tables/T1/key", "", {}, 401, "bad-key"},
      {"POST", "/api/tables/T1/key", "", {{http::field::authorization, "Bearer L"}}, 401, "bad-key"},
      {"POST",
       "/api/tables/T1/key",
       "",
       {{http::field::authorization, "Bearer K"}, {http::field::origin, "http://evil.example"}},
       403,
       "cross-site"},
      {"POST", "/api/tables/T9/key", "", {{http::field::authorization, "Bearer K"}}, 404, "no-table"},
      {"DELETE", "/api/tables/T1", "", {{http::field::authorization, "Bearer L"}}, 401, "bad-key"},
      {"DELETE", "/api/tables/T9", "", {{http::field::authorization, "Bearer K"}}, 404, "no-table"},
      {"DELETE", "/api/tables/T1", "", {{http::field::origin, "http://evil.example"}}, 403, "cross-site"},
      {"GET", "/api/tables/T1", "", {}, 200, ""},
      {"GET", "/api/tables/T9", "", {}, 404, "no-table"},
      {"GET", "/api/tables/a.b", "", {}, 404, "no-table"},
      {"GET", "/api/else", "", {}, 404, "not-found"},
      {"PUT", "/api/tables/T1", "", {}, 405, "method-not-allowed"},
      {"GET", "/index.html", "", {}, 404, "not-found"}, // no site
      {"POST", "/", "", {}, 405, "method-not-allowed"},
  };
  for (const auto &c : calls) {
    const Routed r = call(c.method, c.path, c.body, c.headers);
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.path << " " << c.body;
    EXPECT_EQ(r.reason, c.reason) << c.method << " " << c.path << " " << c.body;
  }
  // Only the two 201 answers reached the store; the 415, 403 and 400 refusals were made before it.
  EXPECT_EQ(store.created, 2);
  const Routed put = call("PUT", "/api/tables/T1", "", {});
  bool allow = false;
  // The 405 answer lists in Allow the methods the path does take.
  for (const auto &[name, value] : put.reply.headers) allow |= name == "Allow" && value == "GET, DELETE";
  EXPECT_TRUE(allow);

  // The address's third table of the day is its last (the limit is 3).
  EXPECT_EQ(call("POST", "/api/tables", R"({"title":"a"})", {json}).status, 201);
  // Two creations so far plus one gives three, so the store sees created 3 and perDay 3 and
  // answers tooMany.
  const Routed fourth = call("POST", "/api/tables", R"({"title":"a"})", {json});
  EXPECT_EQ(fourth.status, 429);
  EXPECT_EQ(fourth.reason, "tables-per-day");
  // A database at its bound takes no new table.
  store.created = 0;
  // A size equal to the bound already counts as full.
  store.size = services.limits.maxDatabaseBytes;
  const Routed full = call("POST", "/api/tables", R"({"title":"a"})", {json});
  EXPECT_EQ(full.status, 507);
  EXPECT_EQ(full.reason, "database-full");
  store.size = 1 << 20;
  EXPECT_EQ(call("POST", "/api/tables", R"({"title":"a"})", {json}).status, 201);

  // A new key: the old one stops working at once, the new one works.
  const Routed replaced = call("POST", "/api/tables/T1/key", "", {{http::field::authorization, "Bearer K"}});
  ASSERT_EQ(replaced.status, 200);
  // The new key comes back in the body; only its length of 24 characters is checked.
  const std::string key = nlohmann::json::parse(replaced.reply.body).at("key");
  EXPECT_EQ(key.size(), 24U);
  // replaceKey swapped the digest, so "K" now fails even on the route that changes keys.
  EXPECT_EQ(call("POST", "/api/tables/T1/key", "", {{http::field::authorization, "Bearer K"}}).status, 401);
  EXPECT_EQ(call("DELETE", "/api/tables/T1", "", {{http::field::authorization, "Bearer K"}}).status, 401);
  // removeTable clears exists, so the read and the second delete after it both find no table.
  EXPECT_EQ(call("DELETE", "/api/tables/T1", "", {{http::field::authorization, "Bearer " + key}}).status, 204);
  EXPECT_EQ(call("GET", "/api/tables/T1", "", {}).status, 404);
  EXPECT_EQ(call("DELETE", "/api/tables/T1", "", {{http::field::authorization, "Bearer " + key}}).status, 404);

  // A stopped database is the client's to wait out; any other failure is ours.
  store.failure = std::string(kDatabaseUnavailable) + ": no connection within 2000 ms";
  const Routed away = call("GET", "/api/tables/T1", "", {});
  EXPECT_EQ(away.status, 503);
  bool retry = false;
  for (const auto &[name, value] : away.reply.headers) retry |= name == "Retry-After";
  EXPECT_TRUE(retry);
  EXPECT_EQ(call("GET", "/api/health", "", {}).status, 503);
  store.failure = "disk full";
  EXPECT_EQ(call("POST", "/api/tables", R"({"title":"a"})", {json}).status, 500);
}

} // namespace
