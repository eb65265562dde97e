// Serving one work item (an HTTP connection or a datagram) and one RPC request.
//
// PLACEHOLDER until droplets can be found by name and services registered:
// every GET is answered as a file request from the working directory (headers
// as for HTTP/1.0 clients, 255-byte pieces); a missing file gets the 404 page
// that is otherwise sent when no standard HTTP server answers; datagrams are
// dropped; every RPC request gets the empty reply of an unknown service. The
// request line is read byte by byte and bounded (4095 bytes), and paths with
// ".." segments are refused so that nothing outside the working directory is
// ever served.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "Proxy.h"
#include "ProxyInternal.h"

namespace {

constexpr int kRequestBufferSize = 4096;
constexpr int kHeaderLineSize = 256;
constexpr int kCredentialSize = 64;
constexpr int kDateSize = 96;
constexpr size_t kFilePieceSize = 255;

// "%a, %d %b %Y %H:%M:%S %Z" of t in local time.
std::string HttpDate(time_t t) {
  tm local{};
  localtime_r(&t, &local);
  char text[kDateSize];
  size_t n = strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S %Z", &local);
  return std::string(text, n);
}

bool HasDotDotSegment(const std::string& path) {
  size_t start = 0;
  for (;;) {
    size_t end = path.find('/', start);
    if (path.compare(start, end == std::string::npos ? std::string::npos : end - start, "..") == 0) return true;
    if (end == std::string::npos) return false;
    start = end + 1;
  }
}

// Reads the request headers one byte at a time up to the blank line (CR LF or a
// bare LF; the request line's own newline counts) or a receive that does not
// return one byte. The text after "Authorization: Basic " goes to credential
// (cut to its size). Bytes beyond a header line's 256 are dropped.
void ReadRequestHeaders(int socket, char* credential, size_t credentialSize) {
  static const char kBasic[] = "Authorization: Basic ";
  credential[0] = '\0';
  std::string line;
  char previous = '\n';
  char beforePrevious = '\0';
  for (;;) {
    char c;
    if (ReceiveBytes(socket, &c, 1) != 1) return;
    bool blankLine = c == '\n' && (previous == '\n' || (previous == '\r' && beforePrevious == '\n'));
    if (blankLine) return;
    beforePrevious = previous;
    previous = c;
    if (c != '\n') {
      if (line.size() < kHeaderLineSize) line.push_back(c);
      continue;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.compare(0, sizeof kBasic - 1, kBasic) == 0) {
      std::string value = line.substr(sizeof kBasic - 1, credentialSize - 1);
      std::memcpy(credential, value.c_str(), value.size() + 1);
    }
    line.clear();
  }
}

bool EndsWith(const std::string& text, const char* suffix) {
  size_t n = std::strlen(suffix);
  return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

// Receives one length-prefixed entry of the RPC channel; false when the
// connection ended before its header.
bool ReceiveRpcEntry(int socket, std::string& payload) {
  char header[kEntryHeaderLength];
  if (ReceiveBytes(socket, header, sizeof header) < sizeof header) return false;
  payload.assign(static_cast<size_t>(ParseEntryLength(header)), '\0');
  payload.resize(ReceiveBytes(socket, payload.data(), payload.size()));
  return true;
}

}  // namespace

void Proxy::ProcessRequest(int socket, char* data) {
  IncrementNumComponents();
  if (socket == udpSocket_) {
    (void)data;  // PLACEHOLDER: routed to "/HTTP/YP_Server" once droplets exist
  } else {
    BeginService(socket);
    ServeConnection(socket);
    CloseConnection(socket);
  }
  DecrementNumComponents();
}

void Proxy::ServeConnection(int socket) {
  char line[kRequestBufferSize];
  bool failed = false;
  int n = ReadLineFrom(socket, line, sizeof line, &failed);
  if (failed) return;
  if (n < 4 || std::strncmp(line, "GET ", 4) != 0) {
    SendString(socket, "HTTP/1.0 500 Unknown request (client abort?)\n");
    return;
  }
  ServeFile(socket, line + 4);
}

void Proxy::ServeFile(int socket, const char* url) {
  std::string rest(url[0] != '\0' ? url + 1 : url);
  size_t pathEnd = rest.find_first_of(" \r\n");
  std::string relative = rest.substr(0, pathEnd);
  bool http10 = pathEnd != std::string::npos && rest.compare(pathEnd, 9, " HTTP/1.0") == 0;
  for (char& c : relative) {
    if (c == '/') c = fileDividerChar;
  }
  std::string path = std::string(localDirString) + relative;

  char credential[kCredentialSize];
  if (http10) ReadRequestHeaders(socket, credential, sizeof credential);

  struct stat info;
  FILE* file = nullptr;
  if (!HasDotDotSegment(relative) && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
    file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return SendNotFoundPage(socket);

  if (http10) {
    std::string header = "HTTP/1.0 200 Document follows\nDate: " + HttpDate(time(nullptr)) + "\nServer: " +
                         theApplicationName;
    if (EndsWith(path, ".gif")) header += "Content-type: image/gif\n";
    header += "Last-modified: " + HttpDate(info.st_mtime) + "\n";
    header += "Content-length: " + std::to_string(info.st_size) + "\n\n";
    SendString(socket, header.c_str());
  } else {
    SendString(socket, "HTTP/1.0 200 Document follows\n\n");
  }
  char piece[kFilePieceSize];
  size_t got;
  while ((got = std::fread(piece, 1, sizeof piece, file)) > 0) {
    if (sendstring(socket, piece, static_cast<int>(got)) != static_cast<int>(got)) break;
  }
  std::fclose(file);
}

void Proxy::SendNotFoundPage(int socket) {
  char signature[128];
  std::snprintf(signature, sizeof signature, "<strong>Orv %s v.%s [%s personality]</strong>", applName,
                shortVersStr, personalityName);
  SendStrWithCr(socket, "<HEAD><TITLE>404 Not Found</TITLE></HEAD>");
  SendStrWithCr(socket, "<BODY><H1>404 Not Found</H1>");
  SendStrWithCr(socket, "The requested URL can not be handled by this server.<P><hr>");
  SendStrWithCr(socket, signature);
  SendStrWithCr(socket, "</BODY>");
}

void Proxy::ProcessRPCRequest(int socket) {
  // PLACEHOLDER: no remote service is registered yet, so every request names
  // an unknown service and gets the empty reply.
  std::string serviceName;
  std::string input;
  if (!ReceiveRpcEntry(socket, serviceName) || !ReceiveRpcEntry(socket, input)) return;
  SendAllBytes(socket, "000000", 6);
}
