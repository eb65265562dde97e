// MibWalk: get-next or get-bulk steps through an agent's MIB.
#include "MibWalk.h"

#include <cstring>

namespace snmppages {
namespace {

// The SNMP error status tooBig: the response would not fit in one message.
constexpr int kTooBig = 1;

bool IsEndOfMibView(const SNMPAttributeValue& variable) {
  return SNMPMessage::IsException(variable) && variable.type != nullptr &&
         std::strcmp(variable.type, "endOfMibView") == 0;
}

}  // namespace

// after_ is the name that the next request asks the agent to follow.
MibWalk::MibWalk(AgentSession& session, std::string start) : session_(session), after_(std::move(start)) {}

// Clearing held_ and handed_ makes the next call send a fresh request from start. repetitions_
// keeps any earlier halving.
void MibWalk::Restart(std::string start) {
  after_ = std::move(start);
  held_ = 0;
  handed_ = 0;
}

Exchange MibWalk::Next(SNMPAttributeValue** variable, int* rc) {
  return session_.version() == SnmpVersion::kV2c ? NextOfV2c(variable, rc) : NextOfV1(variable, rc);
}

Exchange MibWalk::NextOfV1(SNMPAttributeValue** variable, int* rc) {
  const Exchange result = session_.GetNext(after_, rc);
  if (result != Exchange::kOk) return result;
  *variable = session_.message().GetAttributes();
  // A null name leaves after_ unchanged, and the caller ends the walk on that null.
  if ((*variable)->name != nullptr) after_ = (*variable)->name;
  return result;
}

Exchange MibWalk::NextOfV2c(SNMPAttributeValue** variable, int* rc) {
  // Names are handed out one by one from the last bulk response. A new request is sent only when
  // all of them have been used.
  if (handed_ >= held_) {
    const Exchange result = AskBulk(rc);
    if (result != Exchange::kOk) return result;
  }
  SNMPAttributeValue* held = session_.message().GetAttributes();
  if (held_ == 0) {
    *variable = held;  // the entry after the last: a null name
    return Exchange::kOk;
  }
  SNMPAttributeValue* next = held + handed_++;
  // endOfMibView is reported as its own result, and after_ stays on the last real name.
  if (IsEndOfMibView(*next)) return Exchange::kEndOfMibView;
  if (next->name != nullptr) after_ = next->name;
  *variable = next;
  return Exchange::kOk;
}

Exchange MibWalk::AskBulk(int* rc) {
  for (;;) {
    const Exchange result = session_.GetBulk(after_, repetitions_, rc);
    // On tooBig the request is retried with half as many repetitions, for example 40, then 20,
    // then 10, until it fits or only 1 is left.
    if (result == Exchange::kErrorStatus && session_.message().GetErrStatus() == kTooBig && repetitions_ > 1) {
      repetitions_ /= 2;
      continue;
    }
    // A failed exchange leaves no held names, so the next call asks again.
    held_ = result == Exchange::kOk ? session_.message().GetVariableCount() : 0;
    handed_ = 0;
    return result;
  }
}

}  // namespace snmppages
