// DiscoveryQuery.h: the query fields of "/SNMP/DISCOVERY" and
// "/SNMP/VRML_DISC", read field by field ("&"), each recognised by how it
// begins.
//
// "Net" is the text after "Net=", URL-decoded so that it compares with the
// network names of the preference and configuration files. The time-out is
// kept between 1 second and one hour so that a query cannot hold a worker
// for days; anything not above 0 keeps the default of 10. "Version=2c" has
// the scan probe in version 2c as well (any other version: version 1 only).
#pragma once

#include <string>

namespace discovery {

constexpr int kDefaultTimeout = 10;
constexpr int kMaxTimeout = 3600;

struct DiscoveryQuery {
  bool hasNet = false;
  std::string net;                            // decoded text after "Net="
  bool lowDetail = false;                     // "detail=low"
  int timeout = kDefaultTimeout;              // seconds
  std::string profile = "usrProfile=default";  // the whole "usrProfile" field
  bool probeV2c = false;                      // "Version=2c"

  // "detail=low" or "detail=high", the field the links carry.
  const char* DetailField() const { return lowDetail ? "detail=low" : "detail=high"; }
  // "&Version=2c" when the scan probes in version 2c, else "": what the
  // links to other networks carry on.
  const char* VersionField() const { return probeV2c ? "&Version=2c" : ""; }
};

// Reads the fields of query (null or empty: all defaults) up to its first
// blank or line end. Unknown fields are ignored; a repeated field takes its
// last value.
DiscoveryQuery ParseDiscoveryQuery(const char* query);

// text with '"', '<', '>' and '&' written as HTML entities, for echoing
// request texts into a page.
std::string HtmlEscape(const std::string& text);

}  // namespace discovery
