/*
 * ANY DEFINED BY resolution: the resolution table named by an ANY DEFINED BY record,
 * and the look-up of its entries by number or by object identifier.  Tables are short
 * and searched linearly.  Object identifier look-ups in the module "AttributeTableMod"
 * (directory attributes, asked for again and again) go through OIcache, 32 entries
 * aged as powers of two: the newest has age 1, a miss doubles every age and takes the
 * entry that overflows to 0.  A cached entry names its table and is checked against
 * it before use, so unloading or reloading modules can never make it answer wrongly.
 * When no entry is free or aged out, the answer is simply not cached.
 */
#include <cstring>

#include "parse_internal.h"

using namespace vnparse;
using namespace parlane::meta::layout;

extern "C" {
OICacheEntry OIcache[OI_CACHE_SIZE] = {};
int cache_on = 1;
}

namespace {

constexpr const char* kCachedModule = "AttributeTableMod";
constexpr int kNotFound = 315;
constexpr int kMalformed = 306;

struct Entry {
  int32_t offset;      // the RESOLUTION TABLE ENTRY record
  int key_kind;        // 32, 41 or 33
  int32_t key_offset;
  int64_t type_offset;
};

// The type record of the entry at `at` (just past its key record), or -1 when the
// entry cannot be read.
int64_t entry_type(const ModuleDef* m, int32_t at, int key_kind) {
  const int64_t key = int64_t{at} + EntryRecord::kSize;
  switch (key_kind) {
    case MK_VALUE_NUMBER: return key + NumberValueRecord::kSize;
    case MK_NAMED_NUMBER: return key + NamedNumberRecord::kSize;
    case MK_VALUE_OID: {
      const auto n = byte_at(m, key + OidValueRecord::kLength);
      return n ? key + OidValueRecord::kOctets + *n : -1;
    }
    default: return -1;
  }
}

// Calls `match` for each entry of the table until it answers true.  Returns 0 with
// *found set, kNotFound, or kMalformed for a table that cannot be walked.
template <class Match>
int find_entry(const ModuleDef* m, int32_t table, Match match, Entry* found) {
  const auto end = word_at(m, int64_t{table} + TableRecord::kEnd);
  if (kind_at(m, table) != MK_RESOLUTION_TABLE || !end || *end > m->metatable_size) return kMalformed;
  int64_t at = int64_t{table} + TableRecord::kSize;
  while (at < *end) {
    if (kind_at(m, at) != MK_RESOLUTION_ENTRY) return kMalformed;
    const auto at32 = static_cast<int32_t>(at);
    const int key_kind = kind_at(m, at + EntryRecord::kSize);
    const Entry e{at32, key_kind, offset_plus(at, EntryRecord::kSize), entry_type(m, at32, key_kind)};
    if (e.type_offset >= 0 && match(e)) {
      const int kind = kind_at(m, e.type_offset);
      if (kind != MK_SYMBOL_REFERENCE && kind != MK_EXTERNAL_SYMBOL) return kMalformed;
      *found = e;
      return 0;
    }
    const auto next = word_at(m, at + EntryRecord::kNext);
    if (!next || *next <= at || *next > *end) return kMalformed;
    at = *next;
  }
  return kNotFound;
}

bool oid_key_equals(const ModuleDef* m, const Entry& e, const unsigned char* key, int32_t length) {
  if (e.key_kind != MK_VALUE_OID) return false;
  const auto p = packed_octets(m, e.key_offset);
  return p && p->octets.size() == static_cast<std::size_t>(length) &&
         (length == 0 || std::memcmp(p->octets.data(), key, static_cast<std::size_t>(length)) == 0);
}

int search_oi(const ModuleDef* m, int32_t table, const unsigned char* key, int32_t length, Entry* found) {
  return find_entry(m, table, [&](const Entry& e) { return oid_key_equals(m, e, key, length); }, found);
}

// ---------------------------------------------------------------- cache

bool cacheable(const ModuleDef* m, int32_t length) {
  return cache_on != 0 && m != nullptr && m->name != nullptr && std::strcmp(m->name, kCachedModule) == 0 &&
         length > 0 && length <= OI_CACHE_KEY_MAX;
}

bool same_key(const OICacheEntry& c, const ModuleDef* m, int32_t table, const unsigned char* key, int32_t length) {
  return c.key_length == length && c.module == m && c.table_offset == table &&
         std::memcmp(c.key, key, static_cast<std::size_t>(length)) == 0;
}

// The entry at the cached position, when it still is the entry for this key.
bool still_valid(const ModuleDef* m, const OICacheEntry& c, Entry* found) {
  const int key_kind = kind_at(m, int64_t{c.position} + EntryRecord::kSize);
  if (kind_at(m, c.position) != MK_RESOLUTION_ENTRY || key_kind != MK_VALUE_OID) return false;
  const int32_t key = offset_plus(c.position, EntryRecord::kSize);
  const Entry e{c.position, key_kind, key, entry_type(m, c.position, key_kind)};
  const int type_kind = kind_at(m, e.type_offset);
  if (!oid_key_equals(m, e, c.key, c.key_length) || (type_kind != MK_SYMBOL_REFERENCE && type_kind != MK_EXTERNAL_SYMBOL))
    return false;
  *found = e;
  return true;
}

void age_on_hit(int hit) {
  const uint32_t previous = OIcache[hit].age;
  for (int i = 0; i < OI_CACHE_SIZE; ++i) {
    if (i != hit && OIcache[i].age <= previous) OIcache[i].age <<= 1;
  }
  OIcache[hit].age = 1;
}

int cached_search(const ModuleDef* m, int32_t table, const unsigned char* key, int32_t length, Entry* found) {
  for (int i = 0; i < OI_CACHE_SIZE; ++i) {
    OICacheEntry& c = OIcache[i];
    if (!same_key(c, m, table, key, length)) continue;
    if (still_valid(m, c, found)) {
      age_on_hit(i);
      return 0;
    }
    c.key_length = 0;  // stale: the table changed under it
    break;
  }
  int slot = -1;
  for (int i = 0; i < OI_CACHE_SIZE; ++i) {
    OIcache[i].age <<= 1;
    if (slot < 0 && OIcache[i].age == 0) slot = i;
  }
  const int result = search_oi(m, table, key, length, found);
  if (result == 0) {
    if (slot >= 0) {
      OICacheEntry& c = OIcache[slot];
      std::memcpy(c.key, key, static_cast<std::size_t>(length));
      c.key_length = length;
      c.position = found->offset;
      c.age = 1;
      c.module = m;
      c.table_offset = table;
    }
    return 0;
  }
  for (OICacheEntry& c : OIcache) c.age >>= 1;
  if (slot >= 0) OIcache[slot].age = 0x80000000u;
  return result;
}

}  // namespace

extern "C" {

void clear_oi_cache(void) {
  for (OICacheEntry& c : OIcache) c = OICacheEntry{};
}

int type_for_int(ModuleDef* table_module, int32_t table_offset, int32_t key, int32_t* type_offset) {
  const ModuleDef* m = table_module;
  Entry found{};
  const int result = find_entry(m, table_offset, [&](const Entry& e) {
    int64_t number_at = e.key_kind == MK_VALUE_NUMBER   ? int64_t{e.key_offset} + NumberValueRecord::kNumber
                        : e.key_kind == MK_NAMED_NUMBER ? int64_t{e.key_offset} + NamedNumberRecord::kNumber
                                                        : -1;
    const auto number = word_at(m, number_at);
    return number && *number == key;
  }, &found);
  if (result == 0 && type_offset != nullptr) *type_offset = static_cast<int32_t>(found.type_offset);
  return result;
}

int type_for_oi(ModuleDef* table_module, int32_t table_offset, const unsigned char* key, int32_t key_length,
                int32_t* type_offset) {
  if (key == nullptr || key_length <= 0) return kNotFound;
  Entry found{};
  const int result = cacheable(table_module, key_length)
                         ? cached_search(table_module, table_offset, key, key_length, &found)
                         : search_oi(table_module, table_offset, key, key_length, &found);
  if (result == 0 && type_offset != nullptr) *type_offset = static_cast<int32_t>(found.type_offset);
  return result;
}

int any_defined_by_table(ModuleDef* module, int32_t offset, const char** member_name, ModuleDef** table_module,
                         int32_t* table_offset) {
  if (kind_at(module, offset) != MK_ANY_DEFINED_BY) return kMalformed;
  const auto member = word_at(module, int64_t{offset} + AnyDefinedByRecord::kMember);
  const char* name = member ? name_at(module, *member) : nullptr;
  if (name == nullptr) return kMalformed;
  const int64_t ref = int64_t{offset} + AnyDefinedByRecord::kSize;
  TypeAt table;
  switch (kind_at(module, ref)) {
    case MK_SYMBOL_REFERENCE: {
      const auto target = word_at(module, ref + ReferenceRecord::kTarget);
      if (!target) return kMalformed;
      table = TypeAt{module, *target};
      break;
    }
    case MK_EXTERNAL_SYMBOL: table = resolve_external(module, static_cast<int32_t>(ref)); break;
    default: return kMalformed;
  }
  if (table.module == nullptr || kind_at(table.module, table.offset) != MK_RESOLUTION_TABLE) return 322;
  if (member_name != nullptr) *member_name = name;
  if (table_module != nullptr) *table_module = table.module;
  if (table_offset != nullptr) *table_offset = table.offset;
  return 0;
}

}  // extern "C"
