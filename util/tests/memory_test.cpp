// Tests of the out-of-memory paths: each case runs in a fresh child process whose
// address space is capped just above what it already uses, so that the large
// allocation under test fails for real.  The child reports the first broken
// expectation on stderr and exits 1; the parent expects exit status 0.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <unistd.h>
#include <vector>

#include "orv_hash.h"

namespace {

constexpr unsigned kBig = 4u << 20;  // element size whose copies need fresh address space

// Caps the address space at its current size plus `headroom` bytes.
void capAddressSpace(unsigned long headroom) {
  std::ifstream statm("/proc/self/statm");
  unsigned long pages = 0;
  statm >> pages;
  const rlimit limit{pages * sysconf(_SC_PAGESIZE) + headroom, RLIM_INFINITY};
  if (setrlimit(RLIMIT_AS, &limit) != 0) std::perror("setrlimit");
}

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "FAIL: %s\n", what);
  std::_Exit(1);
}

int compareFirstLong(const void* a, const void* b) {
  long x = 0, y = 0;
  std::memcpy(&x, a, sizeof x);
  std::memcpy(&y, b, sizeof y);
  return (x > y) - (x < y);
}
unsigned firstByte(unsigned, const void* e) { return *static_cast<const unsigned char*>(e); }

// A big element whose first long is `key`.
std::vector<char> bigElement(long key) {
  std::vector<char> element(kBig, 'x');
  std::memcpy(element.data(), &key, sizeof key);
  return element;
}

class Memory : public testing::Test {
 protected:
  void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer reserves terabytes of shadow address space up front, so
    // an address-space cap makes its own bookkeeping fail before ours does.
    GTEST_SKIP() << "address-space caps cannot work under AddressSanitizer";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  }
};

void byteArrayKeepsItsBufferWhenGrowthFails() {
  SimpleDynArray array{};
  check(sdacreat(&array) == &array, "create");
  check(sdawrit(&array, "keep", 0, 4) == 1, "small write");
  char* before = array.buffer;
  capAddressSpace(1 << 20);
  check(sdawrit(&array, "x", 1u << 30, 1) == 0, "2 GiB write must fail");
  check(array.buffer == before && array.capacity == 4, "array unchanged");
  check(std::memcmp(array.buffer, "keep", 4) == 0, "contents kept");
  check(sdawrit(&array, "!", 4, 1) == 1 && array.capacity == 8, "still usable");
  std::_Exit(0);
}

TEST_F(Memory, ByteArrayKeepsItsBufferWhenGrowthFails) {
  EXPECT_EXIT(byteArrayKeepsItsBufferWhenGrowthFails(), testing::ExitedWithCode(0), "");
}

void hashTableReportsNoMemory() {
  const auto first = bigElement(1);
  HashRecord* table = h_create(kBig, 4, firstByte, compareFirstLong);
  check(table != nullptr, "create");
  table->options = ORV_HASH_PLAIN;
  check(h_add(table, first.data()) == 1, "first add");
  HashRecord* other = h_create(kBig, 5, firstByte, compareFirstLong);
  check(other != nullptr && h_add(other, first.data()) == 1, "second table");
  const auto second = bigElement(2);
  capAddressSpace(1 << 20);

  hash_errno = 0;
  check(h_create(4, 1u << 30, firstByte, compareFirstLong) == nullptr, "huge bucket array");
  check(hash_errno == ORV_ERR_NO_MEMORY, "h_create sets 101");
  hash_errno = 0;
  check(h_resze(table, 1u << 30) == 0 && hash_errno == ORV_ERR_NO_MEMORY, "h_resze 101");
  check(table->bucketCount == 4 && h_length(table) == 1, "table unchanged by failed resize");
  check(h_search(table, first.data()) != nullptr, "element still found");
  hash_errno = 0;
  check(hash_dup(table) == nullptr && hash_errno == ORV_ERR_NO_MEMORY, "hash_dup 101");
  hash_errno = 0;
  check(hash_equal(table, other) == 0 && hash_errno == ORV_ERR_NO_MEMORY, "hash_equal 101");
  hash_errno = 0;
  check(h_add(table, second.data()) == 0 && hash_errno == ORV_ERR_NO_MEMORY, "h_add 101");
  check(h_length(table) == 1, "count unchanged by failed add");
  std::_Exit(0);
}

TEST_F(Memory, HashTableReportsNoMemory) {
  EXPECT_EXIT(hashTableReportsNoMemory(), testing::ExitedWithCode(0), "");
}

void heapReportsNoMemory() {
  const auto element = bigElement(1);
  HeapRecord* heap = hp_create(kBig, compareFirstLong);
  check(heap != nullptr && hp_add(heap, element.data()) == 1, "create and add");
  HeapRecord* other = heap_dup(heap);
  check(other != nullptr, "dup before the cap");
  const auto second = bigElement(2);
  capAddressSpace(1 << 20);

  heapsrch_errno = 0;
  check(heap_dup(heap) == nullptr && heapsrch_errno == ORV_ERR_NO_MEMORY, "heap_dup 101");
  heapsrch_errno = 0;
  check(heap_equal(heap, other) == 0 && heapsrch_errno == ORV_ERR_NO_MEMORY, "heap_equal 101");
  heapsrch_errno = 0;
  check(hp_add(heap, second.data()) == 0 && heapsrch_errno == ORV_ERR_NO_MEMORY, "hp_add 101");
  check(hp_length(heap) == 1 && hp_search(heap, element.data()) != nullptr, "heap unchanged");
  std::_Exit(0);
}

TEST_F(Memory, HeapReportsNoMemory) {
  EXPECT_EXIT(heapReportsNoMemory(), testing::ExitedWithCode(0), "");
}

}  // namespace
