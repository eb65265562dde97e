// A stand-in for the CMIP gateway "MIBCTL", for tests only: one source built
// into one droplet per batch service ("/BATCH/" + CMIP_SERVICE, a compile
// definition), so that CMIPObj can be driven through the real proxy.
//
// Every request is appended to "cmip-requests.log" in the proxy's working
// directory as "<service>\t<subPath>\t<query>\n", exactly as the proxy handed
// them over, so tests see what the client sent. Replies use the batch forms
// the client reads: records, one record, or one line, with the error line
// after them. The managed objects are a small fixed class table; the gateway
// keeps no instances. Create, Delete and Set report objectCreation,
// objectDeletion and attributeValueChange to the EFDs of the "CMIP_Evr"
// droplet through its local service "MIBCTL_Notify".
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "BatchDroplet.h"
#include "BatchReply.h"
#include "BatchRequest.h"
#include "Proxy.h"

#ifndef CMIP_SERVICE
#error "CMIP_SERVICE names the batch service this droplet stands in for"
#endif

namespace {

constexpr std::string_view kService = CMIP_SERVICE;
constexpr const char* kGateway = "MIBCTL";
constexpr const char* kRequestLog = "cmip-requests.log";
constexpr const char* kNotifyService = "MIBCTL_Notify";
// A wait for notifications never holds a proxy worker longer than this.
constexpr int kLongestWaitSeconds = 30;

// ------------------------------------------------------------ the class table

struct ManagedClass {
  const char* name;
  const char* oid;
  const char* actions;       // blank-separated
  const char* nameBindings;  // blank-separated
};

constexpr ManagedClass kClasses[] = {
    {"system", "2.9.3.2.3.13", "reset test", "system-directory"},
    {"log", "2.9.3.2.3.6", "clear", "log-system"},
    {"eventForwardingDiscriminator", "2.9.3.2.3.4", "", "discriminator-system"},
};

struct TypeDefinition {
  const char* name;
  const char* definition;
};

constexpr TypeDefinition kTypes[] = {
    {"AdministrativeState", "ENUMERATED { locked(0), unlocked(1), shuttingDown(2) }"},
    {"OperationalState", "ENUMERATED { disabled(0), enabled(1) }"},
};

const ManagedClass* FindClass(const std::string& name) {
  for (const ManagedClass& c : kClasses) {
    if (name == c.name) return &c;
  }
  return nullptr;
}

// ------------------------------------------------------------ requests

// Appends one line per request; O_APPEND keeps lines of concurrent requests whole.
void RecordRequest(const char* subPath, const char* query) {
  std::string line = std::string(kService) + "\t" + (subPath != nullptr ? subPath : "") + "\t" +
                     (query != nullptr ? query : "") + "\n";
  const int fd = open(kRequestLog, O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd < 0) return;
  if (write(fd, line.data(), line.size()) < 0) {
    // Nothing to do: the test sees the line missing.
  }
  close(fd);
}

// The sub-path "<gateway>/<rest>" split at its first "/".
struct GatewayPath {
  std::string gateway;
  std::string rest;
};

GatewayPath SplitGatewayPath(const char* subPath) {
  const std::string path = subPath != nullptr ? subPath : "";
  const size_t slash = path.find('/');
  if (slash == std::string::npos) return {path, ""};
  return {path.substr(0, slash), path.substr(slash + 1)};
}

// Fields of an escaped parameter query, each name and value decoded after
// splitting, so that an escaped "&" stays inside its value.
std::vector<BatchField> DecodedFields(const std::string& text) {
  std::vector<BatchField> fields = SplitFields(text);
  for (BatchField& f : fields) {
    f.name = DecodeUrlText(f.name.c_str());
    f.value = DecodeUrlText(f.value.c_str());
  }
  return fields;
}

std::string FieldOr(const std::vector<BatchField>& fields, const std::string& name, const std::string& otherwise) {
  return FieldValue(fields, name).value_or(otherwise);
}

// A line service's input: the query when there is one, else the rest of the path.
std::string LineInput(const GatewayPath& path, const char* query) {
  return query != nullptr && query[0] != '\0' ? std::string(query) : path.rest;
}

// ------------------------------------------------------------ notifications

// What the operation droplets pass to "MIBCTL_Notify".
struct CmipEvent {
  const char* eventType;
  const char* objectClass;
  const char* objectInstance;
};

using Record = std::vector<BatchField>;

struct Discriminator {
  std::string supInst;
  std::vector<std::string> eventTypes;  // empty: every event passes
  std::deque<Record> pending;
};

// The EFDs of the gateway, by root DN (the key of the client's later requests).
class EfdTable {
 public:
  // The reply line "<supInst>#<rootDN>", or "" when supInst is taken.
  std::string Create(std::string supInst, const std::string& filter) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (supInst.empty()) supInst = "discriminatorId=" + std::to_string(++generated_);
    const std::string rootDN = "systemId=MIBCTL/" + supInst;
    if (efds_.count(rootDN) != 0) return "";
    Discriminator efd{supInst, Words(filter), {}};
    efds_.emplace(rootDN, std::move(efd));
    return supInst + "#" + rootDN;
  }

  // Pending count, or -1 for an unknown root DN.
  int Available(const std::string& rootDN) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = efds_.find(rootDN);
    return it == efds_.end() ? -1 : static_cast<int>(it->second.pending.size());
  }

  // The next notification, waiting up to seconds for one; false when the EFD
  // is unknown (or deleted while waiting). record stays empty on time-out.
  bool Wait(const std::string& rootDN, int seconds, Record& record) {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
      auto it = efds_.find(rootDN);
      if (it == efds_.end()) return false;
      if (!it->second.pending.empty()) {
        record = std::move(it->second.pending.front());
        it->second.pending.pop_front();
        return true;
      }
      if (changed_.wait_until(lock, until) == std::cv_status::timeout) return true;
    }
  }

  bool Delete(const std::string& supInst, const std::string& rootDN) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = efds_.find(rootDN);
    if (it == efds_.end() || it->second.supInst != supInst) return false;
    efds_.erase(it);
    changed_.notify_all();
    return true;
  }

  void Report(const CmipEvent& event) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [rootDN, efd] : efds_) {
      if (!Passes(efd, event.eventType)) continue;
      efd.pending.push_back({{"eventType", event.eventType},
                             {"objectClass", event.objectClass},
                             {"objectInstance", event.objectInstance},
                             {"supInst", efd.supInst}});
    }
    changed_.notify_all();
  }

 private:
  static std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
  }

  static bool Passes(const Discriminator& efd, const std::string& eventType) {
    if (efd.eventTypes.empty()) return true;
    for (const std::string& t : efd.eventTypes) {
      if (t == eventType) return true;
    }
    return false;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, Discriminator> efds_;
  int generated_ = 0;
};

EfdTable& Efds() {
  static EfdTable table;
  return table;
}

int NotifyService(void* input, void*) {
  if (input == nullptr) return -1;
  Efds().Report(*static_cast<const CmipEvent*>(input));
  return 0;
}

// ------------------------------------------------------------ replies

void WritePairs(BatchReply& reply, const Record& record) {
  for (const BatchField& f : record) reply.Pair(f.name, f.value);
}

// Records, each closed by an empty line, and the empty line that ends the list.
void WriteRecords(BatchReply& reply, const std::vector<Record>& records) {
  for (const Record& r : records) {
    WritePairs(reply, r);
    reply.EmptyLine();
  }
  reply.EmptyLine();
  if (records.empty()) reply.EmptyLine();
}

// ------------------------------------------------------------ object operations

bool IsControlField(const std::string& name) {
  return name == "responseTimeout" || name == "scope" || name == "confirmedRequest";
}

// The managed objects a request reaches: the base object alone for a single
// response or the scope "(baseObject)", else its two members.
std::vector<std::string> ReachedInstances(const std::vector<BatchField>& fields, const std::string& instance) {
  const std::optional<std::string> scope = FieldValue(fields, "scope");
  if (!scope || *scope == "(baseObject)") return {instance};
  return {instance + "/member=1", instance + "/member=2"};
}

const char* EventOfService() {
  if (kService == "CMIP_Create") return "objectCreation";
  if (kService == "CMIP_Delete") return "objectDeletion";
  if (kService == "CMIP_Set") return "attributeValueChange";
  return nullptr;
}

// One record per reached object: class, instance, the attributes sent, and
// for an action whether it was confirmed.
Record ObjectRecord(const std::vector<BatchField>& fields, const std::string& objectClass,
                    const std::string& instance) {
  Record record{{"objectClass", objectClass}, {"objectInstance", instance}};
  for (const BatchField& f : fields) {
    if (f.name != "objectClass" && f.name != "objectInstance" && !IsControlField(f.name)) record.push_back(f);
  }
  if (kService == "CMIP_Action") {
    record.push_back({"actionResult", FieldValue(fields, "confirmedRequest") ? "confirmed" : "unconfirmed"});
  }
  return record;
}

void ServeObjectOperation(BatchReply& reply, const GatewayPath& path) {
  const std::vector<BatchField> fields = DecodedFields(path.rest);
  const std::string objectClass = FieldOr(fields, "objectClass", "");
  const std::string instance = FieldOr(fields, "objectInstance", "");
  if (FindClass(objectClass) == nullptr) return reply.RecordError("noSuchObjectClass");
  if (instance.empty()) return reply.RecordError("noSuchObjectInstance");
  std::vector<Record> records;
  for (const std::string& reached : ReachedInstances(fields, instance)) {
    records.push_back(ObjectRecord(fields, objectClass, reached));
    if (const char* event = EventOfService()) {
      CmipEvent report{event, objectClass.c_str(), reached.c_str()};
      GetProxy()->CallLocalService(kNotifyService, &report, nullptr);
    }
  }
  WriteRecords(reply, records);
}

// ------------------------------------------------------------ class information and metadata

// One record: the class and its actions or name bindings; no pairs for a
// class the gateway does not know.
void ServeClassInformation(BatchReply& reply, const GatewayPath& path) {
  const ManagedClass* c = FindClass(path.rest);
  if (c != nullptr) {
    const bool actions = kService == "Get_Actions";
    WritePairs(reply, {{"objectClass", c->name},
                       actions ? BatchField{"actions", c->actions} : BatchField{"nameBindings", c->nameBindings}});
  }
  reply.EmptyLine();
  reply.EmptyLine();
}

void ServeOidMapping(BatchReply& reply, const std::string& input) {
  for (const ManagedClass& c : kClasses) {
    if (input == c.name) return reply.Line(c.oid);
    if (input == c.oid) return reply.Line(c.name);
  }
  reply.LineError("Unknown object class " + input);
}

void ServeMetadata(BatchReply& reply, const std::string& input) {
  for (const TypeDefinition& t : kTypes) {
    if (input == t.name) return reply.Line(std::string(t.name) + " ::= " + t.definition);
  }
  reply.LineError("Unknown type " + input);
}

// ------------------------------------------------------------ event forwarding discriminators

void ServeWait(BatchReply& reply, const std::vector<BatchField>& fields) {
  const int asked = LeadingInt(FieldOr(fields, "timeout", "0")).value_or(0);
  const int seconds = asked < 0 || asked > kLongestWaitSeconds ? kLongestWaitSeconds : asked;
  Record record;
  const std::string rootDN = FieldOr(fields, "rootDN", "");
  if (!Efds().Wait(rootDN, seconds, record)) return reply.RecordError("Unknown EFD " + rootDN);
  WritePairs(reply, record);
  reply.EmptyLine();
  reply.EmptyLine();
}

// The EFD texts arrive unescaped and are taken as they stand (no decoding).
void ServeEventCommand(BatchReply& reply, const char* query) {
  const std::vector<BatchField> fields = SplitFields(query != nullptr ? query : "");
  const std::string command = FieldOr(fields, "command", "");
  const std::string rootDN = FieldOr(fields, "rootDN", "");
  if (command == "createEFD") {
    const std::string supInst = FieldOr(fields, "supInst", "");
    const std::string line = Efds().Create(supInst, FieldOr(fields, "filter", ""));
    return line.empty() ? reply.LineError("EFD " + supInst + " exists already") : reply.Line(line);
  }
  if (command == "notificationsAvailable") {
    const int count = Efds().Available(rootDN);
    return count < 0 ? reply.LineError("Unknown EFD " + rootDN) : reply.Line(std::to_string(count));
  }
  if (command == "waitForNotifications") return ServeWait(reply, fields);
  if (command == "deleteEFD") {
    const std::string supInst = FieldOr(fields, "supInst", "");
    return Efds().Delete(supInst, rootDN) ? reply.Line("deleted") : reply.LineError("Unknown EFD " + supInst);
  }
  reply.LineError("Unknown EFD command " + command);
}

// ------------------------------------------------------------ the droplet

bool IsObjectOperation() {
  return kService == "CMIP_Create" || kService == "CMIP_Delete" || kService == "CMIP_Get" ||
         kService == "CMIP_Set" || kService == "CMIP_Action";
}

// A wrong gateway gets the error in the reply form of the service.
void RefuseGateway(BatchReply& reply, const std::string& gateway) {
  const std::string error = "Unknown gateway " + gateway;
  if (IsObjectOperation() || kService == "Get_Actions" || kService == "Get_NameBindings") {
    return reply.RecordError(error);
  }
  reply.LineError(error);
}

void Serve(int socket, char* subPath, char* query, int) {
  RecordRequest(subPath, query);
  const GatewayPath path = SplitGatewayPath(subPath);
  BatchReply reply(socket);
  reply.Header();
  if (path.gateway != kGateway) return RefuseGateway(reply, path.gateway);
  if (IsObjectOperation()) return ServeObjectOperation(reply, path);
  if (kService == "Get_Actions" || kService == "Get_NameBindings") return ServeClassInformation(reply, path);
  if (kService == "OID_Mapping") return ServeOidMapping(reply, LineInput(path, query));
  if (kService == "ASN_Metadata") return ServeMetadata(reply, LineInput(path, query));
  ServeEventCommand(reply, query);
}

LocalService eventServices[] = {
    {NotifyService, kNotifyService, "Reports a CMIP event to the EFDs", "CmipEvent*", "unused", "int - 0"},
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}};

constexpr DropletDescriptor MakeDescriptor() {
  DropletDescriptor d = BatchDropletDescriptor("/BATCH/" CMIP_SERVICE, Serve);
  if (kService == "CMIP_Evr") d.localServices = eventServices;
  return d;
}

constinit DropletDescriptor descriptor = MakeDescriptor();

}  // namespace

PARLANE_DROPLET_ENTRY(descriptor)
