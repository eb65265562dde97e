// snmpparse.cpp: reading a printed message back into request id, error
// status and variables.
//
// The toolkit's printer writes a response as 'MessageV1 (version 0,
// community <hex>, data (get-response (request-id <n>, error-status <n>,
// error-index <n>, variable-bindings (VarBind (name <oid>, content (value
// (<kind> <value>))), ...))))' and a trap with 'trap (enterprise <oid>,
// agent-addr <hex>, generic-trap <n>, specific-trap <n>, time-stamp <n>,
// variable-bindings (...))'. The reader follows exactly these labels and
// separators with a cursor that never leaves the text; no printed value
// holds a parenthesis or a comma (octet strings are hexadecimal or "", the
// others numbers and dotted identifiers), so each binding's extent is found
// by counting parentheses. Counter, Gauge and TimeTicks values of 2^31 and
// more print as negative 32-bit numbers and are turned back to unsigned.
//
// A version 2c message ('MessageV2c (version 1, ...') has the same shape;
// its answer is called 'response', its notifications 'snmpV2-trap' and
// 'inform-request' carry a request id and bindings like a response, and a
// binding's content may be an exception ('content (noSuchInstance NULL)')
// or a Counter64 ('value (counter64 <contents octets in hexadecimal>)').
#include <algorithm>
#include <iterator>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "snmpdetail.h"
#include "snmpmessage.h"

using snmp_detail::Counter64Text;
using snmp_detail::DecodePairs;
using snmp_detail::HexToPlain;
using snmp_detail::ParseInt64;
using snmp_detail::UnsignedText;

namespace {

constexpr int kAddressSyntax = 5;
constexpr int kBinaryStringSyntax = 17;
const char kEmptyOctets[] = "\"\"";

// A position in a text that only moves forward and never past the end.
class Cursor {
 public:
  Cursor(std::string_view text, size_t position) : text_(text), pos_(std::min(position, text.size())) {}

  size_t position() const { return pos_; }
  // Skips literal when the text continues with it.
  bool Expect(std::string_view literal) {
    if (text_.substr(pos_, literal.size()) != literal) return false;
    pos_ += literal.size();
    return true;
  }
  // The text up to (not including) the next stop character; nullopt when
  // there is none.
  std::optional<std::string_view> Until(char stop) {
    const size_t end = text_.find(stop, pos_);
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view piece = text_.substr(pos_, end - pos_);
    pos_ = end;
    return piece;
  }
  // The labelled field 'label value' ending before the next stop character.
  std::optional<std::string_view> Field(std::string_view label, char stop) {
    if (!Expect(label)) return std::nullopt;
    return Until(stop);
  }

 private:
  std::string_view text_;
  size_t pos_;
};

std::optional<int32_t> ParseInt32(std::optional<std::string_view> text) {
  int64_t number = 0;
  if (!text || !ParseInt64(*text, &number) || number < std::numeric_limits<int32_t>::min() ||
      number > std::numeric_limits<int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<int32_t>(number);
}

// The end (one past the closing parenthesis) of the parenthesised group
// that opens at or after from; npos when it does not close. Jumps from one
// closing parenthesis to the next and counts the openings between them
// (parentheses are few in a printed binding; its hexadecimal is long).
size_t GroupEnd(std::string_view text, size_t from) {
  const size_t open = text.find('(', from);
  if (open == std::string_view::npos) return std::string_view::npos;
  int depth = 1;
  for (size_t i = open + 1;;) {
    const size_t close = text.find(')', i);
    if (close == std::string_view::npos) return std::string_view::npos;
    const std::string_view between = text.substr(i, close - i);
    for (size_t o = between.find('('); o != std::string_view::npos; o = between.find('(', o + 1)) ++depth;
    if (--depth == 0) return close + 1;
    i = close + 1;
  }
}

const char* GenericTrapWord(int32_t number) {
  static const char* const kWords[] = {"coldStart",             "warmStart",       "linkDown",
                                       "linkUp",                "authenticationFailure",
                                       "egpNeighborLoss",       "enterpriseSpecific"};
  return number >= 0 && number <= 6 ? kWords[number] : nullptr;
}

// An address value: its four bytes, or nullopt when it is not four bytes.
std::optional<std::string> AddressBytes(std::string_view hex) {
  std::string bytes = DecodePairs(hex);
  if (hex.size() != 8 || bytes.size() != 4) return std::nullopt;
  return bytes;
}

// One binding: 'VarBind (name <oid>, content (value (<kind> <value>)))'.
struct Binding {
  std::string_view name;
  std::string_view kind;   // empty for a content other than a value
  std::string_view value;
  std::string_view exception;  // the word of a version 2c exception, or empty
};

constexpr std::string_view kExceptionWords[] = {"noSuchObject", "noSuchInstance", "endOfMibView"};

std::string_view ExceptionWord(Cursor& c) {
  for (std::string_view word : kExceptionWords) {
    if (c.Expect(word)) return word;
  }
  return {};
}

std::optional<Binding> ReadBinding(std::string_view text) {
  Cursor c(text, 0);
  const std::optional<std::string_view> name = c.Field("VarBind (name ", ',');
  if (!name || !c.Expect(", content (")) return std::nullopt;
  Binding binding{*name, {}, {}, {}};
  if (!c.Expect("value (")) {
    binding.exception = ExceptionWord(c);
    return binding;
  }
  const std::optional<std::string_view> kind = c.Until(' ');
  if (!kind || !c.Expect(" ")) return std::nullopt;
  const std::optional<std::string_view> value = c.Until(')');
  if (!value) return std::nullopt;
  binding.kind = *kind;
  binding.value = *value;
  return binding;
}

constexpr std::string_view kBindingsLabel = ", variable-bindings ";

// Calls visit with each binding of the list that opens at position of text,
// in order, while visit returns true; stops at a binding that cannot be read
// or at the end of the list. Returns the number of bindings read.
template <typename Visit>
int ForEachBinding(std::string_view text, size_t position, Visit visit) {
  if (position >= text.size() || text.substr(position, 8) != "(VarBind") return 0;
  int count = 0;
  size_t start = position + 1;
  for (;;) {
    const size_t end = GroupEnd(text, start);
    if (end == std::string_view::npos) break;
    const std::optional<Binding> binding = ReadBinding(text.substr(start, end - start));
    if (!binding) break;
    ++count;
    if (!visit(*binding) || text.substr(end, 2) != ", ") break;
    start = end + 2;
  }
  return count;
}

}  // namespace

bool SNMPMessage::IsException(const SNMPAttributeValue& variable) {
  if (variable.type == nullptr || variable.value == nullptr) return false;
  const std::string_view type = variable.type;
  return type == variable.value &&
         std::find(std::begin(kExceptionWords), std::end(kExceptionWords), type) != std::end(kExceptionWords);
}

int SNMPMessage::ParseMsg(buf_pair* text) {
  messageText_.clear();
  if (text != nullptr && text->data != nullptr && text->length > 0) {
    messageText_.assign(text->data, static_cast<size_t>(text->length));
  }
  RemoveVariables();
  pduType_ = kOtherPdu;
  refusedValue_ = false;
  const size_t version = messageText_.find("(version ");
  decodedVersion_ = version != std::string::npos && messageText_.compare(version + 9, 2, "1,") == 0
                        ? SnmpVersion::kV2c
                        : SnmpVersion::kV1;
  const size_t data = messageText_.find(", data (");
  if (data == std::string::npos) return -1;
  Cursor c(messageText_, data + 8);
  const std::optional<std::string_view> pdu = c.Until(' ');
  if (decodedVersion_ == SnmpVersion::kV1) {
    if (pdu == "get-response") return ParseResponse(c.position(), kGetResponse);
    if (pdu == "trap") return ParseTrap(c.position());
    return -1;
  }
  int result = -1;
  if (pdu == "response") result = ParseResponse(c.position(), kGetResponse);
  if (pdu == "snmpV2-trap") result = ParseResponse(c.position(), kV2Trap);
  if (pdu == "inform-request") result = ParseResponse(c.position(), kInform);
  if (refusedValue_) {
    RemoveVariables();
    pduType_ = kOtherPdu;
    return -1;
  }
  return result;
}

// A response, or a version 2c notification, which has a response's fields.
// A response's bindings are read only when its error status is 0; a
// notification's always.
int SNMPMessage::ParseResponse(size_t position, int pduType) {
  Cursor c(messageText_, position);
  const std::optional<int32_t> id = ParseInt32(c.Field(" (request-id ", ','));
  const std::optional<int32_t> status = ParseInt32(c.Field(", error-status ", ','));
  const std::optional<int32_t> index = ParseInt32(c.Field(", error-index ", ','));
  if (!id || !status || !index || !c.Expect(kBindingsLabel)) return -1;
  requestId_ = *id;
  if (pduType == kGetResponse) {
    errorStatus_ = *status;
    errorIndex_ = *index;
  }
  pduType_ = pduType;
  if (pduType != kGetResponse || *status == 0) ParseVarBind(static_cast<int>(c.position()));
  return 0;
}

int SNMPMessage::ParseTrap(size_t position) {
  Cursor c(messageText_, position);
  const std::optional<std::string_view> enterprise = c.Field(" (enterprise ", ',');
  const std::optional<std::string_view> agent = c.Field(", agent-addr ", ',');
  const std::optional<int32_t> generic = ParseInt32(c.Field(", generic-trap ", ','));
  const std::optional<int32_t> specific = ParseInt32(c.Field(", specific-trap ", ','));
  const std::optional<std::string_view> stamp = c.Field(", time-stamp ", ',');
  if (!enterprise || !agent || !generic || !specific || !stamp || !c.Expect(kBindingsLabel)) return -1;
  const std::optional<std::string> address = AddressBytes(*agent);
  if (!address) return -1;
  pduType_ = kTrap;
  const char* word = GenericTrapWord(*generic);
  AddDecoded("enterprise", std::string(*enterprise), "Object Identifier");
  AddDecoded("agent-addr", *address, "IP Address");
  AddDecoded("generic-trap", word != nullptr ? word : std::to_string(*generic), "Integer");
  AddDecoded("specific-trap", std::to_string(*specific), "Integer");
  AddDecoded("time-stamp", UnsignedText(std::string(*stamp)), "TimeTicks");
  ParseVarBind(static_cast<int>(c.position()));
  return 0;
}

// Octet string values are decoded by the syntax of their name. Raw bytes
// (syntaxes 5 and 17) that hold a zero byte could not be carried whole by a
// zero-terminated value and stay hexadecimal; an empty string prints as ""
// and stays that text.
std::string SNMPMessage::StringValue(std::string_view name, std::string_view hex) const {
  if (hex == kEmptyOctets) return std::string(hex);
  const int syntax = oidTree_ != nullptr
                         ? oidTree_->NumToSymOID(std::string(name).c_str(), nullptr, nullptr, 0, nullptr, nullptr)
                         : -1;
  std::string plain = HexToPlain(hex, syntax);
  const bool raw = syntax == kAddressSyntax || syntax == kBinaryStringSyntax;
  if (raw && plain.find('\0') != std::string::npos) return std::string(hex);
  return plain;
}

int SNMPMessage::ParseVarBind(int position) {
  if (position < 0) return 0;
  return ForEachBinding(messageText_, static_cast<size_t>(position), [this](const Binding& binding) {
    const std::string_view kind = binding.kind;
    const std::string_view value = binding.value;
    if (kind == "integer") {
      AddDecoded(binding.name, value, "Integer");
    } else if (kind == "string") {
      AddDecoded(binding.name, StringValue(binding.name, value), "String");
    } else if (kind == "objectID") {
      AddDecoded(binding.name, value, "Object Identifier");
    } else if (kind == "ipAddress") {
      if (const std::optional<std::string> address = AddressBytes(value)) {
        AddDecoded(binding.name, *address, "IP Address");
      }
    } else if (kind == "counter") {
      AddDecoded(binding.name, UnsignedText(value), "Counter");
    } else if (kind == "gauge") {
      AddDecoded(binding.name, UnsignedText(value), "Gauge");
    } else if (kind == "timeticks") {
      AddDecoded(binding.name, UnsignedText(value), "TimeTicks");
    } else if (kind == "arbitrary") {
      AddDecoded(binding.name, value, "Arbitrary");
    } else if (decodedVersion_ == SnmpVersion::kV2c && kind == "counter64") {
      const std::optional<std::string> number = Counter64Text(value);
      if (!number) {
        refusedValue_ = true;
        snmp_detail::LogProblem("SNMP answer refused: the Counter64 value of " + std::string(binding.name) +
                                " is no 64-bit number (" + std::string(value.substr(0, 40)) + ")");
        return false;
      }
      AddDecoded(binding.name, *number, "Counter64");
    } else if (decodedVersion_ == SnmpVersion::kV2c && !binding.exception.empty()) {
      const std::string word(binding.exception);
      AddDecoded(binding.name, word, word.c_str());
    }
    return true;
  });
}

// Octet strings are read from the text again rather than kept per variable:
// only pages that show or set a string need its bytes.
std::optional<std::string> SNMPMessage::GetOctets(const char* name) const {
  if (name == nullptr) return std::nullopt;
  const size_t list = messageText_.find(kBindingsLabel);
  if (list == std::string::npos) return std::nullopt;
  std::optional<std::string> octets;
  ForEachBinding(messageText_, list + kBindingsLabel.size(), [&](const Binding& binding) {
    if (binding.kind != "string" || binding.name != name) return true;
    octets = binding.value == kEmptyOctets ? std::string() : DecodePairs(binding.value);
    return false;
  });
  return octets;
}
