// The MIB browser's shared page code without network or proxy: query
// fields, link lines, error blocks (written to a socket pair), the grouping
// rules of the two listing pages, the table layout and the description
// breaking. Each table row is one case; rows that must be refused or cut sit
// beside rows that pass unchanged.
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MibListing.h"
#include "OctetText.h"
#include "PageOutput.h"
#include "PageQuery.h"
#include "PrefsHtml.h"
#include "TableLayout.h"

namespace snmppages {
namespace {

// ---------------------------------------------------------------- query

TEST(PageQueryTest, DefaultsWhenTheQueryNamesNothing) {
  // With a null query every field takes its default: the host falls back to the second argument,
  // its link form equals it because nothing needs escaping, the community is "public", the
  // time-out 10 seconds and the profile "default", and neither the table nor the value flag is
  // set.
  PageQuery q = ParsePageQuery(nullptr, "gateway");
  EXPECT_EQ(q.host, "gateway");
  EXPECT_EQ(q.hostLink, "gateway");
  EXPECT_EQ(q.community, "public");
  EXPECT_STREQ(q.DetailField(), "detail=high");
  EXPECT_EQ(q.timeout, 10);
  EXPECT_EQ(q.profileField, "usrProfile=default");
  EXPECT_FALSE(q.table);
  EXPECT_FALSE(q.hasValue);
}

// One row of kQueryCases: host and community are the decoded values sent to the agent, hostLink
// and communityLink the forms written into links, low the expected lowDetail, and profile the
// whole usrProfile field as links carry it.
struct QueryCase {
  const char* query;
  std::string host, hostLink, community, communityLink;
  bool low;
  int timeout;
  std::string profile;
};

// Refused inputs sit beside accepted ones: a zero, negative or non-numeric time-out and an unknown
// detail level all leave the defaults, so each of those rows expects 10 and detail=high just as a
// query without the field would.
const QueryCase kQueryCases[] = {
    {"Host=10.0.0.5", "10.0.0.5", "10.0.0.5", "public", "public", false, 10, "usrProfile=default"},
    {"Host=h&Community=private&detail=low&timeout=3&usrProfile=alice", "h", "h", "private", "private", true, 3,
     "usrProfile=alice"},
    // A time-out of 0, a negative or no number keeps the default.
    {"Host=h&timeout=0", "h", "h", "public", "public", false, 10, "usrProfile=default"},
    {"Host=h&timeout=-4", "h", "h", "public", "public", false, 10, "usrProfile=default"},
    {"Host=h&timeout=soon", "h", "h", "public", "public", false, 10, "usrProfile=default"},
    {"Host=h&detail=medium", "h", "h", "public", "public", false, 10, "usrProfile=default"},
    // Values are decoded for the agent; links carry them as they came.
    {"Host=my%2Dhost&Community=pub%20lic", "my-host", "my%2Dhost", "pub lic", "pub%20lic", false, 10,
     "usrProfile=default"},
    // Text that would end an attribute is escaped in links.
    {"Host=a\"b<c>", "a\"b<c>", "a&quot;b&lt;c&gt;", "public", "public", false, 10, "usrProfile=default"},
    // The query ends at the first blank: a browser's " HTTP/1.1" is no part of it.
    {"Host=h HTTP/1.1", "h", "h", "public", "public", false, 10, "usrProfile=default"},
    {"Host=h&usrProfile=bob HTTP/1.1\r\n", "h", "h", "public", "public", false, 10, "usrProfile=bob"},
    // The last occurrence of a field wins; unknown fields are ignored.
    {"Host=a&Host=b&Colour=red", "b", "b", "public", "public", false, 10, "usrProfile=default"},
};

// One loop checks every field of every row; SCOPED_TRACE prints the query with any failure, so the
// output names the broken row.
TEST(PageQueryTest, ReadsEachField) {
  for (const QueryCase& c : kQueryCases) {
    SCOPED_TRACE(c.query);
    PageQuery q = ParsePageQuery(c.query, "gateway");
    EXPECT_EQ(q.host, c.host);
    EXPECT_EQ(q.hostLink, c.hostLink);
    EXPECT_EQ(q.community, c.community);
    EXPECT_EQ(q.communityLink, c.communityLink);
    EXPECT_EQ(q.lowDetail, c.low);
    EXPECT_EQ(q.timeout, c.timeout);
    EXPECT_EQ(q.profileField, c.profile);
  }
}

// "+" decodes to a blank and "%21" to "!", and Table=1 sets the table flag; an empty "Value="
// still sets hasValue, so a page can tell "set this to empty" from "no value given".
TEST(PageQueryTest, ReadsTheSetFields) {
  PageQuery q = ParsePageQuery("Type=IP+Address&Host=h&Value=new+value%21&Community=private&Table=1", "g");
  EXPECT_TRUE(q.hasValue);
  EXPECT_EQ(q.value, "new value!");
  EXPECT_EQ(q.type, "IP Address");
  EXPECT_TRUE(q.table);
  PageQuery empty = ParsePageQuery("Host=h&Value=", "g");
  EXPECT_TRUE(empty.hasValue);
  EXPECT_EQ(empty.value, "");
}

// field is what VersionField returns for links to append: "&Version=2c" for version 2c and nothing
// at all for version 1.
TEST(PageQueryTest, ReadsTheVersion) {
  struct Row {
    const char* query;
    SnmpVersion version;
    std::optional<std::string> unsupported;
    std::string field;  // what links add
  };
  // "v2c" also reads as 2c, the blank ending the query drops " HTTP/1.1" before the version is
  // read, and the last Version field wins. An unsupported version stays in unsupportedVersion,
  // decoded ("%3Cb%3E" gives "<b>") and empty when empty, while version stays kV1.
  const Row rows[] = {
      {"Host=h", SnmpVersion::kV1, std::nullopt, ""},
      {"Host=h&Version=1", SnmpVersion::kV1, std::nullopt, ""},
      {"Host=h&Version=2c", SnmpVersion::kV2c, std::nullopt, "&Version=2c"},
      {"Version=v2c&Host=h", SnmpVersion::kV2c, std::nullopt, "&Version=2c"},
      {"Host=h&Version=2c HTTP/1.1", SnmpVersion::kV2c, std::nullopt, "&Version=2c"},
      {"Host=h&Version=2c&Version=1", SnmpVersion::kV1, std::nullopt, ""},
      // Versions the pages do not speak are kept for the error block.
      {"Host=h&Version=3", SnmpVersion::kV1, "3", ""},
      {"Host=h&Version=", SnmpVersion::kV1, "", ""},
      {"Host=h&Version=%3Cb%3E", SnmpVersion::kV1, "<b>", ""},
  };
  // Host is checked in every row to show that the Version field leaves the other fields alone
  // wherever it stands.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.query);
    const PageQuery q = ParsePageQuery(row.query, "g");
    EXPECT_EQ(q.version, row.version);
    EXPECT_EQ(q.unsupportedVersion, row.unsupported);
    EXPECT_EQ(q.VersionField(), row.field);
    EXPECT_EQ(q.host, "h");
  }
}

// ---------------------------------------------------------------- string values

struct OctetCase {
  // Three views of one string value's bytes: whether they are valid UTF-8, whether ShowsAsText
  // shows them as text, and whether FormKeepsText lets the set form carry them as text.
  const char* what;
  std::string bytes;
  bool utf8, shown, keptByForm;
};

// Invalid UTF-8 (a Latin-1 byte, a lone continuation byte, a cut sequence, an overlong form, a
// surrogate half, a code point above U+10FFFF) fails all three checks. Line breaks and tabs are
// shown as text but not kept by the form; other controls, the zero byte, DEL and C1 controls are
// valid UTF-8 but neither shown nor kept.
const OctetCase kOctetCases[] = {
    {"ASCII", "lab 3", true, true, true},
    {"empty", "", true, true, true},
    {"UTF-8, two-byte", "B\xC3\xBCro 3", true, true, true},
    {"UTF-8, three and four bytes", "\xE2\x82\xAC 5 \xF0\x9F\x98\x80", true, true, true},
    {"markup", "<&>\"", true, true, true},
    {"Latin-1 byte", "B\xFCro", false, false, false},
    {"lone continuation byte", "a\x80", false, false, false},
    {"cut sequence", "a\xC3", false, false, false},
    {"overlong slash", "\xC0\xAF", false, false, false},
    {"surrogate half", "\xED\xA0\x80", false, false, false},
    {"above U+10FFFF", "\xF4\x90\x80\x80", false, false, false},
    {"line break", "first\r\nsecond", true, true, false},
    {"tab", "a\tb", true, true, false},
    {"control byte", "a\x01" "b", true, false, false},
    {"zero byte", std::string("a\0b", 3), true, false, false},
    {"DEL", "a\x7F", true, false, false},
    {"C1 control (NEL)", "a\xC2\x85", true, false, false},
};

// The hexadecimal round trip must hold for every row, even the empty string and the embedded zero
// byte, so the hexadecimal form loses nothing whatever the bytes are.
TEST(OctetTextTest, TextOrHexadecimalByTheBytes) {
  for (const OctetCase& c : kOctetCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(IsUtf8(c.bytes), c.utf8);
    EXPECT_EQ(ShowsAsText(c.bytes), c.shown);
    EXPECT_EQ(FormKeepsText(c.bytes), c.keptByForm);
    // Whatever the form shows in hexadecimal comes back as the same bytes.
    EXPECT_EQ(BytesOfHex(HexOfBytes(c.bytes)), c.bytes);
  }
}

// A browser sends a form field as UTF-8, every byte outside the unreserved
// characters percent-encoded and blanks as "+"; the page decodes it back.
std::string AsBrowserSends(const std::string& bytes) {
  // kDigits maps a nibble from 0 to 15 to its upper-case hexadecimal digit.
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    // The cast to unsigned char keeps std::isalnum defined for bytes above 0x7F, which are then
    // percent-encoded; only letters, digits and "-", ".", "_", "*" pass unchanged.
    if (std::isalnum(byte) || c == '-' || c == '.' || c == '_' || c == '*') {
      out += c;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      // byte >> 4 picks the high digit and byte & 0x0F the low one: "!" (0x21) becomes "%21", and
      // 0xC3 becomes "%C3".
      out += kDigits[byte >> 4];
      out += kDigits[byte & 0x0F];
    }
  }
  return out;
}

// Only rows the form keeps are sent; each one, percent-encoded as a browser would send it, must
// decode to the same bytes and must not be marked hexValue.
TEST(OctetTextTest, TextTheFormKeepsComesBackUnchanged) {
  for (const OctetCase& c : kOctetCases) {
    if (!c.keptByForm) continue;
    SCOPED_TRACE(c.what);
    const PageQuery q = ParsePageQuery(("Host=h&Value=" + AsBrowserSends(c.bytes) + "&Type=String").c_str(), "g");
    EXPECT_EQ(q.value, c.bytes);
    EXPECT_FALSE(q.hexValue);
  }
  // A carriage return does not survive the form decoding: why such values go
  // into the form in hexadecimal.
  EXPECT_EQ(ParsePageQuery("Value=a%0D%0Ab", "g").value, "a\nb");
}

// BytesOfHex takes byte pairs in either case, optionally separated by blanks or colons, so "42
// c3:bc" gives "B" and a two-byte "ü". It gives nullopt for an odd digit count, a pair split by a
// blank ("4 2"), non-hexadecimal letters or a "0x" prefix, and empty bytes for empty text.
TEST(OctetTextTest, HexadecimalAsUsersTypeIt) {
  struct Row {
    const char* text;
    std::optional<std::string> bytes;
  };
  const Row rows[] = {
      {"42C3BC", "B\xC3\xBC"}, {"42 c3:bc", "B\xC3\xBC"}, {"", ""},       {" 00 ", std::string(1, '\0')},
      {"4", std::nullopt},     {"4 2", std::nullopt},       {"zz", std::nullopt}, {"0x41", std::nullopt},
  };
  for (const Row& row : rows) EXPECT_EQ(BytesOfHex(row.text), row.bytes) << row.text;
  // The output is upper case with no separators; the length argument 3 keeps the leading zero byte
  // in the input string.
  EXPECT_EQ(HexOfBytes(std::string("\x00\xFFz", 3)), "00FF7A");
  // With Encoding=hex the value stays as the user typed it, "+" decoded to blanks, and only
  // hexValue records that BytesOfHex must still turn it into bytes.
  const PageQuery q = ParsePageQuery("Host=h&Encoding=hex&Value=42+C3+BC", "g");
  EXPECT_TRUE(q.hexValue);
  EXPECT_EQ(q.value, "42 C3 BC");
}

// EscapeHtml replaces only the four markup characters; UTF-8 multi-byte sequences pass through
// byte for byte.
TEST(OctetTextTest, EscapingKeepsUtf8AndMarksMarkup) {
  const std::pair<std::string, std::string> rows[] = {
      {"<&>\"", "&lt;&amp;&gt;&quot;"},
      {"B\xC3\xBCro <3>", "B\xC3\xBCro &lt;3&gt;"},
      {"plain", "plain"},
      {"", ""},
  };
  for (const auto& [text, escaped] : rows) EXPECT_EQ(EscapeHtml(text), escaped) << text;
}

// ---------------------------------------------------------------- links

TEST(PageLinkTest, MibGroupLinkOfTheSystemGroup) {
  PageQuery q = ParsePageQuery("Host=10.0.0.5", "g");
  // The element count is written as "[12 elements]" after the link, and the query fields come in a
  // fixed order: Host, Community, detail, timeout, usrProfile.
  EXPECT_EQ(GroupLink(LinkStyle::kMibPage, q, "1.3.6.1.2.1.1", "system", 12),
            "<A HREF=\"/SNMP/GET/1.3.6.1.2.1.1?Host=10.0.0.5&Community=public&detail=high&timeout=10&"
            "usrProfile=default\"><IMG ALIGN=absbottom BORDER=0 SRC=/icons/other/TinyFolder.gif> system</A> "
            "[12 elements]\n");
}

// One link of each kind the pages write for query q, and the header bar's.
std::vector<std::string> EveryLink(const PageQuery& q) {
  // One link of each kind, in both page styles, plus the header bar's MIB URL wrapped as a link,
  // so checks run over this list reach every link form the pages write.
  return {
      GroupLink(LinkStyle::kMibPage, q, "1.3", "g", 2),
      GroupLink(LinkStyle::kGroupPage, q, "1.3", "g", 2),
      VariableLink(LinkStyle::kMibPage, q, "1.3.0", "v", "Integer: 1"),
      VariableLink(LinkStyle::kGroupPage, q, "1.3.0", "v", "Integer: 1"),
      TableLink(q, "1.3.1", "t", 6, false),
      TableLink(q, "1.3.1", "t", 6, true),
      TableCellLink(q, "1.3.1.1", "x"),
      "<A HREF=\"" + MibPageUrl(q) + "\">",
  };
}

// Each link must carry the host, the community, the low detail level and the time-out of the
// query; none may fall back to detail=high.
TEST(PageLinkTest, EveryLinkCarriesTheDetailLevel) {
  PageQuery q = ParsePageQuery("Host=h&Community=c&detail=low&timeout=4&usrProfile=bob", "g");
  for (const std::string& link : EveryLink(q)) {
    SCOPED_TRACE(link);
    EXPECT_NE(link.find("Host=h&"), std::string::npos);
    EXPECT_NE(link.find("Community=c&"), std::string::npos);
    EXPECT_NE(link.find("&detail=low&timeout=4"), std::string::npos);
    EXPECT_EQ(link.find("detail=high"), std::string::npos);
  }
}

// A version 2c page's links are its version 1 links with "&Version=2c" at
// the end of their query, and nothing else changed.
TEST(PageLinkTest, Version2cIsCarriedAtTheEndOfEveryLink) {
  // The two queries differ only by the appended Version field, so any other difference in their
  // links is a fault.
  const char* fields = "Host=h&Community=c&detail=low&timeout=4&usrProfile=bob";
  const PageQuery v1 = ParsePageQuery(fields, "g");
  const PageQuery v2c = ParsePageQuery((std::string(fields) + "&Version=2c").c_str(), "g");
  const std::vector<std::string> plain = EveryLink(v1);
  const std::vector<std::string> carried = EveryLink(v2c);
  ASSERT_EQ(plain.size(), carried.size());
  for (size_t i = 0; i < plain.size(); ++i) {
    SCOPED_TRACE(carried[i]);
    EXPECT_EQ(plain[i].find("Version"), std::string::npos);
    // The closing quote after "&Version=2c" proves the field ends the HREF's query; cutting it out
    // must give back the version 1 link exactly.
    const size_t at = carried[i].find("&Version=2c\"");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(carried[i].substr(0, at) + carried[i].substr(at + std::strlen("&Version=2c")), plain[i]);
  }
  // Headings name the version only for 2c: " (SNMPv2c)" follows the host.
  EXPECT_EQ(AtAgent(v1), " at h");
  EXPECT_EQ(AtAgent(v2c), " at h (SNMPv2c)");
}

// In the group page style the label follows the icon with no blank. A table link puts Table=1
// right after Host, and a table cell link ends its query at the time-out, without usrProfile.
TEST(PageLinkTest, GroupPageFormsHaveNoBlankBeforeTheLabel) {
  PageQuery q = ParsePageQuery("Host=h", "g");
  EXPECT_EQ(VariableLink(LinkStyle::kGroupPage, q, "1.3.6.1.2.1.1.1.0", "sysDescr.0", "String: Linux"),
            "<A HREF=\"/SNMP/GET-ATTRS/1.3.6.1.2.1.1.1.0?Host=h&Community=public&detail=high&timeout=10&"
            "usrProfile=default\"><IMG ALIGN=absbottom BORDER=0 SRC=/icons/other/TinyDocument.gif>sysDescr.0</A> "
            "[String: Linux]\n");
  EXPECT_EQ(TableLink(q, "1.3.6.1.2.1.2.2", "ifTable", 44, true),
            "<A HREF=\"/SNMP/GET-ATTRS/1.3.6.1.2.1.2.2?Host=h&Table=1&Community=public&detail=high&timeout=10&"
            "usrProfile=default\"><IMG ALIGN=absbottom BORDER=0 SRC=/icons/other/TinyFolder.gif>ifTable</A> "
            "[44 elements]\n");
  EXPECT_EQ(TableCellLink(q, "1.3.6.1.2.1.2.2.1.2.1", "lo"),
            "<TD><A HREF=\"/SNMP/GET-ATTRS/1.3.6.1.2.1.2.2.1.2.1?Host=h&Community=public&detail=high&timeout=10\">"
            "lo</A></TD>\n");
}

// The MIB URL carries the host as it came, still percent-encoded ("h%22x"), while a raw quote is
// written as &quot; so it cannot end the HREF attribute.
TEST(PageLinkTest, HeaderBarLeadsToThePagesAgent) {
  const PageQuery q = ParsePageQuery("Host=h%22x&Community=c&detail=low&timeout=4&usrProfile=bob", "g");
  EXPECT_EQ(MibPageUrl(q), "/SNMP/MIB?Host=h%22x&Community=c&detail=low&timeout=4&usrProfile=bob");
  EXPECT_EQ(MibPageUrl(ParsePageQuery("Host=a\"b", "g")),
            "/SNMP/MIB?Host=a&quot;b&Community=public&detail=high&timeout=10&usrProfile=default");
  // Only a complete "@MIB_URL@" mark is replaced: in "@MIB_URL @MIB_URL@@" the partial first mark
  // stays and the final "@" is left over.
  const std::pair<std::string, std::string> rows[] = {
      {"<A HREF=\"@MIB_URL@\">MIB</A> @MIB_URL@", "<A HREF=\"/u\">MIB</A> /u"},
      {"no mark", "no mark"},
      {"@MIB_URL @MIB_URL@@", "@MIB_URL /u@"},
      {"", ""},
  };
  for (const auto& [text, expanded] : rows) EXPECT_EQ(ExpandMibUrl(text, "/u"), expanded) << text;
}

// The host is decoded first and escaped afterwards, so "%3C" becomes "<" and then "&lt;"; an empty
// query names the default host.
TEST(PageLinkTest, HeadingsNameTheAgentEscaped) {
  EXPECT_EQ(AtAgent(ParsePageQuery("Host=10.0.0.5", "g")), " at 10.0.0.5");
  EXPECT_EQ(AtAgent(ParsePageQuery("Host=a%3Cscript%3E", "g")), " at a&lt;script&gt;");
  EXPECT_EQ(AtAgent(ParsePageQuery("", "gateway")), " at gateway");
}

// ---------------------------------------------------------------- error blocks

std::string WrittenBy(const std::function<void(PageWriter&)>& write) {
  // A socket pair gives PageWriter a real descriptor to write to; the page is read back from the
  // other end.
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return "socketpair failed";
  {
    // The writer lives in its own scope, so it is destroyed before its descriptor is closed.
    PageWriter out(fds[0]);
    write(out);
  }
  // Closing the writing end lets read return 0 once the written text is consumed; without it the
  // loop below would block forever.
  close(fds[0]);
  std::string text;
  char buffer[4096];
  // The loop appends each chunk until read returns 0 at end of stream or -1 on error.
  for (ssize_t n; (n = read(fds[1], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  close(fds[1]);
  return text;
}

// The host is escaped in the heading, and the block ends with "</BODY>", so it closes the page it
// is written into.
TEST(PageErrorTest, UnknownHostBlock) {
  EXPECT_EQ(WrittenBy([](PageWriter& out) { SendErrorBlock(out, PageError::kUnknownHost, "no<where"); }),
            "<H2> <IMG ALIGN=absbottom BORDER=0 SRC=/icons/other/NoAccess.gif> SNMP error: unknown host "
            "'no&lt;where'</H2><H4></H2><H4><hr><br><b> <IMG ALIGN=absbottom BORDER=0 "
            "SRC=/icons/other/SmilingBomb.gif> Problem: </b>  <ul>\n<li> The requested host name is unknown.\n "
            "</ul> <p><br><b> <IMG ALIGN=absbottom BORDER=0 SRC=/icons/other/Remember.gif> Solution: </b> "
            "<ul>\n<li> Re-issue the operation using another host name.\n</ul><hr>\n</BODY>\n");
}

TEST(PageErrorTest, NoResponseBlockNamesHostAndTimeOut) {
  // The block must name the escaped host and the time-out in seconds, both in the heading and in
  // the problem text.
  const std::string text = WrittenBy([](PageWriter& out) { SendNoResponseBlock(out, "a<b", 7); });
  EXPECT_TRUE(text.starts_with("<H2> <IMG ALIGN=absbottom BORDER=0 SRC=/icons/other/NoAccess.gif> SNMP error: no "
                               "response from a&lt;b within 7 s</H2><H4></H2><H4><hr><br>"))
      << text;
  EXPECT_NE(text.find("No SNMP agent answered at a&lt;b (UDP port 161) within the time-out of 7 s"),
            std::string::npos)
      << text;
  EXPECT_TRUE(text.ends_with("</ul><hr>\n</BODY>\n"));
}

// Each error kind has its heading and its problem wording: kWalkRefused puts its detail in
// brackets, kUnsupportedVersion puts it in quotes, and every block ends the body.
TEST(PageErrorTest, EachBlockNamesItsProblem) {
  struct Row {
    PageError error;
    std::string detail, what, problem;
  };
  const Row rows[] = {
      {PageError::kNoResources, "", "not enough resources", "unable to obtain a needed resource"},
      {PageError::kWalkRefused, "noSuchName", "unable to walk the MIB [noSuchName]", "does not allow to walk"},
      {PageError::kUnknownIdentifier, "", "unknown MIB OID", "object identifier is unknown"},
      {PageError::kSendFailed, "", "send error", "not been able to deliver the request"},
      {PageError::kTimeout, "", "timeout", "not been received within the expected time"},
      {PageError::kUnsupportedVersion, "3", "SNMP version '3' is not supported", "version 1 and version 2c"},
  };
  for (const Row& row : rows) {
    std::string text = WrittenBy([&](PageWriter& out) { SendErrorBlock(out, row.error, row.detail); });
    SCOPED_TRACE(text);
    EXPECT_NE(text.find("SNMP error: " + row.what + "</H2>"), std::string::npos);
    EXPECT_NE(text.find(row.problem), std::string::npos);
    EXPECT_TRUE(text.ends_with("</ul><hr>\n</BODY>\n"));
  }
}

// ---------------------------------------------------------------- OID order

TEST(OidOrderTest, ComparesByComponent) {
  // Matching is by whole components, not characters: "1.3.6.1.2.1.10.7" starts with the text
  // "1.3.6.1.2.1.1" yet is not under it, while an identifier counts as under itself.
  EXPECT_TRUE(IsUnderOid("1.3.6.1.2.1.1.1.0", "1.3.6.1.2.1.1"));
  EXPECT_TRUE(IsUnderOid("1.3.6.1.2.1.1", "1.3.6.1.2.1.1"));
  EXPECT_FALSE(IsUnderOid("1.3.6.1.2.1.10.7", "1.3.6.1.2.1.1"));
  EXPECT_FALSE(IsUnderOid("1.3.6.1.2.1", "1.3.6.1.2.1.1"));
  // Anything follows the empty identifier; components compare as numbers, so ".10.0" follows
  // ".9.0"; an identifier does not follow itself.
  EXPECT_TRUE(OidFollows("", "1.3"));
  EXPECT_TRUE(OidFollows("1.3.6.1.2.1.1.9.0", "1.3.6.1.2.1.1.10.0"));
  EXPECT_FALSE(OidFollows("1.3.6.1.2.1.1.10.0", "1.3.6.1.2.1.1.9.0"));
  EXPECT_FALSE(OidFollows("1.3.6.1.2.1.1.1.0", "1.3.6.1.2.1.1.1.0"));
  // DirectChild keeps the prefix plus one more component, so a deep sysORTable cell gives
  // "1.3.6.1.2.1.1.9"; given the prefix itself, it returns it unchanged.
  EXPECT_EQ(DirectChild("1.3.6.1.2.1.1.9.1.2.1", "1.3.6.1.2.1.1"), "1.3.6.1.2.1.1.9");
  EXPECT_EQ(DirectChild("1.3.6.1.2.1.1.1.0", "1.3.6.1.2.1.1.1.0"), "1.3.6.1.2.1.1.1.0");
}

// ---------------------------------------------------------------- /SNMP/MIB grouping

struct MibRun {
  // walk is one MIB walk in order; expected lists the entries the lister must give, in Describe's
  // form.
  std::vector<MibVariable> walk;
  std::vector<std::string> expected;  // kind:label:numeric:count
};

// Only variable entries get ":value" appended, because only they show a value in the listing.
std::string Describe(const ListEntry& e) {
  const char* kind = e.kind == ListEntry::kGroup ? "group" : e.kind == ListEntry::kTable ? "table" : "var";
  return std::string(kind) + ":" + e.label + ":" + e.numeric + ":" + std::to_string(e.count) +
         (e.kind == ListEntry::kVariable ? ":" + e.value : "");
}

// Group names NumericOf can resolve; any other name, such as "experimental" or "ipTrafficStats",
// has no numeric form.
const std::map<std::string, std::string> kGroupNumerics = {
    {"system", "1.3.6.1.2.1.1"},         {"interfaces", "1.3.6.1.2.1.2"},
    {"ip", "1.3.6.1.2.1.4"},             {"sysORID", "1.3.6.1.2.1.1.9.1.2"},
    {"snmp", "1.3.6.1.2.1.11"},          {"enterprises", "1.3.6.1.4.1"},
};

// An unknown group name gives an empty string, which MibGroupLister takes to mean the group has no
// numeric form.
std::string NumericOf(const std::string& group) {
  auto found = kGroupNumerics.find(group);
  return found == kGroupNumerics.end() ? "" : found->second;
}

TEST(MibGroupListerTest, GroupsConsecutiveVariables) {
  // In the third run "ip" begins "ipTrafficStats", so ipAddressPrefixOrigin.1 joins that group,
  // which has no numeric form and so links to its first variable, "1.3.6.1.2.1.4.31.1.0".
  const MibRun runs[] = {
      // Two groups; the last is closed by Finish.
      {{{"1.3.6.1.2.1.1.1.0", "sysDescr.0", "system", "String: Linux"},
        {"1.3.6.1.2.1.1.3.0", "sysUpTime.0", "system", "TimeTicks: 0:00:01.00"},
        {"1.3.6.1.2.1.2.1.0", "ifNumber.0", "interfaces", "Integer: 2"},
        {"1.3.6.1.2.1.2.2.1.1.1", "ifIndex.1", "interfaces", "Integer: 1"}},
       {"group:system:1.3.6.1.2.1.1:2", "group:interfaces:1.3.6.1.2.1.2:2"}},
      // A group of one variable is a variable entry without its ".0".
      {{{"1.3.6.1.2.1.1.1.0", "sysDescr.0", "system", "String: Linux"},
        {"1.3.6.1.2.1.11.1.0", "snmpInPkts.0", "snmp", "Counter: 42"},
        {"1.3.6.1.2.1.2.1.0", "ifNumber.0", "interfaces", "Integer: 3"}},
       {"var:sysDescr:1.3.6.1.2.1.1.1.0:1:String: Linux", "var:snmpInPkts:1.3.6.1.2.1.11.1.0:1:Counter: 42",
        "var:ifNumber:1.3.6.1.2.1.2.1.0:1:Integer: 3"}},
      // A variable without a group, or whose group name begins the current
      // one, stays in the current group.
      {{{"1.3.6.1.2.1.11.1.0", "snmpInPkts.0", "snmp", "Counter: 1"},
        {"1.3.6.1.2.1.11.99.0", "snmp.99.0", "", "Counter: 2"},
        {"1.3.6.1.2.1.4.31.1.0", "ipIfStatsTableLastChange.0", "ipTrafficStats", "TimeTicks: 0"},
        {"1.3.6.1.2.1.4.32.1.5.1", "ipAddressPrefixOrigin.1", "ip", "Integer: 2"}},
       {"group:snmp:1.3.6.1.2.1.11:2", "group:ipTrafficStats:1.3.6.1.2.1.4.31.1.0:2"}},
      // Back in a group already written: the shortest unwritten prefix of the
      // name opens the new group; a group written as a variable entry is not
      // remembered.
      {{{"1.3.6.1.2.1.1.1.0", "sysDescr.0", "system", "String: Linux"},
        {"1.3.6.1.2.1.1.3.0", "sysUpTime.0", "system", "TimeTicks: 0:00:01.00"},
        {"1.3.6.1.2.1.2.1.0", "ifNumber.0", "interfaces", "Integer: 2"},
        {"1.3.6.1.2.1.1.9.1.2.1", "sysORID.1", "system", "Object Identifier: 1.3"},
        {"1.3.6.1.2.1.1.9.1.2.2", "sysORID.2", "system", "Object Identifier: 1.3"},
        {"1.3.6.1.2.1.2.2.1.1.1", "ifIndex.1", "interfaces", "Integer: 1"},
        {"1.3.6.1.2.1.2.2.1.1.2", "ifIndex.2", "interfaces", "Integer: 2"}},
       {"group:system:1.3.6.1.2.1.1:2", "var:ifNumber:1.3.6.1.2.1.2.1.0:1:Integer: 2",
        "group:sysORID:1.3.6.1.2.1.1.9.1.2:2", "group:interfaces:1.3.6.1.2.1.2:2"}},
      // A group name with no numeric form links to its first variable.
      {{{"1.3.6.1.3.1.0", "experimental.1.0", "", "Integer: 1"},
        {"1.3.6.1.3.2.0", "experimental.2.0", "", "Integer: 2"}},
       {"group:experimental:1.3.6.1.3.1.0:2"}},
  };
  // Each run gets a fresh lister. Add may return the entry of the group it closes, and Finish
  // returns the last one; every walked variable is counted, whichever entry it ends up in.
  for (const MibRun& run : runs) {
    MibGroupLister lister(NumericOf);
    std::vector<std::string> got;
    for (const MibVariable& v : run.walk)
      if (auto e = lister.Add(v)) got.push_back(Describe(*e));
    if (auto e = lister.Finish()) got.push_back(Describe(*e));
    EXPECT_EQ(got, run.expected);
    EXPECT_EQ(lister.variableCount(), static_cast<int>(run.walk.size()));
  }
}

// With nothing walked Finish has no group to close, and the count stays zero.
TEST(MibGroupListerTest, NothingWalkedGivesNoEntry) {
  MibGroupLister lister(NumericOf);
  EXPECT_FALSE(lister.Finish().has_value());
  EXPECT_EQ(lister.variableCount(), 0);
}

// ---------------------------------------------------------------- /SNMP/GET grouping

struct GroupRun {
  std::string prefix;
  std::vector<GroupVariable> walk;
  std::vector<std::string> expected;
};

// The "label(...)" marker shows which labels the lister built from a numeric identifier: sub-group
// entries get theirs from this function, while variables and tables keep their own names.
std::string LabelOf(const std::string& numeric) { return "label(" + numeric + ")"; }

// Each entry's count is the number of walked variables it covers: the three sysOR cells give
// "sysORTable:3", and the hrStorage sub-group gives 3 for one scalar plus two table cells.
TEST(GroupChildListerTest, OneEntryPerDirectChildInWalkOrder) {
  const GroupRun runs[] = {
      // The system group: scalars, then its table.
      {"1.3.6.1.2.1.1",
       {{"1.3.6.1.2.1.1.1.0", "sysDescr.0", "String: Linux", "", ""},
        {"1.3.6.1.2.1.1.4.0", "sysContact.0", "String: me", "", ""},
        {"1.3.6.1.2.1.1.9.1.2.1", "sysORID.1", "Object Identifier: 1.3", "sysORTable", "1.3.6.1.2.1.1.9"},
        {"1.3.6.1.2.1.1.9.1.2.2", "sysORID.2", "Object Identifier: 1.3", "sysORTable", "1.3.6.1.2.1.1.9"},
        {"1.3.6.1.2.1.1.9.1.3.1", "sysORDescr.1", "String: x", "sysORTable", "1.3.6.1.2.1.1.9"}},
       {"var:sysDescr.0:1.3.6.1.2.1.1.1.0:1:String: Linux", "var:sysContact.0:1.3.6.1.2.1.1.4.0:1:String: me",
        "table:sysORTable:1.3.6.1.2.1.1.9:3"}},
      // A table in the middle is closed by the first variable outside it.
      {"1.3.6.1.2.1.2",
       {{"1.3.6.1.2.1.2.1.0", "ifNumber.0", "Integer: 2", "", ""},
        {"1.3.6.1.2.1.2.2.1.1.1", "ifIndex.1", "Integer: 1", "ifTable", "1.3.6.1.2.1.2.2"},
        {"1.3.6.1.2.1.2.2.1.1.2", "ifIndex.2", "Integer: 2", "ifTable", "1.3.6.1.2.1.2.2"},
        {"1.3.6.1.2.1.2.3.0", "interfaces.3.0", "Integer: 9", "", ""}},
       {"var:ifNumber.0:1.3.6.1.2.1.2.1.0:1:Integer: 2", "table:ifTable:1.3.6.1.2.1.2.2:2",
        "var:interfaces.3.0:1.3.6.1.2.1.2.3.0:1:Integer: 9"}},
      // A sub-group holding a scalar and a deeper table is one group entry.
      {"1.3.6.1.2.1.25",
       {{"1.3.6.1.2.1.25.1.1.0", "hrSystemUptime.0", "TimeTicks: 1", "", ""},
        {"1.3.6.1.2.1.25.1.2.0", "hrSystemDate.0", "String: x", "", ""},
        {"1.3.6.1.2.1.25.2.2.0", "hrMemorySize.0", "Integer: 8", "", ""},
        {"1.3.6.1.2.1.25.2.3.1.1.1", "hrStorageIndex.1", "Integer: 1", "hrStorageTable", "1.3.6.1.2.1.25.2.3"},
        {"1.3.6.1.2.1.25.2.3.1.1.3", "hrStorageIndex.3", "Integer: 3", "hrStorageTable", "1.3.6.1.2.1.25.2.3"}},
       {"group:label(1.3.6.1.2.1.25.1):1.3.6.1.2.1.25.1:2", "group:label(1.3.6.1.2.1.25.2):1.3.6.1.2.1.25.2:3"}},
      // A group inside one table: the whole walk is that table.
      {"1.3.6.1.2.1.2.2.1.2",
       {{"1.3.6.1.2.1.2.2.1.2.1", "ifDescr.1", "String: lo", "ifTable", "1.3.6.1.2.1.2.2"},
        {"1.3.6.1.2.1.2.2.1.2.2", "ifDescr.2", "String: eth0", "ifTable", "1.3.6.1.2.1.2.2"}},
       {"table:ifTable:1.3.6.1.2.1.2.2:2"}},
  };
  for (const GroupRun& run : runs) {
    SCOPED_TRACE(run.prefix);
    // Entries are direct children of this prefix; in the last run the prefix lies inside ifTable,
    // so the whole walk becomes one table entry.
    GroupChildLister lister(run.prefix, LabelOf);
    std::vector<std::string> got;
    for (const GroupVariable& v : run.walk)
      if (auto e = lister.Add(v)) got.push_back(Describe(*e));
    if (auto e = lister.Finish()) got.push_back(Describe(*e));
    EXPECT_EQ(got, run.expected);
  }
}

// ---------------------------------------------------------------- table layout

TEST(TableLayoutTest, ThreeColumnsTwoRows) {
  // AddCell splits each symbolic name at its first dot: "ifIndex.1" is column ifIndex and row "1".
  // Columns and rows keep their first-seen order, giving ifIndex, ifDescr, ifMtu and rows 1, 2.
  SNMPTableIdx layout;
  const char* cells[][3] = {
      {"ifIndex.1", "1.3.6.1.2.1.2.2.1.1.1", "1"}, {"ifIndex.2", "1.3.6.1.2.1.2.2.1.1.2", "2"},
      {"ifDescr.1", "1.3.6.1.2.1.2.2.1.2.1", "lo"}, {"ifDescr.2", "1.3.6.1.2.1.2.2.1.2.2", "eth<0>"},
      {"ifMtu.2", "1.3.6.1.2.1.2.2.1.4.2", "1500"},
  };
  for (auto& c : cells) EXPECT_TRUE(layout.AddCell(c[0], c[1], c[2]));
  EXPECT_EQ(layout.rowCount(), 2);
  EXPECT_EQ(layout.columnCount(), 3);
  PageQuery q = ParsePageQuery("Host=h&detail=low", "g");
  const std::string link = "?Host=h&Community=public&detail=low&timeout=10\">";
  // Row 1 has no ifMtu cell, so Render writes "<TD> </TD>" there; "eth<0>" is stored plain and
  // escaped only when rendered; cell links carry the low detail level but no usrProfile.
  EXPECT_EQ(layout.Render(q),
            "<TABLE BORDER>\n<TR ALIGN=right><TD></TD><TH>ifIndex</TH> <TH>ifDescr</TH> <TH>ifMtu</TH> </TR>\n"
            "<TR ALIGN=right>\n<TH>1</TH>"
            "<TD><A HREF=\"/SNMP/GET-ATTRS/1.3.6.1.2.1.2.2.1.1.1" + link + "1</A></TD>\n"
            "<TD><A HREF=\"/SNMP/GET-ATTRS/1.3.6.1.2.1.2.2.1.2.1" + link + "lo</A></TD>\n"
            "<TD> </TD>\n</TR>\n"
            "<TR ALIGN=right>\n<TH>2</TH>"
            "<TD><A HREF=\"/SNMP/GET-ATTRS/1.3.6.1.2.1.2.2.1.1.2" + link + "2</A></TD>\n"
            "<TD><A HREF=\"/SNMP/GET-ATTRS/1.3.6.1.2.1.2.2.1.2.2" + link + "eth&lt;0&gt;</A></TD>\n"
            "<TD><A HREF=\"/SNMP/GET-ATTRS/1.3.6.1.2.1.2.2.1.4.2" + link + "1500</A></TD>\n</TR>\n"
            "</TABLE>\n");
}

TEST(TableLayoutTest, LongValuesAreCut) {
  struct Row {
    size_t length;
    std::string shown;
  };
  // Only values longer than kLongestValue (64 bytes) are cut: 64 bytes stay whole, while 65 and 70
  // keep Utf8CutLength(value, 61) bytes, 61 for ASCII, followed by "...".
  const Row rows[] = {
      {64, std::string(64, 'v')},
      {65, std::string(61, 'v') + "..."},
      {70, std::string(61, 'v') + "..."},
  };
  for (const Row& row : rows) {
    SNMPTableIdx layout;
    layout.AddCell("c.1", "1.1", std::string(row.length, 'v'));
    std::string html = layout.Render(ParsePageQuery("Host=h", "g"));
    EXPECT_NE(html.find("\">" + row.shown + "</A>"), std::string::npos) << row.length;
  }
}

TEST(TableLayoutTest, KeepsAtMostTheLimits) {
  SNMPTableIdx layout;
  // Forty-eight columns fill row 1 and reach kMaxColumns.
  for (int c = 0; c < SNMPTableIdx::kMaxColumns; ++c)
    EXPECT_TRUE(layout.AddCell("col" + std::to_string(c) + ".1", "1.1", "x"));
  // The column check comes before the row lookup, so a refused column never starts a row:
  // "extra.2" leaves rowCount at 1.
  EXPECT_FALSE(layout.AddCell("extra.1", "1.1", "x"));
  EXPECT_FALSE(layout.AddCell("extra.2", "1.1", "x"));  // and starts no row for it
  EXPECT_EQ(layout.columnCount(), SNMPTableIdx::kMaxColumns);
  EXPECT_EQ(layout.rowCount(), 1);
  // Rows 2 to 512 add 511 rows to the first, reaching kMaxRows; each goes into a column already
  // known.
  for (int r = 2; r <= SNMPTableIdx::kMaxRows; ++r) EXPECT_TRUE(layout.AddCell("col0." + std::to_string(r), "1", "x"));
  // A 513th row makes IndexOf return -1 at the limit, so the cell is refused and nothing changes.
  EXPECT_FALSE(layout.AddCell("col0.9999", "1", "x"));
  EXPECT_EQ(layout.rowCount(), SNMPTableIdx::kMaxRows);
}

// ---------------------------------------------------------------- description

TEST(DescriptionTest, BreaksAtTheFirstSpaceAfterEightyCharacters) {
  const std::string first(82, 'a');
  const std::string second(85, 'b');
  // The space after 82 "a"s comes at line length 82, above 80, so it becomes "<br>" and the count
  // restarts; the 85 "b"s break the same way. The spaces in " c d" come early in a fresh line and
  // stay, and "\n" resets the count.
  EXPECT_EQ(WrapDescription(first + " " + second + " c d\n"), first + "<br>" + second + "<br>c d\n");
  EXPECT_EQ(WrapDescription("short words stay <as> they are\n"), "short words stay &lt;as&gt; they are\n");
  // Spaces before the 80th character of a line are kept.
  const std::string words = "word word word word word word word word word word word word word word word word";
  // Sixteen four-letter words and 15 blanks make 79 characters, so the space before "end" comes at
  // line length 79, not above 80, and stays a space.
  EXPECT_EQ(WrapDescription(words + " end"), words + " end");
}

}  // namespace
}  // namespace snmppages
