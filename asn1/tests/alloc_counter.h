/*
 * Allocation accounting for leak tests: this test program replaces the global
 * operator new/delete (which the library's C++ allocations bind to), counts live
 * blocks and bytes, records the peak, and poisons released memory so that a read of
 * freed memory shows up as garbage instead of stale but plausible data.
 * malloc/free are not counted.
 */
#ifndef PARLANE_ASN1_ALLOC_COUNTER_H
#define PARLANE_ASN1_ALLOC_COUNTER_H

#include <cstddef>

namespace asn1_test {

struct AllocStats {
  long live_blocks;
  long long live_bytes;
};

AllocStats alloc_stats();
// Restarts the peak at the current live byte count.
void reset_alloc_peak();
// Highest live byte count since the last reset.
long long alloc_peak_bytes();

}  // namespace asn1_test

#endif
