// Information: parameters, queries and the single-record rule (see Information.h).
//
// Replacing a parameter removes the old entry and adds a fresh one, so the
// table never keeps a name that the caller handed over and that it would then
// leak or free twice.
#include "Information.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ClientText.h"
#include "HashTable.h"
#include "ProxyConnection.h"

namespace {

constexpr const char* kNoProxy = "Please specify what Proxy you want to use (UseProxy method)";
constexpr const char* kNotSingle = "Internal error: supposed to receive a single response";
constexpr int kParameterSlots = 32;
constexpr char kOwnsNamesAndValues = 3;
constexpr int kDefaultResponseTimeout = 10;

}  // namespace

// The HashTable frees the names and values it holds, which is why AddParameter hands it new[]
// texts and GetParameter returns text the object owns.
Information::Information() : parameters_(new HashTable(kParameterSlots, kOwnsNamesAndValues)) {}

Information::~Information() {
  delete parameters_;
  delete proxy_;
}

// Only the proxy settings carry over; the copy starts with no parameters and a response time-out
// of 10, because CopyProxyTo copies host, port and credentials but not the time-out.
Information* Information::Clone() {
  auto* copy = new Information;
  CopyProxyTo(*copy);
  return copy;
}

void Information::CopyProxyTo(Information& copy) const {
  if (proxy_ == nullptr) return;
  copy.UseProxy(proxy_->GetHost(), proxy_->GetPort());
  // GetCredentials gives null when none were set here, and SetCredentials(null) stores "", so a
  // copy without credentials still falls back on PARLANE_AUTH.
  copy.proxy_->SetCredentials(proxy_->GetCredentials());
}

void Information::UseProxy(const char* host, int port) {
  // The replacement is built before the old connection is deleted, so proxy_ never points at a
  // deleted connection, even if the allocation throws.
  auto* replacement = new ProxyConnection(host, port);
  delete proxy_;
  proxy_ = replacement;
}

ProxyConnection& Information::RequireProxy() {
  if (proxy_ == nullptr) throw kNoProxy;
  return *proxy_;
}

void Information::SetResponseTimeout(unsigned short seconds) { RequireProxy().SetResponseTimeout(seconds); }

void Information::UseCredentials(const char* userAndPassword) { RequireProxy().SetCredentials(userAndPassword); }

void Information::SetInterruptFlag(const std::atomic<bool>* flag) { RequireProxy().SetInterruptFlag(flag); }

const char* Information::GetErrorDetail() const { return proxy_ != nullptr ? proxy_->GetErrorDetail() : nullptr; }

// ------------------------------------------------------------ parameters

void Information::AddParameter(const char* name, const char* value, bool copy) {
  // Both texts are owned from this point on, so the early return for a null name frees the value
  // instead of leaking it.
  std::unique_ptr<char[]> ownName(copy ? CopyText(name) : const_cast<char*>(name));
  std::unique_ptr<char[]> ownValue(copy ? CopyText(value) : const_cast<char*>(value));
  if (!ownName) return;
  // Removing first lets the table free the old name and value, so a name is never stored twice.
  parameters_->RemoveEntry(ownName.get());
  parameters_->AddEntry(ownName.release(), ownValue.release());
}

char* Information::GetParameter(const char* name) const {
  return static_cast<char*>(parameters_->RetrieveEntry(name));
}

void Information::RemoveParameter(const char* name) { parameters_->RemoveEntry(name); }

void Information::RemoveAllParameters() { parameters_->RemoveAllEntries(); }

char** Information::GetParameterNames() { return parameters_->GetEntryKeys(); }

char** Information::GetParameterValues() { return reinterpret_cast<char**>(parameters_->GetEntries()); }

void Information::CopyParameters(Information* other) {
  // Without this check, RemoveAllParameters would empty the source before anything was copied.
  if (other == this) return;
  RemoveAllParameters();
  if (other == nullptr) return;
  char** names = other->GetParameterNames();
  char** values = other->GetParameterValues();
  // The texts are copied because other keeps ownership of its own; other is not changed while its
  // arrays are read.
  for (int i = 0; names[i] != nullptr; ++i) AddParameter(names[i], values[i], true);
}

void Information::Print() {
  char** names = GetParameterNames();
  char** values = GetParameterValues();
  // For a = "1" and b with a null value (in slot order) this prints "[a=1, b=]\n".
  for (int i = 0; names[i] != nullptr; ++i)
    std::printf("%s%s=%s", i == 0 ? "[" : ", ", names[i], values[i] != nullptr ? values[i] : "");
  std::printf("]\n");
}

char* Information::BuildQuery() { return CopyText(BuildQueryWith(nullptr).c_str()); }

std::string Information::BuildQueryWith(const std::function<std::string(const char* name)>& before) {
  char** names = GetParameterNames();
  char** values = GetParameterValues();
  std::string query;
  for (int i = 0; names[i] != nullptr; ++i) {
    // For x = "a b" and y with a null value, with no proxy, the query is
    // "x=a%20b&y=&responseTimeout=10".
    if (i > 0) query += '&';
    if (before) query += before(names[i]);
    query += EscapeQueryText(names[i]);
    query += '=';
    if (values[i] != nullptr) query += EscapeQueryText(values[i]);
  }
  return query + ResponseTimeoutField();
}

std::string Information::ResponseTimeoutField() const {
  // Without a proxy, the field uses the same 10 seconds that a new connection starts with.
  int timeout = proxy_ != nullptr ? proxy_->GetResponseTimeout() : kDefaultResponseTimeout;
  return "&responseTimeout=" + std::to_string(timeout);
}

// ------------------------------------------------------------ requests

int Information::GetBindingVersion() {
  // The query "" is not null, so RequestLine does not raise "Input Missing". An empty first reply
  // line comes back as null, which LeadingNumber turns into nothing, so the result is -1.
  std::unique_ptr<char[]> line(RequireProxy().RequestLine("Binding_Vers", nullptr, ""));
  return LeadingNumber(line.get()).value_or(-1);
}

void Information::TakeSingleRecord(Information** list) {
  // Owning the list through FreeResultList frees it when the count check throws as well; the
  // parameters are copies, so the records can go afterwards.
  std::unique_ptr<Information*[], void (*)(Information**)> owned(list, FreeResultList);
  if (CountResultList(list) != 1) throw kNotSingle;
  CopyParameters(list[0]);
}

void Information::TakeSingleRecord(const std::vector<ReplyRecord>& reply) {
  if (reply.size() != 1) throw kNotSingle;
  // The temporary record lives until the end of this statement, so it is copied before it is
  // freed.
  CopyParameters(MakeRecord(reply.front()).get());
}

std::unique_ptr<Information> MakeRecord(const ReplyRecord& pairs) {
  auto record = std::make_unique<Information>();
  for (const auto& [name, value] : pairs) record->AddParameter(name.c_str(), value.c_str(), true);
  return record;
}

Information** MakeResultList(const std::vector<ReplyRecord>& records) {
  // The records stay in unique_ptrs until the array exists, so a throw from MakeRecord or new[]
  // frees those already made. Two records give an array of 3 with list[2] null.
  std::vector<std::unique_ptr<Information>> made;
  made.reserve(records.size());
  for (const ReplyRecord& pairs : records) made.push_back(MakeRecord(pairs));
  auto* list = new Information*[made.size() + 1];
  for (std::size_t i = 0; i < made.size(); ++i) list[i] = made[i].release();
  list[made.size()] = nullptr;
  return list;
}

int CountResultList(Information** list) {
  int count = 0;
  while (list != nullptr && list[count] != nullptr) ++count;
  return count;
}

void FreeResultList(Information** list) {
  if (list == nullptr) return;
  // Each record is deleted through the virtual destructor, so derived records are freed in full.
  for (int i = 0; list[i] != nullptr; ++i) delete list[i];
  delete[] list;
}
