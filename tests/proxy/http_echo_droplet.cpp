// Test droplet for the HTTP tests, built under several URL names (the name
// comes from ECHO_DROPLET_NAME at compile time): it answers with a header and
// one line "droplet=[..] subPath=[..] query=[..] port=[..]" showing what the
// proxy passed. A query "mime=<n>" makes it send its header with
// Proxy::SendHTTPResponseHeader and content type n instead of a bare one.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "DropletApi.h"
#include "Proxy.h"

#ifndef ECHO_DROPLET_NAME
#error "ECHO_DROPLET_NAME names the URL this droplet serves"
#endif

namespace {

void Serve(int socket, char* subPath, char* query, int port) {
  Proxy* proxy = GetProxy();
  if (query != nullptr && std::strncmp(query, "mime=", 5) == 0) {
    proxy->SendHTTPResponseHeader(socket, static_cast<MIME_Types>(std::atoi(query + 5)));
  } else {
    proxy->SendString(socket, "HTTP/1.0 200 OK\n\n");
  }
  char line[5000];
  std::snprintf(line, sizeof line, "droplet=[%s] subPath=[%s] query=[%s] port=[%d]\n", ECHO_DROPLET_NAME,
                subPath != nullptr ? subPath : "(null)", query != nullptr ? query : "(null)", port);
  proxy->SendString(socket, line);
}

DropletDescriptor descriptor = {
    kDropletVersion, 1, -1, ECHO_DROPLET_NAME, "Empty Field", nullptr, nullptr, Serve, nullptr, nullptr,
};

}  // namespace

PARLANE_DROPLET_ENTRY(descriptor)
