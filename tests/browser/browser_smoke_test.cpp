// The browser harness against the real proxy: Chromium opens a page the proxy
// serves as a file, follows a link and saves a screenshot. Catches a broken
// driver install, a proxy reply Chromium cannot render, and a broken file
// header (Chromium rejects a wrong Content-length).
#include <gtest/gtest.h>

#include "testkit.h"

namespace {

TEST(Browser, FollowsLinkBetweenServedFiles) {
  if (!testkit::HaveBrowser()) GTEST_SKIP() << "chromium or the browser driver is not installed";
  testkit::RunDir dir;
  dir.write("first.html", "<html><body><h1>First page</h1><a href=\"/second.html\">next</a></body></html>\n");
  dir.write("second.html", "<html><body><h1>Second page</h1><p>arrived</p></body></html>\n");
  int base = testkit::FreeBasePort();
  testkit::ProxyProcess proxy(dir.path(), {{"BASE_PORT", std::to_string(base)}});
  ASSERT_TRUE(proxy.WaitForLog("Proxy ready to serve requests.")) << proxy.Output();

  std::string url = "http://127.0.0.1:" + std::to_string(base + 2);
  std::string shot = testkit::ArtifactPath("browser_smoke_second.png");
  auto r = testkit::RunBrowser(
      R"([{"goto": ")" + url + R"(/first.html"}, {"expect": "First page"}, {"click": "text=next"},
          {"expect": "arrived"}, {"screenshot": ")" + shot + R"("}])");
  EXPECT_TRUE(r.ok) << r.output;
  EXPECT_NE(r.output.find("/second.html"), std::string::npos) << r.output;
}

TEST(Browser, ReportsMissingText) {
  if (!testkit::HaveBrowser()) GTEST_SKIP() << "chromium or the browser driver is not installed";
  testkit::RunDir dir;
  dir.write("page.html", "<html><body>present</body></html>\n");
  int base = testkit::FreeBasePort();
  testkit::ProxyProcess proxy(dir.path(), {{"BASE_PORT", std::to_string(base)}});
  ASSERT_TRUE(proxy.WaitForLog("Proxy ready to serve requests."));
  auto r = testkit::RunBrowser(R"([{"goto": "http://127.0.0.1:)" + std::to_string(base + 2) +
                               R"(/page.html"}, {"expect": "present"},
                                   {"expect": "absent", "timeout": 1000}])");
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.output.find("absent"), std::string::npos) << r.output;
}

}  // namespace
