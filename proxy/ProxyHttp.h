// HTTP pieces of the proxy core that keep no server state: the parts of a
// request line, the bounded reader of the request line and headers, and the
// date format of response headers. Private to the library.
//
// A request line is split once, here, into everything the request path needs
// (access-log text, droplet name, sub-path and query, file path, the line to
// forward), so each rule of the split has one home and can be tested as data.
// The reader gives the whole request line and header a fixed time budget, so
// a client that connects and stays silent cannot hold a worker for long.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

// Seconds a client has, from the start of its service, to send the request
// line and the request headers.
constexpr int kRequestReadSeconds = 20;
// Longest request line the proxy reads (the rest stays unread).
constexpr int kMaxRequestLine = 4095;
// Bytes of one request header line that are kept; the rest of the line is dropped.
constexpr size_t kHeaderLineSize = 256;
// Longest credential (Base64 text after "Authorization: Basic ") that is used.
constexpr size_t kMaxCredentialLength = 63;

// A request line split into what the proxy does with it.
struct RequestLine {
  // The URL text: the line after "GET " without its line end and without a
  // trailing " HTTP/1.0".
  std::string url;
  // What the access log shows of it (before the peer tag): the URL text, or
  // its first 21 characters and "..." when the whole line is longer than 30.
  std::string logText;
  // The droplet name: the URL up to its second '/' or first '?' or ' ',
  // scanning from the second character; the whole URL when none is found or
  // the URL does not start with '/'.
  std::string dropletName;
  // Arguments of the droplet's URL handler.
  std::string subPath;
  std::string query;
  // The line ended in " HTTP/1.0" and CR LF: a droplet request whose headers
  // are read.
  bool http10ForDroplet = false;
  // "./" and the URL without its first character, up to the first blank, CR
  // or LF, with '/' as fileDividerChar; "./index.html" (the start page) for
  // the URL "/" alone or with a query.
  std::string filePath;
  // The text after the file path is " HTTP/1.0" (any " HTTP/d.d"): the
  // request named a protocol version, so file and 404 replies start with a
  // status line and header.
  bool http10ForFile = false;
  // The line as received, ending in CR LF, as it is forwarded.
  std::string forwardLine;
};

// True when line (as read, its newline included) is a request this proxy
// serves: at least 4 bytes before the line end and starting with "GET ".
bool IsGetRequest(std::string_view line);

// Splits a GET request line (IsGetRequest true) into its parts.
RequestLine ParseRequestLine(std::string_view line);

// True when the relative path has a ".." segment (separated by
// fileDividerChar): such a path is never opened.
bool HasDotDotSegment(std::string_view path);

// "%a, %d %b %Y %H:%M:%S %Z" of t in local time (at most 95 bytes).
std::string HttpDate(time_t t);

// Reads a client's request, within a deadline set at construction, so that
// nothing after the request line (or header) is consumed: bytes are looked
// at in chunks without being taken (MSG_PEEK), and only the bytes up to the
// end of the line or header are then taken from the socket.
class RequestReader {
 public:
  RequestReader(int socket, int budgetSeconds);

  // Reads the request line up to and including its newline, the end of the
  // stream, or kMaxRequestLine bytes. False when a receive failed or the
  // deadline passed (line then holds what arrived).
  bool ReadLine(std::string* line);

  // Reads request header lines up to the blank line (the request line's own
  // newline counts, so a blank line right after it ends the header too), the
  // end of the stream, an error or the deadline. The text after
  // "Authorization: Basic " on a header line (CR cut, the line bounded to
  // kHeaderLineSize bytes) is returned; "" when no such line came.
  std::string ReadHeaders();

 private:
  // The next byte of the request: 1 byte handed out, 0 end of stream, -1
  // error or deadline passed. Bytes handed out stay in the socket until
  // Consume takes them.
  int Next(char* c);
  // Takes the bytes handed out so far from the socket; false when that failed.
  bool Consume();

  static constexpr size_t kPeekSize = 512;
  int socket_;
  long long deadlineMillis_;
  char peeked_[kPeekSize];
  size_t peekedLength_ = 0;  // bytes looked at, from the socket's first unread byte
  size_t handedOut_ = 0;     // of those, the bytes Next has handed out
};
