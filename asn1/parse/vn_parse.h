/*
 * Value notation parser: text such as "(version 0, community 7075626C6963, data
 * (get-request (...)))" becomes a value tree checked against a type of a loaded module.
 * The parser walks the type's metatable records and the text side by side: the type
 * says what must come next, the text supplies it; labels are optional where the
 * position already names the component.  Also here: the leaf value readers, the time
 * conversions, subtype checks (shared with the BER codec), and the look-up of an ANY
 * DEFINED BY type in a resolution table with its small object identifier cache.
 * The text is read from a private copy bounded by the given length, so a text without
 * terminator is never read past its end.  Not reentrant: callers serialise.
 */
#ifndef PARLANE_VN_PARSE_H
#define PARLANE_VN_PARSE_H

#include <stdint.h>

#include "asn1_meta.h"
#include "value_node.h"
#include "vn_token.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Deepest nesting of type steps (definitions, references, tags and constructed
 * values together) that one parse follows; deeper is error 318. */
#define VN_MAX_DEPTH 256

/* ---- entry points ------------------------------------------------------------ */

/*
 * Parses text->data (text->length bytes, or up to an earlier NUL) as a value of type
 * `type_name` of module `module_name`.  Returns the root of a new tree (released with
 * free_tree), or null after one error report; `hook` (may be null) is called with each
 * error number and the position in the caller's text where it was found.
 * Errors: 305 no buffer, 304 no text or a negative length, 303 no module name, 302 no
 * type name, 301 unknown module, 300 unknown type, 323 the text's first label is not
 * the type's, 345 text left after the value, 318 nesting too deep, and the errors of
 * the steps and leaf readers (306..363, 231).
 * Counts string2tree_messages and string2tree_bytes once the arguments are valid, and
 * string2tree_failures for every error.
 */
ValueNode* string2tree(const buf_pair* text, const char* module_name, const char* type_name,
                       const ErrorHook* hook);

/* string2tree that keeps the first error number in *error (set to 0 first; may be
 * null). */
ValueNode* string_to_tree(const buf_pair* text, const char* module_name, const char* type_name,
                          int* error);

/*
 * string2tree for the MIB layer: errors go to the error setter registered with
 * set_mib_parse_hooks (with `mib_context` as its first argument), and leaf values that
 * begin with "&" are replaced by the text that the registered resolver returns for
 * them (error 363 without a resolver, 231 when it returns nothing).
 */
ValueNode* MIB_string_to_tree(const buf_pair* text, const char* module_name, const char* type_name,
                              void* mib_context);

/* The MIB layer's error setter and variable resolver used by MIB_string_to_tree;
 * either may be null.  They stay registered until replaced. */
void set_mib_parse_hooks(asn1_error_fn error_setter, mib_resolver_fn resolver);

/* ---- leaf values ------------------------------------------------------------------ */

/*
 * Fills `node` (tag and base type already set) from one value text of `length` bytes.
 * `module` and `type_offset` are the type record the node was made from (value names
 * are looked up in that module; ENUMERATED names come from that record).
 * An unquoted value beginning with "&" is first replaced through the context's MIB
 * resolver; an unquoted "<hex>" is the BER contents (base type 0), or for ANY (base
 * type 35) the complete encoding.  Quoted values are always taken literally.
 * Returns 0, or 1 after one error report through string_error.
 */
int input_value(ParseContext* context, ValueNode* node, ModuleDef* module, int32_t type_offset,
                const char* text, int32_t length, int quoted);

/* The readers behind input_value, one per base type; same contract (0, or 1 after a
 * report).  input_straight_ber takes the whole "<hex>" text. */
int input_straight_ber(ParseContext* context, ValueNode* node, ModuleDef* module, int32_t type_offset,
                       const char* text, int32_t length);
int input_boolean(ParseContext* context, ValueNode* node, ModuleDef* module, int32_t type_offset,
                  const char* text, int32_t length);
int input_integer(ParseContext* context, ValueNode* node, ModuleDef* module, int32_t type_offset,
                  const char* text, int32_t length);
int input_enumerated(ParseContext* context, ValueNode* node, ModuleDef* module, int32_t type_offset,
                     const char* text, int32_t length);
int input_real(ParseContext* context, ValueNode* node, ModuleDef* module, int32_t type_offset,
               const char* text, int32_t length);
int input_null(ParseContext* context, ValueNode* node, ModuleDef* module, int32_t type_offset,
               const char* text, int32_t length);
int input_oi(ParseContext* context, ValueNode* node, ModuleDef* module, int32_t type_offset,
             const char* text, int32_t length);
int input_bit_string(ParseContext* context, ValueNode* node, ModuleDef* module, int32_t type_offset,
                     const char* text, int32_t length);
int input_octet_string(ParseContext* context, ValueNode* node, ModuleDef* module, int32_t type_offset,
                       const char* text, int32_t length);
int input_printable_string(ParseContext* context, ValueNode* node, ModuleDef* module,
                           int32_t type_offset, const char* text, int32_t length);
int input_numeric_string(ParseContext* context, ValueNode* node, ModuleDef* module, int32_t type_offset,
                         const char* text, int32_t length);
int input_visible_string(ParseContext* context, ValueNode* node, ModuleDef* module, int32_t type_offset,
                         const char* text, int32_t length);
int input_general_string(ParseContext* context, ValueNode* node, ModuleDef* module, int32_t type_offset,
                         const char* text, int32_t length);
int input_graphic_string(ParseContext* context, ValueNode* node, ModuleDef* module, int32_t type_offset,
                         const char* text, int32_t length);
int input_ia5_string(ParseContext* context, ValueNode* node, ModuleDef* module, int32_t type_offset,
                     const char* text, int32_t length);
int input_any(ParseContext* context, ValueNode* node, ModuleDef* module, int32_t type_offset,
              const char* text, int32_t length);
int input_time(ParseContext* context, ValueNode* node, ModuleDef* module, int32_t type_offset,
               const char* text, int32_t length);

/*
 * Display form "YYYY/MM/DD-hh:mm:ss" with an optional "Z", fraction digit (".f" or
 * ",f"), "Z" after the fraction, or offset ("+hh:mm" / "-hh:mm") to the canonical BER
 * text: str2utc "YYMMDDhhmmssZ" or "YYMMDDhhmmss+hhmm" (years 1950 to 2049 only; a
 * time without "Z" or offset, or with a fraction, is refused); str2gtime
 * "YYYYMMDDhhmmss" then ".f" when a fraction was given, then "Z" or the offset when
 * given.  Returns a new malloc'd text, or `text` itself when it is not such a time
 * (null only when memory runs out).
 */
char* str2utc(const char* text, int32_t length);
char* str2gtime(const char* text, int32_t length);

/* ---- subtype constraints ------------------------------------------------------ */

/*
 * Checks a node that has BER_SUBTYPE (and a base type other than 0) against the
 * constraint block at its reference (a SUBTYPE or SIZE CONSTRAINT record).  Returns 0
 * when the value satisfies one entry of the block, or when the block gives nothing to
 * check; 1 when it satisfies none: the node gets status 1 and error 354 is reported
 * with the node's name, module and value.  Malformed blocks are reported (306) and
 * what could be read is used.  A node without BER_SUBTYPE, or of base type 0, passes.
 */
int check_subtypes(ValueNode* node);

/*
 * When a SUBTYPE or SIZE CONSTRAINT record stands at `constraint_offset` of `module`,
 * points the node's reference at it, sets BER_SUBTYPE and returns check_subtypes;
 * otherwise 0 and the node is unchanged.
 */
int check_for_subtypes(ValueNode* node, ModuleDef* module, int32_t constraint_offset);

/*
 * Offset of the constraint record (kind 26 or 28) that follows the type record at
 * `type_offset` (after the named numbers of INTEGER, BIT STRING and ENUMERATED; the
 * stand-alone SIZE record of a SEQUENCE OF or SET OF), or -1 when there is none.
 */
int32_t constraint_after_type(const ModuleDef* module, int32_t type_offset);

/* ---- ANY DEFINED BY ------------------------------------------------------------ */

/*
 * Where the ANY DEFINED BY record at `offset` gets its type from: the name of the
 * member whose value selects it, and the resolution table (kind 30) in `*table_module`
 * at `*table_offset` (through the import table for an external reference).
 * Returns 0; 306 for a malformed record; 322 when the table cannot be found.
 */
int any_defined_by_table(ModuleDef* module, int32_t offset, const char** member_name,
                         ModuleDef** table_module, int32_t* table_offset);

/*
 * Entry of the resolution table at `table_offset` of `table_module` whose key is the
 * number `key` (type_for_int) or the object identifier with contents octets `key`
 * (type_for_oi).  Returns 0 and *type_offset, the offset in `table_module` of the
 * entry's type record (kind 23 or 24); 315 when no entry has that key; 306 when the
 * table is malformed.  Nothing is reported.
 * type_for_oi answers from OIcache for tables of the module "AttributeTableMod" while
 * cache_on is non-zero.
 */
int type_for_int(ModuleDef* table_module, int32_t table_offset, int32_t key, int32_t* type_offset);
int type_for_oi(ModuleDef* table_module, int32_t table_offset, const unsigned char* key,
                int32_t key_length, int32_t* type_offset);

/*
 * Contents octets of the dotted object identifier text[0..length): at least two arcs,
 * each a decimal number up to 4294967295, the first 0 to 2, the second below 40 unless
 * the first is 2.  Returns the number of octets written to out (at most capacity), or
 * -1 when the text is not such an identifier or does not fit.
 */
int32_t oi_text_to_contents(const char* text, int32_t length, unsigned char* out, int32_t capacity);

/* The object identifier cache of type_for_oi: 32 entries with least-recently-used
 * ages (powers of two, 1 for the newest).  An entry remembers the table it came from
 * and is checked against that table before it is trusted. */
#define OI_CACHE_SIZE 32
#define OI_CACHE_KEY_MAX 64 /* longer keys are not cached */
typedef struct OICacheEntry {
  unsigned char key[OI_CACHE_KEY_MAX];
  int32_t key_length;        /* 0: the entry holds nothing */
  int32_t position;          /* offset of the matching RESOLUTION TABLE ENTRY */
  uint32_t age;
  const ModuleDef* module;   /* table the entry came from */
  int32_t table_offset;
} OICacheEntry;
extern OICacheEntry OIcache[OI_CACHE_SIZE];
extern int cache_on; /* 1 by default */

/* Empties the object identifier cache. */
void clear_oi_cache(void);

/* ---- errors -------------------------------------------------------------------- */

/*
 * Reports a parser error: numbers below 8 through pt_msg (the text as its argument),
 * others through pt_error (the text as a data item when length > 0); then calls the
 * context's error hook with the number and the position (text, mapped back into the
 * caller's text) and counts string2tree_failures.  context may be null.
 */
void string_error(int number, int probe, ParseContext* context, int32_t length, const char* text);

#ifdef __cplusplus
}

/* Text of a parser error number (300 to 361), or "UNKNOWN".  Declared with C++
 * linkage: a C symbol of this name would take the place of the C library's error(). */
const char* error(int number);
#endif

#endif
