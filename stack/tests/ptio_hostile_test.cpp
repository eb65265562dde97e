// Hostile peers: length prefixes of 2^31 and more, lengths above the limit, zero
// lengths, connections that close inside a frame, and garbage.  The layer must
// neither read or write out of bounds nor allocate by the claimed length; it closes
// the offending connection and keeps serving everybody else.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ptio_impl.h"
#include "stack_test_util.h"

namespace {

using stacktest::BigEndian32;
using stacktest::Frame;
using stacktest::HandleGuard;
using stacktest::RawPeer;
using stacktest::ReadOne;

std::string Garbage(std::size_t n) {
  std::mt19937 gen(12345);
  std::string s(n, '\0');
  for (auto& ch : s) ch = static_cast<char>(gen());
  s[0] = 0x7F;  // whatever follows, the first length is far above the limit
  return s;
}

struct HostileCase {
  const char* name;
  std::string bytes;
  bool close_after;                    // the peer closes after sending
  bool layer_closes;                   // the layer must close the connection
  std::vector<std::string> delivered;  // messages that must come through
};

std::vector<HostileCase> HostileCases() {
  const std::uint32_t limit = PTIO_MAX_MESSAGE_LENGTH;
  const std::string at_limit(limit, 'L');
  return {
      {"length 2^31", BigEndian32(0x80000000u) + "abc", false, true, {}},
      {"length 2^32-1", BigEndian32(0xFFFFFFFFu), false, true, {}},
      {"length one above the limit", BigEndian32(limit + 1) + "abc", false, true, {}},
      {"length at the limit", Frame(at_limit), false, false, {at_limit}},
      {"zero length, then a message", BigEndian32(0) + Frame("after"), false, false, {"", "after"}},
      {"message, then closes inside the prefix",
       Frame("before") + std::string("\0\0", 2),
       true,
       false,
       {"before"}},
      {"closes inside the body", BigEndian32(100) + std::string(10, 'b'), true, false, {}},
      {"closes right after the prefix", BigEndian32(1000), true, false, {}},
      {"garbage", Garbage(4096), false, true, {}},
  };
}

// Each hostile peer shares its listener with a well-behaved one, whose message
// must still arrive.
TEST(HostileFrames, ListenerSurvives) {
  for (const auto& c : HostileCases()) {
    SCOPED_TRACE(c.name);
    const int port = stacktest::FreePort();
    const std::string portSpec = std::to_string(port);
    HandleGuard listener;
    ASSERT_EQ(PTio_open(0, portSpec.c_str(), nullptr, PTIO_MODE_LISTENER, 0, listener.out()), 0u);
    RawPeer good(port);
    RawPeer bad(port);
    ASSERT_TRUE(good.connected() && bad.connected());
    // A separate thread sends, so that large rows cannot block this one.
    std::thread sender([&] {
      bad.Send(c.bytes);
      if (c.close_after) bad.Close();
    });
    ASSERT_TRUE(good.Send(Frame("good")));
    std::vector<std::string> expected = c.delivered;
    expected.push_back("good");
    std::vector<std::string> got;
    bool bad_saw_close = false;
    // Drive the listener until every message is in and, where the layer must close
    // the hostile connection, the hostile peer has seen it go.
    for (int i = 0; i < 200; ++i) {
      const auto r = ReadOne(listener.get(), 1);
      if (r.code == 0) {
        got.push_back(r.body);
      } else {
        EXPECT_EQ(r.code, PTIO_NOTHING);
      }
      if (c.layer_closes && !bad_saw_close) bad_saw_close = bad.WaitForEof(10);
      if (got.size() >= expected.size() && (bad_saw_close || !c.layer_closes)) break;
    }
    sender.join();
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_TRUE(got == expected) << got.size() << " messages";
    EXPECT_EQ(bad_saw_close, c.layer_closes);
    // After the peer's close or the layer's, only the good connection is left.
    if (c.layer_closes || c.close_after) {
      ReadOne(listener.get(), 1);
      const int remaining = PTio_getfd(listener.get());
      EXPECT_NE(remaining, 0);
      good.Close();
      ReadOne(listener.get(), 1);
      EXPECT_EQ(PTio_getfd(listener.get()), 0);
    }
  }
}

// On a connection of its own, a hostile frame ends the connection: 851, and the
// handle is gone.
TEST(HostileFrames, ConnectionEnds) {
  const std::vector<std::string> rows = {BigEndian32(0x80000000u),
                                         BigEndian32(PTIO_MAX_MESSAGE_LENGTH + 1), Garbage(64)};
  for (const auto& bytes : rows) {
    const int port = stacktest::FreePort();
    const std::string portSpec = std::to_string(port);
    HandleGuard server;
    ASSERT_EQ(PTio_open(0, portSpec.c_str(), nullptr, PTIO_MODE_SERVER, 0, server.out()), 0u);
    RawPeer peer(port);
    const auto record = stacktest::ReadEventually(server.get());
    ASSERT_EQ(record.code, 0u);
    int fd = -1;
    std::memcpy(&fd, record.body.data(), sizeof fd);
    HandleGuard conn;
    ASSERT_EQ(
        PTio_open(0, reinterpret_cast<const char*>(&fd), nullptr, PTIO_MODE_WRAP, 0, conn.out()),
        0u);
    ASSERT_TRUE(peer.Send(bytes));
    EXPECT_EQ(ReadOne(conn.get(), 5).code, PTIO_PEER_CLOSED);
    EXPECT_EQ(PTio_close(conn.get()), PTIO_BAD_HANDLE);
    EXPECT_TRUE(peer.WaitForEof(5000));
  }
}

}  // namespace
