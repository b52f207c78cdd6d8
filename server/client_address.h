#pragma once
// Whose request it is: the connection's own address, or behind proxies we trust the address
// they say they received it from. Plain functions, tested without a network.
#include <string>
#include <string_view>
#include <vector>

namespace nad::server {

// The address in its one printed form ("::ffff:1.2.3.4" as "1.2.3.4", IPv6 compressed), or
// empty when the text is no IP address.
std::string canonicalAddress(std::string_view text);

// The proxies whose X-Forwarded-For is believed, as given on the command line: each an IP address.
class TrustedProxies {
public:
  TrustedProxies() = default;
  explicit TrustedProxies(const std::vector<std::string> &addresses);
  bool contains(std::string_view address) const;
  bool empty() const { return addresses_.empty(); }

private:
  std::vector<std::string> addresses_; // canonical
};

// The client's address. From an untrusted peer it is the peer, whatever the header says. From a
// trusted one it is the right-most address of X-Forwarded-For (`forwarded`: all its header lines
// joined with commas) that is not itself a trusted proxy: the ones to its left were written by
// the client and may be anything. When that one is no IP address, the peer's.
std::string clientAddress(std::string_view peer, std::string_view forwarded, const TrustedProxies &trusted);

} // namespace nad::server
