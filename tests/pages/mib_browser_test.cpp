// The MIB browser in Chromium: a person's path through the pages against a
// real snmpd. Open the group list, click into the system group, open
// sysContact.0, set a new value with the form and find it on the pages.
// Screenshots of every page are saved as artifacts (build/artifacts/). In
// version 2c: from the group list to the 64-bit counters of ifXTable, and a
// set through the form.
#include <string>

#include <gtest/gtest.h>

#include "pages_test_support.h"

namespace {

constexpr char kAgent[] = "127.0.0.83";
constexpr char kAgentV2c[] = "127.0.0.88";

using pagetest::Step;
using pagetest::Steps;

TEST(MibBrowser, BrowsesToSysContactAndSetsIt) {
  if (!testkit::HaveBrowser()) GTEST_SKIP() << "chromium or the browser driver is not installed";
  if (!testkit::HaveNetSnmp()) GTEST_SKIP() << "net-snmp is not installed";
  testkit::SnmpAgent agent(kAgent);
  ASSERT_TRUE(agent.Ready());
  pagetest::PageProxy proxy;
  ASSERT_TRUE(proxy.ready()) << proxy.output();

  const std::string mib = proxy.url("/SNMP/MIB?Host=127.0.0.83");
  auto setRun = testkit::RunBrowser(Steps({
      Step("goto", mib),
      Step("expect", "MIB groups"),
      Step("screenshot", testkit::ArtifactPath("pages_1_mib_groups.png")),
      Step("click", "a[href^='/SNMP/GET/1.3.6.1.2.1.1?']"),
      Step("expect", "MIB group: system"),
      Step("expect", "sysDescr.0"),
      Step("screenshot", testkit::ArtifactPath("pages_2_system_group.png")),
      Step("click", "a[href^='/SNMP/GET-ATTRS/1.3.6.1.2.1.1.4.0?']"),
      Step("expect", "sysContact.0"),
      Step("expect", "Community Name"),
      Step("screenshot", testkit::ArtifactPath("pages_3_syscontact.png")),
      Step("fill", "input[name=Value]", "browser contact"),
      Step("fill", "input[name=Community]", "private"),
      Step("submit", "input[type=submit]"),
      Step("expect", "sysContact.0"),
      Step("screenshot", testkit::ArtifactPath("pages_4_syscontact_set.png")),
  }));
  ASSERT_TRUE(setRun.ok) << setRun.output;
  // The page after the set shows the agent's new value in the form.
  EXPECT_NE(setRun.output.find("Value=browser+contact"), std::string::npos) << setRun.output;
  EXPECT_NE(setRun.output.find(R"(name=\"Value\" size=\"48\" value=\"browser contact\")"), std::string::npos)
      << setRun.output;
  EXPECT_EQ(pagetest::GetValue(kAgent, "1.3.6.1.2.1.1.4.0"), "browser contact");

  // The group page lists the new value; the table and low-detail pages render.
  auto viewRun = testkit::RunBrowser(Steps({
      Step("goto", proxy.url("/SNMP/GET/system?Host=127.0.0.83")),
      Step("expect", "String: browser contact"),
      Step("goto", proxy.url("/SNMP/GET/interfaces?Host=127.0.0.83")),
      Step("click", "text=ifTable"),
      Step("expect", "ifDescr"),
      Step("screenshot", testkit::ArtifactPath("pages_5_iftable.png")),
      Step("goto", proxy.url("/SNMP/GET-ATTRS/ifAdminStatus.1?Host=127.0.0.83&detail=low")),
      Step("select", "select[name=Value]", "1"),
      Step("screenshot", testkit::ArtifactPath("pages_6_ifadminstatus_low.png")),
  }));
  EXPECT_TRUE(viewRun.ok) << viewRun.output;
  EXPECT_NE(viewRun.output.find(R"(<option selected=\"\" value=\"1\">up)"), std::string::npos) << viewRun.output;
}

TEST(MibBrowser, BrowsesToThe64BitCountersAndSetsInVersion2c) {
  if (!testkit::HaveBrowser()) GTEST_SKIP() << "chromium or the browser driver is not installed";
  if (!testkit::HaveNetSnmp()) GTEST_SKIP() << "net-snmp is not installed";
  testkit::SnmpAgent agent(kAgentV2c, testkit::AgentOptions().View({"1.3.6.1.2.1.1", "1.3.6.1.2.1.2",
                                                                    "1.3.6.1.2.1.31"}));
  ASSERT_TRUE(agent.Ready());
  pagetest::PageProxy proxy;
  ASSERT_TRUE(proxy.ready()) << proxy.output();

  auto run = testkit::RunBrowser(Steps({
      Step("goto", proxy.url("/SNMP/MIB?Host=127.0.0.88&Version=2c")),
      Step("expect", "MIB groups at 127.0.0.88 (SNMPv2c)"),
      Step("expect", "ifMIB"),
      Step("screenshot", testkit::ArtifactPath("pages_v2c_1_mib_groups.png")),
      Step("click", "a[href^='/SNMP/GET/1.3.6.1.2.1.31']"),
      Step("expect", "ifXTable"),
      Step("screenshot", testkit::ArtifactPath("pages_v2c_2_ifmib_group.png")),
      Step("click", "text=ifXTable"),
      Step("expect", "ifHCInOctets"),
      Step("expect", "ifHCOutOctets"),
      Step("screenshot", testkit::ArtifactPath("pages_v2c_3_ifxtable.png")),
      Step("click", "a[href^='/SNMP/GET-ATTRS/1.3.6.1.2.1.31.1.1.1.6.1?']"),
      Step("expect", "[Counter64]"),
      Step("screenshot", testkit::ArtifactPath("pages_v2c_4_ifhcinoctets.png")),
      Step("goto", proxy.url("/SNMP/GET-ATTRS/sysContact.0?Host=127.0.0.88&Version=2c")),
      Step("fill", "input[name=Value]", "contact-over-v2c"),
      Step("fill", "input[name=Community]", "private"),
      Step("submit", "input[type=submit]"),
      Step("expect", "set to 'contact-over-v2c'"),
      Step("screenshot", testkit::ArtifactPath("pages_v2c_5_syscontact_set.png")),
      Step("run", "snmpget -v2c -On -Oqv -c public -t 2 127.0.0.88:161 1.3.6.1.2.1.1.4.0 | tr -dc a-z0-9-",
           "contact-over-v2c"),
  }));
  ASSERT_TRUE(run.ok) << run.output;
  // The form sent the version on with the new value.
  EXPECT_NE(run.output.find("\"url\":\"" + proxy.url("/SNMP/GET-ATTRS/1.3.6.1.2.1.1.4.0?Type=String&Host=127.0.0.88&"
                                                       "Version=2c&Value=contact-over-v2c&Community=private\"")),
            std::string::npos)
      << run.output;
}

}  // namespace
