// PageQuery: parsing of the page query and the HTML escaping shared by the
// pages. A field is recognised by how it begins ("Host", "Community",
// "detail=", "timeout=", "usrProfile", "Table", "Value", "Type", "Encoding",
// "Version"); the last
// occurrence of a field wins, unknown fields are ignored.
#include "PageQuery.h"

#include <unistd.h>

#include <charconv>
#include <cstring>
#include <string_view>
#include <vector>

#include "Proxy.h"

namespace snmppages {
namespace {

// substr clamps to the text's length, so a text shorter than the prefix compares unequal instead
// of throwing.
bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The text after "name=" when field begins with it, else the empty text.
std::string_view ValueAfter(std::string_view field, std::string_view nameWithEquals) {
  // A field that has the name but no "=", such as "Host" alone, gives the empty value.
  if (!StartsWith(field, nameWithEquals)) return {};
  return field.substr(nameWithEquals.size());
}

int ParseTimeout(std::string_view text) {
  int seconds = 0;
  // from_chars reads the leading digits and the end is not checked, so "15s" gives 15. No digits,
  // a value out of range, 0 or a negative number all give kDefaultTimeout.
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  (void)end;
  return error == std::errc() && seconds > 0 ? seconds : kDefaultTimeout;
}

void ReadField(std::string_view field, PageQuery& q) {
  // Fields are told apart by prefix in this order, so "Hostname=x" is read as a Host field with an
  // empty value. Each match overwrites what an earlier field of the same kind set.
  if (StartsWith(field, "Host")) {
    q.hostLink = EscapeHtml(std::string(ValueAfter(field, "Host=")));
    q.host = DecodeFormText(std::string(ValueAfter(field, "Host=")));
  } else if (StartsWith(field, "Community")) {
    q.communityLink = EscapeHtml(std::string(ValueAfter(field, "Community=")));
    q.community = DecodeFormText(std::string(ValueAfter(field, "Community=")));
  } else if (StartsWith(field, "detail=")) {
    q.lowDetail = field.substr(7) == "low";
  } else if (StartsWith(field, "timeout=")) {
    q.timeout = ParseTimeout(field.substr(8));
  } else if (StartsWith(field, "usrProfile")) {
    q.profileField = std::string(field);
  } else if (StartsWith(field, "Table")) {
    q.table = true;
  } else if (StartsWith(field, "Value")) {
    q.hasValue = true;
    q.value = DecodeFormText(std::string(ValueAfter(field, "Value=")));
  } else if (StartsWith(field, "Type")) {
    q.type = DecodeFormText(std::string(ValueAfter(field, "Type=")));
  } else if (StartsWith(field, "Encoding")) {
    q.hexValue = ValueAfter(field, "Encoding=") == "hex";
  } else if (StartsWith(field, "Version")) {
    // An unknown version leaves the page at version 1 and keeps the text for BeginPage's error
    // block. A later valid Version field clears it again.
    const std::string text = DecodeFormText(std::string(ValueAfter(field, "Version=")));
    const std::optional<SnmpVersion> version = ParseSnmpVersion(text);
    q.version = version.value_or(SnmpVersion::kV1);
    q.unsupportedVersion = version ? std::nullopt : std::optional<std::string>(text);
  }
}

}  // namespace

PageQuery ParsePageQuery(const char* query, const std::string& defaultHost) {
  PageQuery q;
  q.community = kDefaultCommunity;
  q.communityLink = kDefaultCommunity;
  q.profileField = kDefaultProfileField;
  bool hostGiven = false;
  // Only the part before the first blank is read, so a trailing protocol name is dropped. Empty
  // fields from "&&" match no prefix and are skipped.
  const std::string text = UrlPart(query);
  std::string_view rest = text;
  while (!rest.empty()) {
    size_t amp = rest.find('&');
    std::string_view field = rest.substr(0, amp);
    // A Host field counts as given even when its value is empty, and then the default host is not
    // used.
    if (StartsWith(field, "Host")) hostGiven = true;
    ReadField(field, q);
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  if (!hostGiven) {
    q.host = defaultHost;
    q.hostLink = EscapeHtml(defaultHost);
  }
  // This is escaped once, after the loop, from the last profile field or from the default when
  // none came.
  q.profileLink = EscapeHtml(q.profileField);
  return q;
}

std::string PageQuery::VersionField() const {
  return IsV2c() ? std::string("&Version=") + SnmpVersionName(version) : std::string();
}

std::string UrlPart(const char* text) {
  if (text == nullptr) return {};
  // For example, "Host=h HTTP/1.1" gives "Host=h".
  return std::string(text, std::strcspn(text, " \r\n"));
}

std::string DecodeFormText(const std::string& text) {
  // Decoding never makes a text longer.
  std::vector<char> out(text.size() + 1, '\0');
  Proxy::HTML2PlainString(text.c_str(), out.data());
  return std::string(out.data());
}

std::string EscapeHtml(const std::string& text) {
  if (text.empty()) return {};
  // Each byte becomes at most six ("&quot;").
  std::vector<char> out(6 * text.size() + 1, '\0');
  Proxy::Plain2HTMLDisplayString(text.c_str(), out.data());
  return std::string(out.data());
}

std::string LocalHostName() {
  char name[256] = {};
  // The buffer is zeroed and one byte is held back, so a truncated name still ends in a zero. A
  // failed call gives "localhost".
  if (gethostname(name, sizeof name - 1) != 0) return "localhost";
  return name;
}

}  // namespace snmppages
