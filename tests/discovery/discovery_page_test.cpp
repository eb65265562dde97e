// discovery_page_test.cpp: the query fields and the texts of the
// "/SNMP/DISCOVERY" page, without network or proxy.
//
// Names come from a resolver the test supplies, so the suffix rules are
// checked with names no real resolver here would give ('printer.Lab').
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DiscoveryPage.h"
#include "DiscoveryQuery.h"
#include "DiscoveryScan.h"

namespace {

using discovery::DiscoveryQuery;
using discovery::ListedAgent;

// One expected parse. The query may be null, and profile holds the whole "usrProfile=..." field,
// not just its value, so a bare "usrProfile" comes back as that whole text.
struct QueryCase {
  const char* query;
  bool hasNet;
  std::string net;
  bool lowDetail;
  int timeout;
  std::string profile;
};

// Each row gives a raw query and the fields the parser must produce. When a field is absent, the
// expected result is no net, high detail, timeout 10 and profile "usrProfile=default". A timeout
// of 0, a negative one or a non-number keeps 10, and a 20-digit one must come out as 3600. A
// repeated Net keeps its last value, "+" and "%20" decode to a blank, and a value ends at a blank
// or CR/LF. "detail=lowest" does not count as low.
TEST(DiscoveryQuery, FieldsByTheirBeginning) {
  const QueryCase cases[] = {
      {nullptr, false, "", false, 10, "usrProfile=default"},
      {"", false, "", false, 10, "usrProfile=default"},
      {"Net=Lab", true, "Lab", false, 10, "usrProfile=default"},
      {"Net=Lab&detail=low&timeout=3&usrProfile=alice", true, "Lab", true, 3, "usrProfile=alice"},
      {"detail=high&timeout=0", false, "", false, 10, "usrProfile=default"},       // 0 keeps the default
      {"timeout=-4", false, "", false, 10, "usrProfile=default"},                  // not above 0
      {"timeout=abc", false, "", false, 10, "usrProfile=default"},
      {"timeout=99999999999999999999", false, "", false, 3600, "usrProfile=default"},  // capped, no overflow
      {"Net=My%20Lab&Net=Other", true, "Other", false, 10, "usrProfile=default"},      // last one counts
      {"Net=My+Lab", true, "My Lab", false, 10, "usrProfile=default"},
      {"Net=", true, "", false, 10, "usrProfile=default"},
      {"usrProfile", false, "", false, 10, "usrProfile"},                         // the whole field
      {"detail=lowest&&x=1", false, "", false, 10, "usrProfile=default"},
      {"Net=Loop HTTP/1.1", true, "Loop", false, 10, "usrProfile=default"},  // the rest of the request line
      {"timeout=5\r\n", false, "", false, 5, "usrProfile=default"},
  };
  for (const QueryCase& c : cases) {
    // The null row is labelled "(null)" because a null char pointer cannot be streamed into the
    // trace text. Every failure then names the query that caused it.
    SCOPED_TRACE(c.query == nullptr ? "(null)" : c.query);
    const DiscoveryQuery q = discovery::ParseDiscoveryQuery(c.query);
    EXPECT_EQ(q.hasNet, c.hasNet);
    EXPECT_EQ(q.net, c.net);
    EXPECT_EQ(q.lowDetail, c.lowDetail);
    EXPECT_EQ(q.timeout, c.timeout);
    EXPECT_EQ(q.profile, c.profile);
    // DetailField must agree with lowDetail in every row, including rows that never mention
    // detail.
    EXPECT_STREQ(q.DetailField(), c.lowDetail ? "detail=low" : "detail=high");
  }
}

// Only "2c" and "v2c" turn the probe on, in any field order. When Version is repeated, the last
// value wins, so "2c" followed by "1" expects no probe. Every row also checks that Version does
// not disturb the Net value.
TEST(DiscoveryQuery, VersionTwoCProbesInVersion2c) {
  const std::pair<const char*, bool> rows[] = {
      {"Net=Lab", false},           {"Net=Lab&Version=2c", true}, {"Version=v2c&Net=Lab", true},
      {"Net=Lab&Version=1", false}, {"Net=Lab&Version=3", false}, {"Net=Lab&Version=2c&Version=1", false},
  };
  for (const auto& [text, probe] : rows) {
    SCOPED_TRACE(text);
    const DiscoveryQuery q = discovery::ParseDiscoveryQuery(text);
    EXPECT_EQ(q.probeV2c, probe);
    // VersionField carries its leading "&" so it can be appended to a link as it stands. It is
    // empty when there is no probe.
    EXPECT_STREQ(q.VersionField(), probe ? "&Version=2c" : "");
    EXPECT_EQ(q.net, "Lab");
  }
}

// A resolver that knows a few loopback addresses by name.
bool FakeResolver(const in_addr& address, std::string* name) {
  // The address is turned into dotted text so it can be compared with string literals. The zeroed
  // buffer also keeps the text terminated if inet_ntop fails.
  char dotted[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address, dotted, sizeof dotted);
  const std::string a = dotted;
  // Any other address returns false and leaves *name untouched, which lets the test see what
  // AgentName does when there is no reverse name.
  if (a == "127.0.1.7") *name = "printer.Lab";
  else if (a == "127.0.1.8") *name = "mail.example.org";
  else if (a == "127.0.1.9") *name = ".Lab";
  else if (a == "127.0.1.10") *name = "Lab";
  else return false;
  return true;
}

// The network is "Lab". "printer.Lab" loses ".Lab", and ".Lab" shrinks to "". A bare "Lab" is kept
// whole because it has no dot before the suffix, and a foreign domain is left alone. An address
// with no name comes back as its dotted form with the flag false.
TEST(DiscoveryNames, SuffixOfTheNetworkIsRemoved) {
  struct Case {
    const char* address;
    std::string name;
    bool removed;
  } cases[] = {
      {"127.0.1.7", "printer", true},
      {"127.0.1.8", "mail.example.org", false},
      {"127.0.1.9", "", true},  // becomes empty: the scan skips it
      {"127.0.1.10", "Lab", false},
      {"127.0.1.11", "127.0.1.11", false},  // no reverse name: the dotted address
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    in_addr address{};
    ASSERT_EQ(inet_pton(AF_INET, c.address, &address), 1);
    // The flag starts opposite to the expected value, so the test fails if AgentName never writes
    // it.
    bool removed = !c.removed;
    EXPECT_EQ(discovery::AgentName(address, "Lab", FakeResolver, &removed), c.name);
    EXPECT_EQ(removed, c.removed);
  }
}

// Two addresses share "alpha", but the expected list holds it once. The order is by byte value:
// '1' (0x31) is below 'Z' (0x5A), which is below lowercase, and the UTF-8 bytes of "été" (0xC3)
// come last.
TEST(DiscoveryNames, SortedByteByByteAndOnce) {
  const discovery::AgentTable agents = {
      {"10.0.0.1", {"zeta", true}},   {"10.0.0.2", {"alpha", true}},      {"10.0.0.3", {"alph", true}},
      {"10.0.0.4", {"alpha", false}}, {"10.0.0.5", {"Zulu", true}},       {"10.0.0.6", {"\xC3\xA9t\xC3\xA9", true}},
      {"10.0.0.7", {"10.0.0.7", false}},
  };
  std::vector<std::string> names;
  for (const ListedAgent& a : discovery::SortedAgents(agents)) names.push_back(a.name);
  // Bytes above 127 sort after ASCII; a prefix sorts before the longer name.
  EXPECT_EQ(names, (std::vector<std::string>{"10.0.0.7", "Zulu", "alph", "alpha", "zeta", "\xC3\xA9t\xC3\xA9"}));
  // An empty table must give an empty list, not an error.
  EXPECT_TRUE(discovery::SortedAgents({}).empty());
}

// Shorthand used by the page tests below.
DiscoveryQuery Query(const char* text) { return discovery::ParseDiscoveryQuery(text); }

// At full detail an agent becomes a bold table cell. At low detail it becomes a list item, and the
// link then gains "&detail=low" before the timeout. In both cases ".Lab" is put back onto the Host
// of a name whose suffix was removed.
TEST(DiscoveryPage, PrinterOnLabLinksWithTheSuffixBack) {
  const std::vector<ListedAgent> agents = {{"printer", true}};
  EXPECT_EQ(discovery::AgentList(agents, "Lab", Query("Net=Lab")),
            "<table border>\n<tr>\n<td><A HREF=\"/SNMP/MIB/?Host=printer.Lab&timeout=10&usrProfile=default\">"
            "<b>printer</b></A></td>\n</tr></table>\n");
  EXPECT_EQ(discovery::AgentList(agents, "Lab", Query("Net=Lab&detail=low&timeout=4&usrProfile=bob")),
            "<ul><H4>\n<li><A HREF=\"/SNMP/MIB/?Host=printer.Lab&detail=low&timeout=4&usrProfile=bob\">printer</A>\n"
            "</ul></H4>\n");
}

// Agents flagged false are linked under their name as it stands, with no network suffix appended.
TEST(DiscoveryPage, AddressesAndForeignNamesAreLinkedAsTheyAre) {
  const std::vector<ListedAgent> agents = {{"10.1.1.9", false}, {"mail.example.org", false}};
  EXPECT_EQ(discovery::AgentList(agents, "Lab", Query("Net=Lab&detail=low")),
            "<ul><H4>\n"
            "<li><A HREF=\"/SNMP/MIB/?Host=10.1.1.9&detail=low&timeout=10&usrProfile=default\">10.1.1.9</A>\n"
            "<li><A HREF=\"/SNMP/MIB/?Host=mail.example.org&detail=low&timeout=10&usrProfile=default\">"
            "mail.example.org</A>\n</ul></H4>\n");
}

// Nine agents a to i at four per row give three rows. A row break comes after d and after h, there
// is none after i, and the table ends with the 14-character "</tr></table>\n". No agents gives ""
// rather than an empty table.
TEST(DiscoveryPage, FourEntriesPerRow) {
  std::vector<ListedAgent> agents;
  for (char c = 'a'; c <= 'i'; ++c) agents.push_back({std::string(1, c), true});
  const std::string table = discovery::AgentList(agents, "N", Query("Net=N"));
  // Rows open before entries 1, 5 and 9.
  EXPECT_EQ(table.find("<tr>\n"), std::string("<table border>\n").size());
  const size_t second = table.find("</tr><tr>\n");
  ASSERT_NE(second, std::string::npos);
  EXPECT_LT(table.find("<b>d</b>"), second);
  EXPECT_GT(table.find("<b>e</b>"), second);
  const size_t third = table.find("</tr><tr>\n", second + 1);
  ASSERT_NE(third, std::string::npos);
  EXPECT_LT(table.find("<b>h</b>"), third);
  EXPECT_GT(table.find("<b>i</b>"), third);
  EXPECT_EQ(table.find("</tr><tr>\n", third + 1), std::string::npos);
  EXPECT_EQ(table.substr(table.size() - 14), "</tr></table>\n");
  EXPECT_EQ(discovery::AgentList({}, "N", Query("Net=N")), "");
}

// With the probe on, each entry shows the version its agent answered after the link. Only the link
// of the v2c agent carries "&Version=2c", at the end after usrProfile.
TEST(DiscoveryPage, AVersion2cProbeSaysWhichVersionEachAgentAnswered) {
  const std::vector<ListedAgent> agents = {{"alpha", true, SnmpVersion::kV2c}, {"beta", true, SnmpVersion::kV1}};
  EXPECT_EQ(discovery::AgentList(agents, "Lab", Query("Net=Lab&Version=2c")),
            "<table border>\n<tr>\n"
            "<td><A HREF=\"/SNMP/MIB/?Host=alpha.Lab&timeout=10&usrProfile=default&Version=2c\"><b>alpha</b></A> "
            "SNMPv2c</td>\n"
            "<td><A HREF=\"/SNMP/MIB/?Host=beta.Lab&timeout=10&usrProfile=default\"><b>beta</b></A> SNMPv1</td>\n"
            "</tr></table>\n");
  EXPECT_EQ(discovery::AgentList(agents, "Lab", Query("Net=Lab&Version=2c&detail=low")),
            "<ul><H4>\n"
            "<li><A HREF=\"/SNMP/MIB/?Host=alpha.Lab&detail=low&timeout=10&usrProfile=default&Version=2c\">alpha</A> "
            "SNMPv2c\n"
            "<li><A HREF=\"/SNMP/MIB/?Host=beta.Lab&detail=low&timeout=10&usrProfile=default\">beta</A> SNMPv1\n"
            "</ul></H4>\n");
  // The networks list keeps the probe in its links.
  EXPECT_EQ(discovery::NetworkLink("Lab", Query("Version=2c")),
            "<A HREF=\"/SNMP/DISCOVERY/?Net=Lab&detail=high&timeout=10&usrProfile=default&Version=2c\"><IMG "
            "ALIGN=absbottom BORDER=0 SRC=/icons/other/TinyFolder.gif>Lab</A>\n");
}

// The title shows the net in brackets only when one is given. Low detail drops the Earth icon from
// the headings. NetworkLink always spells out detail, timeout and profile, even when they are the
// defaults.
TEST(DiscoveryPage, HeadingsAndNetworkLinks) {
  EXPECT_EQ(discovery::PageTitle(Query("")), "<TITLE> SNMP Discovery</TITLE>\n<BODY>\n");
  EXPECT_EQ(discovery::PageTitle(Query("Net=Lab")), "<TITLE> SNMP Discovery [Lab]</TITLE>\n<BODY>\n");
  EXPECT_EQ(discovery::NetworksHeading(Query("")),
            "<H2> <IMG ALIGN=absbottom BORDER=0 SRC=/icons/other/Earth.gif> Networks </H2><br><PRE><H4><hr>\n");
  EXPECT_EQ(discovery::NetworksHeading(Query("detail=low")), "<H2> Networks </H2><br><PRE><H4><hr>\n");
  EXPECT_EQ(discovery::NetworkLink("Lab", Query("timeout=5")),
            "<A HREF=\"/SNMP/DISCOVERY/?Net=Lab&detail=high&timeout=5&usrProfile=default\"><IMG ALIGN=absbottom "
            "BORDER=0 SRC=/icons/other/TinyFolder.gif>Lab</A>\n");
  EXPECT_EQ(discovery::AgentsHeading(Query("Net=Lab")),
            "<H2> <IMG ALIGN=absbottom BORDER=0 SRC=/icons/other/Earth.gif> Active SNMP agents on Lab </H2>\n"
            "<br><hr><br>\n");
  EXPECT_EQ(discovery::AgentsHeading(Query("Net=Lab&detail=low")),
            "<H2> Active SNMP agents on Lab </H2>\n<br><hr><br>\n");
}

// After percent-decoding, "<script>" must appear as "&lt;script&gt;" in both the title and the
// heading. The quote and angle brackets of the profile must be escaped inside the link's
// attribute.
TEST(DiscoveryPage, RequestTextsAreEscapedWhenEchoed) {
  const DiscoveryQuery q = Query("Net=%3Cscript%3E&usrProfile=a\"><b>");
  EXPECT_EQ(discovery::PageTitle(q), "<TITLE> SNMP Discovery [&lt;script&gt;]</TITLE>\n<BODY>\n");
  EXPECT_NE(discovery::AgentsHeading(q).find("agents on &lt;script&gt; </H2>"), std::string::npos);
  EXPECT_NE(discovery::NetworkLink("Lab", q).find("&usrProfile=a&quot;&gt;&lt;b&gt;\">"), std::string::npos);
  // So are names from reverse lookups.
  const std::string list = discovery::AgentList({{"a<b", true}}, "Lab", Query("Net=Lab"));
  // A name from a reverse lookup is escaped in the Host value and also in the bold text.
  EXPECT_NE(list.find("?Host=a&lt;b.Lab&"), std::string::npos) << list;
  EXPECT_NE(list.find("<b>a&lt;b</b>"), std::string::npos) << list;
}

}  // namespace
