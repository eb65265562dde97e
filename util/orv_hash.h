/*
 * Generic containers of liborv that store fixed-size elements by value: a chained hash
 * table (h_* / hash_*) and a binary min-heap kept in a DynArray (hp_* / heap_*).  Both
 * are driven by the caller's functions: a hash and a comparison for the table, a
 * comparison for the heap.  Calls that fail return 0 or null and leave a code in the
 * process-wide variables hash_errno / heapsrch_errno (untouched on success).
 * Addresses of stored elements stay valid in the hash table until the element is
 * removed; in the heap only until the next change of the heap.  Callbacks must not
 * change the container they are called from, except that an h_iterat function may
 * remove the element it was handed.  Not thread-safe.
 */
#ifndef ORV_HASH_H
#define ORV_HASH_H

#include <stdint.h>

#include "orv_dynarray.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Error codes (hash_errno, heapsrch_errno) ----------------------------------- */
enum {
  ORV_ERR_NO_MEMORY = 101, /* out of memory */
  ORV_ERR_DUPLICATE = 102, /* equal element already present */
  ORV_ERR_NOT_FOUND = 103, /* not found, or empty */
  ORV_ERR_INVALID = 104    /* invalid argument (at creation, or a null container) */
};

ORV_API extern int hash_errno;
ORV_API extern int heapsrch_errno;

/* ---- Option words ------------------------------------------------------------- */
/* Hash option word: bit 31 duplicates allowed, bit 30 automatic growth, low byte the
 * chain discipline.  A low byte other than 1 or 2 behaves as plain. */
#define ORV_HASH_ALLOW_DUPLICATES 0x80000000u
#define ORV_HASH_GROWTH 0x40000000u
#define ORV_HASH_DISCIPLINE_MASK 0x000000FFu
#define ORV_HASH_PLAIN 0u         /* new elements at the head of their chain */
#define ORV_HASH_MOVE_TO_FRONT 1u /* a found element moves to the head of its chain */
#define ORV_HASH_SORTED 2u        /* chains in ascending compare order */
/* Heap option word: bit 31 duplicates allowed. */
#define ORV_HEAP_ALLOW_DUPLICATES 0x80000000u

/* Options given to tables / heaps at creation; start as 0x40000001 / 0. */
ORV_API extern uint32_t hash_default_option_flags;
ORV_API extern uint32_t heap_default_option_flags;

/* Option numbers of hash_set_option / hash_test_option and heap_*_option. */
enum {
  ORV_OPT_ALLOW_DUPLICATES = 0,
  ORV_OPT_FORBID_DUPLICATES = 1,
  ORV_OPT_MOVE_TO_FRONT = 3,
  ORV_OPT_SORTED = 4,
  ORV_OPT_PLAIN = 5,
  ORV_OPT_PLAIN_TOO = 6, /* sets plain chains; always tests as 0 */
  ORV_OPT_GROWTH_ON = 7,
  ORV_OPT_GROWTH_OFF = 8
};

/* ---- Hash table ----------------------------------------------------------------- */

/* Returns any unsigned number for an element; its bucket is that number modulo
 * bucketCount.  Equal elements must give the same number. */
typedef unsigned (*OrvHashFunction)(unsigned bucketCount, const void* element);

/* Chain node: a next pointer, then (suitably aligned) a copy of the element. */
struct HashChainNode;

typedef struct HashRecord {
  uint32_t options;           /* first field: the option functions take its address */
  unsigned elementSize;       /* bytes per element */
  unsigned bucketCount;       /* number of chains */
  OrvHashFunction hash;       /* hash(bucketCount, element) */
  OrvCompareFunction compare; /* compare(stored element, given element) */
  struct HashChainNode** buckets;
  unsigned count; /* elements stored */
} HashRecord;

/* New empty table with options hash_default_option_flags.  Null with 104 when an
 * argument is 0/null, null with 101 when memory is short.  Free with h_destro. */
ORV_API HashRecord* h_create(unsigned elementSize, unsigned bucketCount, OrvHashFunction hash,
                             OrvCompareFunction compare);

/* Changes / tests one option (ORV_OPT_*) of the option word at `optionWord`: a
 * HashRecord, or &hash_default_option_flags.  Set returns 1, or 0 for an unknown option
 * or a null word.  Test returns 1 when the named setting is in force; 2, 6 and unknown
 * numbers test as 0. */
ORV_API int hash_set_option(void* optionWord, int option);
ORV_API int hash_test_option(const void* optionWord, int option);

/* Copies the element into the table, first doubling the bucket count when growth is on
 * and count > 2 * bucketCount (the add goes ahead in the old buckets if that fails).
 * Returns 1, or 0 with 102 (equal element present, duplicates forbidden), 101 or 104. */
ORV_API int h_add(HashRecord* table, const void* element);

/* Removes the first element of key's chain that compares equal to key.  1, or 0 with
 * 103 (104 for a null table). */
ORV_API int h_delete(HashRecord* table, const void* key);

/* Address of the stored element equal to key (moved to the head of its chain under
 * move-to-front), or null with 103. */
ORV_API void* h_search(HashRecord* table, const void* key);

/* The first element equal to key for which predicate(element, argument) is non-zero
 * (a null predicate accepts every one), or null with 103. */
ORV_API void* h_itkey(HashRecord* table, const void* key, OrvElementFunction predicate,
                      void* argument);

/* Removes the element h_itkey would return.  1, or 0 with 103. */
ORV_API int hash_iterate_delete(HashRecord* table, const void* key,
                                OrvElementFunction predicate, void* argument);

/* Calls function(element, argument) bucket by bucket along each chain and returns the
 * first element for which it is non-zero, or null (hash_errno untouched). */
ORV_API void* h_iterat(HashRecord* table, OrvElementFunction function, void* argument);

/* Smallest element by compare (the first one met among equals), or null with 103 when
 * empty.  Sorted chains: only chain heads are compared. */
ORV_API void* h_peekmi(HashRecord* table);

/* Copies the smallest element to destination (if not null) and removes it.  1, or 0
 * with 103. */
ORV_API int h_delmin(HashRecord* table, void* destination);

/* 1 when the table is empty (or null), else 0.  h_length: the count (0 for null). */
ORV_API int h_empty(const HashRecord* table);
ORV_API unsigned h_length(const HashRecord* table);

/* Re-chains every element into newBucketCount buckets.  1, or 0 with the table
 * unchanged (104 for a zero count or null table, 101 when memory is short). */
ORV_API int h_resze(HashRecord* table, unsigned newBucketCount);

/* Removes all elements; the buckets stay. */
ORV_API void hash_reset(HashRecord* table);

/* Removes all elements and frees the table.  Null is ignored. */
ORV_API void h_destro(HashRecord* table);

/* A new table with the same settings and copies of all chains in the same order, or
 * null with 101 (104 for a null table). */
ORV_API HashRecord* hash_dup(const HashRecord* table);

/* 1 when both tables hold equal multisets of elements by a's compare (and a's hash),
 * else 0 (with 101 when memory for the comparison was short). */
ORV_API int hash_equal(const HashRecord* a, const HashRecord* b);

/* Prints "<bucket index>: <chain length>\n" for every bucket to standard output. */
ORV_API void h_statis(const HashRecord* table);

/* ---- Heap ---------------------------------------------------------------------- */

typedef struct HeapRecord {
  uint32_t options;           /* first field: the option functions take its address */
  DynArray elements;          /* element 0 is the minimum; children of i: 2i+1, 2i+2 */
  OrvCompareFunction compare; /* compare(stored element, given element) */
} HeapRecord;

/* New empty heap with options heap_default_option_flags.  Null with 104 (elementSize 0
 * or compare null) or 101.  Free with hp_destroy. */
ORV_API HeapRecord* hp_create(unsigned elementSize, OrvCompareFunction compare);
ORV_API void hp_destroy(HeapRecord* heap);
ORV_API void heap_reset(HeapRecord* heap);

/* ORV_OPT_ALLOW_DUPLICATES (0) or ORV_OPT_FORBID_DUPLICATES (1) on a HeapRecord or on
 * &heap_default_option_flags; as hash_set_option / hash_test_option. */
ORV_API int heap_set_option(void* optionWord, int option);
ORV_API int heap_test_option(const void* optionWord, int option);

/* Inserts a copy of the element.  1, or 0 with 102 (equal element present, duplicates
 * forbidden), 101 or 104. */
ORV_API int hp_add(HeapRecord* heap, const void* element);

/* Address of the minimum, or null with 103. */
ORV_API void* hp_peek_min(HeapRecord* heap);

/* Copies the minimum to destination (if not null) and removes it.  1, or 0 with 103. */
ORV_API int hp_delmin(HeapRecord* heap, void* destination);

/* Address of an element equal to key, or null with 103.  hp_delete removes it: 1, or 0
 * with 103. */
ORV_API void* hp_search(HeapRecord* heap, const void* key);
ORV_API int hp_delete(HeapRecord* heap, const void* key);

/* The first element equal to key, in search order, for which predicate(element,
 * argument) is non-zero (null predicate: any), or null with 103.  hp_itd removes it:
 * 1, or 0 with 103. */
ORV_API void* hp_itkey(HeapRecord* heap, const void* key, OrvElementFunction predicate,
                       void* argument);
ORV_API int hp_itd(HeapRecord* heap, const void* key, OrvElementFunction predicate,
                   void* argument);

/* Calls function(element, argument) in array order; returns the first element for
 * which it is non-zero, or null. */
ORV_API void* hp_iterate(HeapRecord* heap, OrvElementFunction function, void* argument);

ORV_API int hp_empty(const HeapRecord* heap);
ORV_API unsigned hp_length(const HeapRecord* heap);

/* A copy, or null with 101 (104 for a null heap). */
ORV_API HeapRecord* heap_dup(const HeapRecord* heap);

/* 1 when both heaps have the same length and, removing minima one by one from copies,
 * the minima compare equal (by a's compare) at every step; else 0 (with 101 when
 * memory for the copies was short). */
ORV_API int heap_equal(const HeapRecord* a, const HeapRecord* b);

/* Prints the tree in pre-order to standard output, for elements whose first word is a
 * signed long: one line per element, one "." per level, then "%ld\n".  After a parent
 * whose child compares smaller, "Error: element less than LH child\n" (or RH) follows.
 * Prints nothing when the elements are smaller than a long. */
ORV_API void heap_dump(const HeapRecord* heap);

#ifdef __cplusplus
}
#endif

#endif /* ORV_HASH_H */
