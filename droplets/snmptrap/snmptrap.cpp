// Droplet "/BATCH/SNMP_Trap": trap listeners that the proxy keeps on behalf
// of clients (SNMPObj::CreateTrapListener and the other trap commands).
//
// Commands, in the query (or the sub-path when there is no query):
//   command=createTrapListener&trapPort=P  -> one line: the listener's id
//   command=trapsAvailable&socketId=N      -> one line: the number of queued traps
//   command=waitForTraps&timeout=T&socketId=N
//       -> the name/value lines of the oldest trap and two empty lines, or
//          just the two empty lines when none came within T seconds. T = 0
//          does not wait; T < 0 (the client's "for ever") and T above
//          kMaxWaitSeconds wait kMaxWaitSeconds, so a worker thread of the
//          proxy is never held for ever; the wait also ends when the client
//          hangs up.
//   command=deleteTrapListener&socketId=N  -> one line "0"
//   command=trapListenerCount              -> one line: the number of listeners
//   command=takeTraps&socketId=N
//       -> every queued trap of the listener, oldest first, as JSON
//          (TrapJson.h), without waiting: what the live trap page polls
// Errors: single-line commands answer an empty line and the error line; the
// wait answers two empty lines and the error line; takeTraps answers
// {"error":"..."}. Listeners live until
// deleted, until the droplet is unloaded (term stops them all), or until they
// are abandoned: a listener that no command has named for a while (60 s, or
// PARLANE_TRAP_STALE_SECONDS read when the droplet starts) and that no wait
// is using is taken to belong to a client that has gone, and is dropped by
// the next createTrapListener, so that its port is free again.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "BatchDroplet.h"
#include "BatchReply.h"
#include "BatchRequest.h"
#include "BatchSnmp.h"
#include "Proxy.h"
#include "TrapJson.h"
#include "TrapListener.h"
#include "snmpservices.h"

namespace {

constexpr int kMaxWaitSeconds = 60;
constexpr size_t kMaxListeners = 32;
constexpr int kDefaultStaleSeconds = 60;
// How long a deletion waits for the waits on its listener to let go.
constexpr std::chrono::seconds kWaitsLetGo{2};

using Clock = std::chrono::steady_clock;

// PARLANE_TRAP_STALE_SECONDS when it is a number of seconds (0 or more),
// else the default.
std::chrono::seconds StaleAfter() {
  const char* text = std::getenv("PARLANE_TRAP_STALE_SECONDS");
  const std::optional<int> seconds = text != nullptr ? LeadingInt(text) : std::nullopt;
  return std::chrono::seconds(seconds && *seconds >= 0 ? *seconds : kDefaultStaleSeconds);
}

void Log(const std::string& message) {
  if (Proxy* proxy = GetProxy()) proxy->LogMsg(message.c_str());
}

// The listeners by id, with when a command last named each and how many
// waits use it. Shared pointers let a wait go on safely while the listener
// is deleted (the wait then ends with nothing).
class ListenerRegistry {
 public:
  // The new listener's id, or nullopt with *error. Abandoned listeners are
  // dropped first, so that their ports and places are free.
  std::optional<int> Create(int port, const OIDTree* tree, std::string* error) {
    DropAbandoned();
    std::lock_guard<std::mutex> lock(mutex_);
    if (listeners_.size() >= kMaxListeners) {
      *error = "Too many trap listeners";
      return std::nullopt;
    }
    std::unique_ptr<TrapListener> listener = TrapListener::Open(port, tree, error);
    if (!listener) {
      AddHolderLocked(port, error);
      return std::nullopt;
    }
    const int id = nextId_++;
    listeners_[id] = Entry{std::move(listener), port, Clock::now(), 0};
    return id;
  }

  // The listener, named by a command now; null when unknown.
  std::shared_ptr<TrapListener> Find(int id) {
    std::lock_guard<std::mutex> lock(mutex_);
    Entry* entry = Named(id);
    return entry != nullptr ? entry->listener : nullptr;
  }

  // A wait on the listener, which keeps it from being taken for abandoned
  // while it lasts.
  class Wait {
   public:
    Wait(ListenerRegistry& registry, int id) : registry_(registry), id_(id) {
      std::lock_guard<std::mutex> lock(registry_.mutex_);
      if (Entry* entry = registry_.Named(id_)) {
        ++entry->waits;
        listener_ = entry->listener;
      }
    }
    ~Wait() {
      if (!listener_) return;
      std::lock_guard<std::mutex> lock(registry_.mutex_);
      if (Entry* entry = registry_.Named(id_)) --entry->waits;
    }
    Wait(const Wait&) = delete;
    Wait& operator=(const Wait&) = delete;
    // Null when the listener is unknown.
    const std::shared_ptr<TrapListener>& listener() const { return listener_; }

   private:
    ListenerRegistry& registry_;
    const int id_;
    std::shared_ptr<TrapListener> listener_;
  };

  bool Delete(int id) {
    // Stopped at once (a wait on it ends); destroyed, its thread joined and
    // its port freed, outside the lock. A wait that used it lets go of it
    // as soon as it has ended; the deletion waits for that (briefly), so
    // that the port is free when the client hears that it was deleted.
    std::shared_ptr<TrapListener> removed;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = listeners_.find(id);
      if (it == listeners_.end()) return false;
      removed = std::move(it->second.listener);
      listeners_.erase(it);
    }
    removed->Stop();
    const Clock::time_point giveUp = Clock::now() + kWaitsLetGo;
    while (removed.use_count() > 1 && Clock::now() < giveUp) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    removed.reset();
    return true;
  }

  size_t Count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return listeners_.size();
  }

  void Clear() {
    std::map<int, Entry> all;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      all.swap(listeners_);
    }
  }

 private:
  struct Entry {
    std::shared_ptr<TrapListener> listener;
    int port;
    Clock::time_point lastNamed;
    int waits;
  };

  // The entry of id, marked as named now; null when unknown. mutex_ held.
  Entry* Named(int id) {
    auto it = listeners_.find(id);
    if (it == listeners_.end()) return nullptr;
    it->second.lastNamed = Clock::now();
    return &it->second;
  }

  // When a listener of ours holds port, says which and when it will be
  // given up, so that a client whose predecessor died knows to wait or to
  // delete it. mutex_ held.
  void AddHolderLocked(int port, std::string* error) const {
    for (const auto& [id, entry] : listeners_) {
      if (entry.port != port) continue;
      *error += ": trap listener " + std::to_string(id) + " holds it";
      if (entry.waits == 0) {
        const auto idle = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - entry.lastNamed);
        *error += ", given up after " + std::to_string(staleAfter_.count()) + " s without requests (idle for " +
                  std::to_string(idle.count()) + " s)";
      }
      return;
    }
  }

  // Drops (stops and destroys, freeing its port) every listener that no
  // command has named for staleAfter_ and that no wait uses.
  void DropAbandoned() {
    std::vector<std::shared_ptr<TrapListener>> dropped;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      const Clock::time_point now = Clock::now();
      for (auto it = listeners_.begin(); it != listeners_.end();) {
        const Entry& entry = it->second;
        if (entry.waits > 0 || now - entry.lastNamed < staleAfter_) {
          ++it;
          continue;
        }
        Log("Dropped trap listener " + std::to_string(it->first) + " on port " + std::to_string(entry.port) +
            ": not asked about for " + std::to_string(staleAfter_.count()) + " s");
        dropped.push_back(std::move(it->second.listener));
        it = listeners_.erase(it);
      }
    }
    for (const auto& listener : dropped) listener->Stop();
  }

  const std::chrono::seconds staleAfter_ = StaleAfter();
  std::mutex mutex_;
  std::map<int, Entry> listeners_;
  int nextId_ = 1;
};

ListenerRegistry g_registry;

// One trap command: its fields and the reply.
class TrapCommand {
 public:
  TrapCommand(int socket, const std::vector<BatchField>& fields, BatchReply& reply)
      : socket_(socket), fields_(fields), reply_(reply) {}

  void Run() {
    const std::string command = FieldValue(fields_, "command").value_or("");
    if (command == "createTrapListener") return Create();
    if (command == "trapsAvailable") return Available();
    if (command == "waitForTraps") return Wait();
    if (command == "deleteTrapListener") return Delete();
    if (command == "trapListenerCount") return reply_.Line(std::to_string(g_registry.Count()));
    reply_.LineError(command.empty() ? "No trap command" : "Unknown trap command " + command);
  }

 private:
  std::optional<int> Number(const char* name) const {
    std::optional<std::string> text = FieldValue(fields_, name);
    return text ? LeadingInt(*text) : std::nullopt;
  }

  // The listener named by socketId, or null after writing the error line.
  std::shared_ptr<TrapListener> Listener() {
    const std::optional<int> id = Number("socketId");
    if (!id) {
      reply_.LineError("Missing socketId");
      return nullptr;
    }
    std::shared_ptr<TrapListener> listener = g_registry.Find(*id);
    if (!listener) reply_.LineError("Unknown trap listener " + std::to_string(*id));
    return listener;
  }

  void Create() {
    const std::optional<int> port = Number("trapPort");
    if (!port) return reply_.LineError("Missing trapPort");
    OIDTree* tree = StartSnmpCore() ? CoreOidTree() : nullptr;
    if (tree == nullptr) return reply_.LineError("Proxy Configuration Error");
    std::string error;
    const std::optional<int> id = g_registry.Create(*port, tree, &error);
    if (!id) return reply_.LineError(error);
    reply_.Line(std::to_string(*id));
  }

  void Available() {
    if (auto listener = Listener()) reply_.Line(std::to_string(listener->Available()));
  }

  void Wait() {
    const std::optional<int> timeout = Number("timeout");
    if (!timeout) return reply_.RecordError("Missing timeout");
    const std::optional<int> id = Number("socketId");
    if (!id) return reply_.RecordError("Missing socketId");
    const ListenerRegistry::Wait wait(g_registry, *id);
    const std::shared_ptr<TrapListener>& listener = wait.listener();
    if (!listener) return reply_.RecordError("Unknown trap listener " + std::to_string(*id));
    const int seconds = *timeout < 0 || *timeout > kMaxWaitSeconds ? kMaxWaitSeconds : *timeout;
    reply_.Flush();  // the header goes out once the wait counts
    const int socket = socket_;
    std::optional<TrapRecord> trap = listener->Wait(
        std::chrono::seconds(seconds), [socket] { return Proxy::HasPeerDisconnected(socket) == 0; });
    if (trap) {
      for (const auto& [name, value] : *trap) reply_.Pair(name, value);
    }
    reply_.EmptyLine();
    reply_.EmptyLine();
  }

  void Delete() {
    const std::optional<int> id = Number("socketId");
    if (!id) return reply_.LineError("Missing socketId");
    if (!g_registry.Delete(*id)) return reply_.LineError("Unknown trap listener " + std::to_string(*id));
    reply_.Line("0");
  }

  int socket_;
  const std::vector<BatchField>& fields_;
  BatchReply& reply_;
};

// The JSON of takeTraps: the traps, or the error.
std::string TakenTrapsJson(const std::vector<BatchField>& fields) {
  const std::optional<std::string> idText = FieldValue(fields, "socketId");
  const std::optional<int> id = idText ? LeadingInt(*idText) : std::nullopt;
  if (!id) return ErrorJson("Missing socketId");
  const std::shared_ptr<TrapListener> listener = g_registry.Find(*id);
  if (!listener) return ErrorJson("Unknown trap listener " + std::to_string(*id));
  const OIDTree* tree = StartSnmpCore() ? CoreOidTree() : nullptr;
  if (tree == nullptr) return ErrorJson("Proxy Configuration Error");
  return TrapsJson(listener->TakeAll(), *tree);
}

void SendTakenTraps(int socket, const std::vector<BatchField>& fields) {
  Proxy* proxy = GetProxy();
  if (proxy == nullptr) return;
  proxy->SendHTTPResponseHeader(socket, MIME_JSON);  // never cached, like every droplet reply
  proxy->SendString(socket, (TakenTrapsJson(fields) + "\n").c_str());
}

void ServeTrap(int socket, char* subPath, char* query, int) {
  const std::vector<BatchField> fields = SplitFields(LineServiceInput(subPath, query));
  if (FieldValue(fields, "command") == "takeTraps") return SendTakenTraps(socket, fields);
  BatchReply reply(socket);
  reply.Header();
  TrapCommand(socket, fields, reply).Run();
}

int TermProc() {
  g_registry.Clear();
  return 0;
}

DropletDescriptor descriptor = BatchDropletDescriptor("/BATCH/SNMP_Trap", ServeTrap, TermProc);

}  // namespace

PARLANE_DROPLET_ENTRY(descriptor)
