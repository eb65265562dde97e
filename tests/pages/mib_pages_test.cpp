// The MIB browser pages ("/SNMP/MIB", "/SNMP/GET", "/SNMP/GET-ATTRS") of a
// real proxy against net-snmp's snmpd: what they list is checked against
// what snmpwalk and snmpget read from the same agent at the same time.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <regex>

#include "pages_test_support.h"
#include "testkit_asn1.h"

namespace {

using pagetest::BrowserLinks;
using pagetest::kCharsetLine;
using pagetest::CountOf;
using pagetest::PageProxy;

// Each agent has its own loopback address. The tests that change values, or that answer with an
// agent of their own, therefore leave kAgent's variables, and the counts read from it, as they
// are.
constexpr char kAgent[] = "127.0.0.80";      // read only by these tests
constexpr char kSetAgent[] = "127.0.0.81";   // its sysContact is changed
constexpr char kSilentHost[] = "127.0.0.82"; // no agent listens there
constexpr char kSetAgentV2c[] = "127.0.0.89"; // sets in version 2c
constexpr char kFakeAgent[] = "127.0.0.84";   // a version 2c agent of the test's own
// Listed by their last arc, 1 to 7, so kSystemNames[n - 1] names 1.3.6.1.2.1.1.n.0.
const char* const kSystemNames[] = {"sysDescr.0",   "sysObjectID.0", "sysUpTime.0",  "sysContact.0",
                                    "sysName.0",    "sysLocation.0", "sysServices.0"};

// The groups the read-only agent shows: enough for a group list of its own,
// some hundred variables, none of the tables that grow with the machine.
const std::vector<std::string> kGroups = {"1.3.6.1.2.1.1", "1.3.6.1.2.1.2",  "1.3.6.1.2.1.4",
                                          "1.3.6.1.2.1.5", "1.3.6.1.2.1.11", "1.3.6.1.2.1.31"};

// The query every link carries on a page asked for with only Host: the community, detail level,
// timeout and profile the proxy fills in.
constexpr char kLinkTail[] = "Host=127.0.0.80&Community=public&detail=high&timeout=10&usrProfile=default";

// Starts one agent and one proxy for the whole suite. Without net-snmp nothing is started, and
// SetUp skips each test before the null pointers are used.
class MibPagesTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!testkit::HaveNetSnmp()) return;
    agent_ = new testkit::SnmpAgent(kAgent, testkit::AgentOptions().View(kGroups));
    proxy_ = new PageProxy();
  }
  // Resetting the pointers lets a later SetUpTestSuite start from nothing when the suite runs
  // again.
  static void TearDownTestSuite() {
    delete proxy_;
    delete agent_;
    proxy_ = nullptr;
    agent_ = nullptr;
  }
  // Readiness is asserted in each test, so a failed start fails each test with the proxy's output
  // instead of crashing.
  void SetUp() override {
    if (!testkit::HaveNetSnmp()) GTEST_SKIP() << "net-snmp is not installed";
    ASSERT_TRUE(agent_->Ready());
    ASSERT_TRUE(proxy_->ready()) << proxy_->output();
  }
  static std::string Page(const std::string& path) { return proxy_->Page(path); }

  static testkit::SnmpAgent* agent_;
  static PageProxy* proxy_;
};

// Null until SetUpTestSuite runs, and again after TearDownTestSuite.
testkit::SnmpAgent* MibPagesTest::agent_ = nullptr;
PageProxy* MibPagesTest::proxy_ = nullptr;

// ---------------------------------------------------------------- /SNMP/MIB

TEST_F(MibPagesTest, MibPageListsTheGroupsWithTheirCounts) {
  std::string page = Page("/SNMP/MIB?Host=127.0.0.80");
  // snmpwalk's line count for each group is the element count the group list must show.
  const size_t systemCount = pagetest::Walk(kAgent, "1.3.6.1.2.1.1").size();
  const size_t interfacesCount = pagetest::Walk(kAgent, "1.3.6.1.2.1.2").size();
  // Requiring more than eight lines keeps a short or failed walk from passing unnoticed.
  ASSERT_GT(systemCount, 8u);
  EXPECT_TRUE(page.starts_with(kCharsetLine + "<TITLE>SNMP Mib at 127.0.0.80</TITLE>\n<BODY>\n"))
      << page.substr(0, 200);
  EXPECT_NE(
      page.find(
          "<H2> <IMG ALIGN=absbottom BORDER=0 SRC=/icons/other/Earth.gif> MIB groups at 127.0.0.80 </H2>\n<PRE><hr>\n"
          "<H4>\n"),
      std::string::npos);
  EXPECT_NE(page.find(std::string("<A HREF=\"/SNMP/GET/1.3.6.1.2.1.1?") + kLinkTail +
                      "\"><IMG ALIGN=absbottom BORDER=0 SRC=/icons/other/TinyFolder.gif> system</A> [" +
                      std::to_string(systemCount) + " elements]\n"),
            std::string::npos)
      << page.substr(0, 1500);
  EXPECT_NE(page.find(std::string("<A HREF=\"/SNMP/GET/1.3.6.1.2.1.2?") + kLinkTail +
                      "\"><IMG ALIGN=absbottom BORDER=0 SRC=/icons/other/TinyFolder.gif> interfaces</A> [" +
                      std::to_string(interfacesCount) + " elements]\n"),
            std::string::npos);
  // Groups appear once each, in walk order; every one lies in the agent's
  // view and every subtree of the view has its groups there.
  EXPECT_EQ(CountOf(page, "> system</A>"), 1u);
  std::vector<size_t> subtrees;  // of each link, its index in kGroups
  for (const std::string& link : BrowserLinks(page)) {
    // Takes the name between "/SNMP/GET/" and the query: "/SNMP/GET/1.3.6.1.2.1.1?Host=..." gives
    // 1.3.6.1.2.1.1.
    const std::string oid = link.substr(std::strlen("/SNMP/GET/"), link.find('?') - std::strlen("/SNMP/GET/"));
    // A name matches a subtree only when whole or followed by a dot, so 1.3.6.1.2.1.11 is not
    // counted under 1.3.6.1.2.1.1.
    const auto in = std::find_if(kGroups.begin(), kGroups.end(), [&](const std::string& subtree) {
      return oid == subtree || oid.starts_with(subtree + ".");
    });
    EXPECT_NE(in, kGroups.end()) << link;
    if (in != kGroups.end()) subtrees.push_back(static_cast<size_t>(in - kGroups.begin()));
  }
  // kGroups is in numeric order, so sorted indexes mean the groups came in walk order.
  EXPECT_TRUE(std::is_sorted(subtrees.begin(), subtrees.end())) << page;
  // Every subtree of the view must have given at least one link.
  for (size_t i = 0; i < kGroups.size(); ++i) {
    EXPECT_NE(std::find(subtrees.begin(), subtrees.end(), i), subtrees.end()) << kGroups[i];
  }
  EXPECT_NE(page.find("</H4>\n\n<hr>\n"), std::string::npos);
  EXPECT_TRUE(page.ends_with("</BODY>\n"));
}

TEST_F(MibPagesTest, MibPageOfASilentHostSaysNoAgentAnswered) {
  // timeout=1 keeps the wait for the absent agent to one second.
  std::string page = Page(std::string("/SNMP/MIB?Host=") + kSilentHost + "&timeout=1");
  EXPECT_NE(page.find("SNMP error: no response from 127.0.0.82 within 1 s</H2>"), std::string::npos) << page;
  EXPECT_NE(page.find("<li> No SNMP agent answered at 127.0.0.82 (UDP port 161) within the time-out of 1 s"),
            std::string::npos)
      << page;
  // Not the words of an agent that refused the walk.
  for (const char* wrong : {"unable to walk", "allRight", "does not allow", "another community"})
    EXPECT_EQ(page.find(wrong), std::string::npos) << wrong;
}

// ---------------------------------------------------------------- /SNMP/GET

TEST_F(MibPagesTest, GroupPageListsTheSystemVariables) {
  std::string page = Page("/SNMP/GET/system?Host=127.0.0.80");
  EXPECT_TRUE(page.starts_with(kCharsetLine + "<TITLE>SNMP Get [system] at 127.0.0.80</TITLE>\n<BODY>\n"))
      << page.substr(0, 200);
  EXPECT_NE(
      page.find("<H2> <IMG ALIGN=absbottom BORDER=0 SRC=/icons/other/Earth.gif> MIB group: system at 127.0.0.80 </H2>\n"
                "<hr>\n<PRE><H4>\n"),
      std::string::npos);
  struct Row {
    const char* numeric;
    const char* name;
    std::string value;
  };
  // sysObjectID's expected text is read from the agent, less the first character of GetValue's
  // answer; the other rows are literal values.
  const Row rows[] = {
      {"1.3.6.1.2.1.1.2.0", "sysObjectID.0",
       "Object Identifier: " + pagetest::GetValue(kAgent, "1.3.6.1.2.1.1.2.0").substr(1)},
      {"1.3.6.1.2.1.1.4.0", "sysContact.0", "String: admin@example.org"},
      {"1.3.6.1.2.1.1.5.0", "sysName.0", "String: agent-a"},
      {"1.3.6.1.2.1.1.6.0", "sysLocation.0", "String: lab"},
      {"1.3.6.1.2.1.1.7.0", "sysServices.0", "Integer: 72"},
  };
  for (const Row& row : rows) {
    EXPECT_NE(page.find(std::string("<A HREF=\"/SNMP/GET-ATTRS/") + row.numeric + "?" + kLinkTail +
                        "\"><IMG ALIGN=absbottom BORDER=0 SRC=/icons/other/TinyDocument.gif>" + row.name + "</A> [" +
                        row.value + "]\n"),
              std::string::npos)
        << row.name << "\n" << page;
  }
  // sysDescr is cut to 30 characters and "...".
  std::string descr = pagetest::GetValue(kAgent, "1.3.6.1.2.1.1.1.0");
  // The cut can only show when the description is longer than 30 characters.
  ASSERT_GT(descr.size(), 30u);
  EXPECT_NE(page.find(">sysDescr.0</A> [String: " + descr.substr(0, 30) + "...]\n"), std::string::npos) << page;
  // The agent's sysORTable closes the page as a table link with its count.
  const size_t orCount = pagetest::Walk(kAgent, "1.3.6.1.2.1.1.9").size();
  // The closing H4 right after the count makes sysORTable the last entry on the page.
  EXPECT_NE(page.find("<A HREF=\"/SNMP/GET-ATTRS/1.3.6.1.2.1.1.9?Host=127.0.0.80&Table=1&Community=public&"
                      "detail=high&timeout=10&usrProfile=default\"><IMG ALIGN=absbottom BORDER=0 "
                      "SRC=/icons/other/TinyFolder.gif>sysORTable</A> [" +
                      std::to_string(orCount) + " elements]\n</H4>\n\n<hr>\n"),
            std::string::npos)
      << page;
  // Variables appear in walk order.
  EXPECT_LT(page.find(">sysDescr.0<"), page.find(">sysObjectID.0<"));
  EXPECT_LT(page.find(">sysObjectID.0<"), page.find(">sysUpTime.0<"));
}

TEST_F(MibPagesTest, HeaderBarLeadsToTheAgentBeingBrowsed) {
  // timeout=7 differs from the default 10, so the checks show that the header bar's link carries
  // the request's own timeout. No page may keep the @MIB_URL@ placeholder.
  for (const char* path : {"/SNMP/MIB?Host=127.0.0.80&timeout=7", "/SNMP/GET/system?Host=127.0.0.80&timeout=7",
                           "/SNMP/GET-ATTRS/sysName.0?Host=127.0.0.80&timeout=7"}) {
    const std::string page = Page(path);
    EXPECT_NE(page.find("<A HREF=\"/SNMP/MIB?Host=127.0.0.80&Community=public&detail=high&timeout=7&"
                        "usrProfile=default\">MIB browser</A>"),
              std::string::npos)
        << path << "\n" << page.substr(0, 1500);
    EXPECT_EQ(page.find("@MIB_URL@"), std::string::npos);
  }
}

TEST_F(MibPagesTest, NumericAndSymbolicGroupsGiveTheSameEntries) {
  std::string symbolic = Page("/SNMP/GET/interfaces?Host=127.0.0.80");
  std::string numeric = Page("/SNMP/GET/1.3.6.1.2.1.2?Host=127.0.0.80");
  // Both requests must give the same links in the same order.
  EXPECT_EQ(BrowserLinks(symbolic), BrowserLinks(numeric));
  EXPECT_NE(numeric.find("<TITLE>SNMP Get [interfaces] at 127.0.0.80</TITLE>"), std::string::npos);
}

TEST_F(MibPagesTest, HttpOneOneRequestsAreServedTheSame) {
  // Browsers send "HTTP/1.1", which reaches the droplet at the end of the
  // query or sub-path; it must not end up in the host or the identifier.
  struct Row {
    const char* request;
    const char* shows;
  };
  const Row rows[] = {
      {"GET /SNMP/GET/system?Host=127.0.0.80 HTTP/1.1\r\nHost: x\r\n\r\n",
       "Host=127.0.0.80&Community=public&detail=high&timeout=10&usrProfile=default\""},
      {"GET /SNMP/GET-ATTRS/sysName.0?Host=127.0.0.80 HTTP/1.1\r\nHost: x\r\n\r\n",
       "<input type=hidden name=Host value=\"127.0.0.80\"><br>\n<input type=text name=Value size=48 "
       "value=\"agent-a\">"},
  };
  for (const Row& row : rows) {
    std::string reply = testkit::HttpExchange(proxy_->httpPort(), row.request);
    EXPECT_NE(reply.find(row.shows), std::string::npos) << row.request << reply;
    // The version string anywhere in the reply would mean it leaked into a host, link or field.
    EXPECT_EQ(reply.find("HTTP/1.1"), std::string::npos) << reply;
  }
}

TEST_F(MibPagesTest, InterfacesGroupShowsIfTableAsATableLink) {
  std::string page = Page("/SNMP/GET/interfaces?Host=127.0.0.80");
  // The ifTable link counts every line snmpwalk finds under 1.3.6.1.2.1.2.2.
  const size_t count = pagetest::Walk(kAgent, "1.3.6.1.2.1.2.2").size();
  ASSERT_GT(count, 0u);
  EXPECT_NE(page.find("<A HREF=\"/SNMP/GET-ATTRS/1.3.6.1.2.1.2.2?Host=127.0.0.80&Table=1&Community=public&"
                      "detail=high&timeout=10&usrProfile=default\"><IMG ALIGN=absbottom BORDER=0 "
                      "SRC=/icons/other/TinyFolder.gif>ifTable</A> [" +
                      std::to_string(count) + " elements]\n"),
            std::string::npos)
      << page;
  // ifNumber.0's value is read from the agent at the same time.
  EXPECT_NE(page.find(">ifNumber.0</A> [Integer: " + pagetest::GetValue(kAgent, "1.3.6.1.2.1.2.1.0") + "]\n"),
            std::string::npos);
}

TEST_F(MibPagesTest, UnknownGroupGivesTheUnknownIdentifierBlock) {
  std::string page = Page("/SNMP/GET/nosuchgroup?Host=127.0.0.80");
  // The whole page is fixed: the error block follows the charset line with no title.
  EXPECT_EQ(page,
            kCharsetLine +
            "<H2> <IMG ALIGN=absbottom BORDER=0 SRC=/icons/other/NoAccess.gif> SNMP error: unknown MIB "
            "OID</H2><H4></H2><H4><hr><br><b> <IMG ALIGN=absbottom BORDER=0 SRC=/icons/other/SmilingBomb.gif> "
            "Problem: </b>  <ul>\n<li> The requested MIB object identifier is unknown.\n </ul> <p><br><b> <IMG "
            "ALIGN=absbottom BORDER=0 SRC=/icons/other/Remember.gif> Solution: </b> <ul>\n<li> Re-issue the "
            "operation using another MIB OID.\n</ul><hr>\n</BODY>\n");
  // A variable page for an unknown name gives the same block, byte for byte.
  EXPECT_EQ(Page("/SNMP/GET-ATTRS/nosuchname.0?Host=127.0.0.80"), page);
}

TEST_F(MibPagesTest, UnknownHostGivesTheUnknownHostBlock) {
  if (!pagetest::OnlyLoopback()) GTEST_SKIP() << "a name lookup could leave the machine outside a private namespace";
  // Each of the three page kinds gives the same unknown-host block.
  for (const char* path : {"/SNMP/MIB?Host=no-such-host.invalid", "/SNMP/GET/system?Host=no-such-host.invalid",
                           "/SNMP/GET-ATTRS/sysName.0?Host=no-such-host.invalid"}) {
    std::string page = Page(path);
    EXPECT_TRUE(page.starts_with(kCharsetLine +
                                 "<H2> <IMG ALIGN=absbottom BORDER=0 SRC=/icons/other/NoAccess.gif> SNMP error: "
                                 "unknown host 'no-such-host.invalid'</H2>"))
        << path << "\n" << page;
    EXPECT_NE(page.find("<li> The requested host name is unknown.\n </ul> <p>"), std::string::npos);
    EXPECT_TRUE(page.ends_with("<li> Re-issue the operation using another host name.\n</ul><hr>\n</BODY>\n"));
  }
}

// ---------------------------------------------------------------- /SNMP/GET-ATTRS

TEST_F(MibPagesTest, TablePageHasARowPerIndexAndAColumnPerName) {
  // Table=1 asks for the table view of ifTable instead of its own page.
  std::string page = Page("/SNMP/GET-ATTRS/1.3.6.1.2.1.2.2?Host=127.0.0.80&Community=public&Table=1");
  // Columns and rows as snmpwalk finds them: 1.3.6.1.2.1.2.2.1.<column>.<index>.
  std::vector<std::string> columns, indexes;
  std::map<std::string, std::string> descr;
  for (const std::string& line : pagetest::Walk(kAgent, "1.3.6.1.2.1.2.2")) {
    // For a line starting ".1.3.6.1.2.1.2.2.1.2.1 ", the name runs from the second character to
    // the first blank. Splitting it after the entry prefix gives column 2 and index 1.
    std::string oid = line.substr(1, line.find(' ') - 1);
    std::string rest = oid.substr(std::string("1.3.6.1.2.1.2.2.1.").size());
    std::string column = rest.substr(0, rest.find('.')), index = rest.substr(rest.find('.') + 1);
    // Columns and indexes keep the order in which they first appear in the walk.
    if (std::find(columns.begin(), columns.end(), column) == columns.end()) columns.push_back(column);
    if (std::find(indexes.begin(), indexes.end(), index) == indexes.end()) indexes.push_back(index);
    // Column 2 is ifDescr; its unquoted text is what the table's cell must link.
    if (column == "2") descr[index] = pagetest::Unquoted(line.substr(line.find("STRING: ") + 8));
  }
  ASSERT_FALSE(indexes.empty());
  EXPECT_NE(page.find("<TITLE>SNMP Get [ifTable] at 127.0.0.80</TITLE>\n<BODY>\n"), std::string::npos);
  EXPECT_NE(page.find("<TABLE BORDER>\n<TR ALIGN=right><TD></TD><TH>ifIndex</TH> <TH>ifDescr</TH> <TH>ifType</TH> "),
            std::string::npos)
      << page;
  // One header cell per column.
  EXPECT_EQ(CountOf(page, "<TH>if"), columns.size());
  // One header row plus one row per interface index.
  EXPECT_EQ(CountOf(page, "<TR ALIGN=right>"), indexes.size() + 1);
  for (const std::string& index : indexes) {
    // Each row starts with its index as a header cell and a link to its column-1 instance; cell
    // links carry no usrProfile.
    EXPECT_NE(page.find("<TR ALIGN=right>\n<TH>" + index + "</TH><TD><A HREF=\"/SNMP/GET-ATTRS/1.3.6.1.2.1.2.2.1.1." +
                        index + "?Host=127.0.0.80&Community=public&detail=high&timeout=10\">" + index + "</A></TD>\n"),
              std::string::npos)
        << index;
    EXPECT_NE(page.find("<TD><A HREF=\"/SNMP/GET-ATTRS/1.3.6.1.2.1.2.2.1.2." + index +
                        "?Host=127.0.0.80&Community=public&detail=high&timeout=10\">" + descr[index] + "</A></TD>\n"),
              std::string::npos)
        << index;
  }
  EXPECT_TRUE(page.ends_with("</BODY>\n"));
}

TEST_F(MibPagesTest, EnumeratedVariableShowsASelection) {
  std::string page = Page("/SNMP/GET-ATTRS/ifAdminStatus.1?Host=127.0.0.80");
  const std::string value = pagetest::GetValue(kAgent, "1.3.6.1.2.1.2.2.1.7.1");
  // Any value other than 1 or 2 is expected to show as testing.
  const std::string label = value == "1" ? "up" : value == "2" ? "down" : "testing";
  EXPECT_NE(page.find("<input type=hidden name=Type value=\"Integer\"><br>\n"
                      "<input type=hidden name=Host value=\"127.0.0.80\"><br>\n<select name=Value>\n"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("<option selected value=\"" + value + "\">" + label + "\n"), std::string::npos) << page;
  // Only the agent's current value is preselected.
  EXPECT_EQ(CountOf(page, "<option selected"), 1u);
  for (const char* option : {"up\n", "down\n", "testing\n"}) EXPECT_NE(page.find(option), std::string::npos);
  EXPECT_NE(page.find("<H2> <IMG ALIGN=absbottom BORDER=0 SRC=/icons/other/Keyb.gif> ifAdminStatus.1 at 127.0.0.80 "
                      "</H2><hr>\n<H4>\n"
                      "<H4>The desired state of the interface."),
            std::string::npos)
      << page;
}

TEST_F(MibPagesTest, VariablePageShowsTheSetForm) {
  std::string page = Page("/SNMP/GET-ATTRS/1.3.6.1.2.1.1.5.0?Host=127.0.0.80");
  EXPECT_NE(page.find("<TITLE>SNMP Get [sysName.0] at 127.0.0.80</TITLE>\n<BODY>\n"), std::string::npos) << page;
  // The whole form is matched: hidden type and host, the current value, the community, then the
  // reset and submit buttons.
  EXPECT_NE(page.find("<FORM action=/SNMP/GET-ATTRS/1.3.6.1.2.1.1.5.0 method=GET>\n"
                      "<input type=hidden name=Type value=\"String\"><br>\n"
                      "<input type=hidden name=Host value=\"127.0.0.80\"><br>\n"
                      "<input type=text name=Value size=48 value=\"agent-a\"> [String]<br>\n"
                      "<input type=input name=Community size=48 value=\"public\"> Community Name<br>\n"
                      "<p><input type=reset value=\"Reset Value\"><input type=submit value=\"Set Value\">\n"
                      "</FORM> </H4> \n"),
            std::string::npos)
      << page;
}

TEST_F(MibPagesTest, ReadOnlyVariablesShowTheirValueWithoutAForm) {
  struct Row {
    const char* path;
    std::string value;  // a pattern of the value line
  };
  const Row rows[] = {
      // Time ticks are shown formatted, with their type.
      {"/SNMP/GET-ATTRS/sysUpTime.0?Host=127.0.0.80", "<p><TT>\\d+:\\d\\d:\\d\\d\\.\\d\\d</TT> \\[TimeTicks\\]<br>\n"},
      {"/SNMP/GET-ATTRS/sysDescr.0?Host=127.0.0.80", "<p><TT>Linux [^<]+</TT> \\[String\\]<br>\n"},
      {"/SNMP/GET-ATTRS/ifType.1?Host=127.0.0.80", "<p><TT>softwareLoopback</TT> \\[Integer\\]<br>\n"},
  };
  for (const Row& row : rows) {
    const std::string page = Page(row.path);
    SCOPED_TRACE(row.path);
    // The value line must be followed directly by the read-only note.
    EXPECT_TRUE(std::regex_search(page, std::regex(row.value + "Read-only: the MIB gives this variable no write "
                                                               "access.\n</H4> \n")))
        << page;
    EXPECT_EQ(page.find("<FORM"), std::string::npos);
  }
  // A writable variable keeps its form (VariablePageShowsTheSetForm).
  EXPECT_NE(Page("/SNMP/GET-ATTRS/sysLocation.0?Host=127.0.0.80").find("<FORM"), std::string::npos);
}

TEST_F(MibPagesTest, SetWithThePrivateCommunityChangesTheValue) {
  // A fresh agent for this test, since the sets change it. The rows run in order, and the last
  // leaves "you".
  testkit::SnmpAgent agent(kSetAgent);
  ASSERT_TRUE(agent.Ready());
  struct Row {
    std::string query;
    std::string shown;  // what the form then holds
  };
  const Row rows[] = {
      {"Value=me&Type=String&Community=private", "me"},
      {"Value=new+contact%21&Type=String&Community=private", "new contact!"},
      // Without a type the tree's type of the variable is used.
      {"Value=you&Community=private", "you"},
  };
  for (const Row& row : rows) {
    // The set comes from the query alone; the page then shows the agent's answer in the form.
    std::string page = Page("/SNMP/GET-ATTRS/sysContact.0?Host=127.0.0.81&" + row.query);
    EXPECT_NE(page.find("<input type=text name=Value size=48 value=\"" + row.shown + "\"> [String]<br>\n"),
              std::string::npos)
        << row.query << "\n" << page;
    EXPECT_NE(page.find("<input type=input name=Community size=48 value=\"private\"> Community Name"),
              std::string::npos);
    // The page says the set happened, with the value the agent answered.
    EXPECT_NE(page.find("sysContact.0 at 127.0.0.81 </H2><hr>\n<P><B>sysContact.0 set to '" + row.shown +
                        "'</B></P>\n<H4>\n"),
              std::string::npos)
        << page;
    EXPECT_EQ(pagetest::GetValue(kSetAgent, "1.3.6.1.2.1.1.4.0"), row.shown);
  }
  // A page asked for without Value reports no set.
  EXPECT_EQ(Page("/SNMP/GET-ATTRS/sysContact.0?Host=127.0.0.81").find(" set to "), std::string::npos);
  // The read-only community cannot set: the agent answers noSuchName.
  std::string refused = Page("/SNMP/GET-ATTRS/sysContact.0?Host=127.0.0.81&Value=other&Type=String");
  EXPECT_NE(refused.find("SNMP error: no such name</H2>"), std::string::npos) << refused;
  EXPECT_EQ(refused.find("<FORM"), std::string::npos);
  EXPECT_EQ(pagetest::GetValue(kSetAgent, "1.3.6.1.2.1.1.4.0"), "you");
  // A type the message cannot send is reported, not shown as success.
  std::string badType = Page("/SNMP/GET-ATTRS/sysContact.0?Host=127.0.0.81&Value=x&Type=Colour&Community=private");
  EXPECT_NE(badType.find("SNMP error: unknown value type 'Colour'</H2>"), std::string::npos) << badType;
}

// The bytes of sysLocation.0 in hexadecimal as net-snmp reads them
// ("42C3BC"; snmpget prints '"42 C3 BC "').
std::string LocationBytes(const std::string& agent) {
  std::string hex;
  for (char c : testkit::RunCommand("snmpget -v1 -On -Oqv -Ox -c public -t 2 " + agent + ":161 1.3.6.1.2.1.1.6.0"))
    if (std::isxdigit(static_cast<unsigned char>(c))) hex += c;
  return hex;
}

TEST_F(MibPagesTest, StringsSurviveAnUnchangedSubmitOfTheForm) {
  // This local kAgent hides the suite's: the test sets and reads its own agent at 127.0.0.85.
  constexpr char kAgent[] = "127.0.0.85";
  testkit::SnmpAgent agent(kAgent);
  ASSERT_TRUE(agent.Ready());
  const std::string page = "/SNMP/GET-ATTRS/1.3.6.1.2.1.1.6.0?Host=127.0.0.85";
  struct Row {
    const char* what;
    const char* hex;        // the bytes, as snmpset -x takes them
    std::string formValue;  // what the form holds
    bool hexField;          // and whether it says the value is hexadecimal
    std::string submitted;  // the form's fields as a browser sends them unchanged
    std::string confirmed;  // how the page after the set names the value
  };
  const Row rows[] = {
      {"UTF-8 text", "42C3BC726F2033", "B\xC3\xBCro 3", false, "Type=String&Value=B%C3%BCro+3", "'B\xC3\xBCro 3'"},
      {"markup", "3C613E2622", "&lt;a&gt;&amp;&quot;", false, "Type=String&Value=%3Ca%3E%26%22",
       "'&lt;a&gt;&amp;&quot;'"},
      // The text "20" and the single byte 0x20 look alike to the message.
      {"digits", "3230", "20", false, "Type=String&Value=20", "'20'"},
      {"one blank", "20", " ", false, "Type=String&Value=+", "' '"},
      {"not UTF-8", "FFFE41", "FFFE41", true, "Type=String&Encoding=hex&Value=FFFE41", "FFFE41 (hexadecimal)"},
      // Shown as text (the line break as a blank), set through hexadecimal.
      {"line break", "410A42", "410A42", true, "Type=String&Encoding=hex&Value=410A42", "'A B'"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Each row first stores its bytes with snmpset's hexadecimal type x, so the form starts from
    // exactly those bytes.
    testkit::RunCommand(std::string("snmpset -v1 -c private -t 2 127.0.0.85:161 1.3.6.1.2.1.1.6.0 x ") + row.hex);
    // Stops the test when the agent does not hold the bytes, since every later check depends on
    // them.
    ASSERT_EQ(LocationBytes(kAgent), row.hex);
    const std::string shown = Page(page);
    EXPECT_NE(shown.find("name=Value size=48 value=\"" + row.formValue + "\">"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("name=Encoding value=hex") != std::string::npos, row.hexField) << shown;
    // Submits the form's fields unchanged, with the write community; the agent must end up with
    // the same bytes.
    const std::string set = Page(page + "&" + row.submitted + "&Community=private");
    EXPECT_EQ(set.find("SNMP error"), std::string::npos) << set;
    EXPECT_NE(set.find("<P><B>sysLocation.0 set to " + row.confirmed + "</B></P>"), std::string::npos) << set;
    EXPECT_EQ(LocationBytes(kAgent), row.hex);
  }
  // Text shows as text in the group's listing.
  testkit::RunCommand("snmpset -v1 -c private -t 2 127.0.0.85:161 1.3.6.1.2.1.1.6.0 x 42C3BC726F2033");
  EXPECT_NE(Page("/SNMP/GET/system?Host=127.0.0.85").find(">sysLocation.0</A> [String: B\xC3\xBCro 3]\n"),
            std::string::npos);
  // Hexadecimal that is none, and a zero byte, are refused and set nothing.
  const std::pair<const char*, const char*> refused[] = {
      {"Value=4G", "SNMP error: '4G' is not hexadecimal</H2>"},
      {"Value=41004", "SNMP error: '41004' is not hexadecimal</H2>"},
      {"Value=4100", "SNMP error: value with a zero byte</H2>"},
  };
  for (const auto& [value, error] : refused) {
    const std::string set = Page(page + "&Type=String&Encoding=hex&Community=private&" + value);
    EXPECT_NE(set.find(error), std::string::npos) << set;
  }
  // None of the refused sets changed the bytes stored just before them.
  EXPECT_EQ(LocationBytes(kAgent), "42C3BC726F2033");
}

TEST_F(MibPagesTest, SilentAgentGivesTheTimeoutBlockOnTheGroupPage) {
  // The group page shows the timeout block inside its listing, with no links.
  std::string page = Page(std::string("/SNMP/GET/system?Host=") + kSilentHost + "&timeout=1");
  EXPECT_NE(page.find("<PRE><H4>\n<H2> <IMG ALIGN=absbottom BORDER=0 SRC=/icons/other/NoAccess.gif> SNMP error: "
                      "timeout</H2>"),
            std::string::npos)
      << page;
  EXPECT_TRUE(BrowserLinks(page).empty()) << page;
}

TEST_F(MibPagesTest, CommunityTooLongForAMessageIsReported) {
  // A 32-character community is long enough for the proxy to refuse the request as a bad value.
  const std::string community(32, 'c');
  std::string group = Page("/SNMP/GET/system?Host=127.0.0.80&Community=" + community);
  EXPECT_NE(group.find("SNMP error: bad value</H2>"), std::string::npos) << group;
  EXPECT_TRUE(BrowserLinks(group).empty());
  std::string variable = Page("/SNMP/GET-ATTRS/sysName.0?Host=127.0.0.80&Community=" + community);
  EXPECT_NE(variable.find("SNMP error: bad value</H2>"), std::string::npos) << variable;
  EXPECT_EQ(variable.find("<FORM"), std::string::npos);
  // The group list names the status of the failed build.
  std::string mib = Page("/SNMP/MIB?Host=127.0.0.80&timeout=1&Community=" + community);
  EXPECT_NE(mib.find("SNMP error: unable to walk the MIB [badValue]</H2>"), std::string::npos) << mib;
}

TEST_F(MibPagesTest, SilentAgentGivesTheTimeoutBlock) {
  std::string page = Page(std::string("/SNMP/GET-ATTRS/sysName.0?Host=") + kSilentHost + "&timeout=1");
  // The whole page is fixed, title included.
  EXPECT_EQ(page,
            kCharsetLine +
                "<TITLE>SNMP Get [sysName.0] at 127.0.0.82</TITLE>\n<BODY>\n<H2> <IMG ALIGN=absbottom BORDER=0 "
                "SRC=/icons/other/NoAccess.gif> SNMP error: timeout</H2><H4></H2><H4><hr><br><b> <IMG ALIGN=absbottom "
                "BORDER=0 SRC=/icons/other/SmilingBomb.gif> Problem: </b>  <ul>\n<li> The answer has not been received "
                "within the expected time.\n </ul> <p><br><b> <IMG ALIGN=absbottom BORDER=0 "
                "SRC=/icons/other/Remember.gif> Solution: </b> <ul>\n<li> Re-issue the operation or use a different "
                "community name.\n</ul><hr>\n</BODY>\n");
}

// The start page (served for "/" by the proxy) is a file of the runtime
// directory; its form opens the group list with the fields the pages read.
TEST_F(MibPagesTest, StartPageOpensTheGroupListOfAnAgent) {
  const std::string page = Page("/index.html");
  // Checks only the form's parts, not the page's whole text.
  for (const char* part : {"<meta charset=\"utf-8\">", "<form action=\"/SNMP/MIB\" method=\"get\">",
                           "name=\"Host\"", "name=\"Community\" value=\"public\"", "name=\"timeout\" value=\"10\"",
                           "<a href=\"/SNMP/DISCOVERY\">"})
    EXPECT_NE(page.find(part), std::string::npos) << part << "\n" << page;
}

TEST(MibPagesWithoutCore, EveryPageReportsMissingResources) {
  // Without the SNMP core droplet there is neither tree nor endpoint.
  PageProxy proxy([](const std::string& dir) {
    // The callback removes the SNMP core droplet and the index file from the directory it is
    // given.
    std::filesystem::remove(dir + "/Droplets/snmpcore.dll");
    std::filesystem::remove(dir + "/Droplets/index");
  });
  ASSERT_TRUE(proxy.ready()) << proxy.output();
  for (const char* path : {"/SNMP/MIB?Host=127.0.0.84", "/SNMP/GET/system?Host=127.0.0.84",
                           "/SNMP/GET-ATTRS/sysName.0?Host=127.0.0.84"}) {
    std::string page = proxy.Page(path);
    EXPECT_TRUE(page.starts_with(kCharsetLine +
                                 "<H2> <IMG ALIGN=absbottom BORDER=0 SRC=/icons/other/NoAccess.gif> SNMP error: "
                                 "not enough resources</H2>"))
        << path << "\n" << page;
    EXPECT_NE(page.find("<li> The system is unable to obtain a needed resource.\n </ul> <p>"), std::string::npos);
    EXPECT_TRUE(page.ends_with("<li> Restart the application or report the problem.\n</ul><hr>\n</BODY>\n"));
  }
  // The proxy's own output names the service it could not find.
  EXPECT_NE(proxy.output().find("Warning: service GetOIDTree not available"), std::string::npos) << proxy.output();
}

// ---------------------------------------------------------------- detail level

TEST_F(MibPagesTest, LowDetailIsCarriedInEveryLinkAndDropsTheHeadingIcons) {
  struct Row {
    std::string path;
    std::string heading;
  };
  const Row rows[] = {
      {"/SNMP/MIB?Host=127.0.0.80&detail=low", "<H2> MIB groups at 127.0.0.80 </H2>\n<PRE><hr>\n<H4>\n"},
      {"/SNMP/GET/system?Host=127.0.0.80&detail=low", "<H2>MIB group: system at 127.0.0.80 </H2>\n<hr>\n<PRE><H4>\n"},
      {"/SNMP/GET-ATTRS/1.3.6.1.2.1.1.9?Host=127.0.0.80&Table=1&detail=low",
       "<H2> sysORTable at 127.0.0.80 </H2><hr>\n"},
      {"/SNMP/GET-ATTRS/sysLocation.0?Host=127.0.0.80&detail=low",
       "<H2> sysLocation.0 at 127.0.0.80 </H2><hr>\n<H4>\n"},
  };
  for (const Row& row : rows) {
    std::string page = Page(row.path);
    SCOPED_TRACE(row.path);
    EXPECT_NE(page.find(row.heading), std::string::npos) << page.substr(0, 2000);
    // Low detail shows none of the heading icons.
    for (const char* icon : {"Earth.gif", "Keyb.gif"}) EXPECT_EQ(page.find(icon), std::string::npos);
    for (const std::string& link : BrowserLinks(page)) {
      // Each link carries detail=low between other fields, and never the default high.
      EXPECT_NE(link.find("&detail=low&"), std::string::npos) << link;
      EXPECT_EQ(link.find("detail=high"), std::string::npos) << link;
    }
  }
  // The listing pages do have links to check.
  EXPECT_GT(BrowserLinks(Page(rows[0].path)).size(), 5u);
  EXPECT_GT(BrowserLinks(Page(rows[2].path)).size(), 5u);
}

// ---------------------------------------------------------------- version 2c

// page with what a version 2c page adds taken out: the version its links
// and form carry, and the version its headings name.
std::string WithoutVersion2c(std::string page) {
  for (const char* added : {"&Version=2c", " (SNMPv2c)", "<input type=hidden name=Version value=\"2c\">\n"}) {
    // The search resumes where the text was erased, so adjacent copies all go.
    for (size_t at = page.find(added); at != std::string::npos; at = page.find(added, at))
      page.erase(at, std::strlen(added));
  }
  return page;
}

// page with every time ticks value as "T": the agent's clock runs between
// two requests.
std::string WithoutTimeTicks(const std::string& page) {
  // "3 days, 4:05:06.07" and "0:01:02.03" both become "T".
  return std::regex_replace(page, std::regex("(\\d+ days?, )?\\d+:\\d\\d:\\d\\d\\.\\d\\d"), "T");
}

// Version 1 pages are today's whether the query says "Version=1" or nothing;
// the version 2c page of the same agent shows the same, and differs only in
// the version it carries in every link and form and names in its headings.
TEST_F(MibPagesTest, Version2cPagesDifferFromVersion1OnlyInTheVersionTheyCarry) {
  for (const char* path : {"/SNMP/GET/system?Host=127.0.0.80", "/SNMP/GET/interfaces?Host=127.0.0.80",
                           "/SNMP/GET-ATTRS/sysName.0?Host=127.0.0.80", "/SNMP/GET-ATTRS/sysUpTime.0?Host=127.0.0.80",
                           "/SNMP/GET-ATTRS/1.3.6.1.2.1.1.9?Host=127.0.0.80&Table=1",
                           "/SNMP/GET-ATTRS/ifAdminStatus.1?Host=127.0.0.80&detail=low"}) {
    SCOPED_TRACE(path);
    const std::string v1 = WithoutTimeTicks(Page(path));
    const std::string v2c = Page(std::string(path) + "&Version=2c");
    // Version=1 and no version must give the same page.
    EXPECT_EQ(WithoutTimeTicks(Page(std::string(path) + "&Version=1")), v1);
    EXPECT_EQ(WithoutTimeTicks(WithoutVersion2c(v2c)), v1);
    EXPECT_NE(v2c.find(" at 127.0.0.80 (SNMPv2c)</TITLE>"), std::string::npos) << v2c;
    // The header bar's link included.
    EXPECT_NE(v2c.find("usrProfile=default&Version=2c\">MIB browser</A>"), std::string::npos) << v2c;
    // Every link ends with the version, after all its other fields.
    for (const std::string& link : BrowserLinks(v2c)) EXPECT_TRUE(link.ends_with("&Version=2c")) << link;
    if (v1.find("<FORM") != std::string::npos) {
      EXPECT_NE(v2c.find("<input type=hidden name=Version value=\"2c\">\n"), std::string::npos) << v2c;
    }
  }
}

// The group list in version 2c: each group counts what snmpwalk -v2c finds
// there, the Counter64 columns of the ifMIB objects too, which version 1
// cannot carry; and the walk asks for many names per request.
TEST_F(MibPagesTest, Version2cGroupListCountsWhatAVersion2cWalkFinds) {
  // snmpInPkts.0: the datagrams the agent has received.
  const auto packets = [] { return std::stol(pagetest::GetValue(kAgent, "1.3.6.1.2.1.11.1.0")); };
  // Each reading of snmpInPkts is itself a datagram the agent counts. With 100 before and 350
  // after, the page took 350 - 100 - 1 = 249 requests.
  long before = packets();
  const std::string v1 = Page("/SNMP/MIB?Host=127.0.0.80");
  const long v1Packets = packets() - before - 1;
  before = packets();
  const std::string v2c = Page("/SNMP/MIB?Host=127.0.0.80&Version=2c");
  const long v2cPackets = packets() - before - 1;
  std::printf("group list: %ld requests in version 1, %ld in version 2c\n", v1Packets, v2cPackets);
  // A get-next per variable in version 1, a tenth of that or less in 2c.
  const size_t v1Variables = pagetest::Walk(kAgent, "1.3.6.1.2.1").size();
  const size_t v2cVariables = pagetest::Walk(kAgent, "1.3.6.1.2.1", "2c").size();
  ASSERT_GT(v1Variables, 200u);
  // One get-next per variable means version 1 needs at least as many requests as snmpwalk finds
  // variables.
  EXPECT_GE(v1Packets, static_cast<long>(v1Variables));
  EXPECT_LE(v2cPackets, static_cast<long>(v2cVariables) / 10);
  EXPECT_TRUE(v2c.starts_with(kCharsetLine + "<TITLE>SNMP Mib at 127.0.0.80 (SNMPv2c)</TITLE>\n")) << v2c;
  for (const std::string& group : {std::string("1.3.6.1.2.1.1"), std::string("1.3.6.1.2.1.2")}) {
    const std::string link = "<A HREF=\"/SNMP/GET/" + group + "?" + kLinkTail + "&Version=2c\">";
    const size_t at = v2c.find(link);
    ASSERT_NE(at, std::string::npos) << group << "\n" << v2c;
    const std::string count = " [" + std::to_string(pagetest::Walk(kAgent, group, "2c").size()) + " elements]\n";
    // The count must follow the group's link directly.
    EXPECT_EQ(v2c.substr(v2c.find("</A>", at) + 4, count.size()), count) << group;
  }
  // The ifMIB objects hold Counter64 columns: the version 2c group has
  // exactly those more.
  const size_t counter64s = pagetest::Walk(kAgent, "1.3.6.1.2.1.31", "2c").size() -
                            pagetest::Walk(kAgent, "1.3.6.1.2.1.31").size();
  ASSERT_GT(counter64s, 0u);
  const std::regex objects("HREF=\"/SNMP/GET/1\\.3\\.6\\.1\\.2\\.1\\.31\\.1\\?[^\"]*\"><IMG[^>]*> ifMIBObjects</A> "
                           "\\[(\\d+) elements\\]");
  std::smatch v1Count, v2cCount;
  ASSERT_TRUE(std::regex_search(v1, v1Count, objects)) << v1;
  ASSERT_TRUE(std::regex_search(v2c, v2cCount, objects)) << v2c;
  // ifMIBObjects in the version 2c list must hold exactly those extra elements.
  EXPECT_EQ(std::stoul(v2cCount[1]) - std::stoul(v1Count[1]), counter64s);
}

// ifXTable in version 2c: its Counter64 columns, in decimal as net-snmp
// reads them; version 1 shows the table without them.
TEST_F(MibPagesTest, Version2cTableShowsTheCounter64Columns) {
  const std::string path = "/SNMP/GET-ATTRS/ifXTable?Host=127.0.0.80&Table=1";
  const std::string hcIn = "1.3.6.1.2.1.31.1.1.1.6.1";  // ifHCInOctets of interface 1
  // Readings taken before and after the page bracket the value it shows, since the counter does
  // not go down between them.
  const unsigned long long low = std::stoull(pagetest::GetValue(kAgent, hcIn, "2c"));
  const std::string v2c = Page(path + "&Version=2c");
  const unsigned long long high = std::stoull(pagetest::GetValue(kAgent, hcIn, "2c"));
  const std::string v1 = Page(path);
  std::vector<std::string> columns;  // ifXEntry columns net-snmp finds, by number
  for (const std::string& line : pagetest::Walk(kAgent, "1.3.6.1.2.1.31.1.1", "2c")) {
    // The code takes walk lines to start with a dot, so the column number begins after
    // ".1.3.6.1.2.1.31.1.1.1.".
    const size_t start = std::strlen(".1.3.6.1.2.1.31.1.1.1.");
    const std::string column = line.substr(start, line.find('.', start) - start);
    if (std::find(columns.begin(), columns.end(), column) == columns.end()) columns.push_back(column);
  }
  EXPECT_EQ(CountOf(v2c, "<TH>if"), columns.size()) << v2c;
  for (const char* counter64 : {"ifHCInOctets", "ifHCInUcastPkts", "ifHCOutOctets", "ifHCOutBroadcastPkts"}) {
    EXPECT_NE(v2c.find(std::string("<TH>") + counter64 + "</TH>"), std::string::npos) << counter64 << "\n" << v2c;
    // Version 1 cannot carry Counter64, so its table lacks these columns but still has ifName.
    EXPECT_EQ(v1.find(std::string("<TH>") + counter64 + "</TH>"), std::string::npos) << counter64;
  }
  EXPECT_NE(v1.find("<TH>ifName</TH>"), std::string::npos) << v1;
  std::smatch cell;
  ASSERT_TRUE(std::regex_search(
      v2c, cell,
      std::regex("<TD><A HREF=\"/SNMP/GET-ATTRS/" + std::regex_replace(hcIn, std::regex("\\."), "\\.") +
                 "\\?Host=127\\.0\\.0\\.80&Community=public&detail=high&timeout=10&Version=2c\">(\\d+)</A></TD>")))
      << v2c;
  const unsigned long long shown = std::stoull(cell[1]);
  EXPECT_GE(shown, low);
  EXPECT_LE(shown, high);
  // Its own page shows the value, read-only, with its type.
  EXPECT_TRUE(std::regex_search(Page("/SNMP/GET-ATTRS/" + hcIn + "?Host=127.0.0.80&Version=2c"),
                                std::regex("<p><TT>\\d+</TT> \\[Counter64\\]<br>\nRead-only")));
}

// What the agent answers for a variable it does not have: version 2c's
// exception words where net-snmp's snmpget -v2c names them, version 1's
// error status otherwise.
TEST_F(MibPagesTest, Version2cShowsTheExceptionsOfMissingVariables) {
  struct Row {
    const char* name;
    const char* numeric;
    const char* netSnmpSays;
    const char* shown;
  };
  const Row rows[] = {
      {"sysName.1", "1.3.6.1.2.1.1.5.1", "No Such Instance currently exists",
       "<p><TT>noSuchInstance</TT>: the agent has no such instance of the object.<br>\n</H4> \n"},
      // Outside the view of the agent's read community.
      {"tcpRtoAlgorithm.0", "1.3.6.1.2.1.6.1.0", "No Such Object available",
       "<p><TT>noSuchObject</TT>: the agent has no such object, or does not show it to this community.<br>\n"
       "</H4> \n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // net-snmp's words confirm the agent answers with this exception before the page is checked.
    EXPECT_NE(pagetest::GetValue(kAgent, row.numeric, "2c").find(row.netSnmpSays), std::string::npos);
    const std::string page = Page(std::string("/SNMP/GET-ATTRS/") + row.name + "?Host=127.0.0.80&Version=2c");
    EXPECT_NE(page.find(std::string(row.name) + " at 127.0.0.80 (SNMPv2c) </H2><hr>\n"), std::string::npos) << page;
    EXPECT_NE(page.find(row.shown), std::string::npos) << page;
    EXPECT_EQ(page.find("<FORM"), std::string::npos);
    const std::string v1 = Page(std::string("/SNMP/GET-ATTRS/") + row.name + "?Host=127.0.0.80");
    // In version 1 the same request gives the noSuchName error instead.
    EXPECT_NE(v1.find("SNMP error: no such name</H2>"), std::string::npos) << v1;
  }
}

// Sets in version 2c: the form carries the version, a set with the write
// community changes the value, and the agent's refusals show version 2c's
// words where net-snmp's snmpset -v2c reports them.
TEST_F(MibPagesTest, Version2cSetsAndShowsTheAgentsRefusals) {
  testkit::SnmpAgent agent(kSetAgentV2c);
  ASSERT_TRUE(agent.Ready());
  const std::string page = "/SNMP/GET-ATTRS/sysContact.0?Host=127.0.0.89&Version=2c";
  // A set with the write community in version 2c.
  const std::string set = Page(page + "&Value=second+contact&Type=String&Community=private");
  EXPECT_NE(set.find("<P><B>sysContact.0 set to 'second contact'</B></P>\n"), std::string::npos) << set;
  EXPECT_NE(set.find("<input type=hidden name=Host value=\"127.0.0.89\"><br>\n"
                     "<input type=hidden name=Version value=\"2c\">\n"
                     "<input type=text name=Value size=48 value=\"second contact\"> [String]<br>\n"),
            std::string::npos)
      << set;
  EXPECT_EQ(pagetest::GetValue(kSetAgentV2c, "1.3.6.1.2.1.1.4.0", "2c"), "second contact");
  struct Refusal {
    const char* object;
    const char* fields;
    const char* snmpset;  // the same set with net-snmp
    const char* reason;   // the word net-snmp reports
    const char* heading;  // what the page says
  };
  const Refusal refusals[] = {
      {"sysContact.0", "Value=x&Type=String&Community=public", "-c public 127.0.0.89 1.3.6.1.2.1.1.4.0 s x",
       "noAccess", "no access"},
      {"sysDescr.0", "Value=x&Type=String&Community=private", "-c private 127.0.0.89 1.3.6.1.2.1.1.1.0 s x",
       "notWritable", "not writable"},
      {"sysContact.0", "Value=3&Type=Integer&Community=private", "-c private 127.0.0.89 1.3.6.1.2.1.1.4.0 i 3",
       "wrongType", "wrong type"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.reason);
    int status = 0;
    // net-snmp runs the same set first and must report the reason the page's heading renders; its
    // exit status is not checked.
    const std::string netSnmp = testkit::RunCommand(std::string("snmpset -v2c -t 2 ") + r.snmpset + " 2>&1", &status);
    EXPECT_NE(netSnmp.find(std::string("Reason: ") + r.reason), std::string::npos) << netSnmp;
    const std::string refused =
        Page(std::string("/SNMP/GET-ATTRS/") + r.object + "?Host=127.0.0.89&Version=2c&" + r.fields);
    EXPECT_NE(refused.find(std::string("SNMP error: ") + r.heading + "</H2>"), std::string::npos) << refused;
    EXPECT_EQ(refused.find(" set to "), std::string::npos);
    EXPECT_EQ(refused.find("<FORM"), std::string::npos);
  }
  // None of the refused sets changed the contact.
  EXPECT_EQ(pagetest::GetValue(kSetAgentV2c, "1.3.6.1.2.1.1.4.0", "2c"), "second contact");
}

// A version 2c agent of the test's own holding sysDescr.0 .. sysServices.0
// (integers 101 .. 107): it answers tooBig to a get-bulk of more than three
// repetitions and endOfMibView past its last variable; or, looping, always
// sysDescr.0. It keeps the repetitions each get-bulk asked for.
class FakeV2cAgent {
 public:
  // responder_ is declared after mutex_ and repetitions_, so both exist before its handler can
  // run. The handler returns exactly one datagram per request.
  explicit FakeV2cAgent(bool loops)
      : responder_(kFakeAgent, 161, [this, loops](const std::string& datagram, int) {
          return std::vector<std::string>{Answer(datagram, loops)};
        }) {}
  bool Listening() const { return responder_.Listening(); }
  // Copies the list under the lock, since the responder's handler may be adding to it.
  std::vector<int> Repetitions() {
    std::lock_guard<std::mutex> lock(mutex_);
    return repetitions_;
  }

 private:
  std::string Answer(const std::string& datagram, bool loops) {
    // Reads the request as text through testkit's SNMP syntax. Only a get-bulk with non-repeaters
    // 0 matches, capturing its request id, max-repetitions and first name.
    const std::string request = testkit::BerToText(datagram, "SNMPv2c-Message", "MessageV2c");
    std::smatch m;
    if (!std::regex_search(request, m,
                           std::regex("get-bulk-request \\(request-id (\\d+), non-repeaters 0, max-repetitions (\\d+), "
                                      "variable-bindings \\(VarBind \\(name ([0-9.]+),")))
      return "";
    const int repetitions = std::stoi(m[2]);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      repetitions_.push_back(repetitions);
    }
    std::string bindings;
    int status = 0;
    // More than three repetitions are answered with tooBig, echoing the first name with NULL
    // content.
    if (repetitions > 3) {
      status = 1;  // tooBig
      bindings = "VarBind (name " + m[3].str() + ", content (unSpecified NULL))";
    } else {
      // A looping agent starts at sysDescr.0 and never advances, so every binding is sysDescr.0
      // with 101. Otherwise, asked after 1.3.6.1.2.1.1.6.0 with three repetitions, it answers
      // sysServices.0 = 107, then endOfMibView twice under the name asked for.
      int next = loops ? 1 : NextAfter(m[3]);
      for (int i = 0; i < repetitions; ++i, next += loops ? 0 : 1) {
        const std::string name = "1.3.6.1.2.1.1." + std::to_string(std::min(next, 8)) + ".0";
        if (!bindings.empty()) bindings += ", ";
        bindings += next <= 7
                        ? "VarBind (name " + name + ", content (value (integer " + std::to_string(100 + next) + ")))"
                        : "VarBind (name " + m[3].str() + ", content (endOfMibView NULL))";
      }
    }
    // Version 1 in the message's version field is the value that marks SNMPv2c; the request id is
    // echoed from the request.
    return testkit::TextToBer("(version 1, community 7075626C6963, data (response (request-id " + m[1].str() +
                                  ", error-status " + std::to_string(status) +
                                  ", error-index 0, variable-bindings (" + bindings + "))))",
                              "SNMPv2c-Message", "MessageV2c");
  }
  // The number N of the first 1.3.6.1.2.1.1.N.0 after name (8: none).
  static int NextAfter(const std::string& name) {
    // Compares as text. A name sorting before the prefix gives 1 and any other name outside it
    // gives 8; 1.3.6.1.2.1.1.3.0 gives 4, since stoi reads "3.0" as 3.
    const std::string prefix = "1.3.6.1.2.1.1.";
    if (name.compare(0, prefix.size(), prefix) != 0) return name < prefix ? 1 : 8;
    return std::min(8, std::stoi(name.substr(prefix.size())) + 1);
  }

  std::mutex mutex_;
  std::vector<int> repetitions_;
  testkit::UdpAgent responder_;
};

TEST_F(MibPagesTest, Version2cWalkHalvesRepetitionsOnTooBigAndEndsAtEndOfMibView) {
  // The fake agent's decoding and encoding need the SNMP syntax loaded first.
  ASSERT_TRUE(testkit::LoadSnmpSyntax());
  {
    // Scoped so that this agent is destroyed before the looping one binds the same address and
    // port.
    FakeV2cAgent agent(false);
    ASSERT_TRUE(agent.Listening());
    const std::string page = Page("/SNMP/GET/system?Host=127.0.0.84&Version=2c");
    for (int n = 1; n <= 7; ++n)
      EXPECT_NE(page.find(">" + std::string(kSystemNames[n - 1]) + "</A> [Integer: " + std::to_string(100 + n) + "]\n"),
                std::string::npos)
          << n << "\n" << page;
    // Exactly the seven scalars, one entry each.
    EXPECT_EQ(CountOf(page, "TinyDocument.gif"), 7u) << page;
    // 25, 12 and 6 are too big; three names at a time then, the third
    // answer ending in endOfMibView.
    EXPECT_EQ(agent.Repetitions(), (std::vector<int>{25, 12, 6, 3, 3, 3}));
  }
  FakeV2cAgent looping(true);
  ASSERT_TRUE(looping.Listening());
  const std::string page = Page("/SNMP/GET/system?Host=127.0.0.84&Version=2c");
  EXPECT_EQ(CountOf(page, "TinyDocument.gif"), 1u) << page;
  EXPECT_NE(page.find(">sysDescr.0</A> [Integer: 101]\n"), std::string::npos) << page;
  // The walk asks nothing after the first three-repetition answer, and the page keeps a single
  // sysDescr.0.
  EXPECT_EQ(looping.Repetitions(), (std::vector<int>{25, 12, 6, 3}));
}

TEST_F(MibPagesTest, UnsupportedVersionGivesItsBlock) {
  for (const char* path : {"/SNMP/MIB?Host=127.0.0.80&Version=3", "/SNMP/GET/system?Host=127.0.0.80&Version=3",
                           "/SNMP/GET-ATTRS/sysName.0?Host=127.0.0.80&Version=3"}) {
    const std::string page = Page(path);
    EXPECT_TRUE(page.starts_with(kCharsetLine +
                                 "<H2> <IMG ALIGN=absbottom BORDER=0 SRC=/icons/other/NoAccess.gif> SNMP error: SNMP "
                                 "version '3' is not supported</H2>"))
        << path << "\n" << page;
    // Each of the three page kinds gives the same unsupported-version block.
    EXPECT_TRUE(page.ends_with("or without a version (version 1).\n</ul><hr>\n</BODY>\n")) << page;
  }
}

}  // namespace
