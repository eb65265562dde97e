// Host names of HTTP peers with a memory of failed lookups (see PeerNames.h).
//
// The failure table is a map from address to expiry; room is made only when
// it is full, by dropping expired entries and then the ones that expire
// first, so it never holds more than its bound whatever the peers do.
#include "PeerNames.h"

#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>

#include "HashTable.h"
#include "ProxyUtils.h"

namespace {

constexpr unsigned kNameTableSize = 256;

// The key of the name table: the address as a number printed with "%ld".
std::string KeyOf(uint32_t address) {
  char key[24];
  std::snprintf(key, sizeof key, "%ld", static_cast<long>(address));
  return key;
}

}  // namespace

std::optional<std::string> PeerNameCache::SystemResolver(const sockaddr_in& peer) {
  char host[NI_MAXHOST];
  if (getnameinfo(reinterpret_cast<const sockaddr*>(&peer), sizeof peer, host, sizeof host, nullptr, 0,
                  NI_NAMEREQD) != 0)
    return std::nullopt;
  return std::string(host);
}

PeerNameCache::PeerNameCache(Resolver resolver, Clock::duration failureMemory, size_t maxFailures)
    : resolver_(std::move(resolver)),
      failureMemory_(failureMemory),
      maxFailures_(std::max<size_t>(maxFailures, 1)),
      names_(std::make_unique<HashTable>(kNameTableSize, 3)) {}

PeerNameCache::~PeerNameCache() = default;

std::string PeerNameCache::NameOf(const sockaddr_in& peer) {
  const uint32_t address = ntohl(peer.sin_addr.s_addr);
  const std::string key = KeyOf(address);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (const char* cached = static_cast<const char*>(names_->RetrieveEntry(key.c_str()))) return cached;
    auto failed = failures_.find(address);
    if (failed != failures_.end()) {
      if (Clock::now() < failed->second) return "";
      failures_.erase(failed);
    }
  }
  std::optional<std::string> name = resolver_(peer);
  std::lock_guard<std::mutex> lock(mutex_);
  if (!name) {
    const Clock::time_point now = Clock::now();
    if (failures_.find(address) == failures_.end()) MakeRoomForFailure(now);
    failures_[address] = now + failureMemory_;
    return "";
  }
  if (names_->RetrieveEntry(key.c_str()) == nullptr) names_->AddEntry(_strdup(key.c_str()), _strdup(name->c_str()));
  return *name;
}

void PeerNameCache::MakeRoomForFailure(Clock::time_point now) {
  if (failures_.size() < maxFailures_) return;
  std::erase_if(failures_, [now](const auto& entry) { return entry.second <= now; });
  while (failures_.size() >= maxFailures_) {
    auto oldest = std::min_element(failures_.begin(), failures_.end(),
                                   [](const auto& a, const auto& b) { return a.second < b.second; });
    failures_.erase(oldest);
  }
}
