// SNMPObj: SNMP requests and the trap listener through the proxy (see SNMPObj.h).
//
// Variable requests send the parameters under the agent's name; get, get-next
// and set read the reply in order, to pair its bindings with the OIDs as they
// stood in the query (the parameter table's order). Get-bulk cannot leave the
// order to the parameter table, since the first OIDs are its non-repeaters:
// it writes its query itself. The settings that a request adds (agentPort,
// version) stay among the parameters, as agentPort always did. The raw services
// (attribute information, OID mapping, trap commands) send prepared queries
// with an empty target.
#include "SNMPObj.h"

#include <cstring>
#include <memory>
#include <string>

#include "ClientText.h"
#include "ProxyConnection.h"

namespace {

constexpr const char* kListenerExists = "trapListener created already";
constexpr const char* kListenerMissing = "trapListener not yet created";
constexpr const char* kListenerFailed = "Unable to create trapListener";
constexpr const char* kTrapService = "SNMP_Trap";
constexpr const char* kVersionField = "version";
constexpr const char* kFormatField = "format";

// Parameters that the batch services read as settings, not as variables.
bool IsSetting(const char* name) {
  for (const char* setting :
       {"community", "agentPort", "responseTimeout", "oidFormat", "type", kVersionField, kFormatField}) {
    if (std::strcmp(name, setting) == 0) return true;
  }
  return false;
}

}  // namespace

SNMPObj::SNMPObj() : agent_(CopyText("0.0.0.0")), agentPort_(kNoPort) {}

SNMPObj::SNMPObj(const char* agentHost, int agentPort) : agent_(CopyText(agentHost)), agentPort_(agentPort) {}

SNMPObj::~SNMPObj() { delete[] agent_; }

Information* SNMPObj::Clone() {
  auto* copy = new SNMPObj(agent_, agentPort_);
  copy->CopyParameters(this);
  copy->types_ = types_;
  copy->version_ = version_;
  copy->maxRepetitions_ = maxRepetitions_;
  copy->json_ = json_;
  CopyProxyTo(*copy);
  return copy;
}

void SNMPObj::SetAgent(const char* agentHost, int agentPort) {
  char* replacement = CopyText(agentHost);
  delete[] agent_;
  agent_ = replacement;
  agentPort_ = agentPort;
}

void SNMPObj::SetCommunity(const char* community) { AddParameter("community", community, true); }

// ------------------------------------------------------------ variables

// Version 1 sends no version field, and text replies no format field, so
// that their requests stay as they were.
void SNMPObj::PrepareSettings(bool dropType, Version version) {
  if (json_) {
    AddParameter(kFormatField, "json", true);
  } else {
    RemoveParameter(kFormatField);
  }
  if (agentPort_ != kNoPort) AddParameter("agentPort", std::to_string(agentPort_).c_str(), true);
  if (dropType) RemoveParameter("type");
  if (version == Version::kV2c) {
    AddParameter(kVersionField, "2c", true);
  } else {
    RemoveParameter(kVersionField);
  }
}

Information** SNMPObj::Request(const char* service, bool dropType) {
  RequireProxy();
  PrepareSettings(dropType, version_);
  return MakeResultList(Ask(service, BuildQueryWith(nullptr)));
}

// The records of the reply; with JSON replies none, the body being kept.
std::vector<ReplyRecord> SNMPObj::Ask(const char* service, const std::string& query) {
  ProxyConnection& proxy = RequireProxy();
  jsonReply_.clear();
  if (!json_) return proxy.RequestReply(service, agent_, query.c_str());
  jsonReply_ = proxy.RequestBody(service, agent_, query.c_str());
  return {};
}

// The OIDs among the parameters, in the order BuildQuery writes them.
std::vector<std::string> SNMPObj::VariableNames() {
  std::vector<std::string> names;
  for (char** name = GetParameterNames(); *name != nullptr; ++name) {
    if (!IsSetting(*name)) names.emplace_back(*name);
  }
  return names;
}

// A set writes the pending type of a variable as the field "type" right
// before it, since the set service applies a type to the next OID field.
void SNMPObj::Exchange(const char* service, bool isSet) {
  RequireProxy();
  sentVariables_.clear();
  replyBindings_.clear();
  PrepareSettings(!isSet, version_);
  std::vector<std::string> sent = VariableNames();
  std::string query = BuildQueryWith([&](const char* name) {
    auto typed = types_.find(name);
    return isSet && typed != types_.end() ? "type=" + EscapeQueryText(typed->second) + "&" : std::string();
  });
  std::vector<ReplyRecord> reply = Ask(service, query);
  if (json_) {
    types_.clear();
    sentVariables_ = std::move(sent);
    return;
  }
  TakeSingleRecord(reply);
  types_.clear();
  sentVariables_ = std::move(sent);
  replyBindings_ = reply.front();
}

void SNMPObj::Get() { Exchange("SNMP_Get", false); }

void SNMPObj::GetNext() { Exchange("SNMP_GetNext", false); }

void SNMPObj::Set() { Exchange("SNMP_Set", true); }

void SNMPObj::SetVariableType(const char* oid, const char* type) {
  if (oid == nullptr) return;
  if (type == nullptr || *type == '\0') {
    types_.erase(oid);
  } else {
    types_[oid] = type;
  }
}

Information** SNMPObj::Walk() { return Walk(nullptr); }

Information** SNMPObj::Walk(const char* subtree) {
  // These fields belong to this walk only: a later get must not send them as OIDs.
  struct DropWalkFields {
    SNMPObj& object;
    ~DropWalkFields() {
      object.RemoveParameter("subtree");
      object.RemoveParameter("maxRepetitions");
    }
  } drop{*this};
  if (subtree != nullptr && *subtree != '\0') AddParameter("subtree", subtree, true);
  if (version_ == Version::kV2c && maxRepetitions_ > 0) {
    AddParameter("maxRepetitions", std::to_string(maxRepetitions_).c_str(), true);
  }
  return Request("SNMP_Walk", false);
}

Information** SNMPObj::GetBulk(const std::vector<std::string>& oids, int nonRepeaters, int maxRepetitions) {
  RequireProxy();
  PrepareSettings(true, Version::kV2c);
  std::string query;
  char** names = GetParameterNames();
  char** values = GetParameterValues();
  for (int i = 0; names[i] != nullptr; ++i) {
    if (!IsSetting(names[i])) continue;
    query += EscapeQueryText(names[i]) + "=" + (values[i] != nullptr ? EscapeQueryText(values[i]) : "") + "&";
  }
  for (const std::string& oid : oids) query += EscapeQueryText(oid) + "=&";
  query += "nonRepeaters=" + std::to_string(nonRepeaters) + "&maxRepetitions=" + std::to_string(maxRepetitions);
  query += ResponseTimeoutField();
  return MakeResultList(Ask("SNMP_GetBulk", query));
}

char* SNMPObj::GetVariableValue(const char* oid) {
  if (char* value = GetParameter(oid)) return value;
  const std::pair<std::string, std::string>* binding = ReplyBindingFor(oid);
  return binding != nullptr ? GetParameter(binding->first.c_str()) : nullptr;
}

const std::pair<std::string, std::string>* SNMPObj::ReplyBindingFor(const char* oid) const {
  if (oid == nullptr || sentVariables_.size() != replyBindings_.size()) return nullptr;
  for (std::size_t i = 0; i < sentVariables_.size(); ++i) {
    if (sentVariables_[i] == oid) return &replyBindings_[i];
  }
  return nullptr;
}

// ------------------------------------------------------------ raw services

char* SNMPObj::RawRequest(const char* service, const char* query) {
  return RequireProxy().RequestLine(service, "", query);
}

char* SNMPObj::AttrInfo(const char* query) { return RawRequest("SNMP_Attr_Info", query); }

char* SNMPObj::OIDMap(const char* query) { return RawRequest("SNMP_OID_Map", query); }

// ------------------------------------------------------------ trap listener

void SNMPObj::RequireNoTrapListener() const {
  if (trapSocketId_ != -1) throw kListenerExists;
}

void SNMPObj::RequireTrapListener() const {
  if (trapSocketId_ == -1) throw kListenerMissing;
}

void SNMPObj::CreateTrapListener(int trapPort) {
  RequireNoTrapListener();
  std::string query = "?command=createTrapListener&trapPort=" + std::to_string(trapPort);
  std::unique_ptr<char[]> line(RawRequest(kTrapService, query.c_str()));
  std::optional<int> id = LeadingNumber(line.get());
  if (!id || *id < 0) throw kListenerFailed;
  trapSocketId_ = *id;
}

int SNMPObj::TrapsAvailable() {
  RequireTrapListener();
  std::string query = "?command=trapsAvailable&socketId=" + std::to_string(trapSocketId_);
  std::unique_ptr<char[]> line(RawRequest(kTrapService, query.c_str()));
  return LeadingNumber(line.get()).value_or(-1);
}

Information* SNMPObj::WaitForTraps(int timeout) {
  ProxyConnection& proxy = RequireProxy();
  RequireTrapListener();
  std::string query =
      "?command=waitForTraps&timeout=" + std::to_string(timeout) + "&socketId=" + std::to_string(trapSocketId_);
  return proxy.RequestRecord(kTrapService, "", query.c_str());
}

void SNMPObj::DeleteTrapListener() {
  RequireTrapListener();
  std::string query = "?command=deleteTrapListener&socketId=" + std::to_string(trapSocketId_);
  std::unique_ptr<char[]> line(RawRequest(kTrapService, query.c_str()));
  trapSocketId_ = -1;
}
