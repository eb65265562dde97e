// ber2tree_message.cpp: libFuzzer target of the BER decoder on "MessageV1".
//
// Any octets go to ber2tree as a received datagram would; what it accepts is
// printed and encoded again (fuzz::Exercise). Sanitizers and the leak
// checker catch reads outside the input, undefined behaviour and lost memory.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ber_codec.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::LoadToolkit();
  // A copy of exactly `size` octets, so that a read past the input is one
  // past a heap block of its own.
  std::vector<char> octets(data, data + size);
  const buf_pair ber{static_cast<int32_t>(size), octets.data()};
  ValueNode* tree = nullptr;
  if (ber2tree(&ber, "RFC1157-SNMP", "MessageV1", &tree) == 0) fuzz::Exercise(tree);
  return 0;
}
