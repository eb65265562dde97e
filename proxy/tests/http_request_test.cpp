// The request side of the HTTP handling, without a server: which lines are
// GET requests, how a request line splits into access-log text, droplet name,
// sub-path, query, file path and forwarded line, which paths are refused, and
// how a client's request line and headers are read from a socket (credential,
// blank-line rules, bounds, and nothing read beyond the header).
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "Proxy.h"
#include "ProxyHttp.h"
#include "testkit.h"

namespace {

// ------------------------------------------------------------ GET or not

struct GetCase {
  const char* line;
  bool get;
};
const GetCase kGetCases[] = {
    {"GET /x HTTP/1.0\r\n", true},
    {"GET \n", true},              // four bytes: an empty URL
    {"GET /x", true},              // the stream ended before a newline
    {"POST /x HTTP/1.0\r\n", false},
    {"GE\n", false},               // too short
    {"GET\r\n", false},            // too short once the line end is left out
    {"get /x\n", false},           // the method is case-sensitive
    {"GET\t/x\n", false},
    {"", false},
};

TEST(HttpRequestLine, OnlyGetIsServed) {
  for (const GetCase& c : kGetCases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(IsGetRequest(c.line), c.get);
  }
}

// ------------------------------------------------------------ splitting

struct SplitCase {
  const char* line;
  const char* logText;
  const char* dropletName;
  const char* subPath;
  const char* query;
  bool http10ForDroplet;
  const char* filePath;
  bool http10ForFile;
};
const SplitCase kSplitCases[] = {
    {"GET /BATCH/SNMP_Get/a/b?c=d HTTP/1.0\r\n", "/BATCH/SNMP_Get/a/b?c...", "/BATCH/SNMP_Get", "a/b", "c=d", true,
     "./BATCH/SNMP_Get/a/b?c=d", true},
    {"GET /SNMP/MIB?host=x HTTP/1.0\r\n", "/SNMP/MIB?host=x...", "/SNMP/MIB", "", "host=x", true,
     "./SNMP/MIB?host=x", true},
    {"GET /SNMP/MIB HTTP/1.0\r\n", "/SNMP/MIB", "/SNMP/MIB", "", "", true, "./SNMP/MIB", true},
    // Browsers send HTTP/1.1: the version never reaches the droplet's query,
    // and the request gets headers like an HTTP/1.0 one.
    {"GET /SNMP/MIB?Host=h HTTP/1.1\r\n", "/SNMP/MIB?Host=h...", "/SNMP/MIB", "", "Host=h", true,
     "./SNMP/MIB?Host=h", true},
    {"GET /icons/a.gif HTTP/1.1\r\n", "/icons/a.gif", "/icons/a.gif", "", "", true, "./icons/a.gif", true},
    // Not a version: kept as part of the URL.
    {"GET /SNMP/MIB?Host=h HTTP/x\r\n", "/SNMP/MIB?Host=h HTTP/x", "/SNMP/MIB", "", "Host=h HTTP/x", false,
     "./SNMP/MIB?Host=h", false},
    // The client library's form: no " HTTP/1.0", a bare newline.
    {"GET /BATCH/SNMP_Walk/host/1.3.6?community=public\n", "/BATCH/SNMP_Walk/host...", "/BATCH/SNMP_Walk",
     "host/1.3.6", "community=public", false, "./BATCH/SNMP_Walk/host/1.3.6?community=public", false},
    // Without a line end or a blank the URL is looked up whole; the line end is
    // never part of the droplet name.
    {"GET /SNMP/MIB\n", "/SNMP/MIB", "/SNMP/MIB", "", "", false, "./SNMP/MIB", false},
    // " HTTP/1.0" with a bare newline: a droplet request without headers, a
    // file request with them.
    {"GET /BATCH/SNMP_Get/a/b?c=d HTTP/1.0\n", "/BATCH/SNMP_Get/a/b?c...", "/BATCH/SNMP_Get", "a/b", "c=d", false,
     "./BATCH/SNMP_Get/a/b?c=d", true},
    // The sub-path ends at the last '?'.
    {"GET /BATCH/SNMP_Get/x?y?z HTTP/1.0\r\n", "/BATCH/SNMP_Get/x?y?z...", "/BATCH/SNMP_Get", "x?y", "z", true,
     "./BATCH/SNMP_Get/x?y?z", true},
    {"GET /BATCH/SNMP_Get/ HTTP/1.0\r\n", "/BATCH/SNMP_Get/...", "/BATCH/SNMP_Get", "", "", true,
     "./BATCH/SNMP_Get/", true},
    // A '?' before the second '/' ends the name; the rest is all query.
    {"GET /a?b/c HTTP/1.0\r\n", "/a?b/c", "/a", "", "b/c", true, "./a?b/c", true},
    // A blank ends the name: no sub-path, no query.
    {"GET /a/b c\n", "/a/b c", "/a/b", "", "", false, "./a/b", false},
    // An absolute URL never names a droplet.
    {"GET http://host/x/y HTTP/1.0\r\n", "http://host/x/y", "http://host/x/y", "", "", true,
     "./ttp://host/x/y", true},
    {"GET /hello.txt\n", "/hello.txt", "/hello.txt", "", "", false, "./hello.txt", false},
    {"GET \n", "", "", "", "", false, "./", false},
    // The root, alone or with a query (the start page's form), is the start
    // page; a path below it is not.
    {"GET / HTTP/1.1\r\n", "/", "/", "", "", true, "./index.html", true},
    {"GET /\n", "/", "/", "", "", false, "./index.html", false},
    {"GET /?agent=127.0.0.2&community=public HTTP/1.0\r\n", "/?agent=127.0.0.2&com...", "/", "",
     "agent=127.0.0.2&community=public", true, "./index.html", true},
    {"GET //x HTTP/1.0\r\n", "//x", "//x", "", "", true, ".//x", true},
    // 40 characters: the first 21 URL characters and "...".
    {"GET /BATCH/SNMP_Get/abcdefghi HTTP/1.0\r\n", "/BATCH/SNMP_Get/abcde...", "/BATCH/SNMP_Get", "abcdefghi", "",
     true, "./BATCH/SNMP_Get/abcdefghi", true},
    // 30 characters are logged whole, 31 are cut.
    {"GET /abcdefghijklmn HTTP/1.0\r\n", "/abcdefghijklmn", "/abcdefghijklmn", "", "", true, "./abcdefghijklmn",
     true},
    {"GET /abcdefghijklmno HTTP/1.0\r\n", "/abcdefghijklmno...", "/abcdefghijklmno", "", "", true,
     "./abcdefghijklmno", true},
};

TEST(HttpRequestLine, SplitsIntoItsParts) {
  for (const SplitCase& c : kSplitCases) {
    SCOPED_TRACE(c.line);
    RequestLine r = ParseRequestLine(c.line);
    EXPECT_EQ(r.logText, c.logText);
    EXPECT_EQ(r.dropletName, c.dropletName);
    EXPECT_EQ(r.subPath, c.subPath);
    EXPECT_EQ(r.query, c.query);
    EXPECT_EQ(r.http10ForDroplet, c.http10ForDroplet);
    EXPECT_EQ(r.filePath, c.filePath);
    EXPECT_EQ(r.http10ForFile, c.http10ForFile);
  }
}

TEST(HttpRequestLine, ForwardedLineEndsInCarriageReturnAndNewline) {
  const struct {
    const char* line;
    const char* forwarded;
  } cases[] = {
      {"GET /x HTTP/1.0\r\n", "GET /x HTTP/1.0\r\n"},
      {"GET /x HTTP/1.0\n", "GET /x HTTP/1.0\r\n"},
      {"GET /x\n", "GET /x\r\n"},
      {"GET /x", "GET /x\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(ParseRequestLine(c.line).forwardLine, c.forwarded);
  }
}

struct PathCase {
  const char* path;
  bool refused;
};
const PathCase kPathCases[] = {
    {"..", true},        {"../hello.txt", true}, {"a/../b", true},   {"a/..", true},
    {"a/b/../../..", true}, {"..a", false},      {"a..b/c", false},  {"a/.../b", false},
    {".", false},        {"", false},            {"a/./b", false},   {"hello.txt", false},
};

TEST(HttpRequestLine, PathsWithDotDotSegmentsAreRefused) {
  for (const PathCase& c : kPathCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(HasDotDotSegment(c.path), c.refused);
  }
}

// ------------------------------------------------------------ reading from a client

// A connected socket pair: the test writes the client's bytes into one end,
// closes it, and the reader reads the other.
class RequestReaderTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0); }
  void TearDown() override {
    for (int fd : fds_) {
      if (fd >= 0) close(fd);
    }
  }
  // Sends what the client sends and ends its side.
  void ClientSends(const std::string& bytes) {
    ASSERT_EQ(write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fds_[1]);
    fds_[1] = -1;
  }
  // Everything left unread at the server end.
  std::string Unread() {
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = recv(fds_[0], buf, sizeof buf, MSG_DONTWAIT)) > 0) out.append(buf, static_cast<size_t>(n));
    return out;
  }
  int server() const { return fds_[0]; }

  int fds_[2] = {-1, -1};
};

TEST_F(RequestReaderTest, RequestLineStopsAtItsNewline) {
  ClientSends("GET /x HTTP/1.0\r\nHost: y\r\n");
  RequestReader reader(server(), kRequestReadSeconds);
  std::string line;
  EXPECT_TRUE(reader.ReadLine(&line));
  EXPECT_EQ(line, "GET /x HTTP/1.0\r\n");
  EXPECT_EQ(Unread(), "Host: y\r\n");
}

TEST_F(RequestReaderTest, RequestLineIsBoundedAndTheRestStaysUnread) {
  ClientSends("GET /" + std::string(5000, 'a') + "\n");
  RequestReader reader(server(), kRequestReadSeconds);
  std::string line;
  EXPECT_TRUE(reader.ReadLine(&line));
  EXPECT_EQ(line.size(), static_cast<size_t>(kMaxRequestLine));
  EXPECT_EQ(Unread().size(), 5 + 5000 + 1 - static_cast<size_t>(kMaxRequestLine));
}

TEST_F(RequestReaderTest, LineArrivingInPiecesIsWaitedForAndTheRestStaysUnread) {
  // The reader looks ahead at what has arrived; the second piece comes while
  // it waits, and brings the line end together with bytes that are not its own.
  ASSERT_EQ(write(fds_[1], "GET /BATCH/x", 12), 12);
  const pid_t reading = testkit::ThreadId();
  std::thread client([this, reading] {
    EXPECT_TRUE(testkit::WaitUntilBlocked(reading));  // the reader waits for the rest
    ClientSends("/y HTTP/1.0\r\nAuthorization: Basic abc\r\n\r\nBODY");
  });
  RequestReader reader(server(), kRequestReadSeconds);
  std::string line;
  EXPECT_TRUE(reader.ReadLine(&line));
  client.join();
  EXPECT_EQ(line, "GET /BATCH/x/y HTTP/1.0\r\n");
  EXPECT_EQ(reader.ReadHeaders(), "abc");
  EXPECT_EQ(Unread(), "BODY");
}

TEST_F(RequestReaderTest, ExhaustedBudgetFailsEvenWithBytesWaiting) {
  ClientSends("GET /x\n");
  RequestReader reader(server(), 0);
  std::string line;
  EXPECT_FALSE(reader.ReadLine(&line));
  EXPECT_EQ(line, "");
}

struct HeaderCase {
  const char* name;
  std::string sent;        // what follows the request line
  std::string credential;  // what ReadHeaders returns
  std::string unread;      // what it must leave in the socket
};

TEST_F(RequestReaderTest, HeadersGiveTheCredentialAndStopAtTheBlankLine) {
  const HeaderCase cases[] = {
      {"credential among other headers", "Host: y\r\nAuthorization: Basic b3A6cHc=\r\nAccept: */*\r\n\r\nBODY",
       "b3A6cHc=", "BODY"},
      {"blank line right after the request line", "\r\nAuthorization: Basic abc\r\n\r\n", "",
       "Authorization: Basic abc\r\n\r\n"},
      {"bare newlines", "Authorization: Basic abc\n\nrest", "abc", "rest"},
      {"the last credential line counts", "Authorization: Basic one\r\nAuthorization: Basic two\r\n\r\n", "two", ""},
      {"other schemes are not credentials", "Authorization: Digest abc\r\n\r\n", "", ""},
      {"header name is case-sensitive", "authorization: basic abc\r\n\r\n", "", ""},
      {"end of stream before the blank line", "Authorization: Basic abc\r\n", "abc", ""},
      {"a header line keeps 256 bytes", "Authorization: Basic " + std::string(300, 'A') + "\r\n\r\nx",
       std::string(256 - 21, 'A'), "x"},
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    ClientSends(c.sent);
    RequestReader reader(server(), kRequestReadSeconds);
    EXPECT_EQ(reader.ReadHeaders(), c.credential);
    EXPECT_EQ(Unread(), c.unread);
  }
}

}  // namespace
