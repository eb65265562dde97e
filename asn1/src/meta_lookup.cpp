/*
 * Look-ups over the loaded modules: modules by name (linear, or through the sorted
 * table that initfindmodule builds), top-level definitions by name (binary search of
 * the symbol index), import resolution with re-exported symbols, the report of
 * unresolved imports, and the distinguished-name special types.
 * Offsets in symbol indexes, import and export tables were checked when the file was
 * loaded, so the functions here follow them without further range checks; records
 * are still read through the bounds-checked accessors.
 */
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "asn1_meta.h"
#include "meta_internal.h"
#include "pt_msg.h"

extern "C" {
// Module pointers sorted by compare_names, built by initfindmodule. While this is null, findmodule
// walks the module list.
ModuleDef** findmodule_table = nullptr;
int findmodule_table_size = 0;
ModuleDef* CMIP_moddef_ptr = nullptr;
// Offsets of -1 mean the type was not found; a null module means initialize_special_types has not
// found InformationFramework.
DNEntry DN_entry = {-1, -1, nullptr};
}

namespace parlane::meta {
namespace {

constexpr const char* kCmipModule = "CMIP-1";
const int kProbeNoModule = PT_PROBE(PT_MOD_EDLK, 1);
const int kProbeNoSymbol = PT_PROBE(PT_MOD_EDLK, 2);

// Returns the first module in list order whose name matches. A null name matches only a module
// with a null name.
ModuleDef* find_linear(const char* name) {
  for (ModuleDef* m = modules; m != nullptr; m = m->next) {
    if (compare_names(m->name, name) == 0) return m;
  }
  return nullptr;
}

ModuleDef* find_in_table(const char* name) {
  ModuleDef** end = findmodule_table + findmodule_table_size;
  // lower_bound needs the table sorted by the same comparison, which is the order initfindmodule's
  // sort produces; null names sort first.
  ModuleDef** it = std::lower_bound(findmodule_table, end, name, [](const ModuleDef* m, const char* n) {
    return compare_names(m->name, n) < 0;
  });
  return (it != end && compare_names((*it)->name, name) == 0) ? *it : nullptr;
}

// The index is not range-checked, so callers keep it below symbol_count. A null name from a bad
// record sorts first under compare_names.
const char* symbol_name_at(const ModuleDef* m, int32_t index) { return meta_record_name(m, m->symbols[index]); }

// Binary search of the symbol index for `name` with record kind `kind`.  Records of
// one name but other kinds may stand next to the match; they are looked at too.
int find_symbol(ModuleDef* m, const char* name, int kind, int32_t* offset) {
  if (m == nullptr || name == nullptr || m->symbols == nullptr) return -1;
  // Lower-bound search over a symbol index sorted by name. For names A, B, B, C and the name B, lo
  // ends at 1. The midpoint form avoids overflowing lo + hi.
  int32_t lo = 0, hi = m->symbol_count;
  while (lo < hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    if (compare_names(symbol_name_at(m, mid), name) < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  // Walks the run of equal names. If B at index 1 is a type and B at 2 a value definition, findval
  // returns the offset of index 2. The first record of the wanted kind wins.
  for (int32_t i = lo; i < m->symbol_count && compare_names(symbol_name_at(m, i), name) == 0; ++i) {
    if (meta_kind(m, m->symbols[i]) == kind) {
      if (offset != nullptr) *offset = m->symbols[i];
      return 0;
    }
  }
  return -1;
}

struct Resolution {
  ModuleDef* module = nullptr;
  int32_t offset = 0;
};

// The first export row with the name wins. Its offset was checked at load to lie inside the
// metatable.
bool find_export(ModuleDef* m, const char* symbol, Resolution& out) {
  for (int32_t i = 0; i < m->export_count; ++i) {
    if (compare_names(pool_name(m, m->exports[i].symbol_name), symbol) == 0) {
      out = {m, m->exports[i].offset};
      return true;
    }
  }
  return false;
}

bool find_definition(ModuleDef* m, const char* symbol, Resolution& out) {
  int32_t offset = 0;
  // The first letter picks the kind. "id-ce" is looked up as a value. "Name" is looked up as a
  // type and then as a resolution table. An empty name is not lower case, so it is tried as a
  // type.
  const bool is_value = std::islower(static_cast<unsigned char>(symbol[0])) != 0;
  const bool found = is_value ? findval(m, symbol, &offset) == 0
                              : (findtype(m, symbol, &offset) == 0 || findtbl(m, symbol, &offset) == 0);
  if (found) out = {m, offset};
  return found;
}

// Module that `m` itself imports `symbol` from, or null.
ModuleDef* reexporting_source(const ModuleDef* m, const char* symbol) {
  for (int32_t i = 0; i < m->import_count; ++i) {
    const ImportEntry& imp = m->imports[i];
    if (compare_names(pool_name(m, imp.symbol_name), symbol) != 0) continue;
    // Only the first import row of the name is followed. Its resolved module is used if set;
    // otherwise the module is found by name.
    return imp.module != nullptr ? imp.module : findmodule(pool_name(m, imp.module_name));
  }
  return nullptr;
}

// Finds `symbol` in `start`: its exports, its own definitions, and then, through
// its imports, the modules it re-exports from.  Cycles of imports end the search.
bool resolve_symbol(ModuleDef* start, const char* symbol, Resolution& out) {
  // If A imports X from B and B imports X from A, and neither exports nor defines it, the walk
  // reaches A again and stops with false.
  std::vector<const ModuleDef*> visited;
  for (ModuleDef* m = start; m != nullptr; m = reexporting_source(m, symbol)) {
    if (std::find(visited.begin(), visited.end(), m) != visited.end()) return false;
    visited.push_back(m);
    if (find_export(m, symbol, out) || find_definition(m, symbol, out)) return true;
  }
  return false;
}

// The text lengths are passed along with the texts; a null first text goes with length 0.
void report_text(int number, int probe, const char* a, const char* b = nullptr) {
  const int la = a != nullptr ? static_cast<int>(std::strlen(a)) : 0;
  if (b == nullptr) {
    pt_error(number, probe, 1, la, a);
  } else {
    pt_error(number, probe, 2, la, a, static_cast<int>(std::strlen(b)), b);
  }
}

}  // namespace

void forget_search_table() {
  delete[] findmodule_table;
  findmodule_table = nullptr;
  findmodule_table_size = 0;
  // Once the table is gone, findmodule falls back to the linear walk.
  CMIP_moddef_ptr = nullptr;
}

void forget_module_references(const ModuleDef* module) {
  if (findmodule_table != nullptr) {
    ModuleDef** end = findmodule_table + findmodule_table_size;
    // std::remove keeps the remaining entries in order, so the table stays sorted without
    // rebuilding. The array keeps its old allocation.
    ModuleDef** kept = std::remove(findmodule_table, end, module);
    findmodule_table_size = static_cast<int>(kept - findmodule_table);
  }
  if (CMIP_moddef_ptr == module) CMIP_moddef_ptr = nullptr;
  if (DN_entry.module == module) DN_entry = DNEntry{-1, -1, nullptr};
}

}  // namespace parlane::meta

using namespace parlane::meta;

extern "C" {

ModuleDef* findmodule(const char* name) {
  if (name == nullptr) return nullptr;
  if (findmodule_table == nullptr) return find_linear(name);
  // The cached CMIP-1 module is tried before the binary search.
  if (CMIP_moddef_ptr != nullptr && std::strcmp(name, kCmipModule) == 0) return CMIP_moddef_ptr;
  if (ModuleDef* m = find_in_table(name)) return m;
  // Modules added after initfindmodule are not in the table, so a miss still walks the list.
  return find_linear(name);  // loaded after the table was built
}

int initfindmodule(void) {
  int count = 0;
  for (const ModuleDef* m = modules; m != nullptr; m = m->next) ++count;
  ModuleDef** table = count > 0 ? new (std::nothrow) ModuleDef*[static_cast<std::size_t>(count)] : nullptr;
  // On memory failure the old table stays in place and 7 is returned.
  if (count > 0 && table == nullptr) {
    pt_msg(7, PT_PROBE(PT_MOD_EDLK, 3), 0);
    return 7;
  }
  int i = 0;
  for (ModuleDef* m = modules; m != nullptr; m = m->next) table[i++] = m;
  std::sort(table, table + count, [](const ModuleDef* a, const ModuleDef* b) {
    return compare_names(a->name, b->name) < 0;
  });
  forget_search_table();
  findmodule_table = table;
  findmodule_table_size = count;
  CMIP_moddef_ptr = find_linear(kCmipModule);
  // Returns 8 when no module is named CMIP-1; the new table is installed anyway.
  return CMIP_moddef_ptr != nullptr ? 0 : 8;
}

int findtype(ModuleDef* module, const char* name, int32_t* offset) {
  return find_symbol(module, name, MK_TYPE_DEFINITION, offset);
}

int findval(ModuleDef* module, const char* name, int32_t* offset) {
  return find_symbol(module, name, MK_VALUE_DEFINITION, offset);
}

int findtbl(ModuleDef* module, const char* name, int32_t* offset) {
  return find_symbol(module, name, MK_RESOLUTION_TABLE, offset);
}

int resolveimports(ModuleDef* module) {
  if (module == nullptr) return -2;
  ++metadata_generation;
  int result = 0;
  for (int32_t i = 0; i < module->import_count; ++i) {
    ImportEntry& imp = module->imports[i];
    // Each import is cleared first, so one that fails stays null. PrintUnresolvedImports and later
    // resolution rely on that.
    imp.module = nullptr;
    const char* module_name = pool_name(module, imp.module_name);
    const char* symbol = pool_name(module, imp.symbol_name);
    ModuleDef* source = findmodule(module_name);
    if (source == nullptr) {
      report_text(348, kProbeNoModule, module_name);
      // The loop goes on past a failure so that every bad import is reported; -2 means at least
      // one failed.
      result = -2;
      continue;
    }
    Resolution r;
    if (!resolve_symbol(source, symbol, r)) {
      report_text(349, kProbeNoSymbol, symbol, module_name);
      result = -2;
      continue;
    }
    imp.module = r.module;
    imp.offset = r.offset;
  }
  return result;
}

int resolveallimports(void) {
  int result = 0;
  // Because results are 0 or -2, the minimum keeps -2 if any module failed. Every module is still
  // processed.
  for (ModuleDef* m = modules; m != nullptr; m = m->next) result = std::min(result, resolveimports(m));
  return result;
}

int PrintUnresolvedImports(FILE* stream) {
  if (stream == nullptr) return -1;
  int total = 0;
  int unresolved_total = 0;
  for (const ModuleDef* m = modules; m != nullptr; m = m->next) {
    std::fprintf(stream, "Checking module: %s... ", m->name);
    int unresolved = 0;
    for (int32_t i = 0; i < m->import_count; ++i) {
      ++total;
      const ImportEntry& imp = m->imports[i];
      // An import counts as unresolved exactly when its module is null.
      if (imp.module != nullptr) continue;
      std::fprintf(stream, "\n--->%s.%s", pool_name(m, imp.module_name), pool_name(m, imp.symbol_name));
      ++unresolved;
    }
    if (unresolved > 0) {
      std::fprintf(stream, "\n    %i unresolved references found\n\n", unresolved);
    } else {
      std::fprintf(stream, "\t ok\n");
    }
    unresolved_total += unresolved;
  }
  std::fprintf(stream, "\n%i total imported symbols\n", total);
  std::fprintf(stream, "%i unresolved imported symbols\n", unresolved_total);
  return 0;
}

int firstmodule(ModuleDef** module, char** name) {
  ModuleDef* head = modules;
  if (module != nullptr) *module = head;
  if (name != nullptr) *name = head != nullptr ? head->name : nullptr;
  // addmodule prepends, so the head is the module added last. An empty list gives -5 and null
  // outputs.
  return head != nullptr ? 0 : -5;
}

void initialize_special_types(void) {
  ModuleDef* m = findmodule("InformationFramework");
  // Without that module, DN_entry is left as it was.
  if (m == nullptr) return;
  DNEntry entry{-1, -1, m};
  if (findtype(m, "DistinguishedName", &entry.dn_offset) != 0) entry.dn_offset = -1;
  if (findtype(m, "RDNSequence", &entry.rdn_offset) != 0) entry.rdn_offset = -1;
  // The entry is assigned whole, so a missing type shows as -1 beside the found module.
  DN_entry = entry;
}

}  // extern "C"
