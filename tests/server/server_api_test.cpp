// The server's pieces without a network: request bodies and their rules, base64, the answers'
// JSON, the command line, the rate limit and the bounded verification pool.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <latch>
#include <optional>
#include <random>

#include "server/access_log.h"
#include "server/api.h"
#include "server/base64.h"
#include "server/crypto.h"
#include "server/options.h"
#include "server/rate_limit.h"
#include "server/verify_pool.h"

using namespace nad;
using namespace nad::server;

namespace {

// Builds long inputs for the length cases, such as twenty or twenty-one copies of a letter
// followed by a separate accent.
std::string repeated(const std::string &text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// Splices the three fields in as raw JSON, so a case can give a number, a string or broken syntax
// in any field. The default tape "QUJD" is valid base64.
std::string scoreBody(const std::string &name, const std::string &points, const std::string &tape = "\"QUJD\"") {
  return "{\"name\":" + name + ",\"points\":" + points + ",\"tape\":" + tape + "}";
}

struct BodyCase {
  const char *what;
  std::string body;
  // Matched as a substring of the reason, so the full reason may say more than the case does.
  const char *refusal; // a part of the reason; null when the body is good
};

TEST(ServerApi, ScoreBodiesAreReadOrRefusedWithAReason) {
  // Points must be a JSON integer within int64: fractions, exponents, "1.0", strings and booleans
  // are refused. 2^63 gets "too large", while 2^64 and anything below INT64_MIN get "not a whole
  // number", and four hundred nines are not valid JSON at all. Five thousand nested brackets come
  // back as not an object rather than as broken JSON.
  const BodyCase cases[] = {
      {"good", scoreBody("\"Jan\"", "1200"), nullptr},
      {"negative points", scoreBody("\"Jan\"", "-30"), nullptr},
      {"largest int64", scoreBody("\"Jan\"", "9223372036854775807"), nullptr},
      {"smallest int64", scoreBody("\"Jan\"", "-9223372036854775808"), nullptr},
      {"unknown fields are ignored", "{\"x\":[1],\"name\":\"a\",\"points\":1,\"tape\":\"QUJD\"}", nullptr},
      {"empty body", "", "not valid JSON"},
      {"not closed", "{\"name\":\"Jan\"", "not valid JSON"},
      {"garbage after", scoreBody("\"Jan\"", "1") + "x", "not valid JSON"},
      {"an array", "[1,2]", "not a JSON object"},
      {"null", "null", "not a JSON object"},
      {"deep nesting", std::string(5000, '[') + std::string(5000, ']'), "not a JSON object"},
      {"invalid UTF-8 in JSON", "{\"name\":\"\xff\",\"points\":1,\"tape\":\"QUJD\"}", "not valid JSON"},
      {"lone surrogate escape", scoreBody("\"\\ud800\"", "1"), "not valid JSON"},
      {"points 1.5", scoreBody("\"Jan\"", "1.5"), "'points' is not a whole number"},
      {"points 1e3", scoreBody("\"Jan\"", "1e3"), "'points' is not a whole number"},
      {"points 1.0", scoreBody("\"Jan\"", "1.0"), "'points' is not a whole number"},
      {"points as text", scoreBody("\"Jan\"", "\"12\""), "'points' is not a whole number"},
      {"points true", scoreBody("\"Jan\"", "true"), "'points' is not a whole number"},
      {"points 2^63", scoreBody("\"Jan\"", "9223372036854775808"), "'points' is too large"},
      {"points 2^64", scoreBody("\"Jan\"", "18446744073709551616"), "'points' is not a whole number"},
      {"points huge", scoreBody("\"Jan\"", std::string(400, '9')), "not valid JSON"},
      {"points below int64", scoreBody("\"Jan\"", "-9223372036854775809"), "'points' is not a whole number"},
      {"no points", "{\"name\":\"Jan\",\"tape\":\"QUJD\"}", "'points' is missing"},
      {"no name", "{\"points\":1,\"tape\":\"QUJD\"}", "'name' is missing"},
      {"name a number", scoreBody("7", "1"), "'name' is not a string"},
      {"no tape", "{\"name\":\"Jan\",\"points\":1}", "'tape' is missing"},
      {"tape a number", scoreBody("\"Jan\"", "1", "5"), "'tape' is not a string"},
      {"tape empty", scoreBody("\"Jan\"", "1", "\"\""), "'tape' is empty"},
      {"tape with a newline", scoreBody("\"Jan\"", "1", "\"QUJD\\n\""), "'tape' is not base64"},
      {"tape without padding", scoreBody("\"Jan\"", "1", "\"QUI\""), "'tape' is not base64"},
      {"tape URL-safe", scoreBody("\"Jan\"", "1", "\"__-_\""), "'tape' is not base64"},
      {"name empty", scoreBody("\"\"", "1"), "the name is empty"},
      {"name of blanks", scoreBody("\"  \\u00a0 \"", "1"), "the name is empty"},
      {"name with a tab", scoreBody("\"Jan\\tNovák\"", "1"), "control character"},
      {"name with a newline at its end", scoreBody("\"Jan\\n\"", "1"), "control character"},
      {"name with DEL", scoreBody("\"Jan\\u007f\"", "1"), "control character"},
      {"name with a C1 control", scoreBody("\"Jan\\u009b\"", "1"), "control character"},
      {"name with NUL", scoreBody("\"Jan\\u0000\"", "1"), "control character"},
      {"name of 21 characters", scoreBody("\"abcdefghijklmnopqrstu\"", "1"), "longer than 20"},
  };
  for (const BodyCase &c : cases) {
    SCOPED_TRACE(c.what);
    // Each body goes through parseScoreClaim alone. A null refusal means the body must be
    // accepted.
    const Result<ScoreClaim> claim = parseScoreClaim(c.body);
    if (!c.refusal) {
      EXPECT_TRUE(claim.ok()) << claim.reason();
      continue;
    }
    // A body that was wrongly accepted ends the whole test here, before its reason is searched.
    ASSERT_FALSE(claim.ok());
    EXPECT_NE(claim.reason().find(c.refusal), std::string::npos) << claim.reason();
  }
}

TEST(ServerApi, AGoodScoreBodyGivesItsValues) {
  // The name loses its outer blanks but keeps inner letters as typed, the points land exactly on
  // INT64_MIN, and the tape comes back decoded: "QUI=" gives the two bytes "AB".
  const Result<ScoreClaim> claim = parseScoreClaim(scoreBody("\"  Jan Novák \"", "-9223372036854775808", "\"QUI=\""));
  ASSERT_TRUE(claim.ok()) << claim.reason();
  EXPECT_EQ(claim->name, "Jan Novák");
  EXPECT_EQ(claim->points, INT64_MIN);
  EXPECT_EQ(claim->tape, "AB");
  // The other end of the int64 range parses too.
  const Result<ScoreClaim> big = parseScoreClaim(scoreBody("\"a\"", "9223372036854775807"));
  ASSERT_TRUE(big.ok());
  EXPECT_EQ(big->points, INT64_MAX);
}

TEST(ServerApi, NamesCountCodePointsAndAreTrimmedOfBlanks) {
  struct Case {
    std::string text;
    std::optional<std::string> kept; // nullopt: refused
  };
  // Length is counted in code points, not bytes. Twenty two-byte Czech letters are forty bytes but
  // twenty characters, so they pass, and a twenty-first is refused. Twenty copies of "e" plus a
  // combining acute become twenty "é", so they fit, and twenty-one do not. Markup characters are
  // kept exactly as typed.
  const Case cases[] = {
      {"Jan", "Jan"},
      {"  Jan  ", "Jan"},
      {"\u00a0Jan\u3000", "Jan"},
      {"  Jan  Novák ", "Jan  Novák"},
      // Twenty Czech letters of two bytes each: twenty characters.
      {"ěščřžýáíéůúňťďĚŠČŘŽÝ", "ěščřžýáíéůúňťďĚŠČŘŽÝ"},
      {"ěščřžýáíéůúňťďĚŠČŘŽÝÁ", std::nullopt},
      {"abcdefghijklmnopqrst", "abcdefghijklmnopqrst"},
      {"   abcdefghijklmnopqrst   ", "abcdefghijklmnopqrst"},
      {"<b>&amp;\"'", "<b>&amp;\"'"},
      {"🎅", "🎅"},
      {"", std::nullopt},
      {"\xc3", std::nullopt},         // a lead byte alone
      {"\xc0\xaf", std::nullopt},     // overlong
      {"\xed\xa0\x80", std::nullopt}, // a surrogate
      {"a\rb", std::nullopt},
      {"a\xc2\x85", std::nullopt}, // NEL, a C1 control
      // One spelling: an accent typed apart is put on its letter, and counted with it.
      {"Jan Nova\u0301k", "Jan Novák"},
      {repeated("e\u0301", 20), repeated("é", 20)},
      {repeated("e\u0301", 21), std::nullopt},
      // The joiner only inside an emoji sequence.
      {"👨\u200D👩\u200D👧", "👨\u200D👩\u200D👧"},
      {"👩🏽\u200D💻", "👩🏽\u200D💻"},
      {"🏳\uFE0F\u200D🌈", "🏳\uFE0F\u200D🌈"},
      {"a\u200Db", std::nullopt},
      {"🎅\u200D", std::nullopt},
      {"\u200D🎅", std::nullopt},
      // Invisible formatting: direction overrides and marks, zero-width characters, separators.
      {"\u202ENovák", std::nullopt},
      {"Jan\u200E", std::nullopt},
      {"Ja\u200Bn", std::nullopt},
      {"\uFEFFJan", std::nullopt},
      {"Ja\u00ADn", std::nullopt},
      {"Jan\u2028Eva", std::nullopt},
      {"Jan\u2029", std::nullopt},
      {"\U000E0041", std::nullopt}, // a tag character
      // Something visible: not fillers, not marks alone.
      {"\u3164", std::nullopt},
      {"\u115F\u1160", std::nullopt},
      {"\uFFA0 \u2800", std::nullopt},
      {"\u0301", std::nullopt},
      {"Jan\u3164", "Jan\u3164"},
      // At most two marks on a letter: enough for Vietnamese and Thai, not for a tower.
      {"Nguyễn", "Nguyễn"},
      {"ก\u0e34\u0e48", "ก\u0e34\u0e48"},
      {"x\u0353\u0353", "x\u0353\u0353"},
      {"x\u0353\u0353\u0353", std::nullopt},
      {"Jan\u0489\u0489\u0489", std::nullopt}, // enclosing marks count too
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    // The cases put the bound between twenty and twenty-one characters. "name" is the field named
    // in a refusal's reason.
    const Result<std::string> r = checkText(c.text, kMaxNameChars, "name");
    if (c.kept) {
      ASSERT_TRUE(r.ok()) << r.reason();
      // The kept text is compared as well, since trimming and joining accents change it.
      EXPECT_EQ(r.value(), *c.kept);
    } else {
      EXPECT_FALSE(r.ok());
    }
  }
}

TEST(ServerApi, TitlesAreOneToSixtyCharacters) {
  const std::string sixty(60, 'x');
  struct Case {
    std::string body;
    bool good;
  };
  // The bound is 1 to 60 characters after trimming: sixty letters with two blanks on each side
  // pass, a sixty-first letter fails. An escape control, a number, a missing title and a bare
  // string are all refused.
  const Case cases[] = {{"{\"title\":\"" + sixty + "\"}", true},
                        {"{\"title\":\"  " + sixty + "  \"}", true},
                        {"{\"title\":\"" + sixty + "y\"}", false},
                        {"{\"title\":\"Vánoční liga ve Zlíně\"}", true},
                        {"{\"title\":\"\"}", false},
                        {"{\"title\":\" \"}", false},
                        {"{\"title\":\"a\\u001bb\"}", false},
                        {"{\"title\":5}", false},
                        {"{}", false},
                        {"\"title\"", false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(parseNewTable(c.body).ok(), c.good);
  }
  // parseNewTable returns the title itself, with its outer blanks removed.
  EXPECT_EQ(parseNewTable("{\"title\":\" Liga \"}").value(), "Liga");
}

TEST(ServerApi, Base64IsReadStrictlyAndRoundTrips) {
  struct Case {
    const char *text;
    const char *bytes; // null: refused
  };
  // Decoding is strict. Padding is required, no whitespace or URL-safe letters are allowed,
  // padding may appear only at the end of the last block, and leftover bits must be zero. In
  // "QR==", Q and R are 010000 and 010001: the first eight bits make "A", and the remaining 0001
  // is not zero, so the text is refused. "QUJ=" fails the same way with 01 left over.
  const Case cases[] = {{"QUJD", "ABC"},     {"QUI=", "AB"},    {"QQ==", "A"},        {"", ""},
                        {"QQ=", nullptr},    {"QQ", nullptr},   {"QR==", nullptr},    {"QUJ=", nullptr},
                        {"Q===", nullptr},   {"====", nullptr}, {"QU=D", nullptr},    {"Q UJD", nullptr},
                        {"QUJD\n", nullptr}, {"QUJ-", nullptr}, {"QUJD====", nullptr}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    const Result<std::string> r = decodeBase64(c.text);
    if (c.bytes) {
      ASSERT_TRUE(r.ok()) << r.reason();
      EXPECT_EQ(r.value(), c.bytes);
    } else {
      EXPECT_FALSE(r.ok());
    }
  }
  // A fixed seed makes any failure repeat. Lengths 0 to 199 cover every length modulo 3, and so
  // all three padding forms.
  std::mt19937 random(7);
  for (int n = 0; n < 200; ++n) {
    std::string bytes(static_cast<size_t>(n), '\0');
    // Each random value is cut down to one char, so any byte value can appear, NUL included.
    for (char &b : bytes) b = static_cast<char>(random());
    const Result<std::string> back = decodeBase64(encodeBase64(bytes));
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back.value(), bytes);
  }
}

// Quotes, angle brackets and a backslash in the title and name come back unchanged after parsing,
// so the answers hold them as JSON text.
TEST(ServerApi, AnswersAreJsonWithTheTextKeptAsText) {
  const ScoreTable t{"abc", "Liga \"<script>\"", {{"r1", "<img src=x>\\", 50, "2026-12-11T07:05:00Z"}}};
  const auto j = nlohmann::json::parse(tableJson(t));
  EXPECT_EQ(j["title"], "Liga \"<script>\"");
  EXPECT_EQ(j["rows"][0]["name"], "<img src=x>\\");
  EXPECT_EQ(j["rows"][0]["points"], 50);
  EXPECT_EQ(j["rows"][0]["at"], "2026-12-11T07:05:00Z");
  EXPECT_EQ(nlohmann::json::parse(errorJson("a\nb"))["error"], "a\nb");
  // Negative points and the rank stay JSON numbers.
  EXPECT_EQ(nlohmann::json::parse(addedJson("r", -5, 3)), (nlohmann::json{{"row", "r"}, {"points", -5}, {"rank", 3}}));
  // isoTime gives whole seconds in UTC with a trailing Z, the same form as a row's "at".
  EXPECT_EQ(isoTime(std::chrono::system_clock::time_point(std::chrono::seconds(1796972700))), "2026-12-11T07:05:00Z");
  // notKeptJson takes the points first and the rank second: 694 and 101 become points 694 and rank
  // 101.
  EXPECT_EQ(nlohmann::json::parse(notKeptJson(694, 101)),
            (nlohmann::json{{"kept", false}, {"rank", 101}, {"points", 694}}));
  EXPECT_EQ(nlohmann::json::parse(keyJson("k")), (nlohmann::json{{"key", "k"}}));
  // healthJson's three arguments fill rules, schema and queue in that order, and database is "ok".
  EXPECT_EQ(nlohmann::json::parse(healthJson(1, 3, 2)),
            (nlohmann::json{{"database", "ok"}, {"rules", 1}, {"schema", 3}, {"queue", 2}}));
}

TEST(ServerLog, OneLineARequestWithNothingOfTheClientsOwnButAField) {
  const auto at = std::chrono::system_clock::time_point(std::chrono::milliseconds(1796972700123));
  // The fields are the time with milliseconds, the address, method, path, status, bytes and
  // duration in ms, followed by the tag only when it is not empty.
  EXPECT_EQ(accessLine(at, "203.0.113.9", "GET", "/api/tables/AbC", 200, 345, 12, ""),
            "2026-12-11T07:05:00.123Z 203.0.113.9 GET /api/tables/AbC 200 345 12ms");
  EXPECT_EQ(accessLine(at, "::1", "POST", "/api/tables/T/scores", 422, 90, 3, "points-mismatch"),
            "2026-12-11T07:05:00.123Z ::1 POST /api/tables/T/scores 422 90 3ms points-mismatch");
  struct {
    std::string text;
    std::size_t most;
    const char *shown;
  } cases[] = {{"", 10, "-"},
               {"/a b", 10, "/a%20b"},
               {"/x\n203.0.113.1 GET / 200", 80, "/x%0A203.0.113.1%20GET%20/%20200"},
               {"/%41", 10, "/%2541"},
               {"/\xc3\xa9", 10, "/%C3%A9"},
               {std::string(300, 'a'), 5, "aaaaa..."},
               {"\x7f\x01", 10, "%7F%01"}};
  // shownText writes a space, controls, '%' and non-ASCII bytes as uppercase %XX, cuts the text to
  // `most` characters followed by "...", and shows empty text as "-". A path holding a newline and
  // a made-up second entry therefore stays on one line, and "%41" shows as sent, not decoded.
  for (const auto &c : cases) EXPECT_EQ(shownText(c.text, c.most), c.shown) << c.text;
}

TEST(ServerApi, KeysIdsAndDigests) {
  // Only "Bearer " spelt exactly, with its space, and followed by a key is read.
  EXPECT_EQ(bearerKey("Bearer abc").value(), "abc");
  for (const char *bad : {"", "Bearer ", "bearer abc", "Basic abc", "Bearerabc"})
    EXPECT_FALSE(bearerKey(bad).ok()) << bad;
  // An id holds only letters, digits, '-' and '_', and is 1 to 64 characters long: 65 is refused.
  EXPECT_TRUE(looksLikeId("aZ09-_"));
  for (const char *bad : {"", "a/b", "a.b", "a b", "%41"}) EXPECT_FALSE(looksLikeId(bad)) << bad;
  EXPECT_FALSE(looksLikeId(std::string(65, 'a')));
  // randomToken(9) gives twelve characters, all of them ones an id may hold, and two calls differ.
  const auto a = randomToken(9), b = randomToken(9);
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(a.value().size(), 12u);
  EXPECT_NE(a.value(), b.value());
  EXPECT_TRUE(looksLikeId(a.value()));
  EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_TRUE(sameDigest(sha256Hex("k"), sha256Hex("k")));
  EXPECT_FALSE(sameDigest(sha256Hex("k"), sha256Hex("l")));
  // Digests of different lengths never compare equal.
  EXPECT_FALSE(sameDigest("ab", "abc"));
}

TEST(ServerOptions, GoodAndBadCommandLines) {
  using Args = std::vector<std::string_view>;
  // Options are read both as "--name value" and as "--name=value". --trust-proxy takes a
  // comma-separated list. A queue of 0 and a database size of 0 are accepted.
  const auto o =
      parseServerOptions(Args{"--listen", "0.0.0.0:9000", "--database=postgresql://u@h/db", "--site", "s",
                              "--trust-proxy", "127.0.0.1,::1", "--workers", "3", "--queue", "0", "--rate", "5",
                              "--tables-per-day", "7", "--rows-per-table", "10", "--max-database-mb", "0"});
  ASSERT_TRUE(o.ok()) << o.reason();
  EXPECT_EQ(o->host, "0.0.0.0");
  EXPECT_EQ(o->port, 9000);
  EXPECT_EQ(o->database, "postgresql://u@h/db");
  EXPECT_EQ(o->site, "s");
  EXPECT_EQ(o->trustedProxies, (std::vector<std::string>{"127.0.0.1", "::1"}));
  EXPECT_EQ(o->workers, 3);
  EXPECT_EQ(o->queue, 0);
  EXPECT_EQ(o->ratePerMinute, 5);
  EXPECT_EQ(o->tablesPerDay, 7);
  EXPECT_EQ(o->rowsPerTable, 10);
  EXPECT_EQ(o->maxDatabaseMb, 0);
  // Without --backup, the backup stays unset.
  EXPECT_FALSE(o->backup);
  // The defaults let a dozen players behind one address play and make their tables.
  const auto defaults = parseServerOptions(Args{});
  ASSERT_TRUE(defaults.ok());
  EXPECT_GE(defaults->tablesPerDay, 12);
  // The default row count equals kRowsShown.
  EXPECT_EQ(defaults->rowsPerTable, kRowsShown);
  EXPECT_GT(defaults->maxDatabaseMb, 0);
  const auto backup = parseServerOptions(Args{"--backup", "copy.sqlite", "--database", "sqlite:t.sqlite"});
  ASSERT_TRUE(backup.ok());
  EXPECT_EQ(backup->backup, "copy.sqlite");
  // Refused are: a port with no host, a port above 65535, an empty port, an unknown database
  // scheme, an empty sqlite path, zero or non-numeric workers, a negative queue, a fractional
  // rate, an unknown flag, a stray word, flags missing their value, a proxy given by name or
  // ending in a comma, fewer than one table a day, 0 or more than 100000 rows, a negative size or
  // one written with an exponent, and an empty backup path.
  const Args bad[] = {{"--listen", "9000"},
                      {"--listen", "h:70000"},
                      {"--listen", "h:"},
                      {"--database", "mysql:x"},
                      {"--database", "sqlite:"},
                      {"--workers", "0"},
                      {"--workers", "x"},
                      {"--queue", "-1"},
                      {"--rate", "1.5"},
                      {"--bogus"},
                      {"extra"},
                      {"--listen"},
                      {"--trust-proxy", "localhost"},
                      {"--trust-proxy", "10.0.0.1,"},
                      {"--trust-proxy"},
                      {"--verify-seconds", "10"},
                      {"--tables-per-day", "0"},
                      {"--tables-per-day", "-3"},
                      {"--rows-per-table", "0"},
                      {"--rows-per-table", "100001"},
                      {"--max-database-mb", "-1"},
                      {"--max-database-mb", "1e3"},
                      {"--backup"},
                      {"--backup", ""}};
  for (const Args &args : bad) {
    const auto r = parseServerOptions(args);
    // args[0] identifies the failing command line in the message.
    EXPECT_FALSE(r.ok()) << args[0];
    if (!r.ok()) {
      // Every refusal reason is a single line.
      EXPECT_EQ(r.reason().find('\n'), std::string::npos);
    }
  }
}

TEST(ServerRateLimit, EachAddressSpendsItsBurstThenWaitsForTokens) {
  // 60 a minute is one token a second, and a full bucket holds 3.
  RateLimiter limiter(/*perMinute=*/60, /*burst=*/3);
  const auto t0 = RateLimiter::Clock::time_point{} + std::chrono::hours(1);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(limiter.take("a", t0).allowed);
  const Admission refused = limiter.take("a", t0);
  EXPECT_FALSE(refused.allowed);
  EXPECT_EQ(refused.retryAfterSeconds, 1);
  EXPECT_TRUE(limiter.take("b", t0).allowed); // another address has its own bucket
  // After 500 ms only half a token has come back, which is not enough. By 1600 ms there are 1.6
  // tokens, enough for one request.
  EXPECT_FALSE(limiter.take("a", t0 + std::chrono::milliseconds(500)).allowed);
  EXPECT_TRUE(limiter.take("a", t0 + std::chrono::milliseconds(1600)).allowed);
  // Never more than the burst, however long it was quiet.
  const auto later = t0 + std::chrono::hours(5);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(limiter.take("a", later).allowed);
  EXPECT_FALSE(limiter.take("a", later).allowed);
}

TEST(ServerRateLimit, AddressesAreCountedByTheirClient) {
  // IPv6 addresses are reduced to their /64 prefix in lowercase canonical form, and IPv4-mapped
  // addresses become the plain IPv4 address. Text that inet_pton cannot read, including the empty
  // string and a zone suffix, is used as it is.
  const std::pair<const char *, const char *> cases[] = {
      {"203.0.113.7", "203.0.113.7"},
      {"2001:db8:1:2:3:4:5:6", "2001:db8:1:2::/64"},
      {"2001:db8:1:2:ffff::1", "2001:db8:1:2::/64"}, // the same /64: one client
      {"2001:DB8:1:2::", "2001:db8:1:2::/64"},       // however it is spelt
      {"2001:db8:1:3::1", "2001:db8:1:3::/64"},      // the next /64: another
      {"::1", "::/64"},
      {"::ffff:203.0.113.7", "203.0.113.7"}, // IPv4-mapped: the IPv4 client
      {"::ffff:cb00:7107", "203.0.113.7"},
      {"fe80::1%eth0", "fe80::1%eth0"}, // no address inet_pton reads: as it is
      {"not an address", "not an address"},
      {"", ""},
  };
  for (const auto &[ip, key] : cases) EXPECT_EQ(addressKey(ip), key) << ip;
}

TEST(ServerRateLimit, ALongTapeCostsMoreButNeverMoreThanTheBurst) {
  // The four cases agree with one token plus one for each started 64 KiB of tape: 1 byte costs 2,
  // 64 KiB + 1 costs 3, and 4 MiB costs 65.
  EXPECT_EQ(submissionCost(1), 2);
  EXPECT_EQ(submissionCost(64 * 1024), 2);
  EXPECT_EQ(submissionCost(64 * 1024 + 1), 3);
  EXPECT_EQ(submissionCost(4u << 20), 65);
  RateLimiter limiter(/*perMinute=*/60, /*burst=*/5);
  const auto t0 = RateLimiter::Clock::time_point{} + std::chrono::hours(1);
  // With a burst of 5, taking 3 leaves 2.
  EXPECT_TRUE(limiter.take("a", t0, 3).allowed);
  const Admission refused = limiter.take("a", t0, 3);
  EXPECT_FALSE(refused.allowed);
  EXPECT_EQ(refused.retryAfterSeconds, 1); // two tokens left, one more a second
  // One second later there are 3 tokens again.
  EXPECT_TRUE(limiter.take("a", t0 + std::chrono::seconds(1), 3).allowed);
  // Past the burst: the whole of a full bucket, and then the wait for all of it.
  EXPECT_TRUE(limiter.take("b", t0, 65).allowed);
  // A cost of 65 is above the burst of 5. It is let through with a full bucket, which it empties,
  // so the next request must wait the 5 seconds the bucket needs to refill.
  EXPECT_EQ(limiter.take("b", t0, 65).retryAfterSeconds, 5);
}

TEST(ServerRateLimit, TheMapOfAddressesStaysBounded) {
  // With room for two addresses, a and b each spend one of their two tokens. Neither bucket is
  // full, so neither can be dropped, and c is refused.
  RateLimiter limiter(60, 2, /*maxAddresses=*/2);
  const auto t0 = RateLimiter::Clock::time_point{} + std::chrono::hours(1);
  EXPECT_TRUE(limiter.take("a", t0).allowed);
  EXPECT_TRUE(limiter.take("b", t0).allowed);
  EXPECT_FALSE(limiter.take("c", t0).allowed); // both others are still busy
  // Once a's and b's buckets are full again they are forgotten and c gets in.
  EXPECT_TRUE(limiter.take("c", t0 + std::chrono::seconds(2)).allowed);
}

TEST(ServerVerifyPool, AFullQueueRefusesAndEveryAcceptedTapeGetsItsVerdict) {
  std::latch release(1);
  std::atomic<int> started{0};
  VerifyPool pool(
      [&](std::string_view tape) {
        ++started;
        release.wait();
        tape::Checked c;
        if (tape == "bad") {
          c.refusal = tape::Refusal::damaged;
          c.reason = "damaged";
        }
        // The refused tape still gets its length in points; only its reason is checked below.
        c.verdict.points = static_cast<int64_t>(tape.size());
        return c;
      },
      /*workers=*/1, /*queue=*/2);
  auto first = pool.submit("a", "", "a");
  ASSERT_EQ(first.queued, VerifyPool::Queued::accepted);
  while (started.load() == 0) std::this_thread::yield(); // the worker holds the first
  // With the first tape running, b and c take both queue places. d, a fourth address, is then
  // refused because the queue is full, not because of its own bound.
  auto second = pool.submit("b", "", "bb"), third = pool.submit("c", "", "bad");
  ASSERT_EQ(second.queued, VerifyPool::Queued::accepted);
  ASSERT_EQ(third.queued, VerifyPool::Queued::accepted);
  EXPECT_EQ(pool.submit("d", "", "dddd").queued, VerifyPool::Queued::full);
  // A latch stays open once it reaches zero, so this releases the blocked call and every later
  // one.
  release.count_down();
  EXPECT_EQ(first.verdict.get()->verdict.points, 1);
  EXPECT_EQ(second.verdict.get()->verdict.points, 2);
  EXPECT_EQ(third.verdict.get()->reason, "damaged");
  // Once all three verdicts are in, nothing is waiting, so d's next tape fits.
  auto again = pool.submit("d", "", "eeeee"); // room again
  ASSERT_EQ(again.queued, VerifyPool::Queued::accepted);
  EXPECT_EQ(again.verdict.get()->verdict.points, 5);
}

} // namespace
