// A shared table's sender: what it keeps in the queue file, sends and drops, with a stand-in
// for the network; and its HTTP client against a real server of the test's own.
#include "tables/sender.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>

#include <unistd.h>

namespace fs = std::filesystem;
using namespace nad::tables;
using namespace std::chrono_literals;

namespace {

// The tests that use this link post through a scripted `Post`, so the link supplies only the
// origin and the id T1.
const std::string kLink = "http://127.0.0.1:9/?table=T1";
// The explicit length of 6 keeps the zero byte and the byte after it; `kTapeBase64` is the text
// the queue is expected to hold for this tape.
const std::string kTape("tape\0\xff", 6), kTapeBase64 = "dGFwZQD/";

struct TempDir {
  fs::path path;
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "table-test-XXXXXX").string();
    path = ::mkdtemp(tmpl.data());
  }
  // `remove_all` without an `error_code` throws if cleanup fails.
  ~TempDir() { fs::remove_all(path); }
};

std::string readFile(const fs::path &p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The lines reported on the test's own thread.
struct Lines {
  std::mutex lock;
  std::vector<std::string> said;
  // The `ProblemCapture` is built with a callback that appends each reported line under the lock,
  // because the sender's worker can report from its own thread. While a `Lines` object lives, the
  // lines checked below arrive through this callback.
  nad::ProblemCapture capture{[this](std::string_view l) {
    const std::lock_guard hold(lock);
    said.emplace_back(l);
  }};
  // Returns a copy taken under the lock, so the caller can compare it while the worker goes on
  // reporting.
  std::vector<std::string> get() {
    const std::lock_guard hold(lock);
    return said;
  }
};

// A stand-in network: answers as scripted, in order, and records what it was sent.
struct Network {
  std::mutex lock;
  std::vector<Answer::Kind> answers;
  std::vector<QueuedGame> sent;
  // Scripted answers are taken front first, and once they run out every post answers `Later`. In
  // the expected texts, 0 is `Taken`, 1 `Refused`, 2 `Later` and 3 `Fault`, as the scripted
  // answers show. The lambda captures `this`, so the `Network` must outlive any sender given this
  // `Post`.
  Post post() {
    return [this](const QueuedGame &g) {
      const std::lock_guard hold(lock);
      sent.push_back(g);
      const Answer::Kind k = answers.empty() ? Answer::Later : answers.front();
      if (!answers.empty()) answers.erase(answers.begin());
      return Answer{k, "answer " + std::to_string(int(k)) + " for " + std::to_string(g.points)};
    };
  }
};

nad::TableAddress link() { return nad::readTableAddress(kLink).value(); }

// A queue file is an object whose "games" list holds the entries. An entry with a bad table
// address, points that are not whole, or one that is not an object is left out and counted.
// Anything that is not such an object gives no games and a reason of its own.
TEST(TableQueue, GamesOfTheWrongShapeAreLeftOutAndCounted) {
  const std::string good = R"({"table":")" + kLink + R"(","name":"A","points":-5,"tape":"eA=="})";
  struct Case {
    std::string text;
    std::size_t games;
    std::string problem;
  };
  const std::vector<Case> cases = {
      {R"({"games":[]})", 0, ""},
      {R"({"games":[)" + good + "," + good + "]}", 2, ""},
      {R"({"games":[)" + good + R"(,{"table":"http://h/","name":"A","points":1,"tape":""}]})", 1,
       "1 game in it could not be read"},
      {R"({"games":[{"table":")" + kLink + R"(","name":"A","points":1.5,"tape":""},7,null]})", 0,
       "3 games in it could not be read"},
      {R"({"games":[)" + good + "]", 0, "it is not a list of games"},
      {"[]", 0, "it is not a list of games"},
      {std::string("\x00\xff", 2), 0, "it is not a list of games"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    const ParsedQueue p = parseQueue(c.text);
    EXPECT_EQ(p.games.size(), c.games);
    EXPECT_EQ(p.status.reason(), c.problem);
  }
  // Round trip with a non-ASCII name, quotes inside the name, negative points and an empty tape.
  const std::vector<QueuedGame> games = {{kLink, "Dvořák", 694, kTapeBase64}, {kLink, "\"x\"", -3, ""}};
  EXPECT_EQ(parseQueue(formatQueue(games)).games, games);
}

// The queue keeps at most `kMaxQueued` games, and each of the oldest that give way is reported
// once. Removing a game already gone still succeeds, and removing the last one deletes the file. A
// damaged file loads as empty.
TEST(TableQueue, TheOldestGiveWayAndADamagedFileIsReportedOnce) {
  TempDir dir;
  Lines lines;
  QueueFile queue(dir.path / "sub" / kQueueFileName);
  // The games are added with points 0, 1, 2 and so on. The two oldest, with points 0 and 1, give
  // way, so the first game kept has 2.
  for (int i = 0; i < int(kMaxQueued) + 2; ++i) ASSERT_TRUE(queue.add({kLink, "A", i, "eA=="}).ok());
  std::vector<QueuedGame> kept = queue.load();
  ASSERT_EQ(kept.size(), kMaxQueued);
  EXPECT_EQ(kept.front().points, 2);
  EXPECT_EQ(lines.get(),
            (std::vector<std::string>{"the game with 0 points waited too long for a shared table and is dropped",
                                      "the game with 1 points waited too long for a shared table and is dropped"}));
  ASSERT_TRUE(queue.remove(kept[3]).ok());
  ASSERT_TRUE(queue.remove(kept[3]).ok()); // gone already: nothing happens
  EXPECT_EQ(queue.load().size(), kMaxQueued - 1);
  for (const QueuedGame &g : queue.load()) ASSERT_TRUE(queue.remove(g).ok());
  EXPECT_FALSE(fs::exists(queue.path())); // the last one takes the file with it

  // A list with no closing bracket cannot be read as a queue.
  std::ofstream(queue.path()) << "{\"games\": [";
  EXPECT_TRUE(queue.load().empty());
  EXPECT_TRUE(queue.load().empty());
  // Two drop lines and one damage line: the second load of the same damaged file reports nothing
  // more.
  ASSERT_EQ(lines.get().size(), 3u);
  EXPECT_EQ(lines.get()[2], "the games waiting for a shared table in " + queue.path().string() +
                                " were not all read: it is not a list of games");
}

// `TableSender` takes the table, the queue file, a `Post` and a callback for notices, and `finish`
// waits at most the given time. A `Later` answer ends the pass and leaves every game in the file.
// A new sender started on the same file sends them in queue order.
TEST(TableSender, WhatCannotBeSentIsKeptAndSentAtTheNextStart) {
  TempDir dir;
  const fs::path file = dir.path / kQueueFileName;
  Network offline;
  // The worker's lines go to stderr and, the same, to the notices, which the test reads.
  std::mutex lock;
  std::vector<std::string> told;
  const auto notices = [&](const std::string &l) {
    const std::lock_guard hold(lock);
    told.push_back(l);
  };
  {
    // Leaving the block destroys the sender, so its worker has stopped before the file and the
    // recorded posts are read.
    TableSender sender(link(), file, offline.post(), notices);
    sender.gameTaped(694, "Dvořák", kTape);
    sender.gameTaped(-20, "BRIMEL", "x");
    sender.finish(5s);
  }
  // Each attempt (one or two, as the worker met the games) stopped at the first, which could not
  // be sent: the second was never tried.
  ASSERT_GE(offline.sent.size(), 1u);
  for (const QueuedGame &g : offline.sent) EXPECT_EQ(g, (QueuedGame{kLink, "Dvořák", 694, kTapeBase64}));
  const std::vector<QueuedGame> waiting = parseQueue(readFile(file)).games;
  EXPECT_EQ(waiting, (std::vector<QueuedGame>{{kLink, "Dvořák", 694, kTapeBase64}, {kLink, "BRIMEL", -20, "eA=="}}));
  // One notice per attempt, each the `Later` answer's text.
  EXPECT_EQ(told, std::vector<std::string>(offline.sent.size(), "answer 2 for 694"));

  // The next start: the first is taken, the second refused for good; both leave the queue.
  told.clear();
  Network online;
  // `Taken` and `Refused` both take a game out of the queue, and the file goes once it is empty.
  online.answers = {Answer::Taken, Answer::Refused};
  {
    TableSender sender(link(), file, online.post(), notices);
    sender.finish(5s);
  }
  // The new sender sends the games it found in the file without any new `gameTaped` call.
  EXPECT_EQ(online.sent, waiting);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(told, (std::vector<std::string>{"answer 0 for 694", "answer 1 for -20"}));
}

// The fifth argument is called to cancel a post in progress. When `finish` runs out of time while
// a post hangs, it calls it so the post can return, and the game stays queued.
TEST(TableSender, AnAnswerLateAtTheEndIsGivenUpAndTheGameKept) {
  TempDir dir;
  const fs::path file = dir.path / kQueueFileName;
  std::atomic<bool> cancelled = false;
  const Post hanging = [&](const QueuedGame &g) {
    while (!cancelled) std::this_thread::sleep_for(5ms);
    return Answer{Answer::Later, "given up on " + std::to_string(g.points)};
  };
  const auto started = std::chrono::steady_clock::now();
  {
    TableSender sender(link(), file, hanging, {}, [&] { cancelled = true; });
    sender.gameTaped(7, "A", "t");
    std::this_thread::sleep_for(50ms); // the worker is inside the post
    sender.finish(200ms);
  }
  // Well under 2 s, which shows that `finish` kept to its 200 ms bound plus the cancel and did not
  // wait for the post to end on its own.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(parseQueue(readFile(file)).games, (std::vector<QueuedGame>{{kLink, "A", 7, "dA=="}}));
}

// `readAnswer` turns an HTTP status, body and Retry-After header into an `Answer`. 201 means
// `Taken`, with the rank when the body gives one. A 409 means `Taken` for a game already tried but
// `Refused` otherwise, and 400, 404, 422 and a 200 with kept false are `Refused`. 408, 429 and 5xx
// are `Later`, while other 4xx, 302 and any other 200 body are `Fault`. Control characters in the
// server's error text become blanks.
TEST(TableSender, TheServersAnswersKeepOrDropTheGame) {
  using std::chrono::seconds;
  struct Case {
    int status;
    std::string body;
    bool tried; // an earlier attempt left the game waiting
    Answer::Kind kind;
    std::string text;
    // `retryAfter` is the raw header and `wait` is what `Answer::retryAfter` must become. Only a
    // whole number of seconds counts, capped at `kLongestRetry`, so 86400 gives the cap while a
    // date or a negative number gives none.
    std::string retryAfter = {};
    std::optional<seconds> wait = {};
  };
  const std::string later = "the shared table could not take the game with 694 points now (";
  const std::string fault = "): this program's request was turned away, a fault worth reporting; the game stays in "
                            "the queue";
  const std::vector<Case> cases = {
      {201, R"({"row":4,"points":694,"rank":3})", false, Answer::Taken,
       "the shared table took the game with 694 points: rank 3"},
      {201, "", true, Answer::Taken, "the shared table took the game with 694 points"},
      // Verdicts: the game leaves the queue.
      {422, R"({"error":"the replay gives 12 points","reason":"points-mismatch"})", false, Answer::Refused,
       "the shared table refused the game with 694 points: the replay gives 12 points (HTTP 422)"},
      {422, R"({"error":"made by other rules","reason":"other-rules"})", true, Answer::Refused,
       "the shared table cannot take the game with 694 points: it was played with another version of the game "
       "(HTTP 422)"},
      {400, R"({"error":"the name is empty","reason":"bad-name"})", true, Answer::Refused,
       "the shared table refused the game with 694 points: the name is empty (HTTP 400)"},
      {404, "<html>", false, Answer::Refused, "the shared table refused the game with 694 points: HTTP 404"},
      {409, R"({"error":"entered\nbefore\u001b[31m"})", false, Answer::Refused,
       "the shared table refused the game with 694 points: entered before [31m (HTTP 409)"},
      {409, R"({"error":"this game is in the table already"})", true, Answer::Taken,
       "the shared table has the game with 694 points already: an earlier attempt entered it"},
      // Proved, but below the table's kept rows: judged, not stored.
      {200, R"({"kept":false,"rank":101,"points":694})", false, Answer::Refused,
       "Hra se do tabulky nevešla (byla by 101.)."},
      {200, R"({"kept":false})", true, Answer::Refused, "Hra se do tabulky nevešla."},
      // Nothing decided: kept, and tried again after the server's pause when it gives one.
      {429, R"({"error":"slow down"})", false, Answer::Later,
       later + "slow down (HTTP 429)): it waits to be sent later", "120", seconds(120)},
      {503, "", true, Answer::Later, later + "HTTP 503): it waits to be sent later", "5", seconds(5)},
      {503, "", false, Answer::Later, later + "HTTP 503): it waits to be sent later", "Wed, 21 Oct 2026 07:28:00 GMT"},
      {500, "", false, Answer::Later, later + "HTTP 500): it waits to be sent later", "-3"},
      {502, "", false, Answer::Later, later + "HTTP 502): it waits to be sent later", "86400", kLongestRetry},
      {408, "", false, Answer::Later, later + "HTTP 408): it waits to be sent later"},
      // Our own request turned away: kept, and said to be a fault.
      {415, R"({"error":"the body must be JSON"})", false, Answer::Fault,
       "the shared table did not take the game with 694 points (the body must be JSON (HTTP 415)" + fault},
      {413, "", false, Answer::Fault, "the shared table did not take the game with 694 points (HTTP 413" + fault},
      {403, "", true, Answer::Fault, "the shared table did not take the game with 694 points (HTTP 403" + fault},
      {200, "<html>log in</html>", false, Answer::Fault,
       "the shared table did not take the game with 694 points (HTTP 200" + fault},
      {200, R"({"kept":true,"rank":3})", false, Answer::Fault,
       "the shared table did not take the game with 694 points (HTTP 200" + fault},
      {200, R"({"kept":"no"})", false, Answer::Fault,
       "the shared table did not take the game with 694 points (HTTP 200" + fault},
      {302, "", false, Answer::Fault, "the shared table did not take the game with 694 points (HTTP 302" + fault},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
    QueuedGame game{kLink, "A", 694, kTapeBase64};
    // Only the tried mark tells a 409 caused by this program's own earlier attempt from a real
    // refusal.
    game.tried = c.tried;
    const Answer a = readAnswer(game, c.status, c.body, c.retryAfter);
    EXPECT_EQ(a.kind, c.kind);
    EXPECT_EQ(a.text, c.text);
    EXPECT_EQ(a.retryAfter, c.wait);
  }
}

// A wait the server gave is used whatever the count of earlier `Later` answers. It is raised to at
// least 1 s and capped at `kLongestRetry`. Without one the pause is `kFirstRetry` times 2 to the
// power of that count, up to the cap; 3 earlier answers give 8 × `kFirstRetry`, and 5 already
// reach the cap.
TEST(TableSender, ThePauseIsTheServersOrAGrowingOneAndBounded) {
  using std::chrono::seconds;
  struct Case {
    std::optional<seconds> retryAfter;
    int laterBefore;
    seconds pause;
  };
  const std::vector<Case> cases = {
      {seconds(7), 0, seconds(7)},        {seconds(7), 5, seconds(7)},      {seconds(0), 0, seconds(1)},
      {seconds(5000), 0, kLongestRetry},  {std::nullopt, 0, kFirstRetry},   {std::nullopt, 1, 2 * kFirstRetry},
      {std::nullopt, 3, 8 * kFirstRetry}, {std::nullopt, 5, kLongestRetry}, {std::nullopt, 400, kLongestRetry},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.laterBefore);
    EXPECT_EQ(retryDelay(Answer{Answer::Later, "", c.retryAfter}, c.laterBefore), c.pause);
  }
}

// Waits (boundedly) until `n` attempts were made.
bool attempts(Network &net, std::size_t n) {
  // Up to 2000 polls 5 ms apart, about 10 s in all, reading `sent` under the `Network`'s lock
  // because the worker appends to it from its own thread.
  for (int i = 0; i < 2000; ++i) {
    {
      const std::lock_guard hold(net.lock);
      if (net.sent.size() >= n) return true;
    }
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

// The sixth argument replaces `retryDelay`; here it records what it is asked and pauses only 10
// ms, so the queue is tried again within the run. A gets two `Later` answers and is then taken. B,
// taped meanwhile, waits behind A and goes last.
TEST(TableSender, AfterThePauseTheQueueIsTriedAgainInTheSameRun) {
  TempDir dir;
  const fs::path file = dir.path / kQueueFileName;
  Network busy;
  busy.answers = {Answer::Later, Answer::Later, Answer::Taken, Answer::Taken};
  std::mutex lock;
  std::vector<std::pair<std::optional<std::chrono::seconds>, int>> asked;
  const RetryDelay delay = [&](const Answer &a, int laterBefore) {
    const std::lock_guard hold(lock);
    asked.emplace_back(a.retryAfter, laterBefore);
    return std::chrono::milliseconds(10);
  };
  std::vector<std::string> told;
  const auto notices = [&](const std::string &l) {
    const std::lock_guard hold(lock);
    told.push_back(l);
  };
  const Post post = [&](const QueuedGame &g) {
    Answer a = busy.post()(g);
    // The scripted answers carry no wait, so each `Later` is given 7 s to show that the server's
    // wait reaches the delay function.
    if (a.kind == Answer::Later) a.retryAfter = std::chrono::seconds(7);
    return a;
  };
  {
    TableSender sender(link(), file, post, notices, {}, delay);
    sender.gameTaped(694, "A", kTape);
    // B is taped only after A's first attempt, so A stays first in the queue.
    ASSERT_TRUE(attempts(busy, 1));
    sender.gameTaped(12, "B", "x");
    ASSERT_TRUE(attempts(busy, 4));
    sender.finish(5s);
  }
  const QueuedGame a{kLink, "A", 694, kTapeBase64}, b{kLink, "B", 12, "eA=="};
  ASSERT_EQ(busy.sent.size(), 4u);
  EXPECT_EQ(busy.sent[0], a);
  EXPECT_FALSE(busy.sent[0].tried);
  EXPECT_TRUE(busy.sent[1].tried); // the queue file says so, for a 409 to come
  EXPECT_EQ(busy.sent, (std::vector<QueuedGame>{a, a, a, b}));
  // The delay is asked once per `Later`, with the number of `Later` answers before it: 0, then 1.
  EXPECT_EQ(asked, (std::vector<std::pair<std::optional<std::chrono::seconds>, int>>{{std::chrono::seconds(7), 0},
                                                                                     {std::chrono::seconds(7), 1}}));
  EXPECT_FALSE(fs::exists(file));
  // Once that it waits, not at every retry; then each verdict.
  ASSERT_GE(told.size(), 3u);
  EXPECT_EQ(told.front(), "answer 2 for 694");
  EXPECT_EQ(std::vector<std::string>(told.end() - 2, told.end()),
            (std::vector<std::string>{"answer 0 for 694", "answer 0 for 12"}));
}

// A pause of one hour keeps the sender waiting after B's `Later`. A `Fault` keeps its game but
// does not end the pass, so B is still tried. A game taped during the pause is queued rather than
// sent, a notice says why, and `finish(5s)` does not wait out the pause.
TEST(TableSender, APauseHoldsANewGameAndAFaultKeepsItsGame) {
  TempDir dir;
  const fs::path file = dir.path / kQueueFileName;
  Network net;
  net.answers = {Answer::Fault, Answer::Later};
  std::vector<std::string> told;
  std::mutex lock;
  const auto notices = [&](const std::string &l) {
    const std::lock_guard hold(lock);
    told.push_back(l);
  };
  {
    TableSender sender(link(), file, net.post(), notices, {}, [](const Answer &, int) { return 1h; });
    sender.gameTaped(1, "A", "a");
    sender.gameTaped(2, "B", "b");
    ASSERT_TRUE(attempts(net, 2));
    sender.gameTaped(3, "C", "c"); // during the pause: kept, not sent
    sender.finish(5s);
  }
  // The first was turned away as a fault and the second could not be sent: all three wait,
  // the first two marked as tried.
  const std::vector<QueuedGame> waiting = parseQueue(readFile(file)).games;
  ASSERT_EQ(waiting.size(), 3u);
  EXPECT_EQ(net.sent.size(), 2u);
  // The mark is set on the two games that reached the network and not on C.
  EXPECT_EQ(std::vector<bool>({waiting[0].tried, waiting[1].tried, waiting[2].tried}),
            std::vector<bool>({true, true, false}));
  EXPECT_EQ(waiting[2], (QueuedGame{kLink, "C", 3, "Yw=="}));
  EXPECT_EQ(told, (std::vector<std::string>{"answer 3 for 1", "answer 2 for 2",
                                            "the game with 3 points waits to be sent: the shared table asked for a "
                                            "pause"}));
}

// `kMaxTapeBase64` is the largest encoded tape; two such games, together with the mark set by
// `markTried`, must survive a load.
TEST(TableQueue, WholeTapesFitAndTheTriedMarkIsKept) {
  // Two whole tapes are over 10 MiB, which the file once was bounded by: read as damaged, it
  // lost every game.
  TempDir dir;
  QueueFile queue(dir.path / kQueueFileName);
  const std::string whole(kMaxTapeBase64, 'A');
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(queue.add({kLink, "A", i, whole}).ok());
  ASSERT_TRUE(queue.markTried({kLink, "A", 0, whole}).ok());
  const std::vector<QueuedGame> kept = queue.load();
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_TRUE(kept[0].tried);
  EXPECT_FALSE(kept[1].tried);
  EXPECT_EQ(kept[1].tape.size(), kMaxTapeBase64);
}

// `HttpPost` posts to /api/tables/ID/scores on the origin of the game's table address, dropping
// the address's own path. The JSON body holds only the name, the points and the tape. The server's
// reply is switched under the lock between calls.
TEST(TableSender, TheHttpClientPostsTheGameToTheTablesAddress) {
  httplib::Server server;
  std::mutex lock;
  std::vector<nlohmann::json> bodies;
  int answer = 201;
  server.Post("/api/tables/T1/scores", [&](const httplib::Request &req, httplib::Response &res) {
    const std::lock_guard hold(lock);
    bodies.push_back(nlohmann::json::parse(req.body));
    res.status = answer;
    if (answer == 503) res.set_header("Retry-After", "7");
    res.set_content(answer == 201 ? R"({"row":1,"points":694,"rank":1})" : R"({"error":"busy"})", "application/json");
  });
  // Binds any free loopback port; the loop below waits until the server is running before the
  // first request.
  const int port = server.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  std::thread serving([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(1ms);
  const std::string address = "http://127.0.0.1:" + std::to_string(port) + "/index.html?table=T1";

  HttpPost http;
  const QueuedGame game{address, "Dvořák", 694, kTapeBase64};
  const Answer taken = http(game);
  EXPECT_EQ(taken.kind, Answer::Taken);
  EXPECT_EQ(taken.text, "the shared table took the game with 694 points: rank 1");
  {
    const std::lock_guard hold(lock);
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(bodies[0], (nlohmann::json{{"name", "Dvořák"}, {"points", 694}, {"tape", kTapeBase64}}));
    // From now on the server answers 503 with a Retry-After of 7, which `HttpPost` must carry into
    // `retryAfter`.
    answer = 503;
  }
  const Answer busy = http(game);
  EXPECT_EQ(busy.kind, Answer::Later);
  EXPECT_EQ(busy.retryAfter, std::chrono::seconds(7));
  {
    const std::lock_guard hold(lock);
    answer = 409;
  }
  QueuedGame tried = game;
  tried.tried = true;
  // The same 409 is `Refused` for a fresh game and `Taken` for one marked tried.
  EXPECT_EQ(http(game).kind, Answer::Refused);
  EXPECT_EQ(http(tried).kind, Answer::Taken); // this program's earlier attempt entered it
  server.stop();
  serving.join();
  // With the server stopped and its thread joined, nothing listens on the port. The attempt comes
  // back `Later` with a could-not-be-reached text, so the game would stay queued.
  const Answer offline = http(game);
  EXPECT_EQ(offline.kind, Answer::Later);
  EXPECT_NE(offline.text.find("could not be reached"), std::string::npos) << offline.text;
  http.cancel(); // from now on nothing goes out
  // After `cancel`, calls still return, answering `Later`.
  EXPECT_EQ(http(game).kind, Answer::Later);
}

} // namespace
