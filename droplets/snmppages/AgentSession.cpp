// AgentSession: borrowing from the SNMP core droplet and the exchanges of a
// page.
#include "AgentSession.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <cctype>
#include <cstdio>
#include <cstring>

namespace snmppages {

// A host whose first character is a digit is taken as an address without lookup. Any other name is
// resolved to IPv4 only, and just the first result is used.
bool ResolveAgentAddress(const std::string& host, std::string& address) {
  if (host.empty()) return false;
  if (std::isdigit(static_cast<unsigned char>(host[0]))) {
    address = host;
    return true;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return false;
  // The address bytes are in network order, so printing b[0] to b[3] gives the dotted form
  // directly. The result list is freed only after the text is built from it.
  const auto* in = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  const auto* b = reinterpret_cast<const unsigned char*>(&in->sin_addr.s_addr);
  char text[INET_ADDRSTRLEN + 1];
  std::snprintf(text, sizeof text, "%hu.%hu.%hu.%hu", static_cast<unsigned short>(b[0]),
                static_cast<unsigned short>(b[1]), static_cast<unsigned short>(b[2]),
                static_cast<unsigned short>(b[3]));
  freeaddrinfo(found);
  address = text;
  return true;
}

// The order matters: the message is built on the tree, so the tree must come first. A false return
// may leave the tree set while the endpoint or message is missing.
bool AgentSession::Acquire() {
  tree_ = CoreOidTree();
  if (tree_ == nullptr) return false;
  server_ = EndpointLease::Borrow();
  if (!server_) return false;
  message_ = std::make_unique<SNMPMessage>(tree_);
  return true;
}

void AgentSession::SetAgent(const std::string& address, const std::string& community, int timeout,
                            SnmpVersion version) {
  address_ = address;
  community_ = community;
  timeout_ = timeout;
  version_ = version;
  // The version is also given to the message, so every message built after this carries it.
  message_->SetVersion(version);
}

Exchange AgentSession::GetNext(const std::string& numeric, int* rc) {
  return Run(Request::kGetNext, numeric, nullptr, nullptr, rc);
}

Exchange AgentSession::Get(const std::string& numeric, int* rc) {
  return Run(Request::kGet, numeric, nullptr, nullptr, rc);
}

Exchange AgentSession::Set(const std::string& numeric, const std::string& value, const std::string& type, int* rc) {
  return Run(Request::kSet, numeric, value.c_str(), type.c_str(), rc);
}

Exchange AgentSession::GetBulk(const std::string& numeric, int maxRepetitions, int* rc) {
  return Run(Request::kGetBulk, numeric, nullptr, nullptr, rc, maxRepetitions);
}

Exchange AgentSession::Run(Request request, const std::string& numeric, const char* value, const char* type,
                           int* rc, int maxRepetitions) {
  SNMPMessage& m = *message_;
  // Clearing the variables left from the previous exchange makes each request carry exactly one
  // identifier.
  m.RemoveVariables();
  if (m.AddVariable(numeric.c_str(), value, type, nullptr) != 0) return Exchange::kBuildFailed;
  // Every request, including a retried bulk request, takes a new id from the endpoint.
  const int id = server_->GetNextRequestId();
  int built = -1;
  switch (request) {
    case Request::kGet: built = m.BuildGetMsg(id, community_.c_str()); break;
    case Request::kGetNext: built = m.BuildGetNextMsg(id, community_.c_str()); break;
    case Request::kSet: built = m.BuildSetMsg(id, community_.c_str()); break;
    // Zero non-repeaters: all maxRepetitions slots go to names that follow numeric.
    case Request::kGetBulk: built = m.BuildGetBulkMsg(id, community_.c_str(), 0, maxRepetitions); break;
  }
  if (built != 0) return Exchange::kBuildFailed;
  return SendAndReceive(rc);
}

Exchange AgentSession::SendAndReceive(int* rc) {
  SNMPMessage& m = *message_;
  // At most two rounds. A send failure ends the exchange at once. A failed receive sends the same
  // built message again, so a silent agent costs up to twice timeout_, and *rc then holds the
  // second receive's result.
  for (int attempt = 0; attempt < 2; ++attempt) {
    int sent = server_->SendSNMPMsg(address_.c_str(), kAgentPort, &m);
    if (sent != 0) {
      if (rc != nullptr) *rc = sent;
      return Exchange::kSendFailed;
    }
    int received = server_->ReceiveSNMPMsg(timeout_, &m);
    // A received answer is split only by its error status. Exception values such as endOfMibView
    // are left for MibWalk to find.
    if (received == 0) return m.GetErrStatus() == 0 ? Exchange::kOk : Exchange::kErrorStatus;
    if (rc != nullptr) *rc = received;
  }
  return Exchange::kTimeout;
}

}  // namespace snmppages
