/*
 * Growable arrays of liborv: a byte array that doubles its buffer (sda*), an array of
 * fixed-size elements on top of it (dna*), and cursors that address one element in
 * place (dac* / dca*).  The caller owns the records, which may live anywhere and need
 * no initialisation before the create call; the library owns the buffers inside them.
 * Invariants: capacity is a power of two (at least 1 once created), bytes added by
 * growth are zero, count * elementSize <= capacity.  Capacities are 32-bit, so one
 * array holds at most 2^31 bytes.  Not thread-safe: one array, one thread at a time.
 */
#ifndef ORV_DYNARRAY_H
#define ORV_DYNARRAY_H

#include <stdio.h>

#ifndef ORV_API
#define ORV_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Byte buffer that grows by doubling. */
typedef struct SimpleDynArray {
  char* buffer;
  unsigned capacity; /* bytes */
} SimpleDynArray;

/* Array of fixed-size elements; starts with the fields of SimpleDynArray so that the
 * sda functions apply to it (cast the address). */
typedef struct DynArray {
  char* buffer;
  unsigned capacity;    /* bytes */
  unsigned count;       /* elements in use */
  unsigned elementSize; /* bytes per element */
} DynArray;

/* Addresses element `index` of `array`. */
typedef struct DynArrayCursor {
  DynArray* array;
  unsigned index;
} DynArrayCursor;

/* Three-way comparison of two elements: negative, 0 or positive. */
typedef int (*OrvCompareFunction)(const void* a, const void* b);
/* Function applied to one element with the caller's argument; non-zero means "this one". */
typedef int (*OrvElementFunction)(void* element, void* argument);

/* ---- Byte array ---------------------------------------------------------------- */

/* Gives the array a one-byte (zeroed) buffer, capacity 1.  Any earlier buffer in the
 * record is not freed.  Returns the array, or null when it is null or memory is short. */
ORV_API SimpleDynArray* sdacreat(SimpleDynArray* array);

/* Frees the buffer and leaves buffer null, capacity 0.  Null is ignored. */
ORV_API void sdadest(SimpleDynArray* array);

/* Writes `length` bytes at `offset`, from `source`, or zeros when source is null;
 * doubles the capacity until offset + length fits.  `source` may point into the
 * array's own buffer.  Returns 1, or 0 (array unchanged) when the array is null or
 * not created, the size exceeds 2^31 bytes, or memory is short. */
ORV_API int sdawrit(SimpleDynArray* array, const void* source, unsigned offset, unsigned length);

/* Copies `length` bytes at `offset` into `destination`.  Returns 1, or 0 when the
 * array or destination is null or offset + length exceeds the capacity. */
ORV_API int sdaread(const SimpleDynArray* array, void* destination, unsigned offset,
                    unsigned length);

/* Reads one line of any length from `file` into the buffer, without its '\n' and
 * terminated by NUL (a '\r' before the '\n' is kept).  Returns 1 when a line ending in
 * '\n' was read; 0 at end of file, when memory is short (the line read so far is kept,
 * terminated), or when an argument is null or the array not created.  A last line
 * without '\n' is left in the buffer and 0 returned.  Lines may contain NUL bytes; the
 * caller then sees the text up to the first one. */
ORV_API int sdynarray_fgets(SimpleDynArray* array, FILE* file);

/* ---- Element array ------------------------------------------------------------- */

/* Count 0, the given element size, a buffer as sdacreat.  Returns the array, or null
 * when it is null, elementSize is 0 or memory is short; the record itself is never
 * freed (it belongs to the caller). */
ORV_API DynArray* dnacreat(DynArray* array, unsigned elementSize);

/* Frees the buffer; count, elementSize and capacity become 0.  Null is ignored. */
ORV_API void dnadest(DynArray* array);

/* Count 0; buffer and capacity kept. */
ORV_API void dareset(DynArray* array);

/* Writes one element at `index` (zeros when element is null), growing as needed;
 * count becomes index + 1 if that is larger.  Elements between the old count and index
 * keep what the buffer held (zero where growth added them).  Returns 1 or 0. */
ORV_API int dnawrit(DynArray* array, const void* element, unsigned index);

/* dnawrit at index count. */
ORV_API int dnaapp(DynArray* array, const void* element);

/* Copies element `index` to `destination`.  Returns 0 when index >= count or an
 * argument is null. */
ORV_API int dnaread(const DynArray* array, void* destination, unsigned index);

/* Creates `destination` (treated as uninitialised) with the source's element size and
 * copies its elements.  Returns destination, or null with destination left destroyed
 * (null buffer, all fields 0).  Duplicating an array onto itself returns it unchanged. */
ORV_API DynArray* dynarray_dup(DynArray* destination, const DynArray* source);

/* ---- Cursors ------------------------------------------------------------------- */
/* A cursor is "on an element" when its array is non-null and index < count. */

/* Sets the cursor when index < count.  Returns 1, or 0 (cursor unchanged). */
ORV_API int dacursor_init_offset(DynArrayCursor* cursor, DynArray* array, unsigned index);

/* Removes the cursor's element, moving the following ones down; if the cursor is then
 * past the last element and not at 0 it moves back by one.  Returns 0 when the cursor
 * is not on an element. */
ORV_API int dacdel(DynArrayCursor* cursor);

/* Inserts `element` (zeros when null; it may point into the same array) before the
 * cursor's element; the cursor then addresses the new element.  Returns 0 when the
 * cursor is not on an element or memory is short. */
ORV_API int dacinb(DynArrayCursor* cursor, const void* element);

/* Inserts `element` after the cursor's element; cursor unchanged.  As dacinb. */
ORV_API int dcaina(DynArrayCursor* cursor, const void* element);

/* Moves the source element to just before the destination element (as it stood when
 * called); the destination cursor then addresses the moved element.  Either both steps
 * happen or nothing changes.  Returns 0 when a cursor is not on an element, the
 * element sizes differ, or memory is short. */
ORV_API int dacmove(DynArrayCursor* destination, DynArrayCursor* source);

/* Returns compare(element A, element B), or 0 when a cursor is not on an element or
 * compare is null (nothing is called then). */
ORV_API int dcacomp(const DynArrayCursor* a, const DynArrayCursor* b, OrvCompareFunction compare);

/* Returns function(element, value), or 0 when the cursor is not on an element or
 * function is null. */
ORV_API int dcacont(const DynArrayCursor* cursor, void* value, OrvElementFunction function);

/* Exchanges the two elements byte by byte.  Returns 0 (nothing changed) when the
 * element sizes differ or a cursor is not on an element. */
ORV_API int dcaswap(DynArrayCursor* a, DynArrayCursor* b);

/* Copies the source element over the destination element.  Returns 1 without copying
 * when both are the same cursor; 0 when a cursor is not on an element or the element
 * sizes differ. */
ORV_API int daccopy(DynArrayCursor* destination, const DynArrayCursor* source);

#ifdef __cplusplus
}
#endif

#endif /* ORV_DYNARRAY_H */
