// Test droplet "/TEST/Short" with a lifetime of 2 seconds: idle that long it
// is unloaded, and its next use loads it again. Its init logs "Short droplet
// init"; its local service "ShortService" returns the number of calls since
// the droplet was last loaded (module state starts afresh on every load).
#include "DropletApi.h"
#include "Proxy.h"

namespace {

int g_calls = 0;  // module state: a fresh load starts at 0

void Serve(int socket, char*, char*, int) { GetProxy()->SendString(socket, "HTTP/1.0 200 OK\n\nshort droplet\n"); }

int Service(void*, void*) { return ++g_calls; }

int Init() {
  GetProxy()->LogMsg("Short droplet init");
  return 0;
}

LocalService localServices[] = {
    {Service, "ShortService", "Counts calls since loading", "void* - Not used", "void* - Not used", "int - calls"},
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

DropletDescriptor descriptor = {
    kDropletVersion, 1, 2, "/TEST/Short", "Empty Field", Init, nullptr, Serve, localServices, nullptr,
};

}  // namespace

PARLANE_DROPLET_ENTRY(descriptor)
