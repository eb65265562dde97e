// Plain-function wrapper: handles, the handle table and error capture (see capi.h).
//
// The handle table is a HashTable of 256 slots that owns its keys (the handle
// texts) and its values (HandleRecord, freed through DeleteHandleRecord); one
// MutexSemaphore guards every add, look-up and removal. Each function runs its
// library call inside Guarded, which turns a raised message text into the
// error result and the stored error text, and takes the proxy's detail line
// from the object that the call worked on (gSubject). In the one-shot
// functions the temporary object outlives the handler, because a message
// raised from the proxy's error line lives in that object's connection.
#include "capi.h"

#include <cstdio>
#include <cstring>
#include <forward_list>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "CMIPObj.h"
#include "HashTable.h"
#include "SNMPObj.h"
#include "Sync.h"

namespace {

// ------------------------------------------------------------ messages and buffers

constexpr const char* kWrongInfo = "Wrong parameter [infoObj]";
constexpr const char* kWrongObject = "Wrong parameter [object]";
constexpr const char* kWrongSnmp = "Wrong parameter [snmpObj]";
constexpr const char* kWrongCmip = "Wrong parameter [cmipObj]";
constexpr const char* kUnknownError = "Unknown Error";

char gErrorText[1024];
char gErrorDetail[1024];
char gValueText[4096];
char gNameText[512];

// Copies text into a static buffer, cut to the buffer's size.
template <std::size_t N>
char* CopyInto(char (&buffer)[N], const char* text) {
  std::snprintf(buffer, N, "%s", text != nullptr ? text : "");
  return buffer;
}

// The object whose connection the running call uses, once it is known; a
// failure takes the proxy's sentence about its cause from there.
const Information* gSubject = nullptr;

// Names object as the subject of the running call and returns it.
template <class Object>
Object& Subject(Object& object) {
  gSubject = &object;
  return object;
}

void SetError(const char* message, const char* detail = nullptr) {
  CopyInto(gErrorText, message != nullptr ? message : kUnknownError);
  CopyInto(gErrorDetail, detail);
}

// Runs body; a raised message (or any other exception, as "Unknown Error")
// becomes the error text and the failure result.
template <class Result, class Body>
Result Guarded(Result failure, Body&& body) {
  gSubject = nullptr;
  try {
    return body();
  } catch (const char* message) {
    SetError(message, gSubject != nullptr ? gSubject->GetErrorDetail() : nullptr);
  } catch (...) {
    SetError(kUnknownError);
  }
  return failure;
}

template <class Body>
void GuardedVoid(Body&& body) {
  Guarded(0, [&] {
    body();
    return 0;
  });
}

// ------------------------------------------------------------ handle records

enum Kind { kCmipKind = 1, kSnmpKind = 2, kRecordKind = 3, kListKind = 4 };

constexpr unsigned KindBit(int kind) { return 1u << kind; }
constexpr unsigned kInfoKinds = KindBit(kCmipKind) | KindBit(kSnmpKind) | KindBit(kRecordKind);

struct HandleRecord {
  HandleRecord(void* o, int k, bool own) : object(o), kind(k), owned(own) {}
  ~HandleRecord();
  HandleRecord(const HandleRecord&) = delete;
  HandleRecord& operator=(const HandleRecord&) = delete;

  // Keeps a text returned for this handle until the handle is deleted.
  char* Keep(char* text) {
    if (text == nullptr) return nullptr;
    strings.emplace_front(text);
    return text;
  }

  void* object;
  int kind;
  // 32 bits so that lists longer than 65535 records are iterated to the end.
  unsigned cursor = 0;
  bool owned;
  std::forward_list<std::unique_ptr<char[]>> strings;
};

HandleRecord::~HandleRecord() {
  if (!owned) return;
  switch (kind) {
    case kCmipKind:
      delete static_cast<CMIPObj*>(object);
      break;
    case kSnmpKind:
      delete static_cast<SNMPObj*>(object);
      break;
    case kRecordKind:
      delete static_cast<Information*>(object);
      break;
    case kListKind:
      FreeResultList(static_cast<Information**>(object));
      break;
  }
}

void DeleteHandleRecord(void* value) { delete static_cast<HandleRecord*>(value); }

Information* AsInformation(const HandleRecord& record) {
  switch (record.kind) {
    case kCmipKind:
      return static_cast<CMIPObj*>(record.object);
    case kSnmpKind:
      return static_cast<SNMPObj*>(record.object);
    default:
      return static_cast<Information*>(record.object);
  }
}

// ------------------------------------------------------------ handle table

constexpr unsigned kInitialSlots = 256;
constexpr char kOwnsKeysAndValues = 3;

HashTable* gHandles = nullptr;

MutexSemaphore& TableLock() {
  static MutexSemaphore lock;
  return lock;
}

// The table, created on first use; the caller holds the lock.
HashTable& TableLocked() {
  if (gHandles == nullptr) gHandles = new HashTable(kInitialSlots, kOwnsKeysAndValues, DeleteHandleRecord);
  return *gHandles;
}

// Registers object under "@%p" and returns the handle text (the table's key).
char* AddHandle(void* object, int kind, bool owned) {
  auto record = std::make_unique<HandleRecord>(object, kind, owned);
  char text[32];
  std::snprintf(text, sizeof text, "@%p", object);
  MutexGuard guard(TableLock());
  HashTable& table = TableLocked();
  // An entry under the same text can only be a record handle whose list is
  // gone; drop it without touching the object it named.
  if (auto* stale = static_cast<HandleRecord*>(table.RetrieveEntry(text))) {
    stale->owned = false;
    table.RemoveEntry(text);
  }
  auto key = std::make_unique<char[]>(std::strlen(text) + 1);
  std::memcpy(key.get(), text, std::strlen(text) + 1);
  char* stored = key.get();
  table.AddEntry(key.release(), record.release());
  return stored;
}

// The record of a handle whose kind is one of kinds, or null.
HandleRecord* FindHandle(const char* handle, unsigned kinds) {
  if (handle == nullptr || handle[0] != '@') return nullptr;
  MutexGuard guard(TableLock());
  if (gHandles == nullptr) return nullptr;
  auto* record = static_cast<HandleRecord*>(gHandles->RetrieveEntry(handle));
  if (record == nullptr || (KindBit(record->kind) & kinds) == 0) return nullptr;
  return record;
}

HandleRecord& RequireHandle(const char* handle, unsigned kinds, const char* wrongMessage) {
  HandleRecord* record = FindHandle(handle, kinds);
  if (record == nullptr) throw wrongMessage;
  return *record;
}

Information& InfoOf(const char* handle) {
  return Subject(*AsInformation(RequireHandle(handle, kInfoKinds, kWrongObject)));
}

SNMPObj& SnmpOf(const char* handle) {
  return Subject(*static_cast<SNMPObj*>(RequireHandle(handle, KindBit(kSnmpKind), kWrongSnmp).object));
}

CMIPObj& CmipOf(const char* handle) {
  return Subject(*static_cast<CMIPObj*>(RequireHandle(handle, KindBit(kCmipKind), kWrongCmip).object));
}

// Removes the record handles taken from list, which die with it. Lock held.
void RemoveRecordHandlesOf(HashTable& table, Information** list) {
  std::set<void*> records(list, list + CountResultList(list));
  std::vector<std::string> doomed;
  char** keys = table.GetEntryKeys();
  void** values = table.GetEntries();
  for (int i = 0; keys[i] != nullptr; ++i) {
    auto* record = static_cast<HandleRecord*>(values[i]);
    if (record->kind == kRecordKind && !record->owned && records.count(record->object) != 0) doomed.push_back(keys[i]);
  }
  for (const std::string& key : doomed) table.RemoveEntry(key.c_str());
}

char* ListHandle(Information** list) { return AddHandle(list, kListKind, true); }

char* RecordHandle(Information* record) { return record != nullptr ? AddHandle(record, kRecordKind, true) : nullptr; }

// ------------------------------------------------------------ one-shot requests

// A temporary SNMPObj for one request; body runs with it and returns the
// result text. The object lives until the error text has been copied.
template <class Body>
char* OneShot(const char* proxyHost, int proxyPort, const char* agentHost, int agentPort, Body&& body) {
  std::unique_ptr<SNMPObj> object;
  return Guarded(static_cast<char*>(nullptr), [&] {
    object = std::make_unique<SNMPObj>(agentHost, agentPort);
    object->UseProxy(proxyHost, proxyPort);
    return body(Subject(*object));
  });
}

void PrepareGet(SNMPObj& object, const char* community, const char* oid) {
  object.AddParameter("community", community, true);
  object.AddParameter(oid, nullptr, true);
}

}  // namespace

// ------------------------------------------------------------ handle table and error text

void InfoInit(void) {
  MutexGuard guard(TableLock());
  TableLocked();
}

void InfoTerm(void) {
  MutexGuard guard(TableLock());
  delete gHandles;
  gHandles = nullptr;
}

char* InfoGetLastError(void) { return gErrorText; }

char* InfoClearError(void) {
  gErrorText[0] = '\0';
  gErrorDetail[0] = '\0';
  return gErrorText;
}

char* InfoGetLastErrorDetail(void) { return gErrorDetail; }

void InfoDeleteObject(const char* handle) {
  if (handle == nullptr || handle[0] != '@') {
    SetError(kWrongInfo);
    return;
  }
  MutexGuard guard(TableLock());
  if (gHandles == nullptr) return;
  auto* record = static_cast<HandleRecord*>(gHandles->RetrieveEntry(handle));
  if (record == nullptr) return;
  if (record->kind == kListKind) RemoveRecordHandlesOf(*gHandles, static_cast<Information**>(record->object));
  gHandles->RemoveEntry(handle);
}

// ------------------------------------------------------------ any object

void InfoUseProxy(const char* handle, const char* host, int port) {
  GuardedVoid([&] { InfoOf(handle).UseProxy(host, port); });
}

char* InfoGetParameter(const char* handle, const char* name) {
  return Guarded(static_cast<char*>(nullptr), [&] { return InfoOf(handle).GetParameter(name); });
}

void InfoAddParameter(const char* handle, const char* name, const char* value) {
  GuardedVoid([&] { InfoOf(handle).AddParameter(name, value, true); });
}

void InfoRemoveAllParameters(const char* handle) {
  GuardedVoid([&] { InfoOf(handle).RemoveAllParameters(); });
}

void InfoResetIterator(const char* handle) {
  GuardedVoid([&] { RequireHandle(handle, kInfoKinds, kWrongObject).cursor = 0; });
}

void InfoNextParameter(const char* handle, char** name, char** value) {
  char* nextName = nullptr;
  char* nextValue = nullptr;
  GuardedVoid([&] {
    HandleRecord& record = RequireHandle(handle, kInfoKinds, kWrongObject);
    Information& info = *AsInformation(record);
    char** names = info.GetParameterNames();
    char** values = info.GetParameterValues();
    for (unsigned i = 0; i < record.cursor; ++i) {
      if (names[i] == nullptr) return;
    }
    if (names[record.cursor] == nullptr) return;
    nextName = names[record.cursor];
    nextValue = values[record.cursor];
    ++record.cursor;
  });
  if (name != nullptr) *name = nextName;
  if (value != nullptr) *value = nextValue;
}

char* InfoNextRecord(const char* listHandle) {
  return Guarded(static_cast<char*>(nullptr), [&]() -> char* {
    HandleRecord& record = RequireHandle(listHandle, KindBit(kListKind), kWrongObject);
    auto** list = static_cast<Information**>(record.object);
    if (record.cursor >= static_cast<unsigned>(CountResultList(list))) return nullptr;
    return AddHandle(list[record.cursor++], kRecordKind, false);
  });
}

// ------------------------------------------------------------ SNMP

char* SNMPCreate(const char* agentHost, int agentPort) {
  return Guarded(static_cast<char*>(nullptr), [&] { return AddHandle(new SNMPObj(agentHost, agentPort), kSnmpKind, true); });
}

void SNMPSetAgent(const char* handle, const char* agentHost, int agentPort) {
  GuardedVoid([&] { SnmpOf(handle).SetAgent(agentHost, agentPort); });
}

int SNMPGet(const char* handle) {
  return Guarded(-1, [&] {
    SnmpOf(handle).Get();
    return 0;
  });
}

int SNMPGetNext(const char* handle) {
  return Guarded(-1, [&] {
    SnmpOf(handle).GetNext();
    return 0;
  });
}

int SNMPSet(const char* handle) {
  return Guarded(-1, [&] {
    SnmpOf(handle).Set();
    return 0;
  });
}

char* SNMPWalk(const char* handle) {
  return Guarded(static_cast<char*>(nullptr), [&] { return ListHandle(SnmpOf(handle).Walk()); });
}

char* SNMPAttrInfo(const char* handle, const char* query) {
  return Guarded(static_cast<char*>(nullptr), [&] {
    HandleRecord& record = RequireHandle(handle, KindBit(kSnmpKind), kWrongSnmp);
    return record.Keep(Subject(*static_cast<SNMPObj*>(record.object)).AttrInfo(query));
  });
}

char* SNMPOIDMap(const char* handle, const char* query) {
  return Guarded(static_cast<char*>(nullptr), [&] {
    HandleRecord& record = RequireHandle(handle, KindBit(kSnmpKind), kWrongSnmp);
    return record.Keep(Subject(*static_cast<SNMPObj*>(record.object)).OIDMap(query));
  });
}

char* SNMPGetValue(const char* proxyHost, int proxyPort, const char* agentHost, int agentPort, const char* community,
                   const char* oid) {
  return OneShot(proxyHost, proxyPort, agentHost, agentPort, [&](SNMPObj& object) {
    PrepareGet(object, community, oid);
    object.Get();
    return CopyInto(gValueText, object.GetVariableValue(oid));
  });
}

char* SNMPGetNextValue(const char* proxyHost, int proxyPort, const char* agentHost, int agentPort,
                       const char* community, const char* oid, char** name) {
  return OneShot(proxyHost, proxyPort, agentHost, agentPort, [&](SNMPObj& object) {
    PrepareGet(object, community, oid);
    object.GetNext();
    object.RemoveParameter("community");
    object.RemoveParameter(oid);
    CopyInto(gNameText, object.GetParameterNames()[0]);
    if (name != nullptr) *name = gNameText;
    return CopyInto(gValueText, object.GetParameterValues()[0]);
  });
}

char* SNMPMapOID(const char* proxyHost, int proxyPort, const char* query) {
  return OneShot(proxyHost, proxyPort, "localhost", 160, [&](SNMPObj& object) {
    std::unique_ptr<char[]> line(object.OIDMap(query));
    return CopyInto(gValueText, line.get());
  });
}

// ------------------------------------------------------------ CMIP

char* CMIPCreate(const char* dropletName) {
  return Guarded(static_cast<char*>(nullptr), [&] { return AddHandle(new CMIPObj(dropletName), kCmipKind, true); });
}

char* CMIPSetDroplet(const char* handle, const char* name) {
  return Guarded(static_cast<char*>(nullptr), [&] {
    CMIPObj& object = CmipOf(handle);
    object.SetDroplet(name);
    return const_cast<char*>(object.GetDroplet());
  });
}

void CMIPSetObjectClass(const char* handle, const char* text) {
  GuardedVoid([&] { CmipOf(handle).SetObjectClass(text); });
}

void CMIPSetObjectInstance(const char* handle, const char* text) {
  GuardedVoid([&] { CmipOf(handle).SetObjectInstance(text); });
}

char* CMIPGetObjectClass(const char* handle) {
  return Guarded(static_cast<char*>(nullptr), [&] { return CmipOf(handle).GetObjectClass(); });
}

char* CMIPGetObjectInstance(const char* handle) {
  return Guarded(static_cast<char*>(nullptr), [&] { return CmipOf(handle).GetObjectInstance(); });
}

int CMIPGet(const char* handle) {
  return Guarded(-1, [&] {
    CmipOf(handle).Get();
    return 0;
  });
}

int CMIPSet(const char* handle) {
  return Guarded(-1, [&] {
    CmipOf(handle).Set();
    return 0;
  });
}

int CMIPAction(const char* handle, int confirmed) {
  return Guarded(-1, [&] {
    CmipOf(handle).Action(confirmed != 0);
    return 0;
  });
}

char* CMIPDeleteScoped(const char* handle) {
  return Guarded(static_cast<char*>(nullptr), [&] { return ListHandle(CmipOf(handle).DeleteScoped()); });
}

char* CMIPGetScoped(const char* handle) {
  return Guarded(static_cast<char*>(nullptr), [&] { return ListHandle(CmipOf(handle).GetScoped()); });
}

char* CMIPSetScoped(const char* handle) {
  return Guarded(static_cast<char*>(nullptr), [&] { return ListHandle(CmipOf(handle).SetScoped()); });
}

char* CMIPActionScoped(const char* handle, int confirmed) {
  return Guarded(static_cast<char*>(nullptr), [&] { return ListHandle(CmipOf(handle).ActionScoped(confirmed != 0)); });
}

char* CMIPGetActions(const char* handle) {
  return Guarded(static_cast<char*>(nullptr), [&] { return RecordHandle(CmipOf(handle).GetActions()); });
}

char* CMIPGetNameBindings(const char* handle) {
  return Guarded(static_cast<char*>(nullptr), [&] { return RecordHandle(CmipOf(handle).GetNameBindings()); });
}

char* CMIPWaitForNotifications(const char* handle, int timeout) {
  return Guarded(static_cast<char*>(nullptr), [&] { return RecordHandle(CmipOf(handle).WaitForNotifications(timeout)); });
}

int CMIPNotificationsAvailable(const char* handle) {
  return Guarded(-1, [&] { return CmipOf(handle).NotificationsAvailable(); });
}

int CMIPCreateEFD(const char* handle, const char* supInst, const char* filter) {
  return Guarded(-1, [&] {
    CmipOf(handle).CreateEFD(supInst, filter);
    return 0;
  });
}

void CMIPDeleteEFD(const char* handle) {
  GuardedVoid([&] { CmipOf(handle).DeleteEFD(); });
}

char* CMIPASNMetadata(const char* handle, const char* query) {
  return Guarded(static_cast<char*>(nullptr), [&] {
    HandleRecord& record = RequireHandle(handle, KindBit(kCmipKind), kWrongCmip);
    return record.Keep(Subject(*static_cast<CMIPObj*>(record.object)).ASNMetadata(query));
  });
}

char* CMIPOIDMapping(const char* handle, const char* query) {
  return Guarded(static_cast<char*>(nullptr), [&] {
    HandleRecord& record = RequireHandle(handle, KindBit(kCmipKind), kWrongCmip);
    return record.Keep(Subject(*static_cast<CMIPObj*>(record.object)).OIDMapping(query));
  });
}
