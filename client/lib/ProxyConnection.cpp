// ProxyConnection: requests to the proxy's batch interface (see ProxyConnection.h).
//
// Replies are read through a small receive buffer instead of one recv call per
// byte; since every request has a connection of its own and the socket is
// closed before the next one, nothing read ahead can belong to another reply.
// Body lines are kept up to kMaxLineLength bytes; the rest of a longer line is
// read and dropped so that the following lines stay in step. Records are read
// as ordered pairs once, and turned into Information records for the callers
// that want those.
#include "ProxyConnection.h"

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "ClientText.h"
#include "Information.h"

namespace {

constexpr const char* kUnknownHost = "Unable to find specified host";
constexpr const char* kConnectFailed = "Unable to connect to Proxy";
constexpr const char* kNotServed = "Proxy unable to serve request (Droplet missing ?)";
constexpr const char* kInputMissing = "Input Missing";
constexpr const char* kNotConnected = "Socket is not connected";

constexpr std::size_t kMaxLineLength = 65535;
constexpr std::size_t kReceiveChunk = 4096;
constexpr int kStatusOk = 200;
constexpr int kStatusUnauthorized = 401;
constexpr int kStatusForbidden = 403;
constexpr const char* kCredentialsVariable = "PARLANE_AUTH";

[[noreturn]] void Raise(const char* message) { throw message; }

bool IsEmpty(const char* text) { return text == nullptr || *text == '\0'; }

// "/BATCH/service/target/query", or without the target segment when the
// target is empty and the three-segment form is not demanded.
std::string BuildPath(const char* service, const char* target, const char* query, bool alwaysThree) {
  std::string path = "/BATCH/";
  path += service != nullptr ? service : "";
  path += '/';
  if (!IsEmpty(target) || alwaysThree) {
    path += target != nullptr ? target : "";
    path += '/';
  }
  path += query != nullptr ? query : "";
  return path;
}

// Sends every byte; a short send is completed by further sends.
void SendAll(int socket, const std::string& text) {
  std::size_t sent = 0;
  while (sent < text.size()) {
    ssize_t n = ::send(socket, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

// The proxy's address: the wildcard address for no host, else the first IPv4
// address the resolver gives. False when the host does not resolve.
bool ResolveProxy(const char* host, int port, sockaddr_in* address) {
  *address = sockaddr_in{};
  address->sin_family = AF_INET;
  address->sin_port = htons(static_cast<uint16_t>(port & 0xFFFF));
  if (IsEmpty(host)) {
    address->sin_addr.s_addr = htonl(INADDR_ANY);
    return true;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr) return false;
  address->sin_addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
  freeaddrinfo(found);
  return true;
}

}  // namespace

bool IsCredentialsMessage(const char* message) {
  if (message == nullptr) return false;
  for (const char* known : {kProxyAuthorizationRequired, kProxyAccessDenied, kBadProxyCredentials}) {
    if (std::strcmp(message, known) == 0) return true;
  }
  return false;
}

ProxyConnection::ProxyConnection(const char* host, int port) : port_(port), host_(CopyText(host)) {}

ProxyConnection::~ProxyConnection() { CloseSocket(); }

void ProxyConnection::CloseSocket() {
  if (socket_ >= 0) ::close(socket_);
  socket_ = -1;
  receivedPos_ = 0;
  receivedEnd_ = 0;
}

// ------------------------------------------------------------ sending

void ProxyConnection::Connect() {
  socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket_ < 0) Raise(kConnectFailed);
  int on = 1;
  ::setsockopt(socket_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  // The new socket stays open after a failed look-up; the next request closes it.
  if (!ResolveProxy(host_.get(), port_, &address)) Raise(kUnknownHost);
  int rc;
  do {
    rc = ::connect(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    CloseSocket();
    Raise(kConnectFailed);
  }
}

void ProxyConnection::SetCredentials(const char* userAndPassword) {
  credentials_ = userAndPassword != nullptr ? userAndPassword : "";
}

// The bare request line, or with credentials (set here or in the environment)
// an HTTP/1.0 request whose header carries them.
std::string ProxyConnection::BuildRequest(const char* service, const char* target, const char* query,
                                          bool alwaysThree) const {
  std::string path = BuildPath(service, target, query, alwaysThree);
  std::string credentials = credentials_;
  if (credentials.empty()) {
    const char* fromEnvironment = std::getenv(kCredentialsVariable);
    credentials = fromEnvironment != nullptr ? fromEnvironment : "";
  }
  if (credentials.empty()) return "GET " + path + "\n";
  if (credentials.find(':') == std::string::npos) Raise(kBadProxyCredentials);
  return "GET " + path + " HTTP/1.0\r\nAuthorization: Basic " + EncodeBase64(credentials) + "\r\n\r\n";
}

void ProxyConnection::Send(const std::string& request) {
  CloseSocket();
  errorDetail_.clear();
  Connect();
  SendAll(socket_, request);
  ReadStatusLine();
  SkipHeader();
}

void ProxyConnection::SendLine(const char* text) {
  if (socket_ < 0) Raise(kNotConnected);
  std::string line = text != nullptr ? text : "";
  line += '\n';
  SendAll(socket_, line);
}

// ------------------------------------------------------------ receiving

void ProxyConnection::RaiseIfInterrupted() const {
  if (interrupt_ != nullptr && interrupt_->load()) Raise(kRequestInterrupted);
}

// With an interrupt flag the wait goes in short slices, so that a signal
// that came just before it (and so interrupted nothing) still ends it soon.
void ProxyConnection::WaitReadable() const {
  if (interrupt_ == nullptr) return;
  constexpr int kSliceMs = 200;
  pollfd ready{socket_, POLLIN, 0};
  for (;;) {
    RaiseIfInterrupted();
    const int n = ::poll(&ready, 1, kSliceMs);
    if (n > 0 || (n < 0 && errno != EINTR)) return;
  }
}

// Receives the next piece of the reply once every byte before it was handed
// out; false at the end of the stream or on an error.
bool ProxyConnection::FillReceived() {
  if (received_.size() < kReceiveChunk) received_.resize(kReceiveChunk);
  receivedPos_ = 0;
  receivedEnd_ = 0;
  ssize_t n;
  do {
    WaitReadable();
    RaiseIfInterrupted();
    n = ::recv(socket_, received_.data(), received_.size(), 0);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return false;
  receivedEnd_ = static_cast<std::size_t>(n);
  return true;
}

// Takes the bytes up to the next newline a received piece at a time.
ProxyConnection::RawLine ProxyConnection::ReadRawLine() {
  RawLine line;
  for (;;) {
    if (receivedPos_ == receivedEnd_ && !FillReceived()) break;
    const char* begin = received_.data() + receivedPos_;
    const std::size_t available = receivedEnd_ - receivedPos_;
    const auto* newline = static_cast<const char*>(std::memchr(begin, '\n', available));
    const std::size_t length = newline != nullptr ? static_cast<std::size_t>(newline - begin) : available;
    line.received = true;
    line.text.append(begin, std::min(length, kMaxLineLength - line.text.size()));
    receivedPos_ += length;
    if (newline != nullptr) {
      ++receivedPos_;
      break;
    }
  }
  return line;
}

std::optional<std::string> ProxyConnection::ReadLine() {
  RawLine line = ReadRawLine();
  if (line.text.empty()) return std::nullopt;
  return std::move(line.text);
}

// The status is the number after the first blank of the first line; a line
// without blank or number counts as a status other than 200 and 403.
void ProxyConnection::ReadStatusLine() {
  RawLine line = ReadRawLine();
  std::size_t blank = line.text.find(' ');
  std::optional<int> status;
  if (blank != std::string::npos) status = LeadingNumber(line.text.c_str() + blank + 1);
  if (status == kStatusOk) return;
  if (status == kStatusUnauthorized) Raise(kProxyAuthorizationRequired);
  Raise(status == kStatusForbidden ? kProxyAccessDenied : kNotServed);
}

void ProxyConnection::SkipHeader() {
  for (;;) {
    RawLine line = ReadRawLine();
    if (!line.received || line.text.empty() || line.text[0] == '\r') return;
  }
}

// Name and value lines become pairs of the current record; an empty line (or
// the end of the stream) closes the current record unless all pairs go into
// one record, and a second empty line in a row ends the reply.
std::vector<ReplyRecord> ProxyConnection::ReadRecords(bool oneRecord) {
  std::vector<ReplyRecord> records;
  std::optional<ReplyRecord> current;
  std::optional<std::string> pendingName;
  bool previousEmpty = false;
  for (;;) {
    std::optional<std::string> line = ReadLine();
    if (!line) {
      bool stop = previousEmpty;
      previousEmpty = true;
      if (current && (!oneRecord || stop)) {
        records.push_back(std::move(*current));
        current.reset();
      }
      if (stop) break;
      continue;
    }
    previousEmpty = false;
    if (!pendingName) {
      pendingName = std::move(line);
      continue;
    }
    if (!current) current.emplace();
    current->emplace_back(std::move(*pendingName), std::move(*line));
    pendingName.reset();
  }
  return records;
}

// The error line, then the first non-empty line of the rest of the body: the
// proxy's sentence naming the cause (get and get-next put an empty line
// between the two).
void ProxyConnection::RaiseIfErrorLine() {
  std::optional<std::string> line = ReadLine();
  if (!line) return;
  std::size_t length = std::min(line->size(), sizeof errorText_ - 1);
  std::memcpy(errorText_, line->data(), length);
  errorText_[length] = '\0';
  for (RawLine rest = ReadRawLine(); rest.received; rest = ReadRawLine()) {
    if (!rest.text.empty()) {
      errorDetail_ = std::move(rest.text);
      break;
    }
  }
  Raise(errorText_);
}

// ------------------------------------------------------------ requests

std::vector<ReplyRecord> ProxyConnection::RequestReply(const char* service, const char* target,
                                                                        const char* query) {
  Send(BuildRequest(service, target, query, false));
  std::vector<ReplyRecord> records = ReadRecords(false);
  RaiseIfErrorLine();
  return records;
}

Information** ProxyConnection::RequestRecords(const char* service, const char* target, Information* info) {
  std::unique_ptr<char[]> query(info != nullptr ? info->BuildQuery() : CopyText(""));
  return MakeResultList(RequestReply(service, target, query.get()));
}

Information* ProxyConnection::RequestRecord(const char* service, const char* target, const char* query) {
  if (query == nullptr) Raise(kInputMissing);
  Send(BuildRequest(service, target, query, true));
  std::vector<ReplyRecord> records = ReadRecords(true);
  RaiseIfErrorLine();
  return records.empty() ? nullptr : MakeRecord(records.front()).release();
}

std::string ProxyConnection::RequestBody(const char* service, const char* target, const char* query) {
  Send(BuildRequest(service, target, query, false));
  std::string body;
  while (receivedPos_ < receivedEnd_ || FillReceived()) {
    body.append(received_.data() + receivedPos_, receivedEnd_ - receivedPos_);
    receivedPos_ = receivedEnd_;
  }
  return body;
}

char* ProxyConnection::RequestLine(const char* service, const char* target, const char* query) {
  if (query == nullptr) Raise(kInputMissing);
  Send(BuildRequest(service, target, query, false));
  std::optional<std::string> first = ReadLine();
  RaiseIfErrorLine();
  return first ? CopyText(first->c_str()) : nullptr;
}
