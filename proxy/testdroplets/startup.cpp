// Test droplet "/TEST/Startup": loaded at start-up (on-demand flag 0). Its
// init logs "Startup droplet initialised", its term "Startup droplet
// terminated"; its URL handler answers "startup droplet".
#include "DropletApi.h"
#include "Proxy.h"

namespace {

void Serve(int socket, char*, char*, int) { GetProxy()->SendString(socket, "HTTP/1.0 200 OK\n\nstartup droplet\n"); }

int Init() {
  GetProxy()->LogMsg("Startup droplet initialised");
  return 0;
}

int Term() {
  GetProxy()->LogMsg("Startup droplet terminated");
  return 0;
}

DropletDescriptor descriptor = {
    kDropletVersion, 0, -1, "/TEST/Startup", "Empty Field", Init, Term, Serve, nullptr, nullptr,
};

}  // namespace

PARLANE_DROPLET_ENTRY(descriptor)
