// The exported growable-array functions: byte arrays (sda*), element arrays (dna*)
// and cursors (dac* / dca*).  Each one checks its arguments, then delegates the byte
// work to array_core, so growth, aliasing and overflow are handled in one place.
// Failures leave the array as it was; no call ever frees a caller's record.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include "array_core.h"
#include "orv_dynarray.h"

using orv::elementAt;
using orv::elementOffset;
using orv::isOnElement;

namespace {

// Puts a record whose buffer is not ours to free (or already freed) in the destroyed
// state: no buffer, every field 0.
void forgetBuffer(DynArray& array) {
  array.buffer = nullptr;
  array.capacity = 0;
  array.count = 0;
  array.elementSize = 0;
}

// Moves element `from` of an array to just before element `to` (as it stood) by
// rotating the range between them; returns the moved element's new index.
unsigned rotateWithin(DynArray& array, unsigned from, unsigned to) {
  const std::uint64_t size = array.elementSize;
  if (from < to) {
    std::rotate(elementAt(array, from), elementAt(array, from) + size, elementAt(array, to));
    return to - 1;
  }
  if (from > to)
    std::rotate(elementAt(array, to), elementAt(array, from), elementAt(array, from) + size);
  return to;
}

// Holds a stream's lock while its characters are read one by one.
class StreamLock {
 public:
  explicit StreamLock(FILE* file) : file_(file) { flockfile(file_); }
  ~StreamLock() { funlockfile(file_); }
  StreamLock(const StreamLock&) = delete;
  StreamLock& operator=(const StreamLock&) = delete;

 private:
  FILE* file_;
};

}  // namespace

// ---------------------------------------------------------------- byte array

extern "C" SimpleDynArray* sdacreat(SimpleDynArray* array) {
  if (!array) return nullptr;
  return orv::createBuffer(array->buffer, array->capacity) ? array : nullptr;
}

extern "C" void sdadest(SimpleDynArray* array) {
  if (array) orv::destroyBuffer(array->buffer, array->capacity);
}

extern "C" int sdawrit(SimpleDynArray* array, const void* source, unsigned offset, unsigned length) {
  if (!array) return 0;
  return orv::writeBytes(array->buffer, array->capacity, source, offset, length) ? 1 : 0;
}

extern "C" int sdaread(const SimpleDynArray* array, void* destination, unsigned offset,
                       unsigned length) {
  if (!array || !destination || !array->buffer) return 0;
  if (std::uint64_t{offset} + length > array->capacity) return 0;
  std::memcpy(destination, array->buffer + offset, length);
  return 1;
}

// Reads character by character rather than in fgets chunks, so that a NUL byte inside
// a line can neither hide the line end nor merge two lines.
extern "C" int sdynarray_fgets(SimpleDynArray* array, FILE* file) {
  if (!array || !file || !array->buffer || array->capacity == 0) return 0;
  const StreamLock lock(file);
  std::uint64_t position = 0;
  for (;;) {
    array->buffer[position] = '\0';
    const int c = getc_unlocked(file);
    if (c == '\n') return 1;
    if (c == EOF) return 0;
    if (!orv::growToFit(array->buffer, array->capacity, position + 2)) return 0;
    array->buffer[position++] = static_cast<char>(c);
  }
}

// ---------------------------------------------------------------- element array

extern "C" DynArray* dnacreat(DynArray* array, unsigned elementSize) {
  if (!array || elementSize == 0) return nullptr;
  array->count = 0;
  array->elementSize = elementSize;
  if (orv::createBuffer(array->buffer, array->capacity)) return array;
  array->elementSize = 0;
  return nullptr;
}

extern "C" void dnadest(DynArray* array) {
  if (!array) return;
  orv::destroyBuffer(array->buffer, array->capacity);
  forgetBuffer(*array);
}

extern "C" void dareset(DynArray* array) {
  if (array) array->count = 0;
}

extern "C" int dnawrit(DynArray* array, const void* element, unsigned index) {
  if (!array || array->elementSize == 0) return 0;
  if (!orv::writeBytes(array->buffer, array->capacity, element, elementOffset(*array, index),
                       array->elementSize))
    return 0;
  array->count = std::max(array->count, index + 1);
  return 1;
}

extern "C" int dnaapp(DynArray* array, const void* element) {
  return array ? dnawrit(array, element, array->count) : 0;
}

extern "C" int dnaread(const DynArray* array, void* destination, unsigned index) {
  if (!array || !destination || !array->buffer || index >= array->count) return 0;
  std::memcpy(destination, elementAt(*array, index), array->elementSize);
  return 1;
}

extern "C" DynArray* dynarray_dup(DynArray* destination, const DynArray* source) {
  if (!destination) return nullptr;
  if (destination == source) return destination;
  if (!source || !source->buffer || !dnacreat(destination, source->elementSize)) {
    forgetBuffer(*destination);  // nothing was allocated into it
    return nullptr;
  }
  if (!orv::writeBytes(destination->buffer, destination->capacity, source->buffer, 0,
                       elementOffset(*source, source->count))) {
    dnadest(destination);
    return nullptr;
  }
  destination->count = source->count;
  return destination;
}

// ---------------------------------------------------------------- cursors

extern "C" int dacursor_init_offset(DynArrayCursor* cursor, DynArray* array, unsigned index) {
  if (!cursor || !array || index >= array->count) return 0;
  cursor->array = array;
  cursor->index = index;
  return 1;
}

extern "C" int dacdel(DynArrayCursor* cursor) {
  if (!isOnElement(cursor)) return 0;
  orv::removeElement(*cursor->array, cursor->index);
  if (cursor->index >= cursor->array->count && cursor->index != 0) --cursor->index;
  return 1;
}

extern "C" int dacinb(DynArrayCursor* cursor, const void* element) {
  if (!isOnElement(cursor)) return 0;
  return orv::insertElement(*cursor->array, cursor->index, element) ? 1 : 0;
}

extern "C" int dcaina(DynArrayCursor* cursor, const void* element) {
  if (!isOnElement(cursor)) return 0;
  return orv::insertElement(*cursor->array, cursor->index + 1, element) ? 1 : 0;
}

// Within one array the move is a rotation (no memory needed); between arrays the
// insertion comes first, so a failure leaves both arrays untouched.
extern "C" int dacmove(DynArrayCursor* destination, DynArrayCursor* source) {
  if (!isOnElement(destination) || !isOnElement(source)) return 0;
  DynArray& to = *destination->array;
  DynArray& from = *source->array;
  if (to.elementSize != from.elementSize) return 0;
  if (&to == &from) {
    destination->index = rotateWithin(to, source->index, destination->index);
    return 1;
  }
  if (!orv::insertElement(to, destination->index, elementAt(from, source->index))) return 0;
  return dacdel(source);
}

extern "C" int dcacomp(const DynArrayCursor* a, const DynArrayCursor* b, OrvCompareFunction compare) {
  if (!compare || !isOnElement(a) || !isOnElement(b)) return 0;
  return compare(elementAt(*a->array, a->index), elementAt(*b->array, b->index));
}

extern "C" int dcacont(const DynArrayCursor* cursor, void* value, OrvElementFunction function) {
  if (!function || !isOnElement(cursor)) return 0;
  return function(elementAt(*cursor->array, cursor->index), value);
}

extern "C" int dcaswap(DynArrayCursor* a, DynArrayCursor* b) {
  if (!isOnElement(a) || !isOnElement(b)) return 0;
  if (a->array->elementSize != b->array->elementSize) return 0;
  orv::swapBytes(elementAt(*a->array, a->index), elementAt(*b->array, b->index),
                 a->array->elementSize);
  return 1;
}

extern "C" int daccopy(DynArrayCursor* destination, const DynArrayCursor* source) {
  if (destination == source) return 1;
  if (!isOnElement(destination) || !isOnElement(source)) return 0;
  if (destination->array->elementSize != source->array->elementSize) return 0;
  std::memmove(elementAt(*destination->array, destination->index),
               elementAt(*source->array, source->index), source->array->elementSize);
  return 1;
}
