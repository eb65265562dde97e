// snmpvrml.cpp: the droplet serving "/SNMP/VRML_DISC", a VRML 1.0 scene of
// the SNMP agents of a network named in ./cfg/SNMPDiscovery.cfg.
//
// Without "Net" it answers with an HTML list of the configured networks.
// With one it scans the network (second pass to every address), groups the
// agents by /24 subnet and writes one template expansion per node and bar.
// The configuration is read on every request, so edits apply at once.
#include <unistd.h>

#include <string>
#include <vector>

#include "DiscoveryQuery.h"
#include "DiscoveryScan.h"
#include "DropletApi.h"
#include "Proxy.h"
#include "VrmlConfig.h"
#include "VrmlScene.h"
#include "snmpserver.h"
#include "snmpservices.h"

namespace {

using discovery::DiscoveryQuery;

// The topology of the configured subnet whose prefix the address begins
// with; the subnet being scanned when none matches.
int TopologyOf(const vrml::Network& network, const discovery::FoundAgent& agent) {
  for (const vrml::SubNet& subnet : network.subnets) {
    if (!subnet.prefix.empty() && agent.address.compare(0, subnet.prefix.size(), subnet.prefix) == 0) {
      return subnet.topology;
    }
  }
  const size_t scanned = static_cast<size_t>(agent.scannedSubnet);
  return scanned < network.subnets.size() ? network.subnets[scanned].topology : vrml::kTopologyNone;
}

std::vector<vrml::HostEntries> FindAgents(SNMPServer& server, const vrml::Network& network,
                                          const DiscoveryQuery& query) {
  discovery::ScanRequest request;
  request.netName = network.name;
  for (const vrml::SubNet& subnet : network.subnets) request.prefixes.push_back(subnet.prefix);
  request.finalTimeout = query.timeout;
  request.resendToAnswered = true;
  std::vector<vrml::HostEntries> entries;
  discovery::ScanNetwork(server, request, [&](const discovery::FoundAgent& agent) {
    vrml::AddHost(&entries, agent.address, agent.name, TopologyOf(network, agent));
  });
  return entries;
}

std::string LocalHostName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "localhost";
  return name;
}

void SendNetworkList(Proxy* proxy, int socket, const std::vector<vrml::Network>& networks,
                     const DiscoveryQuery& query) {
  proxy->SendHTTPResponseHeader(socket, MIME_TEXT_HTML);
  std::string page = "<TITLE> SNMP VRML Discovery</TITLE>\n<body>\n"
                     "<H2> <IMG ALIGN=absbottom BORDER=0 SRC=/icons/other/Earth.gif> Networks</H2> <PRE><H4><hr>\n";
  for (const vrml::Network& network : networks) {
    page += "<A HREF=\"/SNMP/VRML_DISC/?Net=" + network.name + "&timeout=" + std::to_string(query.timeout) +
            "\"><IMG ALIGN=absbottom BORDER=0 SRC=/icons/other/TinyFolder.gif>" + network.name + "</A>\n";
  }
  proxy->SendString(socket, page.c_str());
}

void SendScene(Proxy* proxy, int socket, SNMPServer& server, const std::vector<vrml::Network>& networks,
               const DiscoveryQuery& query, int port) {
  std::vector<vrml::HostEntries> entries;
  for (const vrml::Network& network : networks) {
    if (network.name == query.net) {
      entries = FindAgents(server, network, query);
      break;
    }
  }
  proxy->SendHTTPResponseHeader(socket, MIME_VRML);
  if (proxy->SendString(socket, "#VRML V1.0 ascii\n") != 0) return;
  const vrml::AnchorTarget anchor{LocalHostName(), port};
  const vrml::SceneLog log = [proxy](const std::string& line) { proxy->LogMsg(line.c_str()); };
  for (const vrml::SceneNode& node : vrml::LayOutScene(entries)) {
    const std::string text = vrml::ExpandTemplate(vrml::TemplatePath(node.templateName), node, anchor, log);
    if (!text.empty() && proxy->SendString(socket, text.c_str()) != 0) return;
  }
}

void ServeVrml(int socket, char* /*subPath*/, char* queryText, int port) {
  Proxy* proxy = GetProxy();
  if (proxy == nullptr) return;
  EndpointLease server = EndpointLease::Borrow();
  if (!server) return;
  std::vector<vrml::Network> networks;
  if (!vrml::ReadConfig(vrml::ConfigPath(), &networks)) {
    proxy->LogMsg("Unable to read configuration file 'discovery.cfg'.");
    return;
  }
  const DiscoveryQuery query = discovery::ParseDiscoveryQuery(queryText);
  if (query.hasNet) {
    SendScene(proxy, socket, *server, networks, query, port);
  } else {
    SendNetworkList(proxy, socket, networks, query);
  }
}

DropletDescriptor descriptor = {
    kDropletVersion,     // version
    1,                   // loaded on demand
    -1,                  // stays loaded
    "/SNMP/VRML_DISC",   // URL prefix
    "Empty Field",       // description
    nullptr,             // init
    nullptr,             // term
    ServeVrml,           // URL handler
    nullptr,             // local services
    nullptr};            // remote services

}  // namespace

PARLANE_DROPLET_ENTRY(descriptor)
