// The server object's life: start-up in a fixed order (environment, banner,
// logs, ports, droplets, access control, workers), shut-down, the user-socket
// slots, the requests-in-progress count and the events.
//
// Start-up ends the process (status -1, seen as 255) when a listening socket
// cannot be opened, and with status 1 when BIND_ADDRESS is no IPv4 address of
// this machine or the droplets cannot be loaded (no Droplets directory in the
// working directory, say). Shut-down stops and joins every thread the
// object started before it unloads droplets or closes sockets, so no thread
// of ours outlives the state it uses; connections still being served are shut
// down first so that a silent client cannot hold the shut-down up.
#include "Proxy.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "PeerNames.h"
#include "ProxyInternal.h"
#include "WorkerPool.h"

// ------------------------------------------------------------ identity

const char applName[] = "Parlane";
const char shortVersStr[] = "0.86";
const char personalityName[] = "Linux (x86)";
const char threadSupport[] = " MT";
const char sllEnabled[] = "";
const char buildDate[] = "May 2, 1997";
const char versionString[] = "@(#)Parlane v.0.86";
char theApplicationName[kApplicationNameSize] = "";
const char fileDividerChar = '/';
const char localDirString[] = "./";

namespace {

std::atomic<Proxy*> g_proxy{nullptr};
std::atomic<int> g_requestsInProgress{0};

constexpr int kHostNameSize = 256;
constexpr int kLowestBasePort = 1024;
constexpr int kHttpServerPortDefault = 80;
// How long shut-down waits for RPC requests that are still running.
constexpr int kRpcDrainSeconds = 10;

// A decimal environment value within [low, high], or fallback.
long EnvNumber(const char* text, long fallback) {
  if (text == nullptr) return fallback;
  errno = 0;
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (end == text || errno == ERANGE) return fallback;
  return v;
}

void TimerHandler(EventInfo* event) {
  RunTimerEvent(event, static_cast<long>(time(nullptr)), [](EventInfo* e) {
    Proxy* proxy = GetProxy();
    return proxy != nullptr ? proxy->PostEvent(e) : -1;
  });
}

void ComponentShutDownHandler(EventInfo* event) {
  ProxyLog("ComponentShutDown: NOT YET IMPLEMENTED !!!");
  delete event;
}

}  // namespace

Proxy* GetProxy() { return g_proxy.load(); }

void SetProxyInstance(Proxy* proxy) { g_proxy.store(proxy); }

int RequestsInProgress() { return g_requestsInProgress.load(); }

void IncrementNumComponents() {
  Proxy* proxy = GetProxy();
  if (proxy == nullptr) return;
  MutexGuard lock(*proxy->GetUpdateMutex());
  ++g_requestsInProgress;
}

void DecrementNumComponents() {
  Proxy* proxy = GetProxy();
  if (proxy == nullptr) return;
  MutexGuard lock(*proxy->GetUpdateMutex());
  --g_requestsInProgress;
}

// ------------------------------------------------------------ start-up

Proxy::Proxy() : console_(stdout) {
  // 1. Slots; the Personality member has installed the signal handlers.
  for (RPCSockStruct& slot : rpcSlots_) slot = RPCSockStruct{-1, 0};
  for (UserSocketSlot& slot : userSockets_) slot = UserSocketSlot{-1, 0, nullptr, 0};
  // 2-3. Environment and banner.
  const char* basePortText = std::getenv("BASE_PORT");
  const char* bindAddressText = std::getenv("BIND_ADDRESS");
  const char* maxWorkersText = std::getenv("PARLANE_MAX_WORKERS");
  std::snprintf(theApplicationName, sizeof theApplicationName, "%s v.%s [%s%s personality]\n", applName,
                shortVersStr, personalityName, threadSupport);
  std::printf("Welcome to %s%s\n", theApplicationName, sllEnabled);
  std::fflush(stdout);
  // 4-5. Logs, host-name cache, state.
  accessLog_ = std::fopen("http.log", "a");
  hostNameCache_ = std::make_unique<PeerNameCache>();
  toolsUpdateState_ = 1;
  // 6. Publish the object.
  LogMsg("Initialization. Wait please...");
  SetProxyInstance(this);
  g_requestsInProgress = 0;
  // 7-8. Events and host name.
  eventQueue_ = std::make_unique<EventQueue>(kEventQueueCapacity);
  hostName_ = new char[kHostNameSize]();
  if (gethostname(hostName_, kHostNameSize - 1) != 0) hostName_[0] = '\0';
  // 9-10. Ports, on the listening address.
  int basePort = ReadBasePort(basePortText);
  listenAddress_ = ReadBindAddress(bindAddressText);
  OpenListeners(basePort);
  // 11. Basic event handlers.
  InstallEventHandler(0, kTimerEventType, TimerHandler);
  InstallEventHandler(0, kComponentShutDownEventType, ComponentShutDownHandler);
  // 12. Droplets. Without them no request could be served: say what is
  // missing and stop, rather than listen without workers.
  if (LoadTools() != 0) {
    LogMsg("Problems loading external tools.");
    LogMsg(DropletLoadProblem().c_str());
    std::exit(EXIT_FAILURE);
  }
  // 13-15. Access control, watcher, standard HTTP server.
  ReadPasswordFile();
  dropletReload_ = std::getenv("DROPLET_RELOAD") != nullptr ? 1 : 0;
  if (dropletReload_ != 0) personality_.CreateThread(CheckToolDirectory, this, &watcherThread_);
  long httpServerPort = EnvNumber(std::getenv("HTTP_SRVR_PORT"), kHttpServerPortDefault);
  standardHttpPort_ = (httpServerPort > 0 && httpServerPort <= 65535) ? static_cast<int>(httpServerPort)
                                                                       : kHttpServerPortDefault;
  // 16-17. Ready; workers.
  const int maxWorkers = ReadMaxWorkers(maxWorkersText);
  LogMsg("Proxy ready to serve requests.");
  StartWorkers(maxWorkers);
}

int Proxy::ReadBasePort(const char* text) {
  if (text == nullptr) return kDefaultBasePort;
  long base = std::clamp(EnvNumber(text, 0), static_cast<long>(INT_MIN / 2), static_cast<long>(INT_MAX / 2));
  if (base < kLowestBasePort) {
    LogMsg("The base port you've selected is < 1024. The default port is used instead.");
    return kDefaultBasePort;
  }
  ProxyLogF("The base port is %ld [HTTP port is %ld]", base, base + 2);
  return static_cast<int>(base);
}

uint32_t Proxy::ReadBindAddress(const char* text) {
  uint32_t address = htonl(INADDR_ANY);
  if (text == nullptr || *text == '\0') return address;
  if (const char* problem = ParseListeningAddress(text, &address)) {
    ProxyLogF("Invalid listening address BIND_ADDRESS='%s': %s", text, problem);
    LogMsg("Fatal error. Shutting down...");
    std::exit(EXIT_FAILURE);
  }
  ProxyLogF("The listening address is %s", text);
  return address;
}

void Proxy::OpenListeners(int basePort) {
  httpPort_ = basePort + 2;
  rpcPort_ = basePort + 1;
  udpPort_ = basePort;
  httpSocket_ = OpenTcpSocketOn(listenAddress_, &httpPort_);
  if (httpSocket_ >= 0) LimitClientSendWait(httpSocket_);
  if (httpSocket_ >= 0) rpcSocket_ = OpenTcpSocketOn(listenAddress_, &rpcPort_);
  if (rpcSocket_ >= 0) udpSocket_ = OpenUdpSocketOn(listenAddress_, &udpPort_);
  if (udpSocket_ >= 0) return;
  LogMsg("Please check whether there's a Proxy already running");
  LogMsg("Fatal error. Shutting down...");
  std::exit(-1);
}

int Proxy::ReadMaxWorkers(const char* text) {
  if (text == nullptr) return kDefaultMaxWorkers;
  const long asked = EnvNumber(text, -1);
  if (asked < 0) {
    ProxyLogF("Invalid PARLANE_MAX_WORKERS '%s': the pool grows up to %d workers", text, kDefaultMaxWorkers);
    return kDefaultMaxWorkers;
  }
  const int bound = static_cast<int>(std::clamp(asked, static_cast<long>(kMinWorkers), static_cast<long>(kMostWorkers)));
  ProxyLogF("The pool grows up to %d workers", bound);
  return bound;
}

void Proxy::StartWorkers(int maxWorkers) {
  WorkerPool::Limits limits{kMinWorkers, maxWorkers, std::chrono::seconds(kWorkerIdleSeconds)};
  workers_ = std::make_unique<WorkerPool>(
      limits,
      [this](int socket, char* text) {
        WakeDispatcherIfQueueStalled();  // the entry taken made room
        ProcessRequest(socket, text);
      },
      WakeDispatcher);  // the dispatcher reaps a worker that ended
  workers_->Start();
}

// ------------------------------------------------------------ shut-down

Proxy::~Proxy() {
  stopping_ = true;
  LogMsg("Called Proxy::~Proxy");
  // Workers write the access log and read the host name: stop them first.
  StopWorkers();
  if (accessLog_ != nullptr) std::fclose(accessLog_);
  accessLog_ = nullptr;
  delete[] hostName_;
  hostName_ = nullptr;
  StopWatcher();  // before unloading: the watcher updates the droplets
  UnloadTools();
  CloseCommunicationSockets();
  LogMsg("Communication sockets closed successfully.");
  passwordTable_.reset();
  hostNameCache_.reset();
  eventQueue_.reset();
  if (GetProxy() == this) SetProxyInstance(nullptr);
}

void Proxy::StopWorkers() {
  if (!workers_) return;
  workers_->Close();
  ShutDownConnectionsInService();
  workers_->Join();
  int socket = -1;
  char text[ThreadController::kMaxTextLength + 1];
  while (workers_->TakeLeftover(&socket, text, sizeof text) == 0) {
    if (socket != udpSocket_) CloseSocket(socket);
  }
  workers_.reset();
}

void Proxy::StopWatcher() {
  watcherWake_.Broadcast();
  personality_.JoinThread(watcherThread_);
  watcherThread_ = 0;
}

void Proxy::CloseCommunicationSockets() {
  CloseSocket(httpSocket_);
  CloseSocket(udpSocket_);
  CloseSocket(rpcSocket_);
  httpSocket_ = udpSocket_ = rpcSocket_ = -1;
  // RPC threads may still read their connection: wake them, let them finish,
  // then close.
  for (RPCSockStruct& slot : rpcSlots_) {
    if (slot.socket != -1) shutdown(slot.socket, SHUT_RDWR);
  }
  if (!WaitForRpcThreads(kRpcDrainSeconds)) LogMsg("RPC requests still running at shut-down");
  for (RPCSockStruct& slot : rpcSlots_) {
    CloseSocket(slot.socket);
    slot.socket = -1;
  }
  MutexGuard lock(userSocketMutex_);
  for (UserSocketSlot& slot : userSockets_) {
    CloseSocket(slot.socket);
    slot = UserSocketSlot{-1, 0, nullptr, 0};
  }
}

// ------------------------------------------------------------ connections in service

void Proxy::BeginService(int socket) {
  MutexGuard lock(serviceMutex_);
  socketsInService_.push_back(socket);
}

void Proxy::CloseConnection(int socket) {
  MutexGuard lock(serviceMutex_);
  auto it = std::find(socketsInService_.begin(), socketsInService_.end(), socket);
  if (it != socketsInService_.end()) socketsInService_.erase(it);
  CloseSocket(socket);
}

void Proxy::ShutDownConnectionsInService() {
  MutexGuard lock(serviceMutex_);
  for (int socket : socketsInService_) shutdown(socket, SHUT_RDWR);
}

// ------------------------------------------------------------ user sockets

int Proxy::RegisterUserSocket(int socket, void (*handler)(int)) {
  if (socket < 0) return -1;
  {
    MutexGuard lock(userSocketMutex_);
    auto slot = std::find_if(std::begin(userSockets_), std::end(userSockets_),
                             [](const UserSocketSlot& s) { return s.socket == -1; });
    if (slot == std::end(userSockets_)) return -1;
    *slot = UserSocketSlot{socket, 1, handler, time(nullptr)};
  }
  WakeDispatcher();  // the dispatcher starts watching it at once
  return 0;
}

void Proxy::DeregisterUserSocket(int socket) {
  {
    MutexGuard lock(userSocketMutex_);
    for (UserSocketSlot& slot : userSockets_) {
      if (slot.socket == socket && socket != -1) slot.active = 0;
    }
  }
  WakeDispatcher();
}

// ------------------------------------------------------------ events

int Proxy::PostEvent(EventInfo* event) {
  if (event == nullptr || !eventQueue_) return -1;
  event->SetActualTime();
  return eventQueue_->AddEvent(event);
}

int Proxy::InstallEventHandler(int accessRights, int type, EventHandlerProc handler) {
  return eventHandlers_.Install(accessRights, type, handler);
}

int Proxy::RemoveEventHandler(int accessRights, int type) { return eventHandlers_.Remove(accessRights, type); }

void Proxy::ProcessQueuedEvent() {
  if (!eventQueue_) return;
  while (EventInfo* event = eventQueue_->GetEvent()) {
    if (EventHandlerProc handler = eventHandlers_.Find(event->GetEventType())) {
      handler(event);
      return;
    }
    LogMsg("Event discarded");
    delete event;
  }
}
