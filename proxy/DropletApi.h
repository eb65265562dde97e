// The droplet binary interface: what a droplet (a plug-in shared library
// <name>.dll in the Droplets directory) exports, and the records it fills.
//
// A droplet exports exactly one unmangled function, "JumpProc__Fv", that
// returns a pointer to its static DropletDescriptor. The proxy never copies or
// frees the descriptor or the service tables and reads them only while the
// droplet is loaded. Field order and sizes are fixed (version 73): droplets
// built separately must agree with the proxy on the layout, so never reorder.
//
// Writing a droplet (one source file, one CMake line
// `parlane_droplet(mydroplet SOURCES mydroplet.cpp LIBS Dravlib)`):
//
//   #include "DropletApi.h"
//   static void Serve(int socket, char* subPath, char* query, int port) { ... }
//   static LocalService services[] = {
//       {Echo, "Echo", "Echoes its input", "char* - text", "char* - buffer", "int - 0"},
//       {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}};
//   static DropletDescriptor descriptor = {
//       kDropletVersion, 1 /* on demand */, -1 /* lifetime */, "/MY/Page", "Empty Field",
//       nullptr /* init */, nullptr /* term */, Serve, services, nullptr};
//   PARLANE_DROPLET_ENTRY(descriptor)
#pragma once

#include "ProxyDefs.h"

// The only descriptor version the proxy accepts.
constexpr short kDropletVersion = 73;

// Name of the entry point every droplet exports.
#define PARLANE_DROPLET_ENTRY_NAME "JumpProc__Fv"

// A function another droplet calls in-process through Proxy::CallLocalService.
// The meaning of input and output is a contract between caller and provider.
typedef int (*LocalServiceProc)(void* input, void* output);
// A function peers reach over the RPC port (Proxy::CallService): it reads the
// request in `in`, sets the reply with FillResponse(out, text) (length 0 means
// no reply) and gets the RPC connection's socket.
typedef int (*RemoteServiceProc)(InParam* in, OutParam* out, int socket);
// The URL handler: the client socket, the rest of the path, the query and the
// constant 1998. It writes the whole reply (header included); the proxy closes
// the connection afterwards.
typedef void (*UrlHandlerProc)(int socket, char* subPath, char* query, int port);
// init (0 = ready, anything else = could not initialise) and term.
typedef int (*DropletProc)();

// One local service. A table of them ends with a record whose name is null.
// The four description texts are documentation only.
struct LocalService {
  LocalServiceProc function;
  const char* name;  // the service's key; not copied by the proxy
  const char* description;
  const char* inputDescription;
  const char* outputDescription;
  const char* resultDescription;
};

// One remote service. A table of them ends with a record whose name is null.
// The three texts after the name are documentation only; the proxy never
// reads them.
struct RemoteService {
  RemoteServiceProc function;
  const char* name;  // the service's key; not copied by the proxy
  const char* description;
  const char* inputDescription;
  const char* outputDescription;
};

// The static descriptor a droplet's entry point returns.
struct DropletDescriptor {
  short version;          // must be kDropletVersion (73)
  unsigned short onDemand;  // 0 = load at start-up, other = load on first use
  int lifetime;           // idle seconds before unloading; -1 = never
  const char* name;       // URL prefix ("/SNMP/MIB") or, service-only, any name
  const char* description;  // not used by the proxy ("Empty Field")
  DropletProc init;       // called right after loading; may be null
  DropletProc term;       // called before the droplet is closed; may be null
  UrlHandlerProc urlHandler;  // null for a service-only droplet
  LocalService* localServices;    // may be null
  RemoteService* remoteServices;  // may be null
};

// The entry point's type.
typedef DropletDescriptor* (*DropletEntryProc)();

// Defines the entry point of a droplet returning &descriptor. Droplets are
// built with hidden visibility, so this is the one symbol they export.
#define PARLANE_DROPLET_ENTRY(descriptor)                                       \
  extern "C" __attribute__((visibility("default"))) DropletDescriptor* JumpProc__Fv() { \
    return &(descriptor);                                                       \
  }
