/*
 * Time values: the display form "YYYY/MM/DD-hh:mm:ss" (with an optional fraction
 * digit, "Z" or "+hh:mm" offset) to the BER texts of UTCTime (X.680 43:
 * "YYMMDDhhmmssZ" or "...+hhmm") and GeneralizedTime (X.680 42: "YYYYMMDDhhmmss[.f]"
 * then "Z", an offset or nothing).  Fields are checked for range, days against the
 * month (leap years included).  UTCTime carries no fraction and needs a zone; its
 * two-digit year is only unambiguous for 1950 to 2049, the window the printer reads
 * back, so other years are refused rather than silently changed.
 */
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "parse_internal.h"

namespace {

struct DisplayTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  char fraction_separator = 0;  // 0: no fraction
  char fraction = 0;
  char zone = 0;  // 0 none, 'Z', '+' or '-'
  int zone_hour = 0, zone_minute = 0;
};

std::optional<int> digits(std::string_view s, std::size_t at, std::size_t count) {
  if (at + count > s.size()) return std::nullopt;
  int v = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

bool is_leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap(year) ? 29 : kDays[month - 1];
}

// The 19 characters "YYYY/MM/DD-hh:mm:ss".
bool read_date_time(std::string_view s, DisplayTime& t) {
  if (s.size() < 19 || s[4] != '/' || s[7] != '/' || s[10] != '-' || s[13] != ':' || s[16] != ':') return false;
  const auto y = digits(s, 0, 4), mo = digits(s, 5, 2), d = digits(s, 8, 2);
  const auto h = digits(s, 11, 2), mi = digits(s, 14, 2), se = digits(s, 17, 2);
  if (!y || !mo || !d || !h || !mi || !se) return false;
  if (*mo < 1 || *mo > 12 || *d < 1 || *d > days_in_month(*y, *mo) || *h > 23 || *mi > 59 || *se > 59) return false;
  t.year = *y;
  t.month = *mo;
  t.day = *d;
  t.hour = *h;
  t.minute = *mi;
  t.second = *se;
  return true;
}

// "+hh:mm" or "-hh:mm" exactly.
bool read_offset(std::string_view s, DisplayTime& t) {
  if (s.size() != 6 || (s[0] != '+' && s[0] != '-') || s[3] != ':') return false;
  const auto h = digits(s, 1, 2), m = digits(s, 4, 2);
  if (!h || !m || *h > 23 || *m > 59) return false;
  t.zone = s[0];
  t.zone_hour = *h;
  t.zone_minute = *m;
  return true;
}

// The whole display form; total lengths 19, 20, 21, 22, 25 and 27.
std::optional<DisplayTime> read_display(const char* text, int32_t length) {
  if (text == nullptr || length < 19) return std::nullopt;
  const std::string_view s(text, static_cast<std::size_t>(length));
  DisplayTime t;
  if (!read_date_time(s, t)) return std::nullopt;
  std::string_view rest = s.substr(19);
  if (rest.size() >= 2 && (rest[0] == '.' || rest[0] == ',') && rest[1] >= '0' && rest[1] <= '9') {
    t.fraction_separator = rest[0];
    t.fraction = rest[1];
    rest.remove_prefix(2);
  }
  if (rest.empty()) return t;
  if (rest == "Z") {
    t.zone = 'Z';
    return t;
  }
  if (read_offset(rest, t)) return t;
  return std::nullopt;
}

std::string two(int v) {
  const int n = v % 100;
  return {static_cast<char>('0' + n / 10), static_cast<char>('0' + n % 10)};
}

std::string zone_text(const DisplayTime& t) {
  if (t.zone == 'Z') return "Z";
  if (t.zone == 0) return "";
  return std::string(1, t.zone) + two(t.zone_hour) + two(t.zone_minute);
}

std::string clock_text(const DisplayTime& t) {
  return two(t.month) + two(t.day) + two(t.hour) + two(t.minute) + two(t.second);
}

char* invalid(const char* text) { return const_cast<char*>(text); }

}  // namespace

extern "C" {

char* str2utc(const char* text, int32_t length) {
  const auto t = read_display(text, length);
  if (!t || t->zone == 0 || t->fraction_separator != 0 || t->year < 1950 || t->year > 2049) return invalid(text);
  return vnparse::malloc_copy(two(t->year) + clock_text(*t) + zone_text(*t));
}

char* str2gtime(const char* text, int32_t length) {
  const auto t = read_display(text, length);
  if (!t) return invalid(text);
  std::string out = two(t->year / 100) + two(t->year) + clock_text(*t);
  if (t->fraction_separator != 0) {
    out.push_back(t->fraction_separator);
    out.push_back(t->fraction);
  }
  return vnparse::malloc_copy(out + zone_text(*t));
}

}  // extern "C"
