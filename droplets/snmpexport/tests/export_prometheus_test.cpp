// A real Prometheus server (Debian's package) with a configuration and data
// directory of the test's own scrapes the proxy's /metrics and
// /SNMP/EXPORT?module=if_mib of snmpd on 127.0.3.13 every second; the test
// reads its HTTP API: both jobs up, the loopback interface's 64-bit octet
// counter labelled with its name and growing, the proxy's request counter
// growing. Skipped where Prometheus is not installed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "testkit.h"

namespace {

using namespace std::chrono_literals;

const char kAgent[] = "127.0.3.13";

// A child process killed and reaped when it goes out of scope.
class Child {
 public:
  explicit Child(const std::vector<std::string>& argv, const std::string& log) {
    pid_ = fork();
    if (pid_ == 0) {
      std::FILE* out = std::freopen(log.c_str(), "w", stderr);
      (void)out;
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
  }
  ~Child() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }

 private:
  pid_t pid_ = -1;
};

// The body of a GET to Prometheus's API on port.
std::string Api(int port, const std::string& pathAndQuery) {
  const std::string reply =
      testkit::HttpExchange(port, "GET " + pathAndQuery + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n", 5000ms);
  const size_t end = reply.find("\r\n\r\n");
  return end == std::string::npos ? "" : reply.substr(end + 4);
}

// The value of the one sample an instant query gives, or nullopt.
std::optional<double> Scalar(int port, const std::string& query) {
  std::string encoded;
  for (char c : query) {
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
      encoded += c;
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
      encoded += hex;
    }
  }
  const std::string body = Api(port, "/api/v1/query?query=" + encoded);
  std::smatch m;
  static const std::regex kValue("\"value\":\\[[0-9.]+,\"([-0-9.e+]+)\"\\]");
  if (!std::regex_search(body, m, kValue)) return std::nullopt;
  return std::stod(m[1]);
}

TEST(ExportPrometheusTest, ScrapedByARealPrometheus) {
  if (std::system("command -v prometheus >/dev/null 2>&1") != 0) GTEST_SKIP() << "prometheus not installed";
  if (!testkit::HaveNetSnmp()) GTEST_SKIP() << "net-snmp not installed";
  testkit::SnmpAgent agent(kAgent, testkit::AgentOptions().View({"1.3.6.1.2.1.1", "1.3.6.1.2.1.2", "1.3.6.1.2.1.31"}));
  ASSERT_TRUE(agent.Ready());
  testkit::RunDir dir;
  const int base = testkit::FreeBasePort();
  testkit::ProxyProcess proxy(dir.path(), {{"BASE_PORT", std::to_string(base)}});
  ASSERT_TRUE(proxy.WaitForLog("Proxy ready to serve requests.")) << proxy.Output();
  const std::string proxyAddress = "127.0.0.1:" + std::to_string(base + 2);
  const int promPort = testkit::FreeBasePort();
  dir.write("prometheus.yml",
            "global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\n"
            "scrape_configs:\n"
            "  - job_name: parlane\n    static_configs: [{targets: ['" + proxyAddress + "']}]\n"
            "  - job_name: snmp\n    metrics_path: /SNMP/EXPORT\n    params: {module: [if_mib]}\n"
            "    static_configs: [{targets: ['" + std::string(kAgent) + "']}]\n"
            "    relabel_configs:\n"
            "      - {source_labels: [__address__], target_label: __param_target}\n"
            "      - {source_labels: [__param_target], target_label: instance}\n"
            "      - {target_label: __address__, replacement: '" + proxyAddress + "'}\n");
  Child prometheus({"prometheus", "--config.file=" + dir.path() + "/prometheus.yml",
                    "--storage.tsdb.path=" + dir.path() + "/tsdb",
                    "--web.listen-address=127.0.0.1:" + std::to_string(promPort)},
                   dir.path() + "/prometheus.log");

  // Both jobs up, and the counters read at two scrapes at least a few
  // seconds apart.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  std::optional<double> firstOctets, firstRequests;
  bool grew = false;
  while (!grew && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1s);
    const std::optional<double> up = Scalar(promPort, "min(up)");
    const std::optional<double> jobs = Scalar(promPort, "count(up == 1)");
    const std::optional<double> octets =
        Scalar(promPort, "if_hc_in_octets_total{job=\"snmp\",if_name=\"lo\"}");
    const std::optional<double> requests =
        Scalar(promPort, "sum(parlane_http_requests_total{job=\"parlane\",handler=\"/SNMP/EXPORT\"})");
    if (up != 1 || jobs != 2 || !octets || !requests) continue;
    if (!firstOctets) {
      firstOctets = octets;
      firstRequests = requests;
      continue;
    }
    grew = *octets > *firstOctets && *requests > *firstRequests;
  }
  std::ifstream log(dir.path() + "/prometheus.log");
  const std::string logText((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  ASSERT_TRUE(firstOctets) << "targets: " << Api(promPort, "/api/v1/targets") << "\n" << logText.substr(0, 3000);
  EXPECT_TRUE(grew) << "ifHCInOctets of lo stayed at " << *firstOctets;
  // The scrape reported its own size.
  const std::optional<double> variables = Scalar(promPort, "parlane_export_variables{job=\"snmp\"}");
  ASSERT_TRUE(variables);
  EXPECT_GT(*variables, 20);
}

}  // namespace
