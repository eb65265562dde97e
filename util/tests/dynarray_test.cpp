// Tests of the growable arrays: growth and its limits, element writes and reads,
// duplication, every cursor operation (table rows of array contents before and after),
// and line reading of any length.  Arrays of ints make contents easy to state.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "orv_dynarray.h"

namespace {

// An element array of ints that is destroyed at the end of the test.
class IntArray {
 public:
  // Creates an int-sized array and appends each value. EXPECT is used rather than ASSERT, because
  // gtest's fatal assertions cannot be used in a constructor.
  explicit IntArray(const std::vector<int>& values = {}) {
    EXPECT_EQ(dnacreat(&array_, sizeof(int)), &array_);
    for (int v : values) EXPECT_EQ(dnaapp(&array_, &v), 1);
  }
  ~IntArray() { dnadest(&array_); }
  // Copies are forbidden because two copies would hold the same buffer pointer, and both
  // destructors would call dnadest on it.
  IntArray(const IntArray&) = delete;
  IntArray& operator=(const IntArray&) = delete;

  DynArray* get() { return &array_; }
  // Reads element by element through dnaread, so each comparison of contents also checks that
  // every read succeeds.
  std::vector<int> values() const {
    std::vector<int> out(array_.count);
    for (unsigned i = 0; i < array_.count; ++i) EXPECT_EQ(dnaread(&array_, &out[i], i), 1);
    return out;
  }

 private:
  DynArray array_{};
};

// A byte array destroyed at the end of the test.
class Bytes {
 public:
  Bytes() { EXPECT_EQ(sdacreat(&array_), &array_); }
  ~Bytes() { sdadest(&array_); }
  Bytes(const Bytes&) = delete;
  Bytes& operator=(const Bytes&) = delete;
  SimpleDynArray* get() { return &array_; }

 private:
  SimpleDynArray array_{};
};

// n & (n - 1) clears the lowest set bit, so it is zero only for a power of two: 8 & 7 = 0, while
// 12 & 11 = 8. Zero itself is excluded.
bool isPowerOfTwo(unsigned n) { return n != 0 && (n & (n - 1)) == 0; }

// ---------------------------------------------------------------- byte array

TEST(ByteArray, CreateGivesOneByte) {
  Bytes bytes;
  // A new byte array starts with a capacity of one byte, the base of the doubling tested below.
  EXPECT_EQ(bytes.get()->capacity, 1u);
  EXPECT_NE(bytes.get()->buffer, nullptr);
  EXPECT_EQ(sdacreat(nullptr), nullptr);
}

struct GrowthCase {
  unsigned offset;
  unsigned length;
  int ok;
  unsigned capacity;  // after the write
};

// Capacity doubles from 1 until it covers offset + length, e.g. 100 + 1 = 101 gives 128. A failed
// write leaves the capacity at 1.
const GrowthCase kGrowthCases[] = {
    {0, 5, 1, 8},            // 1 -> 2 -> 4 -> 8
    {0, 1, 1, 1},            // fits already
    {0, 0, 1, 1},            // nothing to write
    {1, 1, 1, 2},            // one past the end
    {100, 1, 1, 128},        // far offset
    {0, 1025, 1, 2048},      // just past a power of two
    {0xFFFFFFFFu, 2, 0, 1},  // offset + length wraps 32 bits
    {0x80000000u, 0x80000000u, 0, 1},  // 2^32 bytes: beyond any capacity
};

TEST(ByteArray, WriteGrowsByDoubling) {
  for (const auto& c : kGrowthCases) {
    SCOPED_TRACE(testing::Message() << "offset " << c.offset << " length " << c.length);
    Bytes bytes;
    // A failing case passes a two-byte literal rather than an empty vector's data. The failure
    // must then come from offset and length, not from a null source, which sdawrit treats as
    // zeros.
    const std::vector<char> source(c.ok ? c.length : 0, 'x');
    EXPECT_EQ(sdawrit(bytes.get(), c.ok ? source.data() : "xx", c.offset, c.length), c.ok);
    EXPECT_EQ(bytes.get()->capacity, c.capacity);
    EXPECT_TRUE(isPowerOfTwo(bytes.get()->capacity));
  }
}

TEST(ByteArray, GrowthZeroesNewBytesAndKeepsOld) {
  Bytes bytes;
  ASSERT_EQ(sdawrit(bytes.get(), "ab", 0, 2), 1);
  // Offset 40 needs 41 bytes, so the capacity goes from 2 to 64; the bytes between and after the
  // two writes are zero.
  ASSERT_EQ(sdawrit(bytes.get(), "z", 40, 1), 1);
  ASSERT_EQ(bytes.get()->capacity, 64u);
  const std::string expected = "ab" + std::string(38, '\0') + "z" + std::string(23, '\0');
  EXPECT_EQ(std::string(bytes.get()->buffer, 64), expected);
}

TEST(ByteArray, NullSourceWritesZeros) {
  Bytes bytes;
  ASSERT_EQ(sdawrit(bytes.get(), "abcdef", 0, 6), 1);
  // A null source zeroes bytes 1 to 3 and leaves the rest as they were.
  ASSERT_EQ(sdawrit(bytes.get(), nullptr, 1, 3), 1);
  EXPECT_EQ(std::string(bytes.get()->buffer, 6), std::string("a\0\0\0ef", 6));
}

// A source inside the array's own buffer must survive the buffer moving.
TEST(ByteArray, SourceInsideOwnBufferSurvivesGrowth) {
  Bytes bytes;
  ASSERT_EQ(sdawrit(bytes.get(), "0123456789", 0, 10), 1);
  // Needs 5006 bytes, so the 16-byte buffer has to grow to 8192, while the source points into the
  // buffer being replaced.
  ASSERT_EQ(sdawrit(bytes.get(), bytes.get()->buffer + 2, 5000, 6), 1);
  EXPECT_EQ(std::string(bytes.get()->buffer + 5000, 6), "234567");
  // Source and destination overlap; "001235" shows that "0123" lands at offset 1 intact, as with
  // memmove.
  ASSERT_EQ(sdawrit(bytes.get(), bytes.get()->buffer, 1, 4), 1);  // overlapping, no growth
  EXPECT_EQ(std::string(bytes.get()->buffer, 6), "001235");
}

// Writing into a destroyed (or never created) array used to double a zero capacity
// forever; it must fail instead.
TEST(ByteArray, WriteToDestroyedArrayFails) {
  SimpleDynArray array{};
  ASSERT_EQ(sdacreat(&array), &array);
  sdadest(&array);
  EXPECT_EQ(array.buffer, nullptr);
  EXPECT_EQ(array.capacity, 0u);
  EXPECT_EQ(sdawrit(&array, "a", 0, 1), 0);
  // Even a zero-length write fails on a destroyed array, and destroying null is allowed.
  EXPECT_EQ(sdawrit(&array, "", 0, 0), 0);
  EXPECT_EQ(sdawrit(nullptr, "a", 0, 1), 0);
  sdadest(nullptr);
}

struct ReadCase {
  unsigned offset;
  unsigned length;
  bool nullDestination;
  int ok;
};

// After 8 bytes are written the capacity is 8 (1, 2, 4, 8), and reads are bounded by it: an empty
// read at offset 8 passes, one at 9 does not.
const ReadCase kReadCases[] = {
    {0, 8, false, 1},            // the whole capacity
    {3, 5, false, 1},            // ends exactly at the capacity
    {4, 5, false, 0},            // one byte past it
    {8, 0, false, 1},            // empty read at the end
    {9, 0, false, 0},            // starts past the end
    {0xFFFFFFFFu, 2, false, 0},  // offset + length wraps
    {0, 1, true, 0},             // no destination
};

TEST(ByteArray, ReadStaysInsideCapacity) {
  Bytes bytes;
  ASSERT_EQ(sdawrit(bytes.get(), "abcdefgh", 0, 8), 1);
  for (const auto& c : kReadCases) {
    SCOPED_TRACE(testing::Message() << "offset " << c.offset << " length " << c.length);
    char out[16] = {};
    EXPECT_EQ(sdaread(bytes.get(), c.nullDestination ? nullptr : out, c.offset, c.length), c.ok);
    if (c.ok) {
      EXPECT_EQ(std::string(out, c.length), std::string("abcdefgh").substr(c.offset, c.length));
    }
  }
}

// ---------------------------------------------------------------- element array

TEST(ElementArray, CreateRejectsBadArguments) {
  DynArray array{};
  // Element size 0 and a null record are refused; a created array starts with count 0 and a
  // capacity of 1 byte.
  EXPECT_EQ(dnacreat(&array, 0), nullptr);
  EXPECT_EQ(dnacreat(nullptr, 4), nullptr);
  ASSERT_EQ(dnacreat(&array, 4), &array);
  EXPECT_EQ(array.count, 0u);
  EXPECT_EQ(array.elementSize, 4u);
  EXPECT_EQ(array.capacity, 1u);
  dnadest(&array);
  // Destroying zeroes the buffer and the element size, and the zero element size makes dnaapp fail
  // afterwards.
  EXPECT_EQ(array.buffer, nullptr);
  EXPECT_EQ(array.elementSize, 0u);
  EXPECT_EQ(dnaapp(&array, "abcd"), 0);  // destroyed arrays refuse writes
}

TEST(ElementArray, WriteBeyondCountGrowsAndFillsWithZeros) {
  IntArray ints;
  const int seven = 7;
  // Capacity counts bytes: index 3 of an int array needs 16 bytes, reached by doubling 1, 2, 4, 8,
  // 16. The skipped slots 0 to 2 read as zeros, and count becomes 4.
  ASSERT_EQ(dnawrit(ints.get(), &seven, 3), 1);
  EXPECT_EQ(ints.get()->count, 4u);
  EXPECT_EQ(ints.get()->capacity, 16u);
  EXPECT_EQ(ints.values(), (std::vector<int>{0, 0, 0, 7}));
  const int one = 1;
  ASSERT_EQ(dnawrit(ints.get(), &one, 1), 1);  // inside: count stays
  EXPECT_EQ(ints.values(), (std::vector<int>{0, 1, 0, 7}));
  // UINT_MAX times 4 bytes does not fit 32 bits, so the write fails and count stays 4.
  EXPECT_EQ(dnawrit(ints.get(), &one, UINT_MAX), 0);  // byte offset beyond 32 bits
  EXPECT_EQ(ints.get()->count, 4u);
}

TEST(ElementArray, ReadChecksIndex) {
  IntArray ints({10, 20, 30});
  int out = -1;
  EXPECT_EQ(dnaread(ints.get(), &out, 2), 1);
  EXPECT_EQ(out, 30);
  // Three ints use 12 of 16 bytes, yet index 3 is refused: reads check count, not capacity.
  EXPECT_EQ(dnaread(ints.get(), &out, 3), 0);  // index == count
  EXPECT_EQ(dnaread(ints.get(), nullptr, 0), 0);
}

TEST(ElementArray, ResetKeepsBuffer) {
  IntArray ints({1, 2, 3});
  const unsigned capacity = ints.get()->capacity;
  dareset(ints.get());
  EXPECT_EQ(ints.get()->count, 0u);
  EXPECT_EQ(ints.get()->capacity, capacity);
  const int five = 5;
  ASSERT_EQ(dnaapp(ints.get(), &five), 1);
  EXPECT_EQ(ints.values(), std::vector<int>{5});
}

TEST(ElementArray, DupCopiesIndependently) {
  IntArray ints({1, 2, 3, 4, 5});
  DynArray copy;
  // Filled with 0xAB bytes, so the copy cannot rely on the destination's earlier fields.
  std::memset(&copy, 0xAB, sizeof copy);  // uninitialised record
  ASSERT_EQ(dynarray_dup(&copy, ints.get()), &copy);
  EXPECT_EQ(copy.count, 5u);
  EXPECT_EQ(copy.elementSize, sizeof(int));
  const int nine = 9;
  // Writing to the copy leaves the original unchanged, so the two have separate buffers.
  ASSERT_EQ(dnawrit(&copy, &nine, 0), 1);
  EXPECT_EQ(ints.values(), (std::vector<int>{1, 2, 3, 4, 5}));
  int first = 0;
  ASSERT_EQ(dnaread(&copy, &first, 0), 1);
  EXPECT_EQ(first, 9);
  dnadest(&copy);
}

TEST(ElementArray, DupFailureLeavesDestinationDestroyed) {
  // A zeroed record looks destroyed, and its element size of 0 refuses duplication.
  DynArray destroyed{};  // element size 0: cannot be duplicated
  DynArray copy;
  std::memset(&copy, 0xAB, sizeof copy);
  EXPECT_EQ(dynarray_dup(&copy, &destroyed), nullptr);
  // After a failed dup the destination is in the destroyed state, with all fields zero.
  EXPECT_EQ(copy.buffer, nullptr);
  EXPECT_EQ(copy.capacity, 0u);
  EXPECT_EQ(copy.count, 0u);
  EXPECT_EQ(copy.elementSize, 0u);
  EXPECT_EQ(dynarray_dup(&copy, nullptr), nullptr);
  IntArray ints({1, 2});
  // Duplicating an array onto itself returns the same record and keeps its contents.
  EXPECT_EQ(dynarray_dup(ints.get(), ints.get()), ints.get());  // onto itself: unchanged
  EXPECT_EQ(ints.values(), (std::vector<int>{1, 2}));
}

// ---------------------------------------------------------------- cursors

struct CursorCase {
  const char* name;
  std::vector<int> before;
  unsigned index;
  int ok;
  std::vector<int> after;
  unsigned cursorAfter;
};

// Deleting the last of three moves the cursor back to index 1, on 20. Other deletions keep the
// index, which then names the following element, and deleting the only element leaves index 0 on
// an empty array. A cursor past the end fails and changes nothing.
const CursorCase kDeleteCases[] = {
    {"last of three", {10, 20, 30}, 2, 1, {10, 20}, 1},
    {"first of three", {10, 20, 30}, 0, 1, {20, 30}, 0},
    {"middle", {10, 20, 30}, 1, 1, {10, 30}, 1},
    {"only element", {10}, 0, 1, {}, 0},
    {"past the end", {10, 20}, 2, 0, {10, 20}, 2},
};

TEST(Cursor, Delete) {
  for (const auto& c : kDeleteCases) {
    SCOPED_TRACE(c.name);
    IntArray ints(c.before);
    DynArrayCursor cursor{ints.get(), c.index};
    EXPECT_EQ(dacdel(&cursor), c.ok);
    EXPECT_EQ(ints.values(), c.after);
    EXPECT_EQ(cursor.index, c.cursorAfter);
  }
}

TEST(Cursor, InitOffsetNeedsAnElement) {
  IntArray ints({1, 2});
  DynArrayCursor cursor{nullptr, 7};
  // Offset 2 of a two-element array is not on an element, so init fails and clears cursor.array;
  // offset 1 sets both fields.
  EXPECT_EQ(dacursor_init_offset(&cursor, ints.get(), 2), 0);
  EXPECT_EQ(cursor.array, nullptr);
  EXPECT_EQ(dacursor_init_offset(&cursor, ints.get(), 1), 1);
  EXPECT_EQ(cursor.array, ints.get());
  EXPECT_EQ(cursor.index, 1u);
}

// Insert before keeps the index, which then names the new element. A cursor off the elements,
// including any cursor on an empty array, fails.
const CursorCase kInsertBeforeCases[] = {
    {"before first", {10, 20}, 0, 1, {99, 10, 20}, 0},
    {"before last", {10, 20}, 1, 1, {10, 99, 20}, 1},
    {"not on an element", {10, 20}, 2, 0, {10, 20}, 2},
    {"empty array", {}, 0, 0, {}, 0},
};

// Insert after also keeps the index, so the cursor stays on the original element and 99 follows
// it.
const CursorCase kInsertAfterCases[] = {
    {"after first", {10, 20}, 0, 1, {10, 99, 20}, 0},
    {"after last", {10, 20}, 1, 1, {10, 20, 99}, 1},
    {"not on an element", {10, 20}, 2, 0, {10, 20}, 2},
};

using InsertFunction = int (*)(DynArrayCursor*, const void*);

// Runs one table against one insert function; the label tells the before and after tables apart in
// failure traces.
void expectInserts(std::span<const CursorCase> cases, InsertFunction insert, const char* label) {
  const int value = 99;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(label) + ": " + c.name);
    IntArray ints(c.before);
    DynArrayCursor cursor{ints.get(), c.index};
    EXPECT_EQ(insert(&cursor, &value), c.ok);
    EXPECT_EQ(ints.values(), c.after);
    EXPECT_EQ(cursor.index, c.cursorAfter);
  }
}

TEST(Cursor, InsertBeforeAndAfter) {
  expectInserts(kInsertBeforeCases, dacinb, "before");
  expectInserts(kInsertAfterCases, dcaina, "after");
}

// Inserting a copy of an element of the same array, while the buffer grows and shifts.
TEST(Cursor, InsertElementOfSameArray) {
  IntArray ints({1, 2, 3, 4});  // capacity 16: full, the insert must grow
  DynArrayCursor cursor{ints.get(), 0};
  // The source is element 3 of the array being grown: four ints fill the 16-byte capacity, so the
  // value 4 is copied from inside the buffer that has to grow.
  ASSERT_EQ(dacinb(&cursor, ints.get()->buffer + 3 * sizeof(int)), 1);
  EXPECT_EQ(ints.values(), (std::vector<int>{4, 1, 2, 3, 4}));
  // The source slot, index 3 now holding 3, is itself shifted right by this insert, so it has to
  // be read before the shift.
  ASSERT_EQ(dcaina(&cursor, ints.get()->buffer + 3 * sizeof(int)), 1);  // shifts, no growth
  EXPECT_EQ(ints.values(), (std::vector<int>{4, 3, 1, 2, 3, 4}));
}

struct MoveCase {
  const char* name;
  unsigned from;
  unsigned to;
  std::vector<int> after;
  unsigned destinationAfter;
};

// Moves within {10, 20, 30, 40}: the element lands before the destination element as
// it stood when called.
const MoveCase kMoveWithinCases[] = {
    {"forward", 0, 2, {20, 10, 30, 40}, 1},
    {"forward to the last", 0, 3, {20, 30, 10, 40}, 2},  // dacdel+dacinb would lose 10
    {"backward", 3, 1, {10, 40, 20, 30}, 1},
    {"backward to the first", 2, 0, {30, 10, 20, 40}, 0},
    {"onto itself", 1, 1, {10, 20, 30, 40}, 1},
    {"to the next one", 1, 2, {10, 20, 30, 40}, 1},
};

TEST(Cursor, MoveWithinArray) {
  for (const auto& c : kMoveWithinCases) {
    SCOPED_TRACE(c.name);
    IntArray ints({10, 20, 30, 40});
    DynArrayCursor source{ints.get(), c.from};
    DynArrayCursor destination{ints.get(), c.to};
    // The destination ends on the moved element. Moving 0 to 3 first removes 10, which slides 40
    // to index 2; it then inserts before 40, giving {20, 30, 10, 40} with index 2.
    EXPECT_EQ(dacmove(&destination, &source), 1);
    EXPECT_EQ(ints.values(), c.after);
    EXPECT_EQ(destination.index, c.destinationAfter);
    int moved = 0;
    ASSERT_EQ(dnaread(ints.get(), &moved, destination.index), 1);
    // The element at index from was 10 * (from + 1), so this confirms that the destination now
    // names it.
    EXPECT_EQ(moved, 10 * static_cast<int>(c.from + 1));
  }
}

TEST(Cursor, MoveBetweenArrays) {
  IntArray from({1, 2, 3});
  IntArray to({7, 8});
  DynArrayCursor source{from.get(), 2};
  DynArrayCursor destination{to.get(), 1};
  EXPECT_EQ(dacmove(&destination, &source), 1);
  EXPECT_EQ(from.values(), (std::vector<int>{1, 2}));
  EXPECT_EQ(to.values(), (std::vector<int>{7, 3, 8}));
  // Inserting before index 1 of {7, 8} puts 3 between them and leaves the destination on it.
  EXPECT_EQ(destination.index, 1u);
  EXPECT_EQ(source.index, 1u);  // was past the end after the removal

  DynArrayCursor offEnd{to.get(), 3};
  // Index 3 of three elements is off the end, so the move fails before anything is taken from the
  // source.
  EXPECT_EQ(dacmove(&offEnd, &source), 0);
  EXPECT_EQ(from.values(), (std::vector<int>{1, 2}));  // nothing lost
  EXPECT_EQ(to.values(), (std::vector<int>{7, 3, 8}));

  DynArray wide{};
  ASSERT_EQ(dnacreat(&wide, 8), &wide);
  ASSERT_EQ(dnaapp(&wide, "abcdefgh"), 1);
  DynArrayCursor wideCursor{&wide, 0};
  // An array of 8-byte elements cannot take a 4-byte element; both arrays stay as they were.
  EXPECT_EQ(dacmove(&wideCursor, &source), 0);  // element sizes differ
  EXPECT_EQ(wide.count, 1u);
  EXPECT_EQ(from.values(), (std::vector<int>{1, 2}));
  dnadest(&wide);
}

TEST(Cursor, SwapNeedsEqualElementSizes) {
  IntArray ints({1, 2});
  IntArray others({3});
  DynArray longs{};
  ASSERT_EQ(dnacreat(&longs, 8), &longs);
  ASSERT_EQ(dnaapp(&longs, "abcdefgh"), 1);
  DynArrayCursor a{ints.get(), 0};
  DynArrayCursor b{others.get(), 0};
  DynArrayCursor wide{&longs, 0};
  // Mismatched element sizes fail without touching either array.
  EXPECT_EQ(dcaswap(&a, &wide), 0);
  EXPECT_EQ(ints.values(), (std::vector<int>{1, 2}));
  EXPECT_EQ(std::string(longs.buffer, 8), "abcdefgh");
  // Arrays with equal element sizes can swap across arrays: 1 and 3 change places.
  EXPECT_EQ(dcaswap(&a, &b), 1);
  EXPECT_EQ(ints.values(), (std::vector<int>{3, 2}));
  EXPECT_EQ(others.values(), std::vector<int>{1});
  DynArrayCursor same{ints.get(), 0};
  EXPECT_EQ(dcaswap(&a, &same), 1);  // an element with itself
  EXPECT_EQ(ints.values(), (std::vector<int>{3, 2}));
  DynArrayCursor off{ints.get(), 2};
  EXPECT_EQ(dcaswap(&a, &off), 0);
  dnadest(&longs);
}

TEST(Cursor, Copy) {
  IntArray ints({1, 2, 3});
  DynArrayCursor first{ints.get(), 0};
  DynArrayCursor last{ints.get(), 2};
  DynArrayCursor off{ints.get(), 3};
  EXPECT_EQ(daccopy(&first, &first), 1);
  EXPECT_EQ(daccopy(&first, &off), 0);
  EXPECT_EQ(daccopy(&off, &first), 0);
  EXPECT_EQ(ints.values(), (std::vector<int>{1, 2, 3}));
  // The first argument is the destination: copying last onto first gives {3, 2, 3}.
  EXPECT_EQ(daccopy(&first, &last), 1);
  EXPECT_EQ(ints.values(), (std::vector<int>{3, 2, 3}));
  DynArray bytes{};
  ASSERT_EQ(dnacreat(&bytes, 1), &bytes);
  ASSERT_EQ(dnaapp(&bytes, "z"), 1);
  DynArrayCursor narrow{&bytes, 0};
  EXPECT_EQ(daccopy(&narrow, &first), 0);  // 4 bytes would not fit in 1
  EXPECT_EQ(bytes.buffer[0], 'z');
  dnadest(&bytes);
}

// (x > y) - (x < y) gives -1, 0 or 1 without the overflow that x - y could hit for extreme ints.
int compareInts(const void* a, const void* b) {
  const int x = *static_cast<const int*>(a);
  const int y = *static_cast<const int*>(b);
  return (x > y) - (x < y);
}

// Adds the element to the total and returns the element, so the test can see that dcacont passes
// on the function's result.
int addToTotal(void* element, void* total) {
  *static_cast<int*>(total) += *static_cast<int*>(element);
  return *static_cast<int*>(element);
}

TEST(Cursor, CompareAndApply) {
  IntArray ints({5, 9});
  DynArrayCursor a{ints.get(), 0};
  DynArrayCursor b{ints.get(), 1};
  DynArrayCursor off{ints.get(), 2};
  EXPECT_LT(dcacomp(&a, &b, compareInts), 0);
  EXPECT_GT(dcacomp(&b, &a, compareInts), 0);
  // A cursor off the end or a null compare function yields 0, the same as equal elements.
  EXPECT_EQ(dcacomp(&a, &off, compareInts), 0);
  EXPECT_EQ(dcacomp(&a, &b, nullptr), 0);
  int total = 100;
  // Applies addToTotal to 9: it returns 9 and raises the total from 100 to 109.
  EXPECT_EQ(dcacont(&b, &total, addToTotal), 9);
  EXPECT_EQ(total, 109);
  EXPECT_EQ(dcacont(&off, &total, addToTotal), 0);
  EXPECT_EQ(total, 109);  // not called
}

// ---------------------------------------------------------------- line reading

// A temporary file holding the given bytes, read from the start.
std::unique_ptr<FILE, int (*)(FILE*)> fileWith(const std::string& content) {
  // The temporary file is closed by fclose when the pointer goes away.
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::tmpfile(), &std::fclose);
  EXPECT_NE(file, nullptr);
  EXPECT_EQ(std::fwrite(content.data(), 1, content.size(), file.get()), content.size());
  // Rewinds so that reading starts at the first written byte.
  std::rewind(file.get());
  return file;
}

struct LineRead {
  int result;
  std::string text;
};

std::vector<LineRead> readAllLines(const std::string& content) {
  auto file = fileWith(content);
  Bytes bytes;
  std::vector<LineRead> reads;
  // Reads until a call returns something other than 1, and records that last call too, since a
  // final line without a newline arrives with result 0.
  for (int result = 1; result == 1;) {
    result = sdynarray_fgets(bytes.get(), file.get());
    // Copies the buffer as a C string, so the recorded text ends at the first NUL.
    reads.push_back({result, bytes.get()->buffer});
    EXPECT_TRUE(isPowerOfTwo(bytes.get()->capacity));
  }
  return reads;
}

struct FgetsCase {
  const char* name;
  std::string content;
  std::vector<std::pair<int, std::string>> reads;
};

// Result 1 means a line ended by a newline, which is removed. The final call returns 0 with
// whatever followed the last newline, or an empty string if nothing did. The 1023-character line
// plus its NUL fills exactly 1024 bytes.
const FgetsCase kFgetsCases[] = {
    {"two lines", "abc\ndef\n", {{1, "abc"}, {1, "def"}, {0, ""}}},
    {"last line without newline", "abc\nxyz", {{1, "abc"}, {0, "xyz"}}},
    {"empty file", "", {{0, ""}}},
    {"empty line", "\n\n", {{1, ""}, {1, ""}, {0, ""}}},
    {"long line", std::string(3000, 'q') + "\nend\n",
     {{1, std::string(3000, 'q')}, {1, "end"}, {0, ""}}},
    {"chunk-sized line", std::string(1023, 'r') + "\n", {{1, std::string(1023, 'r')}, {0, ""}}},
    {"carriage return kept", "dos\r\n", {{1, "dos\r"}, {0, ""}}},
    // a NUL inside a line must neither hide its newline nor merge it with the next line
    {"embedded NUL", std::string("a\0b\nnext\n", 9), {{1, "a"}, {1, "next"}, {0, ""}}},
};

TEST(LineReader, ReadsWholeLines) {
  for (const auto& c : kFgetsCases) {
    SCOPED_TRACE(c.name);
    const auto reads = readAllLines(c.content);
    ASSERT_EQ(reads.size(), c.reads.size());
    for (std::size_t i = 0; i < reads.size(); ++i) {
      EXPECT_EQ(reads[i].result, c.reads[i].first) << "read " << i;
      EXPECT_EQ(reads[i].text, c.reads[i].second) << "read " << i;
    }
  }
}

TEST(LineReader, LongLineArrivesInOneCall) {
  auto file = fileWith(std::string(3000, 'x') + "\n");
  Bytes bytes;
  ASSERT_EQ(sdynarray_fgets(bytes.get(), file.get()), 1);
  EXPECT_EQ(std::strlen(bytes.get()->buffer), 3000u);
  // The buffer has to hold the 3000 characters and the NUL.
  EXPECT_GE(bytes.get()->capacity, 3001u);
}

TEST(LineReader, RejectsMissingArguments) {
  auto file = fileWith("abc\n");
  Bytes bytes;
  // A null array and a null file each return 0.
  EXPECT_EQ(sdynarray_fgets(nullptr, file.get()), 0);
  EXPECT_EQ(sdynarray_fgets(bytes.get(), nullptr), 0);
  SimpleDynArray destroyed{};
  // A zeroed record counts as destroyed and is refused before anything is read from the file.
  EXPECT_EQ(sdynarray_fgets(&destroyed, file.get()), 0);
  EXPECT_EQ(sdynarray_fgets(bytes.get(), file.get()), 1);  // the line was not consumed
  EXPECT_STREQ(bytes.get()->buffer, "abc");
}

}  // namespace
