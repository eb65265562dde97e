// HashTable: hashing (bytes above 127, wrap-around), growth, the four
// ownership modes, replacement, removal inside a probe run, the entry lists,
// and a long random sequence checked against std::map.
//
// Which keys and values the table frees is observed through a counting value
// deleter and a replacement of the global operator new[]/delete[] pair that
// records freed array pointers while a test asks it to.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <new>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "HashTable.h"
#include "ProxyUtils.h"

// ------------------------------------------------------------ observing delete[]

namespace {
// Switched on and off by ArrayFreeTracker; g_freedArrays points at that tracker's set only while
// tracking is on.
bool g_trackArrays = false;
std::set<void*>* g_freedArrays = nullptr;
}  // namespace

// Allocates with malloc so the matching delete[] can release with std::free; a zero-size request
// asks for one byte so a distinct non-null pointer comes back.
void* operator new[](std::size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
// Only non-null pointers are recorded, and the block is always released whatever the flag.
void operator delete[](void* p) noexcept {
  if (g_trackArrays && p != nullptr) {
    g_trackArrays = false;  // the set allocates; do not record its own blocks
    g_freedArrays->insert(p);
    g_trackArrays = true;
  }
  std::free(p);
}
// The sized form forwards to the unsized one, so sized array deletes are recorded too.
void operator delete[](void* p, std::size_t) noexcept { operator delete[](p); }

namespace {

// Records which arrays are freed while alive; the pointers are compared, never used.
class ArrayFreeTracker {
 public:
  // Only one tracker may be alive at a time, since it installs itself in the single global
  // pointer.
  ArrayFreeTracker() {
    g_freedArrays = &freed_;
    g_trackArrays = true;
  }
  // Tracking is turned off before the set is destroyed, so later delete[] calls never touch a dead
  // set.
  ~ArrayFreeTracker() {
    g_trackArrays = false;
    g_freedArrays = nullptr;
  }
  bool Freed(const void* p) const { return freed_.count(const_cast<void*>(p)) != 0; }

 private:
  std::set<void*> freed_;
};

// Counts calls of the value deleter; each test case resets it before building its table.
int g_valuesDeleted = 0;
void CountingDelete(void* value) {
  ++g_valuesDeleted;
  delete static_cast<int*>(value);
}

// ------------------------------------------------------------ hashing

struct HashCase {
  std::string key;
  unsigned size;
  int slot;
};

// Each key's slot is the sum of position (from 1) times signed byte, brought into 0..size-1; a
// fresh table per case sets the modulus.
TEST(HashTableHash, SumsPositionTimesSignedByte) {
  const HashCase cases[] = {
      {"ab", 16, 5},              // 97 x 1 + 98 x 2 = 293
      {"a", 16, 1},
      {"", 16, 0},
      {"\xFF", 16, 15},           // -1 brought into range
      {"a\xE9", 16, 3},           // 97 - 2 x 23 = 51
      {"\x80\x80", 16, 0},        // -128 - 256 = -384
      {"\x80", 10, 2},            // -128 mod 10
      {std::string(300, '\xFF'), 16, 2},        // -45150
      {std::string(70000, '\x7F'), 16, 8},      // sum wraps past 2^31
  };
  for (const HashCase& c : cases) {
    SCOPED_TRACE(c.key.substr(0, 8) + " size " + std::to_string(c.size));
    HashTable table(c.size, 0);
    EXPECT_EQ(table.ComputeHashValue(c.key.c_str()), c.slot);
  }
  HashTable table(16, 0);
  // A null key yields -1, outside every slot range.
  EXPECT_EQ(table.ComputeHashValue(nullptr), -1);
}

TEST(HashTableHash, KeysAbove127AreStoredAndFound) {
  HashTable table(8, 0);
  int values[4] = {0, 1, 2, 3};
  // Keys live in local arrays because mode 0 stores the caller's pointers, which must outlive the
  // table.
  char keys[4][4] = {"\xFF", "\xE9t\xE9", "\x80", "\xC3\xA9"};
  for (int i = 0; i < 4; ++i) table.AddEntry(keys[i], &values[i]);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(table.RetrieveEntry(keys[i]), &values[i]) << i;
}

// ------------------------------------------------------------ growth

TEST(HashTableGrowth, DoublesOnTheSeventeenthEntryOfSixteen) {
  // Mode 3 owns keys and values, so both are heap copies that the table frees itself.
  HashTable table(16, 3);
  for (int i = 0; i < 16; ++i) table.AddEntry(_strdup(("key" + std::to_string(i)).c_str()), _strdup("v"));
  // Sixteen entries fit a size of 16; only the seventeenth doubles the table, and every earlier
  // key must survive the rehash.
  EXPECT_EQ(table.GetSize(), 16);
  EXPECT_EQ(table.GetCount(), 16);
  table.AddEntry(_strdup("key16"), _strdup("last"));
  EXPECT_EQ(table.GetSize(), 32);
  EXPECT_EQ(table.GetCount(), 17);
  for (int i = 0; i < 16; ++i) EXPECT_STREQ(static_cast<char*>(table.RetrieveEntry(("key" + std::to_string(i)).c_str())), "v");
  EXPECT_STREQ(static_cast<char*>(table.RetrieveEntry("key16")), "last");
}

TEST(HashTableGrowth, SizeZeroStillStores) {
  // With size 0 the table has to grow before storing anything, since there is no slot to hash
  // into.
  HashTable table(0, 0);
  char a[] = "a", b[] = "b", c[] = "c";
  table.AddEntry(a, a);
  table.AddEntry(b, b);
  table.AddEntry(c, c);
  EXPECT_EQ(table.RetrieveEntry("a"), a);
  EXPECT_EQ(table.RetrieveEntry("c"), c);
  EXPECT_GE(table.GetSize(), 3);
}

// ------------------------------------------------------------ ownership

struct ModeCase {
  char mode;
  bool freesKeys;
  bool freesValues;
};

// Mode 1 owns values, 2 owns keys, 3 both, 0 neither.
const ModeCase kModes[] = {{0, false, false}, {1, false, true}, {2, true, false}, {3, true, true}};

TEST(HashTableOwnership, RemovalFreesWhatTheModeOwns) {
  for (const ModeCase& m : kModes) {
    SCOPED_TRACE(static_cast<int>(m.mode));
    g_valuesDeleted = 0;
    char* key = _strdup("k");
    int* value = new int(1);
    // Created after the key is allocated and before the table, so exactly the frees done by the
    // table are seen.
    ArrayFreeTracker tracker;
    {
      HashTable table(16, m.mode, CountingDelete);
      table.AddEntry(key, value);
      table.RemoveEntry("k");
      EXPECT_EQ(table.GetCount(), 0);
      EXPECT_EQ(table.RetrieveEntry("k"), nullptr);
      EXPECT_EQ(tracker.Freed(key), m.freesKeys);
      EXPECT_EQ(g_valuesDeleted, m.freesValues ? 1 : 0);
    }
    // Whatever the mode left to the caller is freed here; keys from _strdup are released with
    // delete[], which the tracker relies on.
    if (!m.freesKeys) delete[] key;
    if (!m.freesValues) delete value;
  }
}

TEST(HashTableOwnership, ReplacementFreesOldValueInModesOneAndThree) {
  for (const ModeCase& m : kModes) {
    SCOPED_TRACE(static_cast<int>(m.mode));
    g_valuesDeleted = 0;
    char* key = _strdup("k");
    // Same text in a stack array: the table keeps the first key, so this pointer is never freed
    // even in modes 2 and 3.
    char secondKey[] = "k";
    int* first = new int(1);
    int* second = new int(2);
    {
      HashTable table(16, m.mode, CountingDelete);
      table.AddEntry(key, first);
      table.AddEntry(secondKey, second);
      EXPECT_EQ(table.GetCount(), 1);
      EXPECT_EQ(table.RetrieveEntry("k"), second);
      EXPECT_EQ(table.GetEntryKeys()[0], key);  // the first key stays stored
      EXPECT_EQ(g_valuesDeleted, m.freesValues ? 1 : 0);
      table.AddEntry(secondKey, second);         // same value again: never freed
      EXPECT_EQ(g_valuesDeleted, m.freesValues ? 1 : 0);
      EXPECT_EQ(*static_cast<int*>(table.RetrieveEntry("k")), 2);
      table.RemoveAllEntries();
      // The first value was freed at replacement and the second by RemoveAllEntries, giving 2 in
      // owning modes.
      EXPECT_EQ(g_valuesDeleted, m.freesValues ? 2 : 0);
    }
    if (!m.freesKeys) delete[] key;
    if (!m.freesValues) {
      delete first;
      delete second;
    }
  }
}

// No deleter is given, so the value text is released through delete[], which the tracker observes.
TEST(HashTableOwnership, DestructorFreesOwnedTextsWithDefaultDeleter) {
  char* key = _strdup("host");
  char* value = _strdup("name");
  ArrayFreeTracker tracker;
  { HashTable table(4, 3); table.AddEntry(key, value); }
  EXPECT_TRUE(tracker.Freed(key));
  EXPECT_TRUE(tracker.Freed(value));
}

// ------------------------------------------------------------ removal in a probe run

// "a" and "q" both hash to slot 1 of 16, "b" to slot 2: a run 1-2-3.
// "o" and "_" hash to slot 15 and "p" to 0: a run that wraps 15-0-1.
struct RunCase {
  std::vector<std::string> inserted;
  std::string removed;
};

// Removing an entry must leave the later members of its probe run reachable, including runs that
// wrap from slot 15 to slot 0.
TEST(HashTableRemoval, KeepsTheRestOfTheRunReachable) {
  const RunCase cases[] = {
      {{"a", "q", "b"}, "a"},  // head of the run
      {{"a", "q", "b"}, "q"},  // middle: "b" sits past its home slot
      {{"a", "q", "b"}, "b"},
      {{"o", "_", "p"}, "o"},  // run wrapping past the last slot
      {{"o", "_", "p", "a"}, "_"},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE("remove " + c.removed);
    HashTable table(16, 0);
    std::vector<std::string> keys = c.inserted;
    // The vector is not resized after this, so each key's data() stays valid for the table's
    // lifetime.
    for (std::string& k : keys) table.AddEntry(k.data(), k.data());
    table.RemoveEntry(c.removed.c_str());
    EXPECT_EQ(table.RetrieveEntry(c.removed.c_str()), nullptr);
    EXPECT_EQ(table.GetCount(), static_cast<int>(keys.size()) - 1);
    for (std::string& k : keys) {
      if (k != c.removed) {
        EXPECT_EQ(table.RetrieveEntry(k.c_str()), k.data()) << k;
      }
    }
  }
}

TEST(HashTableRemoval, MissingAndNullKeysChangeNothing) {
  HashTable table(16, 0);
  char a[] = "a";
  table.AddEntry(a, a);
  table.RemoveEntry("zz");
  table.RemoveEntry(nullptr);
  // Adding under a null key is ignored, so the count stays 1.
  table.AddEntry(nullptr, a);
  EXPECT_EQ(table.GetCount(), 1);
  EXPECT_EQ(table.RetrieveEntry(nullptr), nullptr);
  EXPECT_EQ(table.RetrieveEntry("a"), a);
}

// ------------------------------------------------------------ entry lists

TEST(HashTableLists, EmptyTableListsOnlyTheTerminator) {
  // Both lists end with a null pointer, so an empty table gives just that terminator.
  HashTable table(16, 0);
  EXPECT_EQ(table.GetEntries()[0], nullptr);
  EXPECT_EQ(table.GetEntryKeys()[0], nullptr);
  EXPECT_EQ(table.RetrieveEntry("x"), nullptr);
}

TEST(HashTableLists, SlotOrderWithKeysMatchingValues) {
  HashTable table(16, 0);
  // 98 mod 16 = 2, 97 mod 16 = 1 and 293 mod 16 = 5; the lists follow slot order, not insertion
  // order.
  char b[] = "b", a[] = "a", ab[] = "ab";  // slots 2, 1, 5
  int vb = 2, va = 1, vab = 5;
  table.AddEntry(b, &vb);
  table.AddEntry(ab, &vab);
  table.AddEntry(a, &va);
  char** keys = table.GetEntryKeys();
  void** values = table.GetEntries();
  ASSERT_STREQ(keys[0], "a");
  ASSERT_STREQ(keys[1], "b");
  ASSERT_STREQ(keys[2], "ab");
  EXPECT_EQ(keys[3], nullptr);
  EXPECT_EQ(values[0], &va);
  EXPECT_EQ(values[1], &vb);
  EXPECT_EQ(values[2], &vab);
  EXPECT_EQ(values[3], nullptr);
}

// ------------------------------------------------------------ against a reference

TEST(HashTableModel, RandomOperationsAgreeWithMap) {
  // A fixed seed makes every run take the same 4000 steps.
  std::mt19937 rng(1234);
  std::map<std::string, int> model;
  std::vector<std::string> pool;
  for (int i = 0; i < 60; ++i) {
    std::string k;
    int len = 1 + static_cast<int>(rng() % 4);
    // Bytes run from 1 to 255, so no key holds a zero that would cut its c_str().
    for (int j = 0; j < len; ++j) k.push_back(static_cast<char>(1 + rng() % 255));  // bytes above 127 too
    pool.push_back(k);
  }
  std::vector<std::vector<char>> storage;  // stable key texts for mode 0
  for (const std::string& k : pool) storage.emplace_back(k.c_str(), k.c_str() + k.size() + 1);
  std::vector<int> values(pool.size());
  // Starting at size 2 forces many growths while the sequence runs.
  HashTable table(2, 0);
  for (int step = 0; step < 4000; ++step) {
    size_t i = rng() % pool.size();
    // About one step in three removes; the rest add or replace, and the model records the index
    // whose value the table should now hold.
    if (rng() % 3 == 0) {
      table.RemoveEntry(pool[i].c_str());
      model.erase(pool[i]);
    } else {
      table.AddEntry(storage[i].data(), &values[i]);
      model[pool[i]] = static_cast<int>(i);
    }
    // After every step all 60 keys are checked, present or not, against the model.
    ASSERT_EQ(table.GetCount(), static_cast<int>(model.size())) << "step " << step;
    for (size_t j = 0; j < pool.size(); ++j) {
      auto it = model.find(pool[j]);
      void* expected = it == model.end() ? nullptr : &values[static_cast<size_t>(it->second)];
      ASSERT_EQ(table.RetrieveEntry(pool[j].c_str()), expected) << "step " << step << " key " << j;
    }
  }
}

}  // namespace
