// ExportWalk: walking a module's subtrees. See ExportWalk.h.
#include "ExportWalk.h"

#include "snmpserver.h"

namespace {

// The value lives in the Walker, so after a tooBig halving the lower count carries on to every
// later subtree of the same WalkModule call.
constexpr int kFirstRepetitions = 25;

// Why an exchange that did not end with a usable answer stops the walk.
std::string Stopped(const ExchangeResult& result, SNMPMessage& message, const std::string& subtree) {
  // By default the reason is the exchange's own detail. An agent error is replaced by its status
  // text and number, and a non-response answer by a fixed sentence.
  std::string why = result.detail;
  if (result.status == ExchangeStatus::kAgentError) {
    why = std::string("The agent answered ") + message.GetErrStatusString() + " (error status " +
          std::to_string(message.GetErrStatus()) + ")";
  } else if (result.status == ExchangeStatus::kNotResponse) {
    why = "The agent's answer was no response";
  }
  return why + " while walking " + subtree;
}

class Walker {
 public:
  Walker(SNMPServer& endpoint, const AgentTarget& agent, SnmpVersion version, ExportWalk& out)
      : endpoint_(endpoint), agent_(agent), version_(version), out_(out) {}

  // Walks below subtree (numeric); false when the walk failed (out_.problem).
  bool Walk(const std::string& subtree, size_t group) {
    // current is the last name received; each request asks for the names after it, starting from
    // the subtree itself.
    std::string current = subtree;
    for (;;) {
      // One message is reused for every request, so its variables are cleared and its version is
      // set again each time.
      message_.RemoveVariables();
      message_.SetVersion(version_);
      message_.AddVariable(current.c_str(), nullptr, nullptr, nullptr);
      const int id = endpoint_.GetNextRequestId();
      const char* community = agent_.parameters.community.c_str();
      const int built = version_ == SnmpVersion::kV2c ? message_.BuildGetBulkMsg(id, community, 0, repetitions_)
                                                      : message_.BuildGetNextMsg(id, community);
      if (built != 0) return Fail(message_.GetBuildProblem() + " while walking " + subtree);
      const ExchangeResult result = Exchange(endpoint_, message_, agent_);
      // On tooBig the same request is retried with half the repetitions: 25, 12, 6, 3, 1. A tooBig
      // at 1 is not retried and fails the walk below.
      if (result.status == ExchangeStatus::kAgentError && message_.GetErrStatus() == kTooBig &&
          version_ == SnmpVersion::kV2c && repetitions_ > 1) {
        repetitions_ /= 2;
        continue;
      }
      if (result.status == ExchangeStatus::kAgentError && message_.GetErrStatus() == kNoSuchName &&
          version_ == SnmpVersion::kV1) {
        // In version 1, get-next answers noSuchName when the agent has no name after current.
        return true;  // the end of the agent's MIB
      }
      if (result.status != ExchangeStatus::kAnswered) return Fail(Stopped(result, message_, subtree));
      const int count = message_.GetVariableCount();
      if (count == 0) return true;
      SNMPAttributeValue* variables = message_.GetAttributes();
      for (int i = 0; i < count; ++i) {
        const SNMPAttributeValue& v = variables[i];
        // The first name that is null, an exception (such as endOfMibView) or outside the subtree
        // ends this subtree successfully. Any further variables of the same bulk answer are
        // dropped.
        if (v.name == nullptr || SNMPMessage::IsException(v) || !OidWithin(v.name, subtree)) return true;
        // A name that does not increase would make the walk repeat forever, so it fails the
        // scrape.
        if (!OidGreater(v.name, current)) {
          return Fail("The agent answered " + std::string(v.name) + " after " + current + " while walking " + subtree);
        }
        // out_ is shared by every subtree, so the limit counts the whole scrape, not one subtree.
        if (out_.variables.size() >= kMaxExportVariables) {
          return Fail("More than " + std::to_string(kMaxExportVariables) + " variables");
        }
        out_.variables.push_back({v.name, v.type != nullptr ? v.type : "", v.value != nullptr ? v.value : "", group});
        if (v.type != nullptr && std::string(v.type) == "IP Address" && v.value != nullptr) {
          // An IP address is stored as its first four bytes rather than as text.
          out_.variables.back().value.assign(v.value, 4);
        }
        current = v.name;
      }
    }
  }

 private:
  static constexpr int kTooBig = 1;
  static constexpr int kNoSuchName = 2;

  bool Fail(const std::string& why) {
    out_.problem = why;
    return false;
  }

  SNMPServer& endpoint_;
  const AgentTarget& agent_;
  const SnmpVersion version_;
  ExportWalk& out_;
  SNMPMessage message_;
  int repetitions_ = kFirstRepetitions;
};

}  // namespace

ExportWalk WalkModule(const OIDTree& tree, SNMPServer& endpoint, const AgentTarget& agent, SnmpVersion version,
                      const ExportModule& module) {
  ExportWalk out;
  Walker walker(endpoint, agent, version, out);
  for (size_t group = 0; group < module.groups.size(); ++group) {
    for (const std::string& typed : module.groups[group].subtrees) {
      const RequestOid oid = TranslateOid(tree, typed);
      // The translated name must start with a digit. The first subtree that fails this, or the
      // first failed walk, ends the scrape with out.problem set and the variables gathered so far;
      // the caller must check problem.
      if (!oid.known || oid.numeric.empty() || oid.numeric[0] < '0' || oid.numeric[0] > '9') {
        out.problem = "Module " + module.name + " walks '" + typed + "', which the MIB files do not name";
        return out;
      }
      if (!walker.Walk(oid.numeric, group)) return out;
    }
  }
  return out;
}
