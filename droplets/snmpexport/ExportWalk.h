// ExportWalk: walking the subtrees of an export module on one agent.
//
// Version 2c walks with get-bulk (max-repetitions halved when the agent
// answers tooBig), version 1 with get-next. A subtree ends at the first name
// outside it, at endOfMibView or, in version 1, at noSuchName. Anything else
// that stops a walk (no answer, another error status, a name that does not
// increase, too many variables) fails the whole scrape: a monitoring system
// must never take half a walk for the agent's state.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "BatchSnmp.h"
#include "ExportPage.h"
#include "snmpmessage.h"

struct ExportWalk {
  std::vector<WalkedVariable> variables;
  std::string problem;  // empty when every subtree was walked to its end
};

// Most variables one scrape takes.
inline constexpr size_t kMaxExportVariables = 200000;

// Walks every subtree of every group of module, in order.
ExportWalk WalkModule(const OIDTree& tree, SNMPServer& endpoint, const AgentTarget& agent, SnmpVersion version,
                      const ExportModule& module);
