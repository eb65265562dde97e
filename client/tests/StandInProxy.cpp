// StandInProxy and RefusingPort (see StandInProxy.h). The accept loop, and
// the wait of a silent reply, poll together with a pipe that the destructor
// writes to, so the thread ends without relying on a time-out.
#include "StandInProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <stdexcept>

// The header ends with an empty line, so QueueBody can append a body directly after it and the
// client sees the body as everything after the first "\n\n".
const char* const kOkHeader = "HTTP/1.0 200 Document follows\nContent-Type: application/x-www-form-urlencoded\n\n";

namespace {

// This caps how many bytes Answer reads from one connection at 1 MiB. A client that never ends its
// request therefore cannot make the recorded text grow without bound.
constexpr std::size_t kMaxRequest = 1 << 20;

// True when the request line (with its line end) names an HTTP version, so a
// header follows it.
bool NamesVersion(const std::string& line) {
  // The line end is stripped first, then the word after the last space is tested. For example,
  // "GET /x HTTP/1.0\r\n" has the word "HTTP/1.0" and gives true, while "GET
  // /BATCH/SNMP_OID_Map/sysDescr\n" gives false. A line holding only "\r\n" becomes empty, finds
  // no space and gives false.
  std::string bare = line.substr(0, line.find_last_not_of("\r\n") + 1);
  std::size_t blank = bare.rfind(' ');
  return blank != std::string::npos && bare.compare(blank + 1, 5, "HTTP/") == 0;
}

// True once request holds the whole request: its line, and with a version
// the header up to an empty line.
bool RequestComplete(const std::string& request) {
  // This is called after every byte, so testing only the tail finds the first empty line. A line
  // without a version is complete at its first "\n"; with a version it needs "\n\n" or "\r\n\r\n"
  // at the end.
  std::size_t lineEnd = request.find('\n');
  if (lineEnd == std::string::npos) return false;
  if (!NamesVersion(request.substr(0, lineEnd + 1))) return true;
  return request.size() >= lineEnd + 2 &&
         (request.compare(request.size() - 2, 2, "\n\n") == 0 ||
          (request.size() >= 4 && request.compare(request.size() - 4, 4, "\r\n\r\n") == 0));
}

// The address is zeroed, so its port is 0 and the kernel picks a free port, which getsockname then
// reads back. The returned socket is bound but not listening, and RefusingPort relies on that.
int BindLoopback(int* port) {
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) throw std::runtime_error("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(s);
    throw std::runtime_error("bind");
  }
  *port = ntohs(address.sin_port);
  return s;
}

// This loops over partial sends and retries EINTR. It stops quietly on an error or a zero result.
// MSG_NOSIGNAL turns a client that closed early into an error result instead of a SIGPIPE that
// would end the test process.
void SendAll(int s, const std::string& text) {
  std::size_t sent = 0;
  while (sent < text.size()) {
    ssize_t n = ::send(s, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

}  // namespace

StandInProxy::StandInProxy() {
  listener_ = BindLoopback(&port_);
  // The pipe must exist before the thread starts, because Serve polls its read end from the first
  // loop.
  if (::listen(listener_, 16) != 0 || ::pipe(stopPipe_) != 0) {
    ::close(listener_);
    throw std::runtime_error("listen");
  }
  thread_ = std::thread([this] { Serve(); });
}

StandInProxy::~StandInProxy() {
  char stop = 'x';
  // The byte wakes whichever poll the thread is blocked in. If the write fails, join would hang
  // forever, so the process ends instead. The descriptors are closed only after join, because the
  // thread still polls them.
  if (::write(stopPipe_[1], &stop, 1) != 1) std::terminate();
  thread_.join();
  ::close(listener_);
  ::close(stopPipe_[0]);
  ::close(stopPipe_[1]);
}

void StandInProxy::QueueReply(std::string reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  replies_.push_back(std::move(reply));
}

void StandInProxy::QueueBody(std::string body) { QueueReply(kOkHeader + body); }

void StandInProxy::QueueSilence() {
  std::lock_guard<std::mutex> lock(mutex_);
  replies_.push_back(std::nullopt);
}

std::vector<std::string> StandInProxy::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

std::string StandInProxy::LastRequest() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_.empty() ? std::string() : requests_.back();
}

void StandInProxy::Serve() {
  for (;;) {
    // The stop byte is never read, so once written the pipe stays readable and every later poll
    // returns at once.
    pollfd fds[2] = {{listener_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Stop is tested before accept, so connections still waiting are left unanswered once the
    // destructor has begun.
    if (fds[1].revents != 0) return;
    int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    // Connections are served one at a time: a silent reply keeps later clients waiting in the
    // backlog until its client closes.
    Answer(connection);
    ::close(connection);
  }
}

void StandInProxy::Answer(int connection) {
  std::string request;
  char byte;
  // Reading one byte per recv lets RequestComplete see each prefix, so the loop stops exactly at
  // the request's end and never reads past it.
  while (request.size() < kMaxRequest && !RequestComplete(request)) {
    ssize_t n = ::recv(connection, &byte, 1, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    request += byte;
  }
  std::optional<std::string> reply = "HTTP/1.0 404 Not Found\n\n";
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The request is recorded even when it is incomplete (the client closed early or the cap was
    // hit). Each connection takes one queued reply in FIFO order, even one that sent nothing.
    requests_.push_back(request);
    if (!replies_.empty()) {
      reply = std::move(replies_.front());
      replies_.pop_front();
    }
  }
  if (!reply) {
    HoldUntilClientCloses(connection);
    return;
  }
  SendAll(connection, *reply);
  ::shutdown(connection, SHUT_WR);
}

void StandInProxy::HoldUntilClientCloses(int connection) {
  for (;;) {
    // This reads and discards bytes until the client closes (recv gives 0), recv fails, or the
    // stop pipe wakes it.
    pollfd fds[2] = {{connection, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    char byte;
    if (::recv(connection, &byte, 1, 0) <= 0) return;
  }
}

// Connections to this port are refused, because the bound socket never listens.
RefusingPort::RefusingPort() { socket_ = BindLoopback(&port_); }

RefusingPort::~RefusingPort() { ::close(socket_); }
