// HTTP request handling of the real host program, over real sockets, in a
// fresh runtime directory on free ports: the 500 line, droplet routing with
// sub-path and query, the response header droplets send, files with and
// without the HTTP/1.0 header, the start page at "/", paths leaving the
// working directory, forwarding to a standard HTTP server on a loopback port
// (and the 404 page when none listens), the access log, the 401 page and the
// protection messages, datagram routing, and clients that connect and say
// nothing.
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "testkit.h"

namespace {

using testkit::Base64;

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const char kReady[] = "Proxy ready to serve requests.";
const char k500[] = "HTTP/1.0 500 Unknown request (client abort?)\n";
const char kNotFoundPage[] =
    "<HEAD><TITLE>404 Not Found</TITLE></HEAD>\n"
    "<BODY><H1>404 Not Found</H1>\n"
    "The requested URL can not be handled by this server.<P><hr>\n"
    "<strong>Orv Parlane v.0.86 [Linux (x86) personality]</strong>\n"
    "</BODY>\n";
// The same page to a request that named an HTTP version.
const std::string kNotFoundReply = std::string("HTTP/1.0 404 Not Found\nContent-Type: text/html\n\n") + kNotFoundPage;
const char k401Page[] =
    "HTTP/1.0 401 Unauthorized to access the document\n"
    "Server: Orv Parlane\n"
    "WWW-Authenticate: Basic realm=\"Parlane\"\n"
    "Content-Type: text/html\n"
    "\n"
    "<HTML>\n<HEAD>\n<TITLE>Error</TITLE>\n</HEAD>\n<BODY>\n<H1>Error 401</H1>\n"
    "Unauthorized to access the document\n</BODY>\n</HTML>\n";
const char kAccept[] = "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*\r\n\r\n";

// ------------------------------------------------------------ small helpers

sockaddr_in Loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// A loopback port on which nothing listens now.
int UnusedPort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = Loopback(0);
  socklen_t len = sizeof a;
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  close(s);
  return ntohs(a.sin_port);
}

int Connect(int port) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = Loopback(port);
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(s);
    return -1;
  }
  return s;
}

// Reads until the peer closes or the time-out passes.
std::string ReceiveAll(int s, std::chrono::milliseconds timeout) {
  std::string out;
  auto end = std::chrono::steady_clock::now() + timeout;
  char buf[8192];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    pollfd p{s, POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    ssize_t n = recv(s, buf, sizeof buf, 0);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

// "%a, %d %b %Y %H:%M:%S %Z" of t in local time, as HTTP dates are written.
std::string LocalDate(time_t t) {
  tm local{};
  localtime_r(&t, &local);
  char text[96];
  return std::string(text, strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S %Z", &local));
}

// Seconds since the epoch of a date written as above (the zone ignored).
time_t ParseLocalDate(const std::string& date) {
  tm t{};
  if (strptime(date.c_str(), "%a, %d %b %Y %H:%M:%S", &t) == nullptr) return -1;
  t.tm_isdst = -1;
  return mktime(&t);
}

// The "[name] " tag the proxy puts before a loopback client's URL: the
// reverse lookup of 127.0.0.1, or nothing when it has no name.
std::string LoopbackPeerTag() {
  sockaddr_in a = Loopback(0);
  char host[NI_MAXHOST];
  if (getnameinfo(reinterpret_cast<sockaddr*>(&a), sizeof a, host, sizeof host, nullptr, 0, NI_NAMEREQD) != 0)
    return "";
  std::string tag = "[";
  tag.append(host).append("] ");
  return tag;
}

// The value of a header line "name: value" (name compared exactly), or
// "<absent>".
std::string HeaderValue(const std::string& reply, const std::string& name) {
  size_t end = reply.find("\n\n");
  std::string head = reply.substr(0, end);
  std::string key = "\n" + name + ": ";
  size_t at = head.find(key);
  if (at == std::string::npos) return "<absent>";
  at += key.size();
  return head.substr(at, head.find('\n', at) - at);
}

// A scripted standard HTTP server on a loopback port: for each connection it
// records the request (up to the blank line), sends the next reply and closes.
class ScriptedHttpServer {
 public:
  explicit ScriptedHttpServer(std::vector<std::string> replies) : replies_(std::move(replies)) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a = Loopback(0);
    socklen_t len = sizeof a;
    bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listener_, 4);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  ~ScriptedHttpServer() {
    stop_ = true;
    thread_.join();
    close(listener_);
  }
  int port() const { return port_; }
  // The requests received so far (safe to read once the replies came back).
  std::vector<std::string> requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

 private:
  void Run() {
    for (const std::string& reply : replies_) {
      int c = -1;
      while (!stop_ && c < 0) {
        pollfd p{listener_, POLLIN, 0};
        if (poll(&p, 1, 100) > 0) c = accept(listener_, nullptr, nullptr);
      }
      if (c < 0) return;
      std::string request;
      char ch;
      pollfd p{c, POLLIN, 0};
      while (request.find("\r\n\r\n") == std::string::npos && poll(&p, 1, 5000) > 0 && recv(c, &ch, 1, 0) == 1)
        request.push_back(ch);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(request);
      }
      send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
      close(c);
    }
  }

  std::vector<std::string> replies_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

// ------------------------------------------------------------ fixture

class HttpProcessTest : public testing::Test {
 protected:
  void SetUp() override {
    // Only the droplets a test adds: none of the runtime directory's own.
    for (const fs::directory_entry& e : fs::directory_iterator(fs::path(dir_.path()) / "Droplets")) fs::remove(e);
    dir_.write("hello.txt", "hello\n");
  }
  // Starts ./parlane on a free base port and waits for readiness. Requests
  // the proxy cannot serve go to a port where nothing listens unless env
  // names another.
  testkit::ProxyProcess& Start(std::map<std::string, std::string> env = {}) {
    base_ = testkit::FreeBasePort();
    env.emplace("BASE_PORT", std::to_string(base_));
    env.emplace("HTTP_SRVR_PORT", std::to_string(UnusedPort()));
    proxy_ = std::make_unique<testkit::ProxyProcess>(dir_.path(), env);
    EXPECT_TRUE(proxy_->WaitForLog(kReady)) << proxy_->Output();
    return *proxy_;
  }
  std::string Exchange(const std::string& request) { return testkit::HttpExchange(base_ + 2, request); }

  testkit::RunDir dir_{testkit::RunDir::Droplets::none};
  int base_ = 0;
  std::unique_ptr<testkit::ProxyProcess> proxy_;
};

// ------------------------------------------------------------ request lines

TEST_F(HttpProcessTest, OnlyGetRequestsAreServed) {
  Start();
  const char* refused[] = {"POST /x HTTP/1.0\r\n\r\n", "HEAD /hello.txt HTTP/1.0\r\n\r\n", "GE\n", "GET\n",
                           "get /hello.txt\n"};
  for (const char* request : refused) {
    SCOPED_TRACE(request);
    EXPECT_EQ(Exchange(request), k500);
  }
  EXPECT_EQ(Exchange("GET /hello.txt\n"), "HTTP/1.0 200 Document follows\n\nhello\n");
}

struct RouteCase {
  const char* request;
  const char* reply;  // the droplet's line, or null for no droplet (the 404 reply)
};

TEST_F(HttpProcessTest, DropletsGetTheSubPathAndQuery) {
  dir_.addTestDroplet("http_batchget");
  dir_.addTestDroplet("http_snmpmib");
  Start();
  const RouteCase cases[] = {
      {"GET /BATCH/SNMP_Get/a/b?c=d HTTP/1.0\r\n\r\n",
       "droplet=[/BATCH/SNMP_Get] subPath=[a/b] query=[c=d] port=[1998]\n"},
      {"GET /SNMP/MIB?host=x HTTP/1.0\r\n\r\n", "droplet=[/SNMP/MIB] subPath=[] query=[host=x] port=[1998]\n"},
      {"GET /SNMP/MIB HTTP/1.0\r\n\r\n", "droplet=[/SNMP/MIB] subPath=[] query=[] port=[1998]\n"},
      {"GET /SNMP/MIB\n", "droplet=[/SNMP/MIB] subPath=[] query=[] port=[1998]\n"},
      // The client library's request: no " HTTP/1.0", a bare newline.
      {"GET /BATCH/SNMP_Get/127.0.0.2/1.3.6.1.2.1.1.1.0?community=public&agentPort=161\n",
       "droplet=[/BATCH/SNMP_Get] subPath=[127.0.0.2/1.3.6.1.2.1.1.1.0] query=[community=public&agentPort=161] "
       "port=[1998]\n"},
      {"GET /BATCH/SNMP_Get/x?y?z HTTP/1.0\r\n\r\n", "droplet=[/BATCH/SNMP_Get] subPath=[x?y] query=[z] port=[1998]\n"},
      {"GET /BATCH/SNMP_Get HTTP/1.0\r\n\r\n", "droplet=[/BATCH/SNMP_Get] subPath=[] query=[] port=[1998]\n"},
      // " HTTP/1.0" and a bare newline: the same arguments.
      {"GET /BATCH/SNMP_Get/a/b?c=d HTTP/1.0\n", "droplet=[/BATCH/SNMP_Get] subPath=[a/b] query=[c=d] port=[1998]\n"},
      // Names that only look alike are no droplet's.
      {"GET /SNMP/MIBX HTTP/1.0\r\n\r\n", nullptr},
      {"GET /SNMP HTTP/1.0\r\n\r\n", nullptr},
      {"GET /snmp/mib HTTP/1.0\r\n\r\n", nullptr},
  };
  for (const RouteCase& c : cases) {
    SCOPED_TRACE(c.request);
    std::string reply = Exchange(c.request);
    if (c.reply == nullptr) {
      EXPECT_EQ(reply, kNotFoundReply);
    } else {
      EXPECT_EQ(reply, std::string("HTTP/1.0 200 OK\n\n") + c.reply);
    }
  }
}

TEST_F(HttpProcessTest, DropletsSendTheResponseHeaderOfTheirContentType) {
  dir_.addTestDroplet("http_snmpmib");
  Start();
  const struct {
    int type;
    const char* contentType;
  } cases[] = {{0, "text/html"}, {1, "x-world/x-vrml"}, {2, "text/x-www-form-urlencoded"}, {7, "<absent>"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    std::string reply = Exchange("GET /SNMP/MIB?mime=" + std::to_string(c.type) + " HTTP/1.0\r\n\r\n");
    EXPECT_EQ(reply.rfind("HTTP/1.0 200 OK\n", 0), 0u) << reply;
    EXPECT_EQ(HeaderValue(reply, "Content-type"), c.contentType) << reply;
    std::string date = HeaderValue(reply, "Date");
    EXPECT_NE(ParseLocalDate(date), -1) << reply;
    EXPECT_EQ(HeaderValue(reply, "Last-Modified"), date) << reply;
    // Made for this request: never to be taken from a cache.
    EXPECT_EQ(HeaderValue(reply, "Expires"), date) << reply;
    EXPECT_NE(reply.find("\nExpires: " + date + "\nCache-Control: no-store\n"
                         "Server: Parlane v.0.86 [Linux (x86) MT personality]\n\ndroplet=[/SNMP/MIB]"),
              std::string::npos)
        << reply;
  }
}

// ------------------------------------------------------------ files

TEST_F(HttpProcessTest, FilesComeWithTheHeaderOnlyForHttp10) {
  std::string picture = "GIF89a";
  for (int i = 0; i < 700; ++i) picture += static_cast<char>(i % 256);  // NULs included, several pieces
  dir_.write("icons/pic.gif", picture);
  time_t modified = time(nullptr) - 86400 * 400;
  fs::last_write_time(fs::path(dir_.path()) / "icons/pic.gif",
                      fs::file_time_type::clock::now() - std::chrono::seconds(time(nullptr) - modified));
  Start();

  std::string reply = Exchange("GET /icons/pic.gif HTTP/1.0\r\nUser-Agent: test\r\n\r\n");
  ASSERT_EQ(reply.rfind("HTTP/1.0 200 Document follows\nDate: ", 0), 0u) << reply;
  size_t body = reply.find("\n\n");
  ASSERT_NE(body, std::string::npos);
  std::string head = reply.substr(0, body + 1);
  std::regex lines(
      "HTTP/1.0 200 Document follows\n"
      "Date: [^\n]+\n"
      "Server: Parlane v.0.86 \\[Linux \\(x86\\) MT personality\\]\n"
      "Content-type: image/gif\n"
      "Last-modified: ([^\n]+)\n"
      "Content-length: ([0-9]+)\n");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(head, m, lines)) << head;
  EXPECT_EQ(m[1].str(), LocalDate(ParseLocalDate(m[1].str())));
  EXPECT_LE(std::abs(ParseLocalDate(m[1].str()) - modified), 1) << m[1].str();
  EXPECT_EQ(m[2].str(), std::to_string(picture.size()));
  EXPECT_EQ(reply.substr(body + 2), picture);

  // Not a ".gif": no content type.
  std::string text = Exchange("GET /hello.txt HTTP/1.0\r\n\r\n");
  EXPECT_EQ(HeaderValue(text, "Content-type"), "<absent>") << text;
  EXPECT_EQ(HeaderValue(text, "Content-length"), "6") << text;
  EXPECT_NE(text.find("\n\nhello\n"), std::string::npos) << text;

  // Without " HTTP/1.0": the status line and an empty line only.
  EXPECT_EQ(Exchange("GET /icons/pic.gif\n"), "HTTP/1.0 200 Document follows\n\n" + picture);
  // " HTTP/1.0" and a bare newline: a file request reads it as HTTP/1.0.
  std::string bare = Exchange("GET /hello.txt HTTP/1.0\n\n");
  EXPECT_EQ(HeaderValue(bare, "Content-length"), "6") << bare;
}

TEST_F(HttpProcessTest, TheRootServesTheStartPage) {
  Start();
  // Without the file (the runtime directory ships one): as any missing file.
  std::filesystem::remove(dir_.path() + "/index.html");
  EXPECT_EQ(Exchange("GET / HTTP/1.0\r\n\r\n"), kNotFoundReply);
  const std::string page = "<html><body>start</body></html>\n";
  dir_.write("index.html", page);
  const std::string requests[] = {"GET / HTTP/1.1\r\nHost: x\r\n\r\n", "GET /?agent=127.0.0.2&timeout=5 HTTP/1.0\r\n\r\n"};
  for (const std::string& request : requests) {
    SCOPED_TRACE(request);
    std::string reply = Exchange(request);
    EXPECT_EQ(reply.rfind("HTTP/1.0 200 Document follows\n", 0), 0u) << reply;
    EXPECT_EQ(HeaderValue(reply, "Content-length"), std::to_string(page.size())) << reply;
    EXPECT_TRUE(reply.ends_with("\n\n" + page)) << reply;
  }
  EXPECT_EQ(Exchange("GET /\n"), "HTTP/1.0 200 Document follows\n\n" + page);
}

TEST_F(HttpProcessTest, PathsLeavingTheWorkingDirectoryAreNeverOpened) {
  dir_.write("sub/inside.txt", "inside\n");
  std::string runDirName = fs::path(dir_.path()).filename().string();
  Start();
  EXPECT_EQ(Exchange("GET /sub/inside.txt\n"), "HTTP/1.0 200 Document follows\n\ninside\n");
  const std::string refused[] = {
      "GET /sub/../hello.txt HTTP/1.0\r\n\r\n",
      "GET /../" + runDirName + "/hello.txt HTTP/1.0\r\n\r\n",
      "GET /sub/.. HTTP/1.0\r\n\r\n",
      "GET /.. HTTP/1.0\r\n\r\n",
      "GET /sub HTTP/1.0\r\n\r\n",  // a directory is no file
  };
  for (const std::string& request : refused) {
    SCOPED_TRACE(request);
    EXPECT_EQ(Exchange(request), kNotFoundReply);
  }
  EXPECT_EQ(Exchange("GET /sub/../hello.txt\n"), kNotFoundPage);
}

// ------------------------------------------------------------ forwarding

TEST_F(HttpProcessTest, NothingListeningOnTheStandardPortGivesThe404Page) {
  Start();
  // A status line for every request that names a version; the bare page for
  // one that does not.
  EXPECT_EQ(Exchange("GET /missing.html HTTP/1.0\r\n\r\n"), kNotFoundReply);
  EXPECT_EQ(Exchange("GET /missing.html HTTP/1.1\r\nHost: x\r\n\r\n"), kNotFoundReply);
  EXPECT_EQ(Exchange("GET /missing.html HTTP/1.0\n\n"), kNotFoundReply);
  EXPECT_EQ(Exchange("GET /missing.html\n"), kNotFoundPage);
  // curl takes it as an HTTP reply (it refuses one without a status line).
  if (!fs::exists("/usr/bin/curl")) GTEST_SKIP() << "curl is not installed";
  int status = -1;
  std::string shown = testkit::RunCommand(
      "curl -sv http://127.0.0.1:" + std::to_string(base_ + 2) + "/missing.html 2>&1", &status);
  EXPECT_EQ(status, 0) << shown;
  EXPECT_NE(shown.find("< HTTP/1.0 404 Not Found"), std::string::npos) << shown;
  EXPECT_NE(shown.find("<BODY><H1>404 Not Found</H1>"), std::string::npos) << shown;
}

TEST_F(HttpProcessTest, UnknownUrlsAreRelayedFromTheStandardServer) {
  ScriptedHttpServer server({
      // A length: the body is cut there.
      "HTTP/1.0 200 OK\r\nContent-Length: 11\r\nX-Test: yes\r\n\r\nhello worldEXTRA",
      // No length: the body runs to the server's close.
      "HTTP/1.0 200 OK\r\nX-Test: no-length\r\n\r\nall of it\n",
      // An error page is relayed as it is.
      "HTTP/1.0 404 Not Found\r\nContent-length: 4\r\n\r\ngone",
  });
  Start({{"HTTP_SRVR_PORT", std::to_string(server.port())}});
  EXPECT_EQ(Exchange("GET /nothing/here?q=1 HTTP/1.0\r\nUser-Agent: test\r\n\r\n"),
            "HTTP/1.0 200 OK\r\nContent-Length: 11\r\nX-Test: yes\r\n\nhello world");
  EXPECT_EQ(Exchange("GET /other\n"), "HTTP/1.0 200 OK\r\nX-Test: no-length\r\n\nall of it\n");
  EXPECT_EQ(Exchange("GET /gone HTTP/1.0\n\n"), "HTTP/1.0 404 Not Found\r\nContent-length: 4\r\n\ngone");
  std::vector<std::string> requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  // The request line as received, ending in CR LF, and the proxy's own Accept
  // line; the client's headers are not passed on.
  EXPECT_EQ(requests[0], std::string("GET /nothing/here?q=1 HTTP/1.0\r\n") + kAccept);
  EXPECT_EQ(requests[1], std::string("GET /other\r\n") + kAccept);
  EXPECT_EQ(requests[2], std::string("GET /gone HTTP/1.0\r\n") + kAccept);
}

TEST_F(HttpProcessTest, UnknownUrlsAreServedByPythonsHttpServer) {
  if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "python3 is not installed";
  dir_.write("web/only-on-the-web-server.txt", "served by python\n");
  int port = UnusedPort();
  testkit::ProxyProcess web(dir_.path() + "/web", {},
                            {"/usr/bin/python3", "-m", "http.server", std::to_string(port), "--bind", "127.0.0.1"});
  auto until = std::chrono::steady_clock::now() + 10s;
  while (!testkit::TcpPortOpen(port) && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(testkit::TcpPortOpen(port)) << web.Output();
  Start({{"HTTP_SRVR_PORT", std::to_string(port)}});

  std::string reply = Exchange("GET /only-on-the-web-server.txt HTTP/1.0\r\n\r\n");
  EXPECT_EQ(reply.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << reply;
  EXPECT_NE(reply.find("\r\nContent-Length: 17\r\n"), std::string::npos) << reply;
  EXPECT_TRUE(reply.ends_with("\r\n\nserved by python\n")) << reply;
  std::string missing = Exchange("GET /not-anywhere.txt HTTP/1.0\r\n\r\n");
  EXPECT_EQ(missing.rfind("HTTP/1.0 404 ", 0), 0u) << missing;
  EXPECT_TRUE(missing.ends_with("</html>\n")) << missing;
  EXPECT_EQ(web.Stop(), 128 + 15);
}

// ------------------------------------------------------------ access log

TEST_F(HttpProcessTest, AccessLogShowsThePeerAndTheUrl) {
  dir_.addTestDroplet("http_batchget");
  Start();
  Exchange("GET /hello.txt HTTP/1.0\r\n\r\n");                 // 26 characters: whole
  Exchange("GET /BATCH/SNMP_Get/abcdefghi HTTP/1.0\r\n\r\n");  // 40 characters: cut
  Exchange("GET /abcdefghijklmno HTTP/1.0\r\n\r\n");           // 31 characters: cut
  Exchange("GET /a/b?c\n");                                   // no " HTTP/1.0"
  Exchange("POST /x HTTP/1.0\r\n\r\n");                        // not logged
  std::string tag = LoopbackPeerTag();
  std::string log = dir_.read("http.log");
  std::regex stamp("\\[\\d\\d/\\d\\d/\\d\\d-\\d\\d:\\d\\d:\\d\\d\\] ");
  std::vector<std::string> urls;
  std::string::size_type at = 0;
  for (std::string::size_type end; (end = log.find('\n', at)) != std::string::npos; at = end + 1) {
    std::string line = log.substr(at, end - at);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(line, m, stamp) && m.position(0) == 0) << line;
    std::string rest = m.suffix();
    ASSERT_EQ(rest.rfind(tag, 0), 0u) << line;
    urls.push_back(rest.substr(tag.size()));
  }
  EXPECT_EQ(urls, (std::vector<std::string>{"/hello.txt", "/BATCH/SNMP_Get/abcde...", "/abcdefghijklmno...", "/a/b?c"}))
      << log;
}

// ------------------------------------------------------------ access control

TEST_F(HttpProcessTest, ProtectedUrlsNeedTheirUsersCredential) {
  dir_.addTestDroplet("http_batchget");
  dir_.addTestDroplet("http_snmpmib");
  const std::string longPassword(60, 'p');
  dir_.write("passwd", "# users\noperator secret\nlonguser " + longPassword + "\n");
  dir_.write("urlProtection",
             "# protected pages\n"
             "\n"
             "/SNMP/MIB* operator\n"
             "/BATCH/SNMP_Get*private operator\n"
             "*/x user\n"
             "/a*b*c user\n"
             "/nostar user\n"
             "/BATCH/SNMP_Get*long longuser\n");
  testkit::ProxyProcess& proxy = Start();
  std::string out = proxy.Output();
  EXPECT_NE(out.find("] Invalid line 5 (file: urlProtection) [star at the beginning of a line]\n"), std::string::npos)
      << out;
  EXPECT_NE(out.find("] Invalid line 6 (file: urlProtection) [too many stars]\n"), std::string::npos) << out;
  EXPECT_NE(out.find("] Invalid line 7 (file: urlProtection) [missing star]\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("Security disabled"), std::string::npos) << out;

  const std::string right = "Authorization: Basic " + Base64("operator:secret") + "\r\n";
  const std::string wrong = "Authorization: Basic " + Base64("operator:guess") + "\r\n";
  // Right, but 92 characters long.
  const std::string tooLong = "Authorization: Basic " + Base64("longuser:" + longPassword) + "\r\n";
  // What Chromium sends after the challenge: HTTP/1.1 and its headers, the
  // credential among them.
  auto chromium = [&](const std::string& credential) {
    return "GET /SNMP/MIB?host=x HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(base_ + 2) +
           "\r\nConnection: keep-alive\r\nCache-Control: max-age=0\r\n" + credential +
           "Upgrade-Insecure-Requests: 1\r\n"
           "User-Agent: Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
           "HeadlessChrome/120.0.0.0 Safari/537.36\r\n"
           "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,image/apng,*/*;"
           "q=0.8,application/signed-exchange;v=b3;q=0.7\r\n"
           "Accept-Encoding: gzip, deflate, br\r\nAccept-Language: en-US,en;q=0.9\r\n\r\n";
  };
  const struct {
    const char* name;
    std::string request;
    bool allowed;
  } cases[] = {
      {"no credential", "GET /SNMP/MIB?host=x HTTP/1.0\r\n\r\n", false},
      {"right password", "GET /SNMP/MIB?host=x HTTP/1.0\r\nHost: y\r\n" + right + "\r\n", true},
      {"wrong password", "GET /SNMP/MIB?host=x HTTP/1.0\r\n" + wrong + "\r\n", false},
      {"credential over 63 characters", "GET /BATCH/SNMP_Get/long HTTP/1.0\r\n" + tooLong + "\r\n", false},
      // Without CR LF after " HTTP/1.0" the headers are not read.
      {"bare newline hides the credential", "GET /SNMP/MIB HTTP/1.0\n" + right + "\r\n", false},
      {"no credential, suffix absent", "GET /BATCH/SNMP_Get/public HTTP/1.0\r\n\r\n", true},
      {"no credential, suffix present", "GET /BATCH/SNMP_Get/private HTTP/1.0\r\n\r\n", false},
      {"right password, suffix present", "GET /BATCH/SNMP_Get/private HTTP/1.0\r\n" + right + "\r\n", true},
      {"Chromium before the challenge", chromium(""), false},
      {"Chromium after the challenge", chromium(right), true},
      {"Chromium with a wrong password", chromium(wrong), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string reply = Exchange(c.request);
    if (c.allowed) {
      EXPECT_EQ(reply.rfind("HTTP/1.0 200 OK\n\ndroplet=[", 0), 0u) << reply;
    } else {
      EXPECT_EQ(reply, k401Page);
    }
  }
  // Files are never protected.
  EXPECT_EQ(Exchange("GET /hello.txt\n"), "HTTP/1.0 200 Document follows\n\nhello\n");
}

TEST_F(HttpProcessTest, WithoutPasswordFileSecurityIsDisabled) {
  dir_.addTestDroplet("http_snmpmib");
  dir_.write("urlProtection", "/SNMP/MIB* operator\n");
  testkit::ProxyProcess& proxy = Start();
  std::string out = proxy.Output();
  EXPECT_NE(out.find("] Unable to read file 'passwd'\n"), std::string::npos) << out;
  EXPECT_NE(out.find("] WARNING: Security disabled.\n"), std::string::npos) << out;
  EXPECT_EQ(Exchange("GET /SNMP/MIB\n"), "HTTP/1.0 200 OK\n\ndroplet=[/SNMP/MIB] subPath=[] query=[] port=[1998]\n");
}

// ------------------------------------------------------------ datagrams

TEST_F(HttpProcessTest, DatagramsAreRoutedToTheYellowPagesDroplet) {
  dir_.addTestDroplet("test_ypserver");
  testkit::ProxyProcess& proxy = Start();
  testkit::SendDatagram(base_, "040 text");
  EXPECT_TRUE(proxy.WaitForLog("] YP_Server got [text] query [(null)]\n")) << proxy.Output();
  testkit::SendDatagram(base_, "041 text");
  EXPECT_TRUE(proxy.WaitForLog("] Received unknown UDP message [41-text]\n")) << proxy.Output();
  testkit::SendDatagram(base_, "where is agent-a?");
  EXPECT_TRUE(proxy.WaitForLog("] YP_Server got [where is agent-a?] query [(null)]\n")) << proxy.Output();
  testkit::SendDatagram(base_, "040");
  EXPECT_TRUE(proxy.WaitForLog("] YP_Server got [] query [(null)]\n")) << proxy.Output();
  // Connections reach it too, as any URL droplet.
  EXPECT_EQ(Exchange("GET /HTTP/YP_Server/x?y HTTP/1.0\r\n\r\n"), "HTTP/1.0 200 OK\n\nyp server\n");
}

TEST_F(HttpProcessTest, DatagramsWithoutTheYellowPagesDropletAreDropped) {
  testkit::ProxyProcess& proxy = Start();
  testkit::SendDatagram(base_, "040 nobody");
  testkit::SendDatagram(base_, "042 marker");
  EXPECT_TRUE(proxy.WaitForLog("] Received unknown UDP message [42-marker]\n")) << proxy.Output();
  EXPECT_EQ(Exchange("GET /hello.txt\n"), "HTTP/1.0 200 Document follows\n\nhello\n");
  EXPECT_TRUE(proxy.Running());
}

// ------------------------------------------------------------ silent clients

TEST_F(HttpProcessTest, SilentClientsLoseTheirWorkerAfterTheReadTimeOut) {
  // Eight clients take every worker (the pool may not grow here) and say
  // nothing (one sends half a line).
  Start({{"PARLANE_MAX_WORKERS", "8"}});
  std::vector<int> silent;
  for (int i = 0; i < 8; ++i) {
    int s = Connect(base_ + 2);
    ASSERT_GE(s, 0);
    silent.push_back(s);
  }
  send(silent[0], "GET /hel", 8, MSG_NOSIGNAL);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(testkit::HttpExchange(base_ + 2, "GET /hello.txt\n", 60s), "HTTP/1.0 200 Document follows\n\nhello\n");
  EXPECT_GE(std::chrono::steady_clock::now() - start, 15s) << "the request was served before the workers were free";
  for (int s : silent) {
    EXPECT_EQ(ReceiveAll(s, 5s), "") << "a silent client gets no reply, only the close";
    close(s);
  }
  EXPECT_TRUE(proxy_->Running());
}

}  // namespace
