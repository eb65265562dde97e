// The server object constructed inside the test, in a fresh runtime directory
// on free ports: its publication through GetProxy, the 16 user-socket slots,
// events dispatched through the object, SendString's special cases, the error
// pages, the standard HTTP server port, and a clean shut-down that frees the
// ports for the next object. Listen is never called here.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Proxy.h"
#include "test_sockets.h"
#include "testkit.h"

namespace {

using proxytest::CanBind;
using proxytest::Pending;

// The descriptor of the datagram socket bound to port, or -1.
int FindUdpSocket(int port) {
  for (int fd = 3; fd < 1024; ++fd) {
    int type = 0;
    socklen_t len = sizeof type;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) != 0 || type != SOCK_DGRAM) continue;
    sockaddr_in a{};
    socklen_t alen = sizeof a;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&a), &alen) == 0 && ntohs(a.sin_port) == port) return fd;
  }
  return -1;
}

// A Proxy built in a temporary runtime directory that is the working
// directory for the duration of the test.
class ProxyObjectTest : public testing::Test {
 protected:
  void SetUp() override {
    previousDir_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
  }
  void TearDown() override {
    proxy_.reset();
    std::filesystem::current_path(previousDir_);
    unsetenv("HTTP_SRVR_PORT");
  }
  Proxy& Build() {
    proxy_.reset();
    base_ = testkit::FreeBasePort();
    setenv("BASE_PORT", std::to_string(base_).c_str(), 1);
    proxy_ = std::make_unique<Proxy>();
    return *proxy_;
  }

  testkit::RunDir dir_{testkit::RunDir::Droplets::none};
  std::filesystem::path previousDir_;
  int base_ = 0;
  std::unique_ptr<Proxy> proxy_;
};

TEST_F(ProxyObjectTest, PublishedWhileAliveAndPortsFreedAfterwards) {
  EXPECT_EQ(GetProxy(), nullptr);
  Proxy& proxy = Build();
  EXPECT_EQ(GetProxy(), &proxy);
  EXPECT_EQ(proxy.GetHttpPort(), base_ + 2);
  EXPECT_EQ(proxy.GetRpcPort(), base_ + 1);
  EXPECT_EQ(proxy.GetUdpPort(), base_);
  EXPECT_EQ(proxy.GetToolsUpdateState(), 1);
  EXPECT_STREQ(theApplicationName, "Parlane v.0.86 [Linux (x86) MT personality]\n");
  EXPECT_TRUE(testkit::TcpPortOpen(base_ + 2));
  proxy_.reset();
  EXPECT_EQ(GetProxy(), nullptr);
  EXPECT_TRUE(CanBind(SOCK_STREAM, base_ + 2));
  EXPECT_TRUE(CanBind(SOCK_STREAM, base_ + 1));
  EXPECT_TRUE(CanBind(SOCK_DGRAM, base_));
  // A second object in the same process starts and stops the same way.
  Proxy& again = Build();
  EXPECT_EQ(GetProxy(), &again);
  EXPECT_TRUE(testkit::TcpPortOpen(base_ + 2));
}

TEST_F(ProxyObjectTest, UserSocketSlotsRunOutAfterSixteen) {
  Proxy& proxy = Build();
  std::vector<int> peers;
  for (int i = 0; i < Proxy::kNumUserSockets; ++i) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    EXPECT_EQ(proxy.RegisterUserSocket(fds[0], [](int) {}), 0) << i;  // the proxy owns fds[0] now
    peers.push_back(fds[1]);
  }
  int extra[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, extra), 0);
  EXPECT_EQ(proxy.RegisterUserSocket(extra[0], [](int) {}), -1);
  EXPECT_EQ(proxy.RegisterUserSocket(-1, [](int) {}), -1);
  // Deregistering only marks the slot; the dispatcher frees it on its next pass.
  proxy.DeregisterUserSocket(987654);
  EXPECT_EQ(proxy.RegisterUserSocket(extra[0], [](int) {}), -1);
  proxy_.reset();  // closes the registered sockets: their peers see the end
  for (int peer : peers) {
    char c;
    EXPECT_EQ(recv(peer, &c, 1, 0), 0);
    close(peer);
  }
  close(extra[0]);
  close(extra[1]);
}

// ------------------------------------------------------------ events

std::vector<int> g_handled;
void RecordType(EventInfo* e) {
  g_handled.push_back(e->GetEventType());
  delete e;
}
int g_timerRuns = 0;
void TimerProcedure(long, void*) { ++g_timerRuns; }
EventInfo* g_requeued = nullptr;
void CatchRequeued(EventInfo* e) { g_requeued = e; }

TEST_F(ProxyObjectTest, EventHandlersAndDispatch) {
  Proxy& proxy = Build();
  EXPECT_EQ(proxy.InstallEventHandler(0, 300, RecordType), PX_EVENT_OUT_OF_RANGE);
  EXPECT_EQ(proxy.InstallEventHandler(1, 300, RecordType), 0);
  EXPECT_EQ(proxy.RemoveEventHandler(2, 300), PX_NOT_OWNER);
  EXPECT_EQ(proxy.RemoveEventHandler(1, 301), PX_UNKNOWN_EVENT);

  // The earliest event has no handler: discarded, then the next one runs.
  g_handled.clear();
  ASSERT_EQ(proxy.PostEvent(new EventInfo(300, 0, nullptr, 10)), 0);
  ASSERT_EQ(proxy.PostEvent(new EventInfo(301, 0, nullptr, 5)), 0);
  ASSERT_EQ(proxy.PostEvent(new EventInfo(kComponentShutDownEventType, 0, nullptr, 20)), 0);
  testing::internal::CaptureStdout();
  proxy.ProcessQueuedEvent();
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("] Event discarded\n"), std::string::npos) << log;
  EXPECT_EQ(g_handled, std::vector<int>{300});
  testing::internal::CaptureStdout();
  proxy.ProcessQueuedEvent();
  log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("] ComponentShutDown: NOT YET IMPLEMENTED !!!\n"), std::string::npos) << log;
  proxy.ProcessQueuedEvent();  // empty: nothing happens
  EXPECT_EQ(g_handled.size(), 1u);
}

TEST_F(ProxyObjectTest, TimerEventsRunWhenDueAndWaitOtherwise) {
  Proxy& proxy = Build();
  g_timerRuns = 0;
  EventInfo* due = new EventInfo(kTimerEventType, 0, TimerProcedure, 1);
  due->GetEventData()->kind = kTimerEventKind;
  due->GetEventData()->dueTime = 1;
  ASSERT_EQ(proxy.PostEvent(due), 0);
  proxy.ProcessQueuedEvent();
  EXPECT_EQ(g_timerRuns, 1);

  EventInfo* later = new EventInfo(kTimerEventType, 0, TimerProcedure, 2);
  later->GetEventData()->kind = kTimerEventKind;
  later->GetEventData()->dueTime = static_cast<long>(time(nullptr)) + 3600;
  ASSERT_EQ(proxy.PostEvent(later), 0);
  proxy.ProcessQueuedEvent();
  EXPECT_EQ(g_timerRuns, 1);
  // It went back into the queue: a replaced timer handler receives it next.
  g_requeued = nullptr;
  ASSERT_EQ(proxy.InstallEventHandler(0, kTimerEventType, CatchRequeued), 0);
  proxy.ProcessQueuedEvent();
  EXPECT_EQ(g_requeued, later);
  delete g_requeued;
}

// ------------------------------------------------------------ sending

TEST_F(ProxyObjectTest, SendStringSkipsTheUdpSocketAndShutsDownGonePeers) {
  Proxy& proxy = Build();
  int udp = FindUdpSocket(base_);
  ASSERT_GE(udp, 0);
  EXPECT_EQ(proxy.SendString(udp, "not sent"), 0);  // a send would fail: no destination
  EXPECT_EQ(proxy.SendString(-1, "x"), 0);

  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  EXPECT_EQ(proxy.SendString(fds[0], ""), 0);
  EXPECT_EQ(proxy.SendString(fds[0], nullptr), 0);
  EXPECT_EQ(proxy.SendString(fds[0], "abc"), 0);
  EXPECT_EQ(Pending(fds[1]), "abc");
  close(fds[1]);
  std::string big(1 << 20, 'x');
  EXPECT_EQ(proxy.SendString(fds[0], big.c_str()), -1);
  EXPECT_NE(fcntl(fds[0], F_GETFD), -1) << "the descriptor stays the caller's";
  close(fds[0]);
}

TEST_F(ProxyObjectTest, ErrorPages) {
  Proxy& proxy = Build();
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  proxy.PrintInvalidDataError(fds[0]);
  std::string page = Pending(fds[1]);
  EXPECT_EQ(page.rfind("<TITLE>Invalid Request</TITLE>\n<BODY>\n<H2> <IMG ALIGN=absbottom BORDER=0 "
                       "SRC=/icons/other/NoAccess.gif>\nInvalid Request: <i> missing or invalid data</i></H2>",
                       0),
            0u)
      << page;
  EXPECT_NE(page.find("<li> Make sure that you've requested the correct URL.\n</ul></H4><hr>\n</BODY>\n"),
            std::string::npos);
  proxy.PrintConnectionRefusedError(fds[0]);
  page = Pending(fds[1]);
  EXPECT_EQ(page.rfind("<TITLE>Communication Problem </TITLE>\n<BODY>\n", 0), 0u) << page;
  EXPECT_NE(page.find("Communication problem: <i> connection refused</i></H2><hr><br><H4>\n"), std::string::npos);
  EXPECT_NE(page.find(" You can check this my running the DISCOVERY once more.\n</ul></H4><hr>\n</BODY>\n"),
            std::string::npos);
  close(fds[0]);
  close(fds[1]);
}

// ------------------------------------------------------------ environment

TEST_F(ProxyObjectTest, StandardHttpServerPortFromTheEnvironment) {
  const std::pair<const char*, int> cases[] = {{nullptr, 80}, {"8080", 8080}, {"junk", 80}, {"70000", 80}};
  for (const auto& [value, port] : cases) {
    SCOPED_TRACE(value ? value : "(unset)");
    if (value != nullptr) {
      setenv("HTTP_SRVR_PORT", value, 1);
    } else {
      unsetenv("HTTP_SRVR_PORT");
    }
    EXPECT_EQ(Build().GetStandardHttpServerPort(), port);
  }
}

}  // namespace
