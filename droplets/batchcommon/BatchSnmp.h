// BatchSnmp: the SNMP side shared by the batch droplets: borrowing the OID
// tree and an endpoint from the SNMP core droplet ("Orv SNMP"), finding the
// agent's address, the SNMP version and get-bulk counts a request asks for,
// translating names as users type them, one request/answer exchange and the
// sentence that says why one failed, the display form of a variable (and
// the walk record that shows it) and the order of object identifiers.
//
// The core droplet owns the tree and the endpoints; a CoreLease holds an
// EndpointLease (snmpservices.h), which gives the endpoint back exactly once,
// on every path, when it goes away.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "BatchReply.h"
#include "BatchRequest.h"
#include "snmpmessage.h"
#include "snmpservices.h"

class SNMPServer;

// Asks "InitOrvSnmp" to make sure the core droplet (and so the ASN.1
// toolkit) is started. True when the service answered.
bool StartSnmpCore();

// The tree and one endpoint borrowed for the length of a request; the
// endpoint goes back when the lease ends (see EndpointLease).
class CoreLease {
 public:
  // Calls "GetOIDTree", then "GetSNMPServer".
  CoreLease();
  CoreLease(const CoreLease&) = delete;
  CoreLease& operator=(const CoreLease&) = delete;

  // Null when tree and endpoint are there; otherwise the reply word:
  // "Proxy Configuration Error" (a service failed) or "Unable to create
  // SNMPServer" (no endpoint came back).
  const char* Problem() const { return problem_; }
  OIDTree* Tree() const { return tree_; }
  SNMPServer* Endpoint() const { return endpoint_.get(); }
  // Gives the endpoint back now; later calls do nothing.
  void Release() { endpoint_.Release(); }

 private:
  OIDTree* tree_ = nullptr;
  EndpointLease endpoint_;
  const char* problem_ = nullptr;
};

// True when the lease holds a tree and an endpoint; otherwise writes the
// record error of the lease's problem and returns false.
bool LeaseUsable(const CoreLease& lease, BatchReply& reply);

// The agent's IPv4 address in dotted form: a host beginning with a digit is
// taken as it is, any other is resolved (its first IPv4 address). nullopt
// for a host that does not resolve; problem (when given) then says why.
std::optional<std::string> ResolveAgentAddress(const std::string& host, std::string* problem = nullptr);

// The agent a request goes to: the host as the request names it, its
// address, and the community, port and time-out.
struct AgentTarget {
  std::string host;
  std::string address;
  AgentParameters parameters;
};
// Resolves the host; for an unknown host gives the endpoint back, replies
// "Unknown host address" with the reason as detail, and returns nullopt.
std::optional<AgentTarget> AgentTargetOrReply(const std::string& host, const AgentParameters& parameters,
                                              CoreLease& lease, BatchReply& reply);

// The SNMP version the field "version" asks for ("1" or "2c", as
// ParseSnmpVersion reads them), fallback when the request has no such
// field. For any other value writes the record error "Unsupported SNMP
// version" with a detail line and returns nullopt.
std::optional<SnmpVersion> VersionOrReply(const std::vector<BatchField>& fields, SnmpVersion fallback,
                                          BatchReply& reply);

// The reply format the field "format" asks for: JSON for "json", text for
// any other value and without the field.
ReplyFormat ReplyFormatOf(const std::vector<BatchField>& fields);
// True when the field "format" is absent, "json" or "text"; otherwise writes
// the record error "Unsupported format" with a detail line.
bool FormatKnownOrReply(const std::vector<BatchField>& fields, BatchReply& reply);

// A get-bulk count (field "nonRepeaters" or "maxRepetitions"): fallback when
// the request has no such field, else a whole number from least to most.
// For any other value writes the record error "Invalid <name>" with a
// detail line and returns nullopt.
std::optional<int> CountOrReply(const std::vector<BatchField>& fields, const std::string& name, int fallback,
                                int least, int most, BatchReply& reply);

// The input of a one-line service about one object: the shared tree and the
// object named by the request.
struct TreeQuery {
  OIDTree* tree;
  std::string object;
};
// Reads it, or writes the line error ("Proxy Configuration Error", "No OID
// specified") and returns nullopt.
std::optional<TreeQuery> ReadTreeQuery(const char* subPath, const char* query, BatchReply& reply);

// How one exchange ended.
enum class ExchangeStatus {
  kAnswered,     // a get-response with error status 0
  kSendFailed,   // the request did not go out
  kNoResponse,   // no answer within the time-out
  kNotResponse,  // the answer was no get-response
  kAgentError,   // a get-response with a non-zero error status
};

// How one exchange ended; for a request that did not go out or got no
// answer, also why, as one sentence for the user.
struct ExchangeResult {
  ExchangeStatus status;
  std::string detail;
};

// Sends the message's encoded request to the agent, then waits up to the
// time-out for the answer, which replaces the message's variables.
ExchangeResult Exchange(SNMPServer& endpoint, SNMPMessage& message, const AgentTarget& agent);

// "No response from <host>:<port> within <n> s", the address after the
// port when the host was a name ("localhost:161 (127.0.0.1)").
std::string NoResponseDetail(const AgentTarget& agent);
// Why a request did not go out: the message's build problem when it has no
// encoding, a port or address no datagram can go to, or the system's reason
// (error is the errno of the failed send).
std::string SendFailureDetail(SNMPMessage& message, const AgentTarget& agent, int error);

// An object identifier as the request names it, translated for the message.
struct RequestOid {
  std::string numeric;      // what goes into the message
  OidNode* node = nullptr;  // the tree's node of a symbolic name
  int syntax = 0;           // its syntax code (SymToNumOID's result)
  bool symbolic = false;    // typed as a name rather than in numeric form
  bool known = true;        // false: a name the tree cannot translate
};
// Translates typed after OidAsTreeReadsIt: a numeric identifier is taken as
// it is (the message judges its form), a symbolic one with SymToNumOID,
// which must give dotted numbers. An unknown name keeps its text as
// "numeric", so that a message built from it fails as before.
RequestOid TranslateOid(const OIDTree& tree, const std::string& typed);
// "Unknown object identifier '<typed>'".
std::string UnknownOidDetail(const std::string& typed);

// A variable as the batch replies show it.
struct DisplayVariable {
  std::string name;   // symbolic when the tree knows it, else numeric
  std::string type;   // the type name that FormatValue returns
  std::string value;  // FormatValue without type and HTML (may be empty)
};
// Translates the name (NumToSymOID) and formats the value (FormatValue).
// A version 2c exception shows its word as type and value.
DisplayVariable DisplayOf(const OIDTree& tree, SNMPAttributeValue& variable);
// The five lines of a walk record: "type", type name, name, value (an empty
// one written as two double quotes) and an empty line; in a JSON reply the
// variable's object.
void WriteRecord(BatchReply& reply, const OIDTree& tree, SNMPAttributeValue& variable);
// The name line and the value line of a get, get-next or set; in a JSON
// reply the variable's object.
void WritePair(BatchReply& reply, const OIDTree& tree, SNMPAttributeValue& variable);

// True when numeric identifier a comes after b in object identifier order
// (component by component, a longer identifier after its own prefix). False
// when either is not a dotted row of decimal numbers.
bool OidGreater(const std::string& a, const std::string& b);
// True when numeric identifier name lies below subtree (subtree's
// components are its first ones, and it has more). False when either is
// not a dotted row of decimal numbers.
bool OidWithin(const std::string& name, const std::string& subtree);
