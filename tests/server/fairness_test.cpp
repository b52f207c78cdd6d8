// The verification pool shared fairly between addresses: the order of the workers' turns, the
// bounds per address and in all, the verdicts kept, and the close at shutdown. The check is
// scripted: each call waits until the test lets it end, so every order below is exact.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "server/verify_pool.h"

using namespace nad;
using namespace nad::server;

namespace {

using Queued = VerifyPool::Queued;
using Verdict = std::future<std::optional<tape::Checked>>;

// A check whose calls start in the pool's order and end when the test releases them. A tape
// named "bad..." is refused; any other proves its own length in points.
class ScriptedCheck {
public:
  tape::Checked operator()(std::string_view tape) {
    std::unique_lock lock(mutex_);
    const size_t mine = started_.size();
    started_.emplace_back(tape);
    changed_.notify_all();
    changed_.wait(lock, [&] { return released_ > mine; });
    tape::Checked c;
    if (tape.starts_with("bad")) {
      c.refusal = tape::Refusal::damaged;
      c.reason = "damaged";
    } else {
      c.verdict.points = static_cast<int64_t>(tape.size());
    }
    return c;
  }
  // Waits until `n` calls have started; the tape of call `n - 1`.
  std::string awaitStart(size_t n) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return started_.size() >= n; });
    return started_[n - 1];
  }
  void release(size_t calls = 1) {
    std::lock_guard lock(mutex_);
    released_ += calls;
    changed_.notify_all();
  }
  size_t calls() {
    std::lock_guard lock(mutex_);
    return started_.size();
  }
  std::vector<std::string> started() {
    std::lock_guard lock(mutex_);
    return started_;
  }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> started_;
  size_t released_ = 0;
};

VerifyPool::Check scripted(ScriptedCheck &check) {
  return [&check](std::string_view tape) { return check(tape); };
}

// A bound for a wait that must end, so that a fault fails the test instead of hanging it.
bool ready(Verdict &v) { return v.wait_for(std::chrono::seconds(30)) == std::future_status::ready; }

TEST(Fairness, WorkersTakeTheAddressesInTurn) {
  ScriptedCheck check;
  VerifyPool pool(scripted(check), /*workers=*/1, /*queue=*/16, /*perAddress=*/3);
  std::vector<Verdict> verdicts;
  auto send = [&](const char *address, const char *tape) {
    VerifyPool::Ticket t = pool.submit(address, "", tape);
    ASSERT_EQ(t.queued, Queued::accepted) << tape;
    verdicts.push_back(std::move(t.verdict));
  };
  send("a", "a1");
  EXPECT_EQ(check.awaitStart(1), "a1");
  for (const auto &[address, tape] : {std::pair{"a", "a2"}, {"a", "a3"}, {"b", "b1"}, {"b", "b2"}, {"c", "c1"}})
    send(address, tape);
  check.release(6);
  for (auto &v : verdicts) ASSERT_TRUE(ready(v));
  // In order of arrival it would be a1 a2 a3 b1 b2 c1.
  EXPECT_EQ(check.started(), (std::vector<std::string>{"a1", "a2", "b1", "c1", "a3", "b2"}));
}

TEST(Fairness, AnAddressHoldsAtMostItsPlacesAndTheQueueIsBounded) {
  ScriptedCheck check;
  VerifyPool pool(scripted(check), /*workers=*/1, /*queue=*/2, /*perAddress=*/2);
  auto first = pool.submit("a", "", "a1");
  check.awaitStart(1); // running: it holds a place of a's, not of the queue
  auto second = pool.submit("a", "", "a2");
  EXPECT_EQ(second.queued, Queued::accepted);
  EXPECT_EQ(pool.submit("a", "", "a3").queued, Queued::addressBusy);
  EXPECT_EQ(pool.submit("b", "", "b1").queued, Queued::accepted);
  EXPECT_EQ(pool.submit("c", "", "c1").queued, Queued::full);
  check.release();
  ASSERT_TRUE(ready(first.verdict));
  EXPECT_EQ(first.verdict.get()->verdict.points, 2);
  // a's first tape is done and its second runs: a may send another, and the queue has room.
  EXPECT_EQ(check.awaitStart(2), "a2");
  auto third = pool.submit("a", "", "a3");
  EXPECT_EQ(third.queued, Queued::accepted);
  check.release(3);
  ASSERT_TRUE(ready(third.verdict));
  EXPECT_EQ(third.verdict.get()->verdict.points, 2);
}

TEST(Fairness, AKnownVerdictCostsNoReplayAndTakesNoPlace) {
  ScriptedCheck check;
  VerifyPool pool(scripted(check), /*workers=*/1, /*queue=*/1, /*perAddress=*/1, /*cachedVerdicts=*/2);
  check.release(100); // every call ends at once
  struct Case {
    const char *key, *tape;
    bool refused;
    size_t callsAfter; // the check's calls after this submission
  };
  const Case cases[] = {
      {"k1", "good", false, 1},    {"k1", "good", false, 1},    // the same again: kept
      {"k1", "other", false, 1},                                // the same identity, other bytes
      {"r1", "bad tape", true, 2}, {"r1", "bad tape", true, 2}, // a refusal is kept too
      {"k2", "second", false, 3},                               // k1 goes: two are kept
      {"r1", "bad tape", true, 3}, {"k1", "good", false, 4},    {"", "no key", false, 5}, {"", "no key", false, 6},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.tape);
    auto t = pool.submit("a", c.key, c.tape);
    ASSERT_EQ(t.queued, Queued::accepted);
    ASSERT_TRUE(ready(t.verdict));
    const std::optional<tape::Checked> v = t.verdict.get();
    ASSERT_TRUE(v);
    EXPECT_EQ(v->ok(), !c.refused);
    EXPECT_EQ(check.calls(), c.callsAfter);
  }
}

TEST(Fairness, TheSameTapeSentTwiceAtOnceIsReplayedOnceAndHoldsOnePlace) {
  ScriptedCheck check;
  VerifyPool pool(scripted(check), /*workers=*/1, /*queue=*/4, /*perAddress=*/1);
  auto first = pool.submit("a", "k", "tape");
  check.awaitStart(1);
  auto again = pool.submit("a", "k", "tape"); // a is at its bound, but this is the same tape
  ASSERT_EQ(again.queued, Queued::accepted);
  EXPECT_EQ(pool.submit("a", "j", "other").queued, Queued::addressBusy);
  check.release();
  ASSERT_TRUE(ready(first.verdict) && ready(again.verdict));
  EXPECT_EQ(first.verdict.get()->verdict.points, 4);
  EXPECT_EQ(again.verdict.get()->verdict.points, 4);
  EXPECT_EQ(check.calls(), 1u);
}

TEST(Fairness, CloseDropsTheQueuedAndLetsTheRunningFinish) {
  ScriptedCheck check;
  auto pool = std::make_unique<VerifyPool>(scripted(check), /*workers=*/1, /*queue=*/8);
  auto running = pool->submit("a", "k", "running");
  check.awaitStart(1);
  auto queued = pool->submit("b", "", "queued"), same = pool->submit("c", "k", "running");
  std::mutex m;
  bool closed = false;
  std::thread closer([&] {
    pool->close();
    std::lock_guard lock(m);
    closed = true;
  });
  ASSERT_TRUE(ready(queued.verdict));
  EXPECT_FALSE(queued.verdict.get()); // not verified: the server is stopping
  {
    std::lock_guard lock(m);
    EXPECT_FALSE(closed); // the running tape holds it
  }
  check.release();
  closer.join();
  ASSERT_TRUE(ready(running.verdict) && ready(same.verdict));
  EXPECT_EQ(running.verdict.get()->verdict.points, 7);
  EXPECT_EQ(same.verdict.get()->verdict.points, 7);
  EXPECT_EQ(pool->submit("a", "k", "running").queued, Queued::closed);
  EXPECT_EQ(check.calls(), 1u);
}

TEST(Fairness, HostileAddressesDelayAnHonestTapeByOneRoundAtMost) {
  constexpr int kHostile = 20;
  ScriptedCheck check;
  VerifyPool pool(scripted(check), /*workers=*/1, /*queue=*/64, /*perAddress=*/2);
  std::map<std::string, Verdict> pending;
  std::map<std::string, int> sent;
  auto send = [&](const std::string &address) {
    const std::string tape = address + "-" + std::to_string(sent[address]++);
    VerifyPool::Ticket t = pool.submit(address, "", tape);
    ASSERT_EQ(t.queued, Queued::accepted) << tape;
    pending.emplace(tape, std::move(t.verdict));
  };
  for (int h = 0; h < kHostile; ++h)
    for (int i = 0; i < 2; ++i) send("h" + std::to_string(h));
  check.awaitStart(1);
  send("honest");
  // Each hostile tape that ends is replaced at once by another from its address, so every
  // hostile address always keeps its two places.
  size_t honestAt = 0;
  for (size_t n = 1;; ++n) {
    const std::string tape = check.awaitStart(n);
    if (tape.starts_with("honest")) {
      honestAt = n - 1;
      break;
    }
    ASSERT_LT(n, 200u) << "the honest tape never got its turn";
    check.release();
    ASSERT_TRUE(ready(pending.at(tape)));
    send(tape.substr(0, tape.find('-')));
  }
  check.release(1000);
  // Started after the honest tape came: at most one tape of each hostile address (the one that
  // ran when it came is not counted). In order of arrival there would be 39.
  const std::vector<std::string> started = check.started();
  std::set<std::string> addresses;
  for (size_t i = 1; i < honestAt; ++i) {
    const std::string address = started[i].substr(0, started[i].find('-'));
    EXPECT_TRUE(addresses.insert(address).second) << address << " had two turns before the honest tape";
  }
  EXPECT_LE(honestAt - 1, static_cast<size_t>(kHostile));
}

} // namespace
