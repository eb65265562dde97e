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
// Errors: single-line commands answer an empty line and the error line; the
// wait answers two empty lines and the error line. Listeners live until
// deleted or until the droplet is unloaded (term stops them all).
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "BatchDroplet.h"
#include "BatchReply.h"
#include "BatchRequest.h"
#include "BatchSnmp.h"
#include "Proxy.h"
#include "TrapListener.h"
#include "snmpservices.h"

namespace {

constexpr int kMaxWaitSeconds = 60;
constexpr size_t kMaxListeners = 32;

// The listeners by id. Shared pointers let a wait go on safely while the
// listener is deleted (the wait then ends with nothing).
class ListenerRegistry {
 public:
  // The new listener's id, or nullopt with *error.
  std::optional<int> Create(int port, const OIDTree* tree, std::string* error) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (listeners_.size() >= kMaxListeners) {
      *error = "Too many trap listeners";
      return std::nullopt;
    }
    std::unique_ptr<TrapListener> listener = TrapListener::Open(port, tree, error);
    if (!listener) return std::nullopt;
    const int id = nextId_++;
    listeners_[id] = std::move(listener);
    return id;
  }

  std::shared_ptr<TrapListener> Find(int id) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = listeners_.find(id);
    return it != listeners_.end() ? it->second : nullptr;
  }

  bool Delete(int id) {
    // Stopped at once (a wait on it ends); destroyed, its thread joined and
    // its port freed, outside the lock or when that wait lets go.
    std::shared_ptr<TrapListener> removed;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = listeners_.find(id);
      if (it == listeners_.end()) return false;
      removed = std::move(it->second);
      listeners_.erase(it);
    }
    removed->Stop();
    return true;
  }

  void Clear() {
    std::map<int, std::shared_ptr<TrapListener>> all;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      all.swap(listeners_);
    }
  }

 private:
  std::mutex mutex_;
  std::map<int, std::shared_ptr<TrapListener>> listeners_;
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
    reply_.LineError(command.empty() ? "No trap command" : "Unknown trap command " + command);
  }

 private:
  std::optional<int> Number(const char* name) const {
    std::optional<std::string> text = FieldValue(fields_, name);
    return text ? LeadingInt(*text) : std::nullopt;
  }

  // The listener named by socketId, or null after writing the error with
  // the writer given (line or record form).
  std::shared_ptr<TrapListener> Listener(void (BatchReply::*error)(const std::string&)) {
    const std::optional<int> id = Number("socketId");
    if (!id) {
      (reply_.*error)("Missing socketId");
      return nullptr;
    }
    std::shared_ptr<TrapListener> listener = g_registry.Find(*id);
    if (!listener) (reply_.*error)("Unknown trap listener " + std::to_string(*id));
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
    if (auto listener = Listener(&BatchReply::LineError)) reply_.Line(std::to_string(listener->Available()));
  }

  void Wait() {
    const std::optional<int> timeout = Number("timeout");
    if (!timeout) return reply_.RecordError("Missing timeout");
    std::shared_ptr<TrapListener> listener = Listener(&BatchReply::RecordError);
    if (!listener) return;
    const int seconds = *timeout < 0 || *timeout > kMaxWaitSeconds ? kMaxWaitSeconds : *timeout;
    reply_.Flush();  // the header goes out before the wait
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

void ServeTrap(int socket, char* subPath, char* query, int) {
  BatchReply reply(socket);
  reply.Header();
  const std::vector<BatchField> fields = SplitFields(LineServiceInput(subPath, query));
  TrapCommand(socket, fields, reply).Run();
}

int TermProc() {
  g_registry.Clear();
  return 0;
}

DropletDescriptor descriptor = BatchDropletDescriptor("/BATCH/SNMP_Trap", ServeTrap, TermProc);

}  // namespace

PARLANE_DROPLET_ENTRY(descriptor)
