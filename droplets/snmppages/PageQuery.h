// PageQuery: the query fields of the MIB browser pages ("/SNMP/MIB",
// "/SNMP/GET", "/SNMP/GET-ATTRS") and the texts their links carry.
//
// Fields are separated by "&" and recognised by their beginning. Each value
// is kept twice: decoded (URL form decoding) for talking to the agent, and as
// it arrived, escaped for HTML, for the links that carry it on, so a link
// hands the next page exactly what this page was given and no query text can
// break out of an attribute.
//
// "Version" chooses the SNMP version the page speaks to the agent: absent or
// "1" is version 1, and then nothing of the page differs from a page without
// the field; "2c" is version 2c, which every link and form of the page
// carries on (VersionField).
#pragma once

#include <optional>
#include <string>

#include "snmpmessage.h"

namespace snmppages {

inline constexpr int kDefaultTimeout = 10;
inline constexpr char kDefaultCommunity[] = "public";
inline constexpr char kDefaultProfileField[] = "usrProfile=default";

struct PageQuery {
  std::string host;            // decoded host; empty when the query names none
  std::string community;       // decoded community ("public" by default)
  bool lowDetail = false;      // "detail=low": no icons in headings
  int timeout = kDefaultTimeout;  // seconds, always above 0
  std::string profileField;    // the whole "usrProfile=..." field as it arrived
  bool table = false;          // "Table" present
  bool hasValue = false;       // "Value=" present
  std::string value;           // decoded value to set
  std::string type;            // decoded type name of the value
  bool hexValue = false;       // "Encoding=hex": value is the bytes in hexadecimal
  SnmpVersion version = SnmpVersion::kV1;  // "Version" (ParseSnmpVersion)
  // The decoded "Version" field when it names no version the pages speak.
  std::optional<std::string> unsupportedVersion;

  // Texts for links and forms, already escaped for HTML.
  std::string hostLink;        // the host field as it arrived
  std::string communityLink;   // the community field as it arrived
  std::string profileLink;     // profileField

  // "detail=low" or "detail=high".
  const char* DetailField() const { return lowDetail ? "detail=low" : "detail=high"; }
  bool IsV2c() const { return version == SnmpVersion::kV2c; }
  // "&Version=2c" for version 2c; "" for version 1, whose links carry no
  // version.
  std::string VersionField() const;
};

// Reads the query (may be null). defaultHost is used, and carried in links,
// when the query has no "Host" field.
PageQuery ParsePageQuery(const char* query, const std::string& defaultHost);

// The URL part of a sub-path or query as the proxy hands it over: the text
// up to the first blank, carriage return or line feed. Only " HTTP/1.0" is
// taken off the request line before a droplet is called, so the query of a
// browser's "GET /SNMP/MIB?Host=h HTTP/1.1" arrives as "Host=h HTTP/1.1".
// Null gives the empty text.
std::string UrlPart(const char* text);

// URL form decoding (Proxy::HTML2PlainString) into a string.
std::string DecodeFormText(const std::string& text);

// Escapes '"', '<', '>' and '&' for HTML text and attribute values.
std::string EscapeHtml(const std::string& text);

// The host name of this machine, the default agent of the pages.
std::string LocalHostName();

}  // namespace snmppages
