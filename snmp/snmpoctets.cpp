// snmpoctets.cpp: octet string conversions and small text helpers of the
// SNMP message.
//
// The toolkit reads and prints OCTET STRING and IpAddress values as bare
// hexadecimal, so values travel as hexadecimal between the message text and
// the variables. Character classes are those of the POSIX locale, written out
// here so that no process-wide locale setting changes what is text. The core
// conversions work on std::string; the char* entry points only copy their
// result out.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

#include "snmpdetail.h"
#include "snmpmessage.h"

namespace snmp_detail {
namespace {

constexpr int kBitStringSyntax = 12;
constexpr int kAddressSyntax = 5;
constexpr int kBinaryStringSyntax = 17;

bool IsPosixPrint(unsigned char c) { return c >= 0x20 && c <= 0x7E; }
bool IsPosixSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsPosixControl(unsigned char c) { return c < 0x20 || c == 0x7F; }
bool IsPosixAlnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

void AppendHexByte(std::string& out, unsigned char byte) {
  static const char kDigits[] = "0123456789ABCDEF";
  out += kDigits[byte >> 4];
  out += kDigits[byte & 0x0F];
}

std::optional<std::string> BitsToHex(std::string_view bits) {
  std::string out;
  unsigned char byte = 0;
  size_t used = 0;
  for (char c : bits) {
    if (c != '0' && c != '1') return std::nullopt;
    byte = static_cast<unsigned char>(byte << 1 | (c == '1' ? 1 : 0));
    if (++used == 8) {
      AppendHexByte(out, byte);
      byte = 0;
      used = 0;
    }
  }
  if (used != 0) AppendHexByte(out, static_cast<unsigned char>(byte << (8 - used)));
  return out;
}

std::string BytesToBits(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 8);
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    for (int bit = 7; bit >= 0; --bit) out += (byte >> bit & 1) != 0 ? '1' : '0';
  }
  return out;
}

// Decoded bytes are shown as text only when every byte is printable or white
// space, at least one is a letter or digit, and a text of three bytes or
// fewer neither starts nor ends with white space or a control character
// (short binary values such as "20" or "0A41" stay hexadecimal).
bool LooksLikeText(std::string_view bytes) {
  bool hasAlnum = false;
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (!IsPosixPrint(byte) && !IsPosixSpace(byte)) return false;
    hasAlnum = hasAlnum || IsPosixAlnum(byte);
  }
  if (!hasAlnum) return false;
  if (bytes.size() <= 3) {
    const auto first = static_cast<unsigned char>(bytes.front());
    const auto last = static_cast<unsigned char>(bytes.back());
    if (IsPosixSpace(first) || IsPosixControl(first) || IsPosixSpace(last) || IsPosixControl(last)) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::optional<std::string> PlainToHex(std::string_view text, int syntax) {
  if (syntax == kBitStringSyntax) return BitsToHex(text);
  std::string out;
  out.reserve(text.size() * 2);
  for (char c : text) AppendHexByte(out, static_cast<unsigned char>(c));
  return out;
}

std::string DecodePairs(std::string_view hex) {
  std::string bytes;
  bytes.reserve(hex.size() / 2);
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(SNMPMessage::hex2int(hex[i]) * 16 + SNMPMessage::hex2int(hex[i + 1]));
  }
  return bytes;
}

std::string HexToPlain(std::string_view hex, int syntax) {
  const std::string bytes = DecodePairs(hex);
  if (syntax == kAddressSyntax || syntax == kBinaryStringSyntax) return bytes;
  if (syntax == kBitStringSyntax) return BytesToBits(bytes);
  return LooksLikeText(bytes) ? bytes : std::string(hex);
}

bool ParseInt64(std::string_view text, int64_t* value) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, *value);
  return ec == std::errc() && ptr == end;
}

std::optional<int32_t> ParseWord32(std::string_view text) {
  int64_t number = 0;
  if (!ParseInt64(text, &number)) return std::nullopt;
  if (number < std::numeric_limits<int32_t>::min() || number > std::numeric_limits<uint32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<int32_t>(static_cast<uint32_t>(number));
}

std::string UnsignedText(std::string_view printed) {
  if (printed.empty() || printed[0] != '-') return std::string(printed);
  const std::optional<int32_t> word = ParseWord32(printed);
  if (!word) return std::string(printed);
  return std::to_string(static_cast<uint32_t>(*word));
}

std::optional<std::string> Counter64Text(std::string_view hex) {
  if (hex.empty() || hex.size() % 2 != 0 || hex.size() > 18) return std::nullopt;
  for (char c : hex) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
  }
  const std::string octets = DecodePairs(hex);
  if (octets.size() == 9 && octets[0] != 0) return std::nullopt;
  // Octets with the top bit set and no leading zero are read as unsigned,
  // as net-snmp reads them ("FF" is 255).
  uint64_t value = 0;
  for (char octet : octets) value = (value << 8) | static_cast<unsigned char>(octet);
  return std::to_string(value);
}

std::optional<std::string> Counter64Hex(std::string_view decimal) {
  uint64_t value = 0;
  if (decimal.empty() || decimal[0] == '-' || decimal[0] == '+') return std::nullopt;
  const auto [end, error] = std::from_chars(decimal.data(), decimal.data() + decimal.size(), value);
  if (error != std::errc() || end != decimal.data() + decimal.size()) return std::nullopt;
  std::string octets;
  do {
    octets.insert(octets.begin(), static_cast<char>(value & 0xFF));
    value >>= 8;
  } while (value != 0);
  if ((static_cast<unsigned char>(octets[0]) & 0x80) != 0) octets.insert(octets.begin(), '\0');
  std::string hex;
  for (char octet : octets) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02X", static_cast<unsigned char>(octet));
    hex += pair;
  }
  return hex;
}

}  // namespace snmp_detail

int SNMPMessage::hex2int(char c) {
  if (c >= '1' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

int SNMPMessage::Plain2Octet(const char* in, char* out, int syntax) {
  if (out == nullptr) return -1;
  out[0] = '\0';
  if (in == nullptr) return -1;
  const std::optional<std::string> hex = snmp_detail::PlainToHex(in, syntax);
  if (!hex) return -1;
  std::memcpy(out, hex->c_str(), hex->size() + 1);
  return static_cast<int>(hex->size());
}

int SNMPMessage::Octet2Plain(const char* in, char* out, int syntax) {
  if (out == nullptr) return -1;
  out[0] = '\0';
  if (in == nullptr) return -1;
  const std::string plain = snmp_detail::HexToPlain(in, syntax);
  std::memcpy(out, plain.data(), plain.size());
  out[plain.size()] = '\0';
  return static_cast<int>(plain.size());
}
