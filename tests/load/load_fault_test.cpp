// The proxy under load and under faults, end to end against net-snmp's snmpd
// on loopback addresses of this suite's own (127.0.0.110 to 127.0.0.129).
//
// - Load: 64 clients run batch gets and walks for PARLANE_LOAD_SECONDS while a
//   few clients hammer a protected prefix with bad credentials and one sends
//   hostile requests and datagrams. Every reply must be complete and agree
//   with a reference walk taken first; the proxy's descriptors, threads and
//   resident size are compared between two idle points (after a warm-up and
//   after the load).
// - Faults under load: half request lines (the 20-second read budget),
//   clients that never read, nine RPC connections, SIGHUP, a droplet replaced
//   under DROPLET_RELOAD, and an agent killed in the middle of a walk and
//   started again.
// - More connections than the workers, the work queue and the listen backlog
//   hold, while silent clients keep every worker busy.
// - An agent that answers with wrong request ids, cut or overlong BER.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "load_support.h"
#include "oidtree.h"
#include "testkit.h"

namespace {

using testkit::Base64;

using namespace std::chrono_literals;
using namespace std::string_literals;
using loadtest::Outcome;
using loadtest::WalkRecord;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kLoadAgent = "127.0.0.110";  // view of a few hundred variables
constexpr const char* kWalkAgent = "127.0.0.111";  // thousands of variables, killed mid-walk
constexpr const char* kRawAgent = "127.0.0.112";   // answers with chosen bytes

// The view of the community "load": system, interfaces, ip and snmp groups.
const char* const kLoadView =
    "view loadview included .1.3.6.1.2.1.1\n"
    "view loadview included .1.3.6.1.2.1.2\n"
    "view loadview included .1.3.6.1.2.1.4\n"
    "view loadview included .1.3.6.1.2.1.11\n"
    "rocommunity load 127.0.0.0/8 -V loadview\n";

// The view of the community "walk": system and the installed packages, some
// thousands of variables that do not change while the suite runs.
const char* const kWalkView =
    "view walkview included .1.3.6.1.2.1.1\n"
    "view walkview included .1.3.6.1.2.1.25.6\n"
    "rocommunity walk 127.0.0.0/8 -V walkview\n";

testkit::AgentOptions WalkAgentOptions() { return testkit::AgentOptions().SysName("agent-walk").Config(kWalkView); }

constexpr int kLoadClients = 64;
constexpr int kHammerClients = 4;
constexpr int kBurstClients = 100;
// Resident size may grow this much between the two idle points: allocator
// arenas and caches settle during the first minutes of a busy process.
constexpr long kRssToleranceKb = 4096;
// Under the sanitizers freed memory sits in a quarantine and shadow memory
// grows with it, so resident size says nothing there and is only printed.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kCheckResidentSize = false;
#else
constexpr bool kCheckResidentSize = true;
#endif

const char k404Page[] =
    "<HEAD><TITLE>404 Not Found</TITLE></HEAD>\n"
    "<BODY><H1>404 Not Found</H1>\n"
    "The requested URL can not be handled by this server.<P><hr>\n"
    "<strong>Orv Parlane v.0.86 [Linux (x86) personality]</strong>\n"
    "</BODY>\n";
// The same page after a status line, for a request that named its HTTP version.
const std::string k404Reply = std::string("HTTP/1.0 404 Not Found\nContent-Type: text/html\n\n") + k404Page;
const char k401Page[] =
    "HTTP/1.0 401 Unauthorized to access the document\n"
    "Server: Orv Parlane\n"
    "WWW-Authenticate: Basic realm=\"Parlane\"\n"
    "Content-Type: text/html\n"
    "\n"
    "<HTML>\n<HEAD>\n<TITLE>Error</TITLE>\n</HEAD>\n<BODY>\n<H1>Error 401</H1>\n"
    "Unauthorized to access the document\n</BODY>\n</HTML>\n";
const char k500Line[] = "HTTP/1.0 500 Unknown request (client abort?)\n";

// The protected prefix and its only user.
const char kPasswd[] = "operator s3cret\n";
const char kUrlProtection[] = "/BATCH/SNMP_GetNext* operator\n";

const std::vector<std::string> kGetNames = {"sysDescr.0", "sysObjectID.0", "sysUpTime.0", "sysContact.0",
                                            "sysName.0",  "sysLocation.0", "sysServices.0", "ifNumber.0"};

std::string GetRequest(const std::string& agent, const std::string& community) {
  std::string line = "GET /BATCH/SNMP_Get/" + agent + "/";
  for (const std::string& name : kGetNames) line += name + "=&";
  return line + "community=" + community + "\n";
}

std::string WalkRequest(const std::string& agent, const std::string& community, int timeout = 10) {
  return "GET /BATCH/SNMP_Walk/" + agent + "/community=" + community + "&responseTimeout=" +
         std::to_string(timeout) + "\n";
}

// ---------------------------------------------------------------- proxy

// The proxy in a fresh runtime directory with the access files, on free
// ports, forwarding to a port where nothing listens.
class LoadProxy {
 public:
  // maxWorkers 0: the proxy's own bound.
  explicit LoadProxy(bool dropletReload = false, int maxWorkers = 0) : base_(testkit::FreeBasePort()) {
    dir_.write("passwd", kPasswd);
    dir_.write("urlProtection", kUrlProtection);
    dir_.write("hello.txt", "hello\n");
    std::map<std::string, std::string> env{{"BASE_PORT", std::to_string(base_)},
                                           {"HTTP_SRVR_PORT", std::to_string(testkit::FreeBasePort())}};
    if (dropletReload) env.emplace("DROPLET_RELOAD", "1");
    if (maxWorkers > 0) env.emplace("PARLANE_MAX_WORKERS", std::to_string(maxWorkers));
    process_ = std::make_unique<testkit::ProxyProcess>(dir_.path(), env);
    ready_ = process_->WaitForLog("Proxy ready to serve requests.");
  }
  ~LoadProxy() { process_->Stop(); }

  bool Ready() const { return ready_; }
  int Http() const { return base_ + 2; }
  int Rpc() const { return base_ + 1; }
  int Udp() const { return base_; }
  const testkit::RunDir& Dir() const { return dir_; }
  testkit::ProxyProcess& Process() { return *process_; }

 private:
  testkit::RunDir dir_;
  int base_;
  std::unique_ptr<testkit::ProxyProcess> process_;
  bool ready_ = false;
};

// ---------------------------------------------------------------- reference

// What a complete reply must show: the reference walk and the get's pairs.
struct Reference {
  std::vector<WalkRecord> walk;
  std::map<std::string, WalkRecord> byName;
};

// The walk through the proxy, taken before the load.
bool TakeReference(int port, Reference* ref, std::string* why) {
  Outcome o = loadtest::Talk(port, WalkRequest(kLoadAgent, "load"), 30s);
  std::string body;
  if (!loadtest::BatchBody(o.reply, &body)) {
    *why = "no batch reply: " + o.reply.substr(0, 200);
    return false;
  }
  if (!loadtest::ParseWalk(body, &ref->walk, why)) return false;
  for (const WalkRecord& r : ref->walk) ref->byName[r.name] = r;
  return true;
}

// Empty when the walk body agrees with the reference, else the difference.
std::string CheckWalk(const Reference& ref, const std::string& body) {
  std::vector<WalkRecord> records;
  std::string why;
  if (!loadtest::ParseWalk(body, &records, &why)) return "walk: " + why;
  if (records.size() != ref.walk.size())
    return "walk: " + std::to_string(records.size()) + " records, reference " + std::to_string(ref.walk.size());
  for (size_t i = 0; i < records.size(); ++i) {
    const WalkRecord &a = records[i], &b = ref.walk[i];
    if (a.name != b.name || a.type != b.type || !loadtest::SameOrLater(b.type, b.value, a.value))
      return "walk record " + std::to_string(i) + ": [" + a.name + " " + a.type + " " + a.value + "] reference [" +
             b.name + " " + b.type + " " + b.value + "]";
  }
  return "";
}

// Empty when the get body holds every name of kGetNames with its reference value.
std::string CheckGet(const Reference& ref, const std::string& body) {
  std::istringstream in(body);
  std::string name, value;
  for (const std::string& want : kGetNames) {
    if (!std::getline(in, name) || !std::getline(in, value)) return "get: cut before " + want;
    const auto it = ref.byName.find(want);
    if (name != want || it == ref.byName.end() || !loadtest::SameOrLater(it->second.type, it->second.value, value))
      return "get: [" + name + " = " + value + "] for " + want;
  }
  std::string rest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return rest == "\n\n" ? "" : "get: ends with [" + rest + "]";
}

// ---------------------------------------------------------------- tallies

// Counts of one load phase, shared by its client threads.
struct Tally {
  std::atomic<long> requests{0}, gets{0}, walks{0}, refused401{0}, hostile{0};
  std::atomic<long> errors{0};       // incomplete, wrong or late replies
  std::atomic<long> cleanErrors{0};  // complete error replies while droplets reload
  std::atomic<long> cutClosed{0};    // replies cut, with the connection closed
  std::mutex mutex;
  std::vector<std::string> firstErrors;

  void Fail(const std::string& what) {
    ++errors;
    std::lock_guard<std::mutex> lock(mutex);
    if (firstErrors.size() < 8) firstErrors.push_back(what.substr(0, 400));
  }
  std::string Errors() {
    std::lock_guard<std::mutex> lock(mutex);
    std::string all;
    for (const std::string& e : firstErrors) all += "  " + e + "\n";
    return all;
  }
};

// How lenient a phase is with replies that are not the complete, correct one.
enum class Leniency {
  kNone,       // pure load: every reply complete and correct
  kReloading,  // droplets reload: clean error replies and cut-and-closed replies are counted, not failed
};

// Whether a reply has the form of a whole one, right or wrong: the batch
// header and a body that ends the way the service ends it.
bool LooksWhole(const Outcome& o, bool walk) {
  std::string body;
  if (!loadtest::BatchBody(o.reply, &body)) return false;
  std::vector<WalkRecord> records;
  std::string why;
  return walk ? loadtest::ParseWalk(body, &records, &why) : body.ends_with("\n\n\n");
}

bool IsCleanReloadError(const Outcome& o) {
  std::string body;
  if (o.reply == k404Page) return true;  // the droplet was being replaced
  return loadtest::BatchBody(o.reply, &body) && body == "\n\nProxy Configuration Error\n";
}

void JudgeBatchReply(const Reference& ref, const Outcome& o, bool walk, Leniency leniency, Tally& tally) {
  ++tally.requests;
  ++(walk ? tally.walks : tally.gets);
  const std::string kind = walk ? "walk" : "get";
  if (!o.connected) return tally.Fail(kind + ": connection refused");
  if (o.timedOut) return tally.Fail(kind + ": no end after " + std::to_string(o.elapsed.count()) + " ms, got [" +
                                    o.reply.substr(0, 120) + "]");
  std::string body;
  std::string problem = loadtest::BatchBody(o.reply, &body) ? (walk ? CheckWalk(ref, body) : CheckGet(ref, body))
                                                            : kind + ": no batch reply [" + o.reply.substr(0, 120) + "]";
  if (problem.empty()) return;
  problem += " (after " + std::to_string(o.elapsed.count()) + " ms, " +
             (o.reset ? "reset" : o.closedByPeer ? "closed" : "open") + ")";
  if (leniency == Leniency::kReloading) {
    if (IsCleanReloadError(o)) return void(++tally.cleanErrors);
    // Cut, and closed: the client sees the reply end without its closing lines.
    if (o.closedByPeer && !LooksWhole(o, walk)) return void(++tally.cutClosed);
  }
  tally.Fail(problem);
}

// One load client: gets and walks (one walk in four) until the deadline.
void RunLoadClient(int port, const Reference& ref, Clock::time_point until, int seed, Leniency leniency,
                   Tally& tally) {
  for (int i = seed; Clock::now() < until; ++i) {
    const bool walk = i % 4 == 0;
    Outcome o = loadtest::Talk(port, walk ? WalkRequest(kLoadAgent, "load") : GetRequest(kLoadAgent, "load"), 60s);
    JudgeBatchReply(ref, o, walk, leniency, tally);
  }
}

// Requests for the protected prefix that must all get the 401 page.
std::vector<std::string> BadCredentialRequests() {
  const std::string line = std::string("GET /BATCH/SNMP_GetNext/") + kLoadAgent + "/sysDescr.0=&community=load HTTP/1.0\r\n";
  auto with = [&](const std::string& header) { return line + header + "\r\n"; };
  const std::string basic = "Authorization: Basic ";
  return {
      with(""),                                                          // none
      with(basic + Base64("operator:guess") + "\r\n"),                   // wrong password
      with(basic + Base64("intruder:s3cret") + "\r\n"),                  // wrong user
      with(basic + Base64("operator") + "\r\n"),                         // no password
      with(basic + Base64("operator:s3cre") + "\r\n"),                   // password cut short
      with(basic + Base64("operator:s3cret\x01") + "\r\n"),              // one byte more
      with(basic + "!!!!****%%%%\r\n"),                                  // not Base64
      with(basic + "b3BlcmF0b3I6c" + "\r\n"),                            // Base64 cut mid-group
      with(basic + "====\r\n"),                                          // padding only
      with(basic + Base64("operator:") + std::string(1024, 'A') + "\r\n"),  // 1 KB credential
      with(basic + std::string(1024, '/') + "\r\n"),                     // 1 KB of one character
      with(basic + Base64("operator\0:s3cret"s) + "\r\n"),  // NUL in the user
      with("authorization: basic " + Base64("operator:s3cret") + "\r\n"),   // the header name is exact
      with("Authorization: Digest " + Base64("operator:s3cret") + "\r\n"),  // another scheme
      // Without CR LF after the version the headers are not read at all.
      std::string("GET /BATCH/SNMP_GetNext/") + kLoadAgent + "/sysDescr.0= HTTP/1.0\n" + basic +
          Base64("operator:s3cret") + "\r\n\r\n",
  };
}

void RunHammerClient(int port, Clock::time_point until, int seed, Tally& tally) {
  const std::vector<std::string> requests = BadCredentialRequests();
  // Every request at least once, however short the phase.
  for (size_t i = static_cast<size_t>(seed); i < seed + requests.size() || Clock::now() < until; ++i) {
    const std::string& request = requests[i % requests.size()];
    Outcome o = loadtest::Talk(port, request, 60s);
    ++tally.refused401;
    if (o.reply != k401Page || o.timedOut)
      tally.Fail("protected prefix, request " + std::to_string(i % requests.size()) + ": [" + o.reply.substr(0, 200) + "]");
  }
}

// A hostile request and the one answer it must get.
struct HostileRow {
  const char* name;
  std::string request;
  std::string answer;  // the whole reply, or the batch body when bodyOnly
  bool bodyOnly;
};

std::vector<HostileRow> HostileRows() {
  const std::string agent = kLoadAgent;
  const std::string getName = "GET /BATCH/SNMP_Get/" + agent + "/sysName.0=&community=load";
  const std::string sysName = "sysName.0\nagent-load\n\n\n";
  // A request line of exactly n bytes, its newline included, padded in an
  // ignored field.
  auto lineOf = [&](size_t n) { return getName + "&oidFormat=" + std::string(n - getName.size() - 12, 'x') + "\n"; };
  return {
      {"line of 4095 bytes", lineOf(4095), sysName, true},
      {"line of 4096 bytes", lineOf(4096), sysName, true},
      {"line of 8 KB", lineOf(8192), sysName, true},
      {"line of 60 KB", lineOf(60000), sysName, true},
      {"NUL in the fields", getName + "\0&community=wrong"s + "\n", sysName, true},
      {"NULs only", "\0\0\0\0\0\n"s, k500Line, false},
      // The URL's first character stands for the leading '/' and is dropped.
      {"NUL after GET", "GET \0/hello.txt\n"s, "HTTP/1.0 200 Document follows\n\nhello\n", false},
      {"NUL in a file name", "GET /hello.txt\0.gif HTTP/1.0\r\n\r\n"s, k404Reply, false},
      {"password file", "GET /passwd HTTP/1.0\r\n\r\n", k404Reply, false},
      {"protection file", "GET /urlProtection\n", k404Page, false},
      {"password file behind a NUL", "GET /passwd\0.gif HTTP/1.0\r\n\r\n"s, k404Reply, false},
      {"password file behind ./", "GET /./passwd\n", k404Page, false},
      {"password file behind //", "GET //passwd\n", k404Page, false},
      {"dot-dot to the password file", "GET /BATCH/../passwd\n", k404Page, false},
      {"dot-dot out of the directory", "GET /../../../../etc/passwd HTTP/1.0\r\n\r\n", k404Reply, false},
      {"absolute URL of a droplet", "GET http://127.0.0.1/BATCH/SNMP_Get/" + agent + "/sysName.0= HTTP/1.0\r\n\r\n",
       k404Reply, false},
      {"absolute URL of the protected prefix",
       "GET http://127.0.0.1/BATCH/SNMP_GetNext/" + agent + "/sysDescr.0=&community=load\n", k404Page, false},
      {"not GET", "PUT /hello.txt HTTP/1.0\r\n\r\n", k500Line, false},
  };
}

// Datagrams of every size around and above what the proxy keeps.
std::vector<std::string> HostileDatagrams() {
  return {std::string(255, 'u'), std::string(256, 'u'), std::string(257, 'u'),
          "040 " + std::string(300, 'y'), std::string(1024, '\0'), std::string(65000, 'z')};
}

void RunHostileClient(int httpPort, int udpPort, Clock::time_point until, Tally& tally) {
  const std::vector<HostileRow> rows = HostileRows();
  const std::vector<std::string> datagrams = HostileDatagrams();
  // Every row at least once, however short the phase.
  for (size_t i = 0; i < rows.size() || Clock::now() < until; ++i) {
    const HostileRow& row = rows[i % rows.size()];
    testkit::SendDatagram(udpPort, datagrams[i % datagrams.size()]);
    Outcome o = loadtest::Talk(httpPort, row.request, 60s);
    ++tally.hostile;
    std::string got = o.reply;
    if (row.bodyOnly && !loadtest::BatchBody(o.reply, &got)) got = "<no batch reply> " + o.reply.substr(0, 200);
    if (got != row.answer || o.timedOut || o.reply.find("s3cret") != std::string::npos)
      tally.Fail(std::string("hostile ") + row.name + ": [" + got.substr(0, 300) + "]");
  }
}

// ---------------------------------------------------------------- fixture

class LoadFault : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!testkit::HaveNetSnmp()) return;
    agent_ = new testkit::SnmpAgent(kLoadAgent, testkit::AgentOptions().SysName("agent-load").Config(kLoadView));
  }
  static void TearDownTestSuite() {
    delete agent_;
    agent_ = nullptr;
  }
  void SetUp() override {
    if (agent_ == nullptr) GTEST_SKIP() << "net-snmp not installed";
    ASSERT_TRUE(agent_->Ready());
  }

  static testkit::SnmpAgent* agent_;
};

testkit::SnmpAgent* LoadFault::agent_ = nullptr;

// Runs threads of fn(seed) until all return.
void RunThreads(int count, const std::function<void(int)>& fn) {
  std::vector<std::thread> threads;
  for (int i = 0; i < count; ++i) threads.emplace_back(fn, i);
  for (std::thread& t : threads) t.join();
}

void Report(const char* phase, Tally& t, double seconds) {
  std::printf("[%s] %.1f s: %ld requests (%ld gets, %ld walks), %ld protected-prefix refusals, %ld hostile, "
              "%ld errors, %ld clean reload errors, %ld cut and closed\n",
              phase, seconds, t.requests.load(), t.gets.load(), t.walks.load(), t.refused401.load(),
              t.hostile.load(), t.errors.load(), t.cleanErrors.load(), t.cutClosed.load());
}

// ---------------------------------------------------------------- load

// The reference walk is what snmpwalk lists, with the agent's configured values.
void ExpectReferenceMatchesSnmpwalk(const Reference& ref) {
  const std::string theirs =
      testkit::RunCommand(std::string("snmpwalk -v1 -On -m '' -c load ") + kLoadAgent + ":161 .1 2>&1");
  std::vector<std::string> names;
  std::istringstream in(theirs);
  for (std::string line; std::getline(in, line);) {
    if (line.size() > 1 && line[0] == '.' && line.find(" = ") != std::string::npos)
      names.push_back(line.substr(1, line.find(" = ") - 1));
  }
  ASSERT_GT(names.size(), 100u) << theirs.substr(0, 500);
  ASSERT_EQ(ref.walk.size(), names.size());
  int rc = 0;
  OIDTree tree(&rc, PARLANE_RUN_DIR);
  ASSERT_EQ(rc, 0);
  std::vector<char> symbolic(kOidTextSize);
  for (size_t i = 0; i < names.size(); ++i) {
    OidNode* node = nullptr;
    tree.NumToSymOID(names[i].c_str(), symbolic.data(), nullptr, 0, nullptr, &node);
    ASSERT_EQ(ref.walk[i].name, symbolic.data()) << i;
  }
  const std::map<std::string, std::string> configured = {
      {"sysName.0", "agent-load"}, {"sysContact.0", "admin@example.org"}, {"sysLocation.0", "lab"}, {"sysServices.0", "72"}};
  for (const auto& [name, value] : configured) {
    ASSERT_TRUE(ref.byName.count(name)) << name;
    EXPECT_EQ(ref.byName.at(name).value, value) << name;
  }
}

// Waits until the proxy has no connection in service (its descriptors stop
// changing), then reads its figures.
loadtest::ProcFigures IdleFigures(pid_t pid) {
  loadtest::ProcFigures last = loadtest::ReadProcFigures(pid);
  for (int i = 0; i < 50; ++i) {
    std::this_thread::sleep_for(200ms);
    loadtest::ProcFigures now = loadtest::ReadProcFigures(pid);
    if (now.descriptors == last.descriptors && now.threads == last.threads && i >= 4) return now;
    last = now;
  }
  return last;
}

TEST_F(LoadFault, SixtyFourClientsGetCompleteRepliesAndResourcesStayFlat) {
  LoadProxy proxy;
  ASSERT_TRUE(proxy.Ready()) << proxy.Process().Output();
  Reference ref;
  std::string why;
  ASSERT_TRUE(TakeReference(proxy.Http(), &ref, &why)) << why;
  ExpectReferenceMatchesSnmpwalk(ref);
  if (HasFatalFailure()) return;

  const int seconds = loadtest::LoadSeconds();
  const pid_t pid = proxy.Process().pid();
  // Warm-up: every client once through gets and walks, the pool filled.
  Tally warm;
  const auto warmUntil = Clock::now() + std::chrono::seconds(std::max(2, seconds / 5));
  RunThreads(kLoadClients, [&](int seed) { RunLoadClient(proxy.Http(), ref, warmUntil, seed, Leniency::kNone, warm); });
  ASSERT_EQ(warm.errors.load(), 0) << warm.Errors();
  const loadtest::ProcFigures before = IdleFigures(pid);

  Tally tally;
  const auto start = Clock::now();
  const auto until = start + std::chrono::seconds(seconds);
  std::vector<std::thread> others;
  for (int i = 0; i < kHammerClients; ++i)
    others.emplace_back([&, i] { RunHammerClient(proxy.Http(), until, i * 5, tally); });
  others.emplace_back([&] { RunHostileClient(proxy.Http(), proxy.Udp(), until, tally); });
  RunThreads(kLoadClients, [&](int seed) { RunLoadClient(proxy.Http(), ref, until, seed, Leniency::kNone, tally); });
  for (std::thread& t : others) t.join();
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  const loadtest::ProcFigures after = IdleFigures(pid);

  Report("load", tally, elapsed);
  std::printf("[load] before: %s\n[load] after:  %s\n", loadtest::Describe(before).c_str(),
              loadtest::Describe(after).c_str());
  RecordProperty("requests", static_cast<int>(tally.requests.load()));
  RecordProperty("errors", static_cast<int>(tally.errors.load()));

  EXPECT_EQ(tally.errors.load(), 0) << tally.Errors();
  EXPECT_GE(tally.walks.load(), kLoadClients);
  EXPECT_GT(tally.refused401.load(), 0);
  EXPECT_GT(tally.hostile.load(), 0);
  ASSERT_TRUE(proxy.Process().Running()) << proxy.Process().Output();
  EXPECT_EQ(after.descriptors, before.descriptors);
  EXPECT_EQ(after.threads, before.threads);
  if (kCheckResidentSize) {
    EXPECT_LE(after.rssKb - before.rssKb, kRssToleranceKb);
  }

  // The protected prefix does serve its user.
  const std::string right = std::string("GET /BATCH/SNMP_GetNext/") + kLoadAgent +
                            "/sysName.0=&community=load HTTP/1.0\r\nAuthorization: Basic " +
                            Base64("operator:s3cret") + "\r\n\r\n";
  std::string body;
  ASSERT_TRUE(loadtest::BatchBody(loadtest::Talk(proxy.Http(), right).reply, &body));
  EXPECT_EQ(body, "sysLocation.0\nlab\n\n\n");
  EXPECT_EQ(proxy.Process().Stop(SIGTERM), 0) << proxy.Process().Output();
}

// ---------------------------------------------------------------- faults under load

// A walk of the whole MIB whose agent is stopped after the first records:
// the reply ends in the walk's clean "noResponse" ending, and once the agent
// is back the next request works.
void WalkLosingItsAgent(int port, std::unique_ptr<testkit::SnmpAgent>& agent, std::string* problem) {
  // The first records (the droplet sends them in pieces of some 16 KB). On
  // a slow machine the walk may meet one of the phase's reloads before it
  // starts: it then gets the clean reload error and is sent again, as a
  // client would.
  int fd = -1;
  std::string start;
  for (int attempt = 0; attempt < 5; ++attempt) {
    fd = loadtest::Connect("127.0.0.1", port);
    if (fd < 0 || !loadtest::SendAll(fd, WalkRequest(kWalkAgent, "walk", 1))) {
      if (fd >= 0) close(fd);
      *problem = "walk not sent";
      return;
    }
    start = loadtest::ReadUpTo(fd, 8192, 30s);
    Outcome early;
    early.reply = start;
    if (!IsCleanReloadError(early)) break;
    close(fd);
    fd = -1;
    std::this_thread::sleep_for(500ms);
  }
  if (fd < 0) {
    *problem = "walk met a reload five times";
    return;
  }
  // The agent dies in the middle of the walk, without a word.
  kill(agent->pid(), SIGKILL);
  agent.reset();
  Outcome rest = loadtest::ReadToEnd(fd, 60s);
  close(fd);
  // Records, one more empty line, the error word and the line naming its cause.
  std::string body;
  const std::string ending = "noResponse\nNo response from " + std::string(kWalkAgent) + ":161 within 1 s\n";
  std::vector<WalkRecord> records;
  std::string why;
  if (!rest.closedByPeer || !loadtest::BatchBody(start + rest.reply, &body) || !body.ends_with("\n\n\n" + ending) ||
      !loadtest::ParseWalk(body.substr(0, body.size() - ending.size()), &records, &why) || records.size() < 20) {
    *problem = "walk without its agent: closed=" + std::to_string(rest.closedByPeer) + " " + why + " ends [" +
               body.substr(body.size() > 200 ? body.size() - 200 : 0) + "] reply begins [" +
               (start + rest.reply).substr(0, 200) + "]";
    return;
  }
  agent = std::make_unique<testkit::SnmpAgent>(kWalkAgent, WalkAgentOptions());
  if (!agent->Ready()) {
    *problem = "agent did not start again";
    return;
  }
  // The reloads of this phase go on meanwhile: a request that meets one gets
  // its clean error and is sent again, as a client would.
  Outcome again;
  for (int attempt = 0; attempt < 5; ++attempt) {
    again = loadtest::Talk(port, "GET /BATCH/SNMP_Get/" + std::string(kWalkAgent) + "/sysName.0=\n", 60s);
    if (!IsCleanReloadError(again)) break;
    std::this_thread::sleep_for(500ms);
  }
  if (!loadtest::BatchBody(again.reply, &body) || body != "sysName.0\nagent-walk\n\n\n")
    *problem = "after the restart: [" + again.reply + "]";
}

// Nine RPC connections at once: the ninth is closed without a reply, the
// eight others each serve two exchanges.
std::string NineRpcConnections(int port) {
  std::vector<int> fds;
  for (int i = 0; i < 9; ++i) fds.push_back(loadtest::Connect("127.0.0.1", port));
  std::string problem;
  const Outcome ninth = loadtest::ReadToEnd(fds[8], 10s);
  if (fds[8] < 0 || !ninth.closedByPeer || !ninth.reply.empty()) problem += "ninth not refused [" + ninth.reply + "]; ";
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 8; ++i) {
      if (fds[i] < 0 || !loadtest::SendAll(fds[i], "000007Unknown000000")) problem += "rpc " + std::to_string(i) + " unsent; ";
    }
    for (int i = 0; i < 8; ++i) {
      const std::string got = loadtest::ReadUpTo(fds[i], 6, 20s);
      if (got != "000000") problem += "rpc " + std::to_string(i) + " got [" + got + "]; ";
    }
  }
  for (int fd : fds) {
    if (fd >= 0) close(fd);
  }
  return problem;
}

TEST_F(LoadFault, FaultsUnderLoadNeitherCrashNorHangTheProxy) {
  LoadProxy proxy(/*dropletReload=*/true);
  ASSERT_TRUE(proxy.Ready()) << proxy.Process().Output();
  const size_t bigSize = 32u << 20;
  proxy.Dir().write("big.bin", std::string(bigSize, 'b'));
  Reference ref;
  std::string why;
  ASSERT_TRUE(TakeReference(proxy.Http(), &ref, &why)) << why;
  auto walkAgent = std::make_unique<testkit::SnmpAgent>(kWalkAgent, WalkAgentOptions());
  ASSERT_TRUE(walkAgent->Ready());
  const pid_t pid = proxy.Process().pid();
  const loadtest::ProcFigures atStart = loadtest::ReadProcFigures(pid);

  // The read budget of a request is 20 s, so the load lasts past it.
  const int seconds = std::max(loadtest::LoadSeconds(), 30);
  const auto start = Clock::now();
  const auto until = start + std::chrono::seconds(seconds);
  Tally tally;
  std::thread load([&] {
    RunThreads(kLoadClients, [&](int seed) { RunLoadClient(proxy.Http(), ref, until, seed, Leniency::kReloading, tally); });
  });
  auto at = [&](std::chrono::milliseconds offset) { std::this_thread::sleep_until(start + offset); };

  // Three clients send half a request line and fall silent.
  std::vector<std::future<Outcome>> halfLines;
  for (int i = 0; i < 3; ++i) {
    halfLines.push_back(std::async(std::launch::async, [&] {
      int fd = loadtest::Connect("127.0.0.1", proxy.Http());
      loadtest::SendAll(fd, std::string("GET /BATCH/SNMP_Get/") + kLoadAgent + "/sysNa");
      Outcome o = loadtest::ReadToEnd(fd, 60s);
      close(fd);
      return o;
    }));
  }
  // Four clients ask for a large file and never read it.
  std::vector<int> nonReaders;
  for (int i = 0; i < 4; ++i) {
    nonReaders.push_back(loadtest::Connect("127.0.0.1", proxy.Http()));
    loadtest::SendAll(nonReaders.back(), "GET /big.bin\n");
  }
  at(2s);
  std::string walkProblem;
  std::thread walk([&] { WalkLosingItsAgent(proxy.Http(), walkAgent, &walkProblem); });
  at(3s);
  const std::string rpcProblem = NineRpcConnections(proxy.Rpc());
  at(6s);
  ASSERT_EQ(kill(pid, SIGHUP), 0);
  at(8s);
  ASSERT_EQ(kill(pid, SIGHUP), 0);
  at(10s);
  // A new batchget.dll replaces the old one (renamed over it, as an install
  // does), once the second reload has read the directory: a reload that read
  // it after the replacement would take the new file up without a word.
  // Reloads wait for the requests in progress, so on a slow machine the
  // second one may still be waiting at this point.
  auto reloadsDone = [&] {
    const std::string log = proxy.Process().Output();
    size_t count = 0;
    for (size_t pos = log.find("Loading completed"); pos != std::string::npos; pos = log.find("Loading completed", pos + 1))
      ++count;
    return count >= 3;  // the start and the two SIGHUPs
  };
  EXPECT_TRUE(testkit::WaitUntil(reloadsDone, 60s)) << proxy.Process().Output();
  const fs::path droplets = fs::path(proxy.Dir().path()) / "Droplets";
  fs::copy_file(droplets / "batchget.dll", droplets / ".batchget.new", fs::copy_options::overwrite_existing);
  fs::last_write_time(droplets / ".batchget.new", fs::file_time_type::clock::now() + 2s);
  fs::rename(droplets / ".batchget.new", droplets / "batchget.dll");

  walk.join();
  load.join();
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  std::vector<Outcome> halves;
  for (auto& f : halfLines) halves.push_back(f.get());
  // By now each non-reader has lost its reply: what is left to read ends
  // well before the whole file.
  std::vector<size_t> nonReaderBytes;
  std::vector<bool> nonReaderClosed;
  for (int fd : nonReaders) {
    Outcome o = loadtest::ReadToEnd(fd, 20s);
    nonReaderBytes.push_back(o.reply.size());
    nonReaderClosed.push_back(o.closedByPeer);
    close(fd);
  }
  const loadtest::ProcFigures atEnd = IdleFigures(pid);

  Report("faults", tally, elapsed);
  for (const Outcome& o : halves)
    std::printf("[faults] half request line closed after %.1f s with %zu bytes\n", o.elapsed.count() / 1000.0,
                o.reply.size());
  for (size_t i = 0; i < nonReaderBytes.size(); ++i)
    std::printf("[faults] non-reading client %zu: %zu of %zu bytes, closed=%d\n", i, nonReaderBytes[i], bigSize,
                static_cast<int>(nonReaderClosed[i]));
  std::printf("[faults] start: %s\n[faults] end:   %s\n", loadtest::Describe(atStart).c_str(),
              loadtest::Describe(atEnd).c_str());

  ASSERT_TRUE(proxy.Process().Running()) << proxy.Process().Output();
  EXPECT_EQ(tally.errors.load(), 0) << tally.Errors();
  EXPECT_GT(tally.requests.load() - tally.cleanErrors.load() - tally.cutClosed.load(), kLoadClients);
  EXPECT_EQ(walkProblem, "");
  EXPECT_EQ(rpcProblem, "");
  for (const Outcome& o : halves) {
    EXPECT_TRUE(o.closedByPeer && o.reply.empty()) << o.reply;
    EXPECT_GE(o.elapsed, 19s);
    EXPECT_LE(o.elapsed, 40s);
  }
  for (size_t i = 0; i < nonReaderBytes.size(); ++i) {
    EXPECT_TRUE(nonReaderClosed[i]) << "non-reading client " << i;
    EXPECT_LT(nonReaderBytes[i], bigSize) << "non-reading client " << i << " was served whole";
  }
  const std::string log = proxy.Process().Output();
  EXPECT_NE(log.find("Caught SIGHUP (-1). Reloading droplets..."), std::string::npos);
  // The replaced droplet is taken up once no request is in progress.
  EXPECT_TRUE(proxy.Process().WaitForLog("batchget.dll\"", 30s)) << log.substr(log.size() > 3000 ? log.size() - 3000 : 0);
  std::string body;
  ASSERT_TRUE(loadtest::BatchBody(loadtest::Talk(proxy.Http(), GetRequest(kLoadAgent, "load")).reply, &body));
  EXPECT_EQ(CheckGet(ref, body), "");
  EXPECT_EQ(proxy.Process().Stop(SIGTERM), 0) << proxy.Process().Output();
}

// ---------------------------------------------------------------- beyond the queue

// More connections than the workers, the work queue and the listen backlog
// held together (8 + 32 + 16 before), while every worker waits on a silent
// client: the kernel takes each connection at once, and once the silent
// clients' 20 seconds are up every one gets its reply. The pool is held at
// its floor of 8 workers, so that the silent clients take all of them.
TEST_F(LoadFault, ConnectionsBeyondTheWorkQueueWaitTheirTurn) {
  LoadProxy proxy(false, 8);
  ASSERT_TRUE(proxy.Ready()) << proxy.Process().Output();
  Reference ref;
  std::string why;
  ASSERT_TRUE(TakeReference(proxy.Http(), &ref, &why)) << why;
  const pid_t pid = proxy.Process().pid();
  const int idle = IdleFigures(pid).descriptors;
  std::vector<int> silent;
  for (int i = 0; i < 8; ++i) silent.push_back(loadtest::Connect("127.0.0.1", proxy.Http()));
  // Every worker has taken one.
  EXPECT_TRUE(testkit::WaitUntil([&] { return testkit::OpenDescriptors(pid) >= idle + 8; }));

  Tally tally;
  std::mutex mutex;
  std::chrono::milliseconds slowestConnect{0};
  const auto start = Clock::now();
  RunThreads(kBurstClients, [&](int) {
    const auto before = Clock::now();
    const int fd = loadtest::Connect("127.0.0.1", proxy.Http());
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - before);
    {
      std::lock_guard<std::mutex> lock(mutex);
      slowestConnect = std::max(slowestConnect, took);
    }
    Outcome o;
    if (fd >= 0 && loadtest::SendAll(fd, GetRequest(kLoadAgent, "load"))) o = loadtest::ReadToEnd(fd, 90s);
    if (fd >= 0) close(fd);
    JudgeBatchReply(ref, o, false, Leniency::kNone, tally);
  });
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  for (int fd : silent) {
    if (fd >= 0) close(fd);
  }
  Report("beyond the queue", tally, elapsed);
  std::printf("[beyond the queue] slowest connect: %lld ms\n", static_cast<long long>(slowestConnect.count()));
  EXPECT_EQ(tally.errors.load(), 0) << tally.Errors();
  EXPECT_EQ(tally.requests.load(), kBurstClients);
  // A dropped handshake would be retried by the client only after 1, 3, 7,
  // 15 and 31 seconds.
  EXPECT_LT(slowestConnect, 10s);
  ASSERT_TRUE(proxy.Process().Running()) << proxy.Process().Output();
  EXPECT_EQ(proxy.Process().Stop(SIGTERM), 0) << proxy.Process().Output();
}

// ---------------------------------------------------------------- hostile agent

const char kRawName[] = "1.3.6.1.2.1.1.5.0";
const char kRawDescr[] = "1.3.6.1.2.1.1.1.0";

std::string RightAnswer(const loadtest::RawRequest& r) {
  return loadtest::GetResponse(r.community, r.id, 0, 0, {{kRawName, "raw-ok"}});
}

// The right answer with its outer length replaced by the given length octets.
std::string WithOuterLength(const std::string& answer, const std::string& lengthOctets) {
  return answer.substr(0, 1) + lengthOctets + answer.substr(2);  // the answer's own length is one octet
}

// The right answer whose string value claims a length of over 2 GB.
std::string WithHugeValueLength(const loadtest::RawRequest& r) {
  const std::string binding = loadtest::Tlv(0x30, loadtest::BerOid(kRawName) + "\x04\x84\x7f\xff\xff\xff" "raw-ok");
  const std::string pdu = loadtest::Tlv(0xA2, loadtest::BerInteger(r.id) + loadtest::BerInteger(0) +
                                                  loadtest::BerInteger(0) + loadtest::Tlv(0x30, binding));
  return loadtest::Tlv(0x30, loadtest::BerInteger(0) + loadtest::BerOctets(r.community) + pdu);
}

struct AgentRow {
  const char* community;  // selects the row in the agent's script
  const char* service;    // "SNMP_Get" or "SNMP_Walk"
  std::function<std::vector<std::string>(const loadtest::RawRequest&)> answers;
  std::string body;
};

// The error word, then the line that names the cause.
const std::string kNoResponse = "\n\nnoResponse\nNo response from " + std::string(kRawAgent) + ":161 within 1 s\n";

std::vector<AgentRow> AgentRows() {
  using loadtest::RawRequest;
  auto cut = [](size_t keep) {
    return [keep](const RawRequest& r) { return std::vector<std::string>{RightAnswer(r).substr(0, keep)}; };
  };
  return {
      {"right", "SNMP_Get", [](const RawRequest& r) { return std::vector<std::string>{RightAnswer(r)}; },
       "sysName.0\nraw-ok\n\n\n"},
      {"wrongid", "SNMP_Get",
       [](const RawRequest& r) {
         return std::vector<std::string>{loadtest::GetResponse(r.community, r.id + 1, 0, 0, {{kRawName, "x"}})};
       },
       kNoResponse},
      {"strays", "SNMP_Get",
       [](const RawRequest& r) {
         return std::vector<std::string>{loadtest::GetResponse(r.community, r.id - 1, 0, 0, {{kRawName, "old"}}),
                                         loadtest::GetResponse(r.community, r.id + 9, 0, 0, {{kRawName, "new"}}),
                                         "\xff\xff", "", RightAnswer(r)};
       },
       "sysName.0\nraw-ok\n\n\n"},
      {"cut1", "SNMP_Get", cut(1), kNoResponse},
      {"cut2", "SNMP_Get", cut(2), kNoResponse},
      {"cut20", "SNMP_Get", cut(20), kNoResponse},
      {"cutlast", "SNMP_Get",
       [](const RawRequest& r) {
         const std::string a = RightAnswer(r);
         return std::vector<std::string>{a.substr(0, a.size() - 1)};
       },
       kNoResponse},
      {"hugeouter", "SNMP_Get",
       [](const RawRequest& r) { return std::vector<std::string>{WithOuterLength(RightAnswer(r), "\x84\x7f\xff\xff\xff")}; },
       kNoResponse},
      {"longerby1", "SNMP_Get",
       [](const RawRequest& r) {
         const std::string a = RightAnswer(r);
         return std::vector<std::string>{WithOuterLength(a, std::string(1, static_cast<char>(a[1] + 1)))};
       },
       kNoResponse},
      {"hugevalue", "SNMP_Get", [](const RawRequest& r) { return std::vector<std::string>{WithHugeValueLength(r)}; },
       kNoResponse},
      {"empty", "SNMP_Get", [](const RawRequest&) { return std::vector<std::string>{""}; }, kNoResponse},
      {"garbage", "SNMP_Get", [](const RawRequest&) { return std::vector<std::string>{std::string(65000, '\x30')}; },
       kNoResponse},
      {"agenterror", "SNMP_Get",
       [](const RawRequest& r) {
         return std::vector<std::string>{loadtest::GetResponse(r.community, r.id, 2, 1, {{kRawName, "x"}})};
       },
       "\n\nnoSuchName\n\nNo such variable at the agent: sysName.0\n"},
      // A walk whose second answer is cut: the records so far, then the error.
      {"walkcut", "SNMP_Walk",
       [](const RawRequest& r) {
         const std::string first = loadtest::GetResponse(r.community, r.id, 0, 0, {{kRawDescr, "box"}});
         return std::vector<std::string>{r.names == std::vector<std::string>{"1.0"} ? first : first.substr(0, 9)};
       },
       "type\nString\nsysDescr.0\nbox\n\n\n" + kNoResponse.substr(2)},
  };
}

TEST(LoadFaultAgent, WrongRequestIdsAndBrokenBerEndInACleanError) {
  const std::vector<AgentRow> rows = AgentRows();
  testkit::UdpAgent agent(kRawAgent, 161, loadtest::RawAnswers([&rows](const loadtest::RawRequest& r) {
    for (const AgentRow& row : rows) {
      if (r.community == row.community) return row.answers(r);
    }
    return std::vector<std::string>{};
  }));
  ASSERT_TRUE(agent.Listening());
  LoadProxy proxy;
  ASSERT_TRUE(proxy.Ready()) << proxy.Process().Output();
  auto ask = [&](const AgentRow& row) {
    std::string request = std::string("GET /BATCH/") + row.service + "/" + kRawAgent + "/";
    if (std::string(row.service) == "SNMP_Get") request += "sysName.0=&";
    return loadtest::Talk(proxy.Http(), request + "community=" + row.community + "&responseTimeout=1\n", 30s);
  };
  std::vector<std::future<Outcome>> replies;
  for (const AgentRow& row : rows) replies.push_back(std::async(std::launch::async, ask, std::cref(row)));
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].community);
    const Outcome o = replies[i].get();
    std::string body;
    ASSERT_TRUE(loadtest::BatchBody(o.reply, &body)) << o.reply;
    EXPECT_EQ(body, rows[i].body);
    EXPECT_TRUE(o.closedByPeer);
  }
  ASSERT_TRUE(proxy.Process().Running()) << proxy.Process().Output();
  std::string body;
  ASSERT_TRUE(loadtest::BatchBody(ask(rows[0]).reply, &body));
  EXPECT_EQ(body, rows[0].body);
  EXPECT_EQ(proxy.Process().Stop(SIGTERM), 0) << proxy.Process().Output();
}

}  // namespace
