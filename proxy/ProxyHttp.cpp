// HTTP helpers of the proxy core: splitting a request line, reading a
// client's request within a deadline, dates, and the "200 OK" response header
// droplets send before their body.
//
// The split follows the wire rules exactly (droplet name up to the second '/'
// or the first '?' or blank; sub-path up to the last '?'); the line end is
// never part of the URL. Reads go one byte per receive so that a droplet finds
// the rest of the connection untouched, and each receive waits only for what
// is left of the request's time budget.
#include "ProxyHttp.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>

#include "Proxy.h"

namespace {

constexpr std::string_view kGet = "GET ";
// " HTTP/1.0"; browsers send " HTTP/1.1", and any " HTTP/d.d" is treated alike.
constexpr std::string_view kHttpVersionPrefix = " HTTP/";
constexpr size_t kHttpVersionSize = 9;
constexpr std::string_view kBasic = "Authorization: Basic ";
// A whole request line (line end included) longer than this is logged cut.
constexpr size_t kLoggedLineLimit = 30;
constexpr size_t kLoggedUrlLength = 21;
constexpr int kDateSize = 96;
constexpr time_t kExpirySeconds = 3600;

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
  size_t end = DropletNameEnd(r.url);
  r.dropletName = r.url.substr(0, end);
  if (end == std::string::npos || r.url[end] == ' ') return;
  std::string rest = r.url.substr(end + 1);
  if (r.url[end] == '?') {
    r.query = rest;
    return;
  }
  size_t mark = rest.rfind('?');
  r.subPath = rest.substr(0, mark);
  if (mark != std::string::npos) r.query = rest.substr(mark + 1);
}

void SplitFilePath(std::string_view afterGet, RequestLine& r) {
  std::string_view rest = afterGet.empty() ? afterGet : afterGet.substr(1);
  size_t end = rest.find_first_of(" \r\n");
  std::string relative(rest.substr(0, end));
  for (char& c : relative) {
    if (c == '/') c = fileDividerChar;
  }
  r.filePath = std::string(localDirString) + relative;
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
  r.logText = line.size() > kLoggedLineLimit ? r.url.substr(0, kLoggedUrlLength) + "..." : r.url;
  r.http10ForDroplet = line.ends_with("\r\n") && EndsWithHttpVersion(WithoutLineEnd(line));
  SplitDropletArguments(r);
  SplitFilePath(afterGet, r);
  r.forwardLine = std::string(WithoutLineEnd(line)) + "\r\n";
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
  tm local{};
  localtime_r(&t, &local);
  char text[kDateSize];
  size_t n = strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S %Z", &local);
  return std::string(text, n);
}

// ------------------------------------------------------------ reading a request

RequestReader::RequestReader(int socket, int budgetSeconds)
    : socket_(socket), deadlineMillis_(NowMillis() + budgetSeconds * 1000LL) {}

int RequestReader::Next(char* c) {
  for (;;) {
    long long left = deadlineMillis_ - NowMillis();
    if (left <= 0) return -1;
    pollfd p{socket_, POLLIN, 0};
    int ready = poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return -1;
    ssize_t n = recv(socket_, c, 1, 0);
    if (n < 0 && errno == EINTR) continue;
    return n > 0 ? 1 : (n == 0 ? 0 : -1);
  }
}

bool RequestReader::ReadLine(std::string* line) {
  line->clear();
  while (line->size() < static_cast<size_t>(kMaxRequestLine)) {
    char c;
    int got = Next(&c);
    if (got < 0) return false;
    if (got == 0) break;
    line->push_back(c);
    if (c == '\n') break;
  }
  return true;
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
  return credential;
}

// ------------------------------------------------------------ response header

void Proxy::SendHTTPResponseHeader(int socket, MIME_Types type) {
  time_t now = time(nullptr);
  std::string header = "HTTP/1.0 200 OK\n";
  switch (type) {
    case MIME_TEXT_HTML: header += "Content-type: text/html\n"; break;
    case MIME_VRML: header += "Content-type: x-world/x-vrml\n"; break;
    case MIME_URLENCODED: header += "Content-type: text/x-www-form-urlencoded\n"; break;
    default: break;
  }
  SendString(socket, header.c_str());
  SendString(socket, ("Date: " + HttpDate(now) + "\n").c_str());
  SendString(socket, ("Last-Modified: " + HttpDate(now) + "\n").c_str());
  SendString(socket, ("Expires: " + HttpDate(now + kExpirySeconds) + "\n").c_str());
  SendString(socket, "Server: ");
  SendString(socket, theApplicationName);
  SendString(socket, "\n");
}
