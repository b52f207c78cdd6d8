/*
 * Runs tapes through the check on worker threads, with all shared state behind one mutex. submit
 * answers from the verdict cache or joins a pending job with the same key; otherwise it queues a
 * Job under its address, and that address joins turns_ when its own queue was empty. work takes
 * addresses from turns_ in rotation, runs the check without the lock, then caches the verdict,
 * releases the job's places and resolves every waiter. close turns the queued jobs into nullopt
 * verdicts, waits on idle_ until the running ones end, then joins the workers.
 */
#include "server/verify_pool.h"

namespace nad::server {

VerifyPool::VerifyPool(Check check, int workers, int queue, int perAddress, std::size_t cachedVerdicts)
    : check_(std::move(check)), capacity_(static_cast<std::size_t>(queue)), perAddress_(perAddress),
      cacheCapacity_(cachedVerdicts) {
  for (int i = 0; i < workers; ++i) workers_.emplace_back([this] { work(); });
}

VerifyPool::~VerifyPool() { close(); }

VerifyPool::Ticket VerifyPool::submit(std::string_view address, std::string_view cacheKey, std::string tape) {
  Ticket ticket;
  std::promise<std::optional<tape::Checked>> promise;
  ticket.verdict = promise.get_future();
  const std::string key(cacheKey);
  {
    std::lock_guard lock(mutex_);
    // A refused Ticket's future has no shared state, so only `queued` tells the outcome.
    if (closing_) return {Queued::closed, {}};
    if (!key.empty()) {
      // The cache and the pending jobs are consulted before the address and queue bounds, so a
      // known or in-flight tape is answered even when its address is at its bound.
      if (auto known = cached(key)) {
        promise.set_value(std::move(known));
        return ticket;
      }
      if (const auto same = pending_.find(key); same != pending_.end()) {
        same->second->waiters.push_back(std::move(promise));
        return ticket;
      }
    }
    const auto own = addresses_.find(std::string(address));
    // held counts queued and running jobs alike: with perAddress 2, an address with one tape
    // running and one queued is busy.
    if (own != addresses_.end() && own->second.held >= perAddress_) return {Queued::addressBusy, {}};
    if (waiting_ >= capacity_) return {Queued::full, {}};

    auto job = std::make_shared<Job>(Job{std::string(address), key, std::move(tape), {}});
    job->waiters.push_back(std::move(promise));
    Address &a = addresses_[job->address];
    if (a.waiting.empty()) turns_.push_back(job->address);
    a.waiting.push_back(job);
    ++a.held;
    ++waiting_;
    if (!key.empty()) pending_.emplace(key, job);
  }
  ready_.notify_one();
  return ticket;
}

void VerifyPool::work() {
  for (;;) {
    std::shared_ptr<Job> job;
    {
      std::unique_lock lock(mutex_);
      // close empties turns_ while it sets closing_, so a worker woken by close always finds
      // turns_ empty and returns.
      ready_.wait(lock, [this] { return closing_ || !turns_.empty(); });
      if (turns_.empty()) return;
      // The address whose turn it is gives its oldest tape and, with more waiting, goes to the
      // end of the line.
      const std::string address = std::move(turns_.front());
      turns_.pop_front();
      Address &a = addresses_[address];
      job = std::move(a.waiting.front());
      a.waiting.pop_front();
      // With a1 running and a2, a3, b1 queued, turns_ is [a, b]; a gives a2 and goes to the back,
      // so b1 runs next and then a3.
      if (!a.waiting.empty()) turns_.push_back(address);
      --waiting_;
      ++running_;
    }
    const tape::Checked checked = check_(job->tape);
    std::vector<std::promise<std::optional<tape::Checked>>> waiters;
    {
      std::lock_guard lock(mutex_);
      // The verdict is cached and the pending entry dropped in one critical section, so a
      // concurrent submit of the same key always finds one of them and never starts a second
      // replay.
      if (!job->cacheKey.empty()) keep(job->cacheKey, checked);
      finished(*job);
      waiters = std::move(job->waiters);
      --running_;
    }
    // Waiters are resolved after the lock is released, so setting their values never holds the
    // mutex.
    idle_.notify_all();
    for (auto &w : waiters) w.set_value(checked);
  }
}

void VerifyPool::close() {
  std::vector<std::shared_ptr<Job>> dropped;
  {
    std::unique_lock lock(mutex_);
    // A second close skips the drain, but it still waits for running jobs and joins whatever
    // workers_ holds, which is nothing after the first call.
    if (!closing_) {
      closing_ = true;
      for (auto &[address, a] : addresses_) {
        for (auto &job : a.waiting) dropped.push_back(std::move(job));
        a.waiting.clear();
      }
      // Returns each dropped job's address place and frees its cache key.
      for (const auto &job : dropped) finished(*job);
      turns_.clear();
      waiting_ = 0;
    }
  }
  ready_.notify_all();
  // Each waiter of a job that never ran is told at once, not after the running ones.
  for (auto &job : dropped)
    for (auto &w : job->waiters) w.set_value(std::nullopt);
  std::unique_lock lock(mutex_);
  // Only running jobs hold this wait: the idle workers return because turns_ is empty. workers_ is
  // moved out under the lock and joined without it.
  idle_.wait(lock, [this] { return running_ == 0; });
  std::vector<std::thread> workers = std::move(workers_);
  lock.unlock();
  for (auto &t : workers) t.join();
}

std::optional<tape::Checked> VerifyPool::cached(const std::string &key) {
  const auto it = verdicts_.find(key);
  if (it == verdicts_.end()) return std::nullopt;
  // splice moves the hit to the front without copying it, which marks it as the most recently
  // used.
  recent_.splice(recent_.begin(), recent_, it->second);
  return it->second->second;
}

void VerifyPool::keep(const std::string &key, const tape::Checked &checked) {
  // With a capacity of 0 nothing is kept, and a key already present keeps its first verdict.
  if (cacheCapacity_ == 0 || verdicts_.contains(key)) return;
  recent_.emplace_front(key, checked);
  verdicts_.emplace(key, recent_.begin());
  // With a capacity of 2, say the list is [r1, k1] after a hit on r1. Adding k2 makes it [k2, r1,
  // k1], and k1, now at the back, is evicted.
  if (recent_.size() > cacheCapacity_) {
    verdicts_.erase(recent_.back().first);
    recent_.pop_back();
  }
}

void VerifyPool::finished(const Job &job) {
  if (!job.cacheKey.empty()) pending_.erase(job.cacheKey);
  const auto own = addresses_.find(job.address);
  // An address entry lives only while it holds a place or has a tape waiting, so addresses_ does
  // not grow with every client ever seen.
  if (own != addresses_.end() && --own->second.held == 0 && own->second.waiting.empty()) addresses_.erase(own);
}

std::size_t VerifyPool::waiting() {
  std::lock_guard lock(mutex_);
  return waiting_;
}

} // namespace nad::server
