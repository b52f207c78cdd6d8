#pragma once
// Sends each game that ran to its end to the player's shared high-score table, in the
// background: the frame loop only hands over a copy of the tape. The player hears of each
// answer as one line on stderr and a desktop notice. A game is first written to the queue file
// (queue.h) and taken out only once the table has judged it: taken (201), entered before (409),
// proved but below the table's kept rows (200 {"kept": false}) or refused for good (400, 404,
// 422). Whatever else came back (no connection, 429, 503 and
// other 5xx) keeps it and is tried again after the server's Retry-After or a growing pause, and
// at the next start; an answer that says this program's request was wrong (403, 413, 415, ...)
// keeps it too and is reported as the fault it is.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tables/address.h"
#include "tables/queue.h"
#include "tape/recorder.h"

namespace httplib {
class Client;
}

namespace nad::tables {

// How one attempt ended; `text` is the line the player is told. Taken and Refused take the game
// out of the queue; Later and Fault keep it (Fault: our own request was refused, a bug).
struct Answer {
  enum Kind { Taken, Refused, Later, Fault } kind;
  std::string text;
  std::optional<std::chrono::seconds> retryAfter = {}; // the server's Retry-After, in seconds
};

// Sends one game's body and reads the answer; the sender's only contact with the network, so
// that tests can stand in for it.
using Post = std::function<Answer(const QueuedGame &game)>;

// The real one: cpp-httplib's client, 3 s to connect and 10 s for each read and write.
struct HttpPost {
  Answer operator()(const QueuedGame &game);
  void cancel(); // thread-safe: ends an attempt in flight and refuses further ones
  std::mutex lock;
  httplib::Client *inFlight = nullptr;
  bool cancelled = false;
};

// Reads a table's answer to `game`: what the player is told and whether the game is kept.
// `retryAfter` is the Retry-After header as it came (only seconds are read; a date is ignored).
Answer readAnswer(const QueuedGame &game, int status, const std::string &body, std::string_view retryAfter = {});

// The pause before the queue is tried again after a Later, the `laterBefore`-th in a row (from 0):
// the server's Retry-After when it gave one, else kFirstRetry doubling; at most kLongestRetry
// either way, so that a server that asks for a day still gets the game while the program runs.
inline constexpr std::chrono::seconds kFirstRetry{30};
inline constexpr std::chrono::seconds kLongestRetry{15 * 60};
std::chrono::milliseconds retryDelay(const Answer &answer, int laterBefore);
using RetryDelay = std::function<std::chrono::milliseconds(const Answer &answer, int laterBefore)>;

class TableSender : public TapedGameResults {
public:
  // `notify` shows the player a line beside stderr (the desktop's notices); may be empty.
  // `cancel` cuts an attempt in flight short at the end; `delay` stands in for retryDelay in tests.
  TableSender(TableAddress table, std::filesystem::path queueFile, Post post,
              std::function<void(const std::string &)> notify, std::function<void()> cancel = {},
              RetryDelay delay = retryDelay);
  ~TableSender() override;
  TableSender(const TableSender &) = delete;
  TableSender &operator=(const TableSender &) = delete;

  // From the frame loop: copies what it needs and returns at once.
  void gameTaped(int64_t points, const std::string &name, const std::string &tape) override;
  // Gives what is being sent at most `grace` to finish, then stops; whatever was not answered
  // stays in the queue file. Called once, at the program's end (the destructor does it with no
  // grace when it was not).
  void finish(std::chrono::milliseconds grace);

private:
  void work();
  void keep(std::deque<QueuedGame> &arrived); // into the queue file, the tapes in base64
  void drain();                               // sends the queue file's games in order
  void tell(const std::string &line);
  void markTried(const QueuedGame &game);

  TableAddress table_;
  QueueFile queue_;
  Post post_;
  std::function<void(const std::string &)> notify_;
  std::function<void()> cancel_;
  RetryDelay delay_;

  std::mutex lock_;
  std::condition_variable wake_, idle_;
  std::deque<QueuedGame> arrived_; // ended games the worker has not written to the queue yet
  std::vector<QueuedGame> unkept_; // the worker's: games the queue file could not take
  bool busy_ = true;               // the worker is sending (it starts with the queue file)
  bool stopping_ = false;
  bool abandoned_ = false; // the grace is over: nothing more is sent
  // The worker's alone: a Later holds every send (a newly ended game's too) until `retryAt_`.
  bool retrying_ = false;
  int laterInARow_ = 0;
  std::chrono::steady_clock::time_point retryAt_;
  std::thread worker_;
};

// Base64 of the tape (OpenSSL's encoder).
std::string base64(std::string_view bytes);

} // namespace nad::tables
