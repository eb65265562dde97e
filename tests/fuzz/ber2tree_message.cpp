// ber2tree_message.cpp: libFuzzer target of the BER decoder on "MessageV1".
//
// Any octets go to ber2tree as a received datagram would; what it accepts is
// printed and encoded again (fuzz::DecodeAndExercise). Sanitizers and the
// leak checker catch reads outside the input, undefined behaviour and lost
// memory.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::DecodeAndExercise(data, size, "RFC1157-SNMP", "MessageV1");
  return 0;
}
