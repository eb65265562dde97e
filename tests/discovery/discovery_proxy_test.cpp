// discovery_proxy_test.cpp: "/SNMP/DISCOVERY" in the real proxy with the SNMP
// core and preference droplets, against net-snmp agents on 127.0.0.5 and
// 127.0.0.9 and a preference file whose network "Loop" is '127.0.0.'.
//
// One proxy and the two agents serve every test of the program (each scan
// of a /24 takes over ten seconds). Pages are compared whole: title, the
// user's header, heading, the sorted agents, footer.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "discovery_test_support.h"
#include "testkit.h"

namespace {

using discoverytest::Body;

const char kPreferences[] =
    "[HTMLHeader]\n"
    "<p>discovery header</p>\n"
    "[HTMLFooter]\n"
    "<p>discovery footer</p>\n"
    "[SNMPDiscovery]\n"
    "Loop\n"
    "127.0.0.*\n"
    "Quiet\n"
    "127.0.3.*\n";

const char kHeader[] = "<p>discovery header</p>\n";
const char kFooter[] = "<p>discovery footer</p>\n";

class DiscoveryProxy : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!testkit::HaveNetSnmp()) return;
    dir_ = new testkit::RunDir();
    dir_->write("cfg/users/default.cfg", kPreferences);
    agentA_ = new testkit::SnmpAgent("127.0.0.5", testkit::AgentOptions().SysName("alpha"));
    agentB_ = new testkit::SnmpAgent("127.0.0.9", testkit::AgentOptions().SysName("beta"));
    proxy_ = new discoverytest::RunningProxy(*dir_);
  }
  static void TearDownTestSuite() {
    delete proxy_;
    delete agentB_;
    delete agentA_;
    delete dir_;
    proxy_ = nullptr;
  }
  void SetUp() override {
    if (!testkit::HaveNetSnmp()) GTEST_SKIP() << "net-snmp is not installed";
    ASSERT_TRUE(agentA_->Ready() && agentB_->Ready());
    ASSERT_TRUE(proxy_->ready()) << proxy_->process().Output();
  }

  // The page for query (and how long it took), checked to be HTML.
  std::string Page(const std::string& query, double* seconds = nullptr) {
    const std::string reply = proxy_->Get("/SNMP/DISCOVERY/" + query, seconds);
    EXPECT_EQ(reply.rfind("HTTP/1.0 200 OK\nContent-type: text/html\n", 0), 0u) << reply;
    return Body(reply);
  }

  static testkit::RunDir* dir_;
  static testkit::SnmpAgent* agentA_;
  static testkit::SnmpAgent* agentB_;
  static discoverytest::RunningProxy* proxy_;
};

testkit::RunDir* DiscoveryProxy::dir_ = nullptr;
testkit::SnmpAgent* DiscoveryProxy::agentA_ = nullptr;
testkit::SnmpAgent* DiscoveryProxy::agentB_ = nullptr;
discoverytest::RunningProxy* DiscoveryProxy::proxy_ = nullptr;

std::string NetworkLink(const std::string& name, const std::string& detail, int timeout) {
  return "<A HREF=\"/SNMP/DISCOVERY/?Net=" + name + "&" + detail + "&timeout=" + std::to_string(timeout) +
         "&usrProfile=default\"><IMG ALIGN=absbottom BORDER=0 SRC=/icons/other/TinyFolder.gif>" + name + "</A>\n";
}

TEST_F(DiscoveryProxy, NetworkListWithoutNet) {
  EXPECT_EQ(Page(""), std::string("<TITLE> SNMP Discovery</TITLE>\n<BODY>\n") + kHeader +
                          "<H2> <IMG ALIGN=absbottom BORDER=0 SRC=/icons/other/Earth.gif> Networks </H2><br><PRE>"
                          "<H4><hr>\n" +
                          NetworkLink("Loop", "detail=high", 10) + NetworkLink("Quiet", "detail=high", 10) + kFooter +
                          "</BODY>\n");
  EXPECT_EQ(Page("?detail=low&timeout=3&usrProfile=default"),
            std::string("<TITLE> SNMP Discovery</TITLE>\n<BODY>\n") + kHeader +
                "<H2> Networks </H2><br><PRE><H4><hr>\n" + NetworkLink("Loop", "detail=low", 3) +
                NetworkLink("Quiet", "detail=low", 3) + kFooter + "</BODY>\n");
}

// The two agents of the namespace, or every agent that answers on 127.0.0.*
// when the test could not get a namespace of its own.
TEST_F(DiscoveryProxy, HighDetailListsExactlyTheAgentsSortedOnce) {
  double seconds = 0;
  const std::string page = Page("?Net=Loop&timeout=1", &seconds);
  std::printf("/SNMP/DISCOVERY of one /24 with timeout=1: %.2f s\n", seconds);
  const std::string table =
      "<table border>\n<tr>\n"
      "<td><A HREF=\"/SNMP/MIB/?Host=127.0.0.5&timeout=1&usrProfile=default\"><b>127.0.0.5</b></A></td>\n"
      "<td><A HREF=\"/SNMP/MIB/?Host=127.0.0.9&timeout=1&usrProfile=default\"><b>127.0.0.9</b></A></td>\n"
      "</tr></table>\n";
  const std::string expected = std::string("<TITLE> SNMP Discovery [Loop]</TITLE>\n<BODY>\n") + kHeader +
                               "<H2> <IMG ALIGN=absbottom BORDER=0 SRC=/icons/other/Earth.gif> Active SNMP agents on "
                               "Loop </H2>\n<br><hr><br>\n" +
                               table + kFooter + "</BODY>\n";
  if (discoverytest::InPrivateNetwork()) {
    EXPECT_EQ(page, expected);
  } else {
    // Other agents may share 127.0.0.*: ours must be there, once each.
    for (const char* ours : {"<b>127.0.0.5</b>", "<b>127.0.0.9</b>"}) {
      const size_t at = page.find(ours);
      EXPECT_NE(at, std::string::npos) << page;
      EXPECT_EQ(page.find(ours, at + 1), std::string::npos) << page;
    }
  }
}

// net-snmp's agents answer version 2c as well: a version 2c probe lists them
// as such, with links that browse them in version 2c.
TEST_F(DiscoveryProxy, Version2cProbeSaysWhichVersionTheAgentsAnswered) {
  const std::string page = Page("?Net=Loop&timeout=1&Version=2c");
  const std::string entries[] = {
      "<td><A HREF=\"/SNMP/MIB/?Host=127.0.0.5&timeout=1&usrProfile=default&Version=2c\"><b>127.0.0.5</b></A> "
      "SNMPv2c</td>\n",
      "<td><A HREF=\"/SNMP/MIB/?Host=127.0.0.9&timeout=1&usrProfile=default&Version=2c\"><b>127.0.0.9</b></A> "
      "SNMPv2c</td>\n",
  };
  if (discoverytest::InPrivateNetwork()) {
    EXPECT_EQ(page, std::string("<TITLE> SNMP Discovery [Loop]</TITLE>\n<BODY>\n") + kHeader +
                        "<H2> <IMG ALIGN=absbottom BORDER=0 SRC=/icons/other/Earth.gif> Active SNMP agents on Loop "
                        "</H2>\n<br><hr><br>\n<table border>\n<tr>\n" +
                        entries[0] + entries[1] + "</tr></table>\n" + kFooter + "</BODY>\n");
  } else {
    for (const std::string& entry : entries) EXPECT_NE(page.find(entry), std::string::npos) << page;
  }
}

TEST_F(DiscoveryProxy, LowDetailCarriesTheDetailField) {
  const std::string page = Page("?Net=Loop&detail=low&timeout=1&usrProfile=default");
  const std::string list =
      "<ul><H4>\n"
      "<li><A HREF=\"/SNMP/MIB/?Host=127.0.0.5&detail=low&timeout=1&usrProfile=default\">127.0.0.5</A>\n"
      "<li><A HREF=\"/SNMP/MIB/?Host=127.0.0.9&detail=low&timeout=1&usrProfile=default\">127.0.0.9</A>\n"
      "</ul></H4>\n";
  const std::string head = std::string("<TITLE> SNMP Discovery [Loop]</TITLE>\n<BODY>\n") + kHeader +
                           "<H2> Active SNMP agents on Loop </H2>\n<br><hr><br>\n";
  if (discoverytest::InPrivateNetwork()) {
    EXPECT_EQ(page, head + list + kFooter + "</BODY>\n");
  } else {
    EXPECT_EQ(page.rfind(head, 0), 0u) << page;
    EXPECT_NE(page.find("\">127.0.0.5</A>\n"), std::string::npos) << page;
  }
}

TEST_F(DiscoveryProxy, NoAgentOrUnknownNetworkEndsAfterTheHeading) {
  const std::string heading = "<H2> <IMG ALIGN=absbottom BORDER=0 SRC=/icons/other/Earth.gif> Active SNMP agents on ";
  EXPECT_EQ(Page("?Net=Quiet&timeout=1"), std::string("<TITLE> SNMP Discovery [Quiet]</TITLE>\n<BODY>\n") + kHeader +
                                              heading + "Quiet </H2>\n<br><hr><br>\n");
  double seconds = 99;
  EXPECT_EQ(Page("?Net=Nowhere", &seconds), std::string("<TITLE> SNMP Discovery [Nowhere]</TITLE>\n<BODY>\n") +
                                                kHeader + heading + "Nowhere </H2>\n<br><hr><br>\n");
  EXPECT_LT(seconds, 5.0);  // nothing to scan
  // A network name from the request is escaped where it is echoed.
  EXPECT_NE(Page("?Net=%3Cb%3E").find("agents on &lt;b&gt; </H2>"), std::string::npos);
}

// The proxy's descriptors once they stop changing (three polls in a row): the
// proxy closes a connection just after the client has seen it end.
int SettledDescriptors(pid_t pid) {
  int last = -2, same = 0;
  testkit::WaitUntil([&] {
    const int now = testkit::OpenDescriptors(pid);
    same = now == last ? same + 1 : 0;
    last = now;
    return same >= 3;
  });
  return last;
}

TEST_F(DiscoveryProxy, RepeatedScansLeaveNoDescriptorBehind) {
  const pid_t pid = proxy_->process().pid();
  Page("?Net=Loop&timeout=1");
  const int before = SettledDescriptors(pid);
  ASSERT_GT(before, 0);
  EXPECT_NE(Page("?Net=Loop&timeout=1").find("127.0.0.9"), std::string::npos);
  EXPECT_TRUE(testkit::WaitUntil([&] { return testkit::OpenDescriptors(pid) <= before; }))
      << testkit::OpenDescriptors(pid) << " descriptors, " << before << " before";
  EXPECT_EQ(SettledDescriptors(pid), before);
  EXPECT_TRUE(proxy_->process().Running());
}

}  // namespace

int main(int argc, char** argv) {
  discoverytest::ReexecInPrivateNetwork(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
