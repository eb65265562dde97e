/*
 * Syntax metadata: loading compiled ASN.1 modules (readdatfile), the global module
 * list, look-ups by name, import resolution, and bounds-checked access to metatable
 * records for the parser, the BER codec and the printer.
 * File layout (all integers 32-bit little-endian): version line, pool size, string
 * pool shared by the file's modules, then module blocks (metatable, symbol index
 * sorted by strcmp, import table, export table, name offset, attribute word).
 * The reader trusts no count or offset: every array must fit in what the file still
 * holds, and every offset that the toolkit follows later is checked at load time.
 * Not thread-safe: the list, the search table and the special-type entry are globals.
 */
#ifndef PARLANE_ASN1_META_H
#define PARLANE_ASN1_META_H

#include <stdint.h>
#include <stdio.h>

#include "meta_layout.h"

#ifdef __cplusplus
extern "C" {
#endif

/* First line of every metadata file this toolkit reads. */
extern const char version_string[];

/* One import of a module: names as pool offsets; resolved by resolveimports. */
typedef struct ImportEntry {
  int32_t module_name;    /* pool offset of the exporting module's name */
  int32_t symbol_name;    /* pool offset of the imported symbol */
  struct ModuleDef* module; /* module it resolved to, or null */
  int32_t offset;         /* metatable offset in that module */
} ImportEntry;

/* One export: a definition that other modules may import. */
typedef struct ExportEntry {
  int32_t symbol_name; /* pool offset */
  int32_t offset;      /* metatable offset of the definition */
} ExportEntry;

/* One loaded ASN.1 module.  The first twelve fields are the module record proper;
 * the two sizes after them bound every offset into the metatable and the pool. */
typedef struct ModuleDef {
  char* name;             /* into the pool */
  int32_t reserved;       /* always 0 */
  char* pool;             /* string pool (shared by the modules of one file) */
  int32_t attribute;      /* module attribute word, kept as read */
  unsigned char* metatable;
  int32_t symbol_count;
  int32_t* symbols;       /* metatable offsets, sorted by record name */
  int32_t import_count;
  ImportEntry* imports;
  int32_t export_count;
  ExportEntry* exports;
  struct ModuleDef* next; /* next in the global list */
  int32_t metatable_size; /* bytes */
  int32_t pool_size;      /* bytes, not counting the terminator the loader adds */
} ModuleDef;

/* Where "DistinguishedName" and "RDNSequence" of "InformationFramework" live. */
typedef struct DNEntry {
  int32_t dn_offset;  /* -1 when not found */
  int32_t rdn_offset; /* -1 when not found */
  ModuleDef* module;  /* null when the module is not loaded */
} DNEntry;

/* Record kinds (MK_*) and the layout of the records: meta_layout.h. */

/* Results of readdatfile. */
#define META_ERR_DUPLICATE (-1)
#define META_ERR_OPEN (-3)
#define META_ERR_VERSION (-4)
#define META_ERR_SHORT (-5)
#define META_ERR_MEMORY 7

/* Global state. */
extern ModuleDef* modules;            /* list head, most recent first */
extern ModuleDef** findmodule_table;  /* sorted by name; built by initfindmodule */
extern int findmodule_table_size;
extern ModuleDef* CMIP_moddef_ptr;    /* module "CMIP-1", set by initfindmodule */
extern DNEntry DN_entry;
extern char* hton_string;
extern char* ntoh_string;

/* Empties the module list without releasing it and zeroes the counters. */
void init_parser(void);

/*
 * Loads every module block of a metadata file and adds the modules to the list.
 * Returns 0; -3 cannot open (message 5); -4 other version (message 19);
 * -5 short or malformed file (message 6); 7 no memory (message 7); -1 a module of
 * the same name is already loaded (message 18; the load stops there).  Modules added
 * before a failure stay loaded; nothing else read is kept.
 */
int readdatfile(const char* path);

/* Empties the module list (without releasing it) and drops the search table. */
void initmodules(void);

/* Puts a module at the head of the list: 0; -1 when null or a module of that
 * name is already listed (the list is unchanged). */
int addmodule(ModuleDef* module);

/* Module by name, or null.  Uses the search table when one was built. */
ModuleDef* findmodule(const char* name);

/* Builds the sorted search table of the loaded modules and sets CMIP_moddef_ptr.
 * Returns 0; 8 when "CMIP-1" is not loaded (the table is built all the same);
 * 7 when memory runs out. */
int initfindmodule(void);

/* Metatable offset of the top-level record called `name` when it is a TYPE
 * DEFINITION (findtype), VALUE DEFINITION (findval) or RESOLUTION TABLE (findtbl):
 * 0 and *offset set; -1 otherwise (also for a record of another kind). */
int findtype(ModuleDef* module, const char* name, int32_t* offset);
int findval(ModuleDef* module, const char* name, int32_t* offset);
int findtbl(ModuleDef* module, const char* name, int32_t* offset);

/* Resolves every import of a module: 0 when all resolved, -2 otherwise
 * (errors 348 unknown module, 349 symbol not found). */
int resolveimports(ModuleDef* module);

/* Lowest result of resolveimports over all loaded modules (0 or -2). */
int resolveallimports(void);

/* Writes the report of unresolved imports: -1 for a null stream, else 0. */
int PrintUnresolvedImports(FILE* stream);

/* Head of the list and its name: 0; -5 with both set to null when none is loaded. */
int firstmodule(ModuleDef** module, char** name);

/* Removes a module from the list and releases it; imports of other modules that
 * pointed at it become unresolved; the pool goes with the last module using it.
 * Returns 0 (also for null), -6 when the module is not in the list. */
int unloadmodule(ModuleDef* module);

/* Fills DN_entry from "InformationFramework" when that module is loaded. */
void initialize_special_types(void);

/* ---- bounds-checked record access ------------------------------------------ */

/* Kind byte of the record at `offset`, or -1 when offset is outside the metatable. */
int meta_kind(const ModuleDef* module, int32_t offset);

/* Byte / little-endian 32-bit word at `offset`: 0 and *out set, -1 outside. */
int meta_byte(const ModuleDef* module, int32_t offset, unsigned char* out);
int meta_word(const ModuleDef* module, int32_t offset, int32_t* out);

/* Pool string at a pool offset, or null when the offset is outside the pool. */
const char* pool_name(const ModuleDef* module, int32_t pool_offset);

/* Name of the record at `offset` (its name word as a pool offset), or null. */
const char* meta_record_name(const ModuleDef* module, int32_t offset);

/* Display name of a record kind ("UNKNOWN" for kinds without one). */
const char* metakind2string(int kind);

#ifdef __cplusplus
}
#endif

#endif
