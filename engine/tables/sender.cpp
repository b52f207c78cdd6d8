#include "tables/sender.h"

#include <openssl/evp.h>

#include <algorithm>
#include <charconv>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "platform/report.h"

namespace nad::tables {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// A connection that cannot be made in 3 s is not waited for longer: at the program's end it is
// the part of a send that cannot be cut short. An answer may take longer (a busy server replays
// the tape first).
constexpr int kConnectSeconds = 3;
constexpr int kTimeoutSeconds = 10;

std::string withPoints(int64_t points) {
  return "the game with " + std::to_string(points) + (points == 1 ? " point" : " points");
}

// A one-line, bounded text of the server's body: its "error" or its "reason".
std::string bodyText(const json &doc, const char *key) {
  if (!doc.is_object() || !doc.contains(key) || !doc[key].is_string()) return {};
  std::string e = doc[key].get<std::string>().substr(0, 200);
  for (char &c : e)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  return e;
}

// Retry-After in seconds ("120"); the date form is left to the pause of our own.
std::optional<std::chrono::seconds> readRetryAfter(std::string_view text) {
  int64_t seconds = 0;
  const char *end = text.data() + text.size();
  const auto [at, ec] = std::from_chars(text.data(), end, seconds);
  if (text.empty() || ec != std::errc() || at != end || seconds < 0) return std::nullopt;
  return std::chrono::seconds(std::min<int64_t>(seconds, kLongestRetry.count()));
}

} // namespace

std::string base64(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(out.data()),
                                reinterpret_cast<const unsigned char *>(bytes.data()), int(bytes.size()));
  out.resize(std::size_t(n));
  return out;
}

Answer readAnswer(const QueuedGame &game, int status, const std::string &body, std::string_view retryAfter) {
  const std::string what = withPoints(game.points);
  const json doc = json::parse(body, nullptr, false);
  if (status == 201) {
    if (doc.is_object() && doc.contains("rank") && doc["rank"].is_number_integer())
      return {Answer::Taken, "the shared table took " + what + ": rank " + std::to_string(doc["rank"].get<int64_t>())};
    return {Answer::Taken, "the shared table took " + what};
  }
  // A proved game below the table's kept rows: judged, so it leaves the queue as entered ones do.
  if (status == 200 && doc.is_object() && doc.contains("kept") && doc["kept"].is_boolean() &&
      !doc["kept"].get<bool>()) {
    if (doc.contains("rank") && doc["rank"].is_number_integer())
      return {Answer::Refused,
              "Hra se do tabulky nevešla (byla by " + std::to_string(doc["rank"].get<int64_t>()) + ".)."};
    return {Answer::Refused, "Hra se do tabulky nevešla."};
  }
  const std::string why = bodyText(doc, "error");
  const std::string said =
      why.empty() ? "HTTP " + std::to_string(status) : why + " (HTTP " + std::to_string(status) + ")";
  // Only a verdict on the game itself drops it: a malformed claim, no such table, a game in the
  // table already, a tape the replay refused.
  if (status == 409 && game.tried)
    return {Answer::Taken, "the shared table has " + what + " already: an earlier attempt entered it"};
  if (status == 422 && bodyText(doc, "reason") == "other-rules")
    return {Answer::Refused,
            "the shared table cannot take " + what + ": it was played with another version of the game (HTTP 422)"};
  if (status == 400 || status == 404 || status == 409 || status == 422)
    return {Answer::Refused, "the shared table refused " + what + ": " + said};
  // Busy, down, or a request that timed out: nothing was decided about the game.
  if (status == 408 || status == 429 || status >= 500)
    return {Answer::Later, "the shared table could not take " + what + " now (" + said + "): it waits to be sent later",
            readRetryAfter(retryAfter)};
  // 403, 413, 415, a redirect, a 200 from a login page in front of the network: the request did
  // not reach the table as this program means it to.
  return {Answer::Fault, "the shared table did not take " + what + " (" + said +
                             "): this program's request was turned away, a fault worth reporting; the game stays in "
                             "the queue"};
}

std::chrono::milliseconds retryDelay(const Answer &answer, int laterBefore) {
  if (answer.retryAfter) return std::clamp<std::chrono::milliseconds>(*answer.retryAfter, 1s, kLongestRetry);
  return std::min<std::chrono::milliseconds>(kFirstRetry * (int64_t{1} << std::clamp(laterBefore, 0, 10)),
                                             kLongestRetry);
}

Answer HttpPost::operator()(const QueuedGame &game) {
  Result<TableAddress> table = readTableAddress(game.table);
  if (!table.ok())
    return {Answer::Refused, "the shared table's address " + game.table + " is wrong: " + table.reason()};
  httplib::Client client(table->origin());
  client.set_connection_timeout(kConnectSeconds, 0);
  client.set_read_timeout(kTimeoutSeconds, 0);
  client.set_write_timeout(kTimeoutSeconds, 0);
  client.set_keep_alive(false);
  {
    const std::lock_guard hold(lock);
    if (cancelled) return {Answer::Later, withPoints(game.points) + " waits to be sent at the next start"};
    inFlight = &client;
  }
  httplib::Result res = client.Post(table->scoresPath(), requestBody(game), "application/json");
  {
    const std::lock_guard hold(lock);
    inFlight = nullptr;
  }
  if (!res)
    return {Answer::Later, "the shared table at " + table->origin() + " could not be reached for " +
                               withPoints(game.points) + " (" + httplib::to_string(res.error()) +
                               "): it waits to be sent later"};
  return readAnswer(game, res->status, res->body, res->get_header_value("Retry-After"));
}

void HttpPost::cancel() {
  const std::lock_guard hold(lock);
  cancelled = true;
  if (inFlight) inFlight->stop();
}

TableSender::TableSender(TableAddress table, std::filesystem::path queueFile, Post post,
                         std::function<void(const std::string &)> notify, std::function<void()> cancel,
                         RetryDelay delay)
    : table_(std::move(table)), queue_(std::move(queueFile)), post_(std::move(post)), notify_(std::move(notify)),
      cancel_(std::move(cancel)), delay_(std::move(delay)) {
  worker_ = std::thread([this] { work(); });
}

TableSender::~TableSender() { finish(std::chrono::milliseconds(0)); }

void TableSender::gameTaped(int64_t points, const std::string &name, const std::string &tape) {
  QueuedGame game{table_.text, name, points, tape}; // encoded by the worker
  {
    const std::lock_guard hold(lock_);
    arrived_.push_back(std::move(game));
    busy_ = true;
  }
  wake_.notify_one();
}

void TableSender::tell(const std::string &line) {
  reportProblem(line);
  if (notify_) notify_(line);
}

void TableSender::keep(std::deque<QueuedGame> &arrived) {
  for (QueuedGame &g : arrived) {
    g.tape = base64(g.tape);
    if (Status kept = queue_.add(g); !kept.ok()) {
      reportProblem("a game for the shared table could not be kept until it is sent: " + kept.reason());
      unkept_.push_back(g); // sent from here while the program runs
    }
  }
}

void TableSender::markTried(const QueuedGame &game) {
  if (const auto it = std::find(unkept_.begin(), unkept_.end(), game); it != unkept_.end()) {
    it->tried = true;
    return;
  }
  if (Status marked = queue_.markTried(game); !marked.ok())
    reportProblem("the games waiting for the shared table were not updated: " + marked.reason());
}

void TableSender::drain() {
  std::vector<QueuedGame> games = queue_.load();
  games.insert(games.end(), unkept_.begin(), unkept_.end());
  for (const QueuedGame &g : games) {
    {
      // A newly ended game goes into the file before anything more is sent.
      const std::lock_guard hold(lock_);
      if (abandoned_ || !arrived_.empty()) return;
    }
    const Answer answer = post_(g);
    if (answer.kind == Answer::Later || answer.kind == Answer::Fault) {
      if (!g.tried) markTried(g);
    }
    if (answer.kind == Answer::Later) {
      // The player hears once that the game waits, not at every retry.
      if (laterInARow_ == 0) tell(answer.text);
      retryAt_ = std::chrono::steady_clock::now() + delay_(answer, laterInARow_++);
      retrying_ = true;
      return; // the rest would fare no better now
    }
    tell(answer.text);
    laterInARow_ = 0;
    if (answer.kind == Answer::Fault) continue; // kept; the next game may go through
    if (const auto it = std::find(unkept_.begin(), unkept_.end(), g); it != unkept_.end()) {
      unkept_.erase(it);
      continue;
    }
    if (Status taken = queue_.remove(g); !taken.ok())
      reportProblem("the games waiting for the shared table were not updated: " + taken.reason());
  }
  retrying_ = false;
}

void TableSender::work() {
  // At the start, the games of earlier runs; then after each ended game, and when a pause the
  // table asked for is over, the whole queue in order, until the table cannot take one.
  std::unique_lock hold(lock_);
  bool first = true;
  for (;;) {
    std::deque<QueuedGame> arrived;
    arrived.swap(arrived_);
    // A pause holds a newly ended game too (it is kept at once and goes with the next round);
    // at the end, only games that ended just then get their try.
    const bool due = std::chrono::steady_clock::now() >= retryAt_;
    const bool sendNow = !abandoned_ && due && (first || !arrived.empty() || (retrying_ && !stopping_));
    first = false;
    hold.unlock();
    keep(arrived);
    if (!sendNow && retrying_)
      for (const QueuedGame &g : arrived)
        tell(withPoints(g.points) + " waits to be sent: the shared table asked for a pause");
    if (sendNow) drain();
    hold.lock();
    if (!arrived_.empty()) continue;
    busy_ = false;
    idle_.notify_all();
    if (stopping_) return;
    const auto woken = [this] { return stopping_ || !arrived_.empty(); };
    if (retrying_)
      wake_.wait_until(hold, retryAt_, woken);
    else
      wake_.wait(hold, woken);
    busy_ = true;
  }
}

void TableSender::finish(std::chrono::milliseconds grace) {
  {
    std::unique_lock hold(lock_);
    if (!worker_.joinable()) return;
    stopping_ = true;
    wake_.notify_one();
    if (!idle_.wait_for(hold, grace, [this] { return !busy_; })) {
      abandoned_ = true;
      hold.unlock();
      if (cancel_) cancel_();
    }
  }
  worker_.join();
}

} // namespace nad::tables
