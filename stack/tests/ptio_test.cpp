// Transport I/O over real loopback sockets: framing across partial arrivals, the
// send queue, waiting, listeners with many connections, owner identifiers, the
// loop-back and raw devices, connection servers and invalid handles.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "dispatcher_impl.h"
#include "ptio_impl.h"
#include "stack_test_util.h"

namespace {

using stacktest::BigEndian32;
using stacktest::Frame;
using stacktest::HandleGuard;
using stacktest::RawPeer;
using stacktest::ReadEventually;
using stacktest::ReadOne;

// A read-only listener on a fresh port.
class ListenerTest : public ::testing::Test {
 protected:
  // Each test gets a fresh port from FreePort and a listener on it. Because the open is ASSERTed
  // in SetUp, a failed open ends the test before its body runs.
  void SetUp() override {
    port_ = stacktest::FreePort();
    spec_ = std::to_string(port_);
    ASSERT_EQ(PTio_open(0, spec_.c_str(), nullptr, PTIO_MODE_LISTENER, 0, listener_.out()), 0u);
  }
  int port_ = 0;
  // The decimal text of port_, in the form PTio_open takes as a port spec.
  std::string spec_;
  // Closes the listener when the fixture is destroyed; a test that closed it already leaves a
  // handle the guard's close ignores.
  HandleGuard listener_;
};

// ----------------------------------------------------------------- framing

struct ChunkCase {
  const char* name;
  std::vector<std::string> messages;
  // Absolute offsets into the concatenated frames, in increasing order. The test appends the
  // stream's full length as a final cut, so an empty list sends everything in one piece.
  std::vector<std::size_t> cuts;  // byte offsets at which the stream is split
};

// A frame is a 4-byte prefix plus the body. So "0123456789" frames to 14 bytes, cut 4 delivers
// only its prefix, and cuts 2, 4 and 7 split both prefix and body. "first" frames to 9 bytes, so 9
// + 3 lands inside the second frame's prefix. With "a", "" and "b" the frames are 5, 4 and 5
// bytes, so cut 5 ends the first frame and cut 7 splits the empty message's prefix.
const ChunkCase kChunkCases[] = {
    {"prefix, then body", {"0123456789"}, {4}},
    {"prefix split, body split", {"0123456789"}, {2, 4, 7}},
    {"one byte at a time", {"abcdef"}, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
    {"whole frame at once", {"0123456789"}, {}},
    {"second message split after the first", {"first", "second"}, {9 + 3}},
    {"two frames in one piece", {"one", "two"}, {}},
    {"empty message between two", {"a", "", "b"}, {5, 7}},
};

// A message whose prefix (or part of it) arrives without its body gives 976, and
// later calls complete it without losing or reordering bytes.
TEST_F(ListenerTest, PartialFramesCompleteLater) {
  for (const auto& c : kChunkCases) {
    SCOPED_TRACE(c.name);
    std::string stream;
    // ends[k] is the stream offset just past message k's frame.
    std::vector<std::size_t> ends;
    for (const auto& m : c.messages) {
      stream += Frame(m);
      ends.push_back(stream.size());
    }
    std::vector<std::size_t> cuts = c.cuts;
    // The last cut at the stream's end makes sure every byte is sent and every message can
    // complete.
    cuts.push_back(stream.size());
    RawPeer peer(port_);
    ASSERT_TRUE(peer.connected());
    std::size_t sent = 0;
    std::size_t next = 0;
    for (std::size_t cut : cuts) {
      // Sends only the bytes between the previous cut and this one.
      ASSERT_TRUE(peer.Send(std::string_view(stream).substr(sent, cut - sent)));
      sent = cut;
      // Only messages whose frame ended within the bytes sent so far may be read. next carries
      // over between cuts, so each message is read once and in order.
      for (; next < ends.size() && ends[next] <= sent; ++next) {
        const auto got = ReadEventually(listener_.get());
        ASSERT_EQ(got.code, 0u);
        EXPECT_EQ(got.body, c.messages[next]);
        // Every completed message comes with a buffer, even an empty one.
        EXPECT_TRUE(got.had_buffer);
      }
      // Once the completed messages are drained, a zero-timeout read must find nothing and hand
      // out no buffer, so a partial frame never comes out early.
      const auto none = ReadOne(listener_.get(), 0);
      EXPECT_EQ(none.code, PTIO_NOTHING);
      EXPECT_FALSE(none.had_buffer);
    }
  }
}

// ----------------------------------------------------------------- send queue

// Messages given while the socket cannot take more wait in the send queue, leave in
// the order given and arrive in that order, whole.
TEST_F(ListenerTest, QueuedMessagesLeaveAndArriveInOrder) {
  HandleGuard conn;
  ASSERT_EQ(PTio_open(0, spec_.c_str(), "127.0.0.1", PTIO_MODE_WRITE, 0, conn.out()), 0u);
  const int fd = PTio_getfd(conn.get());
  // With SO_SNDBUF cut to 64 KiB, the 12 MiB message outgrows what the socket takes, so the layer
  // has to keep the rest in its send queue.
  const int small = 64 * 1024;
  ASSERT_EQ(::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);

  std::string big(12 * 1024 * 1024, '\0');
  // The byte value shifts with position and every 4096 bytes, so a lost, repeated or reordered
  // chunk changes the bytes received.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 4096);
  const std::vector<std::string> messages = {big, "second", "third"};
  std::size_t queued_before = 0;
  for (const auto& m : messages) {
    PTio_wrmsg w{static_cast<unsigned>(m.size()), m.data()};
    ASSERT_EQ(PTio_access(conn.get(), PTIO_WRITE, &w), 0u);
    // The queue must grow after each write, including the two short ones. That shows they waited
    // behind the big message instead of going ahead of it.
    const std::size_t queued = parlane::ptio::pending_bytes(fd);
    ASSERT_GT(queued, queued_before) << "the socket took everything: nothing was queued";
    queued_before = queued;
  }
  for (const auto& m : messages) {
    // 2000 attempts, instead of the default 50, give the 12 MiB message time to arrive.
    const auto got = ReadEventually(listener_.get(), 2000);
    ASSERT_EQ(got.code, 0u);
    ASSERT_EQ(got.body.size(), m.size());
    // Comparing with == gives a boolean result, so a mismatch does not print two 12 MiB strings.
    EXPECT_TRUE(got.body == m);
  }
  // Once all three have arrived, nothing for fd remains queued.
  EXPECT_EQ(parlane::ptio::pending_bytes(fd), 0u);
}

// A peer that stops reading cannot make the layer buffer without bound.
TEST_F(ListenerTest, PendingDataIsCapped) {
  HandleGuard conn;
  ASSERT_EQ(PTio_open(0, spec_.c_str(), "127.0.0.1", PTIO_MODE_WRITE, 0, conn.out()), 0u);
  const std::string chunk(8 * 1024 * 1024, 'x');
  PTio_wrmsg w{static_cast<unsigned>(chunk.size()), chunk.data()};
  unsigned r = 0;
  int writes = 0;
  // The listener is never read while 8 MiB chunks are written. The loop stops at the first
  // non-zero code, or after 20 writes (160 MiB); in that case r is still 0 and the expectation
  // fails.
  while (r == 0 && writes < 20) {
    r = PTio_access(conn.get(), PTIO_WRITE, &w);
    ++writes;
  }
  EXPECT_EQ(r, PTIO_NO_MEMORY);
  // The refused write must leave the queue at or below PTIO_MAX_PENDING_BYTES.
  EXPECT_LE(parlane::ptio::pending_bytes(PTio_getfd(conn.get())), PTIO_MAX_PENDING_BYTES);
}

// ----------------------------------------------------------------- waiting

TEST_F(ListenerTest, SelectTimeoutZeroWithNothingReadable) {
  // ready starts as a non-null value (the fixture's address, never dereferenced), so the test can
  // see the call overwrite it with nullptr.
  PTio_device* ready = reinterpret_cast<PTio_device*>(this);
  EXPECT_EQ(PTio_select(0, &ready, 1, listener_.get()), PTIO_NOTHING);
  EXPECT_EQ(ready, nullptr);
  ready = reinterpret_cast<PTio_device*>(this);
  PTio_device* handles[] = {listener_.get()};
  // The array form must behave like the variadic PTio_select.
  EXPECT_EQ(PTio_select_array(0, &ready, 1, handles), PTIO_NOTHING);
  EXPECT_EQ(ready, nullptr);
}

TEST_F(ListenerTest, SelectCodes) {
  HandleGuard writer;
  ASSERT_EQ(PTio_open(0, spec_.c_str(), nullptr, PTIO_MODE_WRITE, 0, writer.out()), 0u);
  HandleGuard closed;
  // A loop-back device (class 6) that is opened and then closed at once leaves a handle value that
  // is no longer valid.
  ASSERT_EQ(PTio_open(6, nullptr, nullptr, PTIO_MODE_READ_WRITE, 0, closed.out()), 0u);
  PTio_device* stale = closed.get();
  ASSERT_EQ(PTio_close(stale), 0u);
  struct Row {
    const char* name;
    int timeout;
    std::vector<PTio_device*> handles;
    unsigned code;
  };
  // With no handles and a time-out of 5, the call returns 0. A write-only connection fails the
  // whole call even after a valid listener, so each handle in the list is checked.
  const Row rows[] = {
      {"no handles", 5, {}, 0},
      {"closed handle", 0, {stale}, PTIO_BAD_HANDLE},
      {"null handle", 0, {nullptr}, PTIO_BAD_HANDLE},
      {"write-only connection", 0, {writer.get()}, PTIO_BAD_MODE},
      {"listener, then write-only", 0, {listener_.get(), writer.get()}, PTIO_BAD_MODE},
      {"negative time-out other than -1", -2, {listener_.get()}, PTIO_WAIT_FAILED},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    PTio_device* ready = reinterpret_cast<PTio_device*>(this);
    std::vector<PTio_device*> hs = row.handles;
    EXPECT_EQ(PTio_select_array(row.timeout, &ready, static_cast<int>(hs.size()), hs.data()),
              row.code);
    // ready is checked only on success; on failure its value is left unexamined.
    if (row.code == 0) {
      EXPECT_EQ(ready, nullptr);
    }
  }
}

// The ready handle is the one with a message, whatever its place in the list.
TEST_F(ListenerTest, SelectStoresTheReadyHandle) {
  // A loop-back device returns on the same handle what was written to it, so one write makes it
  // readable.
  HandleGuard loop;
  ASSERT_EQ(PTio_open(6, nullptr, nullptr, PTIO_MODE_READ_WRITE, 0, loop.out()), 0u);
  const std::string body = "ping";
  PTio_wrmsg w{static_cast<unsigned>(body.size()), body.data()};
  ASSERT_EQ(PTio_access(loop.get(), PTIO_WRITE, &w), 0u);
  PTio_device* ready = nullptr;
  // Only the second handle has data, so the stored handle must be the loop-back one and not simply
  // the first in the list.
  ASSERT_EQ(PTio_select(5, &ready, 2, listener_.get(), loop.get()), 0u);
  EXPECT_EQ(ready, loop.get());
  // Ready again at once: the completed message is still buffered.
  ready = nullptr;
  ASSERT_EQ(PTio_select(0, &ready, 2, listener_.get(), loop.get()), 0u);
  EXPECT_EQ(ready, loop.get());
  const auto got = ReadOne(loop.get(), 0);
  ASSERT_EQ(got.code, 0u);
  EXPECT_EQ(got.body, body);
}

// ----------------------------------------------------------------- listener entries

// Connections beyond the 16th are served like the first ones.
TEST_F(ListenerTest, SeventeenthAndLaterConnections) {
  // Twenty connections are four beyond the sixteen the test is about.
  constexpr int kPeers = 20;
  std::vector<std::unique_ptr<RawPeer>> peers;
  std::set<std::string> expected;
  for (int i = 0; i < kPeers; ++i) {
    peers.push_back(std::make_unique<RawPeer>(port_));
    ASSERT_TRUE(peers.back()->connected());
    // Accept each before the next connects, so the entries fill in order.
    EXPECT_EQ(ReadOne(listener_.get(), 0).code, PTIO_NOTHING);
  }
  for (int round = 0; round < 2; ++round) {
    std::set<std::string> got;
    std::set<std::pair<unsigned, unsigned>> owners;
    // Sending in the reverse order of connecting makes the later entries carry data first.
    for (int i = kPeers - 1; i >= 0; --i) {
      ASSERT_TRUE(
          peers[i]->Send(Frame("peer " + std::to_string(i) + " round " + std::to_string(round))));
      expected.insert("peer " + std::to_string(i) + " round " + std::to_string(round));
    }
    for (int i = 0; i < kPeers; ++i) {
      // The order of arrival across peers is not checked; only the set of bodies is.
      const auto r = ReadEventually(listener_.get());
      ASSERT_EQ(r.code, 0u);
      got.insert(r.body);
      EXPECT_EQ(r.sender.marker, PTIO_OWNER_MARKER);
      // Twenty distinct (fd, generation) pairs show that each connection has its own owner
      // identity.
      owners.insert({r.sender.fd, r.sender.generation});
    }
    for (const auto& g : got) EXPECT_EQ(expected.count(g), 1u) << g;
    EXPECT_EQ(got.size(), static_cast<std::size_t>(kPeers));
    EXPECT_EQ(owners.size(), static_cast<std::size_t>(kPeers));
    // Clearing expected keeps the second round from accepting a message left over from the first.
    expected.clear();
  }
}

// ----------------------------------------------------------------- owners

TEST_F(ListenerTest, TaskActiveAfterPeerCloses) {
  RawPeer peer(port_);
  ASSERT_TRUE(peer.Send(Frame("alive")));
  const auto got = ReadEventually(listener_.get());
  ASSERT_EQ(got.code, 0u);
  const PTio_owner owner = got.sender;
  EXPECT_EQ(PTio_task_active(&owner), 1);
  EXPECT_NE(PTio_getfd(listener_.get()), 0);

  peer.Close();
  // The listener's read notices the closed peer and reports PTIO_NOTHING, not an error. Only after
  // this read does the owner stop being active.
  EXPECT_EQ(ReadEventually(listener_.get(), 3).code, PTIO_NOTHING);  // the read sees the close
  EXPECT_EQ(PTio_task_active(&owner), 0);
  EXPECT_EQ(PTio_getfd(listener_.get()), 0);  // the entry is gone
}

// An owner counts as active only while marker, generation and fd all match a live handle. Changing
// any one of them, passing nullptr or closing the handle gives 0.
TEST(TaskActive, Rows) {
  HandleGuard loop;
  ASSERT_EQ(PTio_open(6, nullptr, nullptr, PTIO_MODE_READ_WRITE, 0, loop.out()), 0u);
  PTio_owner live{};
  PTio_getowner(loop.get(), &live);
  PTio_owner wrong_marker = live;
  wrong_marker.marker = 0x5556;
  PTio_owner old_generation = live;
  old_generation.generation += 1000;
  PTio_owner other_fd = live;
  // The sum is cast back to unsigned short to match the type of the fd field.
  other_fd.fd = static_cast<unsigned short>(other_fd.fd + 200);
  EXPECT_EQ(PTio_task_active(&live), 1);
  EXPECT_EQ(PTio_task_active(&wrong_marker), 0);
  EXPECT_EQ(PTio_task_active(&old_generation), 0);
  EXPECT_EQ(PTio_task_active(&other_fd), 0);
  EXPECT_EQ(PTio_task_active(nullptr), 0);
  ASSERT_EQ(PTio_close(loop.get()), 0u);
  EXPECT_EQ(PTio_task_active(&live), 0);
}

// A write-only connection is never read; its owner still stops being active once
// the other side has gone.
TEST_F(ListenerTest, WriteOnlyConnectionSeesPeerGo) {
  HandleGuard conn;
  ASSERT_EQ(PTio_open(0, spec_.c_str(), nullptr, PTIO_MODE_WRITE, 0, conn.out()), 0u);
  PTio_owner owner{};
  PTio_getowner(conn.get(), &owner);
  // One read of the listener accepts the connection, so the listening side has an entry to close
  // later.
  ASSERT_EQ(ReadOne(listener_.get(), 0).code, PTIO_NOTHING);  // accepts it
  EXPECT_EQ(PTio_task_active(&owner), 1);
  // The write-only side is never read, so PTio_task_active itself has to notice the closed peer.
  // It is polled up to 500 times, 10 ms apart, about five seconds in all.
  ASSERT_EQ(PTio_close(listener_.get()), 0u);
  int active = 1;
  for (int i = 0; i < 500 && active == 1; ++i) {
    active = PTio_task_active(&owner);
    if (active == 1) ::usleep(10000);
  }
  EXPECT_EQ(active, 0);
}

// ----------------------------------------------------------------- invalid handles

TEST_F(ListenerTest, ClosingTwice) {
  // The handle is closed directly; the guard's close in the destructor then meets an
  // already-closed handle, which it ignores.
  PTio_device* h = listener_.get();
  ASSERT_EQ(PTio_close(h), 0u);
  EXPECT_EQ(PTio_close(h), PTIO_BAD_HANDLE);
  PTio_rdmsg m{};
  // On a closed handle, reads and PTIO_NOP fail with PTIO_BAD_MODE rather than PTIO_BAD_HANDLE.
  EXPECT_EQ(PTio_access(h, PTIO_READ, &m), PTIO_BAD_MODE);
  EXPECT_EQ(PTio_access(h, PTIO_NOP, &m), PTIO_BAD_MODE);
  EXPECT_EQ(PTio_getfd(h), 0);
  // o is prefilled with 1, 2 and 3, so a marker still equal to 1 shows PTio_getowner wrote nothing
  // for a closed handle.
  PTio_owner o{1, 2, 3};
  PTio_getowner(h, &o);
  EXPECT_EQ(o.marker, 1);
  PTio_device* ready = nullptr;
  EXPECT_EQ(PTio_select(0, &ready, 1, h), PTIO_BAD_HANDLE);
  // The port is free again.
  HandleGuard again;
  // Opening the same port again succeeds, showing the close released the listening socket.
  EXPECT_EQ(PTio_open(0, spec_.c_str(), nullptr, PTIO_MODE_LISTENER, 0, again.out()), 0u);
}

TEST(Open, UnsupportedArguments) {
  struct Row {
    const char* name;
    unsigned dev_class;
    unsigned mode;
    unsigned variant;
    unsigned code;
  };
  // Every row passes "NoSuchPortName". Only the loop-back device (class 6, mode 3) succeeds, since
  // it does not need the spec. Variant 1 is refused with PTIO_UNSUPPORTED even though the name is
  // unknown.
  const Row rows[] = {
      {"class 1", 1, 0, 0, PTIO_UNSUPPORTED},
      {"class 6, mode 0", 6, 0, 0, PTIO_UNSUPPORTED},
      {"variant 1", 0, 0, 1, PTIO_UNSUPPORTED},
      {"variant 3", 4, 1, 3, PTIO_UNSUPPORTED},
      {"unknown port name", 0, 0, 0, PTIO_NO_SERVICE},
      {"loop-back device", 6, 3, 0, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    PTio_device* h = nullptr;
    EXPECT_EQ(PTio_open(row.dev_class, "NoSuchPortName", nullptr, row.mode, row.variant, &h),
              row.code);
    // h must be null exactly when the open failed.
    EXPECT_EQ(h == nullptr, row.code != 0);
    // Closing h in every row releases the loop-back device the last row opens.
    PTio_close(h);
  }
  // A null output pointer is refused, even with arguments that otherwise open a loop-back device.
  EXPECT_EQ(PTio_open(6, nullptr, nullptr, 3, 0, nullptr), PTIO_UNSUPPORTED);
}

TEST(Open, ConnectFailsWithoutListener) {
  // Nothing listens on a port fresh from FreePort, so the connect fails.
  const std::string portText = std::to_string(stacktest::FreePort());
  PTio_device* h = nullptr;
  EXPECT_EQ(PTio_open(0, portText.c_str(), "127.0.0.1", PTIO_MODE_WRITE, 0, &h), PTIO_SOCKET_FAILED);
  EXPECT_EQ(h, nullptr);
}

TEST_F(ListenerTest, ModesThatMayNotSendOrRead) {
  HandleGuard silent;
  // Mode 2 gives a connection that may neither write nor read. A listener may not write, and
  // access code 2 is unsupported. PTIO_NOP with a null message succeeds.
  ASSERT_EQ(PTio_open(0, spec_.c_str(), nullptr, 2, 0, silent.out()), 0u);
  const std::string body = "x";
  PTio_wrmsg w{1, body.data()};
  PTio_rdmsg m{};
  EXPECT_EQ(PTio_access(silent.get(), PTIO_WRITE, &w), PTIO_BAD_MODE);
  EXPECT_EQ(PTio_access(silent.get(), PTIO_READ, &m), PTIO_BAD_MODE);
  EXPECT_EQ(PTio_access(listener_.get(), PTIO_WRITE, &w), PTIO_BAD_MODE);
  EXPECT_EQ(PTio_access(listener_.get(), 2, &m), PTIO_UNSUPPORTED);
  EXPECT_EQ(PTio_access(listener_.get(), PTIO_NOP, nullptr), 0u);
}

// ----------------------------------------------------------------- other devices

TEST(LoopbackDevice, MessagesComeBackInOrder) {
  HandleGuard loop;
  ASSERT_EQ(PTio_open(6, nullptr, nullptr, PTIO_MODE_READ_WRITE, 0, loop.out()), 0u);
  // An empty message and a 100000-byte one sit between two short ones, to check order and sizes
  // together.
  const std::vector<std::string> messages = {"one", "", std::string(100000, 'z'), "four"};
  for (const auto& m : messages) {
    PTio_wrmsg w{static_cast<unsigned>(m.size()), m.data()};
    ASSERT_EQ(PTio_access(loop.get(), PTIO_WRITE, &w), 0u);
  }
  for (const auto& m : messages) {
    const auto got = ReadEventually(loop.get());
    ASSERT_EQ(got.code, 0u);
    EXPECT_EQ(got.body, m);
    EXPECT_TRUE(got.had_buffer);  // an empty message still gets a buffer
  }
  // After all four messages, the device has nothing left.
  EXPECT_EQ(ReadOne(loop.get(), 0).code, PTIO_NOTHING);
}

// A connection server hands out accepted descriptors; wrapped (mode 7) they carry
// framed messages both ways.
TEST(ConnectionServer, AcceptedDescriptorCarriesMessages) {
  const int port = stacktest::FreePort();
  const std::string portText = std::to_string(port);
  HandleGuard server;
  ASSERT_EQ(PTio_open(0, portText.c_str(), nullptr, PTIO_MODE_SERVER, 0, server.out()), 0u);
  // Before any client connects, a zero-timeout read on the server reports nothing.
  EXPECT_EQ(ReadOne(server.get(), 0).code, PTIO_NOTHING);
  RawPeer peer(port);
  ASSERT_TRUE(peer.connected());
  const auto record = ReadEventually(server.get());
  ASSERT_EQ(record.code, 0u);
  // The record is 20 bytes; its first sizeof(int) bytes hold the accepted descriptor, and the rest
  // are not examined here.
  ASSERT_EQ(record.body.size(), 20u);
  int fd = -1;
  std::memcpy(&fd, record.body.data(), sizeof fd);
  // A descriptor above 2 cannot be standard input, output or error.
  ASSERT_GT(fd, 2);
  HandleGuard conn;
  // For class 2 in PTIO_MODE_WRAP, the spec argument is the address of the int descriptor, not
  // text.
  ASSERT_EQ(
      PTio_open(2, reinterpret_cast<const char*>(&fd), nullptr, PTIO_MODE_WRAP, 0, conn.out()), 0u);
  ASSERT_TRUE(peer.Send(Frame("to the server")));
  const auto got = ReadEventually(conn.get());
  ASSERT_EQ(got.code, 0u);
  EXPECT_EQ(got.body, "to the server");
  const std::string reply = "to the peer";
  PTio_wrmsg w{static_cast<unsigned>(reply.size()), reply.data()};
  ASSERT_EQ(PTio_access(conn.get(), PTIO_WRITE, &w), 0u);
  std::string back;
  // The peer reads the reply as a length-prefixed frame, so writes on the wrapped descriptor are
  // framed.
  ASSERT_TRUE(peer.ReadFrame(back, 5000));
  EXPECT_EQ(back, reply);
  // The peer goes: the read reports 851 and the layer has closed the handle.
  peer.Close();
  // After the peer goes, a read reports PTIO_PEER_CLOSED. The layer has then closed the handle
  // itself, so an explicit close returns PTIO_BAD_HANDLE.
  EXPECT_EQ(ReadOne(conn.get(), 5).code, PTIO_PEER_CLOSED);
  EXPECT_EQ(PTio_close(conn.get()), PTIO_BAD_HANDLE);
}

TEST(RawDevice, BytesPassUnframed) {
  int to_raw[2];
  // to_raw[0] is the pipe's read end and to_raw[1] its write end; each gets its own raw device.
  ASSERT_EQ(::pipe(to_raw), 0);
  HandleGuard reader;
  ASSERT_EQ(PTio_make_device(to_raw[0], reader.out()), 0u);
  HandleGuard writer;
  ASSERT_EQ(PTio_make_device(to_raw[1], writer.out()), 0u);
  EXPECT_EQ(ReadOne(reader.get(), 0).code, PTIO_NOTHING);
  const std::string bytes = "no length prefix";
  PTio_wrmsg w{static_cast<unsigned>(bytes.size()), bytes.data()};
  // The bytes cross the pipe without a length prefix and come back exactly as written.
  ASSERT_EQ(PTio_access(writer.get(), PTIO_WRITE, &w), 0u);
  const auto got = ReadEventually(reader.get());
  ASSERT_EQ(got.code, 0u);
  EXPECT_EQ(got.body, bytes);
  // Longer input comes in pieces of at most 4095 bytes.
  const std::string big(5000, 'q');
  PTio_wrmsg w2{static_cast<unsigned>(big.size()), big.data()};
  ASSERT_EQ(PTio_access(writer.get(), PTIO_WRITE, &w2), 0u);
  // 5000 bytes arrive as 4095 and then 905.
  EXPECT_EQ(ReadEventually(reader.get()).body.size(), 4095u);
  EXPECT_EQ(ReadEventually(reader.get()).body.size(), 5000u - 4095u);
  // A negative descriptor is refused.
  EXPECT_EQ(PTio_make_device(-1, reader.out()), PTIO_UNSUPPORTED);
}

TEST(LastConnectedPeer, DottedAddress) {
  const int port = stacktest::FreePort();
  const std::string portText = std::to_string(port);
  HandleGuard listener;
  ASSERT_EQ(PTio_open(0, portText.c_str(), nullptr, PTIO_MODE_LISTENER, 0, listener.out()), 0u);
  RawPeer peer(port);
  ASSERT_TRUE(peer.Send(Frame("hi")));
  ASSERT_EQ(ReadEventually(listener.get()).code, 0u);
  const char* addr = GetLastConnectedPeerAddr();
  ASSERT_NE(addr, nullptr);
  EXPECT_STREQ(addr, "127.0.0.1");
}

// PTio_cleanup closes the layer's descriptors; the handles no longer hold them, so
// closing such a handle later leaves alone whatever reuses the numbers.
TEST(Cleanup, ClosesDescriptorsAndDetachesHandles) {
  HandleGuard loop;
  ASSERT_EQ(PTio_open(6, nullptr, nullptr, PTIO_MODE_READ_WRITE, 0, loop.out()), 0u);
  PTio_owner owner{};
  PTio_getowner(loop.get(), &owner);
  const int fd = PTio_getfd(loop.get());
  ASSERT_LE(fd, 128);
  // After cleanup, the descriptor is closed (fcntl fails) and the owner is no longer active.
  EXPECT_EQ(PTio_cleanup(), 0);
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
  EXPECT_EQ(PTio_task_active(&owner), 0);
  int reused[2];
  // The new pipe may take the freed descriptor numbers. Closing the stale handle must return 0 and
  // leave both pipe ends open.
  ASSERT_EQ(::pipe(reused), 0);
  EXPECT_EQ(PTio_close(loop.get()), 0u);
  EXPECT_NE(::fcntl(reused[0], F_GETFD), -1);
  EXPECT_NE(::fcntl(reused[1], F_GETFD), -1);
  ::close(reused[0]);
  ::close(reused[1]);
}

// With a small connection table, connections beyond it are refused (closed at
// once) and a freed entry takes the next one.  Runs in a fresh process, because the
// table is sized once, when the first device is opened.
TEST(ConnectionTable, FullTableRefusesConnections) {
  // The "threadsafe" death-test style runs the test in a newly started process. That process opens
  // its first device after maxNumberOfConnections is set to 3.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Every check feeds ok, and the child exits 0 only if all held. The listener, a and b take the
  // three entries, so the next connection is closed at once and a loop-back open fails with
  // PTIO_TABLE_FULL. Closing a frees an entry, which d then takes.
  EXPECT_EXIT(
      {
        maxNumberOfConnections = 3;
        const int port = stacktest::FreePort();
        const std::string portText = std::to_string(port);
        PTio_device* listener = nullptr;  // entry 1
        bool ok = PTio_open(0, portText.c_str(), nullptr, PTIO_MODE_LISTENER, 0, &listener) == 0;
        RawPeer a(port);  // entry 2
        ok = ok && ReadOne(listener, 0).code == PTIO_NOTHING;
        RawPeer b(port);  // entry 3
        ok = ok && ReadOne(listener, 0).code == PTIO_NOTHING;
        RawPeer refused(port);
        ok = ok && ReadOne(listener, 0).code == PTIO_NOTHING;
        ok = ok && refused.WaitForEof(5000);
        PTio_device* loop = nullptr;
        ok = ok && PTio_open(6, nullptr, nullptr, PTIO_MODE_READ_WRITE, 0, &loop) == PTIO_TABLE_FULL;
        ok = ok && loop == nullptr;
        a.Close();
        ok = ok && ReadEventually(listener, 3).code == PTIO_NOTHING;  // a's entry is freed
        RawPeer d(port);
        ok = ok && d.Send(Frame("d is in"));
        const auto got = ReadEventually(listener);
        ok = ok && got.code == 0 && got.body == "d is in";
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// ----------------------------------------------------------------- stand-ins

// Without the OSI services, the library's stand-in handlers take the messages of
// their queues (and release the payloads).
TEST(StandInHandlers, TakeTheirMessages) {
  // Starting from a reset dispatcher with Kill_Stack cleared means only this test's three messages
  // are queued.
  parlane::stack::reset_dispatcher();
  Kill_Stack = 0;
  const std::pair<int, int> pairs[] = {{0, 0}, {0, 3}, {3, 1}};  // MIB, ACSE, replication queues
  for (auto [c, p] : pairs) {
    unsigned short link = 0;
    ASSERT_EQ(MB_GetLink(&link, c, p), 0u);
    MB_MsgHeader h{};
    // Each link gets a zeroed header and the 5-byte payload "hello".
    ASSERT_EQ(Lnk_Wrt(link, &h, 5, "hello"), 0u);
  }
  ASSERT_EQ(parlane::stack::dispatcher().queued, 3u);
  // With every queue served and no listeners, the wait fails and dispatch returns.
  EXPECT_EQ(dispatch(), PTIO_BAD_HANDLE);
  // The handlers took all three messages, leaving none queued.
  EXPECT_EQ(parlane::stack::dispatcher().queued, 0u);
  // Resetting again leaves an empty dispatcher for later tests.
  parlane::stack::reset_dispatcher();
}

}  // namespace
