// Access control of a server object built inside the test, in a fresh
// runtime directory holding the "passwd" and "urlProtection" files under test:
// the messages for malformed protection lines with their line numbers, the
// messages when a file is missing, and the decision of ClientAuthorized for a
// table of credentials and URLs. Listen is never called here.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "Proxy.h"
#include "testkit.h"

namespace {

using testkit::Base64;

// A password of n characters.
std::string Password(size_t n) { return std::string(n, 'p'); }

// "passwd": comments, a replaced password, a line without a blank, blanks
// and tabs to reduce. "longpw" has a 38-character password: "longpw:" and it
// make 45 bytes, 60 Base64 characters. "fitpw" has one of 41: 47 bytes, 63
// characters and one '='. "overpw" has one of 41: 48 bytes, 64 characters.
const std::string kPasswd =
    "# users of the gateway\n"
    "\n"
    "operator old\n"
    "operator secret\n"
    "b\t\tbpw\n"
    "nobody\n"
    "  spaced   two  words\n"
    "longpw " + Password(38) + "\n"
    "fitpw " + Password(41) + "\n"
    "overpw " + Password(41) + "\n";

const std::string kProtection =
    "# URL protection\n"                      // 1
    "/BATCH/SNMP_Set* operator\n"             // 2
    "/SNMP/MIB*private a\n"                   // 3
    "/SNMP/MIB*private b\n"                   // 4
    "/OPEN/x* nopass\n"                       // 5: a user without a password
    "*/x user\n"                              // 6: star at the beginning
    "/a*b*c user\n"                           // 7: too many stars, still used
    "/nostar user\n"                          // 8: missing star
    "noblank*\n"                              // 9: no blank, ignored silently
    "\t /TABS*\t\t  tabuser\n"                // 10: blanks reduced
    "/ab*ab z\n"                              // 11: suffix searched after the prefix
    "/SPACED* spaced\n"                       // 12
    "/LONG* longpw\n"                         // 13
    "/FIT* fitpw\n"                           // 14
    "/OVER* overpw\n"                         // 15
    "/tail us*er\n";                          // 16: the only star is in the user name

class AccessRulesTest : public testing::Test {
 protected:
  void SetUp() override {
    previousDir_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
  }
  void TearDown() override {
    proxy_.reset();
    std::filesystem::current_path(previousDir_);
  }
  // Builds the server with the given files ("" = file absent) and returns
  // what it logged.
  std::string Build(const std::string& passwd, const std::string& protection) {
    if (!passwd.empty()) dir_.write("passwd", passwd);
    if (!protection.empty()) dir_.write("urlProtection", protection);
    setenv("BASE_PORT", std::to_string(testkit::FreeBasePort()).c_str(), 1);
    testing::internal::CaptureStdout();
    proxy_ = std::make_unique<Proxy>();
    return testing::internal::GetCapturedStdout();
  }

  testkit::RunDir dir_{testkit::RunDir::Droplets::none};
  std::filesystem::path previousDir_;
  std::unique_ptr<Proxy> proxy_;
};

TEST_F(AccessRulesTest, MalformedProtectionLinesAreLoggedWithTheirNumbers) {
  std::string log = Build(kPasswd, kProtection);
  EXPECT_NE(log.find("] Invalid line 6 (file: urlProtection) [star at the beginning of a line]\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find("] Invalid line 7 (file: urlProtection) [too many stars]\n"), std::string::npos) << log;
  EXPECT_NE(log.find("] Invalid line 8 (file: urlProtection) [missing star]\n"), std::string::npos) << log;
  EXPECT_NE(log.find("] Invalid line 16 (file: urlProtection) [missing star]\n"), std::string::npos) << log;
  for (int quiet : {1, 2, 3, 4, 5, 9, 10, 11, 12, 13, 14, 15})
    EXPECT_EQ(log.find("Invalid line " + std::to_string(quiet) + " "), std::string::npos) << log;
  EXPECT_EQ(log.find("Security disabled"), std::string::npos) << log;
  EXPECT_EQ(log.find("Unable to read file"), std::string::npos) << log;
}

struct AuthCase {
  const char* name;
  std::string credential;
  const char* droplet;
  const char* subPath;
  int allowed;
};

TEST_F(AccessRulesTest, DecisionsFollowTheProtectionLinesInFileOrder) {
  Build(kPasswd, kProtection);
  const std::string longSubPath = std::string(500, 'x') + "private";
  const AuthCase cases[] = {
      {"protected, no credential", "", "/BATCH/SNMP_Set", "agent/1.3", 0},
      {"protected, right password", Base64("operator:secret"), "/BATCH/SNMP_Set", "agent/1.3", 1},
      {"protected, replaced password", Base64("operator:old"), "/BATCH/SNMP_Set", "agent/1.3", 0},
      {"protected, wrong password", Base64("operator:guess"), "/BATCH/SNMP_Set", "", 0},
      {"protected, other user", Base64("b:bpw"), "/BATCH/SNMP_Set", "", 0},
      {"protected, user without colon", Base64("operator"), "/BATCH/SNMP_Set", "", 0},
      {"unprotected, no credential", "", "/BATCH/SNMP_Get", "agent/1.3", 1},
      {"unprotected, wrong password", Base64("operator:guess"), "/BATCH/SNMP_Get", "", 1},
      // Two lines for one prefix: the first refuses b, the second decides.
      {"second user of a prefix", Base64("b:bpw"), "/SNMP/MIB", "private", 1},
      {"second user, wrong password", Base64("b:nope"), "/SNMP/MIB", "private", 0},
      {"first user, no password line", Base64("a:anything"), "/SNMP/MIB", "x/private", 1},
      {"third user of a prefix", Base64("c:x"), "/SNMP/MIB", "private", 0},
      {"suffix absent", "", "/SNMP/MIB", "public", 1},
      {"no password line, any password", Base64("nopass:whatever"), "/OPEN/x", "", 1},
      {"no password line, no credential", "", "/OPEN/x", "", 0},
      {"star at the beginning dropped", "", "/x", "", 1},
      {"too many stars: suffix b*c", "", "/a", "xb*c", 0},
      {"too many stars: b then c", "", "/a", "bc", 1},
      {"missing star dropped", "", "/nostar", "", 1},
      {"star only in the user name dropped", "", "/tail", "", 1},
      {"tabs reduced", Base64("tabuser:x"), "/TABS", "", 1},
      {"tabs reduced, no credential", "", "/TABS", "", 0},
      {"suffix inside the prefix only", "", "/ab", "", 1},
      {"suffix after the prefix", "", "/ab", "ab", 0},
      {"password with a blank", Base64("spaced:two words"), "/SPACED", "", 1},
      {"password with a blank, cut", Base64("spaced:two"), "/SPACED", "", 0},
      {"60-character credential", Base64("longpw:" + Password(38)), "/LONG", "", 1},
      {"63 characters and padding", Base64("fitpw:" + Password(41)), "/FIT", "", 1},
      {"64 characters: refused", Base64("overpw:" + Password(41)), "/OVER", "", 0},
      {"64 characters, unprotected URL", Base64("overpw:" + Password(41)), "/BATCH/SNMP_Get", "", 1},
      {"long sub-path still matched", "", "/SNMP/MIB", longSubPath.c_str(), 0},
  };
  for (const AuthCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(proxy_->ClientAuthorized(c.credential.c_str(), c.droplet, c.subPath), c.allowed);
  }
}

TEST_F(AccessRulesTest, MissingPasswordFileDisablesSecurity) {
  std::string log = Build("", kProtection);
  EXPECT_NE(log.find("] Unable to read file 'passwd'\n"), std::string::npos) << log;
  EXPECT_NE(log.find("] WARNING: Security disabled.\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("Invalid line"), std::string::npos) << "urlProtection is not read\n" << log;
  EXPECT_EQ(proxy_->ClientAuthorized("", "/BATCH/SNMP_Set", ""), 1);
}

TEST_F(AccessRulesTest, MissingProtectionFileDisablesSecurity) {
  std::string log = Build(kPasswd, "");
  EXPECT_NE(log.find("] Unable to read file 'urlProtection'\n"), std::string::npos) << log;
  EXPECT_NE(log.find("] WARNING: Security disabled.\n"), std::string::npos) << log;
  EXPECT_EQ(proxy_->ClientAuthorized("", "/BATCH/SNMP_Set", ""), 1);
  EXPECT_EQ(proxy_->ClientAuthorized(Base64("operator:guess").c_str(), "/BATCH/SNMP_Set", ""), 1);
}

TEST_F(AccessRulesTest, FileReadersReportTheirFiles) {
  Build(kPasswd, kProtection);
  testing::internal::CaptureStdout();
  EXPECT_EQ(proxy_->ReadPasswordConfigurationFile("no-such-passwd"), -1);
  EXPECT_EQ(proxy_->ReadURLConfigurationFile("no-such-protection"), -1);
  dir_.write("more", "/MORE* someone\n");
  EXPECT_EQ(proxy_->ReadURLConfigurationFile("more"), 0);
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("] Unable to read file 'no-such-passwd'\n"), std::string::npos) << log;
  EXPECT_NE(log.find("] Unable to read file 'no-such-protection'\n"), std::string::npos) << log;
  // The entries of the extra file come after the others.
  EXPECT_EQ(proxy_->ClientAuthorized("", "/MORE", ""), 0);
  EXPECT_EQ(proxy_->ClientAuthorized(Base64("someone:x").c_str(), "/MORE", ""), 1);
}

}  // namespace
