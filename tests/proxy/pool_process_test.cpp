// The worker pool of the real proxy with the real batch droplets: requests
// to an agent that never answers hold their workers for their whole time-out,
// and a request to a healthy agent (net-snmp's snmpd) must not wait behind
// them. Loopback addresses 127.0.0.140 to 127.0.0.149 are these tests' own.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "testkit.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// How soon the healthy agent's answer must come. Instrumented builds run
// the proxy several times slower.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr auto kAnswerBound = 10s;
#else
constexpr auto kAnswerBound = 2s;
#endif

TEST(WorkerPoolProcess, SilentAgentsDoNotStallAHealthyOne) {
  if (!testkit::HaveNetSnmp()) GTEST_SKIP() << "net-snmp is not installed";
  testkit::SnmpAgent healthy("127.0.0.140");
  ASSERT_TRUE(healthy.Ready());
  // The silent agent reads every request and answers none; each request
  // comes from an endpoint (a port) of its own.
  std::mutex mutex;
  std::set<int> asking;
  testkit::UdpAgent silent("127.0.0.141", 161, [&](const std::string&, int senderPort) {
    std::lock_guard<std::mutex> lock(mutex);
    asking.insert(senderPort);
    return std::vector<std::string>{};
  });
  ASSERT_TRUE(silent.Listening());
  testkit::RunDir dir;
  const int base = testkit::FreeBasePort();
  testkit::ProxyProcess proxy(dir.path(), {{"BASE_PORT", std::to_string(base)}});
  ASSERT_TRUE(proxy.WaitForLog("Proxy ready to serve requests.")) << proxy.Output();

  // Sixteen requests, twice the workers the proxy starts with, each waiting
  // 20 seconds for the silent agent.
  constexpr int kSilent = 16;
  constexpr auto kSilentWait = 20s;
  std::vector<std::unique_ptr<testkit::TcpConnection>> waiting;
  const auto firstSent = Clock::now();
  for (int i = 0; i < kSilent; ++i) {
    waiting.push_back(std::make_unique<testkit::TcpConnection>(base + 2));
    ASSERT_TRUE(waiting.back()->Connected());
    ASSERT_TRUE(waiting.back()->Send("GET /BATCH/SNMP_Get/127.0.0.141/sysDescr.0=&community=public&responseTimeout=20\n"));
  }
  // Each reaches the agent only once a worker serves it.
  ASSERT_TRUE(testkit::WaitUntil([&] {
    std::lock_guard<std::mutex> lock(mutex);
    return asking.size() >= static_cast<size_t>(kSilent);
  })) << silent.Received() << " of " << kSilent << " requests reached the agent\n" << proxy.Output();

  const auto start = Clock::now();
  const std::string reply =
      testkit::HttpExchange(base + 2, "GET /BATCH/SNMP_Get/127.0.0.140/sysDescr.0=&community=public\n", 30s);
  const auto answered = Clock::now();
  RecordProperty("answerMillis",
                 static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(answered - start).count()));
  EXPECT_NE(reply.find("\n\nsysDescr.0\n"), std::string::npos) << reply;
  EXPECT_LT(answered - start, kAnswerBound);
  // All sixteen were still waiting then.
  EXPECT_LT(answered - firstSent, kSilentWait);

  // Each of them ends with its time-out, none is lost.
  for (auto& connection : waiting) {
    const std::string text = connection->Read("", 60s);
    EXPECT_NE(text.find("noResponse"), std::string::npos) << text;
  }
  EXPECT_TRUE(proxy.Running());
}

}  // namespace
