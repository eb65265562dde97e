/*
 * utc2str and gtime2str: a row per BER time form with its display text, and rows
 * that are not convertible, for which the input pointer itself must come back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "value_print.h"

namespace {

struct TimeRow {
  const char* ber;
  const char* display;  // null: not convertible, the input comes back
};

void check(char* (*convert)(const char*, int32_t), const TimeRow& row) {
  SCOPED_TRACE(row.ber);
  const int32_t length = static_cast<int32_t>(std::strlen(row.ber));
  char* shown = convert(row.ber, length);
  if (row.display == nullptr) {
    EXPECT_EQ(shown, row.ber);
    return;
  }
  ASSERT_NE(shown, nullptr);
  ASSERT_NE(shown, row.ber);
  EXPECT_STREQ(shown, row.display);
  std::free(shown);
}

const TimeRow kUtcRows[] = {
    {"990131120000Z", "1999/01/31-12:00:00Z"},
    {"9901311200Z", "1999/01/31-12:00:00Z"},
    {"491231235959Z", "2049/12/31-23:59:59Z"},
    {"500101000000Z", "1950/01/01-00:00:00Z"},
    {"000101000000Z", "2000/01/01-00:00:00Z"},
    {"990131120000+0130", "1999/01/31-12:00:00+01:30"},
    {"9901311200-0500", "1999/01/31-12:00:00-05:00"},
    {"990131120000", nullptr},         // no zone
    {"9901311200", nullptr},           // no zone
    {"99013112Z", nullptr},            // minutes missing
    {"99013112000Z", nullptr},         // odd number of digits
    {"990131120000+01", nullptr},      // offset without minutes
    {"990131120000+01:30", nullptr},   // display form, not BER
    {"9901311200a0Z", nullptr},
    {"990131120000ZZ", nullptr},
    {"19990131120000Z", nullptr},      // a GeneralizedTime
    {"", nullptr},
};

const TimeRow kGeneralizedRows[] = {
    {"19990131120000Z", "1999/01/31-12:00:00Z"},
    {"19990131120000", "1999/01/31-12:00:00"},
    {"19990131120000.5Z", "1999/01/31-12:00:00.5Z"},
    {"19990131120000,5Z", "1999/01/31-12:00:00,5Z"},
    {"19990131120000.0", "1999/01/31-12:00:00.0"},
    {"19990131120000+0100", "1999/01/31-12:00:00+01:00"},
    {"19990131120000.9-1130", "1999/01/31-12:00:00.9-11:30"},
    {"19990131120000.25Z", nullptr},   // more fraction digits than the display holds
    {"19990131120000.Z", nullptr},     // separator without a digit
    {"199901311200Z", nullptr},        // seconds missing
    {"990131120000Z", nullptr},        // a UTCTime
    {"19990131120000z", nullptr},
    {"19990131120000+1", nullptr},
    {"", nullptr},
};

TEST(TimeDisplay, UtcTime) {
  for (const TimeRow& row : kUtcRows) check(utc2str, row);
}

TEST(TimeDisplay, GeneralizedTime) {
  for (const TimeRow& row : kGeneralizedRows) check(gtime2str, row);
}

TEST(TimeDisplay, LengthBoundsTheText) {
  // Only the first 13 characters are the time; the rest is not read.
  const char text[] = "990131120000Zjunk";
  char* shown = utc2str(text, 13);
  ASSERT_NE(shown, text);
  EXPECT_STREQ(shown, "1999/01/31-12:00:00Z");
  std::free(shown);
  EXPECT_EQ(utc2str(nullptr, 5), nullptr);
  EXPECT_EQ(gtime2str(text, -1), text);
}

}  // namespace
