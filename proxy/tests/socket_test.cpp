// Socket and logging helpers of the proxy core, on socket pairs and loopback
// listeners: length-prefixed entries, bounded line reads, whole sends, peer
// disconnection, listener opening, the texts logged for socket errors and the
// stamp of a log line.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include "Proxy.h"

namespace {

// Two connected stream sockets, closed at the end of the test.
class SocketPair : public testing::Test {
 protected:
  // A connected AF_UNIX stream pair: bytes written to one end are read from the other, so each
  // helper runs against real descriptors without a network.
  void SetUp() override { ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0); }
  // Ends already closed by CloseB hold -1 and are skipped, so no descriptor is closed twice.
  void TearDown() override {
    for (int fd : fds_) {
      if (fd >= 0) close(fd);
    }
  }
  int a() const { return fds_[0]; }
  int b() const { return fds_[1]; }
  void CloseB() {
    close(fds_[1]);
    fds_[1] = -1;
  }
  void Write(int fd, const std::string& bytes) {
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Everything readable now, without waiting.
  std::string Pending(int fd) {
    // recv with MSG_DONTWAIT returns -1 instead of blocking once nothing is left, and 0 at end of
    // stream; either ends the loop, which also drains leftovers between cases.
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = recv(fd, buf, sizeof buf, MSG_DONTWAIT)) > 0) out.append(buf, static_cast<size_t>(n));
    return out;
  }

 private:
  int fds_[2] = {-1, -1};
};

// ------------------------------------------------------------ entries

using EntryTest = SocketPair;

TEST_F(EntryTest, SendStrWithLenFramesTheText) {
  // A six-digit length then the text: "abc" gives "000003abc", an empty text only the header, a
  // null text nothing.
  const std::pair<const char*, std::string> cases[] = {{"abc", "000003abc"}, {"", "000000"}, {nullptr, ""}};
  for (const auto& [text, wire] : cases) {
    SendStrWithLen(a(), text);
    EXPECT_EQ(Pending(b()), wire);
  }
}

TEST_F(EntryTest, GetEntryRoundTrip) {
  const std::string texts[] = {"abc", "", "with\nnewline", std::string(5000, 'z')};
  for (const std::string& text : texts) {
    SendStrWithLen(a(), text.c_str());
    // Exactly text.size() + 1 bytes, so the whole entry fits with its terminator and the result is
    // the text length.
    std::vector<char> buffer(text.size() + 1, 'X');
    EXPECT_EQ(GetEntry(b(), buffer.data(), static_cast<int>(buffer.size())), static_cast<int>(text.size()));
    EXPECT_EQ(std::string(buffer.data()), text);
  }
}

TEST_F(EntryTest, GetEntryNeverOverrunsTheBufferAndStaysInStep) {
  // Two entries back to back, 10 bytes then 2; with size 5 GetEntry stores "abcd" and a
  // terminator, yet must still consume "efghij" so the next call starts at "000002".
  Write(a(), "000010abcdefghij000002xy");
  char buffer[8];
  std::memset(buffer, 'X', sizeof buffer);
  EXPECT_EQ(GetEntry(b(), buffer, 5), 4);
  EXPECT_STREQ(buffer, "abcd");
  EXPECT_EQ(buffer[5], 'X');
  EXPECT_EQ(GetEntry(b(), buffer, sizeof buffer), 2);  // the next entry starts where it should
  EXPECT_STREQ(buffer, "xy");
}

TEST_F(EntryTest, GetEntryStopsAtTheEndOfTheStream) {
  Write(a(), "000009abc");  // announces 9 bytes, sends 3, then ends
  shutdown(a(), SHUT_WR);
  char buffer[16];
  // With the stream ended after 3 of the 9 announced bytes, GetEntry returns what arrived instead
  // of waiting for the rest.
  EXPECT_EQ(GetEntry(b(), buffer, sizeof buffer), 3);
  EXPECT_STREQ(buffer, "abc");
  EXPECT_EQ(GetEntry(b(), buffer, sizeof buffer), 0);  // nothing but the end
}

// ------------------------------------------------------------ lines

struct LineCase {
  std::string input;
  int size;
  int result;
  std::string stored;
};

using ReadlineTest = SocketPair;

TEST_F(ReadlineTest, StoresAtMostSizeBytes) {
  // size counts the terminator; a newline is stored but not counted, so "hello\n" gives 5, while
  // the CR of "ab\r\n" is counted.
  const LineCase cases[] = {
      {"hello\nworld", 64, 5, "hello\n"},  // newline stored, not counted
      {"abcdef\n", 4, 3, "abc"},           // three bytes and the terminator
      {"\n", 8, 0, "\n"},
      {"ab\r\n", 8, 3, "ab\r\n"},
      {"xyz", 1, 0, ""},                   // room for the terminator only
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.input + " size " + std::to_string(c.size));
    Write(a(), c.input);
    // Eight 'X' bytes past size let the loop below check that nothing is written from index size
    // on.
    std::vector<char> buffer(static_cast<size_t>(c.size) + 8, 'X');
    EXPECT_EQ(readline(b(), buffer.data(), c.size), c.result);
    EXPECT_EQ(std::string(buffer.data()), c.stored);
    for (size_t i = static_cast<size_t>(c.size); i < buffer.size(); ++i) EXPECT_EQ(buffer[i], 'X') << i;
    // Drains what readline left unread, so the next case starts on an empty socket.
    Pending(b());
  }
  char untouched[2] = {'X', 'X'};
  Write(a(), "q\n");
  // With size 0 nothing is stored, not even a terminator.
  EXPECT_EQ(readline(b(), untouched, 0), 0);
  EXPECT_EQ(untouched[0], 'X');
}

TEST_F(ReadlineTest, EndOfStreamEndsTheLine) {
  Write(a(), "last");
  shutdown(a(), SHUT_WR);
  char buffer[16];
  // End of stream ends a line that has no newline; the call after it returns 0.
  EXPECT_EQ(readline(b(), buffer, sizeof buffer), 4);
  EXPECT_STREQ(buffer, "last");
  EXPECT_EQ(readline(b(), buffer, sizeof buffer), 0);
}

// ------------------------------------------------------------ sending

using SendTest = SocketPair;

TEST_F(SendTest, SendstringSendsExactlyLengthBytes) {
  // Embedded NUL bytes are sent too, since the length and not a terminator bounds the send; a null
  // text or a zero length sends nothing and returns 0.
  EXPECT_EQ(sendstring(a(), "abc\0def", 7), 7);
  EXPECT_EQ(Pending(b()), std::string("abc\0def", 7));
  EXPECT_EQ(sendstring(a(), nullptr, 5), 0);
  EXPECT_EQ(sendstring(a(), "abc", 0), 0);
  EXPECT_EQ(Pending(b()), "");
}

TEST_F(SendTest, SendStrWithCrAddsANewline) {
  const std::pair<const char*, std::string> cases[] = {{"abc", "abc\n"}, {"", "\n"}, {nullptr, ""}};
  for (const auto& [text, wire] : cases) {
    SendStrWithCr(a(), text);
    EXPECT_EQ(Pending(b()), wire);
  }
}

TEST_F(SendTest, SendstringToAVanishedPeerFails) {
  CloseB();
  // With the peer closed, sendstring reports fewer than the 3 bytes asked for.
  EXPECT_LT(sendstring(a(), "abc", 3), 3);
}

// ------------------------------------------------------------ peer state

using PeerTest = SocketPair;

TEST_F(PeerTest, HasPeerDisconnected) {
  EXPECT_EQ(Proxy::HasPeerDisconnected(a()), 0);  // idle
  Write(b(), "x");
  // Pending data alone is no disconnection, and the check leaves it unread, as Pending(a()) then
  // shows.
  EXPECT_EQ(Proxy::HasPeerDisconnected(a()), 0);  // data waiting, not consumed
  EXPECT_EQ(Pending(a()), "x");
  CloseB();
  // Only after the peer's end is closed does the result become 1.
  EXPECT_EQ(Proxy::HasPeerDisconnected(a()), 1);
}

// ------------------------------------------------------------ listeners

int BoundPort(int socket) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  // getsockname gives the port in network byte order; ntohs turns it into the number the open
  // functions write back.
  getsockname(socket, reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

TEST(OpenSockets, SystemChosenPortIsWrittenBack) {
  // Port 0 lets the system pick a free port; OpenTcpSocket and OpenUDPSocket write the chosen one
  // back through the pointer.
  int tcpPort = 0;
  int tcp = OpenTcpSocket(&tcpPort);
  ASSERT_GE(tcp, 0);
  EXPECT_GT(tcpPort, 0);
  EXPECT_EQ(BoundPort(tcp), tcpPort);
  int udpPort = 0;
  int udp = Proxy::OpenUDPSocket(&udpPort);
  ASSERT_GE(udp, 0);
  EXPECT_EQ(BoundPort(udp), udpPort);
  CloseSocket(tcp);
  CloseSocket(udp);
  // A negative descriptor is passed as well and must not fail the test.
  CloseSocket(-1);
}

TEST(OpenSockets, PortInUseFailsWithLogLines) {
  int port = 0;
  int first = OpenTcpSocket(&port);
  ASSERT_GE(first, 0);
  // Binding a port the first socket still holds must fail; the log names EADDRINUSE through the
  // unspecified-error text and the port tried.
  int again = port;
  testing::internal::CaptureStdout();
  EXPECT_EQ(OpenTcpSocket(&again), -1);
  int udpPort = 70000;  // not a port number at all
  EXPECT_EQ(Proxy::OpenUDPSocket(&udpPort), -1);
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("An unspecified error occurred: " + std::to_string(EADDRINUSE)), std::string::npos) << log;
  EXPECT_NE(log.find("Attempted to bind to port " + std::to_string(port)), std::string::npos) << log;
  EXPECT_NE(log.find("Attempted to bind to port 70000"), std::string::npos) << log;
  CloseSocket(first);
}

TEST(PrintSocketError, NamesTheSystemError) {
  const std::pair<int, std::string> cases[] = {
      {EBADF, "The Socket parameter is not valid !"},
      {EACCES, "Requested access is protected !"},
      {EFAULT, "The Address parameter is not in the writable part of the UserAddress space !"},
      {EINVAL, "The socket is already bound to an address !"},
      {ENOMEM, "An unspecified error occurred: " + std::to_string(ENOMEM)},
  };
  for (const auto& [err, text] : cases) {
    testing::internal::CaptureStdout();
    // errno is set just before the call because PrintSocketError reports the current error; the "]
    // " searched for is the end of the log stamp.
    errno = err;
    PrintSocketError(0);
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("] " + text + "\n"), std::string::npos) << log;
  }
}

// ------------------------------------------------------------ log lines

// The calendar fields of a local time, as a log stamp must show them.
struct StampFields {
  int day, month, year, hour, minute, second;
  bool operator==(const StampFields&) const = default;
};

StampFields LocalFields(time_t when) {
  tm local{};
  localtime_r(&when, &local);
  // tm_mon counts from 0 and tm_year from 1900, so for 2026 tm_year is 126 and (126 + 1900) % 100
  // gives 26.
  return {local.tm_mday, local.tm_mon + 1, (local.tm_year + 1900) % 100, local.tm_hour, local.tm_min, local.tm_sec};
}

TEST(WriteLogEntry, WritesOneLineStampedWithTwoDigitFieldsOfTheLocalTime) {
  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  // Times read on both sides of the write bracket the stamp it carries.
  const time_t before = time(nullptr);
  Proxy::WriteLogEntry(f, "Proxy ready to serve requests.");
  const time_t after = time(nullptr);
  // A null file must be accepted and write nothing.
  Proxy::WriteLogEntry(nullptr, "nowhere");
  std::rewind(f);
  std::string written;
  for (int c; (c = std::fgetc(f)) != EOF;) written += static_cast<char>(c);
  std::fclose(f);

  // Groups 1 to 6 are day, month, year, hour, minute and second, in the order LocalFields returns
  // them.
  std::smatch m;
  ASSERT_TRUE(std::regex_match(
      written, m, std::regex(R"(\[(\d\d)/(\d\d)/(\d\d)-(\d\d):(\d\d):(\d\d)\] Proxy ready to serve requests\.\n)")))
      << written;
  const StampFields shown{std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]),
                          std::stoi(m[4]), std::stoi(m[5]), std::stoi(m[6])};
  // The clock may have moved on by a second between the two readings.
  EXPECT_TRUE(shown == LocalFields(before) || shown == LocalFields(after)) << written;
}

TEST(LogStamp, ShowsEveryFieldWithTwoDigitsAndTheYearModulo100) {
  struct Row {
    int year;  // calendar year
    int month, day, hour, minute, second;
    const char* want;
  };
  // 2105 shows as 05 and 2000 as 00 because the year is shown modulo 100, and single-digit fields
  // get a leading zero.
  const Row rows[] = {
      {1997, 5, 2, 14, 3, 7, "[02/05/97-14:03:07]"},
      {1999, 12, 31, 23, 59, 59, "[31/12/99-23:59:59]"},
      {2000, 1, 1, 0, 0, 0, "[01/01/00-00:00:00]"},
      {2009, 9, 9, 9, 9, 9, "[09/09/09-09:09:09]"},
      {2026, 12, 13, 12, 1, 15, "[13/12/26-12:01:15]"},
      {2105, 6, 30, 1, 2, 3, "[30/06/05-01:02:03]"},
  };
  for (const Row& row : rows) {
    tm when{};
    // The tm fields are filled as localtime fills them, with the 1900 year offset and months
    // counted from 0.
    when.tm_year = row.year - 1900;
    when.tm_mon = row.month - 1;
    when.tm_mday = row.day;
    when.tm_hour = row.hour;
    when.tm_min = row.minute;
    when.tm_sec = row.second;
    EXPECT_EQ(Proxy::LogStamp(when), row.want) << row.year;
  }
}

}  // namespace
