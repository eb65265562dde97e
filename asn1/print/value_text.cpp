/*
 * Leaf values of the printer: the text of one value by base type (numbers in
 * decimal, OCTET STRING in bare upper-case hexadecimal, character strings and times
 * in double quotes, previously encoded contents and ANY as "<hex>"), and hexstr.
 * Contents are read within the node's length and never past a NUL, so a node with a
 * wrong length cannot make the printer read outside what it owns; a node whose
 * contents are missing or whose length is negative is refused with a reason.
 */
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

#include "print_internal.h"
#include "value_print.h"

namespace vnprint {
namespace {

const char kEmpty[] = "\"\"";  // empty strings, unnamed enumerations, unset times

// Contents octets of the node: nullopt when they cannot be read.
std::optional<std::span<const unsigned char>> octets(const ValueNode& n) {
  if (n.length < 0) return std::nullopt;
  if (n.length == 0) return std::span<const unsigned char>();
  if (n.value == 0) return std::nullopt;
  return std::span<const unsigned char>(static_cast<const unsigned char*>(VN_POINTER(&n)),
                                        static_cast<std::size_t>(n.length));
}

// NUL-terminated contents, bounded by the length: nullopt when they cannot be read.
std::optional<std::string_view> stored_text(const ValueNode& n) {
  if (n.length < 0) return std::nullopt;
  if (n.length == 0) return std::string_view();
  if (n.value == 0) return std::nullopt;
  const char* p = static_cast<const char*>(VN_POINTER(&n));
  return std::string_view(p, strnlen(p, static_cast<std::size_t>(n.length)));
}

LeafText refuse(const char* why) { return LeafText{std::string(), why}; }

LeafText encoded(const ValueNode& n) {
  const auto bytes = octets(n);
  if (!bytes) return refuse("contents octets missing");
  std::string out = "<";
  append_hex(out, bytes->data(), bytes->size());
  out += '>';
  return LeafText{out};
}

LeafText octet_string(const ValueNode& n) {
  const auto bytes = octets(n);
  if (!bytes) return refuse("OCTET STRING contents missing");
  if (bytes->empty()) return LeafText{kEmpty};
  std::string out;
  append_hex(out, bytes->data(), bytes->size());
  return LeafText{out};
}

// BIT STRING and OBJECT IDENTIFIER: the stored text, bare.
LeafText bare_text(const ValueNode& n) {
  const auto text = stored_text(n);
  if (!text) return refuse("text contents missing");
  return LeafText{text->empty() ? std::string(kEmpty) : std::string(*text)};
}

LeafText character_string(const ValueNode& n) {
  const auto text = stored_text(n);
  if (!text) return refuse("character string contents missing");
  return LeafText{quoted(*text)};
}

LeafText time_value(const ValueNode& n) {
  const auto text = stored_text(n);
  if (!text) return refuse("time contents missing");
  if (text->empty()) return LeafText{kEmpty};
  const auto shown = n.base_type == BT_UTC_TIME ? utc_display(*text) : gtime_display(*text);
  return LeafText{quoted(shown ? std::string_view(*shown) : *text)};
}

// Eight big-endian IEEE 754 bytes, printed as printf's "%lg" does.
LeafText real(const ValueNode& n) {
  const auto bytes = octets(n);
  if (!bytes || bytes->size() != 8) return refuse("REAL value is not eight octets");
  uint64_t bits = 0;
  for (const unsigned char b : *bytes) bits = (bits << 8) | b;
  char text[64];
  std::snprintf(text, sizeof text, "%lg", std::bit_cast<double>(bits));
  return LeafText{text};
}

LeafText enumerated(const ValueNode& n) {
  const auto* e = static_cast<const EnumValue*>(VN_POINTER(&n));
  if (e == nullptr || e->name == nullptr || e->name[0] == '\0') return LeafText{kEmpty};
  return LeafText{e->name};
}

bool is_character_string(int base_type) {
  switch (base_type) {
    case BT_NUMERIC_STRING: case BT_PRINTABLE_STRING: case BT_IA5_STRING:
    case BT_GRAPHIC_STRING: case BT_VISIBLE_STRING: case BT_GENERAL_STRING:
      return true;
    default:
      return false;
  }
}

}  // namespace

LeafText leaf_text(const ValueNode& n) {
  switch (n.base_type) {
    case BT_ENCODED: case BT_ANY: return encoded(n);
    case BT_BOOLEAN: return LeafText{n.value != 0 ? "TRUE" : "FALSE"};
    // The value word holds a signed 32-bit number; values stored from unsigned
    // 32-bit sources print negative from 2^31 on, as the SNMP library expects.
    case BT_INTEGER: return LeafText{std::to_string(static_cast<int32_t>(n.value))};
    case BT_BIT_STRING: case BT_OBJECT_IDENTIFIER: return bare_text(n);
    case BT_OCTET_STRING: return octet_string(n);
    case BT_NULL: return LeafText{"NULL"};
    case BT_REAL: return real(n);
    case BT_ENUMERATED: return enumerated(n);
    case BT_UTC_TIME: case BT_GENERALIZED_TIME: return time_value(n);
    default:
      if (is_character_string(n.base_type)) return character_string(n);
      return refuse("base type cannot be printed");
  }
}

void append_hex(std::string& out, const unsigned char* bytes, std::size_t count) {
  static const char kDigits[] = "0123456789ABCDEF";
  out.reserve(out.size() + 2 * count);
  for (std::size_t i = 0; i < count; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 0x0F];
  }
}

std::string quoted(std::string_view stored) {
  std::string out = "\"";
  out.reserve(stored.size() + 2);
  for (std::size_t i = 0; i < stored.size(); ++i) {
    const char c = stored[i];
    if (c == '\\') {
      out += c;
      // An escape pair stays as stored; a lone backslash at the end is doubled so
      // that it does not swallow the closing quote.
      out += i + 1 < stored.size() ? stored[++i] : '\\';
    } else {
      if (c == '"') out += '\\';
      out += c;
    }
  }
  out += '"';
  return out;
}

}  // namespace vnprint

extern "C" char* hexstr(const char* bytes, int32_t count) {
  if (count > 0 && bytes == nullptr) return nullptr;
  try {
    std::string text;
    if (count > 0) vnprint::append_hex(text, reinterpret_cast<const unsigned char*>(bytes), static_cast<std::size_t>(count));
    char* out = static_cast<char*>(std::malloc(text.size() + 1));
    if (out != nullptr) std::memcpy(out, text.c_str(), text.size() + 1);
    return out;
  } catch (...) {
    return nullptr;
  }
}
