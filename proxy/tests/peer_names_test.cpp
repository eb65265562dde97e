// The names of HTTP peers for the access log: a name is looked up once and
// kept; a peer without a name is looked up once per failure window, so that
// the requests after the first never wait for the resolver; the memory of
// failures stays within its bound, and concurrent workers get the right
// answer. The resolver is a counting stand-in, so nothing here depends on the
// machine's name service.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "PeerNames.h"

namespace {

using namespace std::chrono_literals;

sockaddr_in Peer(const char* dotted) {
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  inet_pton(AF_INET, dotted, &peer.sin_addr);
  return peer;
}

using Names = std::map<std::string, std::string>;

// A resolver that knows the names it is given and counts its calls per address.
class FakeResolver {
 public:
  explicit FakeResolver(Names names) : names_(std::move(names)) {}

  PeerNameCache::Resolver Function() {
    return [this](const sockaddr_in& peer) -> std::optional<std::string> {
      char text[INET_ADDRSTRLEN];
      inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
      std::lock_guard<std::mutex> lock(mutex_);
      ++calls_[text];
      auto found = names_.find(text);
      if (found == names_.end()) return std::nullopt;
      return found->second;
    };
  }
  int Calls(const std::string& address) {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_[address];
  }

 private:
  std::map<std::string, std::string> names_;
  std::mutex mutex_;
  std::map<std::string, int> calls_;
};

// ------------------------------------------------------------ one peer, two requests

struct RepeatCase {
  const char* what;
  const char* address;
  std::chrono::seconds failureMemory;
  const char* name;  // expected for both requests
  int calls;         // resolver calls after the two requests
};
const RepeatCase kRepeatCases[] = {
    {"named peer: looked up once, kept", "127.0.0.1", 60s, "localhost", 1},
    {"unnamed peer within the window: looked up once", "127.0.0.7", 60s, "", 1},
    {"unnamed peer, window over: looked up again", "127.0.0.7", 0s, "", 2},
    {"named peer, no failure window: still kept", "127.0.0.1", 0s, "localhost", 1},
};

TEST(PeerNameCache, SecondRequestOfAPeer) {
  for (const RepeatCase& c : kRepeatCases) {
    SCOPED_TRACE(c.what);
    FakeResolver resolver(Names{{"127.0.0.1", "localhost"}});
    PeerNameCache cache(resolver.Function(), c.failureMemory);
    EXPECT_EQ(cache.NameOf(Peer(c.address)), c.name);
    EXPECT_EQ(cache.NameOf(Peer(c.address)), c.name);
    EXPECT_EQ(resolver.Calls(c.address), c.calls);
  }
}

TEST(PeerNameCache, AFailureOfOnePeerDoesNotHideAnother) {
  FakeResolver resolver(Names{{"127.0.0.1", "localhost"}});
  PeerNameCache cache(resolver.Function());
  EXPECT_EQ(cache.NameOf(Peer("127.0.0.7")), "");
  EXPECT_EQ(cache.NameOf(Peer("127.0.0.8")), "");
  EXPECT_EQ(cache.NameOf(Peer("127.0.0.1")), "localhost");
  EXPECT_EQ(resolver.Calls("127.0.0.8"), 1);
  EXPECT_EQ(resolver.Calls("127.0.0.1"), 1);
}

// ------------------------------------------------------------ bounded memory

TEST(PeerNameCache, FailureMemoryKeepsItsBoundByForgettingTheOldest) {
  FakeResolver resolver(Names{});
  PeerNameCache cache(resolver.Function(), 60s, 2);
  for (const char* address : {"127.0.0.11", "127.0.0.12", "127.0.0.13"}) cache.NameOf(Peer(address));
  // Room for two: the first failure made way for the third.
  cache.NameOf(Peer("127.0.0.13"));
  cache.NameOf(Peer("127.0.0.11"));
  EXPECT_EQ(resolver.Calls("127.0.0.13"), 1);
  EXPECT_EQ(resolver.Calls("127.0.0.11"), 2);
}

TEST(PeerNameCache, ManyUnnamedPeersStayWithinTheBound) {
  FakeResolver resolver(Names{});
  constexpr size_t kBound = 16;
  PeerNameCache cache(resolver.Function(), 60s, kBound);
  for (int i = 0; i < 200; ++i) cache.NameOf(Peer(("127.0.1." + std::to_string(i)).c_str()));
  // The last kBound peers are remembered, so asking them again costs no lookup.
  for (int i = 200 - static_cast<int>(kBound); i < 200; ++i) {
    const std::string address = "127.0.1." + std::to_string(i);
    cache.NameOf(Peer(address.c_str()));
    EXPECT_EQ(resolver.Calls(address), 1) << address;
  }
  // One before them was forgotten.
  cache.NameOf(Peer("127.0.1.183"));
  EXPECT_EQ(resolver.Calls("127.0.1.183"), 2);
}

// ------------------------------------------------------------ workers at once

TEST(PeerNameCache, ConcurrentWorkersGetTheRightNames) {
  FakeResolver resolver(Names{{"127.0.0.1", "localhost"}, {"127.0.0.2", "agent"}});
  PeerNameCache cache(resolver.Function());
  const std::vector<std::pair<const char*, const char*>> peers = {
      {"127.0.0.1", "localhost"}, {"127.0.0.2", "agent"}, {"127.0.0.9", ""}};
  constexpr int kThreads = 8;
  constexpr int kRounds = 200;
  std::atomic<int> wrong{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([&] {
      for (int r = 0; r < kRounds; ++r) {
        for (const auto& [address, name] : peers) {
          if (cache.NameOf(Peer(address)) != name) ++wrong;
        }
      }
    });
  }
  for (std::thread& w : workers) w.join();
  EXPECT_EQ(wrong.load(), 0);
  // Only the workers that raced for the first lookup asked the resolver.
  for (const auto& [address, name] : peers) {
    EXPECT_GE(resolver.Calls(address), 1) << address;
    EXPECT_LE(resolver.Calls(address), kThreads) << address;
  }
}

}  // namespace
