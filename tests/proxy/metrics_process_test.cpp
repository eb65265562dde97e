// The proxy's "/metrics" page from the real host program: requests counted
// by handler and outcome, the latency histogram, the gauges and the process
// series, what promtool thinks of the page, access control, and the SNMP
// exchanges of real droplets against snmpd on 127.0.3.1 (127.0.3.2 stays
// silent).
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "testkit.h"

namespace {

const char kReady[] = "Proxy ready to serve requests.";

// The samples of a page: series (name and labels as written) to value.
std::map<std::string, double> Samples(const std::string& page) {
  std::map<std::string, double> samples;
  std::istringstream lines(page);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    const size_t blank = line.rfind(' ');
    samples[line.substr(0, blank)] = std::strtod(line.c_str() + blank + 1, nullptr);
  }
  return samples;
}

class MetricsProcessTest : public testing::Test {
 protected:
  // Starts ./parlane in dir_ on a free base port; unknown URLs go to a port
  // where nothing listens.
  void Start() {
    base_ = testkit::FreeBasePort();
    proxy_ = std::make_unique<testkit::ProxyProcess>(
        dir_.path(), std::map<std::string, std::string>{{"BASE_PORT", std::to_string(base_)},
                                                        {"HTTP_SRVR_PORT", std::to_string(testkit::FreeBasePort())}});
    ASSERT_TRUE(proxy_->WaitForLog(kReady)) << proxy_->Output();
  }
  std::string Exchange(const std::string& request) { return testkit::HttpExchange(base_ + 2, request); }
  // The page's body; the whole reply must be a "200 OK" of the text format.
  std::string Page() {
    const std::string reply = Exchange("GET /metrics HTTP/1.0\r\n\r\n");
    const size_t end = reply.find("\n\n");
    EXPECT_EQ(reply.rfind("HTTP/1.0 200 OK\n", 0), 0u) << reply;
    EXPECT_NE(reply.find("\nContent-Type: text/plain; version=0.0.4; charset=utf-8\n"), std::string::npos) << reply;
    if (end == std::string::npos) return "";
    const std::string body = reply.substr(end + 2);
    EXPECT_NE(reply.find("\nContent-Length: " + std::to_string(body.size()) + "\n"), std::string::npos) << reply;
    return body;
  }

  testkit::RunDir dir_{testkit::RunDir::Droplets::none};
  int base_ = 0;
  std::unique_ptr<testkit::ProxyProcess> proxy_;
};

TEST_F(MetricsProcessTest, RequestsByHandlerOutcomeAndTime) {
  dir_.addTestDroplet("http_snmpmib");
  dir_.write("hello.txt", "hello\n");
  Start();
  Exchange("GET /SNMP/MIB?host=x HTTP/1.0\r\n\r\n");
  Exchange("GET /SNMP/MIB\n");
  Exchange("GET /hello.txt\n");
  Exchange("GET /nothing/here HTTP/1.0\r\n\r\n");
  Exchange("POST /SNMP/MIB HTTP/1.0\r\n\r\n");
  const std::string page = Page();
  std::map<std::string, double> s = Samples(page);
  EXPECT_EQ(s["parlane_http_requests_total{handler=\"/SNMP/MIB\",outcome=\"served\"}"], 2) << page;
  EXPECT_EQ(s["parlane_http_requests_total{handler=\"file\",outcome=\"served\"}"], 1) << page;
  EXPECT_EQ(s["parlane_http_requests_total{handler=\"forward\",outcome=\"not_found\"}"], 1) << page;
  EXPECT_EQ(s["parlane_http_requests_total{handler=\"none\",outcome=\"bad_request\"}"], 1) << page;
  // The histogram holds the five; its buckets only grow and end at the count.
  EXPECT_EQ(s["parlane_http_request_duration_seconds_count"], 5) << page;
  EXPECT_EQ(s["parlane_http_request_duration_seconds_bucket{le=\"+Inf\"}"], 5) << page;
  EXPECT_GT(s["parlane_http_request_duration_seconds_sum"], 0) << page;
  double previous = 0;
  for (const char* le : {"0.0005", "0.001", "0.01", "0.1", "1", "10", "+Inf"}) {
    const double n = s[std::string("parlane_http_request_duration_seconds_bucket{le=\"") + le + "\"}"];
    EXPECT_GE(n, previous) << le;
    previous = n;
  }
  EXPECT_EQ(s["parlane_droplets_loaded"], 1) << page;
  EXPECT_GE(s["parlane_workers"], 8) << page;  // one more starts when none is idle
  EXPECT_GE(s["parlane_workers_busy"], 1) << page;  // the one serving this page
  EXPECT_EQ(s["parlane_work_queue_depth"], 0) << page;
  EXPECT_GT(s["process_open_fds"], 3) << page;
  EXPECT_GT(s["process_resident_memory_bytes"], 1e6) << page;
  const double now = static_cast<double>(std::time(nullptr));
  EXPECT_GT(s["process_start_time_seconds"], now - 120) << page;
  EXPECT_LE(s["process_start_time_seconds"], now + 1) << page;
  // The page itself is counted once it has been served.
  EXPECT_EQ(Samples(Page())["parlane_http_requests_total{handler=\"metrics\",outcome=\"served\"}"], 1);
}

TEST_F(MetricsProcessTest, PromtoolAcceptsThePage) {
  if (std::system("command -v promtool >/dev/null 2>&1") != 0) GTEST_SKIP() << "promtool not installed";
  Start();
  Exchange("GET /index.html HTTP/1.0\r\n\r\n");
  const std::string file = dir_.path() + "/scraped.txt";
  std::ofstream(file) << Page();
  int status = -1;
  const std::string out = testkit::RunCommand("promtool check metrics < '" + file + "' 2>&1", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out, "");
}

TEST_F(MetricsProcessTest, ProtectedLikeADroplet) {
  dir_.write("passwd", "operator secret\n");
  dir_.write("urlProtection", "/metrics* operator\n");
  Start();
  EXPECT_EQ(Exchange("GET /metrics HTTP/1.0\r\n\r\n").rfind("HTTP/1.0 401 ", 0), 0u);
  const std::string reply = Exchange("GET /metrics HTTP/1.0\r\nAuthorization: Basic " +
                                     testkit::Base64("operator:secret") + "\r\n\r\n");
  EXPECT_EQ(reply.rfind("HTTP/1.0 200 OK\n", 0), 0u) << reply;
  EXPECT_NE(reply.find("parlane_http_requests_total{handler=\"metrics\",outcome=\"unauthorized\"} 1\n"),
            std::string::npos)
      << reply;
}

// Exchanges of the real batch droplets: an answer, an error status, and a
// time-out at an address where no agent listens.
TEST(MetricsAgentTest, SnmpExchangesByOutcome) {
  if (!testkit::HaveNetSnmp()) GTEST_SKIP() << "net-snmp not installed";
  testkit::SnmpAgent agent("127.0.3.1", testkit::AgentOptions().View({"1.3.6.1.2.1.1"}));
  ASSERT_TRUE(agent.Ready());
  testkit::RunDir dir;
  const int base = testkit::FreeBasePort();
  testkit::ProxyProcess proxy(dir.path(), {{"BASE_PORT", std::to_string(base)}});
  ASSERT_TRUE(proxy.WaitForLog(kReady)) << proxy.Output();
  auto get = [&](const std::string& target) {
    return testkit::HttpExchange(base + 2, "GET /BATCH/SNMP_Get/" + target + "\n");
  };
  for (int i = 0; i < 2; ++i) {
    const std::string reply = get("127.0.3.1/sysName.0=&community=public");
    EXPECT_NE(reply.find("\nsysName.0\n"), std::string::npos) << reply;
  }
  get("127.0.3.1/1.3.6.1.2.1.1.99.0=&community=public");  // noSuchName
  get("127.0.3.2/sysName.0=&responseTimeout=1");         // nobody there
  const std::string page = testkit::HttpExchange(base + 2, "GET /metrics\n");
  std::map<std::string, double> s = Samples(page.substr(page.find("\n\n") + 2));
  EXPECT_EQ(s["parlane_snmp_exchanges_total{outcome=\"answer\"}"], 2) << page;
  EXPECT_EQ(s["parlane_snmp_exchanges_total{outcome=\"error_status\"}"], 1) << page;
  EXPECT_EQ(s["parlane_snmp_exchanges_total{outcome=\"timeout\"}"], 1) << page;
  EXPECT_EQ(s["parlane_snmp_exchanges_total{outcome=\"send_failed\"}"], 0) << page;
  EXPECT_EQ(s["parlane_http_requests_total{handler=\"/BATCH/SNMP_Get\",outcome=\"served\"}"], 4) << page;
}

}  // namespace
