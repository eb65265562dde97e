// SNMPObj: an Information that names one SNMP agent and runs SNMP get,
// get-next, set, walk and get-bulk through the proxy's batch services, asks
// for attribute information and OID mappings, and drives a trap listener that
// the proxy keeps on the program's behalf.
//
// The variables are the parameters: each OID is a name, its value the value to
// set (null for get and get-next). After Get, GetNext and Set the parameters
// are exactly the bindings of the reply, and the object also keeps the reply's
// bindings in order, so that the n-th OID sent finds the n-th binding even
// when the proxy names it otherwise (ReplyBindingFor). agentPort 160 means "no
// port given".
//
// The SNMP version is the object's (SetVersion): version 1, the default, sends
// requests without a version field, exactly as before version 2c existed;
// version 2c adds the field "version=2c" to every variable request and walk.
//
// With JSON replies (SetJsonReplies) every variable request and walk adds the
// field "format=json" and keeps the body of its reply as it came
// (GetJsonReply) instead of reading records: the lists returned are empty and
// the parameters keep what the request sent. The proxy reports its errors
// and the agent's inside that JSON; only failures to reach the proxy are
// raised.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "Information.h"

class SNMPObj : public Information {
 public:
  enum class Version { kV1, kV2c };

  // Agent "0.0.0.0", agentPort 160, no trap listener.
  SNMPObj();
  SNMPObj(const char* agentHost, int agentPort);
  // Leaves a created trap listener at the proxy.
  ~SNMPObj() override;

  // Same agent and port, copies of all parameters, a connection to the same
  // proxy if there is one, no trap listener.
  Information* Clone() override;

  void SetAgent(const char* agentHost, int agentPort);
  // Stores the parameter "community".
  void SetCommunity(const char* community);
  // The SNMP version of the requests from now on (kV1 at first).
  void SetVersion(Version version) { version_ = version; }
  Version GetVersion() const { return version_; }
  // The variables that each get-bulk of a version 2c walk asks for (the
  // field "maxRepetitions"); 0, at first, leaves the number to the proxy. A
  // version 1 walk sends none.
  void SetMaxRepetitions(int maxRepetitions) { maxRepetitions_ = maxRepetitions; }
  // JSON replies from now on (false at first).
  void SetJsonReplies(bool on) { json_ = on; }
  // The body of the last variable request or walk with JSON replies.
  const std::string& GetJsonReply() const { return jsonReply_; }
  // The OIDs the last get, get-next or set sent, in the order sent (the
  // order of the parameter table, which the reply's variables follow).
  const std::vector<std::string>& GetSentVariables() const { return sentVariables_; }

  // One request each (SNMP_Get, SNMP_GetNext, SNMP_Set); the reply must hold
  // exactly one record, whose pairs replace the parameters. Get and GetNext
  // drop the parameter "type" first; every request adds "agentPort" unless the
  // port is 160. Raise the proxy's or the agent's error line as received (its
  // cause in words, when the proxy sent one, is GetErrorDetail()).
  void Get();
  void GetNext();
  void Set();
  // The type name ("Integer", "String", "IP Address", ... as the set service
  // knows them) sent just before the variable oid by the next Set, as the
  // field "type". A numeric OID needs one; for a symbolic name the proxy
  // takes the type from its MIB. Forgotten after the next request that
  // succeeds.
  void SetVariableType(const char* oid, const char* type);
  // The whole MIB of the agent (SNMP_Walk), one record per variable with the
  // pairs "type" and OID = value. The caller owns the list (FreeResultList).
  Information** Walk();
  // Only the variables in the subtree named by an OID (numeric or symbolic),
  // sent as the field "subtree"; null or "" walks the whole MIB as Walk().
  Information** Walk(const char* subtree);
  // One get-bulk (SNMP_GetBulk, SNMP version 2c whatever the object's
  // version): the variable after each of the first nonRepeaters OIDs, then
  // up to maxRepetitions variables after each of the others. The OIDs go in
  // the order given (which decides the non-repeaters), after the settings
  // among the parameters (community, agentPort, ...); OIDs among the
  // parameters are not sent, and the OIDs given are not stored. Returns the reply as walk records, in the reply's
  // order: "type" and OID = value per binding, an exception with its word
  // ("endOfMibView") as type and value. The caller owns the list
  // (FreeResultList). Raises the proxy's error line as the other requests do.
  Information** GetBulk(const std::vector<std::string>& oids, int nonRepeaters, int maxRepetitions);
  // The value of oid after Get or Set: the reply's pair of that name, else
  // the binding that ReplyBindingFor gives; null when there is none. Owned
  // by the object.
  char* GetVariableValue(const char* oid);
  // After Get, GetNext or Set: the reply's binding for oid, one of the OIDs
  // that request sent. The reply answers the OIDs in the order they were
  // sent, so the n-th OID gets the n-th binding; null when oid was not sent
  // or the reply does not hold one binding per OID sent. Valid until the
  // next request.
  const std::pair<std::string, std::string>* ReplyBindingFor(const char* oid) const;

  // First reply line of SNMP_Attr_Info or SNMP_OID_Map for the prepared query
  // (not escaped), as a new[] text owned by the caller, or null.
  char* AttrInfo(const char* query);
  char* OIDMap(const char* query);

  // The trap listener (service SNMP_Trap). CreateTrapListener needs none yet
  // ("trapListener created already"), the others need one ("trapListener not
  // yet created").
  void CreateTrapListener(int trapPort);
  // Number of traps queued at the proxy; -1 when the reply holds no number.
  int TrapsAvailable();
  // One trap as a record owned by the caller, or null when none came within
  // timeout seconds (-1: the proxy's longest wait).
  Information* WaitForTraps(int timeout);
  void DeleteTrapListener();

 private:
  static constexpr int kNoPort = 160;

  void PrepareSettings(bool dropType, Version version);
  Information** Request(const char* service, bool dropType);
  std::vector<ReplyRecord> Ask(const char* service, const std::string& query);
  void Exchange(const char* service, bool isSet);
  std::vector<std::string> VariableNames();
  char* RawRequest(const char* service, const char* query);
  void RequireNoTrapListener() const;
  void RequireTrapListener() const;

  char* agent_;
  int agentPort_;
  int trapSocketId_ = -1;
  Version version_ = Version::kV1;
  int maxRepetitions_ = 0;
  bool json_ = false;
  std::string jsonReply_;
  std::map<std::string, std::string> types_;  // OID -> type for the next Set
  std::vector<std::string> sentVariables_;     // OIDs of the last request, in the order sent
  ReplyRecord replyBindings_;                  // bindings of its reply, in order
};
