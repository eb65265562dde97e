// snmpbuild.cpp: the value notation text of get, get-next and set requests.
//
// A request is written as '(version 0, community <hex>, data (<pdu>
// (request-id <n>, error-status 0, error-index 0, variable-bindings
// (VarBind (...), ...))))' and then encoded by the toolkit. Every piece of
// text that comes from a caller (names, values, the community) is checked
// against what its type allows before it joins the text, so a value can
// never add bindings or change the message's structure: names and object
// identifiers are digits and dots, numbers are whole decimal numbers in
// range, octet values become hexadecimal. Counter, Gauge and TimeTicks are
// read as unsigned 32-bit numbers and written signed, as the toolkit's
// INTEGER holds them (3000000000 is written -1294967296). A build that
// fails keeps one sentence saying why (GetBuildProblem), worded for the
// person who typed the value, since the batch replies show it to them.
// Version 2c requests have the same shape with 'version 1'; get-bulk writes
// non-repeaters and max-repetitions where the others write the error status
// and index.
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "snmpdetail.h"
#include "snmpmessage.h"

using snmp_detail::Counter64Hex;
using snmp_detail::ParseInt64;
using snmp_detail::ParseWord32;
using snmp_detail::PlainToHex;

namespace {

// A request text longer than this cannot encode into one datagram.
constexpr size_t kMaxRequestText = 4 * static_cast<size_t>(SNMPMessage::kMaxDatagram);
constexpr int kStringSyntax = 2;
const char kEmptyOctets[] = "\"\"";  // how value notation writes an empty octet string

std::atomic<SnmpHostResolver> gHostResolver{nullptr};

bool ResolveWithSystem(const char* host, unsigned char address[4]) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* list = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &list) != 0 || list == nullptr) return false;
  std::memcpy(address, &reinterpret_cast<const sockaddr_in*>(list->ai_addr)->sin_addr, 4);
  freeaddrinfo(list);
  return true;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsHexDigit(char c) {
  return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Digits and dots, starting and ending with a digit, no empty component.
bool IsNumericOid(std::string_view text) {
  if (text.empty() || !IsDigit(text.front()) || !IsDigit(text.back())) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (IsDigit(text[i])) continue;
    if (text[i] != '.' || text[i + 1] == '.') return false;
  }
  return true;
}

// A caller's text as the log shows it: at most 64 characters, control
// characters as '?'.
std::string Shown(const std::string& text) {
  std::string shown = text.substr(0, 64);
  for (char& c : shown) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return text.size() > 64 ? shown + "..." : shown;
}

std::string OctetsText(const std::string& hex) { return hex.empty() ? kEmptyOctets : hex; }

std::string HexOfAddress(const unsigned char address[4]) {
  char hex[9];
  std::snprintf(hex, sizeof hex, "%02X%02X%02X%02X", address[0], address[1], address[2], address[3]);
  return hex;
}

// "a.b.c.d" with four decimal components of at most 255.
std::optional<std::string> DottedAddressHex(std::string_view text) {
  unsigned char address[4];
  size_t at = 0;
  for (int part = 0; part < 4; ++part) {
    const size_t end = part < 3 ? text.find('.', at) : text.size();
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view digits = text.substr(at, end - at);
    int64_t number = 0;
    if (digits.size() > 3 || !IsDigit(digits.empty() ? 'x' : digits[0]) || !ParseInt64(digits, &number) ||
        number > 255) {
      return std::nullopt;
    }
    address[part] = static_cast<unsigned char>(number);
    at = end + 1;
  }
  return HexOfAddress(address);
}

// What went wrong with one variable of a set.
enum class ValueFault { kNone, kUnknownType, kBadValue };

struct SetValue {
  ValueFault fault = ValueFault::kNone;
  std::string kind;  // the ObjectSyntax alternative
  std::string text;  // its value as the toolkit reads it
  std::string why;   // a sentence for the user when there is a fault
};

SetValue Bad(const std::string& why) { return SetValue{ValueFault::kBadValue, "", "", why}; }

// The unsigned 32-bit range that counters, gauges and time ticks hold.
constexpr const char* kWordRange = "0 to 4294967295";

SetValue IntegerValue(const std::string& value) {
  int64_t number = 0;
  if (!ParseInt64(value, &number) || number < std::numeric_limits<int32_t>::min() ||
      number > std::numeric_limits<int32_t>::max()) {
    return Bad("'" + Shown(value) + "' is not a 32-bit integer");
  }
  return SetValue{ValueFault::kNone, "integer", std::to_string(number), ""};
}

// kind is the ObjectSyntax alternative, what names the quantity for the
// user.
SetValue WordValue(const char* kind, const char* what, const std::string& value) {
  const std::optional<int32_t> word = ParseWord32(value);
  if (!word) return Bad("'" + Shown(value) + "' is not " + what + " (" + kWordRange + ")");
  return SetValue{ValueFault::kNone, kind, std::to_string(*word), ""};
}

SetValue StringValue(const std::string& value, int syntax) {
  const std::optional<std::string> hex = PlainToHex(value, syntax);
  if (!hex) return Bad("'" + Shown(value) + "' is not a bit string (only the digits 0 and 1)");
  return SetValue{ValueFault::kNone, "string", OctetsText(*hex), ""};
}

SetValue ObjectIdValue(const std::string& value) {
  if (!IsNumericOid(value)) return Bad("'" + Shown(value) + "' is not a numeric object identifier");
  return SetValue{ValueFault::kNone, "objectID", value, ""};
}

// A value starting with a digit is a dotted address; anything else is a
// host name whose first IPv4 address is taken.
SetValue AddressValue(const std::string& value) {
  if (!value.empty() && IsDigit(value[0])) {
    const std::optional<std::string> hex = DottedAddressHex(value);
    if (!hex) return Bad("'" + Shown(value) + "' is not an IPv4 address");
    return SetValue{ValueFault::kNone, "ipAddress", *hex, ""};
  }
  unsigned char address[4];
  const SnmpHostResolver resolver = gHostResolver.load();
  const bool found = value.empty() ? false
                     : resolver != nullptr ? resolver(value.c_str(), address)
                                           : ResolveWithSystem(value.c_str(), address);
  if (!found) return Bad("Unknown host '" + Shown(value) + "' as an IP Address value");
  return SetValue{ValueFault::kNone, "ipAddress", HexOfAddress(address), ""};
}

SetValue Counter64Value(const std::string& value) {
  const std::optional<std::string> hex = Counter64Hex(value);
  if (!hex) return Bad("'" + Shown(value) + "' is not a 64-bit counter (0 to 18446744073709551615)");
  return SetValue{ValueFault::kNone, "counter64", *hex, ""};
}

SetValue ArbitraryValue(const std::string& value) {
  if (value.empty() || value == kEmptyOctets) return SetValue{ValueFault::kNone, "arbitrary", kEmptyOctets, ""};
  bool hex = value.size() % 2 == 0;
  for (char c : value) hex = hex && IsHexDigit(c);
  if (!hex) return Bad("'" + Shown(value) + "' is not hexadecimal (pairs of the digits 0-9, A-F)");
  return SetValue{ValueFault::kNone, "arbitrary", value, ""};
}

bool IsType(const char* type, const char* name) { return std::strcmp(type, name) == 0; }

// The type names a set takes, as the user reads them.
constexpr const char* kSettableTypes =
    "Integer, String, Object Identifier, IP Address, Counter, Gauge, TimeTicks, Arbitrary";

SetValue UnknownType(const SNMPAttributeValue& variable) {
  if (variable.type == nullptr) {
    return SetValue{ValueFault::kUnknownType, "", "", std::string("No type for ") + variable.name};
  }
  return SetValue{ValueFault::kUnknownType, "", "",
                  "'" + Shown(variable.type) + "' is not a type that can be set (" + kSettableTypes + ")"};
}

// The kind and text of one variable of a set; stringSyntax is the syntax
// code of its name in the OID tree (-1 without tree). Counter64 exists only
// in version 2c.
SetValue SetValueOf(const SNMPAttributeValue& variable, int stringSyntax, SnmpVersion version) {
  const char* type = variable.type;
  if (type == nullptr) return UnknownType(variable);
  const bool counter64 = version == SnmpVersion::kV2c && IsType(type, "Counter64");
  const bool known = IsType(type, "Integer") || IsType(type, "String") || IsType(type, "Object Identifier") ||
                     IsType(type, "IP Address") || IsType(type, "Counter") || IsType(type, "Gauge") ||
                     IsType(type, "TimeTicks") || IsType(type, "Arbitrary") || counter64;
  if (!known) return UnknownType(variable);
  if (variable.value == nullptr) return Bad(std::string("No value for ") + variable.name);
  const std::string value = variable.value;
  if (IsType(type, "Integer")) return IntegerValue(value);
  if (IsType(type, "String")) return StringValue(value, stringSyntax);
  if (IsType(type, "Object Identifier")) return ObjectIdValue(value);
  if (IsType(type, "IP Address")) return AddressValue(value);
  if (IsType(type, "Counter")) return WordValue("counter", "a counter", value);
  if (IsType(type, "Gauge")) return WordValue("gauge", "a gauge", value);
  if (IsType(type, "TimeTicks")) return WordValue("timeticks", "a time in hundredths of a second", value);
  if (counter64) return Counter64Value(value);
  return ArbitraryValue(value);
}

// The start of a request up to its bindings; fields are what follows the
// request id ("error-status 0, error-index 0" but for get-bulk).
std::string RequestHeader(SnmpVersion version, const std::string& communityHex, const char* pduName, int requestId,
                          const std::string& fields) {
  return std::string("(version ") + (version == SnmpVersion::kV2c ? "1" : "0") + ", community " + communityHex +
         ", data (" + pduName + " (request-id " + std::to_string(requestId) + ", " + fields +
         ", variable-bindings (";
}

constexpr const char* kNoErrorFields = "error-status 0, error-index 0";

}  // namespace

void SetSnmpHostResolver(SnmpHostResolver resolver) { gHostResolver.store(resolver); }

int SNMPMessage::FailBuild(const std::string& why) {
  snmp_detail::LogProblem("SNMP request not built: " + why);
  buildProblem_ = why;
  errorStatus_ = 3;
  return -1;
}

int SNMPMessage::FinishBuild(int requestId, std::string text) {
  if (text.size() > kMaxRequestText) {
    return FailBuild("The request text of " + std::to_string(text.size()) +
                     " characters does not fit one datagram");
  }
  messageText_ = std::move(text);
  if (EncodeMsg() != 0) return -1;
  hasBuiltRequest_ = true;
  builtRequestId_ = requestId;
  return 0;
}

int SNMPMessage::BuildGetMsg(int requestId, const char* community) {
  return Build_Get_GetNext_Msg(requestId, community, "get-request");
}

int SNMPMessage::BuildGetNextMsg(int requestId, const char* community) {
  return Build_Get_GetNext_Msg(requestId, community, "get-next-request");
}

// The part every request shares: no stale encoding, at least one variable
// with a numeric name, a community of at most 31 characters. 0 with *text
// set to the header, or -1 after FailBuild.
int SNMPMessage::BeginRequest(int requestId, const char* community, const char* pduName, std::string* text,
                              const char* fields) {
  hasBuiltRequest_ = false;
  buildProblem_.clear();
  ReleaseEncoding();
  if (variableCount_ == 0) return FailBuild("No variable to send");
  if (pduName == nullptr) return FailBuild("No PDU name");
  if (community == nullptr) return FailBuild("No community");
  if (std::strlen(community) > kMaxCommunity) {
    return FailBuild("The community is longer than " + std::to_string(kMaxCommunity) + " characters");
  }
  for (int i = 0; i < variableCount_; ++i) {
    const char* name = variables_[i].name;
    if (!IsNumericOid(name)) return FailBuild("'" + Shown(name) + "' is not a numeric object identifier");
  }
  *text = RequestHeader(version_, OctetsText(*PlainToHex(community, kStringSyntax)), pduName, requestId,
                        fields != nullptr ? fields : kNoErrorFields);
  return 0;
}

int SNMPMessage::Build_Get_GetNext_Msg(int requestId, const char* community, const char* pduName) {
  std::string text;
  if (BeginRequest(requestId, community, pduName, &text) != 0) return -1;
  AppendNames(&text);
  return FinishBuild(requestId, std::move(text));
}

// The held names as bindings without value, and the closing of the message.
void SNMPMessage::AppendNames(std::string* text) const {
  for (int i = 0; i < variableCount_; ++i) {
    if (i > 0) *text += ", ";
    *text += "VarBind (name " + std::string(variables_[i].name) + ", content (unSpecified NULL))";
  }
  *text += "))))";
}

int SNMPMessage::BuildGetBulkMsg(int requestId, const char* community, int nonRepeaters, int maxRepetitions) {
  hasBuiltRequest_ = false;
  if (version_ != SnmpVersion::kV2c) {
    ReleaseEncoding();
    return FailBuild("get-bulk needs SNMP version 2c");
  }
  for (const int count : {nonRepeaters, maxRepetitions}) {
    if (count < 0 || count > kMaxRepetitions) {
      ReleaseEncoding();
      return FailBuild("Non-repeaters and max-repetitions must be 0 to " + std::to_string(kMaxRepetitions) +
                       " (not " + std::to_string(count) + ")");
    }
  }
  const std::string fields =
      "non-repeaters " + std::to_string(nonRepeaters) + ", max-repetitions " + std::to_string(maxRepetitions);
  std::string text;
  if (BeginRequest(requestId, community, "get-bulk-request", &text, fields.c_str()) != 0) return -1;
  AppendNames(&text);
  return FinishBuild(requestId, std::move(text));
}

// The response repeats the inform's bindings as they were printed: value
// notation reads back what the toolkit printed.
int SNMPMessage::BuildInformResponse(const char* community) {
  hasBuiltRequest_ = false;
  buildProblem_.clear();
  if (pduType_ != kInform) {
    ReleaseEncoding();
    return FailBuild("No inform to answer");
  }
  std::string communityHex;
  if (community != nullptr) {
    if (std::strlen(community) > kMaxCommunity) {
      ReleaseEncoding();
      return FailBuild("The community is longer than " + std::to_string(kMaxCommunity) + " characters");
    }
    communityHex = OctetsText(*PlainToHex(community, kStringSyntax));
  } else {
    const size_t at = messageText_.find(", community ");
    const size_t end = at == std::string::npos ? at : messageText_.find(',', at + 12);
    if (end == std::string::npos) return FailBuild("The inform has no community");
    communityHex = messageText_.substr(at + 12, end - at - 12);
  }
  const size_t label = messageText_.find(", variable-bindings ");
  if (label == std::string::npos) return FailBuild("The inform has no bindings");
  const size_t list = label + 20;
  const size_t close = messageText_.rfind(")))");
  if (close == std::string::npos || close < list) return FailBuild("The inform has no bindings");
  const int requestId = requestId_;
  std::string text = "(version 1, community " + communityHex + ", data (response (request-id " +
                     std::to_string(requestId) + ", " + kNoErrorFields + ", variable-bindings " +
                     messageText_.substr(list, close - list) + ")))";
  ReleaseEncoding();
  const SnmpVersion requests = version_;
  version_ = SnmpVersion::kV2c;
  const int result = FinishBuild(requestId, std::move(text));
  version_ = requests;
  // An answer is no request: the next datagram received must not have to
  // match its id.
  hasBuiltRequest_ = false;
  return result;
}

int SNMPMessage::BuildSetMsg(int requestId, const char* community) {
  std::string text;
  if (BeginRequest(requestId, community, "set-request", &text) != 0) return -1;
  for (int i = 0; i < variableCount_; ++i) {
    const SNMPAttributeValue& variable = variables_[i];
    const int syntax = oidTree_ != nullptr
                           ? oidTree_->NumToSymOID(variable.name, nullptr, nullptr, 0, nullptr, nullptr)
                           : -1;
    const SetValue value = SetValueOf(variable, syntax, version_);
    if (value.fault == ValueFault::kUnknownType) {
      // Unlike the other faults, this one leaves the error status alone.
      snmp_detail::LogProblem("SNMP set not built: " + value.why);
      buildProblem_ = value.why;
      return -1;
    }
    if (value.fault == ValueFault::kBadValue) return FailBuild(value.why);
    if (i > 0) text += ", ";
    text += "VarBind (name " + std::string(variable.name) + ", content (value (" + value.kind + " " + value.text +
            ")))";
  }
  text += "))))";
  return FinishBuild(requestId, std::move(text));
}
