// Serving one work item: an HTTP connection (droplet, file or forward) or a
// datagram (routed to the "/HTTP/YP_Server" droplet).
//
// A connection's request line and headers are read (looking ahead, taking
// nothing beyond them) within a 20-second budget, so a silent client frees its
// worker after that time. Each send of the reply waits at most 5 seconds for
// the client to take bytes (a limit the connection inherits from the HTTP
// listener) and is tried four times, so a client that stops
// reading loses its connection after about 20 seconds instead of holding its
// worker for ever.
// A droplet is locked from its lookup until its handler returns. Files are
// opened only when they are regular files inside the working directory (no
// ".." segment, never the access control files); anything else goes to the
// standard HTTP server on the loopback address, whose reply is relayed with a
// 60-second limit per wait.
// Input the client sent and nobody read is drained before the close, so the
// close does not reset the connection before the reply has arrived.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "Metrics.h"
#include "PeerNames.h"
#include "Proxy.h"
#include "ProxyHttp.h"
#include "ProxyInternal.h"
#include "WorkerPool.h"

namespace {

// The last argument of every URL handler call.
constexpr int kUrlHandlerPort = 1998;
const char kYellowPagesDroplet[] = "/HTTP/YP_Server";
// The proxy's own counters for monitoring systems.
const char kMetricsPath[] = "/metrics";
constexpr int kYellowPagesMessage = 40;
constexpr size_t kFilePieceSize = 255;
constexpr int kServerWaitSeconds = 60;
// Longest wait of one send to the client for room in its window.
constexpr int kClientSendWaitSeconds = 5;
constexpr int kRelayBufferSize = 4096;
constexpr size_t kMaxDrainBytes = 65536;
const char kContentLength[] = "Content-length";

// Counts the work item among the requests in progress for its whole life.
class RequestInProgress {
 public:
  RequestInProgress() { IncrementNumComponents(); }
  ~RequestInProgress() { DecrementNumComponents(); }
  RequestInProgress(const RequestInProgress&) = delete;
  RequestInProgress& operator=(const RequestInProgress&) = delete;
};

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// Reads, without waiting, what the client sent and nobody read.
void DrainPendingInput(int socket) {
  char sink[4096];
  size_t drained = 0;
  while (drained < kMaxDrainBytes) {
    ssize_t n = recv(socket, sink, sizeof sink, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    drained += static_cast<size_t>(n);
  }
}

// Opens path for reading when it is a regular file whose relative part has
// no ".." segment, that is not one of the access control files, and whose
// path holds no NUL (which would open another file than the one named); null
// otherwise. info receives its status.
FilePtr OpenServedFile(const std::string& path, struct stat* info) {
  size_t prefix = std::strlen(localDirString);
  if (path.find('\0') != std::string::npos) return nullptr;
  if (HasDotDotSegment(std::string_view(path).substr(prefix))) return nullptr;
  // Non-blocking, so that opening a FIFO can never hang the worker.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  if (fstat(fd, info) != 0 || !S_ISREG(info->st_mode) || IsAccessControlFile(*info)) {
    close(fd);
    return nullptr;
  }
  FILE* file = fdopen(fd, "rb");
  if (file == nullptr) close(fd);
  return FilePtr(file);
}

// True for a locked droplet that serves URLs.
bool HasUrlHandler(ToolInfo* tool) {
  return tool != nullptr && tool->GetDescriptor() != nullptr && tool->GetDescriptor()->urlHandler != nullptr;
}

// A TCP connection to port on the loopback address, or -1.
int ConnectToLocalServer(int port) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(s);
    return -1;
  }
  return s;
}

// Waits until socket is readable: true when it is, false on time-out or error.
bool WaitReadable(int socket, int seconds) {
  pollfd p{socket, POLLIN, 0};
  for (;;) {
    int rc = poll(&p, 1, seconds * 1000);
    if (rc < 0 && errno == EINTR) continue;
    return rc > 0;
  }
}

// The body length a "Content-length" header line announces (the name
// compared without regard to case, as HTTP header names are); -1 for any
// other line.
long ContentLengthOf(const char* line) {
  size_t n = sizeof kContentLength - 1;
  if (strncasecmp(line, kContentLength, n) != 0) return -1;
  const char* value = line + n;
  if (*value == ':') ++value;
  long length = std::strtol(value, nullptr, 10);
  return length > 0 ? length : 0;
}

// Relays the standard HTTP server's reply: the header lines as they come, a
// newline for the blank line that ends them, then the body (the announced
// length, or up to the server's close when none was announced).
void RelayServerReply(int server, int client) {
  char line[kRelayBufferSize];
  long bodyLength = -1;
  for (;;) {
    bool failed = false;
    int count = ReadLineFrom(server, line, sizeof line, &failed);
    bool hasNewline = line[count] == '\n';
    size_t stored = static_cast<size_t>(count) + (hasNewline ? 1 : 0);
    if (stored == 0) return;
    if (hasNewline && (count == 0 || (count == 1 && line[0] == '\r'))) break;
    long announced = ContentLengthOf(line);
    if (announced >= 0) bodyLength = announced;
    if (SendAllBytes(client, line, stored) != 0 || failed || !hasNewline) return;
  }
  if (SendAllBytes(client, "\n", 1) != 0) return;
  char piece[kRelayBufferSize];
  while (bodyLength != 0) {
    size_t want = bodyLength < 0 ? sizeof piece : std::min(sizeof piece, static_cast<size_t>(bodyLength));
    ssize_t n = recv(server, piece, want, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || SendAllBytes(client, piece, static_cast<size_t>(n)) != 0) return;
    if (bodyLength > 0) bodyLength -= n;
  }
}

void SetReceiveTimeout(int socket, int seconds) {
  timeval limit{seconds, 0};
  setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
}

}  // namespace

void LimitClientSendWait(int listener) {
  // An accepted connection inherits the limit, so no connection needs a
  // system call of its own for it.
  timeval limit{kClientSendWaitSeconds, 0};
  setsockopt(listener, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

// ------------------------------------------------------------ one work item

void Proxy::ProcessRequest(int socket, char* data) {
  RequestInProgress counted;
  if (socket == udpSocket_) return ServeDatagram(data);
  BeginService(socket);  // the send limit came with the connection (LimitClientSendWait)
  ServeConnection(socket);
  DrainPendingInput(socket);
  CloseConnection(socket);
}

void Proxy::ServeDatagram(char* data) {
  // An empty text stands for a failed receive: nothing to route.
  if (data == nullptr || data[0] == '\0') return;
  char* body = data;
  if (std::isdigit(static_cast<unsigned char>(data[0]))) {
    char typeText[4] = {};
    std::strncpy(typeText, data, 3);
    int type = std::atoi(typeText);
    size_t length = std::strlen(data);
    body = data + (length >= 4 ? 4 : length);  // the fourth character only separates
    if (type != kYellowPagesMessage) {
      ProxyLogF("Received unknown UDP message [%d-%s]", type, body);
      return;
    }
  }
  ToolInfo* tool = toolMgr_.LockTool(toolMgr_.GetToolByName(kYellowPagesDroplet, 1));
  if (HasUrlHandler(tool))
    CallUrlHandler(tool, udpSocket_, kYellowPagesDroplet, body, nullptr, "");
  toolMgr_.UnlockTool(tool);
}

void Proxy::ServeConnection(int socket) {
  RequestReader reader(socket, kRequestReadSeconds);
  std::string line;
  if (!reader.ReadLine(&line)) return;  // failed or timed out: no reply
  const auto start = std::chrono::steady_clock::now();
  const Served served = RouteRequest(socket, line, reader);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  Metrics::Get().CountRequest(served.handler, served.outcome, took.count());
}

Proxy::Served Proxy::RouteRequest(int socket, const std::string& line, RequestReader& reader) {
  if (!IsGetRequest(line)) {
    SendString(socket, "HTTP/1.0 500 Unknown request (client abort?)\n");
    return {"none", RequestOutcome::kBadRequest};
  }
  RequestLine request = ParseRequestLine(line);
  WriteAccessLogLine(socket, request);
  if (request.dropletName == kMetricsPath) return ServeMetrics(socket, request, reader);
  ToolInfo* tool = toolMgr_.LockTool(toolMgr_.GetToolByName(request.dropletName.c_str(), 1));
  if (!HasUrlHandler(tool)) {
    toolMgr_.UnlockTool(tool);
    return ServeFile(socket, request, reader);
  }
  std::string credential = request.http10ForDroplet ? reader.ReadHeaders() : std::string();
  const bool authorized = CallUrlHandler(tool, socket, request.dropletName.c_str(), request.subPath.data(),
                                         request.query.data(), credential.c_str());
  toolMgr_.UnlockTool(tool);
  return {request.dropletName, authorized ? RequestOutcome::kServed : RequestOutcome::kUnauthorized};
}

bool Proxy::CallUrlHandler(ToolInfo* tool, int socket, const char* dropletName, char* subPath, char* query,
                           const char* credential) {
  if (ClientAuthorized(credential, dropletName, subPath) == 0) {
    SendUnauthorizedPage(socket);
    return false;
  }
  tool->GetDescriptor()->urlHandler(socket, subPath, query, kUrlHandlerPort);
  return true;
}

// ------------------------------------------------------------ metrics

Proxy::Served Proxy::ServeMetrics(int socket, const RequestLine& request, RequestReader& reader) {
  std::string credential = request.http10ForDroplet ? reader.ReadHeaders() : std::string();
  char noSubPath[] = "";
  if (ClientAuthorized(credential.c_str(), kMetricsPath, noSubPath) == 0) {
    SendUnauthorizedPage(socket);
    return {"metrics", RequestOutcome::kUnauthorized};
  }
  Metrics::Gauges gauges;
  gauges.dropletsLoaded = toolMgr_.CountTools(kToolLoaded);
  gauges.queueDepth = workers_ != nullptr ? workers_->QueueDepth() : 0;
  gauges.workers = workers_ != nullptr ? workers_->Workers() : 0;
  gauges.busyWorkers = workers_ != nullptr ? gauges.workers - workers_->IdleWorkers() : 0;
  const std::string page = Metrics::Get().Render(gauges);
  std::string header = "HTTP/1.0 200 OK\nDate: " + HttpDate(time(nullptr)) + "\nServer: ";
  header += theApplicationName;
  header += "Content-Type: text/plain; version=0.0.4; charset=utf-8\nContent-Length: " +
            std::to_string(page.size()) + "\nCache-Control: no-store\n\n";
  SendAllBytes(socket, header.data(), header.size());
  SendAllBytes(socket, page.data(), page.size());
  return {"metrics", RequestOutcome::kServed};
}

// ------------------------------------------------------------ access log

void Proxy::WriteAccessLogLine(int socket, const RequestLine& request) {
  WriteLogEntry(accessLog_, (PeerTag(socket) + request.logText).c_str());
}

std::string Proxy::PeerTag(int socket) {
  sockaddr_in peer{};
  socklen_t length = sizeof peer;
  if (getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &length) != 0 || peer.sin_family != AF_INET) return "";
  std::string name = hostNameCache_->NameOf(peer);
  return name.empty() ? "" : "[" + name + "] ";
}

// ------------------------------------------------------------ files

Proxy::Served Proxy::ServeFile(int socket, const RequestLine& request, RequestReader& reader) {
  struct stat info{};
  FilePtr file = OpenServedFile(request.filePath, &info);
  if (!file) return {"forward", ForwardRequest(socket, request)};
  if (request.http10ForFile) {
    reader.ReadHeaders();
    std::string header = "HTTP/1.0 200 Document follows\nDate: " + HttpDate(time(nullptr)) + "\nServer: ";
    header += theApplicationName;
    if (request.filePath.ends_with(".gif")) header += "Content-type: image/gif\n";
    header += "Last-modified: " + HttpDate(info.st_mtime) + "\n";
    header += "Content-length: " + std::to_string(info.st_size) + "\n\n";
    SendString(socket, header.c_str());
  } else {
    SendString(socket, "HTTP/1.0 200 Document follows\n\n");
  }
  char piece[kFilePieceSize];
  size_t got;
  while ((got = std::fread(piece, 1, sizeof piece, file.get())) > 0) {
    if (sendstring(socket, piece, static_cast<int>(got)) != static_cast<int>(got)) break;
  }
  return {"file", RequestOutcome::kServed};
}

// ------------------------------------------------------------ forwarding

RequestOutcome Proxy::ForwardRequest(int socket, const RequestLine& request) {
  int server = ConnectToLocalServer(standardHttpPort_);
  if (server < 0) {
    SendNotFoundPage(socket, request);
    return RequestOutcome::kNotFound;
  }
  RequestOutcome outcome = RequestOutcome::kServed;
  std::string forwarded = request.forwardLine + "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*\r\n\r\n";
  SendAllBytes(server, forwarded.data(), forwarded.size());
  if (WaitReadable(server, kServerWaitSeconds)) {
    SetReceiveTimeout(server, kServerWaitSeconds);
    RelayServerReply(server, socket);
  } else {
    SendNotFoundHeader(socket, request);
    SendStrWithCr(socket, "<HEAD><TITLE>404 Not Found</TITLE></HEAD>");
    SendStrWithCr(socket, "<BODY><H1>404 Not Found</H1>");
    SendStrWithCr(socket, "The requested URL can not be handled by standard HTTP server:");
    SendStrWithCr(socket, " [reason: timeout].<P><hr>");
    SendStrWithCr(socket, "<strong>Orv Kwen Proxy Server</strong>.");
    SendStrWithCr(socket, "</BODY>");
    outcome = RequestOutcome::kNotFound;
  }
  CloseSocket(server);
  return outcome;
}

// ------------------------------------------------------------ error pages

void Proxy::SendNotFoundHeader(int socket, const RequestLine& request) {
  // A client that named a protocol version reads a status line first (a
  // browser refuses a reply without one); older clients get the bare page.
  if (request.http10ForFile) SendString(socket, "HTTP/1.0 404 Not Found\nContent-Type: text/html\n\n");
}

void Proxy::SendNotFoundPage(int socket, const RequestLine& request) {
  SendNotFoundHeader(socket, request);
  char signature[128];
  std::snprintf(signature, sizeof signature, "<strong>Orv %s v.%s [%s personality]</strong>", applName,
                shortVersStr, personalityName);
  SendStrWithCr(socket, "<HEAD><TITLE>404 Not Found</TITLE></HEAD>");
  SendStrWithCr(socket, "<BODY><H1>404 Not Found</H1>");
  SendStrWithCr(socket, "The requested URL can not be handled by this server.<P><hr>");
  SendStrWithCr(socket, signature);
  SendStrWithCr(socket, "</BODY>");
}

void Proxy::SendUnauthorizedPage(int socket) {
  // The challenge makes a browser ask its user for a name and password (or
  // use those of the URL) and send the request again with them.
  static const char* const kLines[] = {
      "HTTP/1.0 401 Unauthorized to access the document", "Server: Orv Parlane",
      "WWW-Authenticate: Basic realm=\"Parlane\"", "Content-Type: text/html", "",
      "<HTML>", "<HEAD>", "<TITLE>Error</TITLE>", "</HEAD>", "<BODY>", "<H1>Error 401</H1>",
      "Unauthorized to access the document", "</BODY>", "</HTML>"};
  std::string page;
  for (const char* line : kLines) page += std::string(line) + "\n";
  SendString(socket, page.c_str());
}
