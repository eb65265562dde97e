// fuzz_support.h: what every fuzz target of the ASN.1 toolkit shares.
//
// The toolkit is loaded once per process with the syntax metadata named by
// the environment variable PARLANE_FUZZ_DAT (snmp.dat of the runtime
// directory); error reports go to /dev/null instead of standard error, so a
// run prints only libFuzzer's own lines and any sanitizer report.
#pragma once

#include <cstddef>
#include <cstdint>

#include "value_node.h"

namespace fuzz {

// Loads the metadata the first time; aborts when it cannot (a fuzz run
// without its types would test nothing).
void LoadToolkit();

// Prints and re-encodes a decoded or parsed tree, then releases it: both
// must succeed for any tree the toolkit hands out.
void Exercise(ValueNode* tree);

// Decodes size octets as BER of module.type, as a received datagram, and
// exercises what the decoder accepts.
void DecodeAndExercise(const uint8_t* data, size_t size, const char* module, const char* type);

}  // namespace fuzz
