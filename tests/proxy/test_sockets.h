// Socket probes shared by the proxy's integration tests.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace proxytest {

// Whether a socket of type can be bound to port on every address now; TCP
// with SO_REUSEADDR, as the proxy binds, so connections in TIME_WAIT do not count.
inline bool CanBind(int type, int port) {
  int s = socket(AF_INET, type, 0);
  if (s < 0) return false;
  int on = 1;
  if (type == SOCK_STREAM) setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  bool ok = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(s);
  return ok;
}

// Everything readable on fd now, without waiting.
inline std::string Pending(int fd) {
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = recv(fd, buf, sizeof buf, MSG_DONTWAIT)) > 0) out.append(buf, static_cast<size_t>(n));
  return out;
}

}  // namespace proxytest
