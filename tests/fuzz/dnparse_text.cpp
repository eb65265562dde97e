// dnparse_text.cpp: libFuzzer target of the distinguished name short form.
//
// Any bytes go to dnparse as the value of a token (no terminator: it must
// stop at the given length). A value beginning with "&" goes through a MIB
// variable resolver that hands back the rest of the input, or nothing when
// that rest is empty. Each accepted name's value notation is then turned back
// into the short form in place by dn2str, which must not run past the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dn_string.h"
#include "fuzz_support.h"

namespace {

char* ResolveRest(void* /*context*/, const char* value, int32_t length) {
  if (length <= 1) return nullptr;
  char* copy = static_cast<char*>(std::malloc(static_cast<size_t>(length)));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, value + 1, static_cast<size_t>(length) - 1);
  copy[length - 1] = '\0';
  return copy;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::LoadToolkit();
  if (size > 4096) return 0;
  std::vector<char> text(data, data + size);
  Token token{};
  token.value = text.data();
  token.value_length = static_cast<int32_t>(size);
  token.has_value = 1;
  ParseContext context{};
  context.mib_resolver = ResolveRest;
  char* out = nullptr;
  if (dnparse(&token, &context, &out) == 0) {
    // Exactly the written text, so that a read past its end is one past a
    // heap block of its own.
    std::vector<char> written(out, out + std::strlen(out) + 1);
    std::free(out);
    int32_t length = 0;
    dn2str(written.data(), &length);
    if (length < 0 || static_cast<size_t>(length) >= written.size()) std::abort();
  } else if (out != nullptr) {
    std::abort();  // a failure must not hand out a text
  }
  return 0;
}
