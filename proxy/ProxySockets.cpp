// Sockets of the proxy core: opening listeners, sending whole texts, the
// length-prefixed entries of the RPC channel, and byte-wise line reading.
//
// Sends use MSG_NOSIGNAL, so a vanished peer shows up as EPIPE/ECONNRESET and
// never as a signal. A connection whose peer has gone, or that stays full
// through every retry of a send time-out (so the rest of a reply fails at
// once instead of waiting again), is shut down, not closed: its descriptor
// stays with the caller that owns it, so no other thread can be handed the
// same number while the owner still uses it.
// Receives of entries are bounded by the caller's buffer, whatever the
// six-digit header announces.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "Proxy.h"
#include "ProxyInternal.h"

namespace {

// Connections waiting to be accepted. The dispatcher stops accepting while
// the work queue is full; a short backlog would then make the kernel drop
// handshakes, and their clients would wait on retransmissions for many
// seconds or get reset. The system's maximum lets them wait their turn.
constexpr int kListenBacklog = SOMAXCONN;
constexpr int kEntryWaitMillis = 5000;
constexpr int kMaxEagainRetries = 3;

bool IsValidPort(int port) { return port >= 0 && port <= 65535; }

sockaddr_in AddressAndPort(uint32_t address, int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = address;
  return a;
}

void SetOption(int socket, int level, int name) {
  int on = 1;
  setsockopt(socket, level, name, &on, sizeof on);
}

// Binds socket to address (network byte order) at *port and writes a
// system-chosen port back. Closes the socket and returns false after logging
// on failure.
bool BindToPort(int socket, uint32_t address, int* port) {
  sockaddr_in a = AddressAndPort(address, *port);
  if (!IsValidPort(*port) || bind(socket, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    PrintSocketError(socket);
    ProxyLogF("Attempted to bind to port %d", *port);
    close(socket);
    return false;
  }
  if (*port == 0) {
    socklen_t len = sizeof a;
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&a), &len) == 0) *port = ntohs(a.sin_port);
  }
  return true;
}

// Waits until socket is readable: 1 readable, 0 time-out, -1 error.
int WaitReadable(int socket, int millis) {
  pollfd p{socket, POLLIN, 0};
  for (;;) {
    int rc = poll(&p, 1, millis);
    if (rc < 0 && errno == EINTR) continue;
    return rc < 0 ? -1 : (rc == 0 ? 0 : 1);
  }
}

// Reads and drops count bytes (or until the stream ends).
void DiscardBytes(int socket, size_t count) {
  char sink[4096];
  while (count > 0) {
    size_t want = std::min(count, sizeof sink);
    size_t got = ReceiveBytes(socket, sink, want);
    if (got < want) return;
    count -= got;
  }
}

}  // namespace

int ParseEntryLength(const char* header) {
  int n = 0;
  for (int i = 0; i < kEntryHeaderLength && header[i] >= '0' && header[i] <= '9'; ++i) n = n * 10 + (header[i] - '0');
  return n;
}

// ------------------------------------------------------------ byte I/O

int SendAllBytes(int socket, const char* data, size_t length) {
  int eagainRetries = 0;
  while (length > 0) {
    ssize_t n = send(socket, data, length, MSG_NOSIGNAL);
    if (n > 0) {
      data += n;
      length -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    bool full = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    if (full && ++eagainRetries <= kMaxEagainRetries) continue;
    if (full || (n < 0 && (errno == EPIPE || errno == ECONNRESET))) shutdown(socket, SHUT_RDWR);
    return -1;
  }
  return 0;
}

size_t ReceiveBytes(int socket, char* buffer, size_t length) {
  size_t got = 0;
  while (got < length) {
    ssize_t n = recv(socket, buffer + got, length - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  return got;
}

int ReadLineFrom(int socket, char* buffer, int size, bool* failed) {
  if (failed != nullptr) *failed = false;
  if (buffer == nullptr || size <= 0) return 0;
  int stored = 0;
  int count = 0;
  while (stored < size - 1) {
    char c;
    ssize_t n = recv(socket, &c, 1, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && failed != nullptr) *failed = true;
    if (n <= 0) break;
    buffer[stored++] = c;
    if (c == '\n') break;
    ++count;
  }
  buffer[stored] = '\0';
  return count;
}

int readline(int socket, char* buffer, int size) { return ReadLineFrom(socket, buffer, size, nullptr); }

int sendstring(int socket, const char* buffer, int length) {
  if (buffer == nullptr || length <= 0) return 0;
  int sent = 0;
  while (sent < length) {
    ssize_t n = send(socket, buffer + sent, static_cast<size_t>(length - sent), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    sent += static_cast<int>(n);
  }
  return sent;
}

// ------------------------------------------------------------ opening and closing

int OpenTcpSocket(int* port) { return OpenTcpSocketOn(htonl(INADDR_ANY), port); }

int OpenTcpSocketOn(uint32_t address, int* port) {
  if (port == nullptr) return -1;
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) {
    PrintSocketError(s);
    return -1;
  }
  SetOption(s, SOL_SOCKET, SO_REUSEADDR);
  SetOption(s, SOL_SOCKET, SO_KEEPALIVE);
  SetOption(s, IPPROTO_TCP, TCP_NODELAY);
  if (!BindToPort(s, address, port)) return -1;
  if (listen(s, kListenBacklog) != 0) {
    PrintSocketError(s);
    close(s);
    return -1;
  }
  return s;
}

int Proxy::OpenTcpSocket(int* port) { return ::OpenTcpSocket(port); }

int Proxy::OpenUDPSocket(int* port) { return OpenUdpSocketOn(htonl(INADDR_ANY), port); }

int OpenUdpSocketOn(uint32_t address, int* port) {
  if (port == nullptr) return -1;
  int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) {
    ::PrintSocketError(s);
    return -1;
  }
  return BindToPort(s, address, port) ? s : -1;
}

const char* ParseListeningAddress(const char* text, uint32_t* address) {
  in_addr parsed{};
  if (text == nullptr || inet_pton(AF_INET, text, &parsed) != 1) return "give an IPv4 address such as 127.0.0.1";
  // A trial bind on a port of the system's choice tells whether the address
  // is one of this machine's.
  int probe = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = AddressAndPort(parsed.s_addr, 0);
  bool local = probe >= 0 && bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  bool unknown = !local && errno == EADDRNOTAVAIL;
  if (probe >= 0) close(probe);
  if (unknown) return "not an address of this machine";
  *address = parsed.s_addr;
  return nullptr;
}

void CloseSocket(int socket) {
  if (socket < 0) return;
  shutdown(socket, SHUT_RDWR);
  close(socket);
}

void PrintSocketError(int /*unused*/) {
  int err = errno;
  switch (err) {
    case EBADF: ProxyLog("The Socket parameter is not valid !"); break;
    case EACCES: ProxyLog("Requested access is protected !"); break;
    case EFAULT: ProxyLog("The Address parameter is not in the writable part of the UserAddress space !"); break;
    case EINVAL: ProxyLog("The socket is already bound to an address !"); break;
    default: ProxyLogF("An unspecified error occurred: %d", err); break;
  }
  errno = err;
}

void Proxy::PrintSocketError(int unused) { ::PrintSocketError(unused); }

int Proxy::HasPeerDisconnected(int socket) {
  if (WaitReadable(socket, 0) <= 0) return 0;
  char c;
  for (;;) {
    ssize_t n = recv(socket, &c, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    return n <= 0 ? 1 : 0;
  }
}

// ------------------------------------------------------------ sending texts

int Proxy::SendString(int socket, const char* text) {
  if (socket == -1 || socket == udpSocket_ || text == nullptr || *text == '\0') return 0;
  return SendAllBytes(socket, text, std::strlen(text));
}

void SendStrWithCr(int socket, const char* text) {
  if (text == nullptr) return;
  Proxy* proxy = GetProxy();
  auto sendText = [&](const char* t) {
    if (proxy != nullptr) {
      proxy->SendString(socket, t);
    } else {
      SendAllBytes(socket, t, std::strlen(t));
    }
  };
  if (*text != '\0') sendText(text);
  sendText("\n");
}

void SendStrWithLen(int socket, const char* text) {
  if (text == nullptr) return;
  size_t n = std::strlen(text);
  if (n > static_cast<size_t>(kMaxEntryLength)) {
    ProxyLogF("SendStrWithLen: entry of %zu bytes is too long to send", n);
    return;
  }
  char header[kEntryHeaderLength + 1];
  std::snprintf(header, sizeof header, "%06d", static_cast<int>(n));
  std::string entry(header);
  entry.append(text, n);
  SendAllBytes(socket, entry.data(), entry.size());
}

// ------------------------------------------------------------ receiving entries

int GetEntry(int socket, char* buffer, int bufferSize) {
  if (buffer == nullptr || bufferSize <= 0) return 0;
  buffer[0] = '\0';
  int ready = WaitReadable(socket, kEntryWaitMillis);
  if (ready == 0) ProxyLog("Timeout: GetEntry");
  if (ready <= 0) return 0;
  char header[kEntryHeaderLength];
  if (ReceiveBytes(socket, header, sizeof header) < sizeof header) return 0;
  int length = ParseEntryLength(header);
  size_t toStore = static_cast<size_t>(std::min(length, bufferSize - 1));
  size_t stored = ReceiveBytes(socket, buffer, toStore);
  if (stored == toStore && static_cast<size_t>(length) > toStore) DiscardBytes(socket, length - toStore);
  buffer[stored] = '\0';
  return static_cast<int>(stored);
}

int GetEntry(int socket, char* buffer) { return GetEntry(socket, buffer, kMaxEntryLength + 1); }
