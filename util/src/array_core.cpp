// Buffer growth, element insertion and removal for the growable arrays.  Growth goes
// straight to the final power of two in one reallocation (the same capacity that
// doubling step by step reaches) and keeps the old buffer whenever it fails.
#include "array_core.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>

namespace orv {
namespace {

constexpr std::uint64_t kMaxCapacity = std::numeric_limits<unsigned>::max();

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

// Caller bytes that stay readable while the array's buffer moves or shifts: bytes that
// lie inside the buffer are copied out first, other bytes are used where they are.
class StableSource {
 public:
  StableSource(const char* buffer, unsigned capacity, const void* source, std::size_t length)
      : source_(source) {
    if (!liesInside(buffer, capacity, source) || length == 0) return;
    copy_.reset(static_cast<char*>(std::malloc(length)));
    if (copy_) std::memcpy(copy_.get(), source, length);
    source_ = copy_.get();
    ok_ = copy_ != nullptr;
  }
  bool ok() const { return ok_; }
  const void* data() const { return source_; }

 private:
  static bool liesInside(const char* buffer, unsigned capacity, const void* p) {
    if (!buffer || !p) return false;
    const auto* c = static_cast<const char*>(p);
    return std::greater_equal<const char*>()(c, buffer) &&
           std::less<const char*>()(c, buffer + capacity);
  }

  const void* source_;
  std::unique_ptr<char, FreeDeleter> copy_;
  bool ok_ = true;
};

// Copies `length` bytes from `source`, or zeros them when source is null.
void fillBytes(char* destination, const void* source, std::size_t length) {
  if (source)
    std::memmove(destination, source, length);
  else
    std::memset(destination, 0, length);
}

}  // namespace

bool createBuffer(char*& buffer, unsigned& capacity) {
  buffer = static_cast<char*>(std::calloc(1, 1));
  capacity = buffer ? 1 : 0;
  return buffer != nullptr;
}

void destroyBuffer(char*& buffer, unsigned& capacity) {
  std::free(buffer);
  buffer = nullptr;
  capacity = 0;
}

bool growToFit(char*& buffer, unsigned& capacity, std::uint64_t needed) {
  if (!buffer || capacity == 0) return false;
  if (needed <= capacity) return true;
  std::uint64_t target = capacity;
  while (target < needed) target *= 2;
  if (target > kMaxCapacity) return false;
  void* grown = std::realloc(buffer, target);
  if (!grown) return false;
  buffer = static_cast<char*>(grown);
  std::memset(buffer + capacity, 0, target - capacity);
  capacity = static_cast<unsigned>(target);
  return true;
}

bool writeBytes(char*& buffer, unsigned& capacity, const void* source, std::uint64_t offset,
                std::uint64_t length) {
  if (!buffer || offset + length > kMaxCapacity) return false;
  const StableSource stable(buffer, capacity, source, length);
  if (!stable.ok() || !growToFit(buffer, capacity, offset + length)) return false;
  fillBytes(buffer + offset, stable.data(), length);
  return true;
}

bool isOnElement(const DynArrayCursor* cursor) {
  return cursor && cursor->array && cursor->array->buffer && cursor->index < cursor->array->count;
}

bool insertElement(DynArray& array, unsigned index, const void* element) {
  const std::size_t size = array.elementSize;
  if (size == 0 || index > array.count) return false;
  const StableSource stable(array.buffer, array.capacity, element, size);
  const std::uint64_t end = elementOffset(array, array.count);
  if (!stable.ok() || !growToFit(array.buffer, array.capacity, end + size)) return false;
  char* at = elementAt(array, index);
  std::memmove(at + size, at, end - elementOffset(array, index));
  fillBytes(at, stable.data(), size);
  ++array.count;
  return true;
}

void removeElement(DynArray& array, unsigned index) {
  char* at = elementAt(array, index);
  std::memmove(at, at + array.elementSize, elementOffset(array, array.count - index - 1));
  --array.count;
}

void swapBytes(char* a, char* b, std::size_t length) {
  if (a != b) std::swap_ranges(a, a + length, b);
}

}  // namespace orv
