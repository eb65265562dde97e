// Tests of the binary min-heap: options and error codes, the array after removals
// that must move the replacement up or down, search pruning, predicate search, dump
// output, duplication and equality, and a seeded random comparison with
// std::priority_queue that checks the heap order after every step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <queue>
#include <random>
#include <string>
#include <vector>

#include "orv_hash.h"

namespace {

// Returns -1, 0 or 1 from two comparisons instead of subtracting, so extreme longs cannot
// overflow. For 3 against 7 it gives 0 - 1 = -1.
int compareLongs(const void* stored, const void* given) {
  const long a = *static_cast<const long*>(stored);
  const long b = *static_cast<const long*>(given);
  return (a > b) - (a < b);
}

// Counts every comparison the heap makes through countingCompare. Tests zero it right before the
// call they measure.
int compareCalls = 0;
int countingCompare(const void* stored, const void* given) {
  ++compareCalls;
  return compareLongs(stored, given);
}

// An element with a key (compared) and a tag (not compared); the key comes first so
// heap_dump can print it.
struct Item {
  long key;
  char tag;
};
// Only keys are compared, so items that differ just in tag are equal to the heap. The tag then
// shows which of them ended up where.
int compareItems(const void* stored, const void* given) {
  return compareLongs(&static_cast<const Item*>(stored)->key, &static_cast<const Item*>(given)->key);
}
// Predicate for hp_itkey and hp_itd: nonzero when the element's tag equals the char the extra
// argument points to.
int hasTag(void* element, void* tag) { return static_cast<Item*>(element)->tag == *static_cast<char*>(tag); }

// Lets std::unique_ptr hand each heap to hp_destroy, so a heap is freed even when an ASSERT leaves
// the test early.
struct HeapDeleter {
  void operator()(HeapRecord* h) const { hp_destroy(h); }
};
using Heap = std::unique_ptr<HeapRecord, HeapDeleter>;

// Options are written into the record after hp_create. EXPECT is used rather than ASSERT because
// gtest's ASSERT macros only work in functions returning void. A failed create yields a null Heap,
// and the options write is skipped.
Heap makeHeap(uint32_t options = 0, OrvCompareFunction compare = compareLongs) {
  Heap heap(hp_create(sizeof(long), compare));
  EXPECT_NE(heap, nullptr);
  if (heap) heap->options = options;
  return heap;
}

void addAll(HeapRecord* heap, const std::vector<long>& values) {
  // Each value is passed by the address of the loop copy. A rejected add fails with that value in
  // the message.
  for (long v : values) ASSERT_EQ(hp_add(heap, &v), 1) << v;
}

// The element array as it stands.
std::vector<long> arrayOf(const HeapRecord* heap) {
  std::vector<long> out(heap->elements.count);
  // memcpy is skipped for an empty heap, because passing it a null pointer is undefined even for
  // zero bytes.
  if (!out.empty()) std::memcpy(out.data(), heap->elements.buffer, out.size() * sizeof(long));
  return out;
}

// True when no element compares smaller than its parent.
testing::AssertionResult isHeapOrdered(const HeapRecord* heap) {
  const auto values = arrayOf(heap);
  // Uses the 0-based layout where element i has parent (i - 1) / 2; for example, elements 3 and 4
  // both sit below element 1.
  for (std::size_t i = 1; i < values.size(); ++i)
    if (values[i] < values[(i - 1) / 2])
      return testing::AssertionFailure() << "element " << i << " (" << values[i] << ") below parent "
                                         << values[(i - 1) / 2];
  return testing::AssertionSuccess();
}

std::vector<long> drainMinima(HeapRecord* heap) {
  std::vector<long> out;
  // hp_delmin returns 0 once the heap is empty, which ends the loop. The values come out smallest
  // first.
  for (long v; hp_delmin(heap, &v);) out.push_back(v);
  return out;
}

constexpr uint32_t kDups = ORV_HEAP_ALLOW_DUPLICATES;

// ---------------------------------------------------------------- options and errors

TEST(HeapOptions, SetAndTest) {
  // The global default flags are zero, the same state in which forbid-duplicates tests as set.
  EXPECT_EQ(heap_default_option_flags, 0u);
  uint32_t word = 0;
  EXPECT_EQ(heap_test_option(&word, ORV_OPT_FORBID_DUPLICATES), 1);
  EXPECT_EQ(heap_test_option(&word, ORV_OPT_ALLOW_DUPLICATES), 0);
  // Setting allow-duplicates sets the high bit checked next. Setting forbid-duplicates clears it
  // again.
  EXPECT_EQ(heap_set_option(&word, ORV_OPT_ALLOW_DUPLICATES), 1);
  EXPECT_EQ(word, 0x80000000u);
  EXPECT_EQ(heap_test_option(&word, ORV_OPT_ALLOW_DUPLICATES), 1);
  EXPECT_EQ(heap_set_option(&word, ORV_OPT_FORBID_DUPLICATES), 1);
  EXPECT_EQ(word, 0u);
  // Option values other than the two known ones are refused by both calls and leave the word
  // untouched, as the check after the loop confirms.
  for (const int unknown : {2, 3, 7, -1}) {
    EXPECT_EQ(heap_set_option(&word, unknown), 0) << unknown;
    EXPECT_EQ(heap_test_option(&word, unknown), 0) << unknown;
  }
  EXPECT_EQ(word, 0u);
  EXPECT_EQ(heap_set_option(nullptr, 0), 0);
}

TEST(HeapErrors, CreateEmptyAndDuplicates) {
  // The error variable is cleared before each failing call so the check sees what that call set.
  heapsrch_errno = 0;
  EXPECT_EQ(hp_create(0, compareLongs), nullptr);
  EXPECT_EQ(heapsrch_errno, ORV_ERR_INVALID);
  heapsrch_errno = 0;
  EXPECT_EQ(hp_create(sizeof(long), nullptr), nullptr);
  EXPECT_EQ(heapsrch_errno, ORV_ERR_INVALID);

  Heap heap(hp_create(sizeof(long), compareLongs));  // default options: no duplicates
  ASSERT_NE(heap, nullptr);
  // Popping from an empty heap fails. A null output pointer is accepted, as the later call with
  // one on a non-empty heap shows.
  EXPECT_EQ(hp_delmin(heap.get(), nullptr), 0);
  EXPECT_EQ(heapsrch_errno, ORV_ERR_NOT_FOUND);
  heapsrch_errno = 0;
  EXPECT_EQ(hp_peek_min(heap.get()), nullptr);
  EXPECT_EQ(heapsrch_errno, ORV_ERR_NOT_FOUND);
  const long four = 4;
  ASSERT_EQ(hp_add(heap.get(), &four), 1);
  // Default options forbid a second equal value: the add returns 0, sets ORV_ERR_DUPLICATE and
  // leaves one element.
  EXPECT_EQ(hp_add(heap.get(), &four), 0);
  EXPECT_EQ(heapsrch_errno, ORV_ERR_DUPLICATE);
  EXPECT_EQ(hp_length(heap.get()), 1u);
  EXPECT_EQ(hp_add(nullptr, &four), 0);
  EXPECT_EQ(heapsrch_errno, ORV_ERR_INVALID);
  // A null heap counts as empty with length 0, and destroying one returns without effect.
  EXPECT_EQ(hp_empty(nullptr), 1);
  EXPECT_EQ(hp_length(nullptr), 0u);
  hp_destroy(nullptr);
}

// ---------------------------------------------------------------- order

TEST(HeapOrder, MinimaComeOutAscending) {
  Heap heap = makeHeap();
  addAll(heap.get(), {5, 3, 8, 1});
  // Trace: 5 goes in; 3 rises over 5, giving {3, 5}; 8 stays, giving {3, 5, 8}; 1 lands at index 3
  // and swaps with 5, then with 3, giving {1, 3, 8, 5}.
  EXPECT_EQ(arrayOf(heap.get()), (std::vector<long>{1, 3, 8, 5}));
  EXPECT_EQ(*static_cast<long*>(hp_peek_min(heap.get())), 1);
  EXPECT_EQ(drainMinima(heap.get()), (std::vector<long>{1, 3, 5, 8}));
  EXPECT_EQ(hp_empty(heap.get()), 1);
}

// One deletion from the fixed array: the key to remove, the expected return and the expected array
// afterwards.
struct DeleteCase {
  const char* name;
  long key;
  int ok;
  std::vector<long> after;
};

// From the array {1, 50, 2, 60, 70, 3, 4}.
const DeleteCase kDeleteCases[] = {
    {"replacement moves up", 60, 1, {1, 4, 2, 50, 70, 3}},
    {"replacement moves down", 2, 1, {1, 50, 3, 60, 70, 4}},
    {"the last element", 4, 1, {1, 50, 2, 60, 70, 3}},
    {"the root", 1, 1, {2, 50, 3, 60, 70, 4}},
    {"absent", 55, 0, {1, 50, 2, 60, 70, 3, 4}},
};

TEST(HeapOrder, DeleteRestoresOrderBothWays) {
  for (const auto& c : kDeleteCases) {
    SCOPED_TRACE(c.name);
    Heap heap = makeHeap();
    addAll(heap.get(), {1, 50, 2, 60, 70, 3, 4});
    // Each value in this order is at least its parent, so no add moves anything and every case
    // starts from the same array.
    ASSERT_EQ(arrayOf(heap.get()), (std::vector<long>{1, 50, 2, 60, 70, 3, 4}));
    heapsrch_errno = 0;
    // Deleting 60 at index 3 moves the last element, 4, there; 4 is less than its parent 50 and
    // swaps up, giving {1, 4, 2, 50, 70, 3}. Deleting 2 puts 4 at index 2, whose only child 3 is
    // smaller, so 4 sinks instead.
    EXPECT_EQ(hp_delete(heap.get(), &c.key), c.ok);
    // A successful delete leaves the cleared error at 0. A missing key reports ORV_ERR_NOT_FOUND
    // and changes nothing.
    EXPECT_EQ(heapsrch_errno, c.ok ? 0 : ORV_ERR_NOT_FOUND);
    EXPECT_EQ(arrayOf(heap.get()), c.after);
  }
}

TEST(HeapOrder, EqualChildrenPreferTheLeft) {
  // The tags tell the two 5s apart.
  Item items[] = {{1, 'r'}, {5, 'a'}, {5, 'b'}};
  Heap heap(hp_create(sizeof(Item), compareItems));
  ASSERT_NE(heap, nullptr);
  heap->options = kDups;
  for (const Item& item : items) ASSERT_EQ(hp_add(heap.get(), &item), 1);
  ASSERT_EQ(hp_delmin(heap.get(), nullptr), 1);  // 'b' moves to the root and stays: no child smaller
  const Item* root = static_cast<Item*>(hp_peek_min(heap.get()));
  EXPECT_EQ(root->tag, 'b');
  const Item three{3, 'x'};
  // 3x joins after 5a at index 2 and rises past 5b, giving {3x, 5a, 5b}.
  ASSERT_EQ(hp_add(heap.get(), &three), 1);
  const Item seven{7, 'y'};
  ASSERT_EQ(hp_add(heap.get(), &seven), 1);  // {3x, 5a, 5b, 7y}
  ASSERT_EQ(hp_delmin(heap.get(), nullptr), 1);  // 7y sinks: children 5a, 5b equal, left wins
  root = static_cast<Item*>(hp_peek_min(heap.get()));
  EXPECT_EQ(root->tag, 'a');
}

// ---------------------------------------------------------------- search

TEST(HeapSearch, PrunesSubtreesAboveTheKey) {
  Heap heap = makeHeap(0, countingCompare);
  addAll(heap.get(), {10, 20, 30, 40, 50, 60, 70});  // already a heap, in this order
  const long small = 5;
  // Cleared after the adds, so only the search's own comparisons are counted.
  compareCalls = 0;
  EXPECT_EQ(hp_search(heap.get(), &small), nullptr);
  EXPECT_EQ(compareCalls, 1);  // the root is greater: nothing below can match
  const long thirty = 30;
  compareCalls = 0;
  const long* found = static_cast<long*>(hp_search(heap.get(), &thirty));
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(*found, 30);
  // root 10, left 20, its children 40 and 50 (both pruned), then right 30
  EXPECT_EQ(compareCalls, 5);
}

TEST(HeapSearch, PredicatePicksAmongEqualElements) {
  Heap heap(hp_create(sizeof(Item), compareItems));
  ASSERT_NE(heap, nullptr);
  heap->options = kDups;
  // Three items have key 5, and another item with a different key is also tagged 'c', so a match
  // needs both the key and the predicate.
  for (const Item item : {Item{5, 'a'}, Item{5, 'b'}, Item{3, 'c'}, Item{5, 'c'}, Item{9, 'b'}})
    ASSERT_EQ(hp_add(heap.get(), &item), 1);
  const Item key{5, '?'};
  char wanted = 'c';
  // The key decides which elements compare equal. Among those, the predicate with 'c' picks the 5c
  // item.
  const Item* found = static_cast<Item*>(hp_itkey(heap.get(), &key, hasTag, &wanted));
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->key, 5);
  EXPECT_EQ(found->tag, 'c');
  // hp_itd removes the element that the same key and predicate select, so one of the five goes.
  ASSERT_EQ(hp_itd(heap.get(), &key, hasTag, &wanted), 1);
  EXPECT_EQ(hp_length(heap.get()), 4u);
  EXPECT_EQ(hp_itkey(heap.get(), &key, hasTag, &wanted), nullptr);  // 5c gone; 3c has another key
  EXPECT_EQ(heapsrch_errno, ORV_ERR_NOT_FOUND);
  EXPECT_EQ(hp_itd(heap.get(), &key, hasTag, &wanted), 0);
  std::string keys;
  // item is filled by each hp_delmin before it is used.
  for (Item item; hp_delmin(heap.get(), &item);) keys += std::to_string(item.key) + item.tag + " ";
  // The test fixes no order between the two equal 5s.
  EXPECT_TRUE(keys == "3c 5a 5b 9b " || keys == "3c 5b 5a 9b ") << keys;
}

// Records every visited value and returns nonzero at 8, which ends hp_iterate and makes it return
// that element.
int collect(void* element, void* out) {
  static_cast<std::vector<long>*>(out)->push_back(*static_cast<long*>(element));
  return *static_cast<long*>(element) == 8;
}

TEST(HeapSearch, IterateGoesInArrayOrder) {
  Heap heap = makeHeap();
  addAll(heap.get(), {5, 3, 8, 1});  // array 1, 3, 8, 5
  std::vector<long> seen;
  const long* stop = static_cast<long*>(hp_iterate(heap.get(), collect, &seen));
  ASSERT_NE(stop, nullptr);
  EXPECT_EQ(*stop, 8);
  // 5 comes after 8 in the array {1, 3, 8, 5}, so it is never visited.
  EXPECT_EQ(seen, (std::vector<long>{1, 3, 8}));
  // With no callback, hp_iterate returns null.
  EXPECT_EQ(hp_iterate(heap.get(), nullptr, nullptr), nullptr);
}

TEST(HeapSearch, AddingItsOwnMinimumIsSafe) {
  Heap heap = makeHeap(kDups);
  addAll(heap.get(), {4, 6, 8, 10});  // the next add grows the buffer
  // The argument points into the heap's own element storage, which this add may move while
  // growing. The result must still hold two 4s.
  ASSERT_EQ(hp_add(heap.get(), hp_peek_min(heap.get())), 1);
  EXPECT_TRUE(isHeapOrdered(heap.get()));
  EXPECT_EQ(drainMinima(heap.get()), (std::vector<long>{4, 4, 6, 8, 10}));
}

// ---------------------------------------------------------------- whole heaps

TEST(HeapWhole, DupIsIndependent) {
  Heap heap = makeHeap(kDups);
  addAll(heap.get(), {9, 2, 7, 2});
  // heap_dup copies the options, the compare function and the array, as the next three checks
  // confirm.
  Heap copy(heap_dup(heap.get()));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->options, heap->options);
  EXPECT_EQ(copy->compare, heap->compare);
  EXPECT_EQ(arrayOf(copy.get()), arrayOf(heap.get()));
  // Draining the copy leaves the original's four elements in place.
  EXPECT_EQ(drainMinima(copy.get()), (std::vector<long>{2, 2, 7, 9}));
  EXPECT_EQ(hp_length(heap.get()), 4u);
  EXPECT_EQ(heap_dup(nullptr), nullptr);
  EXPECT_EQ(heapsrch_errno, ORV_ERR_INVALID);
}

struct HeapEqualCase {
  const char* name;
  std::vector<long> a;
  std::vector<long> b;
  int equal;
};

const HeapEqualCase kHeapEqualCases[] = {
    {"same elements, other arrival order", {5, 1, 9, 3}, {9, 3, 1, 5}, 1},
    {"both empty", {}, {}, 1},
    {"with duplicates", {2, 2, 7}, {7, 2, 2}, 1},
    {"lengths differ", {1, 2}, {1, 2, 3}, 0},
    {"last minimum differs", {1, 2, 3}, {1, 2, 4}, 0},
    {"same set, other multiplicities", {1, 1, 2}, {1, 2, 2}, 0},
};

TEST(HeapWhole, Equal) {
  for (const auto& c : kHeapEqualCases) {
    SCOPED_TRACE(c.name);
    Heap a = makeHeap(kDups);
    Heap b = makeHeap(kDups);
    addAll(a.get(), c.a);
    addAll(b.get(), c.b);
    const auto arrayA = arrayOf(a.get());
    // {5, 1, 9, 3} builds {1, 3, 9, 5} and {9, 3, 1, 5} builds {1, 5, 3, 9}, yet the two are
    // equal, so the arrays are not matched by position. The multiplicity case shows that counts
    // matter.
    EXPECT_EQ(heap_equal(a.get(), b.get()), c.equal);
    EXPECT_EQ(heap_equal(b.get(), a.get()), c.equal);
    EXPECT_EQ(arrayOf(a.get()), arrayA);  // compared on copies
  }
}

TEST(HeapWhole, ResetEmpties) {
  Heap heap = makeHeap();
  addAll(heap.get(), {3, 1, 2});
  // After reset, the same heap accepts and returns new elements.
  heap_reset(heap.get());
  EXPECT_EQ(hp_empty(heap.get()), 1);
  addAll(heap.get(), {3});
  EXPECT_EQ(drainMinima(heap.get()), std::vector<long>{3});
}

struct DumpCase {
  const char* name;
  std::vector<long> array;  // written straight into the heap, order or not
  std::string output;
};

const DumpCase kDumpCases[] = {
    {"ordered", {1, 3, 8, 5}, "1\n.3\n..5\n.8\n"},
    {"left child smaller", {4, 2, 9}, "4\nError: element less than LH child\n.2\n.9\n"},
    {"right child smaller", {4, 6, 1}, "4\nError: element less than RH child\n.6\n.1\n"},
    {"deeper fault", {1, 5, 2, 3}, "1\n.5\nError: element less than LH child\n..3\n.2\n"},
    {"negative values", {-7, -2}, "-7\n.-2\n"},
    {"empty", {}, ""},
};

TEST(HeapWhole, Dump) {
  for (const auto& c : kDumpCases) {
    SCOPED_TRACE(c.name);
    Heap heap = makeHeap(kDups);
    // dnaapp appends to the element array directly, skipping hp_add's reordering, so arrays that
    // break heap order can be dumped.
    for (long v : c.array) ASSERT_EQ(dnaapp(&heap->elements, &v), 1);
    testing::internal::CaptureStdout();
    heap_dump(heap.get());
    // The output walks parent, then left subtree, then right subtree, with one dot per depth; {1,
    // 3, 8, 5} prints 1, .3, ..5, then .8. A child smaller than its parent adds an undotted error
    // line straight after the parent.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output);
  }
}

TEST(HeapWhole, DumpSkipsElementsSmallerThanALong) {
  // Elements are int-sized, smaller than a long. Comparing by subtraction is enough for these
  // small values.
  Heap heap(hp_create(sizeof(int), [](const void* a, const void* b) {
    return *static_cast<const int*>(a) - *static_cast<const int*>(b);
  }));
  ASSERT_NE(heap, nullptr);
  const int one = 1;
  ASSERT_EQ(hp_add(heap.get(), &one), 1);
  testing::internal::CaptureStdout();
  heap_dump(heap.get());
  // The heap holds one element, yet heap_dump prints nothing.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// ---------------------------------------------------------------- model comparison

// std::priority_queue (smallest on top) that can also find and erase a value.
class MinQueue : public std::priority_queue<long, std::vector<long>, std::greater<long>> {
 public:
  // c is priority_queue's protected container, searched with a linear scan.
  bool contains(long v) const { return std::find(c.begin(), c.end(), v) != c.end(); }
  void erase(long v) {
    // Removing from the middle breaks the heap order of c, so make_heap with comp (greater,
    // smallest on top) rebuilds it. v must be present, since find would otherwise return end;
    // callers check contains first.
    c.erase(std::find(c.begin(), c.end(), v));
    std::make_heap(c.begin(), c.end(), comp);
  }
  std::vector<long> sorted() const {
    // Returns an ascending copy, compared against the heap's array after that array is sorted.
    auto copy = c;
    std::sort(copy.begin(), copy.end());
    return copy;
  }
};

TEST(HeapModel, RandomOperationsMatchPriorityQueue) {
  // A fixed seed gives the same 5000 steps on every run, so a failing step reproduces.
  std::mt19937 random(19960611);
  for (const bool duplicates : {false, true}) {
    SCOPED_TRACE(duplicates ? "duplicates" : "unique");
    // Unique mode runs with default options and duplicate mode with ORV_HEAP_ALLOW_DUPLICATES,
    // each on a fresh heap and model.
    Heap heap = makeHeap(duplicates ? kDups : 0);
    MinQueue model;
    for (int step = 0; step < 5000; ++step) {
      SCOPED_TRACE(step);
      // Keys lie in -50..149. With only 200 possible keys, repeats are frequent, so duplicate
      // handling and deletion of present keys both get exercised.
      const long key = static_cast<long>(random() % 200) - 50;
      // op selects add for 0–39, delmin for 40–59, search for 60–79 and delete for 80–99.
      const unsigned op = random() % 100;
      if (op < 40) {
        // Without duplicates, adding a key already present must fail, and the model stays as it
        // was.
        const bool rejected = !duplicates && model.contains(key);
        ASSERT_EQ(hp_add(heap.get(), &key), rejected ? 0 : 1);
        if (!rejected) model.push(key);
      } else if (op < 60) {
        long removed = 0;
        ASSERT_EQ(hp_delmin(heap.get(), &removed), model.empty() ? 0 : 1);
        if (!model.empty()) {
          // Equal minima are interchangeable longs, so comparing values is enough.
          ASSERT_EQ(removed, model.top());
          model.pop();
        }
      } else if (op < 80) {
        const long* found = static_cast<long*>(hp_search(heap.get(), &key));
        // hp_search must find a key exactly when the model holds it.
        ASSERT_EQ(found != nullptr, model.contains(key));
        if (found) {
          ASSERT_EQ(*found, key);
        }
      } else {
        const bool present = model.contains(key);
        ASSERT_EQ(hp_delete(heap.get(), &key), present ? 1 : 0);
        // Erased only when present, since MinQueue::erase needs the value to exist.
        if (present) model.erase(key);
      }
      // After every step the test checks heap order, length, the minimum, and, through sorted
      // copies, the same multiset as the model.
      ASSERT_TRUE(isHeapOrdered(heap.get()));
      ASSERT_EQ(hp_length(heap.get()), model.size());
      if (!model.empty()) {
        ASSERT_EQ(*static_cast<long*>(hp_peek_min(heap.get())), model.top());
      }
      auto values = arrayOf(heap.get());
      std::sort(values.begin(), values.end());
      ASSERT_EQ(values, model.sorted());
    }
  }
}

}  // namespace
