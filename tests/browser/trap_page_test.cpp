// The live trap page in Chromium: "/SNMP/TRAPS?port=P" opens a listener of
// the trap service, net-snmp's snmptrap sends it traps of version 1 and 2c,
// and each shows on the page on its own, on top, without a reload (the
// running number of the rows goes on); closing the page deletes the
// listener, which the trap service's count of listeners shows. A port that
// is taken and one that is no port get a page that says so.
//
// Traps go to 127.0.0.170 (and name it as their agent); screenshot
// build/artifacts/browser_trap_page.png.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "pages_test_support.h"

namespace {

constexpr char kTrapAddress[] = "127.0.0.170";

// text as a JSON string (the driver's steps), quotes included.
std::string Json(const std::string& text) {
  std::string json = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') json += '\\';
    json += c;
  }
  return json + "\"";
}

std::string Step(const std::string& kind, const std::string& argument) {
  return "{" + Json(kind) + ": " + Json(argument) + "}";
}

// A step that waits for the page to show text. The page asks every 250 ms,
// so a trap shows well within a second; the bound leaves room for a loaded
// machine, where a test must not fail for slowness.
std::string ShowsWithoutReload(const std::string& text) {
  return "{\"expect\": " + Json(text) + ", \"timeout\": 5000}";
}

std::string InOrder(std::initializer_list<std::string> texts) {
  std::string list;
  for (const std::string& t : texts) list += (list.empty() ? "" : ", ") + Json(t);
  return "{\"expectInOrder\": [" + list + "]}";
}

// A step that runs a sending command, which must succeed and print nothing.
std::string Sends(const std::string& command) {
  return "{\"run\": [" + Json(command + " 2>&1") + ", \"\"]}";
}

// A step that waits (up to five seconds) until the trap service holds count
// listeners.
std::string ListenersAre(int httpPort, int count) {
  const std::string url =
      "http://127.0.0.1:" + std::to_string(httpPort) + "/BATCH/SNMP_Trap?command=trapListenerCount";
  const std::string read =
      "/usr/bin/python3 -c \"import urllib.request as r; print(r.urlopen('" + url + "').read().decode().strip())\"";
  const std::string want = std::to_string(count);
  return "{\"run\": [" +
         Json("for i in $(seq 50); do n=$(" + read + "); [ \"$n\" = " + want + " ] && break; sleep 0.1; done; echo $n") +
         ", " + Json(want) + "]}";
}

// A UDP socket bound to port on every address, as another program holding it.
class TakenPort {
 public:
  explicit TakenPort(int port) : fd_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(static_cast<uint16_t>(port));
    bound_ = bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
  }
  ~TakenPort() { close(fd_); }
  TakenPort(const TakenPort&) = delete;
  TakenPort& operator=(const TakenPort&) = delete;
  bool bound() const { return bound_; }

 private:
  int fd_;
  bool bound_ = false;
};

TEST(BrowserTrapPage, ShowsEachTrapAtOnceNewestFirstAndClosingReleasesTheListener) {
  if (!testkit::HaveBrowser()) GTEST_SKIP() << "chromium or the browser driver is not installed";
  if (!testkit::HaveNetSnmp()) GTEST_SKIP() << "net-snmp is not installed";
  pagetest::PageProxy proxy;
  ASSERT_TRUE(proxy.ready()) << proxy.output();
  const int trapPort = testkit::FreeBasePort();
  const std::string port = std::to_string(trapPort);
  const TakenPort taken(trapPort + 1);
  ASSERT_TRUE(taken.bound());
  const std::string to = std::string(" -m '' -c public ") + kTrapAddress + ":" + port;

  auto run = testkit::RunBrowser(pagetest::Steps({
      Step("goto", proxy.url("/SNMP/TRAPS?port=70000")),
      Step("expect", "Invalid trap port '70000'"),
      Step("goto", proxy.url("/SNMP/TRAPS?port=" + std::to_string(trapPort + 1))),
      Step("expect", "Not listening: Unable to open trap port " + std::to_string(trapPort + 1)),
      ListenersAre(proxy.httpPort(), 0),

      Step("goto", proxy.url("/SNMP/TRAPS?port=" + port)),
      Step("expect", "Listening on UDP port " + port),
      ListenersAre(proxy.httpPort(), 1),
      Sends("snmptrap -v1" + to + " 1.3.6.1.4.1.8072.9 " + kTrapAddress +
          " 6 17 4523 1.3.6.1.2.1.1.5.0 s first-trap"),
      ShowsWithoutReload("sysName.0 = first-trap"),
      Sends("snmptrap -v 2c" + to + " 300 1.3.6.1.6.3.1.1.5.3 1.3.6.1.2.1.2.2.1.1.2 i 2 1.3.6.1.2.1.1.5.0 s second-trap"),
      ShowsWithoutReload("sysName.0 = second-trap"),
      Sends("snmptrap -v 2c" + to + " 400 1.3.6.1.6.3.1.1.5.1 1.3.6.1.2.1.1.5.0 s third-trap"),
      ShowsWithoutReload("sysName.0 = third-trap"),
      // Newest first, each with its symbolic name and decoded values; the
      // running number shows the same page received all three.
      InOrder({"3", "v2c", "coldStart", "sysUpTime = 0:00:04.00", "sysName.0 = third-trap",
               "2", "v2c", "linkDown", "snmpTrapOID = 1.3.6.1.6.3.1.1.5.3", "ifIndex.2 = 2", "second-trap",
               "1", "v1", "netSnmp.9.0.17", std::string("agent-addr = ") + kTrapAddress,
               "generic-trap = enterpriseSpecific", "time-stamp = 0:00:45.23", "first-trap"}),
      Step("screenshot", testkit::ArtifactPath("browser_trap_page.png")),
      "{\"close\": true}",
      ListenersAre(proxy.httpPort(), 0),
  }));
  EXPECT_TRUE(run.ok) << run.output;
}

}  // namespace
