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
  // or LF, with '/' as fileDividerChar.
  std::string filePath;
  // The text after the file path starts with " HTTP/1.0".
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

// Reads a client's request one byte per receive, so that nothing after the
// request header is consumed, within a deadline set at construction.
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
  // 1 byte read, 0 end of stream, -1 error or deadline passed.
  int Next(char* c);

  int socket_;
  long long deadlineMillis_;
};
