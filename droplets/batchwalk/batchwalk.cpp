// Droplet "/BATCH/SNMP_Walk": the MIB of an agent, one five-line record
// per variable ("type", type name, name, value, empty line) and one more
// empty line at the end.
//
// Without a "subtree" field the walk covers the whole MIB from "1.0". With
// one it starts at that object identifier (numeric, or a name as get
// translates it) and ends at the first name outside it; when nothing lies
// below it and it names a variable itself, a get of it gives that one
// variable, as net-snmp's snmpwalk does.
//
// SNMP version 1 (the default) walks with get-next-requests, one variable
// per round trip. It ends at the agent's end of MIB (an error status or no
// get-response), at a name equal to the first or the previous one, and also
// at a name that does not come after the one asked for in object
// identifier order: a broken agent that answers with an earlier name would
// otherwise keep the walk (and a proxy worker) going for ever.
//
// Version 2c ("version=2c") walks with get-bulk-requests of
// "maxRepetitions" variables (default 50), continuing after the last name
// of each answer. An agent's tooBig halves the repetitions for the rest of
// the walk. It ends at endOfMibView or at the first name outside the
// subtree; a name that does not come after the one before it is an error
// ("OID not increasing"), as is any other error status of the agent, except
// noSuchName, with which an agent may still end its MIB the version 1 way.
//
// Both stop early when the client has gone. An error after records have
// been written is preceded by one more empty line, so that the client
// always finds two empty lines before the error line and reports it instead
// of a shortened walk. The line after the error word says why.
//
// With "format=json" the reply is one JSON object (see BatchReply.h): the
// variables, and for a walk that failed part-way also the error, its
// detail and "stoppedAfter", the numeric name of the last variable read
// (null when there was none).
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "BatchDroplet.h"
#include "BatchReply.h"
#include "BatchRequest.h"
#include "BatchSnmp.h"
#include "BatchVariables.h"
#include "oidtree.h"
#include "snmpmessage.h"
#include "snmpserver.h"

namespace {

constexpr const char* kWalkStart = "1.0";
constexpr int kWalkRepetitions = 50;  // maxRepetitions of a version 2c walk without the field
constexpr int kTooBig = 1;            // error statuses of an answer
constexpr int kNoSuchName = 2;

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

// The request a walk sends.
enum class Request { kGet, kGetNext, kGetBulk };

// How a walk goes on after an answer.
enum class Step { kGoOn, kOver, kFailed };

// True for the binding of an agent that has nothing after the name asked.
bool IsEndOfMibView(const SNMPAttributeValue& variable) {
  return SNMPMessage::IsException(variable) && variable.type != nullptr &&
         std::string_view(variable.type) == "endOfMibView";
}

// One walk: the message, the names met so far and the reply.
class Walk {
 public:
  Walk(CoreLease& lease, BatchReply& reply, AgentTarget agent, WalkScope scope, SnmpVersion version,
       int repetitions)
      : lease_(lease),
        reply_(reply),
        agent_(std::move(agent)),
        scope_(std::move(scope)),
        version_(version),
        message_(lease.Tree()),
        repetitions_(repetitions) {
    message_.SetVersion(version);
  }

  void Run() {
    const bool over = version_ == SnmpVersion::kV2c ? WalkWithGetBulk() : WalkWithGetNext();
    if (!over) return;
    if (scope_.subtree && !wroteRecord_ && !GetTheSubtreeItself()) return;
    End();
  }

 private:
  // Each walk returns true when it reached its end, false after a failure
  // that the reply reports, or when the client has gone.
  bool WalkWithGetNext() {
    std::string asked = scope_.start;
    for (;;) {
      const std::optional<ExchangeResult> result = Ask(asked, Request::kGetNext);
      if (!result) return false;
      std::optional<std::string> name = NextName(result->status, asked);
      if (!name) return true;
      Record(message_.GetAttributes()[0]);
      if (reply_.Failed()) return false;
      asked = *name;
    }
  }

  bool WalkWithGetBulk() {
    std::string asked = scope_.start;
    for (;;) {
      const std::optional<ExchangeResult> result = Ask(asked, Request::kGetBulk);
      if (!result) return false;
      if (result->status == ExchangeStatus::kAgentError) {
        const int status = message_.GetErrStatus();
        if (status == kTooBig && repetitions_ > 1) {
          repetitions_ /= 2;
          continue;
        }
        if (status == kNoSuchName) return true;
        Fail(message_.GetErrStatusString(), BulkErrorDetail(status, asked));
        return false;
      }
      if (result->status != ExchangeStatus::kAnswered) return true;
      const Step step = TakeBindings(asked);
      if (step != Step::kGoOn) return step == Step::kOver;
    }
  }

  // Why an agent's error status ended a get-bulk walk.
  std::string BulkErrorDetail(int status, const std::string& asked) const {
    if (status == kTooBig) return "The agent's answer would not fit one message, not even for one variable: " + asked;
    return AgentErrorDetail(VariableOperation::kGetBulk, version_, status, asked);
  }

  // Sends one request for name and waits for its answer; nullopt after a
  // failure that the reply reports (the walk is then over).
  std::optional<ExchangeResult> Ask(const std::string& name, Request request) {
    message_.RemoveVariables();
    message_.AddVariable(name.c_str(), nullptr, nullptr, nullptr);
    Build(request, lease_.Endpoint()->GetNextRequestId(), agent_.parameters.community.c_str());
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

  void Build(Request request, int requestId, const char* community) {
    switch (request) {
      case Request::kGet:
        message_.BuildGetMsg(requestId, community);
        return;
      case Request::kGetNext:
        message_.BuildGetNextMsg(requestId, community);
        return;
      case Request::kGetBulk:
        message_.BuildGetBulkMsg(requestId, community, 0, repetitions_);
        return;
    }
  }

  // get-next: the name of the variable answered, or nullopt when the walk
  // is over.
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

  // get-bulk: writes the records of the bindings answered, in order, and
  // moves asked on to the last of them. An answer without bindings would
  // only be asked again, so it ends the walk too.
  Step TakeBindings(std::string& asked) {
    SNMPAttributeValue* variables = message_.GetAttributes();
    const int count = message_.GetVariableCount();
    if (count == 0 || variables[0].name == nullptr) return Step::kOver;
    for (int i = 0; i < count && variables[i].name != nullptr; ++i) {
      if (IsEndOfMibView(variables[i])) return Step::kOver;
      const std::string name = variables[i].name;
      if (!OidGreater(name, asked)) {
        Fail("OID not increasing", "The agent answered " + name + " after " + asked +
                                       ": the names of a walk must increase");
        return Step::kFailed;
      }
      if (scope_.subtree && !OidWithin(name, scope_.start)) return Step::kOver;
      Record(variables[i]);
      if (reply_.Failed()) return Step::kFailed;
      asked = name;
    }
    return Step::kGoOn;
  }

  // Nothing lies below the subtree: a get of the identifier itself, whose
  // variable (when the agent has it: no error and no exception) is the one
  // record. False when a failure ended the reply.
  bool GetTheSubtreeItself() {
    const std::optional<ExchangeResult> result = Ask(scope_.start, Request::kGet);
    if (!result) return false;
    SNMPAttributeValue& variable = message_.GetAttributes()[0];
    if (result->status == ExchangeStatus::kAnswered && variable.name != nullptr &&
        !SNMPMessage::IsException(variable)) {
      Record(variable);
    }
    return true;
  }

  void Record(SNMPAttributeValue& variable) {
    WriteRecord(reply_, *lease_.Tree(), variable);
    wroteRecord_ = true;
    if (variable.name != nullptr) last_ = variable.name;
  }

  void End() { reply_.EmptyLine(); }

  // After a record (which ended in an empty line) one more empty line is
  // enough to make two. A JSON reply keeps the variables and says where the
  // walk stopped.
  void Fail(const std::string& word, const std::string& detail) {
    reply_.StoppedAfter(last_);
    reply_.RecordError(word, wroteRecord_);
    reply_.Detail(detail);
  }

  CoreLease& lease_;
  BatchReply& reply_;
  const AgentTarget agent_;
  const WalkScope scope_;
  const SnmpVersion version_;
  SNMPMessage message_;
  int repetitions_;  // of the next get-bulk
  std::string first_;
  bool wroteRecord_ = false;
  std::optional<std::string> last_;  // numeric name of the last record
};

// The maxRepetitions of a walk: 50 without the field, otherwise 1 to
// SNMPMessage::kMaxRepetitions; version 1 does not read it.
std::optional<int> RepetitionsOrReply(SnmpVersion version, const std::vector<BatchField>& fields,
                                      BatchReply& reply) {
  if (version != SnmpVersion::kV2c) return kWalkRepetitions;
  return CountOrReply(fields, "maxRepetitions", kWalkRepetitions, 1, SNMPMessage::kMaxRepetitions, reply);
}

void ServeWalk(int socket, char* subPath, char*, int) {
  const BatchRequest request = ParseBatchSubPath(subPath);
  BatchReply reply(socket, ReplyFormatOf(request.fields));
  reply.Header();
  if (!FormatKnownOrReply(request.fields, reply)) return;
  CoreLease lease;
  if (!LeaseUsable(lease, reply)) return;
  const std::optional<SnmpVersion> version = VersionOrReply(request.fields, SnmpVersion::kV1, reply);
  if (!version) return;
  const std::optional<int> repetitions = RepetitionsOrReply(*version, request.fields, reply);
  if (!repetitions) return;
  AgentParameters parameters;
  for (const BatchField& field : request.fields) ApplyAgentField(field, parameters);
  std::optional<AgentTarget> agent = AgentTargetOrReply(request.host, parameters, lease, reply);
  if (!agent) return;
  Walk(lease, reply, std::move(*agent), ScopeOf(request.fields, *lease.Tree()), *version, *repetitions).Run();
}

DropletDescriptor descriptor = BatchDropletDescriptor("/BATCH/SNMP_Walk", ServeWalk);

}  // namespace

PARLANE_DROPLET_ENTRY(descriptor)
