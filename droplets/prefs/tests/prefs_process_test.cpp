// The preference droplets (ProxyPrefs, ProxyPrefsHtml, ProxyPrefsSNMP) in the
// real proxy, in a private runtime directory with preference files written by
// each test. The test droplet /TEST/Prefs calls their services through
// Proxy::CallLocalService and prints the answers (see prefs_probe_droplet.cpp):
// user names, header and footer sections, discovery roots, the fall-back to
// "default", sections nobody reads, concurrent first requests, and the shipped
// default profile and icons.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testkit.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const char kReady[] = "Proxy ready to serve requests.";

// What the probe prints for a header or footer answer.
std::string TextAnswer(const std::string& text) { return "rc=0 error=0 text=[" + text + "]\n"; }
const char kNoText[] = "rc=-1 error=-1 text=(null)\n";

size_t CountOf(const std::string& haystack, const std::string& needle) {
  size_t n = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
  return n;
}

std::string ReadSourceFile(const std::string& rel) {
  std::ifstream in(std::string(PARLANE_SOURCE_DIR) + "/" + rel, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class PrefsProcessTest : public testing::Test {
 protected:
  void SetUp() override { dir_.addTestDroplet("test_prefsprobe"); }

  void WriteUser(const std::string& user, const std::string& content) {
    dir_.write("cfg/users/" + user + ".cfg", content);
  }

  void Start() {
    base_ = testkit::FreeBasePort();
    proxy_ = std::make_unique<testkit::ProxyProcess>(dir_.path(),
                                                     std::map<std::string, std::string>{{"BASE_PORT", std::to_string(base_)}});
    ASSERT_TRUE(proxy_->WaitForLog(kReady)) << proxy_->Output();
  }

  // The reply body of GET <path> (everything after the header).
  std::string Get(const std::string& path) {
    std::string reply = testkit::HttpExchange(base_ + 2, "GET " + path + " HTTP/1.0\r\n\r\n");
    size_t body = reply.find("\n\n");
    return body == std::string::npos ? "<no reply: " + reply + ">" : reply.substr(body + 2);
  }

  // The probe's answer for operation op with query (the profile or user text).
  std::string Ask(const std::string& op, const std::string& query) { return Get("/TEST/Prefs/" + op + "?" + query); }

  std::string Log() const { return proxy_->Output(); }

  testkit::RunDir dir_;
  int base_ = 0;
  std::unique_ptr<testkit::ProxyProcess> proxy_;
};

// ------------------------------------------------------------ user names

struct UserCase {
  const char* profile;  // query text; "(null)" passes null
  const char* header;   // header the user ends up with
};

TEST_F(PrefsProcessTest, ProfileTextsNameUsers) {
  WriteUser("default", "[HTMLHeader]\ndefault\n");
  WriteUser("alice", "[HTMLHeader]\nalice\n");
  WriteUser("usrProfile=", "[HTMLHeader]\nliteral\n");
  WriteUser("x", "[HTMLHeader]\nx\n");
  WriteUser(".cfg", "[HTMLHeader]\ndotcfg\n");
  dir_.write("cfg/secret.cfg", "[HTMLHeader]\nsecret\n");
  Start();
  const UserCase cases[] = {
      {"usrProfile=alice", "alice\n"},
      {"alice.cfg", "alice\n"},
      {"usrProfile=alice.cfg", "alice\n"},
      {"alice", "alice\n"},
      {"usrProfile=", "literal\n"},        // 11 characters: the prefix stays, the user is "usrProfile="
      {"(null)", "default\n"},
      {"x.cfg", "x\n"},                    // 5 characters: ".cfg" goes
      {".cfg", "dotcfg\n"},                // 4 characters: ".cfg" stays, the file is .cfg.cfg
      {"usrProfile=nobody", "default\n"},  // no file: the default profile
      {"usrProfileX=alice", "default\n"},  // not the prefix: an unknown user
      {"usrProfile=../secret", "default\n"},  // never a file outside cfg/users
      {"../secret", "default\n"},
  };
  for (const UserCase& c : cases) {
    SCOPED_TRACE(c.profile);
    EXPECT_EQ(Ask("header", c.profile), TextAnswer(c.header));
  }
}

// ------------------------------------------------------------ HTML sections

struct HtmlCase {
  const char* user;
  const char* header;  // null: no HTML record
  const char* footer;
};

TEST_F(PrefsProcessTest, HeaderAndFooterComeFromTheirSections) {
  WriteUser("lab", "[HTMLHeader]\n<H1>Lab</H1>\n<P>Welcome\n# comment\n\n[HTMLFooter]\n<I>bye</I>\n");
  WriteUser("reversed", "# before any section\n[HTMLFooter] words after the bracket\nfoot\n[HTMLHeader]x\nhead\n");
  WriteUser("crlf", "[HTMLHeader]\r\nhead\r\n\r\n[HTMLFooter]\r\nfoot\r\n");
  WriteUser("unterminated", "[HTMLFooter]\nfoot\n[HTMLHeader]\nlast line");
  WriteUser("twice", "[HTMLHeader]\nfirst\n[HTMLHeader]\nsecond\n");
  WriteUser("nohtml", "[SNMPDiscovery]\nLab\n10.*\n");
  Start();
  const HtmlCase cases[] = {
      {"lab", "<H1>Lab</H1>\n<P>Welcome\n", "<I>bye</I>\n"},
      {"reversed", "head\n", "foot\n"},
      {"crlf", "head\r\n", "foot\r\n"},
      {"unterminated", "last line", "foot\n"},
      {"twice", "second\n", ""},  // the later section wins; the footer is empty
      {"nohtml", nullptr, nullptr},
  };
  for (const HtmlCase& c : cases) {
    SCOPED_TRACE(c.user);
    std::string profile = std::string("usrProfile=") + c.user;
    EXPECT_EQ(Ask("header", profile), c.header != nullptr ? TextAnswer(c.header) : kNoText);
    EXPECT_EQ(Ask("footer", profile), c.footer != nullptr ? TextAnswer(c.footer) : kNoText);
  }
}

TEST_F(PrefsProcessTest, LongHeaderKeepsTheWholeLinesThatFit) {
  std::string line = std::string(99, 'h') + "\n";
  std::string lines;
  for (int i = 0; i < 30; ++i) lines += line;
  WriteUser("long", "[HTMLHeader]\n" + lines + "[HTMLFooter]\nfoot\n");
  Start();
  std::string kept;
  for (int i = 0; i < 20; ++i) kept += line;  // 2000 characters; one more line would pass 2047
  EXPECT_EQ(Ask("header", "usrProfile=long"), TextAnswer(kept));
  EXPECT_EQ(Ask("footer", "usrProfile=long"), TextAnswer("foot\n"));
  EXPECT_EQ(CountOf(Log(), "HTML header of user long is longer than 2047 characters: its last lines are left out."),
            1u)
      << Log();
}

// ------------------------------------------------------------ discovery roots

TEST_F(PrefsProcessTest, DiscoverySectionNamesNetworksAndPrefixes) {
  WriteUser("lab", "[SNMPDiscovery]\nLab\n9.4.*\n9.5.1*\nOffice\n10.*\n");
  WriteUser("mixed",
            "[SNMPDiscovery]\n9.9.*\n# comment\nHome\n\n10.1.1.5\n10.1.* ring\n192.168.*\r\nLast\n127.*");
  std::string many = "[SNMPDiscovery]\n";
  std::string manyRoots = "rc=0 error=0\n";
  for (int net = 0; net < 34; ++net) {
    many += "net" + std::to_string(net) + "\n";
    if (net < 32) manyRoots += "net " + std::to_string(net) + " [net" + std::to_string(net) + "]\n";
  }
  many += "[SNMPDiscovery]\nfirst\n";  // a second section replaces the first
  std::string wide = "[SNMPDiscovery]\nWide\n";
  std::string wideRoots = "rc=0 error=0\nnet 0 [Wide]\n";
  for (int i = 0; i < 33; ++i) {
    wide += "10.0." + std::to_string(i) + ".*\n";
    if (i < 32) wideRoots += "subnet [10.0." + std::to_string(i) + ".]\n";
  }
  WriteUser("many", many);
  WriteUser("crowded", many.substr(0, many.find("[SNMPDiscovery]\nfirst")));
  WriteUser("wide", wide);
  WriteUser("htmlonly", "[HTMLHeader]\nhead\n");
  Start();
  struct {
    const char* user;
    std::string roots;
  } cases[] = {
      {"lab", "rc=0 error=0\nnet 0 [Lab]\nsubnet [9.4.]\nsubnet [9.5.1]\nnet 1 [Office]\nsubnet [10.]\n"},
      {"mixed", "rc=0 error=0\nnet 0 [Home]\nsubnet [10.1.]\nsubnet [192.168.]\nnet 1 [Last]\nsubnet [127.]\n"},
      {"crowded", manyRoots},
      {"many", "rc=0 error=0\nnet 0 [first]\n"},
      {"wide", wideRoots},
      {"htmlonly", "rc=-1 error=-1\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user);
    EXPECT_EQ(Ask("roots", std::string("usrProfile=") + c.user), c.roots);
  }
  for (const char* user : {"crowded", "wide"})
    EXPECT_EQ(CountOf(Log(), "SNMP discovery roots of user " + std::string(user) +
                                 ": only 32 networks of 32 subnets are kept."),
              1u)
        << Log();
}

// ------------------------------------------------------------ unknown users

TEST_F(PrefsProcessTest, UnknownUsersGetTheDefaultProfileWithOneWarningEach) {
  WriteUser("default", "[HTMLHeader]\ndhead\n[HTMLFooter]\ndfoot\n[SNMPDiscovery]\nHome\n10.*\n");
  Start();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Ask("header", "usrProfile=bob"), TextAnswer("dhead\n"));
    EXPECT_EQ(Ask("footer", "usrProfile=bob"), TextAnswer("dfoot\n"));
    EXPECT_EQ(Ask("roots", "usrProfile=bob"), "rc=0 error=0\nnet 0 [Home]\nsubnet [10.]\n");
  }
  EXPECT_EQ(Ask("header", "usrProfile=carol"), TextAnswer("dhead\n"));
  EXPECT_EQ(Ask("header", "carol.cfg"), TextAnswer("dhead\n"));
  // The caller's own text becomes "default" when it has room for it.
  EXPECT_EQ(Ask("read", "usrProfile=zed"), "rc=0 text=[default]\n");
  EXPECT_EQ(Ask("read", "zed"), "rc=0 text=[zed]\n");
  EXPECT_EQ(Ask("read", "(null)"), "rc=0 text=(null)\n");
  EXPECT_EQ(Ask("read", "default"), "rc=0 text=[default]\n");
  std::string log = Log();
  EXPECT_EQ(CountOf(log, "] Unable to locate config. file for bob. Default conf. is used.\n"), 1u) << log;
  EXPECT_EQ(CountOf(log, "] Unable to locate config. file for carol. Default conf. is used.\n"), 1u) << log;
  EXPECT_EQ(CountOf(log, "] Unable to locate config. file for zed. Default conf. is used.\n"), 1u) << log;
  EXPECT_EQ(CountOf(log, "Unable to located config."), 0u) << log;
}

TEST_F(PrefsProcessTest, WithoutADefaultFileLookupsFail) {
  fs::remove(fs::path(dir_.path()) / "cfg/users/default.cfg");
  Start();
  EXPECT_EQ(Ask("header", "usrProfile=bob"), kNoText);
  EXPECT_EQ(Ask("footer", "(null)"), kNoText);
  EXPECT_EQ(Ask("roots", "usrProfile=bob"), "rc=-1 error=-1\n");
  EXPECT_EQ(Ask("read", "usrProfile=bob"), "rc=-1 text=[default]\n");
  std::string log = Log();
  EXPECT_EQ(CountOf(log, "] Unable to locate config. file for bob. Default conf. is used.\n"), 1u) << log;
  EXPECT_EQ(CountOf(log, "] Unable to located config. file for user default.\n"), 4u) << log;
}

// ------------------------------------------------------------ sections nobody reads

TEST_F(PrefsProcessTest, SectionWithoutAReaderIsSkipped) {
  WriteUser("other", "[HTMLHeader]\nhead\n[Other]\n<B>not for the header</B>\n[HTMLFooter]\nfoot\n[Broken\nx\n");
  Start();
  EXPECT_EQ(Ask("read", "usrProfile=other"), "rc=0 text=[usrProfile=other]\n");
  EXPECT_EQ(Ask("header", "usrProfile=other"), TextAnswer("head\n"));
  EXPECT_EQ(Ask("footer", "usrProfile=other"), TextAnswer("foot\n"));
  EXPECT_EQ(CountOf(Log(), "] Warning: service ReadOther not available\n"), 1u) << Log();
}

// ------------------------------------------------------------ concurrency

// Storms of 8 requests at once, each asking from 8 threads, one every 40 ms:
// 64 first callers, arriving 8 at a time while the file is being read (the
// [ProbeCount] reader holds the reading thread for 300 ms between header and
// footer). First alice with a file of her own; then bob, who has none, and
// callers without a profile, all of them on the default file. The three
// droplets are loaded beforehand by a user of their own: what is tested here
// is the first use of a user, not the first use of a droplet.
TEST_F(PrefsProcessTest, ConcurrentFirstRequestsReadTheFileOnceAndSeeWholeRecords) {
  WriteUser("alice", "[HTMLHeader]\nhead\n[ProbeCount]\n[HTMLFooter]\nfoot\n[SNMPDiscovery]\nLab\n10.*\n");
  WriteUser("default", "[HTMLHeader]\ndhead\n[ProbeCount]\n[HTMLFooter]\ndfoot\n[SNMPDiscovery]\nHome\n9.*\n");
  WriteUser("warm", "[HTMLHeader]\nwarm\n[SNMPDiscovery]\nWarm\n");
  Start();
  ASSERT_EQ(Ask("roots", "usrProfile=warm"), "rc=0 error=0\nnet 0 [Warm]\n");
  ASSERT_EQ(Ask("header", "usrProfile=warm"), TextAnswer("warm\n"));

  const std::string alice =
      TextAnswer("head\n") + TextAnswer("foot\n") + "rc=0 error=0\nnet 0 [Lab]\nsubnet [10.]\n";
  const std::string byDefault =
      TextAnswer("dhead\n") + TextAnswer("dfoot\n") + "rc=0 error=0\nnet 0 [Home]\nsubnet [9.]\n";
  struct Request {
    const char* profile;
    const std::string& expected;
  };
  const std::vector<std::vector<Request>> storms = {
      std::vector<Request>(8, Request{"usrProfile=alice", alice}),
      {{"usrProfile=bob", byDefault}, {"(null)", byDefault}, {"usrProfile=bob", byDefault}, {"(null)", byDefault},
       {"usrProfile=bob", byDefault}, {"(null)", byDefault}, {"usrProfile=bob", byDefault}, {"(null)", byDefault}},
  };
  for (const std::vector<Request>& storm : storms) {
    std::vector<std::string> replies(storm.size());
    std::vector<std::thread> clients;
    for (size_t i = 0; i < storm.size(); ++i)
      clients.emplace_back([this, &storm, &replies, i] { replies[i] = Ask("storm", storm[i].profile); });
    for (std::thread& t : clients) t.join();
    for (size_t i = 0; i < storm.size(); ++i) {
      SCOPED_TRACE(storm[i].profile);
      std::string all;
      for (int k = 0; k < 8; ++k) all += storm[i].expected + "----\n";
      EXPECT_EQ(replies[i], all) << Log();
    }
  }
  EXPECT_EQ(Ask("count", "alice"), "reads=1\n") << Log();
  EXPECT_EQ(Ask("count", "default"), "reads=1\n");
  EXPECT_EQ(CountOf(Log(), "] Unable to locate config. file for bob. Default conf. is used.\n"), 1u) << Log();
}

// ------------------------------------------------------------ shipped files

TEST_F(PrefsProcessTest, ShippedDefaultProfileLinksTheEntryPoints) {
  Start();
  for (const char* op : {"header", "footer"}) {
    SCOPED_TRACE(op);
    std::string answer = Ask(op, "usrProfile=default");
    EXPECT_EQ(answer.rfind("rc=0 error=0 text=[", 0), 0u) << answer;
    EXPECT_NE(answer.find("<A HREF=\"/\">"), std::string::npos) << answer;
    EXPECT_NE(answer.find("<A HREF=\"/SNMP/DISCOVERY\">"), std::string::npos) << answer;
  }
  // The bar's MIB browser link is left for each page to fill in.
  EXPECT_NE(Ask("header", "usrProfile=default").find("<A HREF=\"@MIB_URL@\">MIB browser</A>"), std::string::npos);
  EXPECT_EQ(Ask("roots", "(null)"), "rc=0 error=0\nnet 0 [Loopback]\nsubnet [127.0.0.]\n");
}

TEST_F(PrefsProcessTest, IconsAreServedAsGifFiles) {
  Start();
  struct {
    const char* name;
    int side;
  } icons[] = {{"TinyFolder", 16}, {"TinyDocument", 16}, {"Earth", 32},      {"Keyb", 32},
               {"NoAccess", 32},   {"SmilingBomb", 24},  {"Remember", 24}};
  for (const auto& icon : icons) {
    SCOPED_TRACE(icon.name);
    std::string file = ReadSourceFile(std::string("data/icons/other/") + icon.name + ".gif");
    std::string body = Get(std::string("/icons/other/") + icon.name + ".gif");
    ASSERT_GE(file.size(), 10u);
    EXPECT_EQ(body, file);
    EXPECT_EQ(file.substr(0, 6), "GIF89a");
    EXPECT_EQ(static_cast<unsigned char>(file[6]) | static_cast<unsigned char>(file[7]) << 8, icon.side);
    EXPECT_EQ(static_cast<unsigned char>(file[8]) | static_cast<unsigned char>(file[9]) << 8, icon.side);
  }
}

}  // namespace
