/*
 * Leaf value readers: one value text (without quotes) fills one node, by base type.
 * Before the type is looked at, an unquoted "&name" is replaced through the MIB
 * resolver and an unquoted "<hex>" is taken as BER octets; a quoted value is always
 * literal, so a printed string such as "<ab>" reads back as itself.  Where the text is
 * not of the type's own form, most readers try it as the name of a value definition of
 * the type's module.  Numbers are signed 32-bit: a longer one is refused, not wrapped.
 */
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "parse_internal.h"

using namespace vnparse;
using namespace parlane::meta::layout;

namespace {

// A null text or a length of zero or less yields an empty view. Callers can therefore pass any
// text/length pair without checking it first, and an empty view is then handled like empty input.
std::string_view view(const char* text, int32_t length) {
  return text == nullptr || length <= 0 ? std::string_view() : std::string_view(text, static_cast<std::size_t>(length));
}

// Stores malloc'd contents in the node; `bytes` empty and `keep_empty` false stores
// null.  Reports message 7 and returns 1 when memory runs out.
int store_contents(ParseContext* context, ValueNode* node, std::string_view bytes, int32_t length, bool keep_empty,
                   const char* position) {
  char* copy = nullptr;
  // When `bytes` is empty and `keep_empty` is false, `copy` stays null. The length and the
  // BER_CONTENTS_POINTER flag are still set, so the node records a null pointer with the given
  // length.
  if (!bytes.empty() || keep_empty) {
    copy = malloc_copy(bytes);
    if (copy == nullptr) return value_error(context, 7, kProbeMemory, position, 0);
  }
  node->value = reinterpret_cast<intptr_t>(copy);
  node->length = length;
  node->flags |= BER_CONTENTS_POINTER;
  return 0;
}

// `keep_empty` is true here, so an empty text is stored as an allocated empty copy rather than as
// null.
int store_text(ParseContext* context, ValueNode* node, std::string_view text, const char* position) {
  return store_contents(context, node, text, static_cast<int32_t>(text.size()), true, position);
}

// Whether an arc of a dotted text starts with a zero followed by more digits.
bool has_leading_zero(std::string_view dotted) {
  // The loop stops before the last character, so a one-character final arc is never checked. For
  // "1.03.6", index 2 starts an arc with '0' followed by '3', giving true. For "1.0.6", the '0' is
  // followed by '.', giving false. A lone "0" never enters the loop.
  for (std::size_t i = 0; i + 1 < dotted.size(); ++i) {
    const bool arc_start = i == 0 || dotted[i - 1] == '.';
    if (arc_start && dotted[i] == '0' && dotted[i + 1] != '.') return true;
  }
  return false;
}

// The text only has to begin the word. This lets input_boolean accept abbreviations such as "T",
// "tr" or "fal", as long as the case is all upper or all lower.
bool is_prefix_of(std::string_view text, std::string_view word) {
  return text.size() <= word.size() && word.substr(0, text.size()) == text;
}

// Needs at least two characters. This means "<>" also counts as BER form, with an empty hex body.
bool is_ber_form(std::string_view text) { return text.size() >= 2 && text.front() == '<' && text.back() == '>'; }

// A value definition of `kind` named by the text: its record offset, or the error to
// report (`missing` when there is no such definition, 306 when it is of another kind).
struct NamedValue {
  // Record offset of the matching value definition; -1 whenever `error` is set.
  int32_t offset = -1;
  int error = 0;
};
// The caller picks the missing-definition error. For example, input_integer passes 326, so an
// unknown name reports 326, while a name defined as a BOOLEAN value reports 306.
NamedValue named_value(ModuleDef* module, std::string_view name, int kind, int missing) {
  const auto v = find_value_definition(module, name);
  if (!v) return {-1, missing};
  if (v->kind != kind) return {-1, 306};
  return {v->offset, 0};
}

// ---------------------------------------------------------------- numbers

// Optional sign then decimal digits within 32 bits.  `digits_only` tells whether the
// text had that shape at all (a number out of range is still not a value name).
std::optional<int32_t> parse_integer(std::string_view text, bool* digits_only) {
  std::size_t i = 0;
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    i = 1;
  }
  *digits_only = i < text.size();
  int64_t v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') {
      *digits_only = false;
      return std::nullopt;
    }
    v = v * 10 + (text[i] - '0');
    // Clamping keeps `v` small however many digits follow, so int64 never overflows. INT32_MAX + 1
    // itself is kept exactly because "-2147483648" negates to INT32_MIN. For example,
    // "99999999999" clamps to 2147483649 and is refused at the range check below.
    if (v > int64_t{INT32_MAX} + 1) v = int64_t{INT32_MAX} + 2;  // saturate: out of range either way
  }
  // Also catches a bare sign: the loop did not run and `digits_only` is still false.
  if (!*digits_only) return std::nullopt;
  if (negative) v = -v;
  if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(v);
}

// ---------------------------------------------------------------- character strings

using CharTest = bool (*)(unsigned char c);

bool numeric_char(unsigned char c) { return (c >= '0' && c <= '9') || c == ' '; }
bool printable_char(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  // The '\0' test is needed because strchr finds the terminator when searching for zero, which
  // would wrongly accept a NUL byte.
  return c != '\0' && std::strchr(" '()+,-./:=?", c) != nullptr;
}
bool visible_char(unsigned char c) { return c >= 0x20 && c <= 0x7E; }
// Accepts every byte. General, T61 and Videotex strings therefore only fail on a malformed escape.
bool any_char(unsigned char) { return true; }

bool is_octal(char c) { return c >= '0' && c <= '7'; }

// Reads a character string: checks every character as the encoder will write it
// (after escape processing) against the type's set, and stores the text with the
// escapes that the encoder resolves (\\, \', \", \digits) kept and other backslashes
// dropped.
int input_chars(ParseContext* context, ValueNode* node, const char* text, int32_t length, CharTest allowed,
                int error_number) {
  const std::string_view in = view(text, length);
  // Every refusal reports the whole original text under the type's own error number.
  auto refuse = [&] { return value_error(context, error_number, kProbeStrings, text, length); };
  std::string stored;
  stored.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    const char c = in[i];
    if (c != '\\') {
      if (!allowed(static_cast<unsigned char>(c))) return refuse();
      stored.push_back(c);
      continue;
    }
    // A backslash as the final character escapes nothing, so it is refused.
    if (i + 1 == in.size()) return refuse();  // a lone backslash at the end
    const char next = in[i + 1];
    // Takes the octal branch only when three octal digits follow. For "\101", the byte is 1*64 +
    // 0*8 + 1 = 65. That byte is tested against the set, and the four characters are stored
    // unchanged for the encoder to resolve.
    if (i + 3 < in.size() && is_octal(next) && is_octal(in[i + 2]) && is_octal(in[i + 3])) {
      const int byte = (next - '0') * 64 + (in[i + 2] - '0') * 8 + (in[i + 3] - '0');
      // Three octal digits can reach 0777 = 511, which does not fit in a byte. Such escapes are
      // refused.
      if (byte > 0xFF || !allowed(static_cast<unsigned char>(byte))) return refuse();
      stored.append(in.substr(i, 4));
      i += 3;
      continue;
    }
    // For any other escape, the escaped character itself is what must belong to the set.
    if (!allowed(static_cast<unsigned char>(next))) return refuse();
    // A single digit after the backslash, including '8' or '9', keeps its backslash. Other escapes
    // lose it, so "\q" is stored as "q" while "\\" stays "\\".
    const bool kept = next == '\\' || next == '\'' || next == '"' || (next >= '0' && next <= '9');
    if (kept) stored.push_back('\\');
    stored.push_back(next);
    ++i;
  }
  return store_text(context, node, stored, text);
}

// ---------------------------------------------------------------- dispatch

int input_by_type(ParseContext* context, ValueNode* node, ModuleDef* module, int32_t type_offset, const char* text,
                  int32_t length, bool quoted) {
  // This check comes before the switch, so an unquoted "<hex>" is taken as BER octets whatever the
  // base type. A quoted one reaches the type's reader as text.
  if (!quoted && is_ber_form(view(text, length))) {
    return input_straight_ber(context, node, module, type_offset, text, length);
  }
  switch (node->base_type) {
    case BT_BOOLEAN: return input_boolean(context, node, module, type_offset, text, length);
    case BT_INTEGER: return input_integer(context, node, module, type_offset, text, length);
    case BT_ENUMERATED: return input_enumerated(context, node, module, type_offset, text, length);
    case BT_REAL: return input_real(context, node, module, type_offset, text, length);
    case BT_NULL: return input_null(context, node, module, type_offset, text, length);
    case BT_OBJECT_IDENTIFIER: return input_oi(context, node, module, type_offset, text, length);
    case BT_BIT_STRING: return input_bit_string(context, node, module, type_offset, text, length);
    case BT_OCTET_STRING: return input_octet_string(context, node, module, type_offset, text, length);
    case BT_NUMERIC_STRING: return input_numeric_string(context, node, module, type_offset, text, length);
    case BT_PRINTABLE_STRING: return input_printable_string(context, node, module, type_offset, text, length);
    case BT_IA5_STRING: return input_ia5_string(context, node, module, type_offset, text, length);
    case BT_VISIBLE_STRING: return input_visible_string(context, node, module, type_offset, text, length);
    case BT_GRAPHIC_STRING: return input_graphic_string(context, node, module, type_offset, text, length);
    case BT_GENERAL_STRING:
    case BT_T61_STRING:
    case BT_VIDEOTEX_STRING: return input_general_string(context, node, module, type_offset, text, length);
    case BT_UTC_TIME:
    case BT_GENERALIZED_TIME: return input_time(context, node, module, type_offset, text, length);
    case BT_ANY:
    case BT_ANY_DEFINED_BY: return input_any(context, node, module, type_offset, text, length);
    // Any base type not listed above has no leaf reader and is refused with 307.
    default: return value_error(context, 307, kProbeLeaf, text, length);
  }
}

struct FreeText {
  void operator()(char* p) const { std::free(p); }
};

}  // namespace

extern "C" {

int input_value(ParseContext* context, ValueNode* node, ModuleDef* module, int32_t type_offset, const char* text,
                int32_t length, int quoted) {
  // The error report is given a length of 0 because `text` may be null or the length negative.
  if (node == nullptr || text == nullptr || length < 0) return value_error(context, 363, kProbeLeaf, text, 0);
  // Only unquoted text starting with '&' goes to the resolver. A quoted "&x", or an empty text, is
  // read literally by type.
  if (quoted || length == 0 || text[0] != '&') {
    return input_by_type(context, node, module, type_offset, text, length, quoted != 0);
  }
  if (context == nullptr || context->mib_resolver == nullptr) {
    return value_error(context, 363, kProbeMib, text, length);
  }
  // The resolver's result is released with std::free. It must therefore be malloc'd, or null to
  // signal failure (reported as 231).
  std::unique_ptr<char, FreeText> replacement(context->mib_resolver(context->mib_context, text, length));
  if (replacement == nullptr) return value_error(context, 231, kProbeMib, text, length);
  // The replacement is read as an unquoted value, but is not resolved again.
  const auto n = static_cast<int32_t>(strnlen(replacement.get(), INT32_MAX));
  // A replacement that itself starts with '&' is refused rather than resolved again, so lookups
  // never chain or loop.
  if (n > 0 && replacement.get()[0] == '&') return value_error(context, 231, kProbeMib, text, length);
  // Passing `quoted` as false lets a replacement such as "<0a0b>" be taken as BER octets.
  return input_by_type(context, node, module, type_offset, replacement.get(), n, false);
}

int input_straight_ber(ParseContext* context, ValueNode* node, ModuleDef*, int32_t, const char* text,
                       int32_t length) {
  const std::string_view in = view(text, length);
  if (!is_ber_form(in)) return value_error(context, 331, kProbeLeaf, text, length);
  // Strips the angle brackets. A body that hex_bytes cannot convert is reported as 331, the same
  // error as a missing bracket.
  const auto bytes = hex_bytes(in.substr(1, in.size() - 2));
  if (!bytes) return value_error(context, 331, kProbeLeaf, text, length);
  // An ANY node keeps its base type; every other type is retyped as BT_ENCODED to carry the raw
  // octets.
  if (node->base_type != BT_ANY) node->base_type = BT_ENCODED;
  // `keep_empty` is false, so "<>" stores null contents with length 0.
  return store_contents(context, node, *bytes, static_cast<int32_t>(bytes->size()), false, text);
}

int input_boolean(ParseContext* context, ValueNode* node, ModuleDef* module, int32_t, const char* text,
                  int32_t length) {
  const std::string_view in = view(text, length);
  int32_t value = 0;
  if (is_prefix_of(in, "TRUE") || is_prefix_of(in, "true")) {
    value = 1;
  } else if (is_prefix_of(in, "FALSE") || is_prefix_of(in, "false")) {
    value = 0;
  } else {
    // Text that is not a TRUE/FALSE prefix must name a BOOLEAN value definition. A missing name
    // reports 325; a definition of another kind reports 306.
    const NamedValue v = named_value(module, in, MK_VALUE_BOOLEAN, 325);
    if (v.error != 0) return value_error(context, v.error, kProbeLeaf, text, length);
    const auto b = byte_at(module, int64_t{v.offset} + BooleanValueRecord::kValue);
    if (!b) return value_error(context, 306, kProbeLeaf, text, length);
    value = *b != 0 ? 1 : 0;
  }
  node->value = value;
  // Booleans and integers are stored inline in `value`, with length 4.
  node->length = 4;
  return 0;
}

int input_integer(ParseContext* context, ValueNode* node, ModuleDef* module, int32_t, const char* text,
                  int32_t length) {
  const std::string_view in = view(text, length);
  bool digits_only = false;
  auto value = parse_integer(in, &digits_only);
  if (!value) {
    // A digit-only text that is out of range is refused outright. It is never looked up as a value
    // name.
    if (digits_only) return value_error(context, 326, kProbeLeaf, text, length);
    const NamedValue v = named_value(module, in, MK_VALUE_NUMBER, 326);
    if (v.error != 0) return value_error(context, v.error, kProbeLeaf, text, length);
    value = word_at(module, int64_t{v.offset} + NumberValueRecord::kNumber);
    if (!value) return value_error(context, 306, kProbeLeaf, text, length);
  }
  node->value = *value;
  node->length = 4;
  return 0;
}

int input_enumerated(ParseContext* context, ValueNode* node, ModuleDef* module, int32_t type_offset,
                     const char* text, int32_t length) {
  const auto end = word_at(module, int64_t{type_offset} + LeafRecord::kEnd);
  // The record must be an ENUMERATED record with a readable end word. Otherwise the named numbers
  // cannot be bounded.
  if (kind_at(module, type_offset) != MK_ENUMERATED || !end) return value_error(context, 306, kProbeLeaf, text, length);
  // Named numbers stand from the end of the ENUMERATED record to its end word.
  constexpr int32_t kStep = NamedNumberRecord::kSize;
  // The scan stops at the end word, or at the first record that is not a named number, whichever
  // comes first.
  for (int64_t at = int64_t{type_offset} + LeafRecord::kSize;
       at + kStep <= *end && kind_at(module, at) == MK_NAMED_NUMBER; at += kStep) {
    const char* name = name_at(module, at);
    if (!same_name(name, text, length)) continue;
    const auto number = word_at(module, at + NamedNumberRecord::kNumber);
    // An unreadable number ends the search, and the text is then reported as unknown with 334.
    if (!number) break;
    // The node holds a malloc'd record of number and name instead of an inline integer. It is
    // marked with BER_CONTENTS_SYMBOLIC and length 8.
    auto* record = static_cast<EnumValue*>(std::malloc(sizeof(EnumValue)));
    if (record == nullptr) return value_error(context, 7, kProbeMemory, text, 0);
    record->number = *number;
    record->name = name;
    node->value = reinterpret_cast<intptr_t>(record);
    node->length = 8;
    node->flags |= BER_CONTENTS_SYMBOLIC;
    return 0;
  }
  return value_error(context, 334, kProbeLeaf, text, length);
}

int input_real(ParseContext* context, ValueNode*, ModuleDef*, int32_t, const char* text, int32_t length) {
  // Every REAL text is refused with 342, whatever it says.
  return value_error(context, 342, kProbeLeaf, text, length);
}

int input_null(ParseContext* context, ValueNode* node, ModuleDef* module, int32_t, const char* text,
               int32_t length) {
  const std::string_view in = view(text, length);
  // Unlike booleans, only the exact words "NULL" and "null" are accepted; prefixes are not. Any
  // other text must name a NULL value definition.
  if (in != "NULL" && in != "null") {
    const NamedValue v = named_value(module, in, MK_VALUE_NULL, 328);
    if (v.error != 0) return value_error(context, v.error, kProbeLeaf, text, length);
  }
  node->value = 0;
  node->length = 0;
  return 0;
}

int input_oi(ParseContext* context, ValueNode* node, ModuleDef* module, int32_t, const char* text,
             int32_t length) {
  const std::string_view in = view(text, length);
  std::optional<std::string> dotted;
  // A leading digit selects the dotted form. Anything else is taken as the name of an OBJECT
  // IDENTIFIER value definition.
  if (!in.empty() && in[0] >= '0' && in[0] <= '9') {
    const auto contents = oid_contents(in);
    if (!contents) return value_error(context, 332, kProbeLeaf, text, length);
    // A valid text without leading zeros is already the canonical one.
    if (!has_leading_zero(in)) return store_text(context, node, in, text);
    dotted = oid_text(*contents);  // canonical: no leading zeros
  } else {
    const NamedValue v = named_value(module, in, MK_VALUE_OID, 332);
    if (v.error != 0) return value_error(context, v.error, kProbeLeaf, text, length);
    const auto packed = packed_octets(module, v.offset);
    // If the definition's octets cannot be read, `dotted` stays empty and 360 is reported below.
    if (packed) dotted = oid_text(packed->octets);
  }
  if (!dotted) return value_error(context, 360, kProbeLeaf, text, length);
  return store_text(context, node, *dotted, text);
}

int input_bit_string(ParseContext* context, ValueNode* node, ModuleDef* module, int32_t, const char* text,
                     int32_t length) {
  const std::string_view in = view(text, length);
  std::string bits;
  // Text made only of '0' and '1', including empty text, is stored as it is. Any other text must
  // name a BITS or HEX value definition.
  if (in.find_first_not_of("01") == std::string_view::npos) {
    bits = in;
  } else {
    const auto v = find_value_definition(module, in);
    if (!v) return value_error(context, 329, kProbeLeaf, text, length);
    // Both BITS and HEX definitions give a bit string. A definition of any other kind reports 306.
    const auto packed = v->kind == MK_VALUE_BITS || v->kind == MK_VALUE_HEX ? packed_bits(module, v->offset) : std::nullopt;
    if (!packed) return value_error(context, 306, kProbeLeaf, text, length);
    bits = *packed;
  }
  return store_text(context, node, bits, text);
}

int input_octet_string(ParseContext* context, ValueNode* node, ModuleDef* module, int32_t, const char* text,
                       int32_t length) {
  const std::string_view in = view(text, length);
  std::string bytes;
  bool all_hex = true;
  // Text counts as hex digits only if every character is one. An empty text passes this test.
  for (const char c : in) all_hex = all_hex && is_hex_digit(c);
  if (all_hex) {
    // An odd number of hex digits, such as "abc", cannot form whole octets and is refused with
    // 331.
    if (in.size() % 2 != 0) return value_error(context, 331, kProbeLeaf, text, length);
    // Dereferenced without a check because the text is all hex digits of even length at this
    // point.
    bytes = *hex_bytes(in);
  } else {
    const NamedValue v = named_value(module, in, MK_VALUE_HEX, 330);
    if (v.error != 0) return value_error(context, v.error, kProbeLeaf, text, length);
    const auto packed = packed_octets(module, v.offset);
    if (!packed) return value_error(context, 306, kProbeLeaf, text, length);
    bytes = packed->octets;
  }
  // `keep_empty` is false, so an empty octet string stores null contents with length 0.
  return store_contents(context, node, bytes, static_cast<int32_t>(bytes.size()), false, text);
}

int input_printable_string(ParseContext* context, ValueNode* node, ModuleDef*, int32_t, const char* text,
                           int32_t length) {
  return input_chars(context, node, text, length, printable_char, 335);
}

int input_numeric_string(ParseContext* context, ValueNode* node, ModuleDef*, int32_t, const char* text,
                         int32_t length) {
  return input_chars(context, node, text, length, numeric_char, 336);
}

int input_visible_string(ParseContext* context, ValueNode* node, ModuleDef*, int32_t, const char* text,
                         int32_t length) {
  return input_chars(context, node, text, length, visible_char, 337);
}

int input_ia5_string(ParseContext* context, ValueNode* node, ModuleDef*, int32_t, const char* text,
                     int32_t length) {
  // IA5, Graphic and Visible strings share the same character test; only the reported error number
  // differs.
  return input_chars(context, node, text, length, visible_char, 340);
}

int input_graphic_string(ParseContext* context, ValueNode* node, ModuleDef*, int32_t, const char* text,
                         int32_t length) {
  return input_chars(context, node, text, length, visible_char, 338);
}

int input_general_string(ParseContext* context, ValueNode* node, ModuleDef*, int32_t, const char* text,
                         int32_t length) {
  return input_chars(context, node, text, length, any_char, 339);
}

int input_any(ParseContext* context, ValueNode*, ModuleDef*, int32_t, const char* text, int32_t length) {
  // Every plain ANY text is refused with 343. An ANY value is accepted only in the "<hex>" form,
  // which input_by_type routes to input_straight_ber before reaching here.
  return value_error(context, 343, kProbeLeaf, text, length);
}

int input_time(ParseContext* context, ValueNode* node, ModuleDef*, int32_t, const char* text, int32_t length) {
  char* canonical = node->base_type == BT_UTC_TIME ? str2utc(text, length) : str2gtime(text, length);
  // A null result is reported as running out of memory (7).
  if (canonical == nullptr) return value_error(context, 7, kProbeMemory, text, 0);
  // Getting the input pointer itself back means the text is not a valid time, reported as 333. Any
  // other pointer is a new canonical text, which the node stores with its strlen length.
  if (canonical == text) return value_error(context, 333, kProbeTime, text, length);
  node->value = reinterpret_cast<intptr_t>(canonical);
  node->length = static_cast<int32_t>(std::strlen(canonical));
  node->flags |= BER_CONTENTS_POINTER;
  return 0;
}

}  // extern "C"
