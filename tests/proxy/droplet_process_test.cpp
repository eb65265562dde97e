// The droplet manager in the running host program, over real sockets: loading
// on first use (URL and local service), the index (bad versions and ignored
// file names), start-up droplets, failed inits, the directory watcher (new,
// touched and deleted droplet files), lifetime expiry, and SIGHUP reloads and
// live updates under concurrent load.
#include <signal.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "droplet_test_support.h"

namespace {

using namespace droplettest;

// Builds the exact reply the echo droplet gives for one request: the HTTP/1.0 status line, an
// empty line, then the sub-path and query in brackets and the fixed port=[1998]. For example,
// EchoReply("a/b", "c=d") gives "...subPath=[a/b] query=[c=d] port=[1998]\n".
std::string EchoReply(const std::string& subPath, const std::string& query) {
  return "HTTP/1.0 200 OK\n\nsubPath=[" + subPath + "] query=[" + query + "] port=[1998]\n";
}

TEST(DropletProcess, UrlDropletLoadsOnFirstUse) {
  // At start the echo droplet is only registered: the log must show "0 loaded - 1 available" and
  // no on-demand load yet.
  DropletProxy proxy({"test_urlecho"});
  ASSERT_TRUE(proxy.ready()) << proxy.Log();
  EXPECT_EQ(CountOf(proxy.Log(), "Loaded on demand"), 0);
  EXPECT_NE(proxy.Log().find("Loading completed [0 loaded - 1 available]"), std::string::npos) << proxy.Log();
  // The full HTTP/1.0 form with CRLF headers: "/TEST/Echo/a/b?c=d" splits into sub-path "a/b"
  // (after the droplet name and its slash) and query "c=d".
  EXPECT_EQ(proxy.Get("GET /TEST/Echo/a/b?c=d HTTP/1.0\r\n\r\n"), EchoReply("a/b", "c=d"));
  // The bare one-line form ended by "\n" gives the same kind of reply; with nothing after the
  // droplet name the sub-path is empty. After the two requests the log shows exactly one load, so
  // the second request reused the loaded droplet.
  EXPECT_EQ(proxy.Get("GET /TEST/Echo?x=1\n"), EchoReply("", "x=1"));
  EXPECT_EQ(CountOf(proxy.Log(), "] Loaded on demand '/TEST/Echo'\n"), 1) << proxy.Log();
}

TEST(DropletProcess, LocalServiceLoadsItsDropletOnFirstUse) {
  DropletProxy proxy({"test_urlecho", "test_services"});
  ASSERT_TRUE(proxy.ready()) << proxy.Log();
  // The call parameter makes the echo droplet call a local service; TestUpper returns 0 and "ABC",
  // which loads the TestServices droplet on demand.
  EXPECT_EQ(proxy.Get("GET /TEST/Echo/s?call=TestUpper\n"),
            "HTTP/1.0 200 OK\n\nsubPath=[s] query=[call=TestUpper] port=[1998] call=0 out=[ABC]\n");
  // An unknown service gives -1 and an empty output, and the proxy logs a warning instead of
  // failing the request.
  EXPECT_EQ(proxy.Get("GET /TEST/Echo/s?call=NoSuchService\n"),
            "HTTP/1.0 200 OK\n\nsubPath=[s] query=[call=NoSuchService] port=[1998] call=-1 out=[]\n");
  std::string log = proxy.Log();
  EXPECT_EQ(CountOf(log, "Loaded on demand 'TestServices'"), 1) << log;
  // The droplet's own init message must come before the proxy announces the on-demand load.
  EXPECT_LT(log.find("TestServices init"), log.find("Loaded on demand 'TestServices'")) << log;
  EXPECT_NE(log.find("] Warning: service NoSuchService not available\n"), std::string::npos) << log;
}

TEST(DropletProcess, IndexLeavesOutBadVersionsAndOtherFileNames) {
  testkit::RunDir dir{testkit::RunDir::Droplets::none};
  dir.addTestDroplet("test_badversion");
  dir.addTestDroplet("test_urlecho");
  std::filesystem::path droplets = std::filesystem::path(dir.path()) / "Droplets";
  // Copies of a valid droplet under an upper-case extension and under a hidden name; the index
  // must leave both out.
  std::filesystem::copy_file(droplets / "test_urlecho.dll", droplets / "x.DLL");
  std::filesystem::copy_file(droplets / "test_urlecho.dll", droplets / ".hidden.dll");
  int base = testkit::FreeBasePort();
  // A second free port serves as the forwarding target; no server in this test listens on it, so a
  // request that falls through is not answered by one.
  int closed = testkit::FreeBasePort();
  testkit::ProxyProcess proxy(dir.path(), {{"BASE_PORT", std::to_string(base)},
                                           {"HTTP_SRVR_PORT", std::to_string(closed)}});
  ASSERT_TRUE(proxy.WaitForLog("Proxy ready to serve requests.")) << proxy.Output();
  std::string log = proxy.Output();
  EXPECT_NE(log.find("] Unable to load '/TEST/Bad': bad version [072]\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Loading completed [0 loaded - 1 available]"), std::string::npos) << log;

  std::string index = dir.read("Droplets/index");
  // The index starts with its comment header, and the valid droplet follows as a file-name line
  // and then a URL line.
  EXPECT_EQ(index.rfind("###########################################\n# Droplet index file                       \n", 0),
            0u)
      << index;
  EXPECT_NE(index.find("\n###########################################\n\ntest_urlecho.dll\n/TEST/Echo\n"),
            std::string::npos)
      << index;
  EXPECT_EQ(index.find("/TEST/Bad"), std::string::npos) << index;
  EXPECT_EQ(index.find("test_badversion.dll"), std::string::npos) << index;
  EXPECT_EQ(index.find("x.DLL"), std::string::npos) << index;
  EXPECT_EQ(index.find(".hidden.dll"), std::string::npos) << index;

  // Its URL is not a droplet: it falls through to files and forwarding.
  EXPECT_TRUE(IsNotFoundPage(testkit::HttpExchange(base + 2, "GET /TEST/Bad\n"), false));
  // The bad-version droplet's handler never ran.
  EXPECT_EQ(proxy.Output().find("bad version served"), std::string::npos);
}

TEST(DropletProcess, StartupDropletIsInitialisedBeforeServing) {
  DropletProxy proxy({"test_startup", "test_urlecho"});
  ASSERT_TRUE(proxy.ready()) << proxy.Log();
  std::string log = proxy.Log();
  size_t init = log.find("] Startup droplet initialised\n");
  ASSERT_NE(init, std::string::npos) << log;
  // The start-up droplet's init happens before loading completes, which is why the summary counts
  // "1 loaded".
  EXPECT_LT(init, log.find("Loading completed [1 loaded - 1 available]")) << log;
  EXPECT_NE(proxy.dir().read("Droplets/index").find("test_startup.dll\n/TEST/Startup\n"), std::string::npos);
  EXPECT_EQ(proxy.Get("GET /TEST/Startup\n"), "HTTP/1.0 200 OK\n\nstartup droplet\n");
  // The start-up droplet was already loaded, so serving it logs no on-demand load.
  EXPECT_EQ(CountOf(proxy.Log(), "Loaded on demand '/TEST/Startup'"), 0);  // already loaded
  // A clean SIGTERM stop must return 0 and run the droplet's term.
  EXPECT_EQ(proxy.process().Stop(SIGTERM), 0);
  EXPECT_NE(proxy.Log().find("] Startup droplet terminated\n"), std::string::npos) << proxy.Log();
}

TEST(DropletProcess, FailedInitFallsThroughAndIsNotRetried) {
  DropletProxy proxy({"test_initfail"});
  ASSERT_TRUE(proxy.ready()) << proxy.Log();
  // The second argument of IsNotFoundPage follows the form of the request: true for the HTTP/1.0
  // request, false for the bare line.
  EXPECT_TRUE(IsNotFoundPage(proxy.Get("GET /TEST/InitFail/x HTTP/1.0\r\n\r\n"), true));
  EXPECT_TRUE(IsNotFoundPage(proxy.Get("GET /TEST/InitFail/x\n"), false));
  std::string log = proxy.Log();
  // A single load failure across two requests shows the failed init is not retried.
  EXPECT_EQ(CountOf(log, "] Unable to load '/TEST/InitFail': initializ. failed.\n"), 1) << log;
  EXPECT_EQ(log.find("init failed but served"), std::string::npos);
}

TEST(DropletProcess, WatcherPicksUpNewTouchedAndDeletedDroplets) {
  DropletProxy proxy({"test_urlecho"}, true);
  ASSERT_TRUE(proxy.ready()) << proxy.Log();
  EXPECT_EQ(proxy.Get("GET /TEST/Echo/one\n"), EchoReply("one", ""));

  // A new droplet file.
  proxy.Drop("test_services", "test_services.dll");
  // Each watcher step waits up to 15 seconds for its log line.
  ASSERT_TRUE(proxy.process().WaitForLog("] Loaded additional droplet \"test_services.dll\"\n", 15s)) << proxy.Log();
  EXPECT_NE(proxy.Get("GET /TEST/Echo/s?call=TestUpper\n").find(" call=0 out=[ABC]"), std::string::npos);

  // A touched droplet file: removed (term runs) and registered again, then
  // loaded afresh on its next use.
  proxy.MakeNewer("test_urlecho.dll");
  ASSERT_TRUE(proxy.process().WaitForLog("] Loaded additional droplet \"test_urlecho.dll\"\n", 15s)) << proxy.Log();
  EXPECT_EQ(proxy.Get("GET /TEST/Echo/two\n"), EchoReply("two", ""));
  // Two on-demand loads: one for the first request and one after the touched file was registered
  // again.
  EXPECT_EQ(CountOf(proxy.Log(), "Loaded on demand '/TEST/Echo'"), 2) << proxy.Log();

  // A deleted droplet file.
  std::filesystem::remove(proxy.DropletPath("test_services.dll"));
  ASSERT_TRUE(proxy.process().WaitForLog("] Removed droplet \"test_services.dll\"\n", 15s)) << proxy.Log();
  EXPECT_NE(proxy.Log().find("TestServices term"), std::string::npos);
  // With its droplet file deleted, the service is unknown, so the call gives -1.
  EXPECT_NE(proxy.Get("GET /TEST/Echo/s?call=TestUpper\n").find(" call=-1 out=[]"), std::string::npos);
  EXPECT_EQ(proxy.dir().read("Droplets/index").find("test_services.dll"), std::string::npos);
  EXPECT_TRUE(proxy.process().Running());
}

TEST(DropletProcess, ShortLifetimeDropletExpiresAndComesBack) {
  DropletProxy proxy({"test_shortlife", "test_urlecho"}, true);
  ASSERT_TRUE(proxy.ready()) << proxy.Log();
  const std::string call = "GET /TEST/Echo/a?call=ShortService\n";
  // ShortService counts its calls within one load: 1, then 2.
  EXPECT_NE(proxy.Get(call).find(" call=1 out=[]"), std::string::npos);
  EXPECT_NE(proxy.Get(call).find(" call=2 out=[]"), std::string::npos);
  ASSERT_TRUE(proxy.process().WaitForLog("] Unloaded /TEST/Short (expired lifetime)\n", 20s)) << proxy.Log();
  // Its service works again: the droplet is loaded afresh (its count restarts).
  EXPECT_NE(proxy.Get(call).find(" call=1 out=[]"), std::string::npos) << proxy.Log();
  EXPECT_EQ(proxy.Get("GET /TEST/Short\n"), "HTTP/1.0 200 OK\n\nshort droplet\n");
  std::string log = proxy.Log();
  // Two init messages and two on-demand loads: one before the expiry and one after it.
  EXPECT_EQ(CountOf(log, "Short droplet init"), 2) << log;
  EXPECT_EQ(CountOf(log, "Loaded on demand '/TEST/Short'"), 2) << log;
  EXPECT_EQ(CountOf(log, "Unloaded /TEST/Echo"), 0) << log;  // lifetime -1 never expires
}

// Clients keep requests in flight (each held for a while inside the droplet,
// some calling a local service) while the proxy gets SIGHUPs and its droplet
// files are touched. Every request must get a whole reply: served by the
// droplet, or, when it arrived while its droplet was being replaced, the 404
// page of a URL nobody serves. The proxy must survive and serve afterwards.
TEST(DropletProcess, ReloadsAndLiveUpdatesUnderConcurrentLoad) {
  DropletProxy proxy({"test_urlecho", "test_services", "test_startup"}, true);
  ASSERT_TRUE(proxy.ready()) << proxy.Log();
  constexpr int kClients = 6;
  constexpr int kRequestsPerClient = 40;
  std::atomic<int> served{0};
  std::atomic<int> notFound{0};
  std::mutex badMutex;
  std::vector<std::string> bad;
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      for (int i = 0; i < kRequestsPerClient; ++i) {
        std::string sub = "c" + std::to_string(c) + "r" + std::to_string(i);
        // Every third request (i = 0, 3, 6, ...), 14 of each client's 40, also calls TestUpper.
        bool withService = i % 3 == 0;
        // sleep=30 keeps each request inside the droplet for a while, so the reloads overlap with
        // requests in flight.
        std::string query = withService ? "sleep=30&call=TestUpper" : "sleep=30";
        std::string reply = proxy.Get("GET /TEST/Echo/" + sub + "?" + query + " HTTP/1.0\r\n\r\n");
        std::string echo = "HTTP/1.0 200 OK\n\nsubPath=[" + sub + "] query=[" + query + "] port=[1998]";
        // A plain request accepts only the echo. A service request may also get -1 when the
        // services droplet is between its removal and its re-registration.
        bool ok = reply == echo + "\n" ||
                  (withService && (reply == echo + " call=0 out=[ABC]\n" || reply == echo + " call=-1 out=[]\n"));
        if (ok) {
          ++served;
        } else if (IsNotFoundPage(reply, true)) {
          ++notFound;
        } else {
          std::lock_guard<std::mutex> lock(badMutex);
          bad.push_back(reply);
        }
        // After every tenth request (i = 9, 19, 29, 39) a client pauses 300 ms so the watcher can
        // apply an update.
        if (i % 10 == 9) std::this_thread::sleep_for(300ms);  // room for the watcher's update
      }
    });
  }
  // Four rounds of 400 ms, SIGHUP, 400 ms and a touch, taking about 3.2 s in all. The touch goes
  // to the echo droplet in rounds 0 and 2 and to the services droplet in rounds 1 and 3.
  for (int round = 0; round < 4; ++round) {
    std::this_thread::sleep_for(400ms);
    kill(proxy.process().pid(), SIGHUP);
    std::this_thread::sleep_for(400ms);
    proxy.MakeNewer(round % 2 == 0 ? "test_urlecho.dll" : "test_services.dll");
  }
  for (std::thread& t : clients) t.join();

  RecordProperty("served", served.load());
  RecordProperty("notFound", notFound.load());
  EXPECT_TRUE(bad.empty()) << bad.size() << " bad replies, first: [" << bad.front() << "]";
  // Every one of the 6 × 40 = 240 requests must be counted as served or not found, and more than
  // 120 must be served.
  EXPECT_EQ(served + notFound, kClients * kRequestsPerClient);
  EXPECT_GT(served.load(), kClients * kRequestsPerClient / 2);
  ASSERT_TRUE(proxy.process().Running()) << proxy.Log();
  EXPECT_GE(CountOf(proxy.Log(), "Caught SIGHUP (-1). Reloading droplets..."), 1);
  // The touched files are taken up once the load has gone.
  EXPECT_TRUE(proxy.process().WaitForLog("Loaded additional droplet \"test_services.dll\"", 20s)) << proxy.Log();
  // After the reloads both droplets serve, and the service call succeeds.
  EXPECT_EQ(proxy.Get("GET /TEST/Echo/after?call=TestUpper\n"),
            "HTTP/1.0 200 OK\n\nsubPath=[after] query=[call=TestUpper] port=[1998] call=0 out=[ABC]\n");
  EXPECT_EQ(proxy.Get("GET /TEST/Startup\n"), "HTTP/1.0 200 OK\n\nstartup droplet\n");
  EXPECT_EQ(proxy.process().Stop(SIGTERM), 0) << proxy.Log();
}

}  // namespace
