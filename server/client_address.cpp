/*
 * Reduces IP address texts to one printed form and picks a request's client address from its peer
 * and X-Forwarded-For. TrustedProxies stores canonical addresses and contains() canonicalizes its
 * argument too, so two spellings of one address always match; clientAddress relies on both.
 */
#include "server/client_address.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace nad::server {

std::string canonicalAddress(std::string_view text) {
  // INET6_ADDRSTRLEN bounds any address text inet_pton reads, so longer text is refused before
  // copying; the copy gives inet_pton its terminating NUL.
  if (text.empty() || text.size() > INET6_ADDRSTRLEN) return {};
  const std::string copy(text);
  std::array<unsigned char, 16> bytes{};
  char printed[INET6_ADDRSTRLEN] = {};
  if (inet_pton(AF_INET, copy.c_str(), bytes.data()) == 1)
    return inet_ntop(AF_INET, bytes.data(), printed, sizeof printed);
  if (inet_pton(AF_INET6, copy.c_str(), bytes.data()) != 1) return {};
  constexpr std::array<unsigned char, 12> kMapped{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (std::equal(kMapped.begin(), kMapped.end(), bytes.begin()))
    return inet_ntop(AF_INET, bytes.data() + 12, printed, sizeof printed);
  return inet_ntop(AF_INET6, bytes.data(), printed, sizeof printed);
}

// Entries that are no IP address are dropped without a word.
TrustedProxies::TrustedProxies(const std::vector<std::string> &addresses) {
  for (const std::string &a : addresses)
    if (std::string c = canonicalAddress(a); !c.empty()) addresses_.push_back(std::move(c));
}

bool TrustedProxies::contains(std::string_view address) const {
  const std::string c = canonicalAddress(address);
  return !c.empty() && std::find(addresses_.begin(), addresses_.end(), c) != addresses_.end();
}

std::string clientAddress(std::string_view peer, std::string_view forwarded, const TrustedProxies &trusted) {
  std::string own = canonicalAddress(peer);
  // A peer that does not parse keeps its raw text.
  if (own.empty()) own = std::string(peer);
  if (!trusted.contains(peer)) return own;
  std::string_view rest = forwarded;
  while (!rest.empty()) {
    const std::size_t comma = rest.rfind(',');
    std::string_view entry = comma == std::string_view::npos ? rest : rest.substr(comma + 1);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(0, comma);
    while (!entry.empty() && (entry.front() == ' ' || entry.front() == '\t')) entry.remove_prefix(1);
    while (!entry.empty() && (entry.back() == ' ' || entry.back() == '\t')) entry.remove_suffix(1);
    if (entry.empty()) continue; // "a,,b" and a trailing comma name nobody
    if (trusted.contains(entry)) continue;
    const std::string address = canonicalAddress(entry);
    return address.empty() ? own : address;
  }
  return own;
}

} // namespace nad::server
