// What page droplets pass to the local services "GetHTMLHeader" and
// "GetHTMLFooter" of the droplet "ProxyPrefsHtml": the per-user HTML text sent
// after a page's <BODY> line (header) and before its </BODY> line (footer).
//
// The texts handed out are shared with the droplet and stay valid while it is
// loaded; callers must not change or free them. A text may hold the mark
// kMibUrlMark, which the page that sends it replaces (ExpandMibUrl).
#pragma once

#include <string>
#include <string_view>

// The longest header or footer text, without its terminator.
constexpr int kMaxHTMLPrefText = 2047;

// Request record of "GetHTMLHeader" / "GetHTMLFooter". The service fills the
// text it is asked for (header or footer) and error; the other text is left as
// it was.
struct HTMLRequestRecord {
  const char* header;   // out: the user's header, or null
  const char* footer;   // out: the user's footer, or null
  const char* profile;  // in: the page's "usrProfile" field (may be null)
  int error;            // out: 0, or -1 when the user has no such text
};

// Stands, in a header or footer, for the URL of the MIB browser page of the
// agent the page shows ("/SNMP/MIB?Host=...", escaped for an attribute), or
// of the start page "/" on pages that show no agent: a link of the header bar
// then leads to the agent being browsed.
inline constexpr std::string_view kMibUrlMark = "@MIB_URL@";

// text with every kMibUrlMark replaced by url.
inline std::string ExpandMibUrl(std::string_view text, std::string_view url) {
  std::string out;
  for (size_t at = text.find(kMibUrlMark); at != std::string_view::npos; at = text.find(kMibUrlMark)) {
    out.append(text.substr(0, at)).append(url);
    text.remove_prefix(at + kMibUrlMark.size());
  }
  return out.append(text);
}
