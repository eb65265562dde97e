// DiscoveryPage.h: the texts of the "/SNMP/DISCOVERY" page, kept apart from
// the sockets so that every line can be checked on its own.
//
// The page is a title, the user's header, either the list of the user's
// networks or the agents found on one of them (a table of four per row in
// high detail, a bullet list in low detail), the footer. Texts that come
// from the request are HTML-escaped before they are echoed. A scan that
// probed in version 2c labels each agent with the version it answered
// ("SNMPv2c" or "SNMPv1"), and the MIB browser links of version 2c agents
// carry "Version=2c"; without that probe the page has neither.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "DiscoveryQuery.h"
#include "snmpmessage.h"

namespace discovery {

// One agent on the page: the name it is listed under and whether that name
// had the network's suffix removed (its link then puts the suffix back).
struct ListedAgent {
  std::string name;
  bool suffixRemoved = false;
  SnmpVersion version = SnmpVersion::kV1;  // the highest version it answered
};

// The agents found, keyed by dotted address.
using AgentTable = std::map<std::string, ListedAgent>;

// The agents sorted by name byte by byte, each name once (the first of
// equal names in address order is kept).
std::vector<ListedAgent> SortedAgents(const AgentTable& agents);

// "<TITLE> SNMP Discovery [net]</TITLE>..." or the one without a network.
std::string PageTitle(const DiscoveryQuery& query);

// The networks list: its heading, and one link per named network.
std::string NetworksHeading(const DiscoveryQuery& query);
std::string NetworkLink(const std::string& netName, const DiscoveryQuery& query);

// "<H2> ... Active SNMP agents on <net> </H2>..." for the requested network.
std::string AgentsHeading(const DiscoveryQuery& query);

// The whole list of agents of network netName (sorted as SortedAgents gives
// them): table or bullet list by the query's detail level. Empty when there
// are no agents.
std::string AgentList(const std::vector<ListedAgent>& agents, const std::string& netName,
                      const DiscoveryQuery& query);

}  // namespace discovery
