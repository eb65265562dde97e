// The exporter's configuration reader, its names and label values, and the
// page it makes of walked variables, with the runtime directory's foid.tree.
// promtool, where installed, reads the page as Prometheus would.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "ExportConfig.h"
#include "ExportPage.h"
#include "oidtree.h"
#include "testkit.h"

namespace {

// Shows how the configuration groups its lines: each "walk" line opens a new group in the current
// module, and "label" lines join the group of the latest walk. A "#" starts a comment even after a
// module name, and tabs indent like spaces. So if_mib gets two groups, and the tab-indented second
// walk carries no labels.
TEST(ExportConfig, ModulesWalksAndLabels) {
  std::string problem;
  const std::optional<ExportConfig> config = ParseExportConfig(
      "# interfaces\n"
      "module if_mib   # both tables\n"
      "  walk ifTable ifXTable\n"
      "  label ifName\n"
      "  label ifDescr\n"
      "\twalk 1.3.6.1.2.1.31.1.2\n"
      "module system\n"
      "  walk system\n",
      &problem);
  ASSERT_TRUE(config) << problem;
  ASSERT_EQ(config->modules.size(), 2u);
  const ExportModule& ifMib = config->modules.at("if_mib");
  ASSERT_EQ(ifMib.groups.size(), 2u);
  EXPECT_EQ(ifMib.groups[0].subtrees, (std::vector<std::string>{"ifTable", "ifXTable"}));
  EXPECT_EQ(ifMib.groups[0].labels, (std::vector<std::string>{"ifName", "ifDescr"}));
  EXPECT_EQ(ifMib.groups[1].subtrees, (std::vector<std::string>{"1.3.6.1.2.1.31.1.2"}));
  EXPECT_TRUE(ifMib.groups[1].labels.empty());
}

// Each case pairs a configuration text with the exact problem text. Problems name their 1-based
// line, except a module with no walk. That one is only found once the text has ended, so its
// message has no line.
TEST(ExportConfig, FaultsNameTheirLine) {
  const std::pair<const char*, const char*> cases[] = {
      {"walk system\n", "line 1: 'walk' before any 'module'"},
      {"module a\n  label ifName\n", "line 2: 'label' before any 'walk' of module 'a'"},
      {"module a\n  walk x\n  wlak y\n", "line 3: unknown keyword 'wlak' (module, walk, label)"},
      {"module a b\n", "line 1: 'module' takes one name of letters, digits, _ and -"},
      {"module a/b\n", "line 1: 'module' takes one name of letters, digits, _ and -"},
      {"module a\n walk x\nmodule a\n", "line 3: module 'a' is defined twice"},
      {"module a\n  walk\n", "line 2: 'walk' names nothing"},
      {"module a\n", "module 'a' walks nothing"},
  };
  for (const auto& [text, why] : cases) {
    std::string problem;
    // Parsing must fail and give the exact message; both checks name the input text when they
    // fail.
    EXPECT_FALSE(ParseExportConfig(text, &problem)) << text;
    EXPECT_EQ(problem, why) << text;
  }
  std::string problem;
  // A path that cannot be opened fails in LoadExportConfig itself, with the path in the message.
  EXPECT_FALSE(LoadExportConfig("/nonexistent/export.cfg", &problem));
  EXPECT_EQ(problem, "cannot read /nonexistent/export.cfg");
}

TEST(ExportPage, NamesAndLabelValues) {
  // SnakeCase splits before a capital that follows a lowercase letter or digit, and before the
  // last capital of a run when a lowercase letter follows. For example, "hrSWRunPerfCPU" becomes
  // hr_sw_run_perf_cpu and "sysORID" becomes sys_orid. A "-" becomes "_", and a leading digit gets
  // a "_" in front.
  const std::pair<const char*, const char*> names[] = {
      {"ifHCInOctets", "if_hc_in_octets"}, {"sysUpTime", "sys_up_time"},     {"hrSWRunPerfCPU", "hr_sw_run_perf_cpu"},
      {"ipv6IfIndex", "ipv6_if_index"},    {"ifName", "if_name"},            {"tcpRtoMin", "tcp_rto_min"},
      {"sysORID", "sys_orid"},             {"dot1dTpFdbAddress", "dot1d_tp_fdb_address"},
      {"x-y", "x_y"},                      {"1abc", "_1abc"}};
  for (const auto& [mib, snake] : names) EXPECT_EQ(SnakeCase(mib), snake) << mib;
  // A "counter" or "gauge" part after an underscore becomes plural, so ifCounterDiscontinuityTime
  // gives if_counters_discontinuity_time and myGauge gives my_gauges.
  EXPECT_EQ(MetricName("ifCounterDiscontinuityTime"), "if_counters_discontinuity_time");
  EXPECT_EQ(MetricName("myGauge"), "my_gauges");
  EXPECT_EQ(MetricName("ifInOctets"), "if_in_octets");
  EXPECT_EQ(MetricName("counter"), "counter");  // only a part after "_" is one
  EXPECT_EQ(LabelValue("eth0"), "eth0");
  // A quote mark and a backslash are each escaped with a backslash.
  EXPECT_EQ(LabelValue("say \"hi\" \\ bye"), "say \\\"hi\\\" \\\\ bye");
  // Bytes that cannot stay as text make the whole value colon-separated uppercase hexadecimal.
  EXPECT_EQ(LabelValue(std::string("\x00\x1A\xFF", 3)), "00:1A:FF");
  // One newline is enough to turn every byte into hexadecimal, including the printable ones.
  EXPECT_EQ(LabelValue("line\nfeed"), "6C:69:6E:65:0A:66:65:65:64");
  EXPECT_EQ(LabelValue(""), "");
}

// Loads the OID tree from the runtime directory once for the whole suite and shares it among its
// tests until teardown deletes it.
class ExportPageTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    int result = -1;
    // The constructor reports through result, and 0 means the tree loaded.
    tree_ = new OIDTree(&result, PARLANE_RUN_DIR);
    ASSERT_EQ(result, 0);
  }
  static void TearDownTestSuite() {
    delete tree_;
    tree_ = nullptr;
  }
  static OIDTree* tree_;
};
OIDTree* ExportPageTest::tree_ = nullptr;

// Two interfaces over ifTable and ifXTable, joined on the index and labelled
// from both tables; a scalar group beside them with no labels at all.
TEST_F(ExportPageTest, RowsJoinedOnTheirIndex) {
  // Two groups: ifTable and ifXTable labelled by ifName and ifDescr, and system with no labels.
  ExportModule module{"if_mib", {{{"ifTable", "ifXTable"}, {"ifName", "ifDescr"}}, {{"system"}, {}}}};
  // The last field is 0 for the interface rows and 1 for the system scalars, matching the module's
  // two group positions.
  const std::vector<WalkedVariable> walked = {
      {"1.3.6.1.2.1.2.2.1.2.1", "String", "lo", 0},                      // ifDescr: a label
      {"1.3.6.1.2.1.2.2.1.2.2", "String", "Intel \"e1000\"", 0},
      {"1.3.6.1.2.1.2.2.1.8.1", "Integer", "1", 0},                      // ifOperStatus up(1)
      {"1.3.6.1.2.1.2.2.1.8.2", "Integer", "2", 0},
      {"1.3.6.1.2.1.2.2.1.9.2", "TimeTicks", "4294967295", 0},           // ifLastChange
      {"1.3.6.1.2.1.2.2.1.10.1", "Counter", "4294967295", 0},            // ifInOctets
      {"1.3.6.1.2.1.2.2.1.6.2", "String", std::string("\x52\x54\x00\x12\x34\x56", 6), 0},  // ifPhysAddress
      {"1.3.6.1.2.1.31.1.1.1.1.1", "String", "lo", 0},                   // ifName: a label
      {"1.3.6.1.2.1.31.1.1.1.1.2", "String", "eth0", 0},
      {"1.3.6.1.2.1.31.1.1.1.6.1", "Counter64", "18446744073709551615", 0},  // ifHCInOctets
      {"1.3.6.1.2.1.31.1.1.1.6.2", "Counter64", "5", 0},
      {"1.3.6.1.2.1.31.1.1.1.15.2", "Gauge", "1000", 0},                 // ifHighSpeed
      {"1.3.6.1.4.1.99999.1.0", "Integer", "7", 0},                      // no MIB name: left out
      {"1.3.6.1.2.1.1.3.0", "TimeTicks", "12345", 1},                    // sysUpTime
      {"1.3.6.1.2.1.1.5.0", "String", "\"\"", 1},                        // sysName, empty
      {"1.3.6.1.2.1.1.2.0", "Object Identifier", "1.3.6.1.4.1.8072.3.2.10", 1},
  };
  // Metrics follow the order in which their columns first appear in walked, leaving out the label
  // columns.
  const std::string page = RenderExportPage(*tree_, module, walked);
  // A row's labels are its index (here the last arc, 1 or 2), then ifName, then ifDescr.
  const std::string lo = "index=\"1\",if_name=\"lo\",if_descr=\"lo\"";
  const std::string eth = "index=\"2\",if_name=\"eth0\",if_descr=\"Intel \\\"e1000\\\"\"";
  // TimeTicks are hundredths of a second, so 4294967295 becomes 42949672.95 and 12345 becomes
  // 123.45. A column with enumeration labels gives both the raw gauge and an _info series carrying
  // the label. Strings and OIDs become _info series with value 1, and the MAC's bytes show as
  // hexadecimal. The sysName text of two quote marks comes out as an empty label value.
  const std::string want =
      "# HELP if_oper_status ifOperStatus (1.3.6.1.2.1.2.2.1.8), SNMP Integer\n"
      "# TYPE if_oper_status gauge\n"
      "if_oper_status{" + lo + "} 1\n"
      "if_oper_status{" + eth + "} 2\n"
      "# HELP if_oper_status_info ifOperStatus (1.3.6.1.2.1.2.2.1.8), SNMP Integer as its enumeration label\n"
      "# TYPE if_oper_status_info gauge\n"
      "if_oper_status_info{" + lo + ",if_oper_status=\"up\"} 1\n"
      "if_oper_status_info{" + eth + ",if_oper_status=\"down\"} 1\n"
      "# HELP if_last_change_seconds ifLastChange (1.3.6.1.2.1.2.2.1.9), SNMP TimeTicks in seconds\n"
      "# TYPE if_last_change_seconds gauge\n"
      "if_last_change_seconds{" + eth + "} 42949672.95\n"
      "# HELP if_in_octets_total ifInOctets (1.3.6.1.2.1.2.2.1.10), SNMP Counter\n"
      "# TYPE if_in_octets_total counter\n"
      "if_in_octets_total{" + lo + "} 4294967295\n"
      "# HELP if_phys_address_info ifPhysAddress (1.3.6.1.2.1.2.2.1.6), SNMP String as a label\n"
      "# TYPE if_phys_address_info gauge\n"
      "if_phys_address_info{" + eth + ",if_phys_address=\"52:54:00:12:34:56\"} 1\n"
      "# HELP if_hc_in_octets_total ifHCInOctets (1.3.6.1.2.1.31.1.1.1.6), SNMP Counter64\n"
      "# TYPE if_hc_in_octets_total counter\n"
      "if_hc_in_octets_total{" + lo + "} 18446744073709551615\n"
      "if_hc_in_octets_total{" + eth + "} 5\n"
      "# HELP if_high_speed ifHighSpeed (1.3.6.1.2.1.31.1.1.1.15), SNMP Gauge\n"
      "# TYPE if_high_speed gauge\n"
      "if_high_speed{" + eth + "} 1000\n"
      "# HELP sys_up_time_seconds sysUpTime (1.3.6.1.2.1.1.3), SNMP TimeTicks in seconds\n"
      "# TYPE sys_up_time_seconds gauge\n"
      "sys_up_time_seconds 123.45\n"
      "# HELP sys_name_info sysName (1.3.6.1.2.1.1.5), SNMP String as a label\n"
      "# TYPE sys_name_info gauge\n"
      "sys_name_info{sys_name=\"\"} 1\n"
      "# HELP sys_object_id_info sysObjectID (1.3.6.1.2.1.1.2), SNMP Object Identifier as a label\n"
      "# TYPE sys_object_id_info gauge\n"
      "sys_object_id_info{sys_object_id=\"1.3.6.1.4.1.8072.3.2.10\"} 1\n";
  EXPECT_EQ(page, want);

  // Without promtool the page has still been checked above, and the test ends passing.
  if (std::system("command -v promtool >/dev/null 2>&1") != 0) return;
  const std::string file = testing::TempDir() + "export_page.txt";
  // The scrape series for 0.25 and the count of walked variables are appended, so promtool checks
  // them together with the page.
  std::ofstream(file) << page << RenderScrapeSeries(0.25, walked.size());
  int status = -1;
  const std::string out = testkit::RunCommand("promtool check metrics < '" + file + "' 2>&1", &status);
  EXPECT_EQ(status, 0) << out;
  // Empty output means promtool found no lint problem in the page.
  EXPECT_EQ(out, "");
}

}  // namespace
