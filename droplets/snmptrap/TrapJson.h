// TrapJson: trap records as JSON, for the live trap page ("/SNMP/TRAPS"),
// which fetches what a listener has queued with the command takeTraps.
//
//   {"traps":[{"version":"1","trap":"linkUp",
//              "fields":[{"name":"enterprise","value":"1.3.6.1.4.1.8072.9"}, ...]}, ...]}
//
// "version" is "1" for a record with the v1 trap fields and "2c" for one of
// a snmpV2-trap or inform; "trap" names the notification (TrapName); "fields"
// are the record's pairs in their order, exactly as the text replies show
// them. Text that is not valid UTF-8 has each offending byte replaced by
// U+FFFD, so that the reply is always valid JSON.
#pragma once

#include <string>
#include <vector>

#include "TrapListener.h"

class OIDTree;

// The notification's symbolic name. A v2c record: its snmpTrapOID
// translated by the tree ("linkDown"). A v1 record: the generic trap's word,
// and for enterpriseSpecific the identifier RFC 3584 gives such a trap,
// enterprise.0.specific, translated ("netSnmp.9.0.17"). Numeric where the
// tree knows no name; empty for a record with neither field.
std::string TrapName(const TrapRecord& record, const OIDTree& tree);

// The object above for traps, oldest first.
std::string TrapsJson(const std::vector<TrapRecord>& traps, const OIDTree& tree);

// {"error":"<error>"}.
std::string ErrorJson(const std::string& error);
