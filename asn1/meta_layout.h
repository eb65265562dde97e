/*
 * Layout of the compiled syntax metadata file: the one description shared by its
 * writer (tools/orvasnc) and its readers (readdatfile and the look-ups, the value
 * notation parser, the BER codec).  Nothing here depends on anything else of ours.
 * C part: the version line, the record kinds, and the tag class and base type codes
 * (a tag record stores a class, a CHARACTER STRING record a base type).
 * C++ part: where each field of a record lies and how big the record is, the entries
 * of the tables around the metatable, and the table of universal types.
 * Words are 32-bit little-endian.  Every record starts with its kind byte; records are
 * 4-byte aligned except the byte-packed values (kinds 33 to 37).  Offsets are from the
 * start of the record.  Where a record is followed by another (the type a definition
 * or a tag stands for, the elements of a SEQUENCE), that one begins at kSize.
 */
#ifndef PARLANE_META_LAYOUT_H
#define PARLANE_META_LAYOUT_H

/* First line of every metadata file (followed by a newline). */
#define META_VERSION_LINE "ASN1/BER version 2.22a for UNIX"

/* Metatable record kinds. */
enum MetaKind {
  MK_IMPLICIT_TAG = 0, MK_EXPLICIT_TAG = 1, MK_TYPE_DEFINITION = 2, MK_INTEGER = 3,
  MK_CHOICE_START = 4, MK_CHOICE_ALTERNATIVE = 5, MK_CHOICE_END = 6, MK_BOOLEAN = 7,
  MK_NULL = 8, MK_BIT_STRING = 9, MK_OCTET_STRING = 10, MK_SEQUENCE_START = 11,
  MK_SEQUENCE_OF = 12, MK_SET_START = 13, MK_SET_OF = 14, MK_MANDATORY_ELEMENT = 15,
  MK_OPTIONAL_ELEMENT = 16, MK_DEFAULT_ELEMENT = 17, MK_ELEMENTS_END = 18, MK_ANY = 19,
  MK_OBJECT_IDENTIFIER = 20, MK_REAL = 21, MK_ENUMERATED = 22, MK_SYMBOL_REFERENCE = 23,
  MK_EXTERNAL_SYMBOL = 24, MK_CHARACTER_STRING = 25, MK_SUBTYPE = 26, MK_VALUE_RANGE = 27,
  MK_SIZE_CONSTRAINT = 28, MK_ANY_DEFINED_BY = 29, MK_RESOLUTION_TABLE = 30,
  MK_RESOLUTION_ENTRY = 31, MK_VALUE_NUMBER = 32, MK_VALUE_OID = 33, MK_VALUE_BOOLEAN = 34,
  MK_VALUE_NULL = 35, MK_VALUE_HEX = 36, MK_VALUE_BITS = 37, MK_VALUE_CHARS = 38,
  MK_VALUE_DEFINITION = 39, MK_SELECTION = 40, MK_NAMED_NUMBER = 41,
  MK_NOT_IMPLEMENTED = 44, MK_NONE = 46
};

/* Tag classes (this numbering, not the BER bit order). */
enum { TAG_CONTEXT = 0, TAG_UNIVERSAL = 1, TAG_APPLICATION = 2, TAG_PRIVATE = 3 };

/* Base type codes of value nodes.  For the universal types they are the universal tag
 * numbers, except ANY. */
enum {
  BT_ENCODED = 0, BT_BOOLEAN = 1, BT_INTEGER = 2, BT_BIT_STRING = 3, BT_OCTET_STRING = 4,
  BT_NULL = 5, BT_OBJECT_IDENTIFIER = 6, BT_EXTERNAL = 8, BT_REAL = 9, BT_ENUMERATED = 10,
  BT_SEQUENCE = 16, BT_SET = 17, BT_NUMERIC_STRING = 18, BT_PRINTABLE_STRING = 19,
  BT_T61_STRING = 20, BT_VIDEOTEX_STRING = 21, BT_IA5_STRING = 22, BT_UTC_TIME = 23,
  BT_GENERALIZED_TIME = 24, BT_GRAPHIC_STRING = 25, BT_VISIBLE_STRING = 26,
  BT_GENERAL_STRING = 27, BT_ANY_DEFINED_BY = 28, BT_CHOICE = 29, BT_IMPLICIT_TAG = 30,
  BT_EXPLICIT_TAG = 31, BT_SEQUENCE_OF = 33, BT_SET_OF = 34, BT_ANY = 35
};

#ifdef __cplusplus

#include <array>
#include <cstddef>
#include <cstdint>

namespace parlane::meta::layout {

// ---------------------------------------------------------------- the file
// After the version line: pool size, pool, then per module: metatable size,
// metatable, symbol count and rows, import count and rows, export count and rows,
// pool offset of the module name, attribute word.

inline constexpr int32_t kWordSize = 4;
inline constexpr int32_t kRecordAlignment = 4;

// Symbol index row: metatable offset of a top-level definition.
struct SymbolRow {
  static constexpr int32_t kOffset = 0, kSize = 4;
};
// Import row: pool offsets of module and symbol names, then two words the loader
// fills in (resolved module, resolved offset), written as zeros.
struct ImportRow {
  static constexpr int32_t kModuleName = 0, kSymbolName = 4, kModule = 8, kOffset = 12, kSize = 16;
};
// Export row: pool offset of the symbol name, metatable offset of its definition.
struct ExportRow {
  static constexpr int32_t kSymbolName = 0, kOffset = 4, kSize = 8;
};
// Module attribute word.
inline constexpr int32_t kAttributeImplicitTags = 1;

// ---------------------------------------------------------------- records
// Every record: the kind byte; most carry the pool offset of their name at kName,
// so a named record holds at least kSize bytes.
struct RecordHead {
  static constexpr int32_t kKind = 0, kName = 4, kSize = 8;
};
// Name of a tag record that belongs to no component.
inline constexpr char kUnnamedTagName[] = "IMPLICIT";

// TYPE DEFINITION (2); the type follows.
struct DefinitionRecord {
  static constexpr int32_t kSize = 8;
};
// VALUE DEFINITION (39): offset of the value record.
struct ValueDefinitionRecord {
  static constexpr int32_t kValue = 8, kSize = 12;
};
// IMPLICIT TAG and EXPLICIT TAG (0, 1): class (TAG_*), mode byte, number, a zero
// word; the tagged type follows.
struct TagRecord {
  static constexpr int32_t kClass = 8, kMode = 12, kNumber = 16, kSize = 24;
  static constexpr uint8_t kModeExplicit = 1, kModeImplicit = 2;
};
// SYMBOL REFERENCE (23): offset of the definition in the same module; a constraint
// may follow.
struct ReferenceRecord {
  static constexpr int32_t kTarget = 8, kSize = 12;
};
// EXTERNAL SYMBOL (24): pool offsets of module and symbol name, the same two as in
// its import row; a constraint may follow.
struct ExternalRecord {
  static constexpr int32_t kModuleName = 8, kSymbolName = 12, kSize = 16;
};
// BOOLEAN, NULL, OCTET STRING, OBJECT IDENTIFIER, REAL (kEnd: just past the record,
// where a constraint may stand); INTEGER, BIT STRING, ENUMERATED (named numbers from
// kSize, kEnd just past them, where a constraint may stand).
struct LeafRecord {
  static constexpr int32_t kEnd = 8, kSize = 12;
};
// CHARACTER STRING (25): universal tag number of the string or time type, which is
// also the node's base type; a constraint may follow.
struct StringRecord {
  static constexpr int32_t kUniversal = 8, kSize = 12;
};
// SEQUENCE and SET (11, 13): elements from kSize up to an end record (18);
// CHOICE (4): alternatives from kSize up to an end record (6); SEQUENCE OF and SET OF
// (12, 14): the element type (or a lone SIZE CONSTRAINT before it) at kSize.
// kEnd points just past the whole type.
struct CompositeRecord {
  static constexpr int32_t kEnd = 8, kSize = 12;
};
// Mandatory and OPTIONAL elements (15, 16): next element record; the type follows.
struct ElementRecord {
  static constexpr int32_t kNext = 4, kSize = 8;
};
// DEFAULT element (17): the default value's record, next element record; the type
// follows, then the value.
struct DefaultElementRecord {
  static constexpr int32_t kValue = 4, kNext = 8, kSize = 12;
};
// CHOICE ALTERNATIVE (5): next alternative record; the type follows.
struct AlternativeRecord {
  static constexpr int32_t kNext = 4, kSize = 8;
};
// End of elements (18) and end of a CHOICE (6).
struct EndRecord {
  static constexpr int32_t kSize = 4;
};
// ANY (19).
struct AnyRecord {
  static constexpr int32_t kSize = 8;
};
// ANY DEFINED BY (29): offset of the member's type record; the reference to the
// resolution table follows.
struct AnyDefinedByRecord {
  static constexpr int32_t kMember = 8, kSize = 12;
};
// Selection type (40): the selected alternative's type record; kEnd just past.
struct SelectionRecord {
  static constexpr int32_t kAlternative = 8, kEnd = 12, kSize = 16;
};
// RESOLUTION TABLE (30): entries from kSize to kEnd.
struct TableRecord {
  static constexpr int32_t kEnd = 8, kSize = 12;
};
// RESOLUTION TABLE ENTRY (31): next entry; the key record follows (32, 33 or 41),
// then the reference to the type (23 or 24).
struct EntryRecord {
  static constexpr int32_t kNext = 4, kSize = 8;
};
// NAMED NUMBER (41): name, number.
struct NamedNumberRecord {
  static constexpr int32_t kNumber = 8, kSize = 12;
};
// SUBTYPE (26) and SIZE CONSTRAINT (28): entries from kSize to kEnd.
struct ConstraintRecord {
  static constexpr int32_t kEnd = 4, kSize = 8;
};
// VALUE RANGE (27): flags byte, low and high bound.
struct RangeRecord {
  static constexpr int32_t kFlags = 1, kLow = 4, kHigh = 8, kSize = 12;
  static constexpr uint8_t kLowOpen = 0x01, kLowMin = 0x02, kHighOpen = 0x04, kHighMax = 0x08;
};

// ---------------------------------------------------------------- values
struct NumberValueRecord {  // 32
  static constexpr int32_t kNumber = 4, kSize = 8;
};
struct BooleanValueRecord {  // 34, byte-packed
  static constexpr int32_t kValue = 1, kSize = 2;
};
struct NullValueRecord {  // 35, byte-packed
  static constexpr int32_t kSize = 1;
};
// OBJECT IDENTIFIER value (33), byte-packed: length byte, contents octets.
struct OidValueRecord {
  static constexpr int32_t kLength = 1, kOctets = 2;
};
// Hex string and bit string values (36, 37), byte-packed: length byte, unused bits of
// the last octet, octets.
struct BitsValueRecord {
  static constexpr int32_t kLength = 1, kUnused = 2, kOctets = 3;
};
// Character string value (38): length byte, pool offset of the characters.
struct CharsValueRecord {
  static constexpr int32_t kLength = 1, kChars = 4, kSize = 8;
};
// Longest contents of a byte-packed value or a character string value.
inline constexpr int32_t kMaxValueLength = 255;

// ---------------------------------------------------------------- universal types
// The record kinds whose tag is fixed by the kind, with the base type of their value
// nodes and the keyword that names an unnamed type of the kind.  CHARACTER STRING
// records carry their tag themselves (StringRecord::kUniversal).  ANY has no tag of
// its own: its encoding keeps the one it came with, and its node carries universal 19.
struct UniversalType {
  int kind;
  int base_type;
  int32_t tag;  // universal tag number; -1 in rows of kinds that are not listed
  const char* name;
};

inline constexpr UniversalType kUniversalTypes[] = {
    {MK_BOOLEAN, BT_BOOLEAN, 1, "BOOLEAN"},
    {MK_INTEGER, BT_INTEGER, 2, "INTEGER"},
    {MK_BIT_STRING, BT_BIT_STRING, 3, "BIT STRING"},
    {MK_OCTET_STRING, BT_OCTET_STRING, 4, "OCTET STRING"},
    {MK_NULL, BT_NULL, 5, "NULL"},
    {MK_OBJECT_IDENTIFIER, BT_OBJECT_IDENTIFIER, 6, "OBJECT IDENTIFIER"},
    {MK_REAL, BT_REAL, 9, "REAL"},
    {MK_ENUMERATED, BT_ENUMERATED, 10, "ENUMERATED"},
    {MK_SEQUENCE_START, BT_SEQUENCE, 16, "SEQUENCE"},
    {MK_SEQUENCE_OF, BT_SEQUENCE_OF, 16, "SEQUENCE OF"},
    {MK_SET_START, BT_SET, 17, "SET"},
    {MK_SET_OF, BT_SET_OF, 17, "SET OF"},
    {MK_ANY, BT_ANY, 19, "ANY"},
};

// One past the highest record kind.
inline constexpr int kKindLimit = MK_NONE + 1;

namespace detail {
constexpr std::array<UniversalType, kKindLimit> universal_by_kind() {
  std::array<UniversalType, kKindLimit> by_kind{};
  for (int k = 0; k < kKindLimit; ++k) by_kind[k] = UniversalType{k, BT_ENCODED, -1, nullptr};
  for (const UniversalType& u : kUniversalTypes) by_kind[u.kind] = u;
  return by_kind;
}
inline constexpr std::array<UniversalType, kKindLimit> kUniversalByKind = universal_by_kind();
}  // namespace detail

// The row of a record kind, or null when the kind has no fixed universal tag.  One
// indexed load: as cheap as the switch it stands for.
constexpr const UniversalType* universal_type(int kind) {
  if (kind < 0 || kind >= kKindLimit) return nullptr;
  const UniversalType& u = detail::kUniversalByKind[static_cast<std::size_t>(kind)];
  return u.tag >= 0 ? &u : nullptr;
}

// The row of a kind known to be listed, for constexpr values (an unlisted kind then
// does not compile).
constexpr const UniversalType& universal_row(int kind) {
  // Decided on the row's tag, not on a pointer: comparing addresses is not a
  // constant expression where the undefined-behaviour sanitizer checks them.
  if (kind < 0 || kind >= kKindLimit || detail::kUniversalByKind[static_cast<std::size_t>(kind)].tag < 0)
    throw "record kind without a universal tag";
  return detail::kUniversalByKind[static_cast<std::size_t>(kind)];
}

}  // namespace parlane::meta::layout

#endif  // __cplusplus

#endif
