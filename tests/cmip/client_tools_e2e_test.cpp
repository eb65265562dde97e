// pxtraps and pxdemo end to end on their fixed hosts: the proxy on its
// default ports (1996-1998), the demo agent on 127.0.0.2:161 and the trap
// port 4096 (v1 and v2c traps and a v2c inform); pxtraps stopped by a signal
// gives its listener back. These are the ports of a real installation, so the
// test runs only as root inside a private network namespace (./test.sh runs
// ctest under `unshare -n`) and skips otherwise; CTest's RESOURCE_LOCK
// "port1998" keeps other tests that need these ports from running at the
// same time.
#include <arpa/inet.h>
#include <signal.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testkit.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kDemoAgent = "127.0.0.2";
constexpr int kProxyPort = 1998;
constexpr int kTrapPort = 4096;

// True when the process's network namespace has no interface but "lo": a
// private namespace (as `unshare -n` makes), from which nothing can leave.
bool OnlyLoopbackHere() {
  std::ifstream dev("/proc/self/net/dev");
  std::string line;
  int interfaces = 0;
  bool loopback = false;
  for (int n = 0; std::getline(dev, line); ++n) {
    if (n < 2) continue;  // two header lines
    std::istringstream fields(line);
    std::string name;
    fields >> name;
    ++interfaces;
    loopback = loopback || name == "lo:";
  }
  return interfaces == 1 && loopback;
}

// True when a UDP socket can be bound to address:port now.
bool UdpPortFree(const char* address, int port) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, address, &a.sin_addr);
  const bool free = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return free;
}

// Why the fixed ports cannot be used here, or "" when they can.
std::string WhyNotHere() {
  if (geteuid() != 0) return "not root (snmpd must bind port 161)";
  if (!OnlyLoopbackHere()) return "not inside a private network namespace with only loopback (run under `unshare -n`)";
  for (int port : {1996, 1997, 1998}) {
    if (testkit::TcpPortOpen(port)) return "port " + std::to_string(port) + " is busy";
  }
  if (!UdpPortFree("0.0.0.0", 1996) || !UdpPortFree("0.0.0.0", kTrapPort) || !UdpPortFree(kDemoAgent, 161)) {
    return "UDP port 1996, 4096 or 127.0.0.2:161 is busy";
  }
  if (!testkit::HaveNetSnmp()) return "net-snmp's snmpd and tools are not installed";
  return "";
}

// The runtime copy with the proxy on its default base port and the demo
// agent, as ./run.sh starts them.
class FixedHosts : public testing::Test {
 protected:
  void SetUp() override {
    const std::string why = WhyNotHere();
    if (!why.empty()) GTEST_SKIP() << "pxtraps/pxdemo need the fixed ports 1996-1998, 4096 and 127.0.0.2:161: " << why;
    dir_ = std::make_unique<testkit::RunDir>();
    agent_ = std::make_unique<testkit::SnmpAgent>(kDemoAgent, testkit::AgentOptions().SysName("demo-agent"));
    ASSERT_TRUE(agent_->Ready());
  }

  void StartProxy() {
    // Nothing listens on the forwarding port: no request leaves the proxy.
    const int closed = testkit::FreeBasePort();
    proxy_ = std::make_unique<testkit::ProxyProcess>(
        dir_->path(), std::map<std::string, std::string>{{"HTTP_SRVR_PORT", std::to_string(closed)}});
    ASSERT_TRUE(proxy_->WaitForLog("Proxy ready to serve requests.")) << proxy_->Output();
    ASSERT_TRUE(testkit::TcpPortOpen(kProxyPort));
  }

  // Runs a tool of the runtime copy; its output (stdout and stderr).
  std::string Tool(const std::string& program, int* status) {
    return testkit::RunCommand("cd '" + dir_->path() + "' && ./" + program + " 2>&1", status);
  }

  std::unique_ptr<testkit::RunDir> dir_;
  std::unique_ptr<testkit::SnmpAgent> agent_;
  std::unique_ptr<testkit::ProxyProcess> proxy_;
};

TEST_F(FixedHosts, PxdemoPrintsTheDemoAgentsName) {
  int status = -1;
  EXPECT_EQ(Tool("pxdemo", &status), "Error: Unable to connect to Proxy\n");
  EXPECT_EQ(status, 255);
  StartProxy();
  EXPECT_EQ(Tool("pxdemo", &status), "demo-agent\n") << proxy_->Output();
  EXPECT_EQ(status, 0);
  const std::string reference = testkit::RunCommand("snmpget -v1 -c public -m '' -Oqv 127.0.0.2 1.3.6.1.2.1.1.5.0");
  EXPECT_EQ(reference, "\"demo-agent\"\n");
}

// A v1 trap, a v2c trap and a v2c inform, each from net-snmp's tools; the
// inform's sender hears its response (snmpinform exits 0 only then).
TEST_F(FixedHosts, PxtrapsPrintsThreeTrapsAndDeletesTheListener) {
  StartProxy();
  // pxtraps runs in a directory of its own (its output goes to proxy.out there).
  const std::string runDir = dir_->path() + "/pxtraps-run";
  std::filesystem::create_directories(runDir);
  testkit::ProxyProcess pxtraps(runDir, {}, {dir_->path() + "/pxtraps"});
  ASSERT_TRUE(pxtraps.WaitForLog("Waiting for 3 traps...\n")) << pxtraps.Output() << proxy_->Output();
  // The listener is up: its port is taken.
  EXPECT_FALSE(UdpPortFree("127.0.0.1", kTrapPort));
  struct Sent {
    std::string command;
    std::vector<std::string> shown;  // pairs of the printed trap
  };
  const std::string to = " -m '' -c public 127.0.0.1:4096 ";
  const std::vector<Sent> sent = {
      {"snmptrap -v1" + to + "1.3.6.1.4.1.8072.9 127.0.0.2 6 1 100 1.3.6.1.2.1.1.5.0 s trap-1",
       {"enterprise=1.3.6.1.4.1.8072.9", "agent-addr=127.0.0.2", "generic-trap=enterpriseSpecific",
        "specific-trap=1", "time-stamp=0:00:01.00", "sysName.0=trap-1"}},
      {"snmptrap -v 2c" + to + "200 1.3.6.1.6.3.1.1.5.4 1.3.6.1.2.1.1.5.0 s trap-2",
       {"snmpTrapOID=1.3.6.1.6.3.1.1.5.4", "sysUpTime=0:00:02.00", "sysName.0=trap-2"}},
      {"snmpinform -v 2c -r 0 -t 10" + to + "300 1.3.6.1.6.3.1.1.5.3 1.3.6.1.2.1.1.5.0 s trap-3",
       {"snmpTrapOID=1.3.6.1.6.3.1.1.5.3", "sysUpTime=0:00:03.00", "sysName.0=trap-3"}},
  };
  for (const Sent& one : sent) {
    int status = -1;
    const std::string output = testkit::RunCommand(one.command + " 2>&1", &status);
    ASSERT_EQ(status, 0) << one.command << "\n" << output;
  }
  ASSERT_EQ(pxtraps.WaitExit(30s), 0) << pxtraps.Output();
  const std::string out = pxtraps.Output();
  std::istringstream lines(out);
  std::vector<std::string> all;
  for (std::string line; std::getline(lines, line);) all.push_back(line);
  // Header, three printed traps in the order sent, the deletion.
  const std::vector<std::string> head = {"TrapListener created successfully", "", "# Traps available: 0", "",
                                         "Waiting for 3 traps..."};
  ASSERT_EQ(all.size(), head.size() + 6) << out;
  EXPECT_EQ(std::vector<std::string>(all.begin(), all.begin() + 5), head) << out;
  for (size_t n = 0; n < sent.size(); ++n) {
    const std::string& trap = all[5 + n];
    SCOPED_TRACE(trap);
    EXPECT_EQ(trap.front(), '[');
    EXPECT_EQ(trap.back(), ']');
    for (const std::string& pair : sent[n].shown) EXPECT_NE(trap.find(pair), std::string::npos) << pair;
    EXPECT_EQ(static_cast<size_t>(std::count(trap.begin(), trap.end(), '=')), sent[n].shown.size());
  }
  EXPECT_EQ(all[8], "Deleting TrapListener....");
  EXPECT_EQ(all[9], "");
  EXPECT_EQ(all[10], "TrapListener deleted successfully");
  // The listener is gone at the proxy: its port is free again.
  EXPECT_TRUE(UdpPortFree("0.0.0.0", kTrapPort));
}

// Stopped by Ctrl-C, SIGTERM or SIGHUP while it waits, pxtraps deletes its
// listener at the proxy before it ends by that signal, so the trap port is
// free again and the next run can have it.
TEST_F(FixedHosts, PxtrapsStoppedByASignalGivesItsListenerBack) {
  StartProxy();
  for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(strsignal(signal));
    const std::string runDir = dir_->path() + "/pxtraps-" + std::to_string(signal);
    std::filesystem::create_directories(runDir);
    testkit::ProxyProcess pxtraps(runDir, {}, {dir_->path() + "/pxtraps"});
    ASSERT_TRUE(pxtraps.WaitForLog("Waiting for 3 traps...\n")) << pxtraps.Output() << proxy_->Output();
    EXPECT_FALSE(UdpPortFree("127.0.0.1", kTrapPort));
    EXPECT_EQ(pxtraps.Stop(signal), 128 + signal) << pxtraps.Output();
    EXPECT_NE(pxtraps.Output().find("Waiting for 3 traps...\n\nStopped.\nDeleting TrapListener....\n\n"
                                    "TrapListener deleted successfully\n"),
              std::string::npos)
        << pxtraps.Output();
    EXPECT_TRUE(UdpPortFree("0.0.0.0", kTrapPort));
  }
}

}  // namespace
