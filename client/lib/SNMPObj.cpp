// SNMPObj: SNMP requests and the trap listener through the proxy (see SNMPObj.h).
//
// Variable requests send the parameters with RequestRecords under the agent's
// name; the raw services (attribute information, OID mapping, trap commands)
// send prepared queries with an empty target.
#include "SNMPObj.h"

#include <memory>
#include <string>

#include "ClientText.h"
#include "ProxyConnection.h"

namespace {

constexpr const char* kListenerExists = "trapListener created already";
constexpr const char* kListenerMissing = "trapListener not yet created";
constexpr const char* kListenerFailed = "Unable to create trapListener";
constexpr const char* kTrapService = "SNMP_Trap";

}  // namespace

SNMPObj::SNMPObj() : agent_(CopyText("0.0.0.0")), agentPort_(kNoPort) {}

SNMPObj::SNMPObj(const char* agentHost, int agentPort) : agent_(CopyText(agentHost)), agentPort_(agentPort) {}

SNMPObj::~SNMPObj() { delete[] agent_; }

Information* SNMPObj::Clone() {
  auto* copy = new SNMPObj(agent_, agentPort_);
  copy->CopyParameters(this);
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

Information** SNMPObj::Request(const char* service, bool dropType) {
  ProxyConnection& proxy = RequireProxy();
  if (agentPort_ != kNoPort) AddParameter("agentPort", std::to_string(agentPort_).c_str(), true);
  if (dropType) RemoveParameter("type");
  return proxy.RequestRecords(service, agent_, this);
}

void SNMPObj::Get() { TakeSingleRecord(Request("SNMP_Get", true)); }

void SNMPObj::GetNext() { TakeSingleRecord(Request("SNMP_GetNext", true)); }

void SNMPObj::Set() { TakeSingleRecord(Request("SNMP_Set", false)); }

Information** SNMPObj::Walk() { return Request("SNMP_Walk", false); }

char* SNMPObj::GetVariableValue(const char* oid) {
  if (char* value = GetParameter(oid)) return value;
  char** names = GetParameterNames();
  bool onlyBinding = names[0] != nullptr && names[1] == nullptr;
  return onlyBinding ? GetParameterValues()[0] : nullptr;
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
