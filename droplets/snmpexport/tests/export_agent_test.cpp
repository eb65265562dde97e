// "/SNMP/EXPORT" in the proxy against Debian's snmpd on 127.0.3.11, beside
// net-snmp's snmpwalk of the same subtrees. Each shipped module: every row
// and column snmpwalk finds (before and after the scrape) is one series,
// numeric values lie between the two readings, row labels carry the values
// of their label columns, promtool accepts the page. Errors: an agent that
// does not answer (127.0.3.12), an unknown module, a version 1 scrape.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "testkit.h"

namespace {

const char kAgent[] = "127.0.3.11";
const char kSilent[] = "127.0.3.12";

// numeric identifier (no leading dot) -> value as snmpwalk -Oq prints it.
using Walk = std::map<std::string, std::string>;

// Uses net-snmp's options for numeric names (-On), value-only printing (-Oq), raw time ticks (-Ot)
// and numeric enumerations (-Oe), so values compare directly with the exporter's numbers.
Walk SnmpWalk(const std::string& subtree) {
  int status = -1;
  const std::string out = testkit::RunCommand(
      std::string("snmpwalk -v2c -c public -t 2 -r 1 -On -Oq -Ot -Oe ") + kAgent + " " + subtree + " 2>&1", &status);
  EXPECT_EQ(status, 0) << out;
  Walk walk;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    // Lines not starting with "." continue a value from the line before; they are ignored.
    if (line.empty() || line[0] != '.') continue;  // the rest of a value over several lines
    const size_t blank = line.find(' ');
    const std::string value = blank == std::string::npos ? "" : line.substr(blank + 1);
    // The line snmpwalk prints at the end of the MIB view is not a variable.
    if (value.find("No more variables") != std::string::npos) continue;
    // The key drops the leading dot to match the numeric names in the page's HELP text, and the
    // value is everything after the first blank.
    walk[line.substr(1, blank - 1)] = value;
  }
  return walk;
}

bool IsNumber(const std::string& text) { return std::regex_match(text, std::regex("-?[0-9]+")); }

struct Series {
  std::string family;
  std::string columnOid;
  std::string instance;  // "0" for a scalar
  std::map<std::string, std::string> labels;
  std::string value;
};

// The page's series with the column each one's family names in its HELP
// text; the exporter's own series are left out.
std::vector<Series> Parse(const std::string& page, std::map<std::string, std::string>* helps) {
  std::vector<Series> out;
  std::map<std::string, std::string> column;
  std::istringstream lines(page);
  // The third group takes all text after "SNMP ", so an enumeration family's help reads "Integer
  // as its enumeration label" rather than just the type.
  const std::regex help("# HELP (\\S+) \\S+ \\(([0-9.]+)\\), SNMP (.*)");
  const std::regex sample("([a-z0-9_]+)(\\{(.*)\\})? (\\S+)");
  // A label value may contain backslash-escaped characters, as LabelValue writes them; the escapes
  // are kept and not undone.
  const std::regex label("([a-z0-9_]+)=\"((?:[^\"\\\\]|\\\\.)*)\"");
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_match(line, m, help)) {
      column[m[1]] = m[2];
      (*helps)[m[1]] = m[3];
      continue;
    }
    if (line.empty() || line[0] == '#' || !std::regex_match(line, m, sample)) continue;
    if (column.count(m[1]) == 0) continue;  // parlane_export_*
    Series s{m[1], column[m[1]], "0", {}, m[4]};
    const std::string labels = m[3];
    for (std::sregex_iterator it(labels.begin(), labels.end(), label), end; it != end; ++it) {
      s.labels[(*it)[1]] = (*it)[2];
    }
    if (s.labels.count("index") != 0) s.instance = s.labels["index"];
    out.push_back(s);
  }
  return out;
}

class ExportAgentTest : public testing::Test {
 protected:
  // If net-snmp is missing, no agent is made and every test is skipped in SetUp. The agent's view
  // limits it to the subtrees the modules walk, and the proxy listens from a free base port.
  static void SetUpTestSuite() {
    if (!testkit::HaveNetSnmp()) return;
    agent_ = new testkit::SnmpAgent(
        kAgent, testkit::AgentOptions().View({"1.3.6.1.2.1.1", "1.3.6.1.2.1.2", "1.3.6.1.2.1.31", "1.3.6.1.2.1.4",
                                              "1.3.6.1.2.1.6", "1.3.6.1.2.1.7", "1.3.6.1.2.1.25.1",
                                              "1.3.6.1.2.1.25.2", "1.3.6.1.2.1.25.3.3"}));
    dir_ = new testkit::RunDir();
    base_ = testkit::FreeBasePort();
    proxy_ = new testkit::ProxyProcess(dir_->path(), {{"BASE_PORT", std::to_string(base_)}});
  }
  static void TearDownTestSuite() {
    // The proxy is deleted before its run directory and the agent.
    delete proxy_;
    delete dir_;
    delete agent_;
    proxy_ = nullptr;
    dir_ = nullptr;
    agent_ = nullptr;
  }
  void SetUp() override {
    if (agent_ == nullptr) GTEST_SKIP() << "net-snmp not installed";
    ASSERT_TRUE(agent_->Ready());
    ASSERT_TRUE(proxy_->WaitForLog("Proxy ready to serve requests.")) << proxy_->Output();
  }
  // The whole reply to a scrape.
  static std::string Scrape(const std::string& query) {
    // Scrapes go to base port + 2 and may take up to 60 seconds.
    return testkit::HttpExchange(base_ + 2, "GET /SNMP/EXPORT?" + query + " HTTP/1.0\r\n\r\n",
                                 std::chrono::milliseconds(60000));
  }
  // The droplet ends its header lines with a bare "\n", so the body begins after the first "\n\n".
  static std::string Body(const std::string& reply) {
    const size_t end = reply.find("\n\n");
    return end == std::string::npos ? "" : reply.substr(end + 2);
  }

  static testkit::SnmpAgent* agent_;
  static testkit::RunDir* dir_;
  static testkit::ProxyProcess* proxy_;
  static int base_;
};
testkit::SnmpAgent* ExportAgentTest::agent_ = nullptr;
testkit::RunDir* ExportAgentTest::dir_ = nullptr;
testkit::ProxyProcess* ExportAgentTest::proxy_ = nullptr;
int ExportAgentTest::base_ = 0;

struct ModuleCase {
  const char* module;
  std::vector<std::string> subtrees;  // what the module walks, numeric
  std::set<std::string> labelColumns;  // columns that are labels, not series
};

// The if_mib label columns are the ones whose values the interface test expects as if_name and
// if_descr; host_resources has one label column.
const ModuleCase kModules[] = {
    {"system", {"1.3.6.1.2.1.1"}, {}},
    {"if_mib", {"1.3.6.1.2.1.2.2", "1.3.6.1.2.1.31.1.1"}, {"1.3.6.1.2.1.31.1.1.1.1", "1.3.6.1.2.1.2.2.1.2"}},
    {"ip", {"1.3.6.1.2.1.4"}, {}},
    {"tcp", {"1.3.6.1.2.1.6"}, {}},
    {"udp", {"1.3.6.1.2.1.7"}, {}},
    {"host_resources", {"1.3.6.1.2.1.25.1", "1.3.6.1.2.1.25.2.3", "1.3.6.1.2.1.25.3.3"}, {"1.3.6.1.2.1.25.2.3.1.3"}},
};

TEST_F(ExportAgentTest, EveryModuleBesideSnmpwalk) {
  for (const ModuleCase& c : kModules) {
    SCOPED_TRACE(c.module);
    Walk before, after;
    // snmpwalk runs before and after the scrape, so a moving counter must lie between the two
    // readings.
    for (const std::string& subtree : c.subtrees) before.merge(SnmpWalk(subtree));
    const std::string reply = Scrape(std::string("target=") + kAgent + "&module=" + c.module);
    for (const std::string& subtree : c.subtrees) after.merge(SnmpWalk(subtree));
    ASSERT_EQ(reply.rfind("HTTP/1.0 200 OK\n", 0), 0u) << reply;
    const std::string page = Body(reply);
    std::map<std::string, std::string> helps;
    const std::vector<Series> series = Parse(page, &helps);
    ASSERT_FALSE(series.empty()) << page;

    // Every series is a variable snmpwalk saw, its number between the two
    // readings (time ticks in hundredths).
    std::set<std::string> seen;
    for (const Series& s : series) {
      const std::string key = s.columnOid + "." + s.instance;
      SCOPED_TRACE(s.family + " " + key);
      // An Integer with enumeration labels has a gauge and an _info series for one variable, so
      // the _info one is exempt from the duplicate check.
      const bool enumeration = helps[s.family].find("enumeration label") != std::string::npos;
      if (!enumeration) {
        EXPECT_TRUE(seen.insert(key).second) << "two series of one variable";
      }
      // A variable counts as existing if either reading saw it, allowing for rows that appear or
      // vanish during the scrape.
      ASSERT_TRUE(before.count(key) != 0 || after.count(key) != 0) << "no such variable";
      const std::string& a = before.count(key) != 0 ? before[key] : after[key];
      const std::string& b = after.count(key) != 0 ? after[key] : before[key];
      const bool info = s.family.ends_with("_info");
      // Only numeric gauges and counters are compared; _info series and non-numeric readings are
      // skipped.
      if (info || !IsNumber(a) || !IsNumber(b)) continue;
      const bool seconds = s.family.ends_with("_seconds");
      // A _seconds value times 100 is back in hundredths of a second. The ±0.5 margin allows for
      // rounding in the comparison.
      const double ours = std::stod(s.value) * (seconds ? 100 : 1);
      EXPECT_GE(ours + 0.5, std::min(std::stod(a), std::stod(b))) << s.value;
      EXPECT_LE(ours - 0.5, std::max(std::stod(a), std::stod(b))) << s.value;
    }
    // Every variable both readings saw is a series, but for label columns.
    for (const auto& [oid, value] : before) {
      // Only variables both readings saw must appear, since a row that came or went during the
      // scrape may rightly be missing.
      if (after.count(oid) == 0) continue;
      bool label = false;
      for (const std::string& l : c.labelColumns) label = label || oid.rfind(l + ".", 0) == 0;
      if (!label) {
        EXPECT_EQ(seen.count(oid), 1u) << "missing series for " << oid << " = " << value;
      }
    }

    const std::string file = dir_->path() + "/" + c.module + ".prom";
    std::ofstream(file) << page;
    // promtool is optional. When it is present, the page must pass with exit status 0 and print
    // nothing.
    if (std::system("command -v promtool >/dev/null 2>&1") == 0) {
      int status = -1;
      const std::string out = testkit::RunCommand("promtool check metrics < '" + file + "' 2>&1", &status);
      EXPECT_EQ(status, 0) << out;
      EXPECT_EQ(out, "");
    }
    // The scrape counts what it walked, the label columns included.
    const std::map<std::string, double> counts = [&] {
      std::map<std::string, double> out;
      std::smatch m;
      // parlane_export_variables counts every walked variable, label columns included, so it must
      // lie between the sizes of the two readings.
      if (std::regex_search(page, m, std::regex("\nparlane_export_variables ([0-9]+)\n"))) out["n"] = std::stod(m[1]);
      return out;
    }();
    ASSERT_EQ(counts.count("n"), 1u);
    EXPECT_GE(counts.at("n"), static_cast<double>(std::min(before.size(), after.size())));
    EXPECT_LE(counts.at("n"), static_cast<double>(std::max(before.size(), after.size())));
  }
}

// Interface rows carry the interface's name and description from both
// tables, and the 64-bit counters of version 2c.
TEST_F(ExportAgentTest, InterfaceRowsAreLabelled) {
  // The ifName column gives the expected name of each interface row.
  const Walk names = SnmpWalk("1.3.6.1.2.1.31.1.1.1.1");
  ASSERT_FALSE(names.empty());
  std::map<std::string, std::string> helps;
  const std::vector<Series> series = Parse(Body(Scrape(std::string("target=") + kAgent + "&module=if_mib")), &helps);
  int counted = 0;
  for (const Series& s : series) {
    if (s.family != "if_hc_in_octets_total") continue;
    ++counted;
    const std::string name = names.at("1.3.6.1.2.1.31.1.1.1.1." + s.instance);
    // snmpwalk -Oq prints strings in double quotes, so the label value is compared with quotes
    // added.
    EXPECT_EQ("\"" + s.labels.at("if_name") + "\"", name);
    EXPECT_FALSE(s.labels.at("if_descr").empty());
  }
  // Each named interface has exactly one if_hc_in_octets_total series.
  EXPECT_EQ(counted, static_cast<int>(names.size()));
  EXPECT_EQ(helps["if_hc_in_octets_total"], "Counter64");

  // Version 1 has no Counter64: the 32-bit counters stay.
  const std::string v1 = Body(Scrape(std::string("target=") + kAgent + "&module=if_mib&version=1"));
  // In the version 1 scrape, the row with index 1 must also carry row labels, hence the "," after
  // its index label.
  EXPECT_NE(v1.find("\nif_in_octets_total{index=\"1\","), std::string::npos) << v1;
  EXPECT_EQ(v1.find("if_hc_in_octets_total"), std::string::npos);
}

TEST_F(ExportAgentTest, FailedScrapesSayWhyWithAnErrorStatus) {
  const struct {
    std::string query;
    std::string status;
    std::string body;
  } cases[] = {
      {std::string("target=") + kSilent + "&module=system&timeout=1", "HTTP/1.0 503 Service Unavailable\n",
       std::string("No response from ") + kSilent + ":161 within 1 s while walking 1.3.6.1.2.1.1\n"},
      {std::string("target=") + kAgent + "&module=nothing", "HTTP/1.0 400 Bad Request\n",
       "Unknown module 'nothing' (cfg/export.cfg has host_resources, if_mib, ip, system, tcp, udp)\n"},
      {"module=system", "HTTP/1.0 400 Bad Request\n", "The query needs target=<agent host> and module=<module name>\n"},
      {std::string("target=") + kAgent + "&module=system&version=3", "HTTP/1.0 400 Bad Request\n",
       "SNMP version '3' is not supported: use 1 or 2c\n"},
      {std::string("target=") + kAgent + "&module=system&timeout=0", "HTTP/1.0 400 Bad Request\n",
       "Invalid timeout '0' (1 to 60)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    const std::string reply = Scrape(c.query);
    EXPECT_EQ(reply.rfind(c.status, 0), 0u) << reply;
    EXPECT_EQ(Body(reply), c.body);
  }
}

}  // namespace
