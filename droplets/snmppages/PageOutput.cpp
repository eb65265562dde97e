// PageOutput: the page writer, error blocks, header and footer, link lines.
//
// The error blocks share one frame (heading with the NoAccess icon, problem,
// solution); the table below holds the three texts of each kind, so a block
// is one row here and one call at its use.
#include "PageOutput.h"

#include <cstdarg>
#include <cstring>

#include "AgentSession.h"
#include "PrefsHtml.h"
#include "Proxy.h"
#include "StringFormat.h"

namespace snmppages {

using orv::FormatString;

namespace {

// One row per PageError kind: the heading text, which is formatted with the escaped detail so that
// only rows whose text holds %s show it, then the problem and solution HTML. Each problem text
// ends with the "</ul>" that closes the list its heading opened.
struct ErrorTexts {
  PageError error;
  const char* what;  // a format with one %s for the kinds that take a detail
  const char* problem;
  const char* solution;
};

// Every PageError kind has a row. TextsOf matches rows on their error field, so the order of the
// rows does not matter.
const ErrorTexts kErrorTexts[] = {
    {PageError::kNoResources, "not enough resources",
     "<li> The system is unable to obtain a needed resource.\n </ul> <p>",
     "<li> Restart the application or report the problem.\n"},
    {PageError::kUnknownHost, "unknown host '%s'", "<li> The requested host name is unknown.\n </ul> <p>",
     "<li> Re-issue the operation using another host name.\n"},
    {PageError::kWalkRefused, "unable to walk the MIB [%s]",
     "<li> The requested agent does not allow to walk its MIB.\n </ul> <p>",
     "<li> Re-issue the operation using another community name.\n"},
    {PageError::kUnknownIdentifier, "unknown MIB OID",
     "<li> The requested MIB object identifier is unknown.\n </ul> <p>",
     "<li> Re-issue the operation using another MIB OID.\n"},
    {PageError::kSendFailed, "send error",
     "<li> The transport has not been able to deliver the request.\n </ul> <p>",
     "<li> Re-issue the operation using another host name.\n"},
    {PageError::kTimeout, "timeout",
     "<li> The answer has not been received within the expected time.\n </ul> <p>",
     "<li> Re-issue the operation or use a different community name.\n"},
    {PageError::kUnknownValueType, "unknown value type '%s'",
     "<li> The type of the value to set is not one the SNMP library can send.\n </ul> <p>",
     "<li> Re-issue the operation with one of the types Integer, String, Object Identifier, IP Address, "
     "Counter, Gauge, TimeTicks or Arbitrary.\n"},
    {PageError::kNotHexadecimal, "'%s' is not hexadecimal",
     "<li> A value sent in hexadecimal holds pairs of the digits 0-9 and A-F, which blanks or colons may "
     "separate.\n </ul> <p>",
     "<li> Re-issue the operation with the bytes of the value in hexadecimal.\n"},
    {PageError::kUnsupportedVersion, "SNMP version '%s' is not supported",
     "<li> The pages speak SNMP version 1 and version 2c.\n </ul> <p>",
     "<li> Re-issue the operation with Version=1 or Version=2c, or without a version (version 1).\n"},
    {PageError::kZeroByte, "value with a zero byte",
     "<li> The value holds a zero byte, which this gateway cannot send in a set.\n </ul> <p>",
     "<li> Set the value with another SNMP tool.\n"},
};

// A linear search over the rows. A value that matches no row gets the first row, the no-resources
// texts, so a block is still sent.
const ErrorTexts& TextsOf(PageError error) {
  for (const ErrorTexts& texts : kErrorTexts)
    if (texts.error == error) return texts;
  return kErrorTexts[0];
}

// Calls "GetHTMLHeader" or "GetHTMLFooter"; the text with its MIB browser
// links leading to this page's agent, or "" when the service gives none.
std::string UserText(const char* service, const PageQuery& query, bool header) {
  // A process without a proxy has no profile service, so the page simply goes without a user
  // header or footer.
  Proxy* proxy = GetProxy();
  if (proxy == nullptr) return "";
  HTMLRequestRecord record{nullptr, nullptr, query.profileField.c_str(), -1};
  // A failed call and an error set in the record both count as no text. The page then goes on
  // without the header or footer and does not fail.
  if (proxy->CallLocalService(service, &record, nullptr) != 0 || record.error != 0) return "";
  const char* text = header ? record.header : record.footer;
  // The MIB browser mark in the user's text is replaced by MibPageUrl of this query, so the header
  // bar leads back to the same agent, community and version.
  return text != nullptr ? ExpandMibUrl(text, MibPageUrl(query)) : "";
}

// The frame every error block shares; what, problem and solution are HTML.
void SendErrorFrame(PageWriter& out, const std::string& what, const std::string& problem,
                    const std::string& solution) {
  // The heading comes first, then the problem list, then the solution list. The last Send closes
  // the solution list and the body.
  out.Send("<H2> " + Icon("NoAccess.gif") + " SNMP error: ");
  out.Send(what);
  out.Send("</H2><H4></H2><H4><hr><br>");
  out.Send("<b> " + Icon("SmilingBomb.gif") + " Problem: </b>  <ul>\n");
  out.Send(problem);
  out.Send("<br><b> " + Icon("Remember.gif") + " Solution: </b> <ul>\n");
  out.Send(solution);
  out.Send("</ul><hr>\n</BODY>\n");
}

}  // namespace

bool PageWriter::Send(const char* text) {
  // Null or empty text sends nothing and reports the current state. Once a send has failed nothing
  // more goes out, so a walk that checks Failed() can stop early.
  if (failed_ || text == nullptr || *text == '\0') return !failed_;
  // Without a proxy (tools, tests) the text goes to the socket directly.
  Proxy* proxy = GetProxy();
  const int length = static_cast<int>(std::strlen(text));
  // On the proxy path a send succeeds when SendString returns 0. On the direct path sendstring
  // must write the whole length, so a short write counts as a failure.
  const bool sent =
      proxy != nullptr ? proxy->SendString(socket_, text) == 0 : sendstring(socket_, text, length) == length;
  if (!sent) failed_ = true;
  return !failed_;
}

bool PageWriter::Send(const std::string& text) { return Send(text.c_str()); }

// The arguments are formatted into one string before going through Send, so a formatted text that
// comes out empty sends nothing.
bool PageWriter::Sendf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = orv::FormatStringV(format, args);
  va_end(args);
  return Send(text);
}

void PageWriter::SendHtmlResponseHeader() {
  // Without a proxy no HTTP header is written, and the page starts at the charset line.
  if (Proxy* proxy = GetProxy()) proxy->SendHTTPResponseHeader(socket_, MIME_TEXT_HTML);
  Send(kCharsetLine);
}

void PageWriter::SendUserHeader(const PageQuery& query) { Send(UserText("GetHTMLHeader", query, true)); }

void PageWriter::SendUserFooter(const PageQuery& query) { Send(UserText("GetHTMLFooter", query, false)); }

// The footer goes before the closing body tag, so the user's footer lands inside the page body.
void PageWriter::SendPageEnd(const PageQuery& query) {
  SendUserFooter(query);
  Send("</BODY>\n");
}

void PageWriter::SendListingEnd(const PageQuery& query) {
  // This first closes the heading block that the listing pages keep open around their lines, then
  // ends the page as any other.
  Send("</H4>\n\n<hr>\n");
  SendPageEnd(query);
}

void SendErrorBlock(PageWriter& out, PageError error, const std::string& detail) {
  const ErrorTexts& texts = TextsOf(error);
  // The detail is escaped before formatting. For a kind whose text has no %s the extra argument is
  // ignored, so a detail passed there changes nothing.
  SendErrorFrame(out, FormatString(texts.what, EscapeHtml(detail).c_str()), texts.problem, texts.solution);
}

void SendNoResponseBlock(PageWriter& out, const std::string& host, int timeout) {
  // The host is escaped once and shown in both the heading and the problem. For example, host h
  // with timeout 10 gives the heading "no response from h within 10 s".
  const std::string agent = EscapeHtml(host);
  SendErrorFrame(out, FormatString("no response from %s within %d s", agent.c_str(), timeout),
                 FormatString("<li> No SNMP agent answered at %s (UDP port %d) within the time-out of %d s,\n"
                              "though the request was sent again.\n </ul> <p>",
                              agent.c_str(), kAgentPort, timeout),
                 // Short lines: the group list shows the block inside <PRE>.
                 "<li> Check that an SNMP agent runs on that host and knows the community given\n"
                 "(an SNMP version 1 agent does not answer a community it does not know).\n"
                 "<li> A slow agent needs a longer time-out.\n");
}

void SendInternalError(PageWriter& out) {
  // Writes a minimal page of its own (title, heading, closing body) without the error frame or the
  // user's header and footer.
  out.Send("<TITLE>SNMP Get</TITLE>\n<BODY>\n");
  out.Send("<H2> Internal Error !!! </H2>\n</BODY>\n");
}

std::string Icon(const char* name) {
  // name is inserted unescaped; the callers here pass only fixed icon file names.
  return FormatString("<IMG ALIGN=absbottom BORDER=0 SRC=/icons/other/%s>", name);
}

// hostLink and communityLink hold the query's own text, escaped. For example, host h, community
// public, full detail, timeout 10, the default profile and version 2c give
// "/SNMP/MIB?Host=h&Community=public&detail=high&timeout=10&usrProfile=default&Version=2c". For
// version 1 the URL ends after the profile field.
std::string MibPageUrl(const PageQuery& q) {
  return FormatString("/SNMP/MIB?Host=%s&Community=%s&%s&timeout=%d&%s%s", q.hostLink.c_str(),
                      q.communityLink.c_str(), q.DetailField(), q.timeout, q.profileLink.c_str(),
                      q.VersionField().c_str());
}

std::string AtAgent(const PageQuery& q) {
  // For example, host h on a version 2c page gives " at h (SNMPv2c)", and on a version 1 page only
  // " at h".
  return " at " + EscapeHtml(q.host) + (q.IsV2c() ? " (SNMPv2c)" : "");
}

std::string GroupLink(LinkStyle style, const PageQuery& q, const std::string& numeric, const std::string& label,
                      int count) {
  // The two styles differ only in the space between the folder icon and the label: the MIB page
  // form has one and the group page form has none.
  const char* format =
      style == LinkStyle::kMibPage
          ? "<A HREF=\"/SNMP/GET/%s?Host=%s&Community=%s&%s&timeout=%d&%s%s\"><IMG ALIGN=absbottom BORDER=0 "
            "SRC=/icons/other/TinyFolder.gif> %s</A> [%d elements]\n"
          : "<A HREF=\"/SNMP/GET/%s?Host=%s&Community=%s&%s&timeout=%d&%s%s\"><IMG ALIGN=absbottom BORDER=0 "
            "SRC=/icons/other/TinyFolder.gif>%s</A> [%d elements]\n";
  // Only numeric is escaped here; label goes in as given, so the caller must escape it. The fields
  // follow the order of MibPageUrl, with the version last.
  return FormatString(format, EscapeHtml(numeric).c_str(), q.hostLink.c_str(), q.communityLink.c_str(),
                      q.DetailField(), q.timeout, q.profileLink.c_str(), q.VersionField().c_str(), label.c_str(),
                      count);
}

std::string VariableLink(LinkStyle style, const PageQuery& q, const std::string& numeric, const std::string& label,
                         const std::string& value) {
  // The same pair of forms as GroupLink, but pointing to GET-ATTRS, with a document icon and the
  // value in brackets instead of a count.
  const char* format =
      style == LinkStyle::kMibPage
          ? "<A HREF=\"/SNMP/GET-ATTRS/%s?Host=%s&Community=%s&%s&timeout=%d&%s%s\"><IMG ALIGN=absbottom BORDER=0 "
            "SRC=/icons/other/TinyDocument.gif> %s</A> [%s]\n"
          : "<A HREF=\"/SNMP/GET-ATTRS/%s?Host=%s&Community=%s&%s&timeout=%d&%s%s\"><IMG ALIGN=absbottom BORDER=0 "
            "SRC=/icons/other/TinyDocument.gif>%s</A> [%s]\n";
  return FormatString(format, EscapeHtml(numeric).c_str(), q.hostLink.c_str(), q.communityLink.c_str(),
                      q.DetailField(), q.timeout, q.profileLink.c_str(), q.VersionField().c_str(), label.c_str(),
                      value.c_str());
}

std::string TableLink(const PageQuery& q, const std::string& numeric, const std::string& label, int count,
                      bool closesPage) {
  // Both forms carry the same fields and differ only in where Table=1 sits: after Host when the
  // table closes the page, after Community otherwise.
  if (closesPage)
    return FormatString(
        "<A HREF=\"/SNMP/GET-ATTRS/%s?Host=%s&Table=1&Community=%s&%s&timeout=%d&%s%s\"><IMG ALIGN=absbottom "
        "BORDER=0 SRC=/icons/other/TinyFolder.gif>%s</A> [%d elements]\n",
        EscapeHtml(numeric).c_str(), q.hostLink.c_str(), q.communityLink.c_str(), q.DetailField(), q.timeout,
        q.profileLink.c_str(), q.VersionField().c_str(), label.c_str(), count);
  return FormatString(
      "<A HREF=\"/SNMP/GET-ATTRS/%s?Host=%s&Community=%s&Table=1&%s&timeout=%d&%s%s\"><IMG ALIGN=absbottom "
      "BORDER=0 SRC=/icons/other/TinyFolder.gif>%s</A> [%d elements]\n",
      EscapeHtml(numeric).c_str(), q.hostLink.c_str(), q.communityLink.c_str(), q.DetailField(), q.timeout,
      q.profileLink.c_str(), q.VersionField().c_str(), label.c_str(), count);
}

std::string TableCellLink(const PageQuery& q, const std::string& numeric, const std::string& value) {
  // The value is written as given, so the caller escapes it. The version field, which is empty for
  // version 1, follows the timeout directly.
  return FormatString("<TD><A HREF=\"/SNMP/GET-ATTRS/%s?Host=%s&Community=%s&%s&timeout=%d%s\">%s</A></TD>\n",
                      EscapeHtml(numeric).c_str(), q.hostLink.c_str(), q.communityLink.c_str(), q.DetailField(),
                      q.timeout, q.VersionField().c_str(), value.c_str());
}

}  // namespace snmppages
