// fuzz_proxy.cpp: the in-process proxy of the fuzz targets that need one.
//
// The proxy opens its three listeners at start-up; a base port is taken where
// all three are free (probed by binding them once), so that two fuzz runs or
// a test suite running beside them do not collide. Nothing ever connects to
// those listeners: the targets hand their input to Proxy methods directly.
// The standard HTTP server port is one on the loopback address that was free
// a moment ago and that nobody listens on, so a forwarded request is refused
// at once and answered with the 404 page.
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "Proxy.h"
#include "fuzz_fixture.h"

namespace fuzz {
namespace {

// True when a socket of type can be bound to port on every local address.
bool Bindable(int type, int port) {
  int s = socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  bool ok = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(s);
  return ok;
}

int FreeBasePort() {
  int start = 30000 + static_cast<int>(getpid() % 2000) * 12;
  for (int base = start; base < 60000; base += 3) {
    if (Bindable(SOCK_DGRAM, base) && Bindable(SOCK_STREAM, base + 1) && Bindable(SOCK_STREAM, base + 2))
      return base;
  }
  std::fprintf(stderr, "fuzz: no free base port\n");
  std::abort();
}

// A loopback port that nobody listens on (the system's choice, released).
int ClosedLoopbackPort() {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
    std::fprintf(stderr, "fuzz: no loopback port\n");
    std::abort();
  }
  close(s);
  return ntohs(a.sin_port);
}

}  // namespace

Proxy* StartProxy() {
  static Proxy* proxy = nullptr;
  if (proxy != nullptr) return proxy;
  SilenceStdout();
  setenv("BASE_PORT", std::to_string(FreeBasePort()).c_str(), 1);
  setenv("HTTP_SRVR_PORT", std::to_string(ClosedLoopbackPort()).c_str(), 1);
  unsetenv("DROPLET_RELOAD");
  // The proxy's handlers only note a shut-down request for a dispatcher loop
  // that never runs here: keep the fuzzer's own (or the default) ones, so that
  // the run can still be interrupted. SIGPIPE stays ignored, as the proxy wants.
  const int kept[] = {SIGINT, SIGTERM, SIGQUIT, SIGHUP};
  struct sigaction saved[4];
  for (int i = 0; i < 4; ++i) sigaction(kept[i], nullptr, &saved[i]);
  proxy = new Proxy();
  for (int i = 0; i < 4; ++i) sigaction(kept[i], &saved[i], nullptr);
  return proxy;
}

}  // namespace fuzz
