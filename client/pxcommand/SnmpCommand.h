// The shared command line of pxwalk, pxget, pxgetnext and pxset: options
// "-h<proxy host>", "-p<proxy port>", "-s<agent port>", "-c<community>" glued
// to their letter and allowed anywhere among the positional arguments, the
// four-line usage text, the output lines and the exit statuses (0, or -1 after
// the usage text or a reported error).
#pragma once

enum class SnmpOperation { kWalk, kGet, kGetNext, kSet };

// What distinguishes one command from the others.
struct SnmpCommand {
  SnmpOperation operation;
  const char* description;  // first usage line, after "Descr.:   "
  int positionalCount;      // SNMPAgentHost, then OID, then value
};

extern const SnmpCommand kPxWalk;
extern const SnmpCommand kPxGet;
extern const SnmpCommand kPxGetNext;
extern const SnmpCommand kPxSet;

// Runs the command with main's arguments, printing everything on standard
// output. Returns the exit status: 0 on success, -1 otherwise.
int RunSnmpCommand(const SnmpCommand& command, int argc, char** argv);
