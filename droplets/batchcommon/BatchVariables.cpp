// The flow of a get, get-next or set request (see BatchVariables.h):
// header; borrow the tree and an endpoint; read the fields into the message;
// resolve the agent; build, send, receive; write the variables of the
// answer as name and value lines and two empty lines, or one error reply.
// The endpoint goes back to the pool when the lease goes out of scope, on
// every path.
#include "BatchVariables.h"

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

// How the three operations differ.
struct OperationTraits {
  int (SNMPMessage::*build)(int requestId, const char* community);
  bool buildChecked;            // set: a failed build is reported
  const char* sendFailed;       // reply word when the request did not go out
  const char* notResponse;      // reply word when the answer is no get-response
  bool emptyLineAfterNotResponse;
  bool emptyLineAfterAgentError;  // get, get-next: "\n\n<word>" and an empty line
};

const OperationTraits& TraitsOf(VariableOperation operation) {
  static const OperationTraits kGet{&SNMPMessage::BuildGetMsg, false, "errorOnSend", "internalError", false, true};
  static const OperationTraits kGetNext{&SNMPMessage::BuildGetNextMsg, false, "noResponse", "Proxy Internal Error",
                                        true, true};
  static const OperationTraits kSet{&SNMPMessage::BuildSetMsg, true, "noResponse", "Proxy InternalError", false,
                                    false};
  switch (operation) {
    case VariableOperation::kGet:
      return kGet;
    case VariableOperation::kGetNext:
      return kGetNext;
    case VariableOperation::kSet:
      break;
  }
  return kSet;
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
      if (ApplyAgentField(field, agent_) || field.name == "oidFormat") continue;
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
  // get, get-next: a name without value; the ninth and later are dropped.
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

void WriteVariables(BatchReply& reply, const OIDTree& tree, SNMPMessage& message) {
  SNMPAttributeValue* variables = message.GetAttributes();
  for (int i = 0; i < SNMPMessage::kMaxVariables && variables[i].name != nullptr; ++i) {
    const DisplayVariable shown = DisplayOf(tree, variables[i]);
    reply.Pair(shown.name, shown.value);
  }
  reply.EmptyLine();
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
      if (traits.emptyLineAfterAgentError) reply.EmptyLine();
      const std::optional<int> index = PrintedErrorIndex(message.GetMessageText());
      reply.Detail(AgentErrorDetail(operation, message.GetErrStatus(), reader.NameAt(index.value_or(0))));
      return;
    }
    case ExchangeStatus::kAnswered:
      return;
  }
}

}  // namespace

std::string AgentErrorDetail(VariableOperation operation, int status, const std::string& name) {
  const bool set = operation == VariableOperation::kSet;
  std::string sentence;
  switch (status) {
    case 1:
      return "The agent's answer would not fit one message; ask for fewer variables";
    case 2:
      sentence = operation == VariableOperation::kGetNext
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
      return "";
  }
  return name.empty() ? sentence : sentence + ": " + name;
}

void ServeVariableRequest(int socket, const char* subPath, VariableOperation operation) {
  const OperationTraits& traits = TraitsOf(operation);
  BatchReply reply(socket);
  reply.Header();
  CoreLease lease;
  if (!LeaseUsable(lease, reply)) return;
  const BatchRequest request = ParseBatchSubPath(subPath);
  SNMPMessage message(lease.Tree());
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
  const int built = (message.*traits.build)(endpoint.GetNextRequestId(), agent->parameters.community.c_str());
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
  WriteVariables(reply, *lease.Tree(), message);
}
