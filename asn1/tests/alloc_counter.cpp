/*
 * Replacement global operator new/delete for the asn1 tests (see alloc_counter.h).
 * Each block carries a 16-byte header with its size; delete fills the block with
 * 0xDD before handing it back to malloc.
 */
#include "alloc_counter.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Live block count, raised by counted_alloc and lowered by counted_free; the tests compare it
// before and after a piece of work, so only the difference matters.
std::atomic<long> g_blocks{0};
std::atomic<long long> g_bytes{0};
std::atomic<long long> g_peak{0};
// The user block starts this many bytes after malloc's pointer and the requested size sits in
// front of it; an offset of 16 keeps malloc's alignment up to 16 bytes.
constexpr std::size_t kHeader = 16;

void* counted_alloc(std::size_t n) {
  auto* raw = static_cast<unsigned char*>(std::malloc(n + kHeader));
  if (raw == nullptr) return nullptr;
  std::memcpy(raw, &n, sizeof n);
  ++g_blocks;
  const long long now = (g_bytes += static_cast<long long>(n));
  long long peak = g_peak.load();
  // compare_exchange_weak reloads peak whenever it fails, so the loop ends once peak is at least
  // now; with peak 100, now 120 stores 120, while now 90 leaves 100.
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
  return raw + kHeader;
}

void counted_free(void* p) {
  if (p == nullptr) return;
  auto* raw = static_cast<unsigned char*>(p) - kHeader;
  std::size_t n = 0;
  std::memcpy(&n, raw, sizeof n);
  // Only the n user bytes are poisoned with 0xDD; the header is still needed for the size, and
  // malloc gets the block back afterwards.
  std::memset(p, 0xDD, n);
  --g_blocks;
  g_bytes -= static_cast<long long>(n);
  std::free(raw);
}

// Plain new must not return null, so a malloc failure becomes bad_alloc here, while the nothrow
// forms call counted_alloc directly and pass null through.
void* must_alloc(std::size_t n) {
  void* p = counted_alloc(n);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

namespace asn1_test {

AllocStats alloc_stats() { return AllocStats{g_blocks.load(), g_bytes.load()}; }
void reset_alloc_peak() { g_peak = g_bytes.load(); }
long long alloc_peak_bytes() { return g_peak.load(); }

}  // namespace asn1_test

void* operator new(std::size_t n) { return must_alloc(n); }
void* operator new[](std::size_t n) { return must_alloc(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return counted_alloc(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return counted_alloc(n); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
// The size given to sized delete is ignored; the size stored in the header is what gets
// subtracted.
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { counted_free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { counted_free(p); }
