/*
 * Invoke identifier bookkeeping: one bit per identifier in a bitmap the caller owns
 * (the MIB API keeps one per connection).  Reserving searches from the identifier
 * asked for, going round once, so identifiers are handed out in rising order and
 * reused only after the table has wrapped: a late reply to an old request is then
 * unlikely to meet a new request under the same number.  O(table size) at worst.
 */
#include <cstddef>

#include "mibsupport.h"

namespace {

bool in_table(int tableSize, int id) { return id >= 0 && id < tableSize; }

unsigned char& byte_of(unsigned char* bitmap, int id) {
  return bitmap[static_cast<std::size_t>(id) / 8];
}

unsigned char bit_of(int id) { return static_cast<unsigned char>(1u << (id % 8)); }

}  // namespace

extern "C" {

unsigned ReserveInvoke(unsigned char* bitmap, int tableSize, int wanted, int* reserved) {
  if (bitmap == nullptr || reserved == nullptr || tableSize < 1) return MIB_INVOKE_TABLE_FULL;
  const int start = in_table(tableSize, wanted) ? wanted : 0;
  for (int k = 0; k < tableSize; ++k) {
    const int id = static_cast<int>((static_cast<long>(start) + k) % tableSize);
    unsigned char& b = byte_of(bitmap, id);
    if ((b & bit_of(id)) != 0) continue;
    b = static_cast<unsigned char>(b | bit_of(id));
    *reserved = id;
    return 0;
  }
  return MIB_INVOKE_TABLE_FULL;
}

int ClearInvoke(unsigned char* bitmap, int tableSize, int id) {
  if (bitmap == nullptr || !in_table(tableSize, id)) return 0;
  unsigned char& b = byte_of(bitmap, id);
  if ((b & bit_of(id)) == 0) return 0;
  b = static_cast<unsigned char>(b & ~bit_of(id));
  return 1;
}

}  // extern "C"
