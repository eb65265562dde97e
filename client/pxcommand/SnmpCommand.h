// The SNMP commands pxwalk, pxget, pxgetnext, pxset and pxbulkget: what sets
// them apart, and the run that they share (command line in CommandLine.h, the
// request through SNMPObj, the output lines and the exit statuses: 0 after a
// run that did what was asked and after the usage text asked for with -h or
// --help, -1 after any other usage text or a reported error).
//
// With -j a run prints one JSON object and a line feed: the proxy's reply
// with format=json, or, when no reply came, {"error": <message>} (and
// "detail"); -1 when the object has an "error" member.
#pragma once

enum class SnmpOperation { kWalk, kGet, kGetNext, kSet, kBulkGet };

// What distinguishes one command from the others.
struct SnmpCommand {
  SnmpOperation operation;
  const char* description;  // first usage line, after "Descr.:   "
  int positionalCount;      // smallest number of positional words: SNMPAgentHost, then OID, then value
};

extern const SnmpCommand kPxWalk;
extern const SnmpCommand kPxGet;
extern const SnmpCommand kPxGetNext;
extern const SnmpCommand kPxSet;
extern const SnmpCommand kPxBulkGet;

// Runs the command with main's arguments, printing everything on standard
// output. Returns the exit status.
int RunSnmpCommand(const SnmpCommand& command, int argc, char** argv);
