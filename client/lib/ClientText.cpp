// Text helpers of the client library (see ClientText.h).
//
// Escaping works on bytes, not characters, and ignores the locale: a byte is
// either one of the kept ASCII characters or written as %XX.
#include "ClientText.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

char* CopyText(const char* s) {
  // Null gives null. Otherwise the copy comes from new[], and its owner frees it with delete[].
  if (s == nullptr) return nullptr;
  std::size_t length = std::strlen(s);
  char* copy = new char[length + 1];
  std::memcpy(copy, s, length + 1);
  return copy;
}

namespace {

bool IsKeptInQuery(unsigned char c) {
  // Only digits, ASCII letters, '=', ';' and '.' pass through unchanged; '&', '?', '%' and spaces
  // are escaped.
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '=' || c == ';' ||
         c == '.';
}

}  // namespace

std::string EscapeQueryText(std::string_view text) {
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  std::string out;
  // Three output bytes per input byte is the worst case, when every byte is escaped.
  out.reserve(text.size() * 3);
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (IsKeptInQuery(c)) {
      out += ch;
      continue;
    }
    out += '%';
    // The high nibble comes first: a space (0x20) becomes "%20".
    out += kHexDigits[c >> 4];
    out += kHexDigits[c & 0x0F];
  }
  return out;
}

std::string EncodeBase64(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    unsigned group = 0;
    for (std::size_t k = 0; k < 3; ++k) {
      group = (group << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
    }
    // "Ma" gives n = 2 and group 0x4D6100. Indices k = 0 to 2 yield "TWE", and k = 3 becomes '=',
    // so the result is "TWE=".
    for (std::size_t k = 0; k < 4; ++k) out += k <= n ? kAlphabet[(group >> (18 - 6 * k)) & 0x3F] : '=';
  }
  return out;
}

std::optional<int> LeadingNumber(const char* text) {
  if (text == nullptr) return std::nullopt;
  // errno is cleared first so that an ERANGE left over from an earlier call is not mistaken for
  // overflow. Leading spaces are skipped, "42abc" gives 42, and "abc" gives nullopt.
  errno = 0;
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  if (end == text || errno == ERANGE || value < INT_MIN || value > INT_MAX) return std::nullopt;
  return static_cast<int>(value);
}
