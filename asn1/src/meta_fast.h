/*
 * Inline forms of the bounds-checked metatable readers of asn1_meta.h, for the hot
 * paths of the parser, the BER codec and the subtype check inside the library.
 * Same checks and results as meta_byte / meta_word / meta_kind / pool_name /
 * meta_record_name; a word is read with one unaligned load (records are
 * little-endian, as is every host this library builds for) instead of four bytes.
 * The extern "C" accessors are defined through these, so there is one home for the
 * rules.
 */
#ifndef PARLANE_META_FAST_H
#define PARLANE_META_FAST_H

#include <bit>
#include <cstdint>
#include <cstring>

#include "asn1_meta.h"
#include "pt_msg.h"

namespace parlane::meta {

static_assert(std::endian::native == std::endian::little, "metatable words are read as host words");

inline bool fast_in_metatable(const ModuleDef* m, int64_t offset, int32_t width) {
  return m != nullptr && m->metatable != nullptr && offset >= 0 && width <= m->metatable_size &&
         offset <= int64_t{m->metatable_size} - width;
}

// Kind byte at `offset`, or -1 outside the metatable.
inline int fast_kind(const ModuleDef* m, int64_t offset) {
  return fast_in_metatable(m, offset, 1) ? m->metatable[offset] : -1;
}

// Word at `offset` into *out: true, or false outside the metatable.
inline bool fast_word(const ModuleDef* m, int64_t offset, int32_t* out) {
  if (!fast_in_metatable(m, offset, 4)) return false;
  std::memcpy(out, m->metatable + offset, 4);
  return true;
}

inline const char* fast_pool_name(const ModuleDef* m, int32_t pool_offset) {
  if (m == nullptr || m->pool == nullptr || pool_offset < 0 || pool_offset >= m->pool_size) return nullptr;
  return m->pool + pool_offset;
}

// Name of the record at `offset` (its name word), or null.
inline const char* fast_record_name(const ModuleDef* m, int64_t offset) {
  int32_t name = 0;
  if (!fast_word(m, offset + layout::RecordHead::kName, &name)) return nullptr;
  return fast_pool_name(m, name);
}

// Whether the toolkit's trace category (Encode/Decode) is switched on: the test of
// pt_trace_enabled, without a call on every step of a codec.
inline bool codec_trace_on() { return (Trace_Category_Enablement[PT_CAT_ENCODE_DECODE] & 1) != 0; }

}  // namespace parlane::meta

#endif
