/*
 * Subtype constraints (X.680 45): a SUBTYPE block is a list of alternatives joined by
 * "or" (value ranges, single values, SIZE blocks of sizes and size ranges).  The block
 * is read into three lists and a value passes when it satisfies any entry; a block
 * that yields no entry constrains nothing.  Shared by the parser (after each value)
 * and the BER codec (before encoding, after decoding).  The block is walked with
 * bounds-checked reads and offsets that must move forward, so a damaged metatable is
 * reported (306) instead of being followed outside its module.
 */
#include <cstring>
#include <string>
#include <vector>

#include "parse_internal.h"

using namespace vnparse;
using namespace parlane::meta::layout;

namespace {

// Closed interval in which both ends count. read_range turns open bounds into closed ones by
// moving the bound inward, and contains() compares in 64 bits, so a bound of INT32_MIN or
// INT32_MAX does not overflow.
struct Range {
  int64_t low = 0, high = 0;
  bool contains(int64_t v) const { return v >= low && v <= high; }
};

// A single-value entry keeps only its value kind and its metatable offset; single_matches reads
// the stored value from the metatable only when it compares it.
struct Single {
  int kind = 0;
  int32_t offset = 0;
};

// sizes holds SIZE ranges, and each SIZE number n becomes the range n..n. values holds value
// ranges found outside SIZE, and singles holds single values found outside SIZE. When empty() is
// true the block constrains nothing and check_subtypes passes the value.
struct Lists {
  std::vector<Range> sizes;
  std::vector<Range> values;
  std::vector<Single> singles;
  bool empty() const { return sizes.empty() && values.empty() && singles.empty(); }
};

// Reports 306 with the text as its only argument. It does not stop anything; the caller decides
// whether to go on or give up.
void shape_report(const char* text) {
  pt_error(306, kProbeSubtypeShape, 1, static_cast<int>(std::strlen(text)), text);
}

// Returns nullopt when the flags byte or either word cannot be read. The MIN and MAX flags replace
// a bound with the 32-bit extreme, and the open flags then step it inward. Example: flags
// low-open, low 0, high 10 gives the range 1..10.
std::optional<Range> read_range(const ModuleDef* m, int32_t at) {
  const auto flags = byte_at(m, int64_t{at} + RangeRecord::kFlags);
  const auto low = word_at(m, int64_t{at} + RangeRecord::kLow);
  const auto high = word_at(m, int64_t{at} + RangeRecord::kHigh);
  if (!flags || !low || !high) return std::nullopt;
  Range r{(*flags & RangeRecord::kLowMin) ? int64_t{INT32_MIN} : *low,
          (*flags & RangeRecord::kHighMax) ? int64_t{INT32_MAX} : *high};
  if (*flags & RangeRecord::kLowOpen) ++r.low;
  if (*flags & RangeRecord::kHighOpen) --r.high;
  return r;
}

// Bytes taken by a byte-packed or fixed value entry, or 0 when it cannot be read.
int64_t value_entry_size(const ModuleDef* m, int kind, int32_t at) {
  switch (kind) {
    case MK_VALUE_NUMBER: return NumberValueRecord::kSize;
    case MK_VALUE_BOOLEAN: return BooleanValueRecord::kSize;
    case MK_VALUE_NULL: return NullValueRecord::kSize;
    case MK_VALUE_CHARS: return CharsValueRecord::kSize;
    case MK_VALUE_OID: {
      const auto n = byte_at(m, int64_t{at} + OidValueRecord::kLength);
      return n ? OidValueRecord::kOctets + int64_t{*n} : 0;
    }
    case MK_VALUE_HEX:
    case MK_VALUE_BITS: {
      const auto n = byte_at(m, int64_t{at} + BitsValueRecord::kLength);
      return n ? BitsValueRecord::kOctets + int64_t{*n} : 0;
    }
    default: return 0;
  }
}

// Text for a single value that cannot stand inside SIZE. Numbers inside SIZE become sizes and
// never reach this function, so the default covers OID entries.
const char* in_size_message(int kind) {
  switch (kind) {
    case MK_VALUE_BOOLEAN: return "BOOLEAN within size constraint";
    case MK_VALUE_NULL: return "NULL value within size constraint";
    case MK_VALUE_HEX: return "Hex value within size constraint";
    case MK_VALUE_BITS: return "BIT STRING within size constraint";
    case MK_VALUE_CHARS: return "Char value within size constraint";
    default: return "Bad metatable - OI value within size constraint";
  }
}

// Bounds the recursion through nested SIZE blocks. A block entered at a nesting above 8 is
// reported instead of being read.
constexpr int kMaxBlockNesting = 8;

// Reads the entries of the block record at `record` (kind 26 or 28) into `lists`.
void collect(const ModuleDef* m, int32_t record, bool in_size, Lists& lists, int nesting) {
  // A missing end word, or one past the metatable, stops the walk with a report. Entries gathered
  // so far stay in lists.
  const auto end = word_at(m, int64_t{record} + ConstraintRecord::kEnd);
  if (!end || *end > m->metatable_size || nesting > kMaxBlockNesting) {
    shape_report("Bad metatable: unknown entry in subtype constraint");
    return;
  }
  int64_t at = int64_t{record} + ConstraintRecord::kSize;
  while (at < *end) {
    const int kind = kind_at(m, at);
    const auto at32 = static_cast<int32_t>(at);
    int64_t next = 0;
    // Each branch sets next just past its entry. Unknown kinds and unreadable entries leave next
    // at 0, and the check below catches that.
    if (kind == MK_VALUE_RANGE) {
      const auto r = read_range(m, at32);
      if (r) (in_size ? lists.sizes : lists.values).push_back(*r);
      next = r ? at + RangeRecord::kSize : 0;
    } else if (kind == MK_SIZE_CONSTRAINT) {
      const auto inner_end = word_at(m, at + ConstraintRecord::kEnd);
      // A nested SIZE block is followed only when its end lies after its start and inside the
      // enclosing block. Its entries all go to sizes, and the walk then resumes at its end.
      if (inner_end && *inner_end > at && *inner_end <= *end) {
        collect(m, at32, true, lists, nesting + 1);
        next = *inner_end;
      }
    } else if (kind == MK_VALUE_NUMBER && in_size) {
      const auto n = word_at(m, at + NumberValueRecord::kNumber);
      if (n) lists.sizes.push_back(Range{*n, *n});
      next = n ? at + NumberValueRecord::kSize : 0;
    } else if (kind >= MK_VALUE_NUMBER && kind <= MK_VALUE_CHARS) {
      next = at + value_entry_size(m, kind, at32);
      if (next == at) next = 0;
      if (next != 0 && in_size) shape_report(in_size_message(kind));
      if (next != 0 && !in_size) lists.singles.push_back(Single{kind, at32});
    }
    // Offsets must strictly increase. That keeps the walk inside the block and makes sure it ends.
    if (next <= at) {
      shape_report("Bad metatable: unknown entry in subtype constraint");
      return;
    }
    at = next;
  }
}

// ---------------------------------------------------------------- matching

bool is_char_string(int base) {
  return (base >= BT_NUMERIC_STRING && base <= BT_GENERAL_STRING);
}

// The size a SIZE range is checked against. Strings use their length, and SEQUENCE OF and SET OF
// count their children. Every other type gives 0, so it passes any SIZE range that contains 0.
int64_t value_size(const ValueNode* n) {
  switch (n->base_type) {
    case BT_BIT_STRING:
    case BT_OCTET_STRING: return n->length;
    case BT_SEQUENCE_OF:
    case BT_SET_OF: {
      int64_t count = 0;
      for (const ValueNode* c = n->child; c != nullptr; c = c->right) ++count;
      return count;
    }
    default: return is_char_string(n->base_type) ? n->length : 0;
  }
}

// ENUMERATED takes its number from the enum record. With no record it returns INT32_MAX + 1, which
// lies above every range and 32-bit number. Other types use the value truncated to 32 bits.
int64_t integer_value(const ValueNode* n) {
  if (n->base_type == BT_ENUMERATED) {
    const auto* e = static_cast<const EnumValue*>(VN_POINTER(n));
    return e != nullptr ? e->number : int64_t{INT32_MAX} + 1;  // no record: matches nothing
  }
  return static_cast<int32_t>(n->value);
}

// A null pointer or a length of 0 or less gives an empty view.
std::string_view contents(const ValueNode* n) {
  const char* p = static_cast<const char*>(VN_POINTER(n));
  return p == nullptr || n->length <= 0 ? std::string_view() : std::string_view(p, static_cast<std::size_t>(n->length));
}

// The value kind of single-value entries that can match a base type, or 0.
int single_kind_for(int base) {
  switch (base) {
    case BT_BOOLEAN: return MK_VALUE_BOOLEAN;
    case BT_INTEGER:
    case BT_ENUMERATED: return MK_VALUE_NUMBER;
    case BT_NULL: return MK_VALUE_NULL;
    case BT_OBJECT_IDENTIFIER: return MK_VALUE_OID;
    case BT_OCTET_STRING: return MK_VALUE_HEX;
    case BT_BIT_STRING: return MK_VALUE_BITS;
    default: return is_char_string(base) ? MK_VALUE_CHARS : 0;
  }
}

bool is_constructed_base(int base) {
  return base == BT_SEQUENCE || base == BT_SET || base == BT_SEQUENCE_OF || base == BT_SET_OF ||
         base == BT_EXPLICIT_TAG;
}

// REAL and constructed values are reported and fail. A kind that does not fit the base type fails
// with "Improper subtype"; the one accepted cross pairing is a BIT STRING against a HEX entry.
// Each kind then compares the stored value: truth for BOOLEAN, integer_value for numbers, zero
// length for NULL, and bytes for OIDs and strings.
bool single_matches(const ValueNode* n, const ModuleDef* m, const Single& s) {
  if (n->base_type == BT_REAL) {
    shape_report("Cannot process REAL subtypes presently");
    return false;
  }
  if (is_constructed_base(n->base_type)) {
    shape_report("Encountered illegal value constraint");
    return false;
  }
  const int wanted = single_kind_for(n->base_type);
  const bool bits_from_hex = n->base_type == BT_BIT_STRING && s.kind == MK_VALUE_HEX;
  if (wanted == 0 || (s.kind != wanted && !bits_from_hex)) {
    shape_report("Improper subtype");
    return false;
  }
  switch (s.kind) {
    case MK_VALUE_BOOLEAN: {
      const auto b = byte_at(m, int64_t{s.offset} + BooleanValueRecord::kValue);
      return b && ((*b != 0) == (n->value != 0));
    }
    case MK_VALUE_NUMBER: {
      const auto v = word_at(m, int64_t{s.offset} + NumberValueRecord::kNumber);
      return v && *v == integer_value(n);
    }
    case MK_VALUE_NULL: return n->length == 0;
    case MK_VALUE_OID: {
      const auto p = packed_octets(m, s.offset);
      const auto mine = oid_contents(contents(n));
      return p && mine && p->octets == *mine;
    }
    case MK_VALUE_HEX:
    case MK_VALUE_BITS: {
      // A BIT STRING is compared with the entry unpacked as bits, whether the entry is HEX or
      // BITS. OCTET STRING is compared with the raw octets.
      if (n->base_type == BT_BIT_STRING) {
        const auto bits = packed_bits(m, s.offset);
        return bits && *bits == contents(n);
      }
      const auto p = packed_octets(m, s.offset);
      return p && p->octets == contents(n);
    }
    case MK_VALUE_CHARS: {
      const auto chars = packed_chars(m, s.offset);
      return chars && *chars == contents(n);
    }
    default: return false;
  }
}

// The entries are joined by "or": any one hit passes. The order is sizes, then value ranges, then
// singles. Value ranges apply only to INTEGER and ENUMERATED; for other types one report is made
// and the whole range list is skipped.
bool satisfies(const ValueNode* n, const ModuleDef* m, const Lists& lists) {
  const int64_t size = value_size(n);
  for (const Range& r : lists.sizes) {
    if (r.contains(size)) return true;
  }
  for (const Range& r : lists.values) {
    if (n->base_type != BT_INTEGER && n->base_type != BT_ENUMERATED) {
      shape_report("Value range on non-integer subtype");
      break;
    }
    if (r.contains(integer_value(n))) return true;
  }
  for (const Single& s : lists.singles) {
    if (single_matches(n, m, s)) return true;
  }
  return false;
}

// Printable form of a node's value for the 354 report.
std::string value_text(const ValueNode* n) {
  switch (n->base_type) {
    case BT_BOOLEAN: return n->value != 0 ? "TRUE" : "FALSE";
    case BT_INTEGER: return std::to_string(static_cast<int32_t>(n->value));
    case BT_ENUMERATED: {
      const auto* e = static_cast<const EnumValue*>(VN_POINTER(n));
      return e != nullptr && e->name != nullptr ? e->name : "";
    }
    case BT_NULL: return "NULL";
    case BT_SEQUENCE_OF:
    case BT_SET_OF: return std::to_string(value_size(n)) + " elements";
    case BT_OCTET_STRING: {
      static constexpr char kHex[] = "0123456789ABCDEF";
      std::string hex;
      for (const char c : contents(n)) {
        hex.push_back(kHex[(static_cast<unsigned char>(c) >> 4) & 0xF]);
        hex.push_back(kHex[static_cast<unsigned char>(c) & 0xF]);
      }
      return hex;
    }
    default: return std::string(contents(n));
  }
}

// Reports 354 with the field, module and value as arguments. The value is cut to 64 characters,
// and missing names become empty strings.
void report_failure(const ValueNode* n) {
  const char* field = n->field_name != nullptr ? n->field_name : "";
  const char* module = n->module_name != nullptr ? n->module_name : "";
  const std::string value = value_text(n).substr(0, 64);
  pt_error(354, kProbeSubtype, 3, static_cast<int>(std::strlen(field)), field, static_cast<int>(std::strlen(module)),
           module, static_cast<int>(value.size()), value.data());
}

}  // namespace

extern "C" {

// Returns 1 only when a readable constraint exists and the value fails it; the node's status is
// then NS_SUBTYPE. An unloaded module (reported as 301), a malformed start or an empty block all
// return 0. A block that starts with SIZE is read in size mode, so its numbers count as lengths.
int check_subtypes(ValueNode* node) {
  if (node == nullptr || (node->flags & BER_SUBTYPE) == 0 || node->base_type == BT_ENCODED) return 0;
  const ModuleDef* m = node->ref_module;
  if (m == nullptr) {
    static const char kText[] = "ASN.1 module not loaded";
    pt_error(301, kProbeSubtypeShape, 1, static_cast<int>(sizeof kText - 1), kText);
    return 0;
  }
  const int kind = kind_at(m, node->ref_offset);
  if (kind != MK_SUBTYPE && kind != MK_SIZE_CONSTRAINT) {
    shape_report("Malformed metatable - no subtype token in metatable");
    return 0;
  }
  Lists lists;
  collect(m, node->ref_offset, kind == MK_SIZE_CONSTRAINT, lists, 0);
  if (lists.empty() || satisfies(node, m, lists)) return 0;
  node->status = NS_SUBTYPE;
  report_failure(node);
  return 1;
}

// Attaches the constraint to the node and sets BER_SUBTYPE before checking, so later
// check_subtypes calls on the node re-check the same constraint. If the offset does not hold a
// constraint kind, the node is left unchanged and 0 is returned.
int check_for_subtypes(ValueNode* node, ModuleDef* module, int32_t constraint_offset) {
  if (node == nullptr) return 0;
  const int kind = kind_at(module, constraint_offset);
  if (kind != MK_SUBTYPE && kind != MK_SIZE_CONSTRAINT) return 0;
  node->ref_module = module;
  node->ref_offset = constraint_offset;
  node->flags |= BER_SUBTYPE;
  return check_subtypes(node);
}

// Finds the constraint record that follows a type record, or returns -1. Leaf types read their end
// word, and strings, references and externals skip a fixed record size. The result counts only if
// a SUBTYPE or SIZE record sits there.
int32_t constraint_after_type(const ModuleDef* module, int32_t type_offset) {
  int64_t at = -1;
  switch (kind_at(module, type_offset)) {
    case MK_INTEGER:
    case MK_BIT_STRING:
    case MK_ENUMERATED:
    case MK_BOOLEAN:
    case MK_NULL:
    case MK_OCTET_STRING:
    case MK_OBJECT_IDENTIFIER:
    case MK_REAL: {
      const auto w = word_at(module, int64_t{type_offset} + LeafRecord::kEnd);
      at = w ? *w : -1;
      break;
    }
    case MK_CHARACTER_STRING: at = int64_t{type_offset} + StringRecord::kSize; break;
    case MK_SYMBOL_REFERENCE: at = int64_t{type_offset} + ReferenceRecord::kSize; break;
    case MK_EXTERNAL_SYMBOL: at = int64_t{type_offset} + ExternalRecord::kSize; break;
    case MK_SEQUENCE_OF:
    case MK_SET_OF: {  // only a stand-alone SIZE record can stand before the element type
      const int32_t element = offset_plus(type_offset, CompositeRecord::kSize);
      return kind_at(module, element) == MK_SIZE_CONSTRAINT ? element : -1;
    }
    default: return -1;
  }
  const int kind = kind_at(module, at);
  return kind == MK_SUBTYPE || kind == MK_SIZE_CONSTRAINT ? static_cast<int32_t>(at) : -1;
}

}  // extern "C"
