// PageOutput: writing a MIB browser page to the browser: the page writer,
// the error blocks, the user's header and footer, and the link lines.
//
// Every text goes out through Proxy::SendString (straight to the socket in a
// process without a proxy); the writer remembers the first failed send (the
// browser has gone) so that a long walk can stop.
// Link and error texts are the browser's view of the agent: whatever comes
// from the agent or the query is escaped for HTML before it is written.
#pragma once

#include <string>

#include "PageQuery.h"

namespace snmppages {

// The first line of every page: values of agents are sent as their bytes,
// and the set form must send typed text back as UTF-8.
inline constexpr char kCharsetLine[] = "<META charset=\"utf-8\">\n";

class PageWriter {
 public:
  explicit PageWriter(int socket) : socket_(socket) {}

  int socket() const { return socket_; }
  // Sends text; false (and from then on Failed()) when the send failed.
  bool Send(const std::string& text);
  bool Send(const char* text);
  bool Sendf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  bool Failed() const { return failed_; }

  // The HTTP header of an HTML page, then kCharsetLine.
  void SendHtmlResponseHeader();
  // The user's header or footer ("GetHTMLHeader" / "GetHTMLFooter" with the
  // page's usrProfile field, its kMibUrlMark replaced by MibPageUrl);
  // nothing when the service gives none.
  void SendUserHeader(const PageQuery& query);
  void SendUserFooter(const PageQuery& query);
  // The end of a page: the user's footer and "</BODY>\n".
  void SendPageEnd(const PageQuery& query);
  // The end of a listing page: "</H4>\n\n<hr>\n", then SendPageEnd.
  void SendListingEnd(const PageQuery& query);

 private:
  int socket_;
  bool failed_ = false;
};

// The error blocks of the pages.
enum class PageError {
  kNoResources,        // no tree or no endpoint
  kUnknownHost,        // detail: the host
  kWalkRefused,        // detail: the error status word
  kUnknownIdentifier,
  kSendFailed,
  kTimeout,
  kUnknownValueType,   // detail: the type of a value to set
  kNotHexadecimal,     // detail: a value to set sent as hexadecimal
  kZeroByte,           // a value to set holds a zero byte
  kUnsupportedVersion, // detail: the query's Version field
};

// Sends the block of error; detail fills the "what" of the kinds that name
// one (it is escaped here). The block ends with "</ul><hr>\n</BODY>\n".
void SendErrorBlock(PageWriter& out, PageError error, const std::string& detail = "");

// The block of an agent that never answered: names the host (escaped here)
// and the time-out in seconds. Same frame and close as SendErrorBlock.
void SendNoResponseBlock(PageWriter& out, const std::string& host, int timeout);

// "<TITLE>SNMP Get</TITLE>\n<BODY>\n" and the internal error heading.
void SendInternalError(PageWriter& out);

// Link lines. numeric: the target's numeric identifier; label and value are
// written as given (escape them first). Each carries the page's fields on,
// the version of a version 2c page last.
enum class LinkStyle { kMibPage, kGroupPage };
std::string GroupLink(LinkStyle style, const PageQuery& q, const std::string& numeric,
                      const std::string& label, int count);
std::string VariableLink(LinkStyle style, const PageQuery& q, const std::string& numeric,
                         const std::string& label, const std::string& value);
// A table link of "/SNMP/GET"; closesPage selects the form used for a table
// written at the end of the walk.
std::string TableLink(const PageQuery& q, const std::string& numeric, const std::string& label,
                      int count, bool closesPage);
// A cell of the GET-ATTRS table page.
std::string TableCellLink(const PageQuery& q, const std::string& numeric, const std::string& value);

// "<IMG ALIGN=absbottom BORDER=0 SRC=/icons/other/<name>>".
std::string Icon(const char* name);

// The URL of the group list ("/SNMP/MIB") of the page's agent with all its
// fields, escaped for an attribute: what the header bar's MIB browser link
// leads to.
std::string MibPageUrl(const PageQuery& q);

// " at <host>" (escaped): what titles and headings add to name the agent a
// page shows; a version 2c page adds " (SNMPv2c)".
std::string AtAgent(const PageQuery& q);

}  // namespace snmppages
