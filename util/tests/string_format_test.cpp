// orv::FormatString and orv::FormatStringV: the whole text at any length,
// nothing for an empty text or one vsnprintf cannot encode.
#include "StringFormat.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <string>

namespace {

// Passes its arguments on as a va_list, as a logging function does.
[[gnu::format(printf, 1, 2)]] std::string ThroughVaList(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = orv::FormatStringV(format, args);
  va_end(args);
  return text;
}

TEST(FormatString, WritesTheWholeText) {
  const std::string long1(4095, 'x');
  const std::string long2(70000, 'y');
  struct Row {
    std::string got;
    std::string want;
  };
  const Row rows[] = {
      {orv::FormatString("%s", ""), ""},
      {orv::FormatString("plain"), "plain"},
      {orv::FormatString("[%2.2d/%2.2d] %s:%d", 7, 12, "agent", 161), "[07/12] agent:161"},
      {orv::FormatString("%-6s|%3d|%c", "ab", 5, 'z'), "ab    |  5|z"},
      {orv::FormatString("%s!", long1.c_str()), long1 + "!"},
      {orv::FormatString("<%s>", long2.c_str()), "<" + long2 + ">"},
      {ThroughVaList("%s=%ld", "count", 42L), "count=42"},
      {ThroughVaList("%s", long2.c_str()), long2},
      {ThroughVaList("%s", ""), ""},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.got, row.want);
  }
}

TEST(FormatString, IsEmptyWhenTheTextCannotBeEncoded) {
  // In the "C" locale a wide character outside ASCII has no multibyte form.
  EXPECT_EQ(orv::FormatString("a%lsb", L"\u00e9"), "");
  EXPECT_EQ(ThroughVaList("a%lsb", L"\u00e9"), "");
}

}  // namespace
