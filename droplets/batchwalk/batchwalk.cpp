// Droplet "/BATCH/SNMP_Walk": the MIB of an agent by get-next-requests, one
// five-line record per variable ("type", type name, name, value, empty
// line) and one more empty line at the end.
//
// Without a "subtree" field the walk covers the whole MIB from "1.0". With
// one it starts at that object identifier (numeric, or a name as get
// translates it) and ends at the first name outside it; when nothing lies
// below it and it names a variable itself, a get of it gives that one
// variable, as net-snmp's snmpwalk does.
//
// The walk ends at the agent's end of MIB (an error status or no
// get-response), at a name equal to the first or the previous one, and also
// at a name that does not come after the one asked for in object identifier
// order: a broken agent that answers with an earlier name would otherwise
// keep the walk (and a proxy worker) going for ever. The walk stops early
// too when the client has gone.
//
// An error after records have been written is preceded by one more empty
// line, so that the client always finds two empty lines before the error
// line and reports it instead of a shortened walk. The line after the error
// word says why.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "BatchDroplet.h"
#include "BatchReply.h"
#include "BatchRequest.h"
#include "BatchSnmp.h"
#include "oidtree.h"
#include "snmpmessage.h"
#include "snmpserver.h"

namespace {

constexpr const char* kWalkStart = "1.0";

// Where a walk starts and what it covers.
struct WalkScope {
  std::string start = kWalkStart;  // numeric (or an unknown name, which fails to build)
  bool subtree = false;            // false: the whole MIB
  std::string typed;               // the subtree as the request names it
  bool known = true;               // false: a name the tree cannot translate
};

// The "subtree" field, translated as get translates names; an empty one
// counts as none.
WalkScope ScopeOf(const std::vector<BatchField>& fields, const OIDTree& tree) {
  WalkScope scope;
  const std::optional<std::string> subtree = FieldValue(fields, "subtree");
  if (!subtree || subtree->empty()) return scope;
  const RequestOid oid = TranslateOid(tree, *subtree);
  scope.start = oid.numeric;
  scope.subtree = true;
  scope.typed = *subtree;
  scope.known = oid.known;
  return scope;
}

// One walk: the message, the names met so far and the reply.
class Walk {
 public:
  Walk(CoreLease& lease, BatchReply& reply, AgentTarget agent, WalkScope scope)
      : lease_(lease), reply_(reply), agent_(std::move(agent)), scope_(std::move(scope)), message_(lease.Tree()) {}

  void Run() {
    std::string asked = scope_.start;
    for (;;) {
      const std::optional<ExchangeResult> result = Ask(asked, &SNMPMessage::BuildGetNextMsg);
      if (!result) return;
      std::optional<std::string> name = NextName(result->status, asked);
      if (!name) break;
      WriteRecord();
      if (reply_.Failed()) return;
      asked = *name;
    }
    if (scope_.subtree && !wroteRecord_ && !GetTheSubtreeItself()) return;
    End();
  }

 private:
  // Sends one request for name and waits for its answer; nullopt after a
  // failure that the reply reports (the walk is then over).
  std::optional<ExchangeResult> Ask(const std::string& name, int (SNMPMessage::*build)(int, const char*)) {
    message_.RemoveVariables();
    message_.AddVariable(name.c_str(), nullptr, nullptr, nullptr);
    (message_.*build)(lease_.Endpoint()->GetNextRequestId(), agent_.parameters.community.c_str());
    ExchangeResult result = Exchange(*lease_.Endpoint(), message_, agent_);
    if (result.status == ExchangeStatus::kSendFailed) {
      Fail("errorOnSend", scope_.known ? result.detail : UnknownOidDetail(scope_.typed));
      return std::nullopt;
    }
    if (result.status == ExchangeStatus::kNoResponse) {
      Fail("noResponse", result.detail);
      return std::nullopt;
    }
    return result;
  }

  // The name of the variable answered, or nullopt when the walk is over.
  std::optional<std::string> NextName(ExchangeStatus status, const std::string& asked) {
    if (status != ExchangeStatus::kAnswered) return std::nullopt;
    const SNMPAttributeValue& variable = message_.GetAttributes()[0];
    if (variable.name == nullptr) return std::nullopt;
    const std::string name = variable.name;
    if (name == first_ || name == asked || !OidGreater(name, asked)) return std::nullopt;
    if (scope_.subtree && !OidWithin(name, scope_.start)) return std::nullopt;
    if (first_.empty()) first_ = name;
    return name;
  }

  // Nothing lies below the subtree: a get of the identifier itself, whose
  // variable (when the agent has it) is the one record. False when a
  // failure ended the reply.
  bool GetTheSubtreeItself() {
    const std::optional<ExchangeResult> result = Ask(scope_.start, &SNMPMessage::BuildGetMsg);
    if (!result) return false;
    if (result->status == ExchangeStatus::kAnswered && message_.GetAttributes()[0].name != nullptr) WriteRecord();
    return true;
  }

  void WriteRecord() {
    const DisplayVariable shown = DisplayOf(*lease_.Tree(), message_.GetAttributes()[0]);
    reply_.Line("type");
    reply_.Line(shown.type);
    reply_.Pair(shown.name, shown.value);
    reply_.EmptyLine();
    wroteRecord_ = true;
  }

  void End() { reply_.EmptyLine(); }

  // After a record (which ended in an empty line) one more empty line is
  // enough to make two.
  void Fail(const char* word, const std::string& detail) {
    reply_.Line(std::string(wroteRecord_ ? "\n" : "\n\n") + word);
    reply_.Detail(detail);
  }

  CoreLease& lease_;
  BatchReply& reply_;
  const AgentTarget agent_;
  const WalkScope scope_;
  SNMPMessage message_;
  std::string first_;
  bool wroteRecord_ = false;
};

void ServeWalk(int socket, char* subPath, char*, int) {
  BatchReply reply(socket);
  reply.Header();
  CoreLease lease;
  if (!LeaseUsable(lease, reply)) return;
  const BatchRequest request = ParseBatchSubPath(subPath);
  AgentParameters parameters;
  for (const BatchField& field : request.fields) ApplyAgentField(field, parameters);
  std::optional<AgentTarget> agent = AgentTargetOrReply(request.host, parameters, lease, reply);
  if (!agent) return;
  Walk(lease, reply, std::move(*agent), ScopeOf(request.fields, *lease.Tree())).Run();
}

DropletDescriptor descriptor = BatchDropletDescriptor("/BATCH/SNMP_Walk", ServeWalk);

}  // namespace

PARLANE_DROPLET_ENTRY(descriptor)
