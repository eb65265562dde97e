// Byte-level operations under the growable arrays, shared by the sda/dna/cursor
// functions and by the heap that lives in a DynArray.  Every size is computed in 64
// bits and checked against what the 32-bit record can express, so no request can wrap
// around; a buffer that cannot grow is left exactly as it was (never lost), and caller
// bytes that point into the buffer itself are copied out before the buffer moves.
#ifndef ORV_SRC_ARRAY_CORE_H
#define ORV_SRC_ARRAY_CORE_H

#include <cstddef>
#include <cstdint>

#include "orv_dynarray.h"

namespace orv {

// Allocates the one-byte (zeroed) buffer of a new array.  False, with buffer null and
// capacity 0, when memory is short.
bool createBuffer(char*& buffer, unsigned& capacity);

// Frees the buffer and leaves buffer null, capacity 0.
void destroyBuffer(char*& buffer, unsigned& capacity);

// Doubles the capacity until `needed` bytes fit, zeroing the added bytes.  False, with
// nothing changed, when the buffer was never created, the size exceeds 2^31 bytes or
// memory is short.
bool growToFit(char*& buffer, unsigned& capacity, std::uint64_t needed);

// Writes `length` bytes at `offset` from `source` (zeros when null), growing first.
// `source` may lie inside the buffer.  False, with nothing changed, on failure.
bool writeBytes(char*& buffer, unsigned& capacity, const void* source, std::uint64_t offset,
                std::uint64_t length);

// Byte offset of element `index`; 64-bit, so it cannot wrap.
inline std::uint64_t elementOffset(const DynArray& array, std::uint64_t index) {
  return index * array.elementSize;
}

// Address of element `index` (the caller has checked index < count).
inline char* elementAt(const DynArray& array, std::uint64_t index) {
  return array.buffer + elementOffset(array, index);
}

// True when the cursor addresses an existing element.
bool isOnElement(const DynArrayCursor* cursor);

// Inserts a copy of `element` (zeros when null; it may lie inside the array) at
// position index <= count, moving the following elements up.  False, with nothing
// changed, when memory is short or the array cannot grow.
bool insertElement(DynArray& array, unsigned index, const void* element);

// Removes element index < count, moving the following elements down.
void removeElement(DynArray& array, unsigned index);

// Exchanges two non-overlapping or identical byte ranges of equal length.
void swapBytes(char* a, char* b, std::size_t length);

}  // namespace orv

#endif  // ORV_SRC_ARRAY_CORE_H
