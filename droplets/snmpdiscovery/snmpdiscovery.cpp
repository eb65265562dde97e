// snmpdiscovery.cpp: the droplet serving "/SNMP/DISCOVERY", the SNMP agents
// of a user's network as links into the MIB browser.
//
// The networks come from the user's preference file through "GetSNMPRoots";
// the chosen network is copied out of the shared roots before the scan, so
// a concurrent re-read of the preferences cannot change it under our feet.
// The whole scan runs on the request's worker with one borrowed endpoint.
#include <algorithm>
#include <string>
#include <vector>

#include "DiscoveryPage.h"
#include "DiscoveryQuery.h"
#include "DiscoveryScan.h"
#include "DropletApi.h"
#include "PrefsHtml.h"
#include "PrefsSnmp.h"
#include "Proxy.h"
#include "snmpserver.h"
#include "snmpservices.h"

namespace {

using discovery::DiscoveryQuery;

// A network copied out of the user's roots.
struct Network {
  std::string name;
  std::vector<std::string> prefixes;
};

// The user's networks (named entries only), or false when the user has no
// discovery roots.
bool ReadNetworks(Proxy* proxy, const DiscoveryQuery& query, std::vector<Network>* networks) {
  // The service may rewrite its input to "default", so it gets a copy with room.
  std::vector<char> user(query.profile.begin(), query.profile.end());
  user.resize(std::max<size_t>(user.size(), sizeof "default") + 1, '\0');
  proxy->CallLocalService("ReadUserPrefFile", user.data(), nullptr);

  RootsRequestRecord request{query.profile.c_str(), nullptr, -1};
  if (proxy->CallLocalService("GetSNMPRoots", &request, nullptr) != 0 || request.error != 0 ||
      request.roots == nullptr) {
    return false;
  }
  for (int i = 0; i < kMaxDiscoveryRoots; ++i) {
    const AddrEntry& entry = request.roots[i];
    if (entry.netName == nullptr) continue;
    Network network{entry.netName, {}};
    for (int s = 0; s < entry.subnetCount && s < kMaxSubnetsPerNet; ++s) {
      if (entry.GetSubnet(s) != nullptr) network.prefixes.emplace_back(entry.GetSubnet(s));
    }
    networks->push_back(std::move(network));
  }
  return true;
}

// The user's header or footer ("GetHTMLHeader"/"GetHTMLFooter"), or "". A
// discovery page shows no one agent: its MIB browser links lead to the start
// page, where the user names one.
std::string HtmlDecoration(Proxy* proxy, const char* service, const DiscoveryQuery& query, bool header) {
  HTMLRequestRecord request{nullptr, nullptr, query.profile.c_str(), 0};
  if (proxy->CallLocalService(service, &request, nullptr) != 0 || request.error != 0) return "";
  const char* text = header ? request.header : request.footer;
  return text != nullptr ? ExpandMibUrl(text, "/") : "";
}

std::vector<discovery::ListedAgent> FindAgents(SNMPServer& server, const Network& network,
                                               const DiscoveryQuery& query) {
  discovery::ScanRequest request;
  request.netName = network.name;
  request.prefixes = network.prefixes;
  request.finalTimeout = query.timeout;
  request.resendToAnswered = false;
  request.probeV2c = query.probeV2c;
  discovery::AgentTable agents;
  discovery::ScanNetwork(server, request, [&agents](const discovery::FoundAgent& agent) {
    agents[agent.address] = discovery::ListedAgent{agent.name, agent.suffixRemoved, agent.version};
  });
  return discovery::SortedAgents(agents);
}

// One page being written; stops sending once the browser has gone.
class PageWriter {
 public:
  PageWriter(Proxy* proxy, int socket) : proxy_(proxy), socket_(socket) {}
  void Send(const std::string& text) {
    if (!gone_ && !text.empty()) gone_ = proxy_->SendString(socket_, text.c_str()) != 0;
  }

 private:
  Proxy* proxy_;
  int socket_;
  bool gone_ = false;
};

void SendNetworkList(PageWriter& page, const std::vector<Network>& networks, const DiscoveryQuery& query) {
  page.Send(discovery::NetworksHeading(query));
  for (const Network& network : networks) page.Send(discovery::NetworkLink(network.name, query));
}

// Returns whether any agent was listed (the page ends after the heading when not).
bool SendAgents(PageWriter& page, SNMPServer& server, const std::vector<Network>& networks,
                const DiscoveryQuery& query) {
  page.Send(discovery::AgentsHeading(query));
  for (const Network& network : networks) {
    if (network.name != query.net) continue;
    const std::vector<discovery::ListedAgent> agents = FindAgents(server, network, query);
    page.Send(discovery::AgentList(agents, network.name, query));
    return !agents.empty();
  }
  return false;
}

void ServeDiscovery(int socket, char* /*subPath*/, char* queryText, int /*port*/) {
  Proxy* proxy = GetProxy();
  if (proxy == nullptr) return;
  proxy->SendHTTPResponseHeader(socket, MIME_TEXT_HTML);
  EndpointLease server = EndpointLease::Borrow();
  if (!server) return;

  const DiscoveryQuery query = discovery::ParseDiscoveryQuery(queryText);
  std::vector<Network> networks;
  if (!ReadNetworks(proxy, query, &networks)) return;

  PageWriter page(proxy, socket);
  page.Send(discovery::PageTitle(query));
  page.Send(HtmlDecoration(proxy, "GetHTMLHeader", query, true));
  if (query.hasNet) {
    if (!SendAgents(page, *server, networks, query)) return;
  } else {
    SendNetworkList(page, networks, query);
  }
  page.Send(HtmlDecoration(proxy, "GetHTMLFooter", query, false));
  page.Send("</BODY>\n");
}

DropletDescriptor descriptor = {
    kDropletVersion,       // version
    1,                     // loaded on demand
    -1,                    // stays loaded
    "/SNMP/DISCOVERY",     // URL prefix
    "Empty Field",         // description
    nullptr,               // init
    nullptr,               // term
    ServeDiscovery,        // URL handler
    nullptr,               // local services
    nullptr};              // remote services

}  // namespace

PARLANE_DROPLET_ENTRY(descriptor)
