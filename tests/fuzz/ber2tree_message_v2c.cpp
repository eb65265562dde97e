// ber2tree_message_v2c.cpp: libFuzzer target of the BER decoder on
// "MessageV2c", the SNMP version 2c message (get-bulk requests, responses
// with exceptions and Counter64 values, snmpV2-traps, informs), beside
// ber2tree_message on the version 1 message.
//
// Any octets go to ber2tree as a received datagram would; what it accepts is
// printed and encoded again (fuzz::DecodeAndExercise). The seeds are
// datagrams of net-snmp's snmpd, snmptrap, snmpinform and snmptrapd.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::DecodeAndExercise(data, size, "SNMPv2c-Message", "MessageV2c");
  return 0;
}
