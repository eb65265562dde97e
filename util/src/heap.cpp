// Binary min-heap of fixed-size elements kept in a DynArray: element 0 is the
// minimum, the children of i are 2i+1 and 2i+2.  Sift steps swap whole elements in
// place, so no scratch element is needed.  Search prunes every subtree whose root
// already compares greater than the key; its recursion goes left only (right subtrees
// continue the loop), so its depth is bounded by the tree height (at most 32).
// Indices are carried in 64 bits so that 2i+2 cannot wrap.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "array_core.h"
#include "error_code.h"
#include "orv_hash.h"

extern "C" {
int heapsrch_errno = 0;
// Copied into each heap by hp_create when the heap is made, so changing it later leaves existing
// heaps as they are.
uint32_t heap_default_option_flags = 0;
}

namespace {

// Wraps heapsrch_errno; fail and failNull take an ORV_ERR_ code and give the int or null pointer
// that the public function returns.
constexpr orv::ErrorVariable heapError(heapsrch_errno);

// Requires a compare function, a buffer and a nonzero element size, so a heap whose element array
// has no buffer is refused by every entry point that calls this.
bool isUsable(const HeapRecord* heap) {
  return heap && heap->compare && heap->elements.buffer && heap->elements.elementSize;
}

std::uint64_t sizeOf(const HeapRecord& heap) { return heap.elements.count; }
char* at(const HeapRecord& heap, std::uint64_t i) { return orv::elementAt(heap.elements, i); }
// Sign of compare on slots i and j; a negative result means slot i belongs nearer the root.
int order(const HeapRecord& heap, std::uint64_t i, std::uint64_t j) {
  return heap.compare(at(heap, i), at(heap, j));
}
void exchange(HeapRecord& heap, std::uint64_t i, std::uint64_t j) {
  orv::swapBytes(at(heap, i), at(heap, j), heap.elements.elementSize);
}
// For example, slot 3 has children 7 and 8.
std::uint64_t leftOf(std::uint64_t i) { return 2 * i + 1; }
std::uint64_t rightOf(std::uint64_t i) { return 2 * i + 2; }

void siftUp(HeapRecord& heap, std::uint64_t i) {
  while (i > 0) {
    // Slots 3 and 4 both have parent 1, and slots 1 and 2 have parent 0.
    const std::uint64_t parent = (i - 1) / 2;
    // Stops on a tie as well as on a larger parent, so an element equal to its parent stays below
    // it and no swap is spent on it.
    if (order(heap, i, parent) >= 0) return;
    exchange(heap, i, parent);
    i = parent;
  }
}

// Swaps with the smaller child while that child compares smaller; the left child wins
// when both compare equal.
void siftDown(HeapRecord& heap, std::uint64_t i) {
  for (;;) {
    std::uint64_t child = leftOf(i);
    // The left child has the smaller index, so if it is past the end, slot i is a leaf and has no
    // right child either.
    if (child >= sizeOf(heap)) return;
    if (rightOf(i) < sizeOf(heap) && order(heap, rightOf(i), child) < 0) child = rightOf(i);
    // Only the smaller child is compared: if it is not smaller than slot i, neither child is, and
    // the order holds from here down.
    if (order(heap, child, i) >= 0) return;
    exchange(heap, i, child);
    i = child;
  }
}

// Replaces element i with the last one and restores the order around it.
void removeAt(HeapRecord& heap, std::uint64_t i) {
  // Every caller passes an index below count, so the heap is non-empty and last cannot wrap.
  const std::uint64_t last = sizeOf(heap) - 1;
  // Removing the final slot needs no reordering.
  if (i == last) {
    --heap.elements.count;
    return;
  }
  // Compared before the copy, since afterwards slot i would hold the same bytes as last and
  // compare equal. Example: in {1,5,2,6,7,3}, removing slot 3 (6) brings 3 into that slot; it
  // compares less than 6, so it sifts up past 5, giving {1,3,2,5,7}. A larger replacement sifts
  // down instead, and an equal one leaves the order intact.
  const int direction = order(heap, last, i);
  // i differs from last here, so the two slots cannot overlap.
  std::memcpy(at(heap, i), at(heap, last), heap.elements.elementSize);
  --heap.elements.count;
  if (direction < 0)
    siftUp(heap, i);
  else if (direction > 0)
    siftDown(heap, i);
}

// First index, in search order, of an element equal to key that the predicate accepts
// (null predicate: any).
std::optional<std::uint64_t> findFrom(const HeapRecord& heap, std::uint64_t i, const void* key,
                                      OrvElementFunction predicate, void* argument) {
  // Slots are tried in preorder, e.g. 0, 1, 3, 4, 2 in a five-element heap, so among equal matches
  // the one met first in that order wins.
  for (; i < sizeOf(heap); i = rightOf(i)) {
    const int relation = heap.compare(at(heap, i), key);
    // Everything below slot i compares at least as large as slot i, so once it exceeds the key
    // nothing in its subtree can be equal. The remaining right chain of this loop lies inside that
    // subtree and is skipped too.
    if (relation > 0) return std::nullopt;
    // An equal element that the predicate refuses does not end the search, since its children may
    // hold further equal elements.
    if (relation == 0 && (!predicate || predicate(at(heap, i), argument))) return i;
    if (auto found = findFrom(heap, leftOf(i), key, predicate, argument)) return found;
  }
  return std::nullopt;
}

struct HeapDeleter {
  // Lets a temporary or half-built heap be freed by hp_destroy on every exit path.
  void operator()(HeapRecord* heap) const { hp_destroy(heap); }
};
using OwnedHeap = std::unique_ptr<HeapRecord, HeapDeleter>;

// A heap record with its own (empty) element array; null when memory is short.
OwnedHeap allocateHeap(uint32_t options, unsigned elementSize, OrvCompareFunction compare) {
  auto* raw = static_cast<HeapRecord*>(std::malloc(sizeof(HeapRecord)));
  if (!raw) return nullptr;
  raw->options = options;
  raw->compare = compare;
  // The record is freed directly rather than through OwnedHeap, because hp_destroy would call
  // dnadest on an element array that was never created.
  if (!dnacreat(&raw->elements, elementSize)) {
    std::free(raw);
    return nullptr;
  }
  return OwnedHeap(raw);
}

// Level dots come before the value, e.g. level 2 and value 7 print "..7".
void printIndented(unsigned level, long value) {
  for (unsigned i = 0; i < level; ++i) std::fputc('.', stdout);
  std::printf("%ld\n", value);
}

// Prints each node, then its left and right subtrees one level deeper. Any child that compares
// less than its parent is reported, which means the heap order is broken there.
void dumpFrom(const HeapRecord& heap, std::uint64_t i, unsigned level) {
  if (i >= sizeOf(heap)) return;
  long value = 0;
  // memcpy reads the leading sizeof(long) bytes without needing any alignment; heap_dump has
  // already checked that the element is at least that large.
  std::memcpy(&value, at(heap, i), sizeof value);
  printIndented(level, value);
  if (leftOf(i) < sizeOf(heap) && order(heap, leftOf(i), i) < 0)
    std::fputs("Error: element less than LH child\n", stdout);
  if (rightOf(i) < sizeOf(heap) && order(heap, rightOf(i), i) < 0)
    std::fputs("Error: element less than RH child\n", stdout);
  dumpFrom(heap, leftOf(i), level + 1);
  dumpFrom(heap, rightOf(i), level + 1);
}

}  // namespace

// ---------------------------------------------------------------- life cycle and options

extern "C" HeapRecord* hp_create(unsigned elementSize, OrvCompareFunction compare) {
  // Zero sizes and missing compare functions are rejected before anything is allocated.
  if (elementSize == 0 || !compare) return heapError.failNull<HeapRecord>(ORV_ERR_INVALID);
  OwnedHeap heap = allocateHeap(heap_default_option_flags, elementSize, compare);
  // release hands ownership to the caller; allocateHeap gives null only when memory runs out.
  return heap ? heap.release() : heapError.failNull<HeapRecord>(ORV_ERR_NO_MEMORY);
}

extern "C" void hp_destroy(HeapRecord* heap) {
  // Null is ignored, so a heap pointer from a failed create can be passed here.
  if (!heap) return;
  dnadest(&heap->elements);
  std::free(heap);
}

extern "C" void heap_reset(HeapRecord* heap) {
  // Empties the heap but keeps the record; the element array keeps its buffer, as the dareset
  // tests show.
  if (heap) dareset(&heap->elements);
}

// Edits any 32-bit option word, such as heap_default_option_flags. Returns 1 for a known option
// and 0 for null or an unknown one.
extern "C" int heap_set_option(void* optionWord, int option) {
  if (!optionWord) return 0;
  auto& word = *static_cast<uint32_t*>(optionWord);
  switch (option) {
    case ORV_OPT_ALLOW_DUPLICATES: word |= ORV_HEAP_ALLOW_DUPLICATES; return 1;
    case ORV_OPT_FORBID_DUPLICATES: word &= ~ORV_HEAP_ALLOW_DUPLICATES; return 1;
    default: return 0;
  }
}

// Both options read the same bit, so for a non-null word exactly one of them tests true; unknown
// options give 0.
extern "C" int heap_test_option(const void* optionWord, int option) {
  if (!optionWord) return 0;
  const bool allowed = (*static_cast<const uint32_t*>(optionWord) & ORV_HEAP_ALLOW_DUPLICATES) != 0;
  switch (option) {
    case ORV_OPT_ALLOW_DUPLICATES: return allowed;
    case ORV_OPT_FORBID_DUPLICATES: return !allowed;
    default: return 0;
  }
}

// ---------------------------------------------------------------- elements

extern "C" int hp_add(HeapRecord* heap, const void* element) {
  if (!isUsable(heap) || !element) return heapError.fail(ORV_ERR_INVALID);
  // A duplicate is anything compare calls equal, not equal bytes. The search runs before the
  // append, so a rejected element never enters the array and the heap stays unchanged.
  const bool duplicatesAllowed = (heap->options & ORV_HEAP_ALLOW_DUPLICATES) != 0;
  if (!duplicatesAllowed && findFrom(*heap, 0, element, nullptr, nullptr))
    return heapError.fail(ORV_ERR_DUPLICATE);
  if (!dnaapp(&heap->elements, element)) return heapError.fail(ORV_ERR_NO_MEMORY);
  // The new element starts in the last slot and rises. Adding 0 to {1,5,2} puts it in slot 3,
  // swaps it with 5 in slot 1 and then with 1 in slot 0, giving {0,1,2,5}.
  siftUp(*heap, sizeOf(*heap) - 1);
  return 1;
}

extern "C" void* hp_peek_min(HeapRecord* heap) {
  if (!isUsable(heap)) return heapError.failNull<void>(ORV_ERR_INVALID);
  // Points into the element array; the next delete overwrites slot 0, so the value must be copied
  // out if it is still needed after the heap changes.
  return sizeOf(*heap) ? at(*heap, 0) : heapError.failNull<void>(ORV_ERR_NOT_FOUND);
}

extern "C" int hp_delmin(HeapRecord* heap, void* destination) {
  if (!isUsable(heap)) return heapError.fail(ORV_ERR_INVALID);
  if (sizeOf(*heap) == 0) return heapError.fail(ORV_ERR_NOT_FOUND);
  // Copied out before removeAt overwrites slot 0; a null destination discards the minimum.
  if (destination) std::memmove(destination, at(*heap, 0), heap->elements.elementSize);
  removeAt(*heap, 0);
  return 1;
}

extern "C" void* hp_search(HeapRecord* heap, const void* key) {
  // With a null predicate this returns the first element in search order that compares equal to
  // the key.
  return hp_itkey(heap, key, nullptr, nullptr);
}

extern "C" int hp_delete(HeapRecord* heap, const void* key) {
  return hp_itd(heap, key, nullptr, nullptr);
}

extern "C" void* hp_itkey(HeapRecord* heap, const void* key, OrvElementFunction predicate,
                          void* argument) {
  if (!isUsable(heap) || !key) return heapError.failNull<void>(ORV_ERR_INVALID);
  const auto found = findFrom(*heap, 0, key, predicate, argument);
  return found ? at(*heap, *found) : heapError.failNull<void>(ORV_ERR_NOT_FOUND);
}

extern "C" int hp_itd(HeapRecord* heap, const void* key, OrvElementFunction predicate,
                      void* argument) {
  if (!isUsable(heap) || !key) return heapError.fail(ORV_ERR_INVALID);
  // Only the first accepted match in search order is removed; other equal elements stay.
  const auto found = findFrom(*heap, 0, key, predicate, argument);
  if (!found) return heapError.fail(ORV_ERR_NOT_FOUND);
  removeAt(*heap, *found);
  return 1;
}

extern "C" void* hp_iterate(HeapRecord* heap, OrvElementFunction function, void* argument) {
  if (!isUsable(heap) || !function) return nullptr;
  // Walks the slots in array order, which is level order and not sorted order. Returns the first
  // element for which function returns nonzero, or null; this path sets no error code.
  for (std::uint64_t i = 0; i < sizeOf(*heap); ++i)
    if (function(at(*heap, i), argument)) return at(*heap, i);
  return nullptr;
}

// A null heap counts as empty and has length 0.
extern "C" int hp_empty(const HeapRecord* heap) { return !heap || heap->elements.count == 0; }

extern "C" unsigned hp_length(const HeapRecord* heap) { return heap ? heap->elements.count : 0; }

// ---------------------------------------------------------------- whole heaps

extern "C" HeapRecord* heap_dup(const HeapRecord* heap) {
  if (!isUsable(heap)) return heapError.failNull<HeapRecord>(ORV_ERR_INVALID);
  auto* copy = static_cast<HeapRecord*>(std::malloc(sizeof(HeapRecord)));
  if (!copy) return heapError.failNull<HeapRecord>(ORV_ERR_NO_MEMORY);
  copy->options = heap->options;
  copy->compare = heap->compare;
  // dynarray_dup gives the copy its own buffer (see the dup tests), so the two heaps change
  // independently.
  if (!dynarray_dup(&copy->elements, &heap->elements)) {
    std::free(copy);
    return heapError.failNull<HeapRecord>(ORV_ERR_NO_MEMORY);
  }
  return copy;
}

extern "C" int heap_equal(const HeapRecord* a, const HeapRecord* b) {
  if (!isUsable(a) || !isUsable(b)) return heapError.fail(ORV_ERR_INVALID);
  // A heap equals itself without any copying.
  if (a == b) return 1;
  if (sizeOf(*a) != sizeOf(*b)) return 0;
  // Compares contents in the order of a's compare, not the layout: both copies are emptied minimum
  // by minimum. For example, adding 1,2,3 gives slots {1,2,3} and adding 1,3,2 gives {1,3,2}, yet
  // both pop 1, 2, 3 and are equal. The originals stay untouched.
  OwnedHeap left(heap_dup(a));
  OwnedHeap right(heap_dup(b));
  // A failed copy gives 0, the same answer as for unequal heaps.
  if (!left || !right) return 0;
  while (sizeOf(*left) > 0) {
    // The sizes are equal, so right still has a minimum whenever left does.
    if (a->compare(at(*left, 0), at(*right, 0)) != 0) return 0;
    removeAt(*left, 0);
    removeAt(*right, 0);
  }
  return 1;
}

extern "C" void heap_dump(const HeapRecord* heap) {
  // Elements smaller than a long cannot be printed as one, and the dump prints nothing for them.
  if (!isUsable(heap) || heap->elements.elementSize < sizeof(long)) return;
  dumpFrom(*heap, 0, 0);
}
