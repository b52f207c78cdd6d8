/*
 * Turns client addresses into rate-limit keys, prices a score submission by its tape size, and
 * keeps a mutex-guarded token bucket per key. take refills a bucket lazily from the time since its
 * last use, capped at the burst, then charges the cost or reports whole seconds until it could
 * pay. At the map's bound, buckets already refilled are dropped first, since a new bucket starts
 * full anyway.
 */
#include "server/rate_limit.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace nad::server {

std::string addressKey(std::string_view ip) {
  std::string text(ip);
  std::array<unsigned char, 16> bytes{};
  char printed[INET6_ADDRSTRLEN] = {};
  if (inet_pton(AF_INET, text.c_str(), bytes.data()) == 1) {
    inet_ntop(AF_INET, bytes.data(), printed, sizeof printed);
    return printed;
  }
  if (inet_pton(AF_INET6, text.c_str(), bytes.data()) != 1) return text;
  constexpr std::array<unsigned char, 12> kMapped{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  // The mapped form is ten zero bytes and two 0xff bytes, so the IPv4 address is the last four
  // bytes.
  if (std::equal(kMapped.begin(), kMapped.end(), bytes.begin())) {
    inet_ntop(AF_INET, bytes.data() + 12, printed, sizeof printed);
    return printed;
  }
  // Zeroing bytes 8 to 15 keeps the /64 prefix: 2001:db8:1:2:a:b:c:d becomes "2001:db8:1:2::/64".
  std::fill(bytes.begin() + 8, bytes.end(), 0);
  inet_ntop(AF_INET6, bytes.data(), printed, sizeof printed);
  return std::string(printed) + "/64";
}

double submissionCost(std::size_t tapeBytes) {
  constexpr std::size_t kStep = std::size_t{64} * 1024;
  // For example, 65537 bytes make 2 steps and cost 3, while an empty tape costs 1.
  const std::size_t steps = (tapeBytes + kStep - 1) / kStep; // started steps count whole
  return 1.0 + static_cast<double>(steps);
}

RateLimiter::RateLimiter(double perMinute, double burst, std::size_t maxAddresses)
    : perSecond_(perMinute / 60.0), burst_(burst), maxAddresses_(maxAddresses) {}

double RateLimiter::refilled(const Bucket &b, Clock::time_point now) const {
  const double seconds = std::chrono::duration<double>(now - b.last).count();
  // A clock reading earlier than b.last adds no tokens rather than removing some.
  return std::min(burst_, b.tokens + std::max(0.0, seconds) * perSecond_);
}

void RateLimiter::dropFullBuckets(Clock::time_point now) {
  // A full bucket is the same as none.
  std::erase_if(buckets_, [&](const auto &entry) { return refilled(entry.second, now) >= burst_; });
}

Admission RateLimiter::take(std::string_view key, Clock::time_point now, double cost) {
  // With the cost clamped to the burst, a full bucket can always pay it.
  cost = std::min(cost, burst_);
  std::lock_guard lock(mutex_);
  auto it = buckets_.find(std::string(key));
  if (it == buckets_.end()) {
    if (buckets_.size() >= maxAddresses_) dropFullBuckets(now);
    // Still full of addresses that are all busy: the newcomer waits as if its bucket were empty.
    if (buckets_.size() >= maxAddresses_) return {false, std::max(1, static_cast<int>(std::ceil(cost / perSecond_)))};
    it = buckets_.emplace(std::string(key), Bucket{burst_, now}).first;
  }
  Bucket &b = it->second;
  b.tokens = refilled(b, now);
  b.last = now;
  if (b.tokens >= cost) {
    b.tokens -= cost;
    return {};
  }
  // For example, perMinute 60 gives 1 token a second, so cost 3 with 0.5 held waits ceil(2.5) = 3
  // seconds, and never less than 1.
  return {false, std::max(1, static_cast<int>(std::ceil((cost - b.tokens) / perSecond_)))};
}

} // namespace nad::server
