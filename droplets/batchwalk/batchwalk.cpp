// Droplet "/BATCH/SNMP_Walk": the whole MIB of an agent by get-next-requests
// from "1.0", one five-line record per variable ("type", type name, name,
// value, empty line) and one more empty line at the end.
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

#include "BatchDroplet.h"
#include "BatchReply.h"
#include "BatchRequest.h"
#include "BatchSnmp.h"
#include "snmpmessage.h"
#include "snmpserver.h"

namespace {

constexpr const char* kWalkStart = "1.0";

// One walk: the message, the names met so far and the reply.
class Walk {
 public:
  Walk(CoreLease& lease, BatchReply& reply, AgentTarget agent)
      : lease_(lease), reply_(reply), agent_(std::move(agent)), message_(lease.Tree()) {}

  void Run() {
    std::string asked = kWalkStart;
    for (;;) {
      message_.RemoveVariables();
      message_.AddVariable(asked.c_str(), nullptr, nullptr, nullptr);
      message_.BuildGetNextMsg(lease_.Endpoint()->GetNextRequestId(), agent_.parameters.community.c_str());
      const ExchangeResult result = Exchange(*lease_.Endpoint(), message_, agent_);
      if (result.status == ExchangeStatus::kSendFailed) return Fail("errorOnSend", result.detail);
      if (result.status == ExchangeStatus::kNoResponse) return Fail("noResponse", result.detail);
      std::optional<std::string> name = NextName(result.status, asked);
      if (!name) return End();
      WriteRecord();
      if (reply_.Failed()) return;
      asked = *name;
    }
  }

 private:
  // The name of the variable answered, or nullopt when the walk is over.
  std::optional<std::string> NextName(ExchangeStatus status, const std::string& asked) {
    if (status != ExchangeStatus::kAnswered) return std::nullopt;
    const SNMPAttributeValue& variable = message_.GetAttributes()[0];
    if (variable.name == nullptr) return std::nullopt;
    const std::string name = variable.name;
    if (name == first_ || name == asked || !OidGreater(name, asked)) return std::nullopt;
    if (first_.empty()) first_ = name;
    return name;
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
  Walk(lease, reply, std::move(*agent)).Run();
}

DropletDescriptor descriptor = BatchDropletDescriptor("/BATCH/SNMP_Walk", ServeWalk);

}  // namespace

PARLANE_DROPLET_ENTRY(descriptor)
