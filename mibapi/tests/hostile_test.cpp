// The MIB API against a MIB that misbehaves: frames that are too short, object
// identifier counts that run past the message, texts without terminators, length
// prefixes of 2^31 and more, connections that close in the middle of a frame,
// result codes that are 0 or do not fit.  The fake MIB uses raw sockets in a
// thread of its own; the library runs in the test's main thread.  Nothing here may
// crash, read past a buffer (see the valgrind run) or hang.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "mibapi.h"
#include "standin.h"

namespace {

std::string le32(std::uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

std::string be32(std::uint32_t v) {
  const std::uint32_t n = htonl(v);
  return std::string(reinterpret_cast<const char*>(&n), 4);
}

// A 28-byte header.
std::string header(int type, int response, std::uint32_t invoke, std::uint32_t connection, std::uint32_t count) {
  std::string h;
  h += static_cast<char>(type);
  h += static_cast<char>(MIB_MSG_VERSION);
  h += static_cast<char>(response);
  h += '\0';
  h += le32(invoke) + le32(connection) + le32(count) + le32(0) + std::string(8, '\0');
  return h;
}

std::string confirmation(std::uint32_t invoke, std::uint32_t connection_id = 7) {
  std::string h = header(MIB_MSG_CONNECT_CONFIRM, 0, 0, connection_id, invoke);
  return h;
}

// The fake MIB's side of one application.
struct Peer {
  int from_app = -1;  // the application's write-only connection
  int to_v2 = -1;     // to its variant-2 listener
  int to_v0 = -1;     // to its variant-0 listener
  std::uint32_t connect_invoke = 0;
  int v0_port = 0;
  int v2_port = 0;

  static void raw(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  }
  static void frame(int fd, const std::string& body) { raw(fd, be32(static_cast<std::uint32_t>(body.size())) + body); }

  static bool read_exact(int fd, char* out, std::size_t n, int seconds) {
    std::size_t got = 0;
    while (got < n) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, seconds * 1000) <= 0) return false;
      const ssize_t r = ::recv(fd, out + got, n - got, 0);
      if (r <= 0) return false;
      got += static_cast<std::size_t>(r);
    }
    return true;
  }
  // One frame from the application, or nothing within `seconds`.
  std::optional<std::string> read_frame(int seconds = 10) const {
    char prefix[4];
    if (!read_exact(from_app, prefix, 4, seconds)) return std::nullopt;
    std::uint32_t n;
    std::memcpy(&n, prefix, 4);
    n = ntohl(n);
    if (n > (1u << 20)) return std::nullopt;
    std::string body(n, '\0');
    if (!read_exact(from_app, body.data(), n, seconds)) return std::nullopt;
    return body;
  }

  static int connect_to(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }
};

// A fake MIB listening on a port of its own, running one script for one application.
class FakeMib {
 public:
  using Script = std::function<void(Peer&)>;

  FakeMib() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener_, 8);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = std::to_string(ntohs(a.sin_port));
  }
  ~FakeMib() {
    finish();
    ::close(listener_);
  }
  const std::string& port() const { return port_; }

  // Accepts the application, reads its connect message, connects to its listeners,
  // then runs the script; the sockets stay open until finish().
  void run(Script script) {
    thread_ = std::thread([this, script = std::move(script)] {
      Peer p;
      pollfd w{listener_, POLLIN, 0};
      if (::poll(&w, 1, 10000) <= 0) return;
      p.from_app = ::accept(listener_, nullptr, nullptr);
      if (const auto c = p.read_frame(); c && c->size() >= 28) {
        p.connect_invoke = static_cast<unsigned char>((*c)[12]) | (static_cast<unsigned char>((*c)[13]) << 8);
        const std::string own = c->substr(28, static_cast<unsigned char>((*c)[9]));
        p.v0_port = std::stoi(own.substr(0, own.find('.')));
        p.v2_port = std::stoi(own.substr(own.find('.') + 1));
        p.to_v2 = Peer::connect_to(p.v2_port);
        p.to_v0 = Peer::connect_to(p.v0_port);
        script(p);
      }
      while (!done_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      for (int fd : {p.from_app, p.to_v2, p.to_v0}) {
        if (fd >= 0) ::close(fd);
      }
    });
  }
  void finish() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  int listener_ = -1;
  std::string port_;
  std::thread thread_;
  std::atomic<bool> done_{false};
};

unsigned connect_app(const FakeMib& mib, MibConnection** c, int timeout = 3) {
  const std::string own = mibtest::free_port_pair();
  return MIBConnect(c, nullptr, timeout, 256, 4, own.c_str(), mib.port().c_str(), 0);
}

// ------------------------------------------------------------------ the confirmation

TEST(HostileMib, ConfirmationsThatAreNot) {
  struct Row {
    const char* what;
    FakeMib::Script script;
    unsigned want;
  };
  const std::vector<Row> rows = {
      {"five bytes", [](Peer& p) { Peer::frame(p.to_v2, "12345"); }, MIBAPI_UNEXPECTED_REPLY},
      {"zero-length frame", [](Peer& p) { Peer::frame(p.to_v2, ""); }, MIBAPI_UNEXPECTED_REPLY},
      {"another invoke", [](Peer& p) { Peer::frame(p.to_v2, confirmation(p.connect_invoke + 1)); }, MIBAPI_UNEXPECTED_REPLY},
      {"response byte set",
       [](Peer& p) { Peer::frame(p.to_v2, header(MIB_MSG_CONNECT_CONFIRM, 1, 0, 7, p.connect_invoke)); },
       MIBAPI_UNEXPECTED_REPLY},
      {"disconnect", [](Peer& p) { Peer::frame(p.to_v2, header(MIB_MSG_DISCONNECT, 0, 0, 0, 0)); }, MIBAPI_MIB_UNREACHABLE},
      {"rejection", [](Peer& p) { Peer::frame(p.to_v2, header(MIB_MSG_REJECTED, 1, 0, 0, 0)); }, MIBAPI_UNEXPECTED_REPLY},
      {"error", [](Peer& p) {
         Peer::frame(p.to_v2, header(MIB_MSG_ERROR, 1, 0, 0, 0) + "msg MIB.ServiceError(resultCode 55)");
       }, MIBAPI_UNEXPECTED_REPLY},
      {"length prefix 2^31, then closed", [](Peer& p) {
         Peer::raw(p.to_v2, be32(0x80000000u));
         ::shutdown(p.to_v2, SHUT_RDWR);
       }, MIBAPI_MIB_UNREACHABLE},
      {"length prefix 2^32-1 with bytes after it", [](Peer& p) {
         Peer::raw(p.to_v2, be32(0xFFFFFFFFu) + std::string(64, 'x'));
       }, MIBAPI_MIB_UNREACHABLE},
      {"closed in the middle of a frame", [](Peer& p) {
         Peer::raw(p.to_v2, be32(100) + std::string(10, 'x'));
         ::shutdown(p.to_v2, SHUT_RDWR);
       }, MIBAPI_MIB_UNREACHABLE},
      {"nothing at all", [](Peer&) {}, MIBAPI_MIB_UNREACHABLE},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    FakeMib mib;
    mib.run(r.script);
    MibConnection* c = reinterpret_cast<MibConnection*>(0x1);
    EXPECT_EQ(connect_app(mib, &c, 2), r.want);
    EXPECT_EQ(c, nullptr);
    mib.finish();
  }
}

TEST(HostileMib, ValidConfirmationButNoDisconnectAnswer) {
  FakeMib mib;
  mib.run([](Peer& p) { Peer::frame(p.to_v2, confirmation(p.connect_invoke, 0x12345)); });
  MibConnection* c = nullptr;
  ASSERT_EQ(connect_app(mib, &c), 0u);
  unsigned short id = 0;
  ASSERT_EQ(MIBGetConnectionId(c, &id), 0u);
  EXPECT_EQ(id, 0x2345) << "the connection identifier is 16 bits of the word at offset 8";
  EXPECT_EQ(MIBDisconnect(c, 1), MIBAPI_DISCONNECT_TIMEOUT);
  EXPECT_EQ(MIBDisconnect(c, 1), MIBAPI_BAD_CONNECTION) << "freed all the same";
}

// ------------------------------------------------------------------ unsolicited frames

TEST(HostileMib, GarbageFramesAreRefusedOneByOne) {
  std::promise<void> go;
  std::shared_future<void> go_signal = go.get_future().share();
  FakeMib mib;
  mib.run([go_signal](Peer& p) {
    Peer::frame(p.to_v2, confirmation(p.connect_invoke));
    const int v0 = p.to_v0;
    Peer::frame(v0, "");                                               // zero length
    Peer::frame(v0, "0123456789");                                     // shorter than a header
    Peer::frame(v0, header(MIB_MSG_REQUEST, 0, 1, 7, 0xFFFFFFFFu));     // identifiers past the end
    Peer::frame(v0, header(MIB_MSG_REQUEST, 0, 1, 7, 2) + "ABCD");     // one identifier of two
    Peer::frame(v0, std::string(1, '\x7F') + "short");                 // a short rejection
    Peer::frame(v0, header(MIB_MSG_REQUEST, 0, 1, 7, 1) + "OIDSabc");  // text without its NUL
    Peer::frame(v0, header(MIB_MSG_REG_DELETED, 1, 2, 7, 0));          // 28 bytes, nothing after
    Peer::raw(v0, be32(0xFFFFFFFFu) + "junk");                         // hostile length: dropped
    go_signal.wait();
    const int again = Peer::connect_to(p.v0_port);
    Peer::frame(again, header(MIB_MSG_REQUEST, 0, 3, 7, 0) + std::string("msg fine") + '\0');
    Peer::raw(again, be32(100) + "cut short");  // closes mid-frame
    ::close(again);
  });
  MibConnection* c = nullptr;
  ASSERT_EQ(connect_app(mib, &c), 0u);

  struct Expect {
    unsigned code;
    const char* text;  // when 0: the text part, or null
  };
  const Expect first[] = {
      {MIBAPI_TOO_SHORT, nullptr}, {MIBAPI_TOO_SHORT, nullptr}, {MIBAPI_TOO_SHORT, nullptr},
      {MIBAPI_TOO_SHORT, nullptr}, {MIBAPI_REJECTED, nullptr},  {0, "abc"}, {0, nullptr},
  };
  for (const Expect& e : first) {
    MIBMessage* m = nullptr;
    char* text = reinterpret_cast<char*>(0x1);
    ASSERT_EQ(MIBReceive(c, 10, &m, &text), e.code);
    if (e.code != 0) {
      EXPECT_EQ(m, nullptr);
      continue;
    }
    if (e.text == nullptr) {
      EXPECT_EQ(text, nullptr);
    } else {
      EXPECT_STREQ(text, e.text) << "the library terminates the text it hands out";
    }
    MIBFree(m);
  }
  go.set_value();
  MIBMessage* m = nullptr;
  char* text = nullptr;
  ASSERT_EQ(MIBReceive(c, 10, &m, &text), 0u) << "a new connection of the MIB is served";
  EXPECT_STREQ(text, "msg fine");
  MIBFree(m);
  m = nullptr;
  EXPECT_EQ(MIBReceive(c, 1, &m, &text), PTIO_NOTHING) << "nothing of the cut frame is delivered";
  EXPECT_EQ(MIBDisconnect(c, 0), MIBAPI_DISCONNECT_TIMEOUT);
  mib.finish();
}

// ------------------------------------------------------------------ replies during a wait

TEST(HostileMib, RepliesThatCannotBeTrusted) {
  FakeMib mib;
  mib.run([](Peer& p) {
    Peer::frame(p.to_v2, confirmation(p.connect_invoke));
    for (int k = 0;; ++k) {
      const auto f = p.read_frame();
      if (!f || f->size() < 28) return;
      std::uint32_t invoke = 0;
      std::memcpy(&invoke, f->data() + 4, 4);
      if ((*f)[0] == MIB_MSG_DISCONNECT) return Peer::frame(p.to_v2, header(MIB_MSG_DISCONNECT, 1, invoke, 7, 0));
      switch (k) {
        case 0:  // announces 3 identifiers, carries none
          Peer::frame(p.to_v2, header(MIB_MSG_REQUEST, 1, invoke, 7, 3));
          break;
        case 1:  // an error whose result code reads as success
          Peer::frame(p.to_v2, header(MIB_MSG_ERROR, 1, invoke, 7, 0) + "msg MIB.ServiceError(resultCode 0)");
          break;
        case 2:  // a result code that does not fit
          Peer::frame(p.to_v2, header(MIB_MSG_ERROR, 1, invoke, 7, 0) + "msg MIB.ServiceError(resultCode 99999999999)");
          break;
        case 3:  // garbage first, then the reply
          Peer::frame(p.to_v2, "xyz");
          Peer::frame(p.to_v2, header(MIB_MSG_REQUEST, 1, invoke, 7, 0) + std::string("msg ok") + '\0');
          break;
        default:  // a CMIP response without a terminating NUL
          Peer::frame(p.to_v2, header(MIB_MSG_CMIP_RESPONSE, 1, invoke, 7, 0) + "msg MIB.GeneralResponse(1,3)");
          break;
      }
    }
  });
  MibConnection* c = nullptr;
  ASSERT_EQ(connect_app(mib, &c), 0u);
  EXPECT_EQ(MIBRequest(c, 10, nullptr, nullptr, 0, nullptr, "a"), MIBAPI_TOO_SHORT);
  EXPECT_EQ(MIBRequest(c, 10, nullptr, nullptr, 0, nullptr, "b"), MIBAPI_UNEXPECTED_REPLY)
      << "an error never reports success";
  EXPECT_EQ(MIBRequest(c, 10, nullptr, nullptr, 0, nullptr, "c"), MIBAPI_UNEXPECTED_REPLY);
  EXPECT_EQ(MIBRequest(c, 10, nullptr, nullptr, 0, nullptr, "d"), 0u);
  MIBMessage* m = nullptr;
  char* text = nullptr;
  EXPECT_EQ(MIBReceive(c, 0, &m, &text), MIBAPI_TOO_SHORT) << "the garbage waited in the pending queue";
  ASSERT_EQ(MIBCmipRequest(c, 10, 3, nullptr, nullptr, nullptr, 0, nullptr, &m, &text), 0u);
  EXPECT_STREQ(text, "msg MIB.GeneralResponse(1,3)");
  MIBFree(m);
  EXPECT_EQ(MIBDisconnect(c, 10), 0u);
  mib.finish();
}

// ------------------------------------------------------------------ flooding

// 100 unsolicited messages of 1 MiB arrive while the application waits for one
// reply: the reply is found, and the pending queue keeps at most 64 MiB of them.
// The MIB sends the reply last, so by then all but what the socket buffers hold has
// been read, and the excess dropped; what is still in the buffers (a few MiB on
// loopback) is handed out by the receives afterwards.
TEST(HostileMib, FloodWhileWaitingIsBounded) {
  constexpr int kFlood = 100;
  FakeMib mib;
  mib.run([](Peer& p) {
    Peer::frame(p.to_v2, confirmation(p.connect_invoke));
    const auto f = p.read_frame();
    if (!f || f->size() < 28) return;
    std::uint32_t invoke = 0;
    std::memcpy(&invoke, f->data() + 4, 4);
    const std::string big = header(MIB_MSG_REQUEST, 0, 9999, 7, 0) + std::string(1u << 20, 'f');
    for (int i = 0; i < kFlood; ++i) Peer::frame(p.to_v0, big);
    Peer::frame(p.to_v2, header(MIB_MSG_REQUEST, 1, invoke, 7, 0) + std::string("msg done") + '\0');
  });
  MibConnection* c = nullptr;
  ASSERT_EQ(connect_app(mib, &c), 0u);
  ASSERT_EQ(MIBRequest(c, 60, nullptr, nullptr, 0, nullptr, "flood me"), 0u);
  int kept = 0;
  for (;;) {
    MIBMessage* m = nullptr;
    char* text = nullptr;
    const unsigned r = MIBReceive(c, 0, &m, &text);
    if (r != 0) break;
    ++kept;
    MIBFree(m);
  }
  EXPECT_GE(kept, 50) << "messages that fit are kept";
  EXPECT_LT(kept, kFlood) << "no more than 64 MiB wait in the pending queue";
  MIBDisconnect(c, 0);
  mib.finish();
}

}  // namespace
