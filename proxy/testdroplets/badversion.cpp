// Test droplet "/TEST/Bad" with descriptor version 72: the proxy must leave
// it out of the index and never load it for use.
#include "DropletApi.h"
#include "Proxy.h"

namespace {

void Serve(int socket, char*, char*, int) { GetProxy()->SendString(socket, "HTTP/1.0 200 OK\n\nbad version served\n"); }

DropletDescriptor descriptor = {
    72, 1, -1, "/TEST/Bad", "Empty Field", nullptr, nullptr, Serve, nullptr, nullptr,
};

}  // namespace

PARLANE_DROPLET_ENTRY(descriptor)
