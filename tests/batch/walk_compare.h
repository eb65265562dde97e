// Reading walks two ways and comparing them: ours (the output of pxwalk or
// the body of a walk reply) and net-snmp's "snmpwalk -On" (-v1 or -v2c) of
// the same agent. Names are compared through the OID tree, values after normalising
// the display formats (quoting, hexadecimal strings, enumeration labels,
// host names); the values that change between two walks (counters, gauges,
// time ticks) only need to be of the right kind and close.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "oidtree.h"

namespace batchtest {

struct WalkedVariable {
  std::string name;   // symbolic (ours) or numeric (snmpwalk)
  std::string type;   // ours: the type line; snmpwalk: the word before ": "
  std::string value;
};

// pxwalk: records of "type\t<type>" and "<name>\t<value>" in any order, each
// followed by an empty line.
std::vector<WalkedVariable> ReadPxwalk(const std::string& output);
// The body of a walk reply: five-line records ("type", type name, name,
// value, empty line) up to the first line that starts no record.
std::vector<WalkedVariable> ReadWalkBody(const std::string& body);
// snmpwalk -On: ".1.3.6... = TYPE: value", a value that spans lines going on
// in the next lines; an empty string is written '= ""'. A v1 walk closes
// with the line "End of MIB", a v2c walk of the whole MIB with the binding
// "... = No more variables left in this MIB View ..." (endOfMibView), which
// ends the list too; lines of errors are no variables.
// snmpbulkget prints its bindings the same way.
std::vector<WalkedVariable> ReadSnmpwalk(const std::string& output);

// A text as snmpget prints it without its quotes and escapes, line feeds as
// blanks (as the gateway shows them).
std::string Unquoted(std::string text);

// Whether ours lists the variables of theirs, in the same order, with the
// same types and values shown the same way.
::testing::AssertionResult SameWalk(const std::vector<WalkedVariable>& ours,
                                    const std::vector<WalkedVariable>& theirs, const OIDTree& tree);

}  // namespace batchtest
