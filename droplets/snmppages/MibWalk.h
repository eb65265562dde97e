// MibWalk: the variables of an agent that follow a start name, handed to a
// listing page one at a time in the order the agent gives them.
//
// Version 1 asks for each variable with one get-next from the previous name;
// the end of the agent's MIB comes as an error status. Version 2c asks with
// get-bulk for kBulkRepetitions names at a time and hands them out of the one
// response; the end comes as endOfMibView. An agent that answers tooBig has
// the repetitions halved and the same request asked again. The walk does not
// judge the names: each page stops at the first name outside what it lists
// or not after the one before (OidFollows), which also ends a walk an agent
// would otherwise keep going round.
#pragma once

#include <string>

#include "AgentSession.h"

namespace snmppages {

// Names a get-bulk of the pages asks for: a few datagrams for a group or a
// table of some hundred variables, and few names fetched past a group's end.
inline constexpr int kBulkRepetitions = 25;

class MibWalk {
 public:
  MibWalk(AgentSession& session, std::string start);

  // The next variable: kOk with *variable in session.message() (valid until
  // the next call to Next or another exchange; a null name when the agent
  // answered without a binding), kEndOfMibView (version 2c), or how the
  // exchange ended (kErrorStatus is version 1's end of the MIB). *rc as for
  // AgentSession::GetNext.
  Exchange Next(SNMPAttributeValue** variable, int* rc = nullptr);
  // Goes on after start instead, as a new walk.
  void Restart(std::string start);

 private:
  Exchange NextOfV1(SNMPAttributeValue** variable, int* rc);
  Exchange NextOfV2c(SNMPAttributeValue** variable, int* rc);
  Exchange AskBulk(int* rc);

  AgentSession& session_;
  std::string after_;  // the name the next request asks from
  int held_ = 0;       // bindings of the last get-bulk response
  int handed_ = 0;     // of those, already handed out
  int repetitions_ = kBulkRepetitions;
};

}  // namespace snmppages
