// AgentSession: what one page request borrows to talk to an agent: the
// shared OID tree and a pooled SNMPServer endpoint from the SNMP core
// droplet, and one SNMPMessage for all its exchanges.
//
// The endpoint is an EndpointLease (snmpservices.h): returned exactly once,
// when the session ends, whatever way the page ended. Agents are addressed
// on UDP port 161; every exchange uses a new request id of the endpoint, the
// page's community and SNMP version, and a time-out is retried once with the
// same message.
#pragma once

#include <memory>
#include <string>

#include "oidtree.h"
#include "snmpmessage.h"
#include "snmpserver.h"
#include "snmpservices.h"

namespace snmppages {

inline constexpr int kAgentPort = 161;

// How an exchange ended.
enum class Exchange {
  kOk,           // a get-response with error status 0
  kBuildFailed,  // the request could not be built (errorStatus tells why)
  kSendFailed,
  kTimeout,      // no answer to the request and its one retry
  kErrorStatus,  // a get-response with a non-zero error status
  kEndOfMibView, // a walk (MibWalk) met version 2c's endOfMibView
};

// The agent address to send to: a host beginning with a digit is used as it
// is; otherwise its first IPv4 address in dotted form. False for an unknown
// host.
bool ResolveAgentAddress(const std::string& host, std::string& address);

class AgentSession {
 public:
  AgentSession() = default;
  AgentSession(const AgentSession&) = delete;
  AgentSession& operator=(const AgentSession&) = delete;

  // Borrows the tree and an endpoint; false when either service fails (the
  // SNMP core droplet missing or not started, or no socket).
  bool Acquire();

  OIDTree* tree() const { return tree_; }
  SNMPMessage& message() { return *message_; }

  // Sets where the exchanges go: the agent's dotted address, the community,
  // the time-out in seconds and the SNMP version.
  void SetAgent(const std::string& address, const std::string& community, int timeout, SnmpVersion version);
  SnmpVersion version() const { return version_; }

  // One get-next, get or set exchange. Get-next and get ask for the one
  // identifier; set sends the value with its type. The answer is in
  // message(). *rc (if given) receives the transport's result of the failing
  // step for kSendFailed and kTimeout.
  Exchange GetNext(const std::string& numeric, int* rc = nullptr);
  Exchange Get(const std::string& numeric, int* rc = nullptr);
  Exchange Set(const std::string& numeric, const std::string& value, const std::string& type, int* rc = nullptr);
  // One get-bulk exchange (version 2c only) for the identifier, no
  // non-repeaters: up to maxRepetitions names that follow it.
  Exchange GetBulk(const std::string& numeric, int maxRepetitions, int* rc = nullptr);

 private:
  enum class Request { kGet, kGetNext, kSet, kGetBulk };
  Exchange Run(Request request, const std::string& numeric, const char* value, const char* type, int* rc,
               int maxRepetitions = 0);
  Exchange SendAndReceive(int* rc);

  OIDTree* tree_ = nullptr;
  // Declared before the message, so that the message goes first and the
  // endpoint is given back last.
  EndpointLease server_;
  std::unique_ptr<SNMPMessage> message_;
  std::string address_;
  std::string community_;
  int timeout_ = 10;
  SnmpVersion version_ = SnmpVersion::kV1;
};

}  // namespace snmppages
