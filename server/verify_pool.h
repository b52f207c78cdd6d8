#pragma once
// Tapes are replayed on a few worker threads with a bounded queue in front, shared fairly: the
// workers take the addresses in turn rather than the tapes in order of arrival, and an address
// may have only a few tapes queued or running at once, so a client that floods the queue delays
// another's tape by at most one tape of each busy address. A flood beyond the queue is refused
// (503) instead of piling up threads or memory, and the HTTP threads stay free for reads.
//
// Verdicts are kept by the tape's canonical identity: a tape sent again, refused or not, is
// answered at once without a replay, and the same tape sent twice at once is replayed once.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "tape/verify.h"

namespace nad::server {

class VerifyPool {
public:
  using Check = std::function<tape::Checked(std::string_view tape)>;
  // `check` is called on the workers, several at once. `queue` bounds the tapes waiting for a
  // worker, `perAddress` those queued or running for one address, `cachedVerdicts` the verdicts
  // kept (the least recently used go first).
  VerifyPool(Check check, int workers, int queue, int perAddress = 2, std::size_t cachedVerdicts = 4096);
  ~VerifyPool(); // close()
  VerifyPool(const VerifyPool &) = delete;
  VerifyPool &operator=(const VerifyPool &) = delete;

  enum class Queued { accepted, addressBusy, full, closed };
  struct Ticket {
    Queued queued = Queued::accepted;
    // When accepted: the verdict to come; nullopt inside when the pool closed before the tape's
    // turn came (the server is stopping: try later).
    std::future<std::optional<tape::Checked>> verdict;
  };

  // `address` is the client's rate-limit key (addressKey), `cacheKey` the SHA-256 of the tape's
  // canonical identity; an empty `cacheKey` is neither looked up nor kept. A known verdict comes
  // back at once and takes no place in the queue, nor does a tape already queued or running.
  // Such a verdict is the first tape's: its gameEnd counts that tape's bytes, which may differ
  // from this one's (other text sizes), while its identity is this tape's game too.
  Ticket submit(std::string_view address, std::string_view cacheKey, std::string tape);

  // Takes no more tapes; those queued resolve to nullopt at once, those running finish. Returns
  // when they have.
  void close();

  // Tapes waiting for a worker now.
  std::size_t waiting();

private:
  struct Job {
    std::string address;
    std::string cacheKey;
    std::string tape;
    // The first submitter's and those of the same tape sent while it waited or ran.
    std::vector<std::promise<std::optional<tape::Checked>>> waiters;
  };
  struct Address {
    std::deque<std::shared_ptr<Job>> waiting;
    int held = 0; // its own jobs queued or running
  };
  void work();
  std::optional<tape::Checked> cached(const std::string &key);
  void keep(const std::string &key, const tape::Checked &checked);
  void finished(const Job &job);

  Check check_;
  std::size_t capacity_;
  int perAddress_;
  std::size_t cacheCapacity_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable idle_; // a running job ended
  std::unordered_map<std::string, Address> addresses_;
  std::deque<std::string> turns_; // the addresses with waiting jobs, in the order they are served
  std::unordered_map<std::string, std::shared_ptr<Job>> pending_; // by cache key, queued or running
  std::size_t waiting_ = 0;
  int running_ = 0;
  bool closing_ = false;
  std::list<std::pair<std::string, tape::Checked>> recent_; // the most recent first
  std::unordered_map<std::string, std::list<std::pair<std::string, tape::Checked>>::iterator> verdicts_;
  std::vector<std::thread> workers_;
};

} // namespace nad::server
