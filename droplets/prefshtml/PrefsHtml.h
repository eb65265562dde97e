// What page droplets pass to the local services "GetHTMLHeader" and
// "GetHTMLFooter" of the droplet "ProxyPrefsHtml": the per-user HTML text sent
// after a page's <BODY> line (header) and before its </BODY> line (footer).
//
// The texts handed out are shared with the droplet and stay valid while it is
// loaded; callers must not change or free them.
#pragma once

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
