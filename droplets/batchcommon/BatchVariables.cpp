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

// Reads the fields of a request into the message and the agent parameters.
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

 private:
  std::string Numeric(const std::string& name, OidNode** node, int* syntax) const {
    std::vector<char> numeric(kOidTextSize, '\0');
    *syntax = tree_.SymToNumOID(name.c_str(), numeric.data(), node);
    return numeric.data();
  }

  // get, get-next: a name without value; the ninth and later are dropped.
  void AddReadVariable(const std::string& name) {
    std::string numeric = name;
    if (!IsNumericOid(name)) {
      OidNode* node = nullptr;
      int syntax = 0;
      numeric = Numeric(name, &node, &syntax);
    }
    message_.AddVariable(numeric.c_str(), nullptr, nullptr, nullptr);
  }

  // set: a symbolic name takes its type (and enumeration labels) from the
  // tree; a numeric one needs a type field before it and is dropped without.
  void AddSetVariable(const BatchField& field) {
    std::optional<std::string> type = std::move(pendingType_);
    pendingType_.reset();
    if (IsNumericOid(field.name)) {
      if (type) message_.AddVariable(field.name.c_str(), field.value.c_str(), type->c_str(), nullptr);
      return;
    }
    OidNode* node = nullptr;
    int syntax = 0;
    const std::string numeric = Numeric(field.name, &node, &syntax);
    message_.AddVariable(numeric.c_str(), field.value.c_str(), GetNumToSymTypeName(syntax), node);
  }

  VariableOperation operation_;
  const OIDTree& tree_;
  SNMPMessage& message_;
  AgentParameters agent_;
  std::optional<std::string> pendingType_;
  bool sawObject_ = false;
};

const char* NoObjectWord(VariableOperation operation, const FieldReader& reader) {
  if (operation == VariableOperation::kSet && !reader.TypePending()) return "No OID type specified";
  return "No OID specified";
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
void WriteExchangeError(BatchReply& reply, const OperationTraits& traits, ExchangeStatus status,
                        SNMPMessage& message) {
  switch (status) {
    case ExchangeStatus::kSendFailed:
      reply.RecordError(traits.sendFailed);
      return;
    case ExchangeStatus::kNoResponse:
      reply.RecordError("noResponse");
      return;
    case ExchangeStatus::kNotResponse:
      reply.RecordError(traits.notResponse);
      if (traits.emptyLineAfterNotResponse) reply.EmptyLine();
      return;
    case ExchangeStatus::kAgentError:
      reply.RecordError(message.GetErrStatusString());
      if (traits.emptyLineAfterAgentError) reply.EmptyLine();
      return;
    case ExchangeStatus::kAnswered:
      return;
  }
}

}  // namespace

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
  const std::optional<std::string> address = AgentAddressOrReply(request.host, lease, reply);
  if (!address) return;
  SNMPServer& endpoint = *lease.Endpoint();
  const int built = (message.*traits.build)(endpoint.GetNextRequestId(), reader.Agent().community.c_str());
  if (traits.buildChecked && built != 0) {
    reply.RecordError("Error building the SNMP Set");
    return;
  }
  const ExchangeStatus status = Exchange(endpoint, message, *address, reader.Agent());
  if (status != ExchangeStatus::kAnswered) {
    WriteExchangeError(reply, traits, status, message);
    return;
  }
  WriteVariables(reply, *lease.Tree(), message);
}
