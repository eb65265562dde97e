/*
 * Shared helpers of the value notation parser: bounds-checked metatable reads,
 * reference and import following, value definitions, object identifier and
 * hexadecimal text, and node linking.  Object identifiers follow X.690 8.19: the first
 * two arcs share one subidentifier (40 * first + second), every subidentifier in base
 * 128 with bit 8 set on all but its last octet.
 */
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "parse_internal.h"

namespace vnparse {

using namespace parlane::meta::layout;

// ---------------------------------------------------------------- metatable

namespace {

// True only for 0 through INT32_MAX, the range that metatable offsets may take.
bool fits_int32(int64_t v) { return v >= 0 && v <= INT32_MAX; }

// Records that a chain of references may pass before the chain counts as a loop.
constexpr int kMaxReferenceChain = 64;

}  // namespace

// Before copying, refuses a negative count, a start or end beyond 32 bits, a null module, and any
// end past metatable_size. A count of 0 at a valid offset gives an empty string.
std::optional<std::string> bytes_at(const ModuleDef* module, int64_t offset, int64_t count) {
  if (count < 0 || !fits_int32(offset) || !fits_int32(offset + count) || module == nullptr ||
      offset + count > module->metatable_size) {
    return std::nullopt;
  }
  return std::string(reinterpret_cast<const char*>(module->metatable + offset), static_cast<std::size_t>(count));
}

// Reads the record's module-name and symbol-name words and returns the first import entry whose
// two words equal them. An unreadable word, a missing import table or no match gives an empty
// TypeAt.
TypeAt resolve_external(const ModuleDef* module, int32_t offset) {
  const auto mod_name = word_at(module, int64_t{offset} + ExternalRecord::kModuleName);
  const auto sym_name = word_at(module, int64_t{offset} + ExternalRecord::kSymbolName);
  if (!mod_name || !sym_name || module->imports == nullptr) return {};
  for (int32_t i = 0; i < module->import_count; ++i) {
    const ImportEntry& e = module->imports[i];
    if (e.module_name == *mod_name && e.symbol_name == *sym_name) return TypeAt{e.module, e.offset};
  }
  return {};
}

// Follows at most kMaxReferenceChain records. A chain still following references after 64 steps,
// such as one that points back at itself, gives an empty TypeAt, as does an unreadable target or
// an unresolved import.
TypeAt resolve_form(ModuleDef* module, int32_t offset) {
  TypeAt at{module, offset};
  for (int i = 0; i < kMaxReferenceChain && at.module != nullptr; ++i) {
    switch (kind_at(at.module, at.offset)) {
      case MK_TYPE_DEFINITION:
        // The type record follows its definition record directly, so skipping the definition's
        // size lands on it.
        at.offset += DefinitionRecord::kSize;
        break;
      case MK_SYMBOL_REFERENCE: {
        const auto target = word_at(at.module, int64_t{at.offset} + ReferenceRecord::kTarget);
        if (!target) return {};
        at.offset = *target;
        break;
      }
      case MK_EXTERNAL_SYMBOL:
        at = resolve_external(at.module, at.offset);
        break;
      // Any other kind ends the walk at that record, including -1 for an offset outside the
      // metatable.
      default:
        return at;
    }
  }
  return {};
}

// Needs equal lengths as well as equal bytes: name "ab" does not match a 3-byte text "abc", and a
// text holding a NUL can never match, because strlen stops at the NUL.
bool same_name(const char* name, const char* text, int32_t length) {
  if (name == nullptr || text == nullptr || length < 0) return false;
  const std::size_t n = static_cast<std::size_t>(length);
  return std::strlen(name) == n && std::memcmp(name, text, n) == 0;
}

// ---------------------------------------------------------------- values

std::optional<ValueRecord> find_value_definition(ModuleDef* module, std::string_view name) {
  // A name with an embedded NUL is refused, because findval receives it as a C string and would
  // see only the part before the NUL.
  if (module == nullptr || name.empty() || name.find('\0') != std::string_view::npos) return std::nullopt;
  const std::string key(name);
  int32_t definition = 0;
  // A nonzero result from findval means there is no such definition. On zero, definition holds the
  // record whose value word points at the value record.
  if (findval(module, key.c_str(), &definition) != 0) return std::nullopt;
  const auto value = word_at(module, int64_t{definition} + ValueDefinitionRecord::kValue);
  if (!value) return std::nullopt;
  // -1 here means the value word points outside the metatable.
  const int kind = kind_at(module, *value);
  if (kind < 0) return std::nullopt;
  return ValueRecord{kind, *value};
}

std::optional<PackedOctets> packed_octets(const ModuleDef* module, int32_t offset) {
  // The length byte sits at the same place in both layouts, so it is read before the kind is
  // known.
  static_assert(OidValueRecord::kLength == BitsValueRecord::kLength);
  const int kind = kind_at(module, offset);
  const auto count = byte_at(module, int64_t{offset} + OidValueRecord::kLength);
  if (!count) return std::nullopt;
  PackedOctets p;
  int64_t start = int64_t{offset} + OidValueRecord::kOctets;
  // Hex and bits records carry an unused-bits byte and place their octets elsewhere. Object
  // identifier records have neither, and any other kind is refused.
  if (kind == MK_VALUE_HEX || kind == MK_VALUE_BITS) {
    const auto unused = byte_at(module, int64_t{offset} + BitsValueRecord::kUnused);
    if (!unused) return std::nullopt;
    p.unused_bits = *unused;
    start = int64_t{offset} + BitsValueRecord::kOctets;
  } else if (kind != MK_VALUE_OID) {
    return std::nullopt;
  }
  // count is one byte, so at most 255 octets are copied, and only when all of them lie inside the
  // metatable.
  auto octets = bytes_at(module, start, *count);
  if (!octets) return std::nullopt;
  p.octets = std::move(*octets);
  return p;
}

// Expands each octet most significant bit first, then drops the unused trailing bits: octet 0xA0
// with 4 unused bits gives "10100000" and then "1010".
std::optional<std::string> packed_bits(const ModuleDef* module, int32_t offset) {
  const auto p = packed_octets(module, offset);
  if (!p || kind_at(module, offset) == MK_VALUE_OID) return std::nullopt;
  // Refusing more than 7 unused bits, or unused bits with no octets, keeps the resize below from
  // going under zero.
  if (p->unused_bits > 7 || (p->octets.empty() && p->unused_bits != 0)) return std::nullopt;
  std::string bits;
  for (const char c : p->octets) {
    for (int bit = 7; bit >= 0; --bit) bits.push_back(((static_cast<unsigned char>(c) >> bit) & 1) ? '1' : '0');
  }
  bits.resize(bits.size() - static_cast<std::size_t>(p->unused_bits));
  return bits;
}

// The chars word is an offset into the name pool. The text is taken only if at least length bytes
// stand there before a NUL, and strnlen is held to the bytes left in the pool.
std::optional<std::string> packed_chars(const ModuleDef* module, int32_t offset) {
  if (kind_at(module, offset) != MK_VALUE_CHARS) return std::nullopt;
  const auto length = byte_at(module, int64_t{offset} + CharsValueRecord::kLength);
  const auto name = word_at(module, int64_t{offset} + CharsValueRecord::kChars);
  if (!length || !name) return std::nullopt;
  const char* chars = pool_name(module, *name);
  if (chars == nullptr) return std::nullopt;
  const std::size_t room = static_cast<std::size_t>(module->pool_size - *name);
  const std::size_t n = strnlen(chars, room);
  if (n < *length) return std::nullopt;
  return std::string(chars, *length);
}

// ---------------------------------------------------------------- text

namespace {

// Appends the decimal digits of `v` to `text`.
void append_decimal(std::string& text, uint64_t v) {
  // to_chars writes no terminator; the end pointer it returns tells append how many digits were
  // written.
  char digits[20];  // enough for any 64-bit value
  text.append(digits, std::to_chars(std::begin(digits), std::end(digits), v).ptr);
}

// Decimal arc of up to 4294967295; nullopt for anything else.
std::optional<uint64_t> parse_arc(std::string_view digits) {
  // Ten digits reach at most 9999999999, which fits 64 bits, so v cannot overflow before the final
  // check. "4294967296" passes the length test but fails that check, and an empty arc, as between
  // two dots, is refused here.
  if (digits.empty() || digits.size() > 10) return std::nullopt;
  uint64_t v = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  if (v > 0xFFFFFFFFull) return std::nullopt;
  return v;
}

}  // namespace

// Contents octets of a dotted object identifier written into out[0..capacity): their
// number, or -1 when the text is no identifier or they do not fit.
std::ptrdiff_t oid_contents_into(std::string_view dotted, unsigned char* out, std::size_t capacity) {
  // Example: "1.2.840" holds 1 in first and writes 1*40+2=42 as 0x2A. It then writes 840
  // (6*128+72) as 0x86 0x48 and returns 3.
  uint64_t first = 0;
  std::size_t used = 0;
  // Base-128 groups of v, most significant first; false when they do not fit.
  const auto put = [&](uint64_t v) {
    // Ten 7-bit groups cover any 64-bit value. Groups are gathered least significant first and
    // written in reverse, with bit 8 set on all but the last.
    unsigned char groups[10];
    int n = 0;
    do {
      groups[n++] = static_cast<unsigned char>(v & 0x7F);
      v >>= 7;
    } while (v != 0);
    // Room is checked before writing, so every write stays inside out[0..capacity) and no part of
    // a group that does not fit is written.
    if (static_cast<std::size_t>(n) > capacity - used) return false;
    while (n > 1) out[used++] = static_cast<unsigned char>(groups[--n] | 0x80);
    out[used++] = groups[0];
    return true;
  };
  std::size_t count = 0;
  while (true) {
    // With no dot left, substr up to npos takes the rest of the text as the last arc.
    const std::size_t dot = dotted.find('.');
    const auto arc = parse_arc(dotted.substr(0, dot));
    if (!arc) return -1;
    if (count == 0) {
      // The first arc may only be 0, 1 or 2, and it is held until the second arc arrives, because
      // the two share one subidentifier.
      if (*arc > 2) return -1;
      first = *arc;
    } else if (count == 1) {
      // Under a first arc of 0 or 1 the second arc must be at most 39. Under 2 it may be larger,
      // so "2.100" encodes 180 as 0x81 0x34.
      if (first < 2 && *arc > 39) return -1;
      if (!put(first * 40 + *arc)) return -1;
    } else {
      if (!put(*arc)) return -1;
    }
    ++count;
    if (dot == std::string_view::npos) break;
    dotted.remove_prefix(dot + 1);
  }
  // A single arc such as "1" is not an identifier, even though it parsed.
  if (count < 2) return -1;
  return static_cast<std::ptrdiff_t>(used);
}

// Texts of up to 128 characters are converted in a stack buffer. Longer ones go into a string
// sized to the text, which is then cut to the octets written.
std::optional<std::string> oid_contents(std::string_view dotted) {
  // An arc of d digits never takes more than d octets, so the contents never need
  // more room than the text has characters.
  unsigned char small[128];
  std::string large;
  unsigned char* out = small;
  std::size_t capacity = sizeof small;
  if (dotted.size() > capacity) {
    large.resize(dotted.size());
    out = reinterpret_cast<unsigned char*>(large.data());
    capacity = large.size();
  }
  const std::ptrdiff_t n = oid_contents_into(dotted, out, capacity);
  if (n < 0) return std::nullopt;
  if (out == small) return std::string(reinterpret_cast<const char*>(small), static_cast<std::size_t>(n));
  large.resize(static_cast<std::size_t>(n));
  return large;
}

// Builds the dotted text one subidentifier at a time: 0x2A gives "1.2", then 0x86 0x48 appends
// ".840". A first subidentifier of 85 splits into 2 and 5.
std::optional<std::string> oid_text(std::string_view contents) {
  if (contents.empty()) return std::nullopt;
  std::string text;
  uint64_t v = 0;
  bool first = true, fresh = true;
  for (const char ch : contents) {
    const auto c = static_cast<unsigned char>(ch);
    if (fresh && c == 0x80) return std::nullopt;  // a subidentifier may not start with 0x80
    v = (v << 7) | (c & 0x7Fu);
    fresh = false;
    // Checking after every octet keeps v far from 64-bit overflow. The limit allows 80 more than
    // the arc limit because the first subidentifier still carries the 2*40 of the first arc.
    if (v > 0xFFFFFFFFull + 80) return std::nullopt;
    if (c & 0x80) continue;
    // Each arc goes straight onto the end of the text: no temporary text per arc
    // that the dot would have to be inserted in front of.
    if (first) {
      // Below 40 the first arc is 0 and below 80 it is 1; from 80 on it is 2, and everything above
      // 80 belongs to the second arc.
      const uint64_t head = v < 40 ? 0 : v < 80 ? 1 : 2;
      const uint64_t second = v - head * 40;
      if (second > 0xFFFFFFFFull) return std::nullopt;
      append_decimal(text, head);
      text += '.';
      append_decimal(text, second);
      first = false;
    } else {
      if (v > 0xFFFFFFFFull) return std::nullopt;
      text += '.';
      append_decimal(text, v);
    }
    v = 0;
    fresh = true;
  }
  // Contents whose last octet still has bit 8 set end inside a subidentifier and are refused.
  if (!fresh) return std::nullopt;  // ended inside a subidentifier
  return text;
}

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// An odd length is refused before any digit is examined; "0aF1" gives the bytes 0x0A and 0xF1.
std::optional<std::string> hex_bytes(std::string_view digits) {
  if (digits.size() % 2 != 0) return std::nullopt;
  // Setting bit 0x20 turns 'A'..'F' into 'a'..'f', so one formula serves both cases. It is applied
  // only after is_hex_digit has accepted both characters.
  auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  std::string out;
  out.reserve(digits.size() / 2);
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    if (!is_hex_digit(digits[i]) || !is_hex_digit(digits[i + 1])) return std::nullopt;
    out.push_back(static_cast<char>(nibble(digits[i]) * 16 + nibble(digits[i + 1])));
  }
  return out;
}

// Allocates one byte beyond the data for the NUL, so an empty input gives a one-byte empty string.
char* malloc_copy(std::string_view bytes) {
  auto* p = static_cast<char*>(std::malloc(bytes.size() + 1));
  if (p == nullptr) return nullptr;
  // The copy is skipped for empty input, whose data pointer may be null.
  if (!bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
  p[bytes.size()] = '\0';
  return p;
}

// ---------------------------------------------------------------- nodes

void link_child(ValueNode* parent, ValueNode*& tail, ValueNode* child) {
  // Clearing right detaches the child from any sibling chain it still carried, so the list ends at
  // the new tail. The caller starts tail at null for a parent's first child.
  child->parent = parent;
  child->right = nullptr;
  if (tail == nullptr) {
    parent->child = child;
  } else {
    tail->right = child;
  }
  tail = child;
}

}  // namespace vnparse

// C entry over oid_contents_into. A null text or out, or a negative length or capacity, gives -1,
// and a result never exceeds capacity, so it fits int32.
extern "C" int32_t oi_text_to_contents(const char* text, int32_t length, unsigned char* out, int32_t capacity) {
  if (text == nullptr || length < 0 || out == nullptr || capacity < 0) return -1;
  const std::ptrdiff_t n = vnparse::oid_contents_into(std::string_view(text, static_cast<std::size_t>(length)), out,
                                                      static_cast<std::size_t>(capacity));
  return n < 0 ? -1 : static_cast<int32_t>(n);
}
