// DiscoveryQuery.cpp: query field parsing for the discovery pages.
//
// Fields are split on "&" without copying more than one field at a time; the
// URL decoding and HTML escaping are the proxy's own conversions, wrapped
// here for std::string.
#include "DiscoveryQuery.h"

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "Proxy.h"
#include "snmpmessage.h"

namespace discovery {
namespace {

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

std::string UrlDecode(std::string_view text) {
  std::string in(text);
  std::vector<char> out(in.size() + 1, '\0');
  Proxy::HTML2PlainString(in.c_str(), out.data());
  return out.data();
}

// Digits after "timeout=": a value above 0, at most kMaxTimeout; 0 for none.
int ParseTimeout(std::string_view digits) {
  long value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
    if (value > kMaxTimeout) return kMaxTimeout;
  }
  return static_cast<int>(value);
}

void ApplyField(std::string_view field, DiscoveryQuery* query) {
  if (StartsWith(field, "Net=")) {
    query->hasNet = true;
    query->net = UrlDecode(field.substr(4));
  } else if (StartsWith(field, "detail=")) {
    query->lowDetail = field.substr(7) == "low";
  } else if (StartsWith(field, "timeout=")) {
    const int timeout = ParseTimeout(field.substr(8));
    if (timeout > 0) query->timeout = timeout;
  } else if (StartsWith(field, "usrProfile")) {
    query->profile = std::string(field);
  } else if (StartsWith(field, "Version=")) {
    query->probeV2c = ParseSnmpVersion(UrlDecode(field.substr(8))) == SnmpVersion::kV2c;
  }
}

}  // namespace

DiscoveryQuery ParseDiscoveryQuery(const char* query) {
  DiscoveryQuery result;
  if (query == nullptr) return result;
  std::string_view rest(query);
  // A query never holds a raw blank or line end; what follows one (the
  // " HTTP/1.1" of a request the proxy does not recognise as HTTP/1.0) is
  // not part of it.
  rest = rest.substr(0, rest.find_first_of(" \r\n"));
  while (!rest.empty()) {
    const size_t end = rest.find('&');
    ApplyField(rest.substr(0, end), &result);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return result;
}

std::string HtmlEscape(const std::string& text) {
  if (text.empty()) return text;
  std::vector<char> out(text.size() * 6 + 1, '\0');
  Proxy::Plain2HTMLDisplayString(text.c_str(), out.data());
  return out.data();
}

}  // namespace discovery
