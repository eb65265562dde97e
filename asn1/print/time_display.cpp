/*
 * Time display forms of the printer: the BER texts of UTCTime ("9901311200Z",
 * "990131120000-0500") and GeneralizedTime ("19990131120000.5Z") become
 * "1999/01/31-12:00:00Z" and "1999/01/31-12:00:00.5Z", the forms the value
 * notation parser reads back (X.680 clauses 42 and 43 for the BER side).
 * Only the shape is checked (digits where digits belong); a text of another shape,
 * or a GeneralizedTime with more fraction digits than the display carries, is left
 * for the caller to print as stored.  UTCTime years 50..99 are 19YY, 00..49 20YY.
 */
#include <cstdlib>
#include <cstring>

#include "print_internal.h"
#include "value_print.h"

namespace vnprint {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool all_digits(std::string_view s) {
  for (const char c : s)
    if (!is_digit(c)) return false;
  return true;
}

// "YYYY/MM/DD-hh:mm:ss" from the year text and the digits that follow it
// (MMDDhhmm and optionally ss; missing seconds are 00).
std::string date_and_time(std::string_view year, std::string_view rest) {
  std::string out(year);
  out += '/';
  out += rest.substr(0, 2);
  out += '/';
  out += rest.substr(2, 2);
  out += '-';
  out += rest.substr(4, 2);
  out += ':';
  out += rest.substr(6, 2);
  out += ':';
  out += rest.size() >= 10 ? rest.substr(8, 2) : std::string_view("00");
  return out;
}

// "Z" stays "Z"; "+hhmm" / "-hhmm" becomes "+hh:mm" / "-hh:mm".  An empty zone is
// accepted only when the caller allows it (GeneralizedTime local time).
std::optional<std::string> zone_display(std::string_view zone, bool empty_allowed) {
  if (zone.empty()) return empty_allowed ? std::optional<std::string>("") : std::nullopt;
  if (zone == "Z") return std::string("Z");
  const bool signed_offset = zone.size() == 5 && (zone[0] == '+' || zone[0] == '-') && all_digits(zone.substr(1));
  if (!signed_offset) return std::nullopt;
  std::string out(zone.substr(0, 3));
  out += ':';
  out += zone.substr(3, 2);
  return out;
}

// Length of the leading run of digits.
std::size_t digit_run(std::string_view s) {
  std::size_t n = 0;
  while (n < s.size() && is_digit(s[n])) ++n;
  return n;
}

char* c_copy(const std::string& s) {
  char* out = static_cast<char*>(std::malloc(s.size() + 1));
  if (out != nullptr) std::memcpy(out, s.c_str(), s.size() + 1);
  return out;
}

// Shared body of utc2str / gtime2str: the display text in malloc'd memory, the
// input itself when it is not convertible, null when memory runs out.
char* display_or_input(const char* text, int32_t length,
                       std::optional<std::string> (*convert)(std::string_view)) {
  if (text == nullptr || length <= 0) return const_cast<char*>(text);
  try {
    const std::optional<std::string> shown = convert(std::string_view(text, strnlen(text, static_cast<std::size_t>(length))));
    return shown ? c_copy(*shown) : const_cast<char*>(text);
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

std::optional<std::string> utc_display(std::string_view ber) {
  const std::size_t digits = digit_run(ber);
  if (digits != 10 && digits != 12) return std::nullopt;  // YYMMDDhhmm[ss]
  const std::optional<std::string> zone = zone_display(ber.substr(digits), false);
  if (!zone) return std::nullopt;
  const int yy = (ber[0] - '0') * 10 + (ber[1] - '0');
  const std::string year = std::to_string(yy < 50 ? 2000 + yy : 1900 + yy);
  return date_and_time(year, ber.substr(2, digits - 2)) + *zone;
}

std::optional<std::string> gtime_display(std::string_view ber) {
  if (digit_run(ber) != 14) return std::nullopt;  // YYYYMMDDhhmmss
  std::string_view rest = ber.substr(14);
  std::string fraction;
  if (!rest.empty() && (rest[0] == '.' || rest[0] == ',')) {
    if (digit_run(rest.substr(1)) != 1) return std::nullopt;  // the display holds one digit
    fraction = std::string(rest.substr(0, 2));
    rest.remove_prefix(2);
  }
  const std::optional<std::string> zone = zone_display(rest, true);
  if (!zone) return std::nullopt;
  return date_and_time(ber.substr(0, 4), ber.substr(4, 10)) + fraction + *zone;
}

}  // namespace vnprint

extern "C" char* utc2str(const char* text, int32_t length) {
  return vnprint::display_or_input(text, length, vnprint::utc_display);
}

extern "C" char* gtime2str(const char* text, int32_t length) {
  return vnprint::display_or_input(text, length, vnprint::gtime_display);
}
