// OctetText: UTF-8 checks, and hexadecimal both ways, for octet string
// values. UTF-8 is read by RFC 3629: a sequence is 1 to 4 bytes, each form
// the shortest for its code point, with no surrogate halves (U+D800 to
// U+DFFF) and nothing above U+10FFFF.
#include "OctetText.h"

namespace snmppages {
namespace {

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The code point of the sequence at bytes[at] and its length; nullopt when
// the sequence is malformed.
struct CodePoint {
  char32_t value;
  size_t length;
};

std::optional<CodePoint> ReadCodePoint(std::string_view bytes, size_t at) {
  // Per length: the lead byte's marker bits, its value bits, the smallest
  // code point that needs this length.
  struct Form {
    unsigned char mask, marker, valueBits;
    char32_t smallest;
  };
  static constexpr Form kForms[] = {
      {0x80, 0x00, 0x7F, 0x0}, {0xE0, 0xC0, 0x1F, 0x80}, {0xF0, 0xE0, 0x0F, 0x800}, {0xF8, 0xF0, 0x07, 0x10000}};
  const auto lead = static_cast<unsigned char>(bytes[at]);
  size_t length = 0;
  while (length < 4 && (lead & kForms[length].mask) != kForms[length].marker) ++length;
  if (length == 4) return std::nullopt;  // a continuation byte, or 0xF8 and above
  const Form& form = kForms[length++];
  char32_t value = lead & form.valueBits;
  if (bytes.size() - at < length) return std::nullopt;
  for (size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(bytes[at + i]);
    if (!IsContinuation(byte)) return std::nullopt;
    value = value << 6 | (byte & 0x3F);
  }
  if (value < form.smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
  return CodePoint{value, length};
}

bool IsControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }
bool IsWhiteSpaceControl(char32_t c) { return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// True when bytes are UTF-8 and every code point passes allowed.
template <typename Allowed>
bool IsUtf8Where(std::string_view bytes, Allowed allowed) {
  for (size_t at = 0; at < bytes.size();) {
    const std::optional<CodePoint> c = ReadCodePoint(bytes, at);
    if (!c || !allowed(c->value)) return false;
    at += c->length;
  }
  return true;
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

bool IsUtf8(std::string_view bytes) {
  return IsUtf8Where(bytes, [](char32_t) { return true; });
}

bool ShowsAsText(std::string_view bytes) {
  return IsUtf8Where(bytes, [](char32_t c) { return !IsControl(c) || IsWhiteSpaceControl(c); });
}

bool FormKeepsText(std::string_view bytes) {
  return IsUtf8Where(bytes, [](char32_t c) { return !IsControl(c); });
}

std::string HexOfBytes(std::string_view bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  hex.reserve(2 * bytes.size());
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0x0F];
  }
  return hex;
}

std::optional<std::string> BytesOfHex(std::string_view text) {
  std::string bytes;
  int high = -1;  // the first digit of a pair being read
  for (char c : text) {
    if (c == ' ' || c == ':') {
      if (high >= 0) return std::nullopt;  // a separator inside a pair
      continue;
    }
    const int digit = HexDigitValue(c);
    if (digit < 0) return std::nullopt;
    if (high < 0) {
      high = digit;
    } else {
      bytes += static_cast<char>(high << 4 | digit);
      high = -1;
    }
  }
  if (high >= 0) return std::nullopt;
  return bytes;
}

}  // namespace snmppages
