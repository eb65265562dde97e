// Test droplet "/HTTP/YP_Server", where the proxy routes datagrams. It logs
// what it gets as "YP_Server got [<subPath>] query [<query>]" (a null text
// shows as "(null)") and, for a connection, answers "yp server".
#include <cstdio>

#include "DropletApi.h"
#include "Proxy.h"

namespace {

void Serve(int socket, char* subPath, char* query, int) {
  Proxy* proxy = GetProxy();
  char line[600];
  std::snprintf(line, sizeof line, "YP_Server got [%s] query [%s]", subPath != nullptr ? subPath : "(null)",
                query != nullptr ? query : "(null)");
  proxy->LogMsg(line);
  proxy->SendString(socket, "HTTP/1.0 200 OK\n\nyp server\n");
}

DropletDescriptor descriptor = {
    kDropletVersion, 1, -1, "/HTTP/YP_Server", "Empty Field", nullptr, nullptr, Serve, nullptr, nullptr,
};

}  // namespace

PARLANE_DROPLET_ENTRY(descriptor)
