// Droplet "/SNMP/GET": the contents of one MIB group of an agent.
//
// Walks the group (MibWalk: get-next, or get-bulk in version 2c) and writes
// one line per direct child of the group, in walk order (GroupChildLister
// decides the entries): a variable with its value, a sub-group with its
// count, or a table with the number of its variables. The walk ends at the
// first name outside the group, at an error status or endOfMibView (the end
// of the agent's MIB), at a failed exchange or at a name that does not follow
// the previous one. An agent that cannot be reached at all gives the
// time-out or send-failure block instead of an empty list.
#include <optional>
#include <string>

#include "DropletApi.h"
#include "MibListing.h"
#include "MibWalk.h"
#include "PageSteps.h"

namespace {

using namespace snmppages;

void SendHeading(PageWriter& out, const PageQuery& q, const std::string& symbolic) {
  const std::string group = EscapeHtml(symbolic);
  const std::string name = group + AtAgent(q);  // "system at 10.0.0.5"
  out.Sendf("<TITLE>SNMP Get [%s]%s</TITLE>\n<BODY>\n", group.c_str(), AtAgent(q).c_str());
  out.SendUserHeader(q);
  if (q.lowDetail)
    out.Sendf("<H2>MIB group: %s </H2>\n", name.c_str());
  else
    out.Sendf("<H2> %s MIB group: %s </H2>\n", Icon("Earth.gif").c_str(), name.c_str());
  out.Send("<hr>\n<PRE><H4>\n");
}

void SendEntry(PageWriter& out, const PageQuery& q, const ListEntry& entry, bool closesPage) {
  switch (entry.kind) {
    case ListEntry::kVariable:
      out.Send(VariableLink(LinkStyle::kGroupPage, q, entry.numeric, EscapeHtml(entry.label), entry.value));
      break;
    case ListEntry::kGroup:
      out.Send(GroupLink(LinkStyle::kGroupPage, q, entry.numeric, EscapeHtml(entry.label), entry.count));
      break;
    case ListEntry::kTable:
      out.Send(TableLink(q, entry.numeric, EscapeHtml(entry.label), entry.count, closesPage));
      break;
  }
}

GroupVariable DescribeVariable(const OIDTree& tree, const SNMPMessage& message, SNMPAttributeValue& variable) {
  GroupVariable v;
  v.numeric = variable.name;
  OidNode* node = nullptr;
  v.symbolic = SymbolicName(tree, v.numeric, &v.table, &node);
  if (!v.table.empty()) v.tableNumeric = NumericName(tree, v.table);
  v.value = EscapeHtml(DisplayValue(tree, message, variable, node, true));
  return v;
}

// Walks the group and writes its entries. False when the agent could not be
// reached at all (the error block has then ended the page).
bool WalkGroup(PageWriter& out, AgentSession& session, const PageQuery& q, const std::string& group) {
  const OIDTree& tree = *session.tree();
  std::optional<GroupChildLister> lister;
  MibWalk walk(session, group);
  std::string first;
  std::string previous;
  std::string prefix;
  for (;;) {
    SNMPAttributeValue* variable = nullptr;
    const Exchange result = walk.Next(&variable);
    if (!lister && (result == Exchange::kSendFailed || result == Exchange::kTimeout)) {
      // Nothing listed yet: an empty page would pass for an empty group.
      SendErrorBlock(out, result == Exchange::kTimeout ? PageError::kTimeout : PageError::kSendFailed);
      return false;
    }
    if (!lister && result == Exchange::kBuildFailed) {
      // The request itself could not be made (a community over 31 characters).
      session.message().HandleSNMPError(out.socket());
      return true;
    }
    if (result != Exchange::kOk) break;
    if (variable->name == nullptr) break;
    std::string name = variable->name;
    if (!lister) {
      prefix = CommonGroup(group, name);
      lister.emplace(prefix, [&tree](const std::string& numeric) { return SymbolicName(tree, numeric); });
    }
    if (name == first || !OidFollows(previous, name) || !IsUnderOid(name, prefix)) break;
    if (first.empty()) first = name;
    if (auto entry = lister->Add(DescribeVariable(tree, session.message(), *variable)))
      SendEntry(out, q, *entry, false);
    if (out.Failed()) return true;
    previous = name;
  }
  if (lister)
    if (auto entry = lister->Finish()) SendEntry(out, q, *entry, true);
  return true;
}

void ServeGroup(int socket, char* subPath, char* query, int /*port*/) {
  PageWriter out(socket);
  AgentSession session;
  PageQuery q;
  if (!BeginPage(out, session, q, query)) return;
  PageOid oid = TranslatePageOid(*session.tree(), subPath);
  if (oid.result <= 0) {
    SendErrorBlock(out, PageError::kUnknownIdentifier);
    return;
  }
  if (oid.numeric.empty()) {
    SendInternalError(out);
    return;
  }
  SendHeading(out, q, oid.symbolic);
  if (!WalkGroup(out, session, q, oid.numeric)) return;
  out.SendListingEnd(q);
}

DropletDescriptor descriptor = {
    kDropletVersion, 1 /* on demand */, -1 /* lifetime */, "/SNMP/GET", "Empty Field",
    nullptr /* init */, nullptr /* term */, ServeGroup, nullptr, nullptr};

}  // namespace

PARLANE_DROPLET_ENTRY(descriptor)
