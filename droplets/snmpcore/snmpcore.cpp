// Droplet "Orv SNMP" (snmpcore): the process-wide SNMP state that the other
// SNMP droplets share through four local services: "InitOrvSnmp" (start the
// ASN.1 toolkit, the OID tree and the encode/decode lock once),
// "GetOIDTree", and "GetSNMPServer"/"ReleaseSNMPServer" (a pool of UDP
// endpoints, see EndpointPool.h). Each service exchanges its object through
// `in`, which points at the caller's pointer variable; `out` is not used.
//
// Shutdown closes the idle endpoints but leaves the OID tree alone: request
// threads of other droplets may still be reading it while the proxy reloads
// its droplets. The tree belongs to the SNMP library (SharedOIDTree), which
// builds it once and releases it when the last droplet using it has gone.
#include <atomic>
#include <memory>
#include <mutex>

#include "DropletApi.h"
#include "EndpointPool.h"
#include "Proxy.h"
#include "asn1_meta.h"
#include "oidtree.h"
#include "pt_msg.h"
#include "snmpdetail.h"
#include "snmpmessage.h"
#include "snmpserver.h"
#include "Sync.h"

namespace {

using ServerPool = EndpointPool<SNMPServer>;

OIDTree* g_tree = nullptr;
std::unique_ptr<ServerPool> g_pool;
// Start-ups that succeeded minus shutdowns; non-zero means started.
std::atomic<int16_t> g_initCount{0};
// Serialises start-up and shutdown (InitOrvSnmp may run on any thread).
std::mutex g_startMutex;

void Log(const char* text) {
  if (Proxy* proxy = GetProxy()) proxy->LogMsg(text);
}

// A new endpoint, or null when its socket could not be opened.
std::unique_ptr<SNMPServer> NewEndpoint() {
  int result = 0;
  auto endpoint = std::make_unique<SNMPServer>(&result);
  if (result != 0) return nullptr;
  return endpoint;
}

// Loads the message file and the syntax metadata once per process, then the
// OID tree. The toolkit lives in a shared library that outlives this droplet:
// when the proxy loads the droplet again (a reload) while other droplets'
// request threads are encoding, starting the toolkit afresh would swap the
// metadata from under them. So the start-up runs under the encode/decode lock
// and only while the SNMP module is not loaded yet.
int StartToolkit() {
  {
    MutexGuard guard(snmp_detail::EncDecLock());
    if (findmodule("RFC1157-SNMP") == nullptr) {
      if (pt_msg_init(nullptr, "SNMP Server", "qlerrors.txt", nullptr, nullptr) != 0) return -1;
      init_parser();
      if (readdatfile("snmp.dat") != 0) return -1;
    }
    if (resolveallimports() != 0) return -1;
  }
  int result = 0;
  g_tree = SharedOIDTree(&result);
  return result;
}

// ------------------------------------------------------------ init and term

int InitProc() {
  if (g_initCount.load() != 0) return 0;
  std::lock_guard<std::mutex> start(g_startMutex);
  if (g_initCount.load() != 0) return 0;
  if (int result = StartToolkit(); result != 0) return result;
  g_pool = std::make_unique<ServerPool>(NewEndpoint);
  InitEncDecSemaphore();
  Log("Orv SNMP up and running");
  ++g_initCount;
  return 0;
}

int TermProc() {
  std::lock_guard<std::mutex> start(g_startMutex);
  ShutDownEncDecSemaphore();
  g_pool.reset();  // closes the idle endpoints
  g_tree = nullptr;  // the library's, still read by requests in flight
  --g_initCount;
  Log("Orv SNMP shutted down");
  return 0;
}

// ------------------------------------------------------------ services

int InitOrvSnmp(void*, void*) {
  InitProc();
  return 0;
}

int GetOIDTree(void* in, void*) {
  if (in != nullptr) *static_cast<OIDTree**>(in) = g_tree;
  return 0;
}

int GetSNMPServer(void* in, void*) {
  if (in == nullptr || !g_pool) return -1;
  std::unique_ptr<SNMPServer> endpoint = g_pool->Borrow();
  *static_cast<SNMPServer**>(in) = endpoint.release();
  return *static_cast<SNMPServer**>(in) != nullptr ? 0 : -1;
}

int ReleaseSNMPServer(void* in, void*) {
  if (in == nullptr) return -1;
  SNMPServer*& endpoint = *static_cast<SNMPServer**>(in);
  std::unique_ptr<SNMPServer> returned(endpoint);
  endpoint = nullptr;
  if (g_pool) g_pool->Return(std::move(returned));
  return 0;
}

LocalService services[] = {
    {InitOrvSnmp, "InitOrvSnmp", "Dummy service used to make sure that Orv SNMP is loaded", "void* - Not used",
     "void** - Not used", "int - It is always 0"},
    {GetOIDTree, "GetOIDTree", "Gets the OIDTree ptr", "void* - It has to be recasted to OIDTree",
     "void** - Not used", "int - It is always 0"},
    {GetSNMPServer, "GetSNMPServer", "Implements a SNMPServer factory", "void* - It has to be recasted to SNMPServer",
     "void** - Not used", "int"},
    {ReleaseSNMPServer, "ReleaseSNMPServer", "Releases an SNMPServer to the factory",
     "void* - It has to be recasted to SNMPServer", "void** - Not used", "int - It is always 0"},
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

DropletDescriptor descriptor = {
    kDropletVersion,  // version
    1,                // loaded on first use
    -1,               // stays loaded
    "Orv SNMP",       // name (serves no URL)
    "Empty Field",    // description
    InitProc,         // init
    TermProc,         // term
    nullptr,          // no URL handler
    services,         // local services
    nullptr,          // remote services
};

}  // namespace

PARLANE_DROPLET_ENTRY(descriptor)
