// The proxy's replies as Chromium takes them: a protected droplet page is
// reached with the credentials of the URL (Chromium sends them only after the
// 401 challenge), and a droplet page that a link asks for again is fetched
// again rather than taken from the cache. The droplet is the echo droplet
// under the MIB page's name.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "droplet_test_support.h"
#include "testkit.h"

namespace {

using droplettest::CountOf;

class BrowserAgainstProxy : public testing::Test {
 protected:
  void SetUp() override {
    if (!testkit::HaveBrowser()) GTEST_SKIP() << "chromium or the browser driver is not installed";
    dir_.addTestDroplet("http_snmpmib");
  }
  void Start() {
    base_ = testkit::FreeBasePort();
    proxy_ = std::make_unique<testkit::ProxyProcess>(dir_.path(),
                                                     std::map<std::string, std::string>{{"BASE_PORT", std::to_string(base_)}});
    ASSERT_TRUE(proxy_->WaitForLog("Proxy ready to serve requests.")) << proxy_->Output();
  }
  std::string Url(const std::string& userInfo, const std::string& path) const {
    return "http://" + userInfo + "127.0.0.1:" + std::to_string(base_ + 2) + path;
  }

  testkit::RunDir dir_{testkit::RunDir::Droplets::none};
  int base_ = 0;
  std::unique_ptr<testkit::ProxyProcess> proxy_;
};

TEST_F(BrowserAgainstProxy, CredentialsOfTheUrlReachAProtectedPage) {
  dir_.write("passwd", "operator secret\n");
  dir_.write("urlProtection", "/SNMP/MIB* operator\n");
  Start();
  const std::string page = "/SNMP/MIB?mime=0";
  auto r = testkit::RunBrowser(R"([{"goto": ")" + Url("operator:secret@", page) +
                               R"("}, {"expect": "droplet=[/SNMP/MIB]"}])");
  EXPECT_TRUE(r.ok) << r.output;
  // Without the right credentials the headless browser, which cannot ask its
  // user, gives up on the challenge.
  for (const char* userInfo : {"operator:guess@", ""}) {
    SCOPED_TRACE(userInfo);
    r = testkit::RunBrowser(R"([{"goto": ")" + Url(userInfo, page) + R"("}])");
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.output.find("ERR_INVALID_AUTH_CREDENTIALS"), std::string::npos) << r.output;
  }
}

TEST_F(BrowserAgainstProxy, ALinkToADropletPageFetchesItAgain) {
  dir_.write("links.html", "<html><body><a href=\"/SNMP/MIB?mime=0\">again</a></body></html>\n");
  Start();
  auto r = testkit::RunBrowser(R"([{"goto": ")" + Url("", "/SNMP/MIB?mime=0") +
                               R"("}, {"expect": "droplet=[/SNMP/MIB]"}, {"goto": ")" + Url("", "/links.html") +
                               R"("}, {"click": "text=again"}, {"expect": "droplet=[/SNMP/MIB]"}])");
  EXPECT_TRUE(r.ok) << r.output;
  const std::string log = dir_.read("http.log");
  EXPECT_EQ(CountOf(log, "/SNMP/MIB?mime=0"), 2) << log;
}

}  // namespace
