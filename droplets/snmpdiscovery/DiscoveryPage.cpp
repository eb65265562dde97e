// DiscoveryPage.cpp: formatting of the discovery page.
//
// Every fragment is produced with the exact texts the browser pages share
// (icons, headings, link layouts); snprintf-style formatting is done with
// std::string concatenation so that no name length can overflow a buffer.
#include "DiscoveryPage.h"

#include <algorithm>

namespace discovery {
namespace {

constexpr int kAgentsPerRow = 4;

// The MIB browser query after "Host=": the name, with the network's suffix
// put back when the scan had removed it. Names come from reverse lookups,
// so they are escaped like any other outside text.
std::string HostField(const ListedAgent& agent, const std::string& netName) {
  return HtmlEscape(agent.suffixRemoved ? agent.name + "." + netName : agent.name);
}

// What a MIB browser link adds for an agent that answered in version 2c.
const char* VersionField(const ListedAgent& agent) {
  return agent.version == SnmpVersion::kV2c ? "&Version=2c" : "";
}

// " SNMPv2c" or " SNMPv1" after an agent's link when the scan probed in
// version 2c; nothing otherwise.
std::string VersionLabel(const ListedAgent& agent, const DiscoveryQuery& query) {
  if (!query.probeV2c) return "";
  return agent.version == SnmpVersion::kV2c ? " SNMPv2c" : " SNMPv1";
}

std::string TableEntry(const ListedAgent& agent, const std::string& netName, const DiscoveryQuery& query) {
  return "<td><A HREF=\"/SNMP/MIB/?Host=" + HostField(agent, netName) + "&timeout=" +
         std::to_string(query.timeout) + "&" + HtmlEscape(query.profile) + VersionField(agent) + "\"><b>" +
         HtmlEscape(agent.name) + "</b></A>" + VersionLabel(agent, query) + "</td>\n";
}

std::string BulletEntry(const ListedAgent& agent, const std::string& netName, const DiscoveryQuery& query) {
  return "<li><A HREF=\"/SNMP/MIB/?Host=" + HostField(agent, netName) + "&" + query.DetailField() +
         "&timeout=" + std::to_string(query.timeout) + "&" + HtmlEscape(query.profile) + VersionField(agent) +
         "\">" + HtmlEscape(agent.name) + "</A>" + VersionLabel(agent, query) + "\n";
}

std::string Table(const std::vector<ListedAgent>& agents, const std::string& netName, const DiscoveryQuery& query) {
  std::string text = "<table border>\n";
  for (size_t i = 0; i < agents.size(); ++i) {
    if (i == 0) text += "<tr>\n";
    else if (i % kAgentsPerRow == 0) text += "</tr><tr>\n";
    text += TableEntry(agents[i], netName, query);
  }
  return text + "</tr></table>\n";
}

std::string Bullets(const std::vector<ListedAgent>& agents, const std::string& netName,
                    const DiscoveryQuery& query) {
  std::string text = "<ul><H4>\n";
  for (const ListedAgent& agent : agents) text += BulletEntry(agent, netName, query);
  return text + "</ul></H4>\n";
}

}  // namespace

std::vector<ListedAgent> SortedAgents(const AgentTable& agents) {
  std::vector<ListedAgent> sorted;
  sorted.reserve(agents.size());
  for (const auto& entry : agents) sorted.push_back(entry.second);
  // std::string compares as unsigned bytes, a prefix first.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const ListedAgent& a, const ListedAgent& b) { return a.name < b.name; });
  sorted.erase(std::unique(sorted.begin(), sorted.end(),
                           [](const ListedAgent& a, const ListedAgent& b) { return a.name == b.name; }),
               sorted.end());
  return sorted;
}

std::string PageTitle(const DiscoveryQuery& query) {
  if (!query.hasNet) return "<TITLE> SNMP Discovery</TITLE>\n<BODY>\n";
  return "<TITLE> SNMP Discovery [" + HtmlEscape(query.net) + "]</TITLE>\n<BODY>\n";
}

std::string NetworksHeading(const DiscoveryQuery& query) {
  if (query.lowDetail) return "<H2> Networks </H2><br><PRE><H4><hr>\n";
  return "<H2> <IMG ALIGN=absbottom BORDER=0 SRC=/icons/other/Earth.gif> Networks </H2><br><PRE><H4><hr>\n";
}

std::string NetworkLink(const std::string& netName, const DiscoveryQuery& query) {
  return "<A HREF=\"/SNMP/DISCOVERY/?Net=" + netName + "&" + query.DetailField() + "&timeout=" +
         std::to_string(query.timeout) + "&" + HtmlEscape(query.profile) + query.VersionField() +
         "\"><IMG ALIGN=absbottom BORDER=0 SRC=/icons/other/TinyFolder.gif>" + netName + "</A>\n";
}

std::string AgentsHeading(const DiscoveryQuery& query) {
  const std::string net = HtmlEscape(query.net);
  if (query.lowDetail) return "<H2> Active SNMP agents on " + net + " </H2>\n<br><hr><br>\n";
  return "<H2> <IMG ALIGN=absbottom BORDER=0 SRC=/icons/other/Earth.gif> Active SNMP agents on " + net +
         " </H2>\n<br><hr><br>\n";
}

std::string AgentList(const std::vector<ListedAgent>& agents, const std::string& netName,
                      const DiscoveryQuery& query) {
  if (agents.empty()) return "";
  return query.lowDetail ? Bullets(agents, netName, query) : Table(agents, netName, query);
}

}  // namespace discovery
