#pragma once
// A token bucket per client address for the requests that write: each address may spend `burst`
// at once and gets `perMinute` back a minute. The buckets of addresses gone quiet are dropped, so
// the map stays bounded whatever the number of addresses.
#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace nad::server {

struct Admission {
  bool allowed = true;
  int retryAfterSeconds = 0; // when refused: until the bucket holds the cost again
};

// The key an address is counted under: an IPv4 address as it is, an IPv6 address by its /64 (one
// home or one server gets a whole /64, so its addresses are one client), an IPv4-mapped IPv6
// address as the IPv4 one. Anything that is no address is its own key, as it is.
std::string addressKey(std::string_view ip);

// What a score's submission costs: one token, and one more for each started 64 KiB of its tape,
// as the replay's work grows with the tape.
double submissionCost(std::size_t tapeBytes);

class RateLimiter {
public:
  using Clock = std::chrono::steady_clock;
  RateLimiter(double perMinute, double burst, std::size_t maxAddresses = 100000);
  // A cost above the burst is charged as the whole burst: a large honest request still gets in
  // from a full bucket rather than never.
  Admission take(std::string_view key, Clock::time_point now, double cost = 1);

private:
  struct Bucket {
    double tokens;
    Clock::time_point last;
  };
  double refilled(const Bucket &b, Clock::time_point now) const;
  void dropFullBuckets(Clock::time_point now);

  double perSecond_;
  double burst_;
  std::size_t maxAddresses_;
  std::mutex mutex_;
  std::unordered_map<std::string, Bucket> buckets_;
};

} // namespace nad::server
