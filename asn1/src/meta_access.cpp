/*
 * Bounds-checked reading of metatable records and pool names, and the display names
 * of record kinds.  Every reader of the metadata (look-ups here, and the parser,
 * codec and printer built on them) goes through these accessors, so a damaged or
 * hostile metadata file can make a look-up fail but never read outside its arrays.
 */
#include "asn1_meta.h"
#include "meta_fast.h"

namespace {

// True when `width` bytes from `offset` lie inside the metatable. Comparing width to the size
// first keeps `metatable_size - width` from going negative. Subtracting instead of adding keeps
// offset plus width from overflowing. With a size of 10 and a width of 4, offsets 0 to 6 pass.
bool in_metatable(const ModuleDef* m, int32_t offset, int32_t width) {
  return m != nullptr && m->metatable != nullptr && offset >= 0 && width <= m->metatable_size &&
         offset <= m->metatable_size - width;
}

struct KindName {
  int kind;
  const char* name;
};

// metakind2string scans this table linearly, so the rows need no particular order.
constexpr KindName kKindNames[] = {
    {MK_IMPLICIT_TAG, "IMPLICIT TAG"},
    {MK_EXPLICIT_TAG, "EXPLICIT TAG"},
    {MK_TYPE_DEFINITION, "TYPE DEFINITION"},
    {MK_INTEGER, "INTEGER"},
    {MK_CHOICE_START, "CHOICE (start)"},
    {MK_CHOICE_ALTERNATIVE, "CHOICE (alternative)"},
    {MK_CHOICE_END, "CHOICE (end)"},
    {MK_BOOLEAN, "BOOLEAN"},
    {MK_NULL, "NULL"},
    {MK_BIT_STRING, "BIT STRING"},
    {MK_OCTET_STRING, "OCTET STRING"},
    {MK_SEQUENCE_START, "SEQUENCE (start)"},
    {MK_SEQUENCE_OF, "SEQUENCE OF"},
    {MK_SET_START, "SET (start)"},
    {MK_SET_OF, "SET OF"},
    {MK_MANDATORY_ELEMENT, "mandatory element"},
    {MK_OPTIONAL_ELEMENT, "optional element"},
    {MK_DEFAULT_ELEMENT, "default element"},
    {MK_ELEMENTS_END, "SET or SEQUENCE (end)"},
    {MK_ANY, "ANY"},
    {MK_OBJECT_IDENTIFIER, "OBJECT IDENTIFIER"},
    {MK_REAL, "REAL"},
    {MK_ENUMERATED, "ENUMERATED"},
    {MK_SYMBOL_REFERENCE, "SYMBOL REFERENCE"},
    {MK_EXTERNAL_SYMBOL, "EXTERNAL SYMBOL"},
    {MK_CHARACTER_STRING, "CHARACTER STRING"},
    {MK_SUBTYPE, "SUBTYPE"},
    {MK_VALUE_RANGE, "VALUE RANGE"},
    {MK_SIZE_CONSTRAINT, "SIZE CONSTRAINT"},
    {MK_ANY_DEFINED_BY, "ANY DEFINED BY"},
    {MK_RESOLUTION_TABLE, "RESOLUTION TABLE FOR ANY DEFINED BY"},
    {MK_RESOLUTION_ENTRY, "RESOLUTION TABLE ENTRY"},
    {MK_VALUE_NUMBER, "VALUE (number)"},
    {MK_VALUE_OID, "VALUE (object identifier)"},
    {MK_VALUE_BOOLEAN, "VALUE (boolean)"},
    {MK_VALUE_NULL, "VALUE (null)"},
    {MK_VALUE_HEX, "VALUE (hex string)"},
    {MK_VALUE_BITS, "VALUE (bit string)"},
    {MK_VALUE_CHARS, "VALUE (character string)"},
    {MK_VALUE_DEFINITION, "VALUE DEFINITION"},
    {MK_NOT_IMPLEMENTED, "FUNCTION NOT IMPLEMENTED"},
    {MK_NONE, "NONE"},
};

}  // namespace

extern "C" {

// A kind byte is 0 to 255, so the -1 returned for a null module or an outside offset cannot be
// mistaken for a kind.
int meta_kind(const ModuleDef* module, int32_t offset) { return parlane::meta::fast_kind(module, offset); }

int meta_byte(const ModuleDef* module, int32_t offset, unsigned char* out) {
  // On failure *out is left unchanged.
  if (out == nullptr || !in_metatable(module, offset, 1)) return -1;
  *out = module->metatable[offset];
  return 0;
}

int meta_word(const ModuleDef* module, int32_t offset, int32_t* out) {
  // The null check sits here because the inline reader copies into `out` without testing it.
  if (out == nullptr) return -1;
  return parlane::meta::fast_word(module, offset, out) ? 0 : -1;
}

const char* pool_name(const ModuleDef* module, int32_t pool_offset) {
  // Returns a pointer into the pool, not a copy. The loader ends each pool with a zero byte, so
  // even the last offset gives a terminated text.
  return parlane::meta::fast_pool_name(module, pool_offset);
}

const char* meta_record_name(const ModuleDef* module, int32_t offset) {
  // Refuses offsets whose name word would lie past INT32_MAX, so those give null like any other
  // offset outside the metatable.
  if (offset > INT32_MAX - parlane::meta::layout::RecordHead::kName) return nullptr;
  return parlane::meta::fast_record_name(module, offset);
}

// Never returns null: a kind without a row gives "UNKNOWN".
const char* metakind2string(int kind) {
  for (const KindName& k : kKindNames) {
    if (k.kind == kind) return k.name;
  }
  return "UNKNOWN";
}

}  // extern "C"
