// The command line of the SNMP commands, read into what it asks for.
//
// Options are "-" and a letter with the value glued to it ("-p2000", as the
// tools always took them) or in the next argument ("-p 2000", as net-snmp's
// tools take them); they may stand anywhere among the positional words:
//   -h proxy host   -p proxy port   -s agent port   -c community
//   -v 1 or 2c (SNMP version)   -t seconds to wait for the agent
//   -u user:password for a proxy that protects its services
//   -C flags of one command, as net-snmp's: r<N> (pxwalk, pxbulkget), n<N>
//      (pxbulkget), together ("-Cn1r5") or apart ("-Cn1 -Cr5")
//   -j (no value) the reply as JSON
// pxset also takes "-t <type>" (a type name or letter, see SetTypes.h). "-h"
// with no value after it, and "--help", ask for the usage text. "--" ends
// the options; a word such as "-5" is a value, not an option.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "SNMPObj.h"
#include "SnmpCommand.h"

struct CommandLine {
  std::string proxyHost;             // empty: the local host
  int proxyPort = 1998;
  int agentPort = 161;
  std::string community = "public";
  std::optional<std::string> credentials;  // -u
  std::optional<int> timeout;              // -t seconds
  // -v; pxbulkget's is 2c, the only version with get-bulk.
  SNMPObj::Version version = SNMPObj::Version::kV1;
  std::optional<int> maxRepetitions;  // -Cr: walk (2c only) and get-bulk
  std::optional<int> nonRepeaters;    // -Cn: get-bulk
  bool json = false;                  // -j
  std::string agentHost;
  // get, get-next, get-bulk: the OIDs in the order given; set: the one OID;
  // walk: the subtree, when one was given.
  std::vector<std::string> oids;
  std::string value;  // set: the value as it travels (x and d forms already bytes)
  std::string type;   // set: the type name sent with a numeric OID; "" for none

  bool help = false;     // --help, or -h with nothing after it
  bool tooShort = false; // fewer words than the smallest command line: usage text only
  bool missing = false;  // fewer positional words than the command needs
  // "Unknown option: ..." and "Too many parameters: ..." lines, in the order
  // of the arguments they name.
  std::vector<std::string> notes;
  std::optional<std::string> error;  // an argument that cannot be used, in words
};

// Reads main's arguments for command; never prints.
CommandLine ReadCommandLine(const SnmpCommand& command, int argc, char** argv);

// Prints the usage text: the four lines the tools have always printed, then
// the lines about the options and forms added since.
void PrintUsage(const SnmpCommand& command, const char* program);
