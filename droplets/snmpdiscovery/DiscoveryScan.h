// DiscoveryScan.h: finding the SNMP agents of a network, shared by the
// discovery page and the VRML scene.
//
// One get-request for sysName.0 (community "public") is built once and sent
// unchanged to host numbers 1..254 of every subnet prefix, twice. Replies are
// matched by their sender only; a datagram that is not a get-response with
// the request's id never counts as an agent. The pacing (a 1 second wait
// after every 25th host of the first pass, a final collection with the
// page's time-out) gives each /24 at least about 10 seconds.
//
// A scan that probes with version 2c sends each host the request in version
// 2c and then the same in version 1, so that agents of either kind answer,
// and reports for each agent the highest version it answered. Agents are
// reported once the sweep is over, in the order they were first heard.
#pragma once

#include <netinet/in.h>

#include <functional>
#include <string>
#include <vector>

#include "snmpmessage.h"

class SNMPServer;

namespace discovery {

// Reverse lookup of an agent's address: true with *name set to its host
// name, false when it has none. Must be safe to call from any thread.
using ReverseResolver = bool (*)(const in_addr& address, std::string* name);

// The system resolver (getnameinfo with NI_NAMEREQD).
bool SystemReverseResolver(const in_addr& address, std::string* name);

// One agent as the scan reports it, once per address.
struct FoundAgent {
  std::string address;      // dotted form of the sender
  std::string name;         // host name less "." + network name, or the dotted address
  bool suffixRemoved;       // the network's suffix was taken off the host name
  int scannedSubnet;        // index of the prefix being scanned when it answered
  SnmpVersion version = SnmpVersion::kV1;  // the highest version it answered
};

struct ScanRequest {
  std::string netName;                // the network's name (its domain suffix)
  std::vector<std::string> prefixes;  // subnet prefixes such as "9.4.3."
  int finalTimeout = 10;              // seconds of the last collection
  bool resendToAnswered = false;      // second pass to every address, not only the silent ones
  bool probeV2c = false;              // ask in version 2c as well as in version 1
  int port = 161;                     // agents' UDP port
  ReverseResolver resolver = SystemReverseResolver;
};

// The name an agent is listed under: the host name (dotted address when
// resolver finds none) with a trailing "." + netName removed. *suffixRemoved
// tells whether that happened. May return "" (a host name ".<netName>").
std::string AgentName(const in_addr& address, const std::string& netName, ReverseResolver resolver,
                      bool* suffixRemoved);

// Scans the network through server and calls found once per answering
// address with a non-empty name: as each first answers, or with probeV2c
// after the sweep (in the order first heard, with the highest version). Returns 0, or -1 when the
// request could not be built (nothing is sent then). Addresses that cannot be
// sent to are skipped. Blocks for the whole scan. With probeV2c the second
// pass skips only the addresses that answered in version 2c.
int ScanNetwork(SNMPServer& server, const ScanRequest& request,
                const std::function<void(const FoundAgent&)>& found);

}  // namespace discovery
