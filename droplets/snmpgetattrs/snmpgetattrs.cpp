// Droplet "/SNMP/GET-ATTRS": one variable of an agent with its description
// and a form that sets it (only its value when the MIB data says it is
// read-only), or (with "Table") a whole SNMP table as an HTML table whose
// cells link to their variables.
//
// With "Value" the page first sets the variable (its type from "Type", or
// the tree's type when the query names none; with "Encoding=hex" the value is
// hexadecimal for the bytes to set) and then shows the value the agent
// answered, so a set and a get show the same page. The form shows a string as
// text or in hexadecimal as OctetText.h decides, so sending it unchanged sets
// the same bytes again. A time-out is retried once; an SNMP error status is
// shown with the message's error page. In version 2c ("Version=2c", which
// the form carries on) a variable the agent does not have shows the
// exception it answered, and the table is walked with get-bulk.
#include <optional>
#include <string>

#include "DropletApi.h"
#include "MibListing.h"
#include "MibWalk.h"
#include "OctetText.h"
#include "PageSteps.h"
#include "TableLayout.h"

namespace {

using namespace snmppages;

constexpr int kInputSize = 48;

void SendHeading(PageWriter& out, const PageQuery& q, const std::string& symbolic) {
  out.SendUserHeader(q);
  const std::string name = EscapeHtml(symbolic) + AtAgent(q);
  if (q.lowDetail)
    out.Sendf("<H2> %s </H2>", name.c_str());
  else
    out.Sendf("<H2> %s %s </H2>", Icon("Keyb.gif").c_str(), name.c_str());
  out.Send("<hr>\n");
}

// Reports an exchange that did not end in an answer. True when the page has
// ended.
bool ReportFailure(PageWriter& out, AgentSession& session, const PageQuery& q, Exchange result) {
  switch (result) {
    case Exchange::kOk:
    case Exchange::kEndOfMibView:
      return false;
    case Exchange::kSendFailed:
      SendErrorBlock(out, PageError::kSendFailed);
      return true;
    case Exchange::kTimeout:
      SendErrorBlock(out, PageError::kTimeout);
      return true;
    case Exchange::kBuildFailed:
    case Exchange::kErrorStatus:
      session.message().HandleSNMPError(out.socket());
      out.SendPageEnd(q);
      return true;
  }
  return true;
}

void SendValueInput(PageWriter& out, const std::string& value, const std::string& typeName) {
  out.Sendf("<input type=text name=Value size=%d value=\"%s\"> [%s]<br>\n", kInputSize, EscapeHtml(value).c_str(),
            EscapeHtml(typeName).c_str());
}

void SendSelection(PageWriter& out, const OidEnumTable& labels, const std::string& current) {
  out.Send("<select name=Value>\n");
  for (int i = 0; i < labels.Count(); ++i) {
    const std::string label = labels.LabelAt(i);
    const char* format = label == current ? "<option selected value=\"%d\">%s\n" : "<option value=\"%d\">%s\n";
    out.Sendf(format, labels.ValueAt(i), EscapeHtml(label).c_str());
  }
  out.Send("<select><br>\n");
}

bool HasLabels(const OidNode* node) {
  return node != nullptr && node->GetEnumerations() != nullptr && node->GetEnumerations()->Count() > 0;
}

// The value input of a string: its bytes as text when the form can carry
// them back unchanged, else in hexadecimal with the field that has the page
// read them back as such.
void SendStringInput(PageWriter& out, const std::string& octets, const std::string& typeName) {
  if (FormKeepsText(octets)) {
    SendValueInput(out, octets, typeName);
    return;
  }
  out.Send("<input type=hidden name=Encoding value=hex>\n");
  SendValueInput(out, HexOfBytes(octets), typeName + " in hexadecimal");
}

void SendSetForm(PageWriter& out, const PageQuery& q, const OIDTree& tree, const SNMPMessage& message,
                 SNMPAttributeValue& variable, OidNode* node) {
  std::string typeName;
  const std::string shown = DisplayValue(tree, message, variable, node, false, &typeName);
  out.Sendf("<FORM action=/SNMP/GET-ATTRS/%s method=GET>\n", EscapeHtml(variable.name).c_str());
  out.Sendf("<input type=hidden name=Type value=\"%s\"><br>\n", EscapeHtml(typeName).c_str());
  out.Sendf("<input type=hidden name=Host value=\"%s\"><br>\n", EscapeHtml(q.host).c_str());
  if (q.IsV2c()) out.Sendf("<input type=hidden name=Version value=\"%s\">\n", SnmpVersionName(q.version));
  const std::optional<std::string> octets = PageOctets(message, variable, node);
  if (typeName == "TimeTicks" || typeName == "IP Address")
    SendValueInput(out, shown, typeName);
  else if (HasLabels(node))
    SendSelection(out, *node->GetEnumerations(), shown);
  else if (octets)
    SendStringInput(out, *octets, typeName);
  else
    SendValueInput(out, variable.value != nullptr ? variable.value : "", typeName);
  out.Sendf("<input type=input name=Community size=%d value=\"%s\"> Community Name<br>\n", kInputSize,
            EscapeHtml(q.community).c_str());
  out.Send("<p><input type=reset value=\"Reset Value\"><input type=submit value=\"Set Value\">\n");
  out.Send("</FORM> </H4> \n");
}

// The value of a variable that the MIB data says cannot be set, instead of
// the form.
void SendReadOnlyValue(PageWriter& out, const OIDTree& tree, const SNMPMessage& message,
                       SNMPAttributeValue& variable, OidNode* node) {
  std::string typeName;
  const std::string shown = DisplayValue(tree, message, variable, node, false, &typeName);
  const std::optional<std::string> octets = PageOctets(message, variable, node);
  if (octets && !ShowsAsText(*octets)) typeName += " in hexadecimal";
  out.Sendf("<p><TT>%s</TT> [%s]<br>\n", EscapeHtml(shown).c_str(), EscapeHtml(typeName).c_str());
  out.Send("Read-only: the MIB gives this variable no write access.\n</H4> \n");
}

// What a version 2c agent answered instead of a value, with what it means.
void SendException(PageWriter& out, const SNMPAttributeValue& variable) {
  const std::string word = variable.type != nullptr ? variable.type : "";
  const char* meaning = "the agent has no variable at or after this name";
  if (word == "noSuchObject") meaning = "the agent has no such object, or does not show it to this community";
  if (word == "noSuchInstance") meaning = "the agent has no such instance of the object";
  out.Sendf("<p><TT>%s</TT>: %s.<br>\n</H4> \n", EscapeHtml(word).c_str(), meaning);
}

// Sets the variable to the query's value. nullopt when the page has ended
// with an error block before or instead of the exchange.
std::optional<Exchange> SetFromQuery(PageWriter& out, AgentSession& session, const PageQuery& q,
                                     const PageOid& oid) {
  const std::string type = q.type.empty() ? GetNumToSymTypeName(oid.result) : q.type;
  std::string value = q.value;
  if (q.hexValue) {
    const std::optional<std::string> bytes = BytesOfHex(q.value);
    if (!bytes) {
      SendErrorBlock(out, PageError::kNotHexadecimal, q.value);
      return std::nullopt;
    }
    if (bytes->find('\0') != std::string::npos) {
      // The message carries values as zero-terminated texts.
      SendErrorBlock(out, PageError::kZeroByte);
      return std::nullopt;
    }
    value = *bytes;
  }
  const Exchange result = session.Set(oid.numeric, value, type);
  if (result == Exchange::kBuildFailed && session.message().GetErrStatus() == 0) {
    // The type is none the message can send: its error page would say "no error".
    SendErrorBlock(out, PageError::kUnknownValueType, type);
    return std::nullopt;
  }
  return result;
}

// "sysLocation.0 set to 'lab'": the value the agent answered to the set.
void SendSetConfirmation(PageWriter& out, const OIDTree& tree, const SNMPMessage& message,
                         SNMPAttributeValue& variable, const PageOid& answered) {
  const std::string shown = EscapeHtml(DisplayValue(tree, message, variable, answered.node, false));
  const std::string name = EscapeHtml(answered.symbolic);
  const std::optional<std::string> octets = PageOctets(message, variable, answered.node);
  if (octets && !ShowsAsText(*octets))
    out.Sendf("<P><B>%s set to %s (hexadecimal)</B></P>\n", name.c_str(), shown.c_str());
  else
    out.Sendf("<P><B>%s set to '%s'</B></P>\n", name.c_str(), shown.c_str());
}

void ServeVariable(PageWriter& out, AgentSession& session, const PageQuery& q, const PageOid& oid) {
  const std::optional<Exchange> result = q.hasValue ? SetFromQuery(out, session, q, oid) : session.Get(oid.numeric);
  if (!result || ReportFailure(out, session, q, *result)) return;
  const OIDTree& tree = *session.tree();
  const SNMPMessage& message = session.message();
  SNMPAttributeValue& variable = session.message().GetAttributes()[0];
  if (variable.name == nullptr) {
    out.SendPageEnd(q);
    return;
  }
  const PageOid answered = TranslatePageOid(tree, variable.name);
  SendHeading(out, q, answered.symbolic);
  if (q.hasValue) SendSetConfirmation(out, tree, message, variable, answered);
  out.Send("<H4>\n");
  if (answered.description != nullptr) out.Send("<H4>" + WrapDescription(answered.description) + "\n");
  if (SNMPMessage::IsException(variable))
    SendException(out, variable);
  else if (answered.node != nullptr && !answered.node->MayBeSet())
    SendReadOnlyValue(out, tree, message, variable, answered.node);
  else
    SendSetForm(out, q, tree, message, variable, answered.node);
  out.SendPageEnd(q);
}

void ServeTable(PageWriter& out, AgentSession& session, const PageQuery& q, const PageOid& oid) {
  const OIDTree& tree = *session.tree();
  SNMPTableIdx layout;
  MibWalk walk(session, oid.numeric);
  std::string previous;
  for (;;) {
    SNMPAttributeValue* variable = nullptr;
    Exchange result = walk.Next(&variable);
    // The end of the agent's MIB.
    if (result == Exchange::kErrorStatus || result == Exchange::kEndOfMibView) break;
    if (ReportFailure(out, session, q, result)) return;
    if (variable->name == nullptr) break;
    std::string name = variable->name;
    if (!IsUnderOid(name, oid.numeric) || !OidFollows(previous, name)) break;
    OidNode* node = nullptr;
    const std::string symbolic = SymbolicName(tree, name, nullptr, &node);
    layout.AddCell(symbolic, name, DisplayValue(tree, session.message(), *variable, node, false));
    previous = name;
  }
  SendHeading(out, q, oid.symbolic);
  out.Send(layout.Render(q));
  out.SendPageEnd(q);
}

void ServeAttributes(int socket, char* subPath, char* query, int /*port*/) {
  PageWriter out(socket);
  AgentSession session;
  PageQuery q;
  if (!BeginPage(out, session, q, query)) return;
  if (UrlPart(subPath).empty()) {
    SendInternalError(out);
    return;
  }
  PageOid oid = TranslatePageOid(*session.tree(), subPath);
  if (oid.result <= 0) {
    SendErrorBlock(out, PageError::kUnknownIdentifier);
    return;
  }
  out.Sendf("<TITLE>SNMP Get [%s]%s</TITLE>\n<BODY>\n", EscapeHtml(oid.symbolic).c_str(), AtAgent(q).c_str());
  if (q.table)
    ServeTable(out, session, q, oid);
  else
    ServeVariable(out, session, q, oid);
}

DropletDescriptor descriptor = {
    kDropletVersion, 1 /* on demand */, -1 /* lifetime */, "/SNMP/GET-ATTRS", "Empty Field",
    nullptr /* init */, nullptr /* term */, ServeAttributes, nullptr, nullptr};

}  // namespace

PARLANE_DROPLET_ENTRY(descriptor)
