/*
 * Leaf values of the printer: the text of one value by base type (numbers in
 * decimal, OCTET STRING in bare upper-case hexadecimal, character strings and times
 * in double quotes, previously encoded contents and ANY as "<hex>"), and hexstr.
 * Contents are read within the node's length and never past a NUL, so a node with a
 * wrong length cannot make the printer read outside what it owns; a node whose
 * contents are missing or whose length is negative is refused with a reason.
 */
#include <bit>
#include <charconv>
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

const char kRefuseEncoded[] = "contents octets missing";

const char* encoded(const ValueNode& n, std::string& out) {
  const auto bytes = octets(n);
  if (!bytes) return kRefuseEncoded;
  out += '<';
  append_hex(out, bytes->data(), bytes->size());
  out += '>';
  return nullptr;
}

const char* octet_string(const ValueNode& n, std::string& out) {
  const auto bytes = octets(n);
  if (!bytes) return "OCTET STRING contents missing";
  if (bytes->empty()) {
    out += kEmpty;
  } else {
    append_hex(out, bytes->data(), bytes->size());
  }
  return nullptr;
}

// BIT STRING and OBJECT IDENTIFIER: the stored text, bare.
const char* bare_text(const ValueNode& n, std::string& out) {
  const auto text = stored_text(n);
  if (!text) return "text contents missing";
  out += text->empty() ? std::string_view(kEmpty) : *text;
  return nullptr;
}

const char* character_string(const ValueNode& n, std::string& out) {
  const auto text = stored_text(n);
  if (!text) return "character string contents missing";
  append_quoted(out, *text);
  return nullptr;
}

const char* time_value(const ValueNode& n, std::string& out) {
  const auto text = stored_text(n);
  if (!text) return "time contents missing";
  if (text->empty()) {
    out += kEmpty;
    return nullptr;
  }
  const auto shown = n.base_type == BT_UTC_TIME ? utc_display(*text) : gtime_display(*text);
  append_quoted(out, shown ? std::string_view(*shown) : *text);
  return nullptr;
}

// Eight big-endian IEEE 754 bytes, printed as printf's "%lg" does.
const char* real(const ValueNode& n, std::string& out) {
  const auto bytes = octets(n);
  if (!bytes || bytes->size() != 8) return "REAL value is not eight octets";
  uint64_t bits = 0;
  for (const unsigned char b : *bytes) bits = (bits << 8) | b;
  char text[64];
  std::snprintf(text, sizeof text, "%lg", std::bit_cast<double>(bits));
  out += text;
  return nullptr;
}

const char* enumerated(const ValueNode& n, std::string& out) {
  const auto* e = static_cast<const EnumValue*>(VN_POINTER(&n));
  out += (e == nullptr || e->name == nullptr || e->name[0] == '\0') ? kEmpty : e->name;
  return nullptr;
}

// The value word holds a signed 32-bit number; values stored from unsigned 32-bit
// sources print negative from 2^31 on, as the SNMP library expects.
void integer(const ValueNode& n, std::string& out) {
  char text[16];
  const auto r = std::to_chars(text, text + sizeof text, static_cast<int32_t>(n.value));
  out.append(text, r.ptr);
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

const char* append_leaf(const ValueNode& n, std::string& out) {
  switch (n.base_type) {
    case BT_ENCODED: case BT_ANY: return encoded(n, out);
    case BT_BOOLEAN: out += n.value != 0 ? "TRUE" : "FALSE"; return nullptr;
    case BT_INTEGER: integer(n, out); return nullptr;
    case BT_BIT_STRING: case BT_OBJECT_IDENTIFIER: return bare_text(n, out);
    case BT_OCTET_STRING: return octet_string(n, out);
    case BT_NULL: out += "NULL"; return nullptr;
    case BT_REAL: return real(n, out);
    case BT_ENUMERATED: return enumerated(n, out);
    case BT_UTC_TIME: case BT_GENERALIZED_TIME: return time_value(n, out);
    default:
      if (is_character_string(n.base_type)) return character_string(n, out);
      return "base type cannot be printed";
  }
}

void append_hex(std::string& out, const unsigned char* bytes, std::size_t count) {
  static const char kDigits[] = "0123456789ABCDEF";
  const std::size_t at = out.size();
  out.resize(at + 2 * count);
  char* p = out.data() + at;
  for (std::size_t i = 0; i < count; ++i) {
    *p++ = kDigits[bytes[i] >> 4];
    *p++ = kDigits[bytes[i] & 0x0F];
  }
}

void append_quoted(std::string& out, std::string_view stored) {
  out.reserve(out.size() + stored.size() + 2);
  out += '"';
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
