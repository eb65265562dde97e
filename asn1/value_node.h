/*
 * Value trees: the in-memory form shared by the value notation parser and printer and
 * the BER encoder and decoder.  One ValueNode per ASN.1 value; constructed values hold
 * their components as a child list (first child, right siblings, parent links).
 * Defines the node record, its flags and status codes (base types and tag classes
 * come with the metadata layout), allocation with a node cache (new_node /
 * free_tree), navigation helpers, the display names of codes, the toolkit's global
 * counters, and buf_pair, the toolkit's length+bytes record.
 * Contents that a node owns (flags BER_CONTENTS_POINTER / BER_CONTENTS_SYMBOLIC) are
 * allocated with malloc and released with free by free_tree.
 * Not thread-safe: the node cache and the counters are unlocked globals.
 */
#ifndef PARLANE_VALUE_NODE_H
#define PARLANE_VALUE_NODE_H

#include <stdint.h>

#include "asn1_meta.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Text or octets handed to and returned by the toolkit.  Returned data belongs to
 * the caller, who releases it with free(). */
typedef struct buf_pair {
  int32_t length;
  char* data;
} buf_pair;

/* Tag classes (TAG_*) and base type codes (BT_*): meta_layout.h, since the metadata
 * stores them too. */

/* Node flags. */
#define BER_CONSTRUCTED 0x80
#define BER_OPTIONAL 0x40
#define BER_SUBTYPE 0x20
#define BER_MULTIPLE 0x10
#define BER_CONTENTS_POINTER 0x08
#define BER_SPECIFIED 0x04
#define BER_CONTENTS_SYMBOLIC 0x01

/* Node status codes (errstring gives their texts). */
enum {
  NS_OK = 0, NS_SUBTYPE = 1, NS_UNKNOWN_TYPE = 2, NS_UNKNOWN_MODULE = 3, NS_UNKNOWN_TAG = 4,
  NS_TOO_BIG = 5, NS_CANNOT_ENCODE = 6, NS_BAD_CHARACTER = 7, NS_CONSTRAINT_NOT_ALLOWED = 8,
  NS_NOT_IMPLEMENTED = 9, NS_INTERNAL = 10, NS_CANNOT_TAG = 11, NS_MISSING_ELEMENT = 12,
  NS_NO_MEMORY = 13, NS_ANY_UNRESOLVED = 14, NS_CHOICE_UNRESOLVED = 15, NS_BAD_VALUE = 16,
  NS_BAD_LENGTH = 17, NS_NOT_CONSTRUCTED = 18, NS_NOT_PRIMITIVE = 19, NS_PARSE_ERROR = 20,
  NS_UNKNOWN_ERROR = 21, NS_EXTRA_CONTENTS = 22, NS_DUPLICATE_MEMBER = 23, NS_BAD_BIT_STRING = 24
};

/* One entry of the list of CHOICE alternatives through which a value was reached,
 * outermost first.  Entries are malloc'd and owned by the node; names are not. */
typedef struct AltName {
  struct AltName* next;
  const char* name;
} AltName;

/* Value of an ENUMERATED node (flag BER_CONTENTS_SYMBOLIC, malloc'd, owned by the node). */
typedef struct EnumValue {
  int32_t number;
  const char* name; /* not owned */
} EnumValue;

typedef struct ValueNode {
  int32_t tag_class;
  int32_t tag_number;
  int32_t length;            /* in the unit of the value's representation */
  int32_t skipped_optionals; /* absent OPTIONAL/DEFAULT components just before this one */
  int32_t base_type;
  const char* module_name;   /* not owned */
  const char* field_name;    /* not owned */
  intptr_t value;            /* the integer itself, or a pointer to the contents */
  struct ValueNode* right;   /* right sibling */
  struct ValueNode* child;   /* first child */
  struct ValueNode* parent;
  ModuleDef* ref_module;     /* metatable record for subtype / CHOICE / ANY resolution */
  int32_t ref_offset;
  AltName* alt_names;
  int32_t status;
  unsigned char flags;
} ValueNode;

/* Pointer view of a node's value word. */
#define VN_POINTER(node) ((void*)(node)->value)

/* Toolkit counters (init_parser sets them to zero). */
extern unsigned long bytes_allocated;
extern long nodes_allocated;
extern unsigned long string2tree_messages, string2tree_bytes, string2tree_failures;
extern unsigned long tree2ber_messages, tree2ber_bytes, tree2ber_failures;
extern unsigned long ber2tree_messages, ber2tree_bytes, ber2tree_failures;
extern unsigned long tree2string_messages, tree2string_bytes, tree2string_failures;

/* Sets bytes_allocated, nodes_allocated and the twelve codec counters to zero. */
void reset_toolkit_counters(void);

/* New node with the given fields; right, child, parent, reference, alternative names,
 * status, skipped optionals and base type are zero.  Takes the most recently released
 * node from the cache when there is one.  Null when memory runs out (message 7). */
ValueNode* new_node(const char* module_name, const char* field_name, int tag_class,
                    int tag_number, unsigned char flags, intptr_t value, int32_t length);

/* Releases a node with its whole subtree, unlinking it from its parent's child list;
 * returns the right sibling it had.  Null: reports error 16 and returns null. */
ValueNode* free_tree(ValueNode* node);

/* Releases one node (its children must be gone): relinks its siblings, releases its
 * contents and alternative names, recycles it; returns its right sibling.
 * Null: reports error 363 and returns null. */
ValueNode* free_node(ValueNode* node);

/* Component before `node` in its parent's child list; null when first, without
 * parent, or null. */
ValueNode* left_sibling(ValueNode* node);

/* First node in depth-first order (the node, its children, then its right siblings)
 * with the given tag and a field name of exactly name[0..name_length); null if none. */
ValueNode* searchTreeForNode(ValueNode* node, const char* name, int name_length,
                             int tag_class, int tag_number);

/* Appends an alternative name at the end of the node's list: 0, or 7 (no memory). */
int append_alt_name(ValueNode* node, const char* name);
/* Puts an alternative name in front of the node's list: 0, or 7 (no memory). */
int prepend_alt_name(ValueNode* node, const char* name);

/* "module.field" of a node in a static buffer ("" for null). */
const char* label(const ValueNode* node);
/* "%s[%d]" (reference module name, offset) or "(unknown)[%d]", in a static buffer. */
const char* refname(const ValueNode* node);

/* Display names of codes ("UNKNOWN" for codes without one). */
const char* errstring(int status);
const char* asn1type2string(int base_type);
const char* tag2string(int tag_class);
/* Names of the set flag bits, each followed by one blank, in a static buffer. */
const char* flags2string(unsigned char flags);

/* Number of released nodes kept for reuse (at most 1000). */
int node_cache_count(void);
/* Returns every cached node (and cached alternative-name entry) to the heap. */
void node_cache_flush(void);

#ifdef __cplusplus
}
#endif

#endif
