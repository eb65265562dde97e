// Proxy: the one server object of the process. The host program constructs it
// and calls Listen, which never returns; droplets reach it through GetProxy().
//
// Start-up opens UDP on a base port B, RPC on B+1 and HTTP on B+2 (on every
// local address, or on the one BIND_ADDRESS names), loads the droplet index
// and starts the workers fed by a 32-entry work queue: 8 at least, more while
// requests wait and every worker is busy, up to PARLANE_MAX_WORKERS (64 by
// default). Listen is the single dispatcher loop: it polls every socket,
// queues HTTP connections and datagrams for the workers, starts one thread
// per RPC request and carries out the signal requests (reload, shut-down)
// that the signal handlers leave on the self-pipe. Texts and logging helpers
// that use no server state are static methods; droplets may call them through
// the object too.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "EventQueue.h"
#include "DropletApi.h"
#include "HashTable.h"
#include "Message.h"
#include "Personality.h"
#include "ProxyDefs.h"
#include "ProxyUtils.h"
#include "Sync.h"
#include "ThreadController.h"
#include "ToolMgr.h"

class PeerNameCache;
class Proxy;
class RequestReader;
class WorkerPool;
enum class RequestOutcome : int8_t;
struct RequestLine;
struct pollfd;

// The server object of the process, or null before construction and after
// destruction.
Proxy* GetProxy();

// Thread bodies: one RPC request (argument: the RPC slot index), and the
// droplet-directory watcher (argument: the Proxy). Workers are the pool's.
void* ServeRPCRequest(void* slot);
void* CheckToolDirectory(void* proxy);

// Count the requests in progress under the update mutex.
void IncrementNumComponents();
void DecrementNumComponents();

// One RPC connection: its socket (-1 = free) and whether a thread reads it.
struct RPCSockStruct {
  int socket;
  int busy;
};

// Content type of Proxy::SendHTTPResponseHeader; other values send no
// content-type line.
enum MIME_Types {
  MIME_TEXT_HTML = 0,           // "Content-type: text/html"
  MIME_VRML = 1,                // "Content-type: x-world/x-vrml"
  MIME_URLENCODED = 2,          // "Content-type: text/x-www-form-urlencoded"
  MIME_JSON = 3,                // "Content-type: application/json"
};

// One line of "urlProtection": URLs that start with prefix and, when suffix
// is not empty, contain suffix after it, are for user only. The three texts
// are owned copies.
class SecurityEntry {
 public:
  SecurityEntry(const char* urlPrefix, const char* urlSuffix, const char* userName);
  ~SecurityEntry();
  SecurityEntry(const SecurityEntry&) = delete;
  SecurityEntry& operator=(const SecurityEntry&) = delete;

  char* prefix;
  char* suffix;
  char* user;
};

// Blank reduction in place: removes leading blanks and tabs and reduces every
// run of blanks and tabs to its first character. Nothing for null.
void RemoveJunk(char* line);

// A socket a droplet asked the dispatcher to watch.
struct UserSocketSlot {
  int socket;  // -1 = free
  short active;
  void (*handler)(int socket);
  time_t lastActivity;
};

class Proxy {
 public:
  static constexpr int kDefaultBasePort = 1996;
  static constexpr int kNumRPCSlots = 8;
  static constexpr int kNumUserSockets = 16;
  static constexpr int kUserSocketIdleSeconds = 450;
  // Workers: always kMinWorkers; more, up to the bound (PARLANE_MAX_WORKERS,
  // kDefaultMaxWorkers when unset, never above kMostWorkers), while requests
  // wait and every worker is busy; those above the floor end after
  // kWorkerIdleSeconds without work.
  static constexpr int kMinWorkers = 8;
  static constexpr int kDefaultMaxWorkers = 64;
  static constexpr int kMostWorkers = 1024;
  static constexpr int kWorkerIdleSeconds = 30;
  static constexpr int kEventQueueCapacity = 256;
  static constexpr int kMaxDatagram = 256;

  // Start-up: environment, banner, sockets, droplet index, workers. Ends the
  // process with status -1 (255) when a listening socket cannot be opened,
  // with status 1 when BIND_ADDRESS is no IPv4 address of this machine or
  // the droplets cannot be loaded (both logged with what is wrong).
  Proxy();
  // Shut-down: stops the threads, unloads the droplets, closes the sockets.
  ~Proxy();
  Proxy(const Proxy&) = delete;
  Proxy& operator=(const Proxy&) = delete;

  // The dispatcher loop. Never returns: a shut-down signal destroys the object
  // and ends the process with status 0.
  [[noreturn]] void Listen();

  // ---------------------------------------------------------- server state
  MutexSemaphore* GetUpdateMutex() { return &updateMutex_; }
  short GetToolsUpdateState() const { return toolsUpdateState_; }
  int GetHttpPort() const { return httpPort_; }
  int GetRpcPort() const { return rpcPort_; }
  int GetUdpPort() const { return udpPort_; }
  int GetStandardHttpServerPort() const { return standardHttpPort_; }

  // Takes the first free of the 16 user-socket slots for socket, marks it
  // active and records the handler and the time. 0, or -1 when all slots are
  // taken (or socket < 0). The dispatcher calls handler(socket) in its own
  // thread whenever the socket is readable, and closes it after 450 silent
  // seconds.
  int RegisterUserSocket(int socket, void (*handler)(int));
  // Marks the slot of socket inactive; the dispatcher closes and frees it on its
  // next pass. Unknown sockets are ignored.
  void DeregisterUserSocket(int socket);

  // ---------------------------------------------------------- requests
  // One work item: an accepted HTTP connection (data empty) or a datagram
  // (socket = the UDP socket, data = its text).
  void ProcessRequest(int socket, char* data);
  // Serves one request of an RPC connection; the connection stays open.
  void ProcessRPCRequest(int socket);
  // 1 when the peer has closed the connection, else 0; never waits.
  static int HasPeerDisconnected(int socket);
  // Sends a complete "HTTP/1.0 200 OK" header: the content-type line of type,
  // Date, Last-Modified and Expires (all now: the reply is not to be cached),
  // "Cache-Control: no-store", Server and the blank line. Droplets send it
  // before their body.
  void SendHTTPResponseHeader(int socket, MIME_Types type);
  // The bytes SendHTTPResponseHeader sends, for a droplet that sends the
  // header together with the first part of its body.
  static std::string HTTPResponseHeader(MIME_Types type);

  // ---------------------------------------------------------- droplets
  // Brings Droplets/index up to date and loads what it lists: 0, or the
  // negative result of the index rebuild.
  int LoadTools();
  // Live update run by the directory watcher: 0 or a negative index result.
  int UpdateTools();
  // Unload all droplets, then load them again.
  void ReloadTools();
  void UnloadTools();
  // Loads the droplet of tool and runs its init: 0 ("Loaded on demand"), or
  // -1 (status unchanged when it cannot be opened, 2 when init refused).
  // Called by ToolMgr::LoadToolOnDemand, which serialises loads of a droplet.
  int LoadTool(ToolInfo* tool);
  // Removes the droplet called name (without loading it); nothing if unknown.
  void UnloadToolByName(const char* name, int unused);
  // ToolMgr::GetToolByName(name, 1).
  ToolInfo* GetDroplet(const char* name);
  ToolMgr* GetToolMgr() { return &toolMgr_; }

  // ---------------------------------------------------------- services
  // Calls the local service name with (input, output), loading its droplet
  // on demand and locking it for the call. The service's result, or -1 after
  // logging "Warning: service %s not available".
  int CallLocalService(const char* name, void* input, void* output);
  // Register a service no droplet lists (owner null); null is ignored. The
  // record must stay valid while registered.
  void ProvideLocalService(LocalService* service);
  void ProvideRemoteService(RemoteService* service);
  // host null: dispatches message to a remote service of this proxy (0, or
  // PX_UNKNOWN_SERVICE when it gave no reply). Otherwise sends it to the RPC
  // port of host (port when not 0, else 1997) and waits up to 15 seconds for
  // the reply: 0, PX_UNEXISTING_PEER (no such host, no connection) or
  // PX_RPC_TIMEOUT. The reply is in message->GetOutput().
  int CallService(Message* message, const char* host, int port, int socket);
  // Calls the remote service named in `in` with (in, out, socket), its droplet
  // locked; an unknown service leaves out->length 0.
  void HandleRemoteServiceCall(InParam* in, OutParam* out, int socket);

  // ---------------------------------------------------------- access control
  // Reads "passwd" and, when that worked, "urlProtection"; logs "WARNING:
  // Security disabled." when either could not be read.
  void ReadPasswordFile();
  // Adds the user/password lines of file to the password table: 0, or -1
  // after logging "Unable to read file '%s'".
  int ReadPasswordConfigurationFile(const char* file);
  // Appends the protection lines of file (malformed lines are logged with
  // their number and skipped): 0, or -1 after logging "Unable to read file".
  int ReadURLConfigurationFile(const char* file);
  // 1 when the Basic credential (Base64 text, may be empty) may use the URL
  // dropletName/subPath, else 0. A credential longer than 63 characters
  // (its '=' padding aside) identifies nobody: it is refused wherever a
  // protection applies.
  int ClientAuthorized(const char* credential, const char* dropletName, const char* subPath);

  // ---------------------------------------------------------- events
  // Stamps the actual time and queues the event, which the queue then owns.
  // 0, or -1 when the queue is full (the caller keeps the event).
  int PostEvent(EventInfo* event);
  // 0 or PX_EVENT_OUT_OF_RANGE; see EventHandlerTable::Install.
  int InstallEventHandler(int accessRights, int type, EventHandlerProc handler);
  // 0, PX_EVENT_OUT_OF_RANGE, PX_UNKNOWN_EVENT or PX_NOT_OWNER.
  int RemoveEventHandler(int accessRights, int type);
  // Dispatches the earliest queued event that has a handler (one per call);
  // the handler takes ownership of the event. Events without a handler are
  // logged "Event discarded" and deleted.
  void ProcessQueuedEvent();

  // ---------------------------------------------------------- text conversions
  // URL-decodes form text into out (never longer than in). Returns 0 for a null
  // or empty input, else 1 + the number of separators (';', "%3B", '@'). A '%'
  // not followed by two hex digits is copied as it is.
  static int HTML2PlainString(const char* in, char* out);
  // URL-encodes into out (up to 3 x the input + 1). Nothing for null/empty input.
  static void Plain2HTMLString(const char* in, char* out);
  // HTML-escapes '"', '<', '>' and '&' into out (up to 6 x the input + 1).
  // Nothing for null/empty input.
  static void Plain2HTMLDisplayString(const char* in, char* out);
  // 1 for a non-empty, even-length text of hex digits, else 0.
  static int IsOctetString(const char* s);
  // The value of in in base (digit rules of hex2double, 64-bit arithmetic)
  // printed with "%ld" into out (22 bytes suffice); returns out.
  static char* OctStr2Long(const char* in, char* out, int base);
  // hex2double of in printed with "%E" into out (320 bytes suffice); returns out.
  static char* OctStr2Real(const char* in, char* out, int base);
  // Decodes pairs of hex digits into bytes (out: half the input + 1). A trailing
  // odd digit is ignored; a non-hex digit or an unprintable byte gives "".
  static char* OctStr2String(const char* in, char* out);
  // 1 for "0.", "1." or "2." followed by digits and dots only, else 0.
  static int IsAnOID(const char* s);
  // Base64 (RFC 1521) decoding after leading blanks and tabs, up to the first
  // character outside the alphabet. Writes at most outSize bytes (no
  // terminator) and returns the number written.
  static int DecodeString(const char* in, unsigned char* out, int outSize);
  // Name of an error code ("Unknown error" for codes without one).
  static const char* Err2Str(int code);

  // ---------------------------------------------------------- sockets
  static int OpenTcpSocket(int* port);
  // A UDP socket on every local address at *port (0: system's choice, written
  // back). The socket, or -1 after logging why.
  static int OpenUDPSocket(int* port);
  static void PrintSocketError(int unused);
  // Sends the whole text: 0, or -1 when the peer has gone (the connection is
  // then shut down; its descriptor stays the caller's to close) or send fails.
  // Nothing (0) for socket -1, the UDP socket, or a null or empty text.
  int SendString(int socket, const char* text);

  // ---------------------------------------------------------- error pages
  void PrintConnectionRefusedError(int socket);
  void PrintInvalidDataError(int socket);

  // ---------------------------------------------------------- logging
  // The stamp that opens every log line, "[dd/mm/yy-hh:mm:ss]": two digits
  // per field, yy the year modulo 100 ('[02/05/97-14:03:07]').
  static std::string LogStamp(const std::tm& when);
  // One line "<LogStamp of the local time> message", written and flushed in
  // one piece; nothing for a null stream.
  static void WriteLogEntry(FILE* stream, const char* message);
  // WriteLogEntry on the console (standard output).
  void LogMsg(const char* message);

 private:
  friend void* ServeRPCRequest(void*);
  friend void* CheckToolDirectory(void*);

  int ReadBasePort(const char* text);
  // The address of BIND_ADDRESS (network byte order), every address when it
  // is unset or empty; ends the process with status 1 when it is no IPv4
  // address of this machine.
  uint32_t ReadBindAddress(const char* text);
  void OpenListeners(int basePort);
  // The bound of PARLANE_MAX_WORKERS (text null: unset).
  int ReadMaxWorkers(const char* text);
  void StartWorkers(int maxWorkers);
  void StopWorkers();
  void StopWatcher();
  void CloseCommunicationSockets();
  // Waits until every RPC thread has ended; false after the given seconds.
  bool WaitForRpcThreads(int seconds);

  // Connections a worker is serving: shut down (not closed) at shut-down so
  // that a silent client cannot hold a worker; closed only by CloseConnection.
  void BeginService(int socket);
  void CloseConnection(int socket);
  void ShutDownConnectionsInService();

  // Dispatcher loop pieces (Dispatcher.cpp).
  struct Watched;
  void HandleSignalRequests();
  void ServeReadiness(const std::vector<pollfd>& fds, const std::vector<Watched>& what);
  bool WorkQueueHasRoom();
  void WakeDispatcherIfQueueStalled();
  void QueueWork(int socket, const char* text);
  void AcceptHttpConnection();
  void ReceiveDatagram();
  void AcceptRpcConnection();
  void StartRpcThread(int slot);
  void ServeRpcSlot(int slot, short revents);
  // Closes inactive and idle user sockets, hands the others to watch(fd, slot)
  // and returns the poll time-out until the next idle deadline (-1: none).
  int WatchUserSockets(const std::function<void(int, int)>& watch);
  void ServeUserSocket(int slot, short revents);

  // Requests (ProxyRequests.cpp).
  void ServeDatagram(char* data);
  void ServeConnection(int socket);
  // Who served a request and how it ended, for the metrics.
  struct Served {
    std::string handler;
    RequestOutcome outcome;
  };
  Served RouteRequest(int socket, const std::string& line, RequestReader& reader);
  // Calls the URL handler of the droplet tool (locked by the caller) after the
  // access check, or sends the 401 page (false).
  bool CallUrlHandler(ToolInfo* tool, int socket, const char* dropletName, char* subPath, char* query,
                      const char* credential);
  Served ServeFile(int socket, const RequestLine& request, RequestReader& reader);
  RequestOutcome ForwardRequest(int socket, const RequestLine& request);
  // "/metrics": the counters of Metrics in the text format Prometheus reads.
  Served ServeMetrics(int socket, const RequestLine& request, RequestReader& reader);
  void WriteAccessLogLine(int socket, const RequestLine& request);
  std::string PeerTag(int socket);
  // The 404 pages: the status line and header first when the request named
  // an HTTP version, then the page.
  void SendNotFoundHeader(int socket, const RequestLine& request);
  void SendNotFoundPage(int socket, const RequestLine& request);
  void SendUnauthorizedPage(int socket);

  // console and access log.
  FILE* console_;
  FILE* accessLog_ = nullptr;
  // host name.
  char* hostName_ = nullptr;
  // tools-update state and security entry count.
  short toolsUpdateState_ = 0;
  short securityEntryCount_ = 0;
  // user sockets (guarded by userSocketMutex_).
  UserSocketSlot userSockets_[kNumUserSockets];
  // droplet-directory watcher.
  long watcherThread_ = 0;
  int dropletReload_ = 0;
  // standard HTTP server port.
  int standardHttpPort_ = 80;
  // RPC connection slots.
  RPCSockStruct rpcSlots_[kNumRPCSlots];
  // password table and host-name cache (names of peers, failed lookups for a while).
  std::unique_ptr<HashTable> passwordTable_;
  std::unique_ptr<PeerNameCache> hostNameCache_;
  // security entries, in file order (securityEntryCount_ counts them).
  std::vector<std::unique_ptr<SecurityEntry>> securityEntries_;
  // droplet manager.
  ToolMgr toolMgr_;
  // events.
  std::unique_ptr<EventQueue> eventQueue_;
  EventHandlerTable eventHandlers_;
  // the work queue and the workers.
  std::unique_ptr<WorkerPool> workers_;
  // sockets and ports.
  int httpSocket_ = -1;
  int udpSocket_ = -1;
  int udpPort_ = 0;
  int rpcSocket_ = -1;
  int httpPort_ = 0;
  int rpcPort_ = 0;
  // the local address the three listeners are bound to (network byte order).
  uint32_t listenAddress_ = 0;
  // platform layer.
  Personality personality_;
  // update mutex (also guards the requests in progress) and load mutex.
  MutexSemaphore updateMutex_;
  MutexSemaphore loadMutex_;

  MutexSemaphore userSocketMutex_;
  // Set by the dispatcher while the work queue is full and the listeners are
  // not watched; a worker that makes room wakes the dispatcher.
  std::atomic<bool> queueStalled_{false};
  // Lets the watcher's 5-second sleep end early at shut-down.
  CondVariable watcherWake_;
  std::atomic<bool> stopping_{false};
  MutexSemaphore serviceMutex_;
  std::vector<int> socketsInService_;
};
