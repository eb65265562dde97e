/*
 * Private helpers shared by the metadata sources: release of one module's arrays,
 * and upkeep of the findmodule search table when modules come and go.
 */
#ifndef PARLANE_META_INTERNAL_H
#define PARLANE_META_INTERNAL_H

#include "asn1_meta.h"

namespace parlane::meta {

// Releases the arrays of a module and the record itself, not its pool.
void release_module(ModuleDef* module);

// True when a listed module other than `except` uses `pool`.
bool pool_in_use(const char* pool, const ModuleDef* except);

// Drops the search table and CMIP_moddef_ptr.
void forget_search_table();

// Removes one module from the search table, CMIP_moddef_ptr and DN_entry.
void forget_module_references(const ModuleDef* module);

// Bumped by every change of the loaded metadata (loading, adding, unloading,
// forgetting modules, resolving imports); caches derived from metatables compare it.
extern unsigned long metadata_generation;

// strcmp of two C texts where null sorts first.
int compare_names(const char* a, const char* b);

}  // namespace parlane::meta

#endif
