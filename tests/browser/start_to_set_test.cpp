// A first day in Chromium, against net-snmp's snmpd: open the start page "/",
// enter the agent, browse to sysLocation.0 and set it through the form, twice
// to new values (the second typed in UTF-8) and back to the first (the same
// URL as the first set: a page from the browser's cache would set nothing).
// After each submit net-snmp's snmpget reads the bytes the agent holds. A
// UTF-8 value and a binary one that the agent holds survive a submit of the
// unchanged form; a silent host gets a page that says so. With protection on, Chromium given credentials in the
// URL reaches the protected set page and sets through it.
//
// Screenshots (build/artifacts/): browser_start_page.png,
// browser_mib_page.png, browser_set_confirmation.png,
// browser_error_silent_agent.png, browser_protected_set.png.
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "pages_test_support.h"

namespace {

constexpr char kAgent[] = "127.0.0.86";
constexpr char kSilentHost[] = "127.0.0.87";  // no agent listens there
constexpr char kLocation[] = "1.3.6.1.2.1.1.6.0";

using pagetest::Step;
using pagetest::Steps;

std::string Hex(const std::string& bytes) { return testkit::Hex(bytes); }

// The step that checks with net-snmp's snmpget that the agent holds bytes.
std::string AgentHolds(const std::string& bytes) {
  return Step("run",
              std::string("snmpget -v1 -c public -t 2 -On -Oqv -Ox ") + kAgent + ":161 " + kLocation +
                  " | tr -dc 0-9A-F",
              Hex(bytes));
}

// The step that sets the bytes at the agent with net-snmp's snmpset.
std::string AgentSetTo(const std::string& bytes) {
  return Step("run",
              std::string("snmpset -v1 -c private -t 2 ") + kAgent + ":161 " + kLocation + " x " + Hex(bytes) +
                  " > /dev/null && echo set",
              "set");
}

// Fills the value (and the community) of the variable page's form and
// submits it; the page then says the set happened.
std::string SetThroughForm(const std::string& value) {
  return Step("fill", "input[name=Value]", value) + ",\n " + Step("fill", "input[name=Community]", "private") +
         ",\n " + Step("submit", "input[type=submit]") + ",\n " +
         Step("expect", std::string("sysLocation.0 set to '") + value + "'") + ",\n " + AgentHolds(value);
}

TEST(BrowserAcceptance, FromTheStartPageToSetsThatHold) {
  if (!testkit::HaveBrowser()) GTEST_SKIP() << "chromium or the browser driver is not installed";
  if (!testkit::HaveNetSnmp()) GTEST_SKIP() << "net-snmp is not installed";
  testkit::SnmpAgent agent(kAgent);
  ASSERT_TRUE(agent.Ready());
  pagetest::PageProxy proxy;
  ASSERT_TRUE(proxy.ready()) << proxy.output();
  const std::string variablePage = proxy.url(std::string("/SNMP/GET-ATTRS/") + kLocation + "?Host=" + kAgent);

  auto run = testkit::RunBrowser(Steps({
      Step("goto", proxy.url("/")),
      Step("expect", "Browse an SNMP agent"),
      Step("screenshot", testkit::ArtifactPath("browser_start_page.png")),
      Step("fill", "input[name=Host]", kAgent),
      Step("submit", "button[type=submit]"),
      Step("expect", std::string("MIB groups at ") + kAgent),
      Step("expect", "system"),
      Step("screenshot", testkit::ArtifactPath("browser_mib_page.png")),
      Step("click", "a[href^='/SNMP/GET/1.3.6.1.2.1.1?']"),
      Step("expect", std::string("MIB group: system at ") + kAgent),
      Step("click", "a[href^='/SNMP/GET-ATTRS/1.3.6.1.2.1.1.6.0?']"),
      Step("expect", std::string("sysLocation.0 at ") + kAgent),
      // Two new values (the second typed in UTF-8), then back to the first.
      SetThroughForm("first place"),
      Step("screenshot", testkit::ArtifactPath("browser_set_confirmation.png")),
      SetThroughForm("B\xC3\xBCro 3"),
      SetThroughForm("first place"),
      // UTF-8 text the agent holds, submitted in the unchanged form.
      AgentSetTo("K\xC3\xBC" "che 2 \xE2\x82\xAC"),
      Step("goto", variablePage),
      Step("expect", std::string("sysLocation.0 at ") + kAgent),
      Step("fill", "input[name=Community]", "private"),
      Step("submit", "input[type=submit]"),
      Step("expect", "sysLocation.0 set to 'K\xC3\xBC" "che 2 \xE2\x82\xAC'"),
      AgentHolds("K\xC3\xBC" "che 2 \xE2\x82\xAC"),
      // Bytes that are no text show in hexadecimal and come back as bytes.
      // (A URL of its own: the step is about the bytes, not about caching.)
      AgentSetTo("\xFF\xFE\x41"),
      Step("goto", variablePage + "&detail=low"),
      Step("expect", "String in hexadecimal"),
      Step("fill", "input[name=Community]", "private"),
      Step("submit", "input[type=submit]"),
      Step("expect", "sysLocation.0 set to FFFE41 (hexadecimal)"),
      AgentHolds("\xFF\xFE\x41"),
      // A host where no agent answers.
      Step("goto", proxy.url("/")),
      Step("fill", "input[name=Host]", kSilentHost),
      Step("fill", "input[name=timeout]", "1"),
      Step("submit", "button[type=submit]"),
      Step("expect", std::string("no response from ") + kSilentHost + " within 1 s"),
      Step("screenshot", testkit::ArtifactPath("browser_error_silent_agent.png")),
  }));
  EXPECT_TRUE(run.ok) << run.output;
}

TEST(BrowserAcceptance, CredentialsInTheUrlReachTheProtectedSetPage) {
  if (!testkit::HaveBrowser()) GTEST_SKIP() << "chromium or the browser driver is not installed";
  if (!testkit::HaveNetSnmp()) GTEST_SKIP() << "net-snmp is not installed";
  testkit::SnmpAgent agent(kAgent);
  ASSERT_TRUE(agent.Ready());
  pagetest::PageProxy proxy([](const std::string& dir) {
    std::ofstream(dir + "/passwd") << "operator s3cret\n";
    std::ofstream(dir + "/urlProtection") << "/SNMP/GET-ATTRS* operator\n";
  });
  ASSERT_TRUE(proxy.ready()) << proxy.output();
  const std::string path = std::string("/SNMP/GET-ATTRS/") + kLocation + "?Host=" + kAgent;
  const std::string port = std::to_string(proxy.httpPort());

  // Without credentials the page is refused (Chromium, given none, gives up
  // at the challenge).
  const std::string refused = testkit::HttpExchange(proxy.httpPort(), "GET " + path + " HTTP/1.0\r\n\r\n");
  EXPECT_TRUE(refused.starts_with("HTTP/1.0 401 ")) << refused;
  EXPECT_EQ(refused.find("Community Name"), std::string::npos) << refused;

  auto run = testkit::RunBrowser(Steps({
      Step("goto", "http://operator:s3cret@127.0.0.1:" + port + path),
      Step("expect", std::string("sysLocation.0 at ") + kAgent),
      SetThroughForm("guarded room"),
      Step("screenshot", testkit::ArtifactPath("browser_protected_set.png")),
  }));
  EXPECT_TRUE(run.ok) << run.output;
}

}  // namespace
