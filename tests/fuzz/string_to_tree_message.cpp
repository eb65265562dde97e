// string_to_tree_message.cpp: libFuzzer target of the value notation parser
// on "MessageV1".
//
// Any bytes go to string_to_tree as the text of a message (no terminator:
// the parser must stop at the given length); what it accepts is printed and
// encoded (fuzz::Exercise).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "vn_parse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::LoadToolkit();
  std::vector<char> text(data, data + size);
  const buf_pair in{static_cast<int32_t>(size), text.data()};
  int error = 0;
  fuzz::Exercise(string_to_tree(&in, "RFC1157-SNMP", "MessageV1", &error));
  return 0;
}
