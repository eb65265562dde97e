/*
 * Private helpers of the value notation parser, shared by its source files: reading
 * metatable records (bounds-checked, through asn1_meta.h), following references and
 * imports, value definitions, object identifier and hexadecimal text, node ownership,
 * and error reporting with positions mapped back into the caller's text.
 * Nothing here trusts an offset: every read goes through meta_word / meta_byte, and
 * every list walk insists on offsets that move forward.
 */
#ifndef PARLANE_VN_PARSE_INTERNAL_H
#define PARLANE_VN_PARSE_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "meta_fast.h"
#include "pt_msg.h"
#include "vn_parse.h"

namespace vnparse {

// ---------------------------------------------------------------- probes
inline const int kProbeEntry = PT_PROBE(PT_MOD_EDST, 1);
inline const int kProbeArguments = PT_PROBE(PT_MOD_EDST, 2);
inline const int kProbeLookup = PT_PROBE(PT_MOD_EDST, 3);
inline const int kProbeEnd = PT_PROBE(PT_MOD_EDST, 4);
inline const int kProbeToken = PT_PROBE(PT_MOD_EDIN, 1);
inline const int kProbeStructure = PT_PROBE(PT_MOD_EDIN, 2);
inline const int kProbeMetatable = PT_PROBE(PT_MOD_EDIN, 3);
inline const int kProbeChoice = PT_PROBE(PT_MOD_EDIN, 4);
inline const int kProbeAny = PT_PROBE(PT_MOD_EDIN, 5);
inline const int kProbeDepth = PT_PROBE(PT_MOD_EDIN, 6);
inline const int kProbeMemory = PT_PROBE(PT_MOD_EDIN, 7);
inline const int kProbeLeaf = PT_PROBE(PT_MOD_EDIN2, 1);
inline const int kProbeStrings = PT_PROBE(PT_MOD_EDIN2, 2);
inline const int kProbeMib = PT_PROBE(PT_MOD_EDIN2, 3);
inline const int kProbeTime = PT_PROBE(PT_MOD_EDTM, 1);
inline const int kProbeSubtype = PT_PROBE(PT_MOD_EDVS, 1);
inline const int kProbeSubtypeShape = PT_PROBE(PT_MOD_EDVS, 2);

// ---------------------------------------------------------------- metatable
inline std::optional<int32_t> word_at(const ModuleDef* module, int64_t offset) {
  int32_t w = 0;
  if (!parlane::meta::fast_word(module, offset, &w)) return std::nullopt;
  return w;
}
inline std::optional<uint8_t> byte_at(const ModuleDef* module, int64_t offset) {
  const int b = parlane::meta::fast_kind(module, offset);
  if (b < 0) return std::nullopt;
  return static_cast<uint8_t>(b);
}
inline int kind_at(const ModuleDef* module, int64_t offset) {  // -1 outside
  return parlane::meta::fast_kind(module, offset);
}
// Name of the record at `offset` (its name word), or null.
inline const char* name_at(const ModuleDef* module, int64_t offset) {
  return parlane::meta::fast_record_name(module, offset);
}
// `count` bytes from `offset`, or nullopt when they run outside the metatable.
std::optional<std::string> bytes_at(const ModuleDef* module, int64_t offset, int64_t count);

// offset + by as a metatable offset, or -1 (where no record stands) when the sum does
// not fit 32 bits; keeps offset arithmetic on damaged metadata free of overflow.
inline int32_t offset_plus(int64_t offset, int64_t by) {
  const int64_t v = offset + by;
  return v < 0 || v > INT32_MAX ? -1 : static_cast<int32_t>(v);
}

struct TypeAt {
  ModuleDef* module = nullptr;
  int32_t offset = -1;
};

// Where the EXTERNAL SYMBOL record at `offset` resolved to through the module's
// import table; module null when unresolved or malformed.
TypeAt resolve_external(const ModuleDef* module, int32_t offset);

// Follows TYPE DEFINITION, SYMBOL REFERENCE and EXTERNAL SYMBOL records (a bounded
// number of them) to the record that gives the type its form.
TypeAt resolve_form(ModuleDef* module, int32_t offset);

// Name comparison with a length: exactly `name` (NUL-terminated), same bytes.
bool same_name(const char* name, const char* text, int32_t length);

// ---------------------------------------------------------------- values
// A value record of a VALUE DEFINITION found by name.
struct ValueRecord {
  int kind = -1;       // 32..38
  int32_t offset = -1;
};
// Value definition `name` of `module`: nullopt when there is none (or it is
// malformed).
std::optional<ValueRecord> find_value_definition(ModuleDef* module, std::string_view name);

// Contents of byte-packed value records (kinds 33, 36, 37).
struct PackedOctets {
  std::string octets;
  int unused_bits = 0;  // kinds 36, 37
};
std::optional<PackedOctets> packed_octets(const ModuleDef* module, int32_t offset);
// Bits text ("0"/"1") of a kind 36 or 37 record.
std::optional<std::string> packed_bits(const ModuleDef* module, int32_t offset);
// Characters of a kind 38 record.
std::optional<std::string> packed_chars(const ModuleDef* module, int32_t offset);

// ---------------------------------------------------------------- text
// Contents octets of a dotted object identifier (rules of oi_text_to_contents).
std::optional<std::string> oid_contents(std::string_view dotted);
// The same into out[0..capacity): their number, or -1 (no identifier, or no room).
std::ptrdiff_t oid_contents_into(std::string_view dotted, unsigned char* out, std::size_t capacity);
// Dotted text of contents octets; nullopt when they are not a valid identifier.
std::optional<std::string> oid_text(std::string_view contents);
bool is_hex_digit(char c);
// Bytes of an even number of hexadecimal digits; nullopt otherwise.
std::optional<std::string> hex_bytes(std::string_view digits);

// malloc'd copy of bytes with a NUL after them (so texts stay terminated); null when
// memory runs out.
char* malloc_copy(std::string_view bytes);

// ---------------------------------------------------------------- nodes
struct TreeDeleter {
  void operator()(ValueNode* node) const {
    if (node != nullptr) free_tree(node);
  }
};
using NodePtr = std::unique_ptr<ValueNode, TreeDeleter>;

// Appends `child` after `tail` (the parent's last child so far, or null) and moves
// `tail` to it; constant time, so long lists stay linear.
void link_child(ValueNode* parent, ValueNode*& tail, ValueNode* child);

// ---------------------------------------------------------------- errors
// Where the text being parsed came from, for error positions: parse_text is the
// private copy, caller_text the caller's; a position outside the copy (inside a
// converted distinguished name) is reported at `fallback`.
struct TextFrame {
  const char* parse_text = nullptr;
  std::size_t length = 0;
  const char* caller_text = nullptr;
  const char* fallback = nullptr;
};
void set_text_frame(const TextFrame& frame);
const TextFrame& text_frame();
const char* caller_position(const char* position);

// Reports `number` found at `position` (a place in the text being parsed), with
// `data` as the report's text (at most 64 bytes of it).
void report(ParseContext* context, int number, int probe, const char* position, std::string_view data);
// The same with the text from `position` on as the data (blanks there skipped).
void report_at(ParseContext* context, int number, int probe, const char* position);
// Tells the hook and the failure counter about an error already reported elsewhere.
void notify(ParseContext* context, int number, const char* position);

// Leaf reader that reports `number` with the value as data and returns 1.
int value_error(ParseContext* context, int number, int probe, const char* text, int32_t length);

}  // namespace vnparse

#endif
