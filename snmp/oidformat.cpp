// oidformat.cpp: display texts of decoded SNMP values and the type names of
// the syntax codes.
//
// FormatValue builds the text in a local string in three steps (the value by
// its type, HTML escaping, the short form with its type prefix) and copies
// it out only within the caller's capacity; a cut never splits a UTF-8
// sequence or an HTML entity. Time ticks are read as 32-bit unsigned
// hundredths, so an uptime past 248 days (2^31 ticks and more) shows as such
// and never as negative days; a value printed signed ("-1") is taken modulo
// 2^32. Addresses are looked up with getnameinfo, which unlike
// gethostbyaddr is safe from many threads.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "oidtext.h"
#include "oidtree.h"

using oidtree_detail::CopyOut;
using oidtree_detail::ParseDecimal;

namespace {

// Indexed by syntax code; codes outside 1..17 are "Unknown".
char kTypeNames[][20] = {
    "Unknown",    "Object Identifier", "String",    "Integer",      "IP Address",
    "IP Address", "Counter",           "Gauge",     "TimeTicks",    "Arbitrary",
    "Null",       "Counter64",         "BitString", "NSAP Address", "Unsigned Integer",
    "Table",      "Unknown",           "String",
};
constexpr int kTypeNameCount = static_cast<int>(sizeof kTypeNames / sizeof kTypeNames[0]);

constexpr size_t kShortLength = 30;  // characters kept with withType
constexpr std::string_view kCutMark = "...";

std::string LookUpHostName(const unsigned char address[4]) {
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  std::memcpy(&peer.sin_addr, address, 4);
  char host[NI_MAXHOST];
  if (getnameinfo(reinterpret_cast<const sockaddr*>(&peer), sizeof peer, host, sizeof host,
                  nullptr, 0, NI_NAMEREQD) != 0) {
    return "";
  }
  return host;
}

std::atomic<OidHostNameLookup> gHostNameLookup{nullptr};

bool IsType(const char* type, const char* name) {
  return type != nullptr && std::strcmp(type, name) == 0;
}

// "IP Address" values are the four address bytes followed by a zero byte.
std::string AddressText(const char* value) {
  unsigned char bytes[4];
  std::memcpy(bytes, value, 4);
  const OidHostNameLookup lookup = gHostNameLookup.load();
  const std::string host = lookup != nullptr ? lookup(bytes) : LookUpHostName(bytes);
  if (!host.empty()) return host;
  char dotted[16];
  std::snprintf(dotted, sizeof dotted, "%hu.%hu.%hu.%hu", static_cast<unsigned short>(bytes[0]),
                static_cast<unsigned short>(bytes[1]), static_cast<unsigned short>(bytes[2]),
                static_cast<unsigned short>(bytes[3]));
  return dotted;
}

// Hundredths of a second as "D days, H:MM:SS.hh"; a text that is no 32-bit
// number (signed or unsigned) is shown as it is.
std::string TimeTicksText(const char* value) {
  int64_t number = 0;
  if (!ParseDecimal(std::string_view(value), &number)) return value;
  if (number < 0 && number >= std::numeric_limits<int32_t>::min()) number += int64_t{1} << 32;
  if (number < 0 || number > std::numeric_limits<uint32_t>::max()) return value;
  const auto ticks = static_cast<uint32_t>(number);
  const uint32_t seconds = ticks / 100;
  const uint32_t days = seconds / 86400;
  const uint32_t rest = seconds % 86400;
  const uint32_t hours = rest / 3600;
  const uint32_t minutes = rest % 3600 / 60;
  const uint32_t secs = rest % 60;
  const uint32_t hundredths = ticks % 100;
  char text[64];
  if (days > 1) {
    std::snprintf(text, sizeof text, "%u days, %u:%02u:%02u.%02u", days, hours, minutes, secs,
                  hundredths);
  } else if (days == 1) {
    std::snprintf(text, sizeof text, "1 day, %u:%02u:%02u.%02u", hours, minutes, secs, hundredths);
  } else {
    std::snprintf(text, sizeof text, "%u:%02u:%02u.%02u", hours, minutes, secs, hundredths);
  }
  return text;
}

std::string EnumerationText(const char* value, const OidNode& node) {
  int number = 0;
  if (!ParseDecimal(std::string_view(value), &number)) return value;
  const char* label = node.Enum2Val(number);
  return label != nullptr ? label : value;
}

// Step 1: the text of the value by its type name.
std::string ValueText(const SNMPAttributeValue& variable, const OidNode* node) {
  const char* value = variable.value;
  if (value == nullptr) return "";
  if (IsType(variable.type, "IP Address")) return AddressText(value);
  if (IsType(variable.type, "TimeTicks")) return TimeTicksText(value);
  if (IsType(variable.type, "String")) {
    std::string text = value;
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
  }
  if (IsType(variable.type, "Integer") && node != nullptr) return EnumerationText(value, *node);
  return value;
}

// Step 2: what Proxy::Plain2HTMLDisplayString writes.
std::string HtmlText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '"': out += "&quot;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      default: out += c;
    }
  }
  return out;
}

// A cut at length must not split an HTML entity: it moves back to its "&".
size_t EntitySafeCut(std::string_view text, size_t length, bool html) {
  if (!html) return length;
  const size_t amp = text.substr(0, length).rfind('&');
  if (amp == std::string_view::npos) return length;
  return text.find(';', amp) < length ? length : amp;
}

// Text cut to length (entity-safe, UTF-8-safe) with the cut mark appended.
std::string CutText(std::string_view text, size_t length, bool html) {
  const size_t cut = EntitySafeCut(text, Utf8CutLength(text, length), html);
  return std::string(text.substr(0, cut)) + std::string(kCutMark);
}

// Step 3: at most 30 characters, or up to the first line feed.
std::string ShortText(const std::string& text, bool html) {
  const size_t length = std::min({text.size(), kShortLength, text.find('\n')});
  return length == text.size() ? text : CutText(text, length, html);
}

}  // namespace

size_t Utf8CutLength(std::string_view text, size_t limit) {
  if (limit >= text.size()) return text.size();
  // Back over continuation bytes (10xxxxxx) to the first byte of a sequence.
  while (limit > 0 && (static_cast<unsigned char>(text[limit]) & 0xC0) == 0x80) --limit;
  return limit;
}

char* GetNumToSymTypeName(int code) {
  if (code < 0 || code >= kTypeNameCount) return kTypeNames[0];
  return kTypeNames[code];
}

void SetOidHostNameLookup(OidHostNameLookup lookup) { gHostNameLookup.store(lookup); }

char* OIDTree::FormatValue(SNMPAttributeValue* variable, char* out, int16_t* shownLength,
                           int16_t withType, int16_t html, OidNode* node) const {
  return FormatValue(variable, out, kOidTextSize, shownLength, withType, html, node);
}

char* OIDTree::FormatValue(SNMPAttributeValue* variable, char* out, size_t outSize,
                           int16_t* shownLength, int16_t withType, int16_t html,
                           OidNode* node) const {
  char* typeName = variable != nullptr && variable->type != nullptr ? variable->type
                                                                    : GetNumToSymTypeName(0);
  std::string text = variable != nullptr ? ValueText(*variable, node) : "";
  if (html != 0) text = HtmlText(text);
  std::string prefix;
  if (withType != 0) {
    text = ShortText(text, html != 0);
    prefix = std::string(typeName) + ": ";
  }
  if (out != nullptr && outSize > 0 && prefix.size() + text.size() >= outSize) {
    // Too long for the caller's buffer: keep what fits and mark the cut.
    const size_t room = outSize - 1;
    if (prefix.size() + kCutMark.size() <= room) {
      text = CutText(text, room - prefix.size() - kCutMark.size(), html != 0);
    } else {
      prefix.clear();
      text = std::string(kCutMark.substr(0, room));
    }
  }
  if (shownLength != nullptr) {
    *shownLength = static_cast<int16_t>(
        std::min<size_t>(text.size(), std::numeric_limits<int16_t>::max()));
  }
  if (out != nullptr) CopyOut(prefix + text, out, outSize);
  return typeName;
}
