// Tests of the chained hash table: option words, error codes, the order each chain
// discipline keeps (observed through h_iterat with every element in one chain),
// growth and resizing, duplication and equality, and a seeded random comparison with
// std::unordered_multiset under every discipline, with and without duplicates and growth.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "orv_hash.h"

namespace {

// ---------------------------------------------------------------- element types

int compareInts(const void* stored, const void* given) {
  // Returns -1, 0 or 1 from the two comparisons rather than a - b, which could overflow for ints
  // of opposite sign and large size.
  const int a = *static_cast<const int*>(stored);
  const int b = *static_cast<const int*>(given);
  return (a > b) - (a < b);
}
// Ignores its first argument and scales in unsigned arithmetic, so negative keys wrap instead of
// overflowing. The tests take an element's bucket to be this value modulo bucketCount: key 3 gives
// 21, which is bucket 1 of 4.
unsigned spreadHash(unsigned, const void* element) { return *static_cast<const int*>(element) * 7u; }
// A constant hash puts every element in the same bucket whatever the bucket count, so h_iterat
// shows the order of that one chain.
unsigned oneChain(unsigned, const void*) { return 42; }

// An element with a key (compared) and a tag (not compared).
struct Item {
  int key;
  char tag;
};
// Only keys are compared, so Items with the same key and different tags are equal elements to the
// table, which lets tests tell duplicates apart by tag.
int compareItems(const void* stored, const void* given) {
  return compareInts(&static_cast<const Item*>(stored)->key, &static_cast<const Item*>(given)->key);
}
// Predicate for h_itkey and hash_iterate_delete: nonzero only when the element's tag matches,
// which picks one element among several equal ones.
int hasTag(void* element, void* tag) { return static_cast<Item*>(element)->tag == *static_cast<char*>(tag); }

// Lets unique_ptr call h_destro when a Table leaves scope, including when an ASSERT returns early
// from a test.
struct TableDeleter {
  void operator()(HashRecord* t) const { h_destro(t); }
};
using Table = std::unique_ptr<HashRecord, TableDeleter>;

// An int table with the given option word.
Table makeTable(uint32_t options, unsigned buckets, OrvHashFunction hash = spreadHash) {
  // EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions returning void.
  Table table(h_create(sizeof(int), buckets, hash, compareInts));
  EXPECT_NE(table, nullptr);
  // Overwrites whatever option word h_create stored, so each test sets its own discipline,
  // duplicate and growth bits.
  if (table) table->options = options;
  return table;
}

Table makeItemTable(uint32_t options) {
  // Four buckets, but oneChain sends every Item to one chain, so itemContents reads that chain's
  // order.
  Table table(h_create(sizeof(Item), 4, oneChain, compareItems));
  EXPECT_NE(table, nullptr);
  if (table) table->options = options;
  return table;
}

int collect(void* element, void* out) {
  static_cast<std::vector<int>*>(out)->push_back(*static_cast<int*>(element));
  // Returning 0 never accepts an element, so h_iterat visits all of them and returns nullptr, as
  // contents expects.
  return 0;
}

// Elements in h_iterat order: bucket by bucket, along each chain.
std::vector<int> contents(HashRecord* table) {
  std::vector<int> out;
  EXPECT_EQ(h_iterat(table, collect, &out), nullptr);
  return out;
}

int collectItem(void* element, void* out) {
  // Appends key, tag and a space, so Item{7, 'b'} adds "7b ".
  const Item& item = *static_cast<Item*>(element);
  *static_cast<std::string*>(out) += std::to_string(item.key) + item.tag + " ";
  return 0;
}

std::string itemContents(HashRecord* table) {
  std::string out;
  h_iterat(table, collectItem, &out);
  return out;
}

void addAll(HashRecord* table, const std::vector<int>& values) {
  // An ASSERT failure here returns only from addAll; the calling test carries on.
  for (int v : values) ASSERT_EQ(h_add(table, &v), 1) << v;
}

// Checks everything the table shows against the model: contents as a multiset, each
// element in its own bucket, sorted chains ascending.
void expectMatchesModel(HashRecord* table, const std::unordered_multiset<int>& model) {
  ASSERT_EQ(h_length(table), model.size());
  const std::vector<int> seen = contents(table);
  ASSERT_EQ(std::unordered_multiset<int>(seen.begin(), seen.end()), model);
  for (std::size_t i = 1; i < seen.size(); ++i) {
    // Because h_iterat walks bucket by bucket, the bucket index of successive elements must never
    // drop. This holds only for tables hashed with spreadHash, which is every table passed here.
    const unsigned before = spreadHash(0, &seen[i - 1]) % table->bucketCount;
    const unsigned here = spreadHash(0, &seen[i]) % table->bucketCount;
    ASSERT_LE(before, here) << "element " << seen[i] << " is not in its bucket";
    const bool sorted = (table->options & ORV_HASH_DISCIPLINE_MASK) == ORV_HASH_SORTED;
    // Order within a chain is checked only for the sorted discipline; plain and move-to-front
    // chains follow arrival and search history.
    if (before == here && sorted) {
      ASSERT_LE(seen[i - 1], seen[i]);
    }
  }
}

// By the option tables below, the top bit allows duplicates, the next one turns growth on, and the
// low bits hold the discipline: 0 plain, 1 move-to-front, 2 sorted.
constexpr uint32_t kPlain = ORV_HASH_PLAIN;
constexpr uint32_t kFront = ORV_HASH_MOVE_TO_FRONT;
constexpr uint32_t kSorted = ORV_HASH_SORTED;
constexpr uint32_t kDups = ORV_HASH_ALLOW_DUPLICATES;
constexpr uint32_t kGrow = ORV_HASH_GROWTH;

// ---------------------------------------------------------------- options

TEST(HashOptions, DefaultsAreGrowthAndMoveToFront) {
  // 0x40000001 is growth plus move-to-front with the duplicates bit clear, so a default table
  // forbids equal elements.
  EXPECT_EQ(hash_default_option_flags, 0x40000001u);
  Table table = makeTable(hash_default_option_flags, 4);
  EXPECT_EQ(hash_test_option(table.get(), ORV_OPT_GROWTH_ON), 1);
  EXPECT_EQ(hash_test_option(table.get(), ORV_OPT_MOVE_TO_FRONT), 1);
  EXPECT_EQ(hash_test_option(table.get(), ORV_OPT_FORBID_DUPLICATES), 1);
}

struct SetOptionCase {
  uint32_t before;
  int option;
  int result;
  uint32_t after;
};

// Choosing a discipline replaces the low bits rather than adding to them: 0x40000002 with option 3
// gives 0x40000001, not 0x40000003. Options 5 and 6 both select plain; options 2, 9 and -1 return
// 0 and leave the word alone.
const SetOptionCase kSetOptionCases[] = {
    {0x40000001, 0, 1, 0xC0000001},  // allow duplicates
    {0xC0000001, 1, 1, 0x40000001},  // forbid them
    {0x40000002, 3, 1, 0x40000001},  // move-to-front
    {0x40000001, 4, 1, 0x40000002},  // sorted
    {0x40000002, 5, 1, 0x40000000},  // plain
    {0x40000002, 6, 1, 0x40000000},  // plain as well
    {0x00000001, 7, 1, 0x40000001},  // growth on
    {0x40000001, 8, 1, 0x00000001},  // growth off
    {0x40000001, 2, 0, 0x40000001},  // unknown: unchanged
    {0x40000001, 9, 0, 0x40000001},
    {0x40000001, -1, 0, 0x40000001},
};

TEST(HashOptions, Set) {
  for (const auto& c : kSetOptionCases) {
    SCOPED_TRACE(testing::Message() << "option " << c.option);
    // hash_set_option writes through its pointer, so each case works on a copy of its starting
    // word.
    uint32_t word = c.before;
    EXPECT_EQ(hash_set_option(&word, c.option), c.result);
    EXPECT_EQ(word, c.after);
  }
  EXPECT_EQ(hash_set_option(nullptr, 0), 0);
}

struct TestOptionCase {
  uint32_t word;
  int option;
  int result;
};

// Low bits 7 are no known discipline and count as plain for option 5. Option 6 sets plain yet
// never tests as in force, and neither does option 2, even against a word of all ones.
const TestOptionCase kTestOptionCases[] = {
    {0x80000000, 0, 1}, {0x00000000, 0, 0}, {0x00000000, 1, 1}, {0x80000000, 1, 0},
    {0x00000001, 3, 1}, {0x00000002, 3, 0}, {0x00000002, 4, 1}, {0x00000000, 4, 0},
    {0x00000000, 5, 1}, {0x00000001, 5, 0}, {0x00000007, 5, 1},  // unknown discipline: plain
    {0x00000000, 6, 0}, {0xFFFFFFFF, 2, 0},                       // never in force
    {0x40000000, 7, 1}, {0x00000000, 7, 0}, {0x00000000, 8, 1}, {0x40000000, 8, 0},
    {0xFFFFFFFF, 9, 0},
};

TEST(HashOptions, Test) {
  for (const auto& c : kTestOptionCases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.word << " option " << std::dec << c.option);
    EXPECT_EQ(hash_test_option(&c.word, c.option), c.result);
  }
  EXPECT_EQ(hash_test_option(nullptr, 0), 0);
}

TEST(HashOptions, DefaultWordCanBeChangedThroughTheOptionFunctions) {
  const uint32_t saved = hash_default_option_flags;
  // h_create reads the global default word, so changing it here changes the option word of the
  // next table created.
  ASSERT_EQ(hash_set_option(&hash_default_option_flags, ORV_OPT_SORTED), 1);
  Table table(h_create(sizeof(int), 4, spreadHash, compareInts));
  // Restored before the ASSERT below, since a failing ASSERT would return and leave the global
  // changed for later tests.
  hash_default_option_flags = saved;
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(hash_test_option(table.get(), ORV_OPT_SORTED), 1);
}

// ---------------------------------------------------------------- errors

struct CreateCase {
  const char* name;
  unsigned elementSize;
  unsigned buckets;
  OrvHashFunction hash;
  OrvCompareFunction compare;
};

// Each case zeroes exactly one argument of an otherwise valid call.
const CreateCase kBadCreates[] = {
    {"element size 0", 0, 4, spreadHash, compareInts},
    {"no buckets", 4, 0, spreadHash, compareInts},
    {"no hash", 4, 4, nullptr, compareInts},
    {"no compare", 4, 4, spreadHash, nullptr},
};

TEST(HashErrors, CreateRejectsZeroArguments) {
  for (const auto& c : kBadCreates) {
    SCOPED_TRACE(c.name);
    // Cleared first so the check below sees a code set by this call and not one left over from
    // earlier.
    hash_errno = 0;
    EXPECT_EQ(h_create(c.elementSize, c.buckets, c.hash, c.compare), nullptr);
    EXPECT_EQ(hash_errno, ORV_ERR_INVALID);
  }
}

TEST(HashErrors, DefaultOptionsRejectSecondEqualElement) {
  Table table = makeTable(hash_default_option_flags, 4);
  const int five = 5;
  EXPECT_EQ(h_add(table.get(), &five), 1);
  hash_errno = 0;
  EXPECT_EQ(h_add(table.get(), &five), 0);
  EXPECT_EQ(hash_errno, ORV_ERR_DUPLICATE);
  // The rejected add leaves the count at one.
  EXPECT_EQ(h_length(table.get()), 1u);
}

TEST(HashErrors, MissingElementsAndEmptyTables) {
  Table table = makeTable(kFront, 4);
  const int absent = 3;
  // Each failure must set ORV_ERR_NOT_FOUND. The lambda clears the code afterwards so the next
  // check cannot pass on a stale value.
  const auto expectNotFound = [](bool failed) {
    EXPECT_TRUE(failed);
    EXPECT_EQ(hash_errno, ORV_ERR_NOT_FOUND);
    hash_errno = 0;
  };
  expectNotFound(h_search(table.get(), &absent) == nullptr);
  expectNotFound(h_delete(table.get(), &absent) == 0);
  expectNotFound(h_peekmi(table.get()) == nullptr);
  expectNotFound(h_delmin(table.get(), nullptr) == 0);
  expectNotFound(h_itkey(table.get(), &absent, nullptr, nullptr) == nullptr);
  expectNotFound(hash_iterate_delete(table.get(), &absent, nullptr, nullptr) == 0);
  EXPECT_EQ(h_empty(table.get()), 1);
  // A null table reports empty and length 0, while h_add on it fails with ORV_ERR_INVALID.
  EXPECT_EQ(h_empty(nullptr), 1);
  EXPECT_EQ(h_length(nullptr), 0u);
  EXPECT_EQ(h_add(nullptr, &absent), 0);
  EXPECT_EQ(hash_errno, ORV_ERR_INVALID);
}

// ---------------------------------------------------------------- chain disciplines

struct OrderCase {
  const char* name;
  uint32_t options;
  std::vector<int> adds;
  // 0 can stand for "no search" because no case adds the value 0.
  int searched;  // 0: none
  std::vector<int> chain;
};

// Every element lands in one chain, so h_iterat shows the chain order.
const OrderCase kOrderCases[] = {
    {"plain: new at the head", kPlain, {1, 2, 3}, 0, {3, 2, 1}},
    {"plain: search keeps order", kPlain, {1, 2, 3}, 1, {3, 2, 1}},
    {"move-to-front: found moves up", kFront, {1, 2, 3}, 1, {1, 3, 2}},
    {"move-to-front: head stays", kFront, {1, 2, 3}, 3, {3, 2, 1}},
    {"sorted: ascending", kSorted, {3, 1, 2}, 0, {1, 2, 3}},
    {"sorted: search keeps order", kSorted, {5, 4, 9, 1}, 9, {1, 4, 5, 9}},
    {"sorted with duplicates", kSorted | kDups, {2, 1, 2, 1}, 0, {1, 1, 2, 2}},
};

TEST(HashChains, DisciplineOrder) {
  for (const auto& c : kOrderCases) {
    SCOPED_TRACE(c.name);
    // Eight buckets, but oneChain keeps every element in one chain. A plain chain takes new
    // elements at its head, so adds 1, 2, 3 read 3, 2, 1. Searching 1 under move-to-front gives 1,
    // 3, 2.
    Table table = makeTable(c.options, 8, oneChain);
    addAll(table.get(), c.adds);
    if (c.searched) {
      int* found = static_cast<int*>(h_search(table.get(), &c.searched));
      ASSERT_NE(found, nullptr);
      EXPECT_EQ(*found, c.searched);
    }
    EXPECT_EQ(contents(table.get()), c.chain);
  }
}

TEST(HashChains, SortedDuplicatesKeepArrivalOrder) {
  // A sorted chain puts an equal element after those already there. Adds 2a, 1b, 2c, 1d therefore
  // read 1b 1d 2a 2c.
  Table table = makeItemTable(kSorted | kDups);
  for (const Item item : {Item{2, 'a'}, Item{1, 'b'}, Item{2, 'c'}, Item{1, 'd'}})
    ASSERT_EQ(h_add(table.get(), &item), 1);
  EXPECT_EQ(itemContents(table.get()), "1b 1d 2a 2c ");
}

TEST(HashChains, PredicateSelectsAmongEqualElements) {
  // With head insertion in one chain, the four adds leave the chain as 7c 8b 7b 7a.
  Table table = makeItemTable(kPlain | kDups);
  for (const Item item : {Item{7, 'a'}, Item{7, 'b'}, Item{8, 'b'}, Item{7, 'c'}})
    ASSERT_EQ(h_add(table.get(), &item), 1);
  const Item key{7, '?'};
  char wanted = 'b';
  // The predicate skips 7c, the first equal element, and stops at 7b.
  auto* found = static_cast<Item*>(h_itkey(table.get(), &key, hasTag, &wanted));
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->key, 7);
  EXPECT_EQ(found->tag, 'b');
  EXPECT_EQ(hash_iterate_delete(table.get(), &key, hasTag, &wanted), 1);
  EXPECT_EQ(itemContents(table.get()), "7c 8b 7a ");
  // 7b is already gone, so the second removal finds no equal element with tag b.
  EXPECT_EQ(hash_iterate_delete(table.get(), &key, hasTag, &wanted), 0);
  EXPECT_EQ(hash_errno, ORV_ERR_NOT_FOUND);
  char none = 'z';
  EXPECT_EQ(h_itkey(table.get(), &key, hasTag, &none), nullptr);
  auto* any = static_cast<Item*>(h_itkey(table.get(), &key, nullptr, nullptr));
  ASSERT_NE(any, nullptr);
  // A null predicate accepts the first equal element in chain order, and h_delete removes that
  // same one, leaving "8b 7a ".
  EXPECT_EQ(any->tag, 'c');  // first equal in the chain
  EXPECT_EQ(h_delete(table.get(), &key), 1);
  EXPECT_EQ(itemContents(table.get()), "8b 7a ");
}

// ---------------------------------------------------------------- minimum

TEST(HashMinimum, PeekAndDelete) {
  for (const uint32_t discipline : {kPlain, kFront, kSorted}) {
    SCOPED_TRACE(discipline);
    // Three buckets spread the elements, so the minimum must be found across chains whatever the
    // discipline. The two 7s check that duplicates come out one at a time.
    Table table = makeTable(discipline | kDups, 3);
    addAll(table.get(), {40, 7, 99, 7, 13, 61, 2, 35});
    const std::vector<int> expected = {2, 7, 7, 13, 35, 40, 61, 99};
    for (const int want : expected) {
      const auto* peeked = static_cast<const int*>(h_peekmi(table.get()));
      ASSERT_NE(peeked, nullptr);
      EXPECT_EQ(*peeked, want);
      int removed = -1;
      // h_delmin copies the removed element into the buffer it is given.
      ASSERT_EQ(h_delmin(table.get(), &removed), 1);
      EXPECT_EQ(removed, want);
    }
    EXPECT_EQ(h_empty(table.get()), 1);
  }
}

// ---------------------------------------------------------------- growth and resizing

TEST(HashGrowth, TenthAddDoublesFourBuckets) {
  Table table = makeTable(kGrow | kFront, 4);
  // Nine elements fit four buckets (2 * 4 + 1) without growth. The tenth add doubles the count to
  // eight, and every element must still be found after the re-chaining.
  for (int i = 1; i <= 9; ++i) ASSERT_EQ(h_add(table.get(), &i), 1);
  EXPECT_EQ(table->bucketCount, 4u);
  const int tenth = 10;
  ASSERT_EQ(h_add(table.get(), &tenth), 1);
  EXPECT_EQ(table->bucketCount, 8u);
  EXPECT_EQ(h_length(table.get()), 10u);
  for (int i = 1; i <= 10; ++i) EXPECT_NE(h_search(table.get(), &i), nullptr) << i;
}

TEST(HashGrowth, OffMeansFixedBuckets) {
  Table table = makeTable(kFront, 4);
  // Growth off: 100 elements stay in the four buckets they started with.
  for (int i = 0; i < 100; ++i) ASSERT_EQ(h_add(table.get(), &i), 1);
  EXPECT_EQ(table->bucketCount, 4u);
}

struct ResizeCase {
  const char* name;
  uint32_t options;
  unsigned from;
  unsigned to;
};

// Covers shrinking to one bucket, growing to a count that is not a power of two, and resizing to
// the same count.
const ResizeCase kResizeCases[] = {
    {"plain, shrink to one", kPlain, 8, 1},
    {"sorted, grow", kSorted | kDups, 2, 17},
    {"move-to-front, same count", kFront, 5, 5},
};

TEST(HashGrowth, ResizeKeepsElementsAndOrderRules) {
  // The values contain duplicates 5 and 8, so kDups is always added to the case's options.
  const std::vector<int> values = {12, 5, 33, 5, 8, 21, 0, 13, 8, 34};
  for (const auto& c : kResizeCases) {
    SCOPED_TRACE(c.name);
    Table table = makeTable(c.options | kDups, c.from);
    addAll(table.get(), values);
    ASSERT_EQ(h_resze(table.get(), c.to), 1);
    EXPECT_EQ(table->bucketCount, c.to);
    EXPECT_EQ(h_length(table.get()), values.size());
    // Checks each element sits in its bucket under the new count and that sorted chains stay
    // ascending after re-chaining.
    expectMatchesModel(table.get(), std::unordered_multiset<int>(values.begin(), values.end()));
  }
  Table table = makeTable(kPlain, 4);
  addAll(table.get(), {1, 2});
  // A count of 0 fails with ORV_ERR_INVALID and leaves buckets and elements as they were.
  EXPECT_EQ(h_resze(table.get(), 0), 0);
  EXPECT_EQ(hash_errno, ORV_ERR_INVALID);
  EXPECT_EQ(table->bucketCount, 4u);
  EXPECT_EQ(h_length(table.get()), 2u);
}

// Re-chaining gives the order that adding every element again in h_iterat order gives.
TEST(HashGrowth, ResizeOrderMatchesReAdding) {
  Table table = makeTable(kPlain, 1, oneChain);
  addAll(table.get(), {1, 2, 3});
  ASSERT_EQ(contents(table.get()), (std::vector<int>{3, 2, 1}));
  // 42 % 2 is 0, so all elements stay in one chain. Taking 3, 2, 1 in iteration order and adding
  // each at the head rebuilds it as 1, 2, 3.
  ASSERT_EQ(h_resze(table.get(), 2), 1);
  EXPECT_EQ(contents(table.get()), (std::vector<int>{1, 2, 3}));
}

// ---------------------------------------------------------------- iteration

int stopAtSeven(void* element, void* calls) {
  // Counts visits through the user pointer, and returns nonzero only for 7, which stops h_iterat.
  ++*static_cast<int*>(calls);
  return *static_cast<int*>(element) == 7;
}

TEST(HashIteration, StopsAtFirstAcceptedElement) {
  Table table = makeTable(kPlain, 1, oneChain);
  // Plain head insertion gives chain 3, 5, 7, so 7 is met on the third call and h_iterat returns a
  // pointer to it.
  addAll(table.get(), {7, 5, 3});  // chain 3, 5, 7
  int calls = 0;
  auto* found = static_cast<int*>(h_iterat(table.get(), stopAtSeven, &calls));
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(*found, 7);
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(h_iterat(table.get(), nullptr, nullptr), nullptr);
}

int removeOdd(void* element, void* table) {
  // Deletes the element being visited, found through the table passed as the user pointer. The
  // element itself serves as the key, since it compares equal to itself.
  if (*static_cast<int*>(element) % 2) h_delete(static_cast<HashRecord*>(table), element);
  return 0;
}

TEST(HashIteration, FunctionMayRemoveItsElement) {
  Table table = makeTable(kPlain, 3);
  addAll(table.get(), {1, 2, 3, 4, 5, 6, 7});
  // Iteration must go on past each removal, visiting all seven elements.
  EXPECT_EQ(h_iterat(table.get(), removeOdd, table.get()), nullptr);
  auto left = contents(table.get());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<int>{2, 4, 6}));
}

TEST(HashIteration, Statistics) {
  // A lambda with no captures converts to a plain function pointer. Identity hash with three
  // buckets: 0, 3 and 6 land in bucket 0, and 2 in bucket 2.
  Table table = makeTable(kPlain, 3, [](unsigned, const void* e) {
    return static_cast<unsigned>(*static_cast<const int*>(e));
  });
  addAll(table.get(), {0, 3, 6, 2});
  testing::internal::CaptureStdout();
  h_statis(table.get());
  // h_statis prints each bucket's index and chain length to stdout, one line per bucket.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "0: 3\n1: 0\n2: 1\n");
}

// ---------------------------------------------------------------- duplication and equality

TEST(HashWhole, DupCopiesSettingsAndChainOrder) {
  Table table = makeTable(kFront | kGrow | kDups, 3);
  addAll(table.get(), {4, 9, 4, 16, 25, 36, 49});
  int nine = 9;
  // Under move-to-front this search reorders 9's chain, so the copy must keep the reordered chains
  // and not just the same elements.
  ASSERT_NE(h_search(table.get(), &nine), nullptr);
  Table copy(hash_dup(table.get()));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->options, table->options);
  EXPECT_EQ(copy->bucketCount, table->bucketCount);
  EXPECT_EQ(copy->elementSize, table->elementSize);
  EXPECT_EQ(copy->hash, table->hash);
  EXPECT_EQ(copy->compare, table->compare);
  EXPECT_EQ(contents(copy.get()), contents(table.get()));
  // Removing 9 from the copy leaves it in the original, so the two do not share elements.
  EXPECT_EQ(h_delete(copy.get(), &nine), 1);  // independent
  EXPECT_NE(h_search(table.get(), &nine), nullptr);
  EXPECT_EQ(hash_dup(nullptr), nullptr);
  EXPECT_EQ(hash_errno, ORV_ERR_INVALID);
}

struct EqualCase {
  const char* name;
  uint32_t optionsA;
  unsigned bucketsA;
  std::vector<int> a;
  uint32_t optionsB;
  unsigned bucketsB;
  std::vector<int> b;
  int equal;
};

// Equality ignores bucket counts, chain order and discipline, but counts duplicates: {1, 1, 2} and
// {1, 2, 2} differ even though both hold the same distinct values.
const EqualCase kEqualCases[] = {
    {"same elements, other order", kPlain, 4, {1, 2, 3}, kPlain, 4, {3, 1, 2}, 1},
    {"other bucket counts", kFront, 3, {1, 2, 3, 4}, kFront, 7, {4, 3, 2, 1}, 1},
    {"sorted, aligned chains", kSorted, 4, {5, 1, 9}, kSorted, 4, {9, 5, 1}, 1},
    {"sorted against plain", kSorted, 4, {5, 1, 9}, kPlain, 4, {1, 9, 5}, 1},
    {"both empty", kPlain, 4, {}, kSorted, 2, {}, 1},
    {"one element differs", kPlain, 4, {1, 2, 3}, kPlain, 4, {1, 2, 4}, 0},
    {"sorted, one differs", kSorted, 4, {1, 2, 3}, kSorted, 4, {1, 2, 7}, 0},
    {"counts differ", kPlain, 4, {1, 2}, kPlain, 4, {1, 2, 3}, 0},
    {"duplicates as multisets", kPlain | kDups, 4, {1, 1, 2}, kPlain | kDups, 4, {1, 2, 2}, 0},
    {"sorted multisets", kSorted | kDups, 4, {2, 1, 1}, kSorted | kDups, 4, {1, 2, 1}, 1},
    {"sorted multisets differ", kSorted | kDups, 4, {1, 1, 2}, kSorted | kDups, 4, {1, 2, 2}, 0},
};

TEST(HashWhole, Equal) {
  for (const auto& c : kEqualCases) {
    SCOPED_TRACE(c.name);
    Table a = makeTable(c.optionsA, c.bucketsA);
    Table b = makeTable(c.optionsB, c.bucketsB);
    addAll(a.get(), c.a);
    addAll(b.get(), c.b);
    EXPECT_EQ(hash_equal(a.get(), b.get()), c.equal);
    // Each pair is compared both ways, so the result must not depend on argument order.
    EXPECT_EQ(hash_equal(b.get(), a.get()), c.equal);
    // hash_equal must leave a with all of its elements.
    EXPECT_EQ(h_length(a.get()), c.a.size());  // the comparison works on a copy
  }
}

TEST(HashWhole, ResetAndDestroy) {
  Table table = makeTable(kPlain, 4);
  addAll(table.get(), {1, 2, 3});
  // The table stays usable after a reset: a later add is found as its only element.
  hash_reset(table.get());
  EXPECT_EQ(h_length(table.get()), 0u);
  EXPECT_EQ(contents(table.get()), std::vector<int>{});
  addAll(table.get(), {8});
  EXPECT_EQ(contents(table.get()), std::vector<int>{8});
  // Destroying a null table must return without effect.
  h_destro(nullptr);
}

// ---------------------------------------------------------------- model comparison

struct Config {
  uint32_t discipline;
  bool duplicates;
  bool growth;
};

// Builds the trace label, showing the discipline as its number, for example "discipline 2 dups
// growth".
std::string describe(const Config& c) {
  return "discipline " + std::to_string(c.discipline) + (c.duplicates ? " dups" : " unique") +
         (c.growth ? " growth" : " fixed");
}

// The first element of key's chain in h_iterat order.
int chainHead(HashRecord* table, int key) {
  // Returns the first element of key's bucket in h_iterat order. -1 means none found; keys here
  // lie in 0 to 149, so -1 cannot be a real element.
  const unsigned bucket = spreadHash(0, &key) % table->bucketCount;
  for (const int v : contents(table))
    if (spreadHash(0, &v) % table->bucketCount == bucket) return v;
  return -1;
}

TEST(HashModel, RandomOperationsMatchUnorderedMultiset) {
  // Every discipline, with and without duplicates and growth: twelve configurations.
  std::vector<Config> configs;
  for (const uint32_t discipline : {kPlain, kFront, kSorted})
    for (const bool duplicates : {false, true})
      for (const bool growth : {false, true}) configs.push_back({discipline, duplicates, growth});

  // A fixed seed makes every run take the same steps, so a failing step can be reproduced.
  std::mt19937 random(20240611);
  for (const Config& config : configs) {
    SCOPED_TRACE(describe(config));
    const uint32_t options =
        config.discipline | (config.duplicates ? kDups : 0) | (config.growth ? kGrow : 0);
    Table table = makeTable(options, 3);
    std::unordered_multiset<int> model;
    unsigned bucketsSeen = table->bucketCount;
    for (int step = 0; step < 4000; ++step) {
      SCOPED_TRACE(step);
      // Keys 0 to 149 repeat often enough to test duplicates and deletion. Each op value maps to a
      // share: 45% add, 25% delete, 20% search, 5% peek and 5% delete minimum.
      const int key = static_cast<int>(random() % 150);
      const unsigned op = random() % 100;
      if (op < 45) {
        const bool rejected = !config.duplicates && model.count(key);
        hash_errno = 0;
        ASSERT_EQ(h_add(table.get(), &key), rejected ? 0 : 1);
        if (rejected) {
          ASSERT_EQ(hash_errno, ORV_ERR_DUPLICATE);
        } else {
          model.insert(key);
          // Plain and move-to-front put a new element at its chain head; sorted chains place it by
          // value, so they are left out.
          if (config.discipline == kPlain || config.discipline == kFront) {
            ASSERT_EQ(chainHead(table.get(), key), key) << "new element not at the head";
          }
        }
        if (config.growth) {
          // Matches HashGrowth: growth keeps the element count at most twice the bucket count plus
          // one.
          ASSERT_LE(table->count, 2 * table->bucketCount + 1);
        }
      } else if (op < 70) {
        const bool present = model.count(key) > 0;
        ASSERT_EQ(h_delete(table.get(), &key), present ? 1 : 0);
        // Erases one copy only; erase(key) would remove every equal copy from the model while the
        // table loses just one.
        if (present) model.erase(model.find(key));
      } else if (op < 90) {
        const auto* found = static_cast<const int*>(h_search(table.get(), &key));
        ASSERT_EQ(found != nullptr, model.count(key) > 0);
        if (found) {
          ASSERT_EQ(*found, key);
          // A successful search under move-to-front must leave the found element at its chain
          // head.
          if (config.discipline == kFront) {
            ASSERT_EQ(chainHead(table.get(), key), key);
          }
        }
      } else if (op < 95) {
        const auto* min = static_cast<const int*>(h_peekmi(table.get()));
        ASSERT_EQ(min != nullptr, !model.empty());
        if (min) {
          ASSERT_EQ(*min, *std::min_element(model.begin(), model.end()));
        }
      } else {
        int removed = -1;
        ASSERT_EQ(h_delmin(table.get(), &removed), model.empty() ? 0 : 1);
        if (!model.empty()) {
          const auto min = std::min_element(model.begin(), model.end());
          ASSERT_EQ(removed, *min);
          model.erase(min);
        }
      }
      // Growth may only add buckets; without it the count stays at the starting three.
      if (config.growth) {
        ASSERT_GE(table->bucketCount, bucketsSeen);
      } else {
        ASSERT_EQ(table->bucketCount, 3u);
      }
      bucketsSeen = table->bucketCount;
      // The whole table is checked against the model after every step, so a fault shows at the
      // step that caused it.
      expectMatchesModel(table.get(), model);
    }
    if (config.growth) {
      // With growth on, the adds must have raised the bucket count above the starting three by the
      // end.
      EXPECT_GT(table->bucketCount, 3u);
    }
  }
}

}  // namespace
