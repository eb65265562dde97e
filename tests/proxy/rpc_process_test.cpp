// The RPC port of the running host program and Proxy::CallService between
// proxies on loopback: unknown services, replies, several exchanges on one
// connection, a remote service that loads its droplet on first use, a droplet
// of one proxy calling a remote service of another, and the client's errors
// (no peer, a peer that closes without a reply, a peer that never answers).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "Proxy.h"
#include "droplet_test_support.h"

namespace {

using namespace droplettest;

TEST(RpcProcess, UnknownServiceGetsTheEmptyReplyAndTheConnectionStaysOpen) {
  DropletProxy proxy({"test_services"});
  ASSERT_TRUE(proxy.ready()) << proxy.Log();
  Connection rpc(proxy.rpc());
  ASSERT_TRUE(rpc.open());
  EXPECT_EQ(rpc.Exchange("000007Unknown000000"), "000000");
  EXPECT_EQ(CountOf(proxy.Log(), "Loaded on demand"), 0);
  // More exchanges on the same connection.
  EXPECT_EQ(rpc.Exchange(Entry("RemoteEcho") + Entry("hello")), "000005hello");
  EXPECT_EQ(rpc.Exchange(Entry("RemoteEcho") + Entry("x&a%26b")), "000007x&a%26b");
  EXPECT_EQ(rpc.Exchange(Entry("RemoteSilent") + Entry("ignored")), "000000");
  EXPECT_EQ(rpc.Exchange(Entry("RemoteEcho") + "000000"), "000000");  // empty input, empty reply
  EXPECT_EQ(rpc.Exchange(Entry(std::string(64, 'R')) + "000000"), "000000");
  EXPECT_EQ(CountOf(proxy.Log(), "Loaded on demand 'TestServices'"), 1) << proxy.Log();
}

TEST(RpcProcess, ADropletCallsARemoteServiceOfAnotherProxy) {
  DropletProxy provider({"test_services"});
  DropletProxy caller({"test_urlecho"});
  ASSERT_TRUE(provider.ready()) << provider.Log();
  ASSERT_TRUE(caller.ready()) << caller.Log();
  std::string prefix = "GET /TEST/Echo/r?rpc=" + std::to_string(provider.rpc());
  std::string reply = caller.Get(prefix + "&svc=RemoteEcho&in=hi\n");
  EXPECT_NE(reply.find(" rpc=0 reply=[hi|a&b]\n"), std::string::npos) << reply;
  // The peer knows no such service: it answers 000000, an empty reply.
  reply = caller.Get(prefix + "&svc=Nothing&in=hi\n");
  EXPECT_NE(reply.find(" rpc=0 reply=[]\n"), std::string::npos) << reply;
  // Nothing listens there.
  reply = caller.Get("GET /TEST/Echo/r?rpc=" + std::to_string(caller.closedPort()) + "&svc=RemoteEcho&in=hi\n");
  EXPECT_NE(reply.find(" rpc=-137 reply=[]\n"), std::string::npos) << reply;
  EXPECT_NE(provider.Log().find("Loaded on demand 'TestServices'"), std::string::npos);
}

// A listening socket on a free loopback port that accepts connections and
// either closes them at once or keeps them silent.
class SilentPeer {
 public:
  explicit SilentPeer(bool closeAtOnce) : closeAtOnce_(closeAtOnce) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd_, 4) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      ADD_FAILURE() << "no listening socket";
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] {
      int c = accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      if (closeAtOnce_) {
        close(c);
      } else {
        accepted_ = c;  // closed by the destructor
      }
    });
  }
  ~SilentPeer() {
    shutdown(fd_, SHUT_RDWR);
    thread_.join();
    if (accepted_ >= 0) close(accepted_);
    close(fd_);
  }
  int port() const { return port_; }

 private:
  bool closeAtOnce_;
  int fd_ = -1;
  int port_ = 0;
  int accepted_ = -1;
  std::thread thread_;
};

// CallService as a client, from a server object built in this process.
class RpcClientTest : public testing::Test {
 protected:
  void SetUp() override {
    previousDir_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
    setenv("BASE_PORT", std::to_string(testkit::FreeBasePort()).c_str(), 1);
    proxy_ = std::make_unique<Proxy>();
  }
  void TearDown() override {
    proxy_.reset();
    std::filesystem::current_path(previousDir_);
  }
  int Call(Message& m, const char* host, int port) { return proxy_->CallService(&m, host, port, -1); }

  testkit::RunDir dir_{testkit::RunDir::Droplets::none};
  std::filesystem::path previousDir_;
  std::unique_ptr<Proxy> proxy_;
};

TEST_F(RpcClientTest, RepliesFromAnotherProxyByAddressAndByName) {
  DropletProxy peer({"test_services"});
  ASSERT_TRUE(peer.ready()) << peer.Log();
  Message m;
  m.SetServiceName("RemoteEcho", -1);
  m.AddElementToInput("one", -1);
  m.AddElementToInput("t&o", -1);
  ASSERT_EQ(Call(m, "127.0.0.1", peer.rpc()), 0);
  EXPECT_EQ(std::string(m.GetOutput()->data, m.GetOutput()->length), "one&t%26o");
  EXPECT_STREQ(m.GetNextOutputElement(), "one");
  EXPECT_STREQ(m.GetNextOutputElement(), "t&o");
  EXPECT_EQ(m.GetNextOutputElement(), nullptr);
  // A host name (it starts with a letter) is resolved.
  m.SetInput("by name", -1, 0);
  ASSERT_EQ(Call(m, "localhost", peer.rpc()), 0);
  EXPECT_STREQ(m.GetFullOutput(), "by name");
  // The reply of an earlier call never leaks into a failed one.
  EXPECT_EQ(Call(m, "127.0.0.1", testkit::FreeBasePort()), PX_UNEXISTING_PEER);
  EXPECT_EQ(m.GetOutput()->length, 0);
}

TEST_F(RpcClientTest, PeerErrors) {
  Message m;
  m.SetServiceName("RemoteEcho", -1);
  EXPECT_EQ(Call(m, "127.0.0.1", testkit::FreeBasePort()), PX_UNEXISTING_PEER);  // nothing listens
  EXPECT_EQ(Call(m, "1.2.3", 1), PX_UNEXISTING_PEER);                            // not an address
  {
    SilentPeer closes(true);
    EXPECT_EQ(Call(m, "127.0.0.1", closes.port()), PX_RPC_CALL_FAILED);  // closed before any reply
  }
  {
    SilentPeer silent(false);
    EXPECT_EQ(Call(m, "127.0.0.1", silent.port()), PX_RPC_TIMEOUT);  // no reply within 15 seconds
  }
  EXPECT_STREQ(Proxy::Err2Str(PX_RPC_TIMEOUT), "RPC_TIMEOUT");
}

}  // namespace
