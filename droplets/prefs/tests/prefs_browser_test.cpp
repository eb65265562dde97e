// The shipped default profile and icons in Chromium: a page decorated like
// the MIB and discovery pages (the probe's "page"), with the default header
// and footer and every icon where the pages show it. Checks that the links of
// the header are there and that Chromium decodes every icon, and saves a
// screenshot (artifacts/prefs_default_page.png) for a person to look at.
#include <gtest/gtest.h>

#include <string>

#include "testkit.h"

namespace {

TEST(PrefsBrowser, DefaultHeaderFooterAndIconsRender) {
  if (!testkit::HaveBrowser()) GTEST_SKIP() << "chromium or the browser driver is not installed";
  testkit::RunDir dir;
  dir.addTestDroplet("test_prefsprobe");
  int base = testkit::FreeBasePort();
  testkit::ProxyProcess proxy(dir.path(), {{"BASE_PORT", std::to_string(base)}});
  ASSERT_TRUE(proxy.WaitForLog("Proxy ready to serve requests.")) << proxy.Output();

  std::string url = "http://127.0.0.1:" + std::to_string(base + 2) + "/TEST/Prefs/page?usrProfile=default";
  std::string shot = testkit::ArtifactPath("prefs_default_page.png");
  auto r = testkit::RunBrowser(R"js([{"goto": ")js" + url + R"js("}, {"expect": "MIB browser"},
      {"expect": "Discovery"}, {"expect": "Start page"}, {"expect": "SNMP discovery"},
      {"expect": "Solution:"}, {"screenshot": ")js" + shot + R"js("}])js");
  EXPECT_TRUE(r.ok) << r.output;
  // The page text (the driver's "text" field, before "html"): an icon that
  // did not load would have added its mark there.
  size_t text = r.output.find(R"("text":")");
  size_t html = r.output.find(R"(","html":")");
  ASSERT_TRUE(text != std::string::npos && html != std::string::npos && text < html) << r.output;
  std::string pageText = r.output.substr(text, html - text);
  EXPECT_NE(pageText.find("Solution:"), std::string::npos) << pageText;
  EXPECT_EQ(pageText.find("BROKEN-IMAGE"), std::string::npos) << pageText;
  // The probe puts the demo agent's group list where the header marks it.
  EXPECT_NE(r.output.find(R"(href=\"/SNMP/MIB?Host=127.0.0.2\")"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find(R"(href=\"/\")"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find(R"(href=\"/SNMP/DISCOVERY\")"), std::string::npos) << r.output;
}

}  // namespace
