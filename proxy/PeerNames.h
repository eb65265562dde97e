// PeerNameCache: the host names of the proxy's HTTP peers, for the peer tag
// of the access log. Private to the library.
//
// A name found by the reverse lookup is kept for good (the host-name cache,
// keyed by the IPv4 address printed with "%ld"). A lookup that found no name
// is remembered too, for a bounded time and in a bounded table, so that with a
// slow or unreachable name service only the first request from an unnamed
// peer waits for the resolver and the ones after it go straight on. The
// resolver runs outside the lock: a slow lookup never holds up the requests
// of other peers. Safe for concurrent use by the workers.
#pragma once

#include <netinet/in.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class HashTable;

class PeerNameCache {
 public:
  using Clock = std::chrono::steady_clock;
  // The name of an IPv4 peer, or nullopt when it has none (or the lookup failed).
  using Resolver = std::function<std::optional<std::string>(const sockaddr_in& peer)>;

  // How long a failed lookup is remembered, and how many are at most.
  static constexpr Clock::duration kFailureMemory = std::chrono::seconds(60);
  static constexpr size_t kMaxFailures = 1024;

  // The reverse lookup of the system's resolver (getnameinfo, name required).
  static std::optional<std::string> SystemResolver(const sockaddr_in& peer);

  explicit PeerNameCache(Resolver resolver = SystemResolver, Clock::duration failureMemory = kFailureMemory,
                         size_t maxFailures = kMaxFailures);
  ~PeerNameCache();
  PeerNameCache(const PeerNameCache&) = delete;
  PeerNameCache& operator=(const PeerNameCache&) = delete;

  // The peer's host name, or "" when it has none. Asks the resolver only for
  // a peer neither named before nor found unnamed within the failure memory.
  std::string NameOf(const sockaddr_in& peer);

 private:
  // Forgets expired failures and, while the table is still full, the oldest.
  void MakeRoomForFailure(Clock::time_point now);

  Resolver resolver_;
  Clock::duration failureMemory_;
  size_t maxFailures_;
  std::mutex mutex_;
  std::unique_ptr<HashTable> names_;  // "%ld" address -> name, never removed
  std::map<uint32_t, Clock::time_point> failures_;  // address -> when it expires
};
