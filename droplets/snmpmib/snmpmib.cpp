// Droplet "/SNMP/MIB": the list of an agent's top-level MIB groups.
//
// Walks the whole MIB from "1.0" (MibWalk: get-next, or get-bulk in version
// 2c) and writes one line per group as the walk leaves it (MibGroupLister
// decides the groups), so the browser sees the page grow. An agent that
// refuses the walk from "1.0" is tried once more from sysDescr.0. The walk
// ends at the end of the agent's MIB (an error status, or endOfMibView), at
// a name that does not follow the previous one, or when the browser goes
// away.
#include <cstdio>
#include <string>
#include <vector>

#include "DropletApi.h"
#include "MibListing.h"
#include "MibWalk.h"
#include "PageSteps.h"

namespace {

using namespace snmppages;

constexpr char kWalkStart[] = "1.0";
constexpr char kWalkRestart[] = "1.3.6.1.2.1.1.1.0";

void SendHeading(PageWriter& out, const PageQuery& q) {
  const std::string agent = AtAgent(q);
  out.Send("<TITLE>SNMP Mib" + agent + "</TITLE>\n<BODY>\n");
  out.SendUserHeader(q);
  if (q.lowDetail)
    out.Send("<H2> MIB groups" + agent + " </H2>\n<PRE><hr>\n<H4>\n");
  else
    out.Send("<H2> " + Icon("Earth.gif") + " MIB groups" + agent + " </H2>\n<PRE><hr>\n<H4>\n");
}

void SendEntry(PageWriter& out, const PageQuery& q, const ListEntry& entry) {
  if (entry.kind == ListEntry::kGroup)
    out.Send(GroupLink(LinkStyle::kMibPage, q, entry.numeric, EscapeHtml(entry.label), entry.count));
  else
    out.Send(VariableLink(LinkStyle::kMibPage, q, entry.numeric, EscapeHtml(entry.label), entry.value));
}

MibVariable DescribeVariable(const OIDTree& tree, const SNMPMessage& message, SNMPAttributeValue& variable) {
  MibVariable v;
  v.numeric = variable.name;
  OidNode* node = nullptr;
  v.symbolic = SymbolicName(tree, v.numeric, nullptr, &node);
  std::vector<char> group(kOidTextSize, '\0');
  tree.GetGroupName(v.symbolic.c_str(), group.data());
  v.group = group.data();
  v.value = EscapeHtml(DisplayValue(tree, message, variable, node, true));
  return v;
}

// How the walk ended, and the last exchange that did not give a variable.
enum class WalkEnd { kDone, kAborted };
struct WalkResult {
  WalkEnd end = WalkEnd::kDone;
  Exchange last = Exchange::kOk;
};

WalkResult Walk(PageWriter& out, AgentSession& session, const PageQuery& q, MibGroupLister& lister) {
  const OIDTree& tree = *session.tree();
  MibWalk walk(session, kWalkStart);
  std::string first;
  std::string previous;
  bool restarted = false;
  for (;;) {
    int rc = 0;
    SNMPAttributeValue* variable = nullptr;
    Exchange result = walk.Next(&variable, &rc);
    if (result == Exchange::kSendFailed) {
      std::printf("Error on send: rc=%d\n", rc);
      std::fflush(stdout);
      return {WalkEnd::kAborted, result};
    }
    if (result != Exchange::kOk) {
      if (lister.variableCount() == 0 && !restarted) {
        restarted = true;
        walk.Restart(kWalkRestart);
        continue;
      }
      if (result == Exchange::kTimeout && lister.variableCount() > 0) {
        std::printf("noResponse[rc=%d]\n", rc);
        std::fflush(stdout);
        return {WalkEnd::kAborted, result};
      }
      return {WalkEnd::kDone, result};
    }
    if (variable->name == nullptr) return {};
    std::string name = variable->name;
    if (name == first || !OidFollows(previous, name)) return {};
    if (first.empty()) first = name;
    if (auto entry = lister.Add(DescribeVariable(tree, session.message(), *variable))) SendEntry(out, q, *entry);
    if (out.Failed()) return {WalkEnd::kAborted, Exchange::kOk};
    previous = name;
  }
}

void ServeMib(int socket, char* /*subPath*/, char* query, int /*port*/) {
  PageWriter out(socket);
  AgentSession session;
  PageQuery q;
  if (!BeginPage(out, session, q, query)) return;
  SendHeading(out, q);
  const OIDTree& tree = *session.tree();
  MibGroupLister lister([&tree](const std::string& group) { return NumericName(tree, group); });
  const WalkResult walk = Walk(out, session, q, lister);
  if (walk.end == WalkEnd::kAborted) {
    out.Send("</BODY>\n");
    return;
  }
  if (auto entry = lister.Finish())
    SendEntry(out, q, *entry);
  else if (walk.last == Exchange::kTimeout)
    SendNoResponseBlock(out, q.host, q.timeout);  // a silent host: no error status to show
  else if (walk.last == Exchange::kEndOfMibView)
    SendErrorBlock(out, PageError::kWalkRefused, "endOfMibView");  // a version 2c agent that shows nothing
  else
    SendErrorBlock(out, PageError::kWalkRefused, session.message().GetErrStatusString());
  out.SendListingEnd(q);
}

DropletDescriptor descriptor = {
    kDropletVersion, 1 /* on demand */, -1 /* lifetime */, "/SNMP/MIB", "Empty Field",
    nullptr /* init */, nullptr /* term */, ServeMib, nullptr, nullptr};

}  // namespace

PARLANE_DROPLET_ENTRY(descriptor)
