// Trap records as JSON (see TrapJson.h).
#include "TrapJson.h"

#include <cstdio>
#include <vector>

#include "oidtree.h"

namespace {

constexpr const char* kEnterpriseSpecific = "enterpriseSpecific";

// The value of the record's field name; null when it has none.
const std::string* FieldOf(const TrapRecord& record, const char* name) {
  for (const auto& [field, value] : record) {
    if (field == name) return &value;
  }
  return nullptr;
}

std::string SymbolicOf(const OIDTree& tree, const std::string& numeric) {
  std::vector<char> symbolic(kOidTextSize, '\0');
  tree.NumToSymOID(numeric.c_str(), symbolic.data(), nullptr, 0, nullptr, nullptr);
  return symbolic[0] != '\0' ? symbolic.data() : numeric;
}

bool Continuation(unsigned char c, unsigned char low = 0x80, unsigned char high = 0xBF) {
  return c >= low && c <= high;
}

// The length of the well-formed UTF-8 sequence at text[at] (RFC 3629: no
// overlong forms, no surrogates, nothing above U+10FFFF); 0 when there is
// none.
size_t Utf8Length(std::string_view text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(at + i < text.size() ? text[at + i] : 0); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return Continuation(byte(1)) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
    const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
    return Continuation(byte(1), low, high) && Continuation(byte(2)) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
    return Continuation(byte(1), low, high) && Continuation(byte(2)) && Continuation(byte(3)) ? 4 : 0;
  }
  return 0;
}

}  // namespace

std::string TrapName(const TrapRecord& record, const OIDTree& tree) {
  if (const std::string* trapOid = FieldOf(record, "snmpTrapOID")) return SymbolicOf(tree, *trapOid);
  const std::string* generic = FieldOf(record, "generic-trap");
  if (generic == nullptr) return "";
  const std::string* enterprise = FieldOf(record, "enterprise");
  const std::string* specific = FieldOf(record, "specific-trap");
  if (*generic != kEnterpriseSpecific || enterprise == nullptr || specific == nullptr) return *generic;
  return SymbolicOf(tree, *enterprise + ".0." + *specific);
}

std::string JsonString(std::string_view text) {
  std::string json = "\"";
  for (size_t at = 0; at < text.size();) {
    const auto c = static_cast<unsigned char>(text[at]);
    const size_t length = Utf8Length(text, at);
    if (c == '"' || c == '\\') {
      json += '\\';
      json += static_cast<char>(c);
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      json += escaped;
    } else if (length == 0) {
      json += "\\ufffd";
    } else {
      json.append(text.substr(at, length));
    }
    at += length == 0 ? 1 : length;
  }
  return json + '"';
}

std::string TrapsJson(const std::vector<TrapRecord>& traps, const OIDTree& tree) {
  std::string json = "{\"traps\":[";
  for (size_t t = 0; t < traps.size(); ++t) {
    const TrapRecord& record = traps[t];
    if (t > 0) json += ',';
    json += "{\"version\":";
    json += FieldOf(record, "snmpTrapOID") != nullptr ? "\"2c\"" : "\"1\"";
    json += ",\"trap\":" + JsonString(TrapName(record, tree)) + ",\"fields\":[";
    for (size_t f = 0; f < record.size(); ++f) {
      if (f > 0) json += ',';
      json += "{\"name\":" + JsonString(record[f].first) + ",\"value\":" + JsonString(record[f].second) + '}';
    }
    json += "]}";
  }
  return json + "]}";
}

std::string ErrorJson(const std::string& error) { return "{\"error\":" + JsonString(error) + '}'; }
