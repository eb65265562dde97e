// HTTP helpers of the proxy core: splitting a request line, reading a
// client's request within a deadline, dates, and the "200 OK" response header
// droplets send before their body.
//
// The split follows the wire rules exactly (droplet name up to the second '/'
// or the first '?' or blank; sub-path up to the last '?'); the line end is
// never part of the URL. Reads look ahead without taking (MSG_PEEK) and take
// only the bytes up to the end of the line or header, so that a droplet finds
// the rest of the connection untouched; each wait lasts only for what is left
// of the request's time budget.
#include "ProxyHttp.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "Proxy.h"
#include "ProxyInternal.h"

namespace {

constexpr std::string_view kGet = "GET ";
// " HTTP/1.0"; browsers send " HTTP/1.1", and any " HTTP/d.d" is treated alike.
constexpr std::string_view kHttpVersionPrefix = " HTTP/";
constexpr size_t kHttpVersionSize = 9;
constexpr std::string_view kBasic = "Authorization: Basic ";
// A whole request line (line end included) longer than this is logged cut.
constexpr size_t kLoggedLineLimit = 30;
constexpr size_t kLoggedUrlLength = 21;
// Room for a whole "200 OK" header (with the server's name) without growing.
constexpr size_t kResponseHeaderReserve = 512;
// The file of the working directory that the URL "/" names.
constexpr char kStartPage[] = "index.html";

long long NowMillis() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// True when text ends with a protocol version such as " HTTP/1.0".
bool EndsWithHttpVersion(std::string_view text) {
  if (text.size() < kHttpVersionSize) return false;
  std::string_view v = text.substr(text.size() - kHttpVersionSize);
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  return v.starts_with(kHttpVersionPrefix) && digit(v[6]) && v[7] == '.' && digit(v[8]);
}

// The line without its newline and a carriage return before it.
std::string_view WithoutLineEnd(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// Position where the droplet name of url ends, or npos when it is the whole URL.
size_t DropletNameEnd(std::string_view url) {
  if (url.empty() || url[0] != '/') return std::string_view::npos;
  int slashes = 0;
  for (size_t i = 1; i < url.size(); ++i) {
    char c = url[i];
    if (c == '?' || c == ' ') return i;
    if (c == '/' && ++slashes == 2) return i;
  }
  return std::string_view::npos;
}

void SplitDropletArguments(RequestLine& r) {
  const std::string_view url = r.url;
  size_t end = DropletNameEnd(url);
  r.dropletName = url.substr(0, end);
  if (end == std::string_view::npos || url[end] == ' ') return;
  const std::string_view rest = url.substr(end + 1);
  if (url[end] == '?') {
    r.query = rest;
    return;
  }
  size_t mark = rest.rfind('?');
  r.subPath = rest.substr(0, mark);
  if (mark != std::string_view::npos) r.query = rest.substr(mark + 1);
}

void SplitFilePath(std::string_view afterGet, RequestLine& r) {
  std::string_view rest = afterGet.empty() ? afterGet : afterGet.substr(1);
  size_t end = rest.find_first_of(" \r\n");
  std::string_view relative = rest.substr(0, end);
  // The root, alone or with a query, is the start page.
  if (afterGet.starts_with('/') && (relative.empty() || relative.front() == '?')) relative = kStartPage;
  r.filePath.reserve(std::strlen(localDirString) + relative.size());
  r.filePath = localDirString;
  const size_t relativeStart = r.filePath.size();
  r.filePath += relative;
  for (size_t i = relativeStart; i < r.filePath.size(); ++i) {
    if (r.filePath[i] == '/') r.filePath[i] = fileDividerChar;
  }
  r.http10ForFile = end != std::string_view::npos && EndsWithHttpVersion(WithoutLineEnd(rest.substr(end)));
}

}  // namespace

// ------------------------------------------------------------ request lines

bool IsGetRequest(std::string_view line) {
  return WithoutLineEnd(line).size() >= kGet.size() && line.starts_with(kGet);
}

RequestLine ParseRequestLine(std::string_view line) {
  RequestLine r;
  std::string_view afterGet = line.substr(kGet.size());
  std::string_view content = WithoutLineEnd(afterGet);
  if (EndsWithHttpVersion(content)) content.remove_suffix(kHttpVersionSize);
  r.url = std::string(content);
  if (line.size() > kLoggedLineLimit) {
    r.logText.reserve(kLoggedUrlLength + 3);
    r.logText.assign(r.url, 0, kLoggedUrlLength);
    r.logText += "...";
  } else {
    r.logText = r.url;
  }
  r.http10ForDroplet = line.ends_with("\r\n") && EndsWithHttpVersion(WithoutLineEnd(line));
  SplitDropletArguments(r);
  SplitFilePath(afterGet, r);
  const std::string_view withoutEnd = WithoutLineEnd(line);
  r.forwardLine.reserve(withoutEnd.size() + 2);
  r.forwardLine = withoutEnd;
  r.forwardLine += "\r\n";
  return r;
}

bool HasDotDotSegment(std::string_view path) {
  size_t start = 0;
  for (;;) {
    size_t end = path.find(fileDividerChar, start);
    if (path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start) == "..") return true;
    if (end == std::string_view::npos) return false;
    start = end + 1;
  }
}

std::string HttpDate(time_t t) {
  // Every reply header of a second shows the same date.
  thread_local SecondText last;
  return std::string(TextOfSecond(last, t, [](const tm& local, char* out, size_t room) {
    return strftime(out, room, "%a, %d %b %Y %H:%M:%S %Z", &local);
  }));
}

// ------------------------------------------------------------ reading a request

RequestReader::RequestReader(int socket, int budgetSeconds)
    : socket_(socket), deadlineMillis_(NowMillis() + budgetSeconds * 1000LL) {}

int RequestReader::Next(char* c) {
  // Bytes already looked at are handed out without reading the clock; the
  // budget is checked at every look at the socket, so at least every
  // kPeekSize bytes.
  if (handedOut_ < peekedLength_) {
    *c = peeked_[handedOut_++];
    return 1;
  }
  for (;;) {
    long long left = deadlineMillis_ - NowMillis();
    if (left <= 0) return -1;
    if (!Consume()) return -1;
    ssize_t n = recv(socket_, peeked_, sizeof peeked_, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0) {
      peekedLength_ = static_cast<size_t>(n);
      *c = peeked_[handedOut_++];
      return 1;
    }
    if (n == 0) return 0;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    pollfd p{socket_, POLLIN, 0};
    int ready = poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return -1;
  }
}

bool RequestReader::Consume() {
  // The bytes were looked at already, so they are there to be taken at once.
  while (handedOut_ > 0) {
    ssize_t n = recv(socket_, peeked_, handedOut_, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    handedOut_ -= static_cast<size_t>(n);
  }
  peekedLength_ = 0;
  return true;
}

bool RequestReader::ReadLine(std::string* line) {
  line->clear();
  line->reserve(kPeekSize);
  constexpr size_t kLimit = kMaxRequestLine;
  while (line->size() < kLimit) {
    if (handedOut_ == peekedLength_) {
      // Nothing looked at is left: look at the socket for the next byte.
      char c;
      int got = Next(&c);
      if (got < 0) return false;
      if (got == 0) break;
      line->push_back(c);
      if (c == '\n') break;
      continue;
    }
    // Hand out what was looked at up to the newline (or the limit) at once.
    const char* begin = peeked_ + handedOut_;
    const size_t available = std::min(peekedLength_ - handedOut_, kLimit - line->size());
    const auto* newline = static_cast<const char*>(std::memchr(begin, '\n', available));
    const size_t taken = newline != nullptr ? static_cast<size_t>(newline - begin) + 1 : available;
    line->append(begin, taken);
    handedOut_ += taken;
    if (newline != nullptr) break;
  }
  return Consume();
}

std::string RequestReader::ReadHeaders() {
  std::string credential;
  std::string header;
  // The request line's newline counts as the start of a blank line.
  char previous = '\n';
  char beforePrevious = '\0';
  char c;
  while (Next(&c) == 1) {
    bool blankLine = c == '\n' && (previous == '\n' || (previous == '\r' && beforePrevious == '\n'));
    if (blankLine) break;
    beforePrevious = previous;
    previous = c;
    if (c != '\n') {
      if (header.size() < kHeaderLineSize) header.push_back(c);
      continue;
    }
    if (!header.empty() && header.back() == '\r') header.pop_back();
    if (header.starts_with(kBasic)) credential = header.substr(kBasic.size());
    header.clear();
  }
  Consume();
  return credential;
}

// ------------------------------------------------------------ response header

std::string Proxy::HTTPResponseHeader(MIME_Types type) {
  time_t now = time(nullptr);
  std::string header;
  header.reserve(kResponseHeaderReserve);
  header += "HTTP/1.0 200 OK\n";
  switch (type) {
    case MIME_TEXT_HTML: header += "Content-type: text/html\n"; break;
    case MIME_VRML: header += "Content-type: x-world/x-vrml\n"; break;
    case MIME_URLENCODED: header += "Content-type: text/x-www-form-urlencoded\n"; break;
    case MIME_JSON: header += "Content-type: application/json\n"; break;
    default: break;
  }
  // A droplet's reply is made for this request: a browser must ask again
  // (a form that repeats an earlier URL must reach the agent again).
  const std::string date = HttpDate(now);
  for (const char* field : {"Date: ", "\nLast-Modified: ", "\nExpires: "}) {
    header += field;
    header += date;
  }
  header += "\nCache-Control: no-store\nServer: ";
  header += theApplicationName;
  header += '\n';
  return header;
}

void Proxy::SendHTTPResponseHeader(int socket, MIME_Types type) {
  // One send for the whole header: the same bytes as piece by piece, without
  // a system call (and a small TCP segment) per line.
  SendString(socket, HTTPResponseHeader(type).c_str());
}
