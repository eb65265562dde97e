// The proxy's host program run in a fresh copy of the runtime directory on
// free ports: start-up messages and ports, the listening address, a second
// proxy on the same ports,
// reload and shut-down signals, clients that vanish mid-reply, RPC slots, a
// full work queue, datagrams, the droplet watcher and a missing droplet
// directory. Each proxy is stopped by PID when its test ends.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "test_sockets.h"
#include "testkit.h"

namespace {

using namespace std::chrono_literals;
using proxytest::CanBind;

// ------------------------------------------------------------ small socket helpers

bool BasePortFree(int base) {
  return CanBind(SOCK_DGRAM, base) && CanBind(SOCK_STREAM, base + 1) && CanBind(SOCK_STREAM, base + 2);
}

// A TCP connection to 127.0.0.1:port (-1 when refused).
int Connect(int port) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(s);
    return -1;
  }
  return s;
}

void SendText(int s, const std::string& text) { ASSERT_EQ(send(s, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size())); }

// Reads until the peer closes, want bytes have arrived, or the time-out.
std::string Receive(int s, size_t want = SIZE_MAX, std::chrono::milliseconds timeout = 10s) {
  std::string out;
  auto end = std::chrono::steady_clock::now() + timeout;
  char buf[8192];
  while (out.size() < want) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    pollfd p{s, POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    ssize_t n = recv(s, buf, std::min(sizeof buf, want - out.size()), 0);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

// Closes with a reset instead of an orderly close.
void Abort(int s) {
  linger l{1, 0};
  setsockopt(s, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  close(s);
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// True when every part occurs in text, each after the one before.
bool InOrder(const std::string& text, const std::vector<std::string>& parts) {
  size_t at = 0;
  for (const std::string& p : parts) {
    at = text.find(p, at);
    if (at == std::string::npos) return false;
    at += p.size();
  }
  return true;
}

// ------------------------------------------------------------ fixture

const char kReady[] = "Proxy ready to serve requests.";
const char kHelloRequest[] = "GET /hello.txt HTTP/1.0\r\nUser-Agent: test\r\n\r\n";

class ProxyProcessTest : public testing::Test {
 protected:
  void SetUp() override { dir_.write("hello.txt", "hello\n"); }

  // Starts ./parlane on base (a free range when 0) and waits for readiness.
  testkit::ProxyProcess& Start(int base = 0, std::map<std::string, std::string> env = {},
                               const char* readyText = kReady) {
    base_ = base != 0 ? base : testkit::FreeBasePort();
    env.emplace("BASE_PORT", std::to_string(base_));
    proxy_ = std::make_unique<testkit::ProxyProcess>(dir_.path(), env);
    EXPECT_TRUE(proxy_->WaitForLog(readyText)) << proxy_->Output();
    return *proxy_;
  }
  int http() const { return base_ + 2; }
  int rpc() const { return base_ + 1; }
  // The reply to a request for hello.txt, which must be served whole.
  void ExpectServesHello() {
    std::string reply = testkit::HttpExchange(http(), kHelloRequest);
    EXPECT_EQ(reply.rfind("HTTP/1.0 200 Document follows\n", 0), 0u) << reply;
    EXPECT_NE(reply.find("Content-length: 6\n\nhello\n"), std::string::npos) << reply;
  }

  testkit::RunDir dir_{testkit::RunDir::Droplets::none};
  int base_ = 0;
  std::unique_ptr<testkit::ProxyProcess> proxy_;
};

// ------------------------------------------------------------ start-up

TEST_F(ProxyProcessTest, BannerBasePortAndPorts) {
  int base = BasePortFree(5000) && CanBind(SOCK_STREAM, 5000) ? 5000 : 0;
  testkit::ProxyProcess& proxy = Start(base);
  std::string out = proxy.Output();
  EXPECT_EQ(out.rfind("Welcome to Parlane v.0.86 [Linux (x86) MT personality]\n\n", 0), 0u) << out;
  std::string basePort = "The base port is " + std::to_string(base_) + " [HTTP port is " + std::to_string(http()) + "]";
  EXPECT_TRUE(InOrder(out, {"] Initialization. Wait please...\n", "] " + basePort + "\n", "] Loading droplets...\n",
                            "] Loading completed [0 loaded - 0 available]\n", std::string("] ") + kReady + "\n"}))
      << out;
  EXPECT_TRUE(testkit::TcpPortOpen(http()));
  EXPECT_TRUE(testkit::TcpPortOpen(rpc()));
  EXPECT_FALSE(CanBind(SOCK_DGRAM, base_)) << "UDP " << base_ << " should be taken";
  std::string reply = testkit::HttpExchange(http(), kHelloRequest);
  EXPECT_NE(reply.find("\nServer: Parlane v.0.86 [Linux (x86) MT personality]\n"), std::string::npos) << reply;
  ExpectServesHello();
  EXPECT_NE(dir_.read("Droplets/index").find("# Droplet index file"), std::string::npos);
}

TEST_F(ProxyProcessTest, BasePortBelow1024FallsBackTo1996) {
  if (!BasePortFree(1996) || !CanBind(SOCK_STREAM, 1996)) GTEST_SKIP() << "ports 1996-1998 are in use here";
  testkit::ProxyProcess& proxy = Start(1023);
  base_ = 1996;
  EXPECT_NE(proxy.Output().find("] The base port you've selected is < 1024. The default port is used instead.\n"),
            std::string::npos)
      << proxy.Output();
  EXPECT_TRUE(testkit::TcpPortOpen(1998));
  EXPECT_TRUE(testkit::TcpPortOpen(1997));
  EXPECT_FALSE(CanBind(SOCK_DGRAM, 1996));
  ExpectServesHello();
  EXPECT_EQ(proxy.Stop(SIGTERM), 0) << proxy.Output();
}

TEST_F(ProxyProcessTest, SecondProxyOnTheSamePortsExitsWith255) {
  Start();
  testkit::RunDir other{testkit::RunDir::Droplets::none};
  testkit::ProxyProcess second(other.path(), {{"BASE_PORT", std::to_string(base_)}});
  EXPECT_EQ(second.WaitExit(10s), 255);
  EXPECT_TRUE(InOrder(second.Output(), {"Attempted to bind to port " + std::to_string(http()),
                                        "] Please check whether there's a Proxy already running\n",
                                        "] Fatal error. Shutting down...\n"}))
      << second.Output();
  EXPECT_EQ(second.Output().find(kReady), std::string::npos);
  ExpectServesHello();  // the first one is untouched
}

// Whether a UDP socket can be bound to address:port now.
bool CanBindUdpOn(const std::string& address, int port) {
  int s = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, address.c_str(), &a.sin_addr);
  bool ok = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(s);
  return ok;
}

TEST_F(ProxyProcessTest, BindAddressLimitsWhereTheProxyAnswers) {
  const std::string other = "127.0.0.2";
  {
    // Every address without it.
    testkit::RunDir dir{testkit::RunDir::Droplets::none};
    const int base = testkit::FreeBasePort();
    testkit::ProxyProcess proxy(dir.path(), {{"BASE_PORT", std::to_string(base)}});
    ASSERT_TRUE(proxy.WaitForLog(kReady)) << proxy.Output();
    EXPECT_NE(testkit::HttpExchange(base + 2, "GET /Droplets/index\n", 10s, other), "");
    EXPECT_FALSE(CanBindUdpOn(other, base));
  }
  testkit::ProxyProcess& proxy = Start(0, {{"BIND_ADDRESS", "127.0.0.1"}});
  EXPECT_NE(proxy.Output().find("] The listening address is 127.0.0.1\n"), std::string::npos) << proxy.Output();
  ExpectServesHello();
  EXPECT_EQ(testkit::HttpExchange(http(), kHelloRequest, 10s, other), "");
  EXPECT_FALSE(testkit::TcpConnection(rpc(), other).Connected());
  EXPECT_TRUE(testkit::TcpConnection(rpc(), "127.0.0.1").Connected());
  EXPECT_TRUE(CanBindUdpOn(other, base_)) << "the datagram port is bound to every address";
  EXPECT_FALSE(CanBindUdpOn("127.0.0.1", base_));
  EXPECT_EQ(proxy.Stop(SIGTERM), 0) << proxy.Output();
}

TEST(ProxyStartUp, InvalidBindAddressEndsTheProxy) {
  const struct {
    const char* address;
    const char* why;
  } rows[] = {
      {"localhost", "give an IPv4 address such as 127.0.0.1"},
      {"127.0.0.256", "give an IPv4 address such as 127.0.0.1"},
      {"127.1", "give an IPv4 address such as 127.0.0.1"},
      {"::1", "give an IPv4 address such as 127.0.0.1"},
      {" 127.0.0.1", "give an IPv4 address such as 127.0.0.1"},
      {"192.0.2.1", "not an address of this machine"},  // a documentation address
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.address);
    testkit::RunDir dir{testkit::RunDir::Droplets::none};
    const int base = testkit::FreeBasePort();
    testkit::ProxyProcess proxy(dir.path(), {{"BASE_PORT", std::to_string(base)}, {"BIND_ADDRESS", row.address}});
    EXPECT_EQ(proxy.WaitExit(30s), 1) << proxy.Output();
    EXPECT_TRUE(InOrder(proxy.Output(), {std::string("] Invalid listening address BIND_ADDRESS='") + row.address +
                                             "': " + row.why + "\n",
                                         "] Fatal error. Shutting down...\n"}))
        << proxy.Output();
    EXPECT_EQ(proxy.Output().find(kReady), std::string::npos);
    EXPECT_TRUE(BasePortFree(base));
  }
}

// ------------------------------------------------------------ signals

TEST_F(ProxyProcessTest, SighupReloadsAndKeepsServing) {
  testkit::ProxyProcess& proxy = Start();
  for (size_t reload = 1; reload <= 2; ++reload) {
    ASSERT_EQ(kill(proxy.pid(), SIGHUP), 0);
    auto end = std::chrono::steady_clock::now() + 10s;
    while (Count(proxy.Output(), "Loading completed") < reload + 1 && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(20ms);
    std::string out = proxy.Output();
    EXPECT_EQ(Count(out, "] Caught SIGHUP (-1). Reloading droplets...\n"), reload) << out;
    EXPECT_EQ(Count(out, "] Loading droplets...\n"), reload + 1) << out;
    ExpectServesHello();
  }
  EXPECT_TRUE(proxy.Running());
  EXPECT_EQ(proxy.Output().find("Caught signal"), std::string::npos);
}

struct StopCase {
  int signal;
  const char* logged;
};

TEST(ProxyShutDown, SignalsExitWithStatusZero) {
  const StopCase cases[] = {{SIGTERM, "Caught signal 15. Shutting down Proxy..."},
                            {SIGINT, "Caught signal 2. Shutting down Proxy..."},
                            {SIGQUIT, "Caught signal 3. Shutting down Proxy..."}};
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.logged);
    testkit::RunDir dir{testkit::RunDir::Droplets::none};
    int base = testkit::FreeBasePort();
    testkit::ProxyProcess proxy(dir.path(), {{"BASE_PORT", std::to_string(base)}});
    ASSERT_TRUE(proxy.WaitForLog(kReady)) << proxy.Output();
    EXPECT_TRUE(testkit::TcpPortOpen(base + 2));
    EXPECT_EQ(proxy.Stop(c.signal), 0) << proxy.Output();
    EXPECT_TRUE(InOrder(proxy.Output(), {std::string("] ") + c.logged + "\n", "] Called Proxy::~Proxy\n",
                                         "] Communication sockets closed successfully.\n"}))
        << proxy.Output();
    EXPECT_TRUE(BasePortFree(base));
  }
}

// ------------------------------------------------------------ clients

TEST_F(ProxyProcessTest, ClientsVanishingMidReplyDoNotEndTheProcess) {
  dir_.write("big.bin", std::string(4 << 20, 'b'));
  testkit::ProxyProcess& proxy = Start();
  for (int i = 0; i < 5; ++i) {
    int s = Connect(http());
    ASSERT_GE(s, 0);
    SendText(s, "GET /big.bin HTTP/1.0\r\n\r\n");
    EXPECT_EQ(Receive(s, 4096).size(), 4096u);
    Abort(s);  // reset in the middle of the body
  }
  for (int i = 0; i < 3; ++i) {
    int s = Connect(http());
    ASSERT_GE(s, 0);
    SendText(s, "GET /big.bin\n");
    close(s);  // gone before the first byte of the reply
  }
  ExpectServesHello();
  EXPECT_TRUE(proxy.Running());
  EXPECT_EQ(proxy.Stop(SIGTERM), 0) << proxy.Output();
}

TEST_F(ProxyProcessTest, RequestsOutsideTheServedFilesAreRefused) {
  Start();
  struct Row {
    std::string request;
    std::string expected;  // a part of the reply
  } rows[] = {
      {"POST /x HTTP/1.0\r\n\r\n", "HTTP/1.0 500 Unknown request (client abort?)\n"},
      {"GE\n", "HTTP/1.0 500 Unknown request (client abort?)\n"},
      {"GET /missing.txt HTTP/1.0\r\n\r\n", "<BODY><H1>404 Not Found</H1>"},
      {"GET /../hello.txt HTTP/1.0\r\n\r\n", "<BODY><H1>404 Not Found</H1>"},
      {"GET /Droplets HTTP/1.0\r\n\r\n", "<BODY><H1>404 Not Found</H1>"},  // a directory
      {"GET /hello.txt\n", "HTTP/1.0 200 Document follows\n\nhello\n"},   // without HTTP/1.0: no headers
  };
  for (const Row& r : rows) {
    std::string reply = testkit::HttpExchange(http(), r.request);
    EXPECT_NE(reply.find(r.expected), std::string::npos) << r.request << " -> " << reply;
  }
  EXPECT_EQ(testkit::HttpExchange(http(), "POST /x HTTP/1.0\r\n\r\n"),
            "HTTP/1.0 500 Unknown request (client abort?)\n");
}

// 50 connections that stay silent hold the 8 workers (the pool may not grow
// here), fill the 32-entry work queue and wait in the listen backlog; once
// they speak, every one is served.
TEST_F(ProxyProcessTest, FullWorkQueueNeverDropsAConnection) {
  testkit::ProxyProcess& proxy = Start(0, {{"PARLANE_MAX_WORKERS", "8"}});
  EXPECT_NE(proxy.Output().find("] The pool grows up to 8 workers\n"), std::string::npos) << proxy.Output();
  const int idle = testkit::OpenDescriptors(proxy.pid());
  std::vector<int> clients;
  for (int i = 0; i < 50; ++i) {
    int s = Connect(http());
    ASSERT_GE(s, 0) << i;
    clients.push_back(s);
  }
  // The dispatcher fills the workers and the queue first: 40 connections
  // accepted, the others wait in the backlog.
  EXPECT_TRUE(testkit::WaitUntil([&] { return testkit::OpenDescriptors(proxy.pid()) >= idle + 40; }))
      << testkit::OpenDescriptors(proxy.pid()) - idle << " accepted";
  for (int s : clients) SendText(s, "GET /hello.txt\n");
  for (size_t i = 0; i < clients.size(); ++i) {
    EXPECT_EQ(Receive(clients[i]), "HTTP/1.0 200 Document follows\n\nhello\n") << "client " << i;
    close(clients[i]);
  }
  ExpectServesHello();
}

TEST_F(ProxyProcessTest, DatagramsDoNotDisturbServing) {
  testkit::ProxyProcess& proxy = Start();
  testkit::SendDatagram(base_, "040 text");
  testkit::SendDatagram(base_, std::string(400, 'u'));  // longer than a datagram the proxy keeps
  testkit::SendDatagram(base_, "");
  ExpectServesHello();
  EXPECT_TRUE(proxy.Running());
}

// ------------------------------------------------------------ RPC connections

TEST_F(ProxyProcessTest, NinthRpcConnectionIsRefusedAndFreedSlotsAreReused) {
  testkit::ProxyProcess& proxy = Start();
  std::vector<int> held;
  for (int i = 0; i < 8; ++i) {
    held.push_back(Connect(rpc()));
    ASSERT_GE(held.back(), 0);
  }
  int ninth = Connect(rpc());
  ASSERT_GE(ninth, 0);
  EXPECT_EQ(Receive(ninth, SIZE_MAX, 10s), "");  // closed at once, without a reply
  close(ninth);
  EXPECT_TRUE(proxy.WaitForLog("RPC connection refused"));

  // A held connection serves request after request (no service exists yet).
  for (int round = 0; round < 2; ++round) {
    SendText(held[0], "000007Unknown000000");
    EXPECT_EQ(Receive(held[0], 6), "000000");
  }
  // Closing one frees its slot for a new connection.
  close(held[1]);
  std::string reply;
  for (int attempt = 0; attempt < 100 && reply.empty(); ++attempt) {
    int s = Connect(rpc());
    ASSERT_GE(s, 0);
    SendText(s, "000003Any000005input");
    reply = Receive(s, 6, 5s);
    close(s);
    if (reply.empty()) std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(reply, "000000");
  for (size_t i = 0; i < held.size(); ++i) {
    if (i != 1) close(held[i]);
  }
  ExpectServesHello();
}

// ------------------------------------------------------------ droplets

// Started where its droplets cannot be loaded (no Droplets directory: an
// empty directory, or a runtime directory without it; an index that cannot
// be written), the proxy could serve nothing: it says what is wrong and ends
// at once instead of listening without workers.
TEST_F(ProxyProcessTest, WithoutItsDropletsTheProxyStops) {
  namespace fs = std::filesystem;
  const std::string empty = dir_.path() + "/empty";
  const std::string blockedIndex = dir_.path() + "/blocked";
  fs::create_directories(empty);
  fs::create_directories(blockedIndex + "/Droplets/index");  // a directory where the index goes
  fs::remove_all(dir_.path() + "/Droplets");
  const struct {
    std::string workingDir;
    std::string problem;
  } rows[] = {
      {empty, "There is no Droplets directory in the working directory " + fs::canonical(empty).string() +
                  ": start the proxy in its runtime directory."},
      {dir_.path(), "There is no Droplets directory in the working directory " +
                        fs::canonical(dir_.path()).string() + ": start the proxy in its runtime directory."},
      {blockedIndex,
       "The droplet index " + fs::canonical(blockedIndex).string() + "/Droplets/index cannot be read or written."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.workingDir);
    const int base = testkit::FreeBasePort();
    testkit::ProxyProcess proxy(row.workingDir, {{"BASE_PORT", std::to_string(base)}}, {dir_.path() + "/parlane"});
    EXPECT_EQ(proxy.WaitExit(5s), 1) << proxy.Output();
    EXPECT_TRUE(InOrder(proxy.Output(),
                        {"] Loading droplets...\n", "] Problems loading external tools.\n", "] " + row.problem + "\n"}))
        << proxy.Output();
    EXPECT_EQ(proxy.Output().find(kReady), std::string::npos);
    EXPECT_TRUE(BasePortFree(base));
  }
}

TEST_F(ProxyProcessTest, DropletReloadWatcherChecksTheIndex) {
  testkit::ProxyProcess& proxy = Start(0, {{"DROPLET_RELOAD", "1"}});
  std::string first = dir_.read("Droplets/index");
  ASSERT_NE(first.find("# Date: "), std::string::npos);
  // An empty droplet directory makes every check rewrite the index (every 5 s).
  auto end = std::chrono::steady_clock::now() + 20s;
  while (dir_.read("Droplets/index") == first && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(200ms);
  EXPECT_NE(dir_.read("Droplets/index"), first);
  ExpectServesHello();
  EXPECT_EQ(proxy.Stop(SIGTERM), 0) << proxy.Output();
}

}  // namespace
