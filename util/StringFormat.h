// StringFormat.h: printf-style formatting into a std::string.
//
// Header-only, so that any part of the tree can use it by adding util/ to
// its include directories, without linking liborv. vsnprintf measures the
// text first and then writes it into a string of exactly that size, so no
// text is ever cut at a fixed buffer length.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <string>

namespace orv {

// The text of format with args; empty when it is empty or vsnprintf reports
// an encoding error. args is used as vsnprintf uses it (the caller ends it).
[[gnu::format(printf, 1, 0)]] inline std::string FormatStringV(const char* format, va_list args) {
  va_list measure;
  va_copy(measure, args);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (length <= 0) return {};
  std::string text(static_cast<std::size_t>(length), '\0');
  // The terminating zero lands on the string's own terminator.
  std::vsnprintf(text.data(), text.size() + 1, format, args);
  return text;
}

// The same with the arguments given directly.
[[gnu::format(printf, 1, 2)]] inline std::string FormatString(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = FormatStringV(format, args);
  va_end(args);
  return text;
}

}  // namespace orv
