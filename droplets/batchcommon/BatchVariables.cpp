// The flow of a get, get-next, set or get-bulk request (see
// BatchVariables.h): header; borrow the tree and an endpoint; read the SNMP
// version (and the counts of a get-bulk) and the fields into the message;
// resolve the agent; build, send, receive; write the variables of the
// answer, or one error reply. The endpoint goes back to the pool when the
// lease goes out of scope, on every path.
#include "BatchVariables.h"

#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "BatchReply.h"
#include "BatchRequest.h"
#include "BatchSnmp.h"
#include "oidtree.h"
#include "snmpmessage.h"
#include "snmpserver.h"

namespace {

// How the operations differ.
struct OperationTraits {
  bool buildChecked;            // set: a failed build is reported
  const char* sendFailed;       // reply word when the request did not go out
  const char* notResponse;      // reply word when the answer is no get-response
  bool emptyLineAfterNotResponse;
  bool emptyLineAfterAgentError;  // get, get-next: "\n\n<word>" and an empty line
};

const OperationTraits& TraitsOf(VariableOperation operation) {
  static const OperationTraits kGet{false, "errorOnSend", "internalError", false, true};
  static const OperationTraits kGetNext{false, "noResponse", "Proxy Internal Error", true, true};
  static const OperationTraits kSet{true, "noResponse", "Proxy InternalError", false, false};
  // Answered like a walk, so its errors are written as a walk's.
  static const OperationTraits kGetBulk{false, "errorOnSend", "internalError", false, false};
  switch (operation) {
    case VariableOperation::kGet:
      return kGet;
    case VariableOperation::kGetNext:
      return kGetNext;
    case VariableOperation::kGetBulk:
      return kGetBulk;
    case VariableOperation::kSet:
      break;
  }
  return kSet;
}

// How the request is spoken: its SNMP version and, for get-bulk, the counts.
struct Protocol {
  SnmpVersion version = SnmpVersion::kV1;
  int nonRepeaters = 0;
  int maxRepetitions = 0;
};

constexpr int kBulkRepetitions = 10;  // a get-bulk's maxRepetitions when the request has none

// Reads the version (get-bulk: 2c when absent, and nothing else) and the
// counts of a get-bulk; nullopt after writing the error of a field that is
// wrong.
std::optional<Protocol> ProtocolOrReply(VariableOperation operation, const std::vector<BatchField>& fields,
                                        BatchReply& reply) {
  const bool bulk = operation == VariableOperation::kGetBulk;
  const std::optional<SnmpVersion> version =
      VersionOrReply(fields, bulk ? SnmpVersion::kV2c : SnmpVersion::kV1, reply);
  if (!version) return std::nullopt;
  Protocol protocol{*version};
  if (!bulk) return protocol;
  if (*version != SnmpVersion::kV2c) {
    reply.RecordError("Unsupported SNMP version");
    reply.Detail("get-bulk needs SNMP version 2c");
    return std::nullopt;
  }
  const std::optional<int> nonRepeaters =
      CountOrReply(fields, "nonRepeaters", 0, 0, SNMPMessage::kMaxRepetitions, reply);
  if (!nonRepeaters) return std::nullopt;
  const std::optional<int> maxRepetitions =
      CountOrReply(fields, "maxRepetitions", kBulkRepetitions, 0, SNMPMessage::kMaxRepetitions, reply);
  if (!maxRepetitions) return std::nullopt;
  protocol.nonRepeaters = *nonRepeaters;
  protocol.maxRepetitions = *maxRepetitions;
  return protocol;
}

int BuildRequest(VariableOperation operation, const Protocol& protocol, SNMPMessage& message, int requestId,
                 const char* community) {
  switch (operation) {
    case VariableOperation::kGet:
      return message.BuildGetMsg(requestId, community);
    case VariableOperation::kGetNext:
      return message.BuildGetNextMsg(requestId, community);
    case VariableOperation::kGetBulk:
      return message.BuildGetBulkMsg(requestId, community, protocol.nonRepeaters, protocol.maxRepetitions);
    case VariableOperation::kSet:
      break;
  }
  return message.BuildSetMsg(requestId, community);
}

// Reads the fields of a request into the message and the agent parameters,
// and remembers what the replies of failures name: the name of each
// variable as the request typed it, the first name the tree could not
// translate, the first numeric name of a set dropped for want of a type.
class FieldReader {
 public:
  FieldReader(VariableOperation operation, const OIDTree& tree, SNMPMessage& message)
      : operation_(operation), tree_(tree), message_(message) {}

  void Read(const std::vector<BatchField>& fields) {
    for (const BatchField& field : fields) {
      if (ApplyAgentField(field, agent_) || IsProtocolField(field.name) || field.name == "oidFormat" ||
          field.name == "format") {
        continue;
      }
      if (field.name == "type") {
        if (operation_ == VariableOperation::kSet) pendingType_ = field.value;
        continue;
      }
      sawObject_ = true;
      if (operation_ == VariableOperation::kSet) {
        AddSetVariable(field);
      } else {
        AddReadVariable(field.name);
      }
    }
  }

  const AgentParameters& Agent() const { return agent_; }
  bool SawObject() const { return sawObject_; }
  bool TypePending() const { return pendingType_.has_value(); }
  // The typed name of the variable at a 1-based error index; "" when the
  // index names none.
  std::string NameAt(int index) const {
    return index >= 1 && static_cast<size_t>(index) <= added_.size() ? added_[index - 1] : "";
  }
  const std::optional<std::string>& Unknown() const { return unknown_; }
  const std::optional<std::string>& Untyped() const { return untyped_; }

 private:
  // get, get-next, get-bulk: a name without value; the ninth and later are
  // dropped.
  void AddReadVariable(const std::string& typed) {
    const RequestOid oid = TranslateOid(tree_, typed);
    Note(typed, oid, message_.AddVariable(oid.numeric.c_str(), nullptr, nullptr, nullptr));
  }

  // set: a symbolic name takes its type (and enumeration labels) from the
  // tree; a numeric one needs a type field before it and is dropped without.
  void AddSetVariable(const BatchField& field) {
    std::optional<std::string> type = std::move(pendingType_);
    pendingType_.reset();
    const RequestOid oid = TranslateOid(tree_, field.name);
    if (!oid.symbolic) {
      if (!type) {
        if (!untyped_) untyped_ = field.name;
        return;
      }
      Note(field.name, oid, message_.AddVariable(oid.numeric.c_str(), field.value.c_str(), type->c_str(), nullptr));
      return;
    }
    Note(field.name, oid,
         message_.AddVariable(oid.numeric.c_str(), field.value.c_str(), GetNumToSymTypeName(oid.syntax), oid.node));
  }

  void Note(const std::string& typed, const RequestOid& oid, int added) {
    if (added != 0) return;
    added_.push_back(typed);
    if (!oid.known && !unknown_) unknown_ = typed;
  }

  VariableOperation operation_;
  const OIDTree& tree_;
  SNMPMessage& message_;
  AgentParameters agent_;
  std::optional<std::string> pendingType_;
  bool sawObject_ = false;
  std::vector<std::string> added_;
  std::optional<std::string> unknown_;
  std::optional<std::string> untyped_;
};

const char* NoObjectWord(VariableOperation operation, const FieldReader& reader) {
  if (operation == VariableOperation::kSet && !reader.TypePending()) return "No OID type specified";
  return "No OID specified";
}

// Why a request could not be built or sent: a name the tree does not know
// explains it before anything else, then a set left without variables by a
// numeric name without type, and otherwise what the message or the
// endpoint said.
std::string RequestProblem(const FieldReader& reader, SNMPMessage& message, const std::string& otherwise) {
  if (reader.Unknown()) return UnknownOidDetail(*reader.Unknown());
  if (reader.Untyped() && message.GetAttributes()[0].name == nullptr) {
    return "No type for '" + *reader.Untyped() + "': a numeric object identifier needs a type field before it";
  }
  return otherwise;
}

// get, get-next, set: a name line and a value line per variable, then two
// empty lines.
void WriteVariables(BatchReply& reply, const OIDTree& tree, SNMPMessage& message) {
  SNMPAttributeValue* variables = message.GetAttributes();
  for (int i = 0; i < SNMPMessage::kMaxVariables && variables[i].name != nullptr; ++i) {
    WritePair(reply, tree, variables[i]);
  }
  reply.EmptyLine();
  reply.EmptyLine();
}

// get-bulk: a walk record per binding, in the order of the answer, then the
// walk's final empty line.
void WriteRecords(BatchReply& reply, const OIDTree& tree, SNMPMessage& message) {
  SNMPAttributeValue* variables = message.GetAttributes();
  for (int i = 0; i < message.GetVariableCount() && variables[i].name != nullptr; ++i) {
    WriteRecord(reply, tree, variables[i]);
  }
  reply.EmptyLine();
}

// The reply for an exchange that did not end in variables.
void WriteExchangeError(BatchReply& reply, VariableOperation operation, const ExchangeResult& result,
                        const FieldReader& reader, SNMPMessage& message) {
  const OperationTraits& traits = TraitsOf(operation);
  switch (result.status) {
    case ExchangeStatus::kSendFailed:
      reply.RecordError(traits.sendFailed);
      reply.Detail(RequestProblem(reader, message, result.detail));
      return;
    case ExchangeStatus::kNoResponse:
      reply.RecordError("noResponse");
      reply.Detail(result.detail);
      return;
    case ExchangeStatus::kNotResponse:
      reply.RecordError(traits.notResponse);
      if (traits.emptyLineAfterNotResponse) reply.EmptyLine();
      return;
    case ExchangeStatus::kAgentError: {
      reply.RecordError(message.GetErrStatusString());
      reply.ErrorIndex(message.GetErrorIndex());
      if (traits.emptyLineAfterAgentError) reply.EmptyLine();
      reply.Detail(AgentErrorDetail(operation, message.GetDecodedVersion(), message.GetErrStatus(),
                                    reader.NameAt(message.GetErrorIndex())));
      return;
    }
    case ExchangeStatus::kAnswered:
      return;
  }
}

}  // namespace

std::string AgentErrorDetail(VariableOperation operation, SnmpVersion version, int status, const std::string& name) {
  const bool set = operation == VariableOperation::kSet;
  // The version 2 statuses (6 noAccess .. 18 inconsistentName).
  static const char* const kVersion2Sentences[] = {
      "The agent does not give access to this variable with this community",
      "The agent refused the type of the value",
      "The agent refused the length of the value",
      "The agent could not read the encoding of the value",
      "The agent refused the value",
      "The agent cannot create this variable",
      "The agent refused the value in its present state",
      "The agent lacks the resources to set this variable",
      "The agent could not carry out the set",
      "The agent could neither carry out the set nor undo it",
      "The agent refused the request for this community",
      "The agent does not let this variable be set",
      "The agent cannot create a variable of this name",
  };
  constexpr int kFirstVersion2Status = 6;
  constexpr int kLastVersion2Status = kFirstVersion2Status + static_cast<int>(std::size(kVersion2Sentences)) - 1;
  std::string sentence;
  switch (status) {
    case 1:
      return operation == VariableOperation::kGetBulk
                 ? "The agent's answer would not fit one message; ask for fewer variables or repetitions"
                 : "The agent's answer would not fit one message; ask for fewer variables";
    case 2:
      sentence = operation == VariableOperation::kGetNext || operation == VariableOperation::kGetBulk
                     ? "No variable follows this one at the agent (end of its MIB)"
                     : set ? "No such variable at the agent, or not writable with this community"
                           : "No such variable at the agent";
      break;
    case 3:
      sentence = set ? "The agent refused the value (wrong type, length or range)" : "The agent reported a bad value";
      break;
    case 4:
      sentence = "The agent does not let this variable be set";
      break;
    case 5:
      sentence = "The agent reported a general error";
      break;
    default:
      if (version != SnmpVersion::kV2c || status < kFirstVersion2Status || status > kLastVersion2Status) return "";
      sentence = kVersion2Sentences[status - kFirstVersion2Status];
  }
  return name.empty() ? sentence : sentence + ": " + name;
}

void ServeVariableRequest(int socket, const char* subPath, VariableOperation operation) {
  const OperationTraits& traits = TraitsOf(operation);
  const BatchRequest request = ParseBatchSubPath(subPath);
  BatchReply reply(socket, ReplyFormatOf(request.fields));
  reply.Header();
  if (!FormatKnownOrReply(request.fields, reply)) return;
  CoreLease lease;
  if (!LeaseUsable(lease, reply)) return;
  const std::optional<Protocol> protocol = ProtocolOrReply(operation, request.fields, reply);
  if (!protocol) return;
  SNMPMessage message(lease.Tree());
  message.SetVersion(protocol->version);
  FieldReader reader(operation, *lease.Tree(), message);
  reader.Read(request.fields);
  if (!reader.SawObject()) {
    lease.Release();
    reply.RecordError(NoObjectWord(operation, reader));
    return;
  }
  const std::optional<AgentTarget> agent = AgentTargetOrReply(request.host, reader.Agent(), lease, reply);
  if (!agent) return;
  SNMPServer& endpoint = *lease.Endpoint();
  const int built = BuildRequest(operation, *protocol, message, endpoint.GetNextRequestId(),
                                 agent->parameters.community.c_str());
  if (traits.buildChecked && built != 0) {
    reply.RecordError("Error building the SNMP Set");
    reply.Detail(RequestProblem(reader, message, message.GetBuildProblem()));
    return;
  }
  const ExchangeResult result = Exchange(endpoint, message, *agent);
  if (result.status != ExchangeStatus::kAnswered) {
    WriteExchangeError(reply, operation, result, reader, message);
    return;
  }
  if (operation == VariableOperation::kGetBulk) {
    WriteRecords(reply, *lease.Tree(), message);
  } else {
    WriteVariables(reply, *lease.Tree(), message);
  }
}
