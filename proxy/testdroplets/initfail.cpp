// Test droplet "/TEST/InitFail": its init refuses (returns 1), so neither its
// URL handler nor its local service "InitFailService" may ever be called.
#include "DropletApi.h"
#include "Proxy.h"

namespace {

void Serve(int socket, char*, char*, int) { GetProxy()->SendString(socket, "HTTP/1.0 200 OK\n\ninit failed but served\n"); }

int Service(void*, void*) { return 42; }

int Init() { return 1; }

LocalService localServices[] = {
    {Service, "InitFailService", "Must never run", "void* - Not used", "void* - Not used", "int - 42"},
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

DropletDescriptor descriptor = {
    kDropletVersion, 1, -1, "/TEST/InitFail", "Empty Field", Init, nullptr, Serve, localServices, nullptr,
};

}  // namespace

PARLANE_DROPLET_ENTRY(descriptor)
