// oidtext.h: private text helpers of the OID tree sources.
//
// Bounded copies into caller buffers (a result that does not fit is refused,
// never written past the end), the proxy's console log line and decimal
// parsing that rejects anything but a whole number in range.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace oidtree_detail {

// Copies text and a NUL into out when they fit in capacity bytes and returns
// true; otherwise leaves out empty (when capacity > 0) and returns false.
inline bool CopyOut(std::string_view text, char* out, size_t capacity) {
  if (out == nullptr || capacity == 0) return false;
  if (text.size() >= capacity) {
    out[0] = '\0';
    return false;
  }
  if (!text.empty()) std::memcpy(out, text.data(), text.size());
  out[text.size()] = '\0';
  return true;
}

// Parses the whole of text as a decimal integer of type T (an optional
// leading '-' included); false for empty text, other characters or a value
// out of T's range.
template <typename T>
bool ParseDecimal(std::string_view text, T* value) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, *value);
  return ec == std::errc() && ptr == end;
}

// Writes one console log line in the proxy's format to standard output
// (Proxy::WriteLogEntry).
void LogLine(std::string_view message);

}  // namespace oidtree_detail
