// Conversions for fixed-length character and binary fields.  Every function reads its
// field through fieldLength(), which turns a null field or a negative length into an
// empty field, so no caller mistake can make a loop run past the buffers it named.
// Numbers are accumulated in unsigned arithmetic, where overflow wraps instead of
// being undefined.  Nothing here consults the C locale.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include "charconv_tables.h"
#include "orv_charconv.h"

namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

// Bytes a caller's (field, length) pair designates: 0 for a null field or a negative
// length.
std::size_t fieldLength(const char* field, int length) {
  return field && length > 0 ? static_cast<std::size_t>(length) : 0;
}

// Length of a field whose hexadecimal text (2 bytes per byte) must be counted in an int.
std::size_t hexSourceLength(const char* field, int length) {
  const std::size_t n = fieldLength(field, length);
  return n <= INT_MAX / 2 ? n : 0;
}

std::uint8_t byteAt(const char* field, std::size_t i) { return static_cast<std::uint8_t>(field[i]); }

int translate(char* destination, const char* source, int length, const orv::ByteTable& table) {
  if (!destination) return 0;
  const std::size_t n = fieldLength(source, length);
  for (std::size_t i = 0; i < n; ++i) destination[i] = static_cast<char>(table[byteAt(source, i)]);
  return static_cast<int>(n);
}

// Value of a digit in base 10 or 16 (either case), or -1.
int digitValue(char c, unsigned base) {
  if (c >= '0' && c <= '9') return c - '0';
  if (base == 16 && c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (base == 16 && c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

long fieldToLong(const char* field, int length, unsigned base) {
  const std::size_t n = fieldLength(field, length);
  unsigned long value = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const int digit = digitValue(field[i], base);
    if (digit < 0) return -1;
    value = value * base + static_cast<unsigned>(digit);
  }
  return static_cast<long>(value);  // modulo 2^64
}

}  // namespace

extern "C" int XXXXCOVA(char* destination, const char* source, int length) {
  return translate(destination, source, length, orv::kAsciiToEbcdic);
}

extern "C" int XXXXCOVB(char* destination, const char* source, int length) {
  return translate(destination, source, length, orv::kEbcdicToAscii);
}

// Works from the last byte back, so that the text may overwrite its own source.
extern "C" int XXXXCOVC(char* destination, const char* source, int length) {
  if (!destination) return 0;
  const std::size_t n = hexSourceLength(source, length);
  for (std::size_t i = n; i-- > 0;) {
    const std::uint8_t byte = byteAt(source, i);
    destination[2 * i] = kDigits[byte >> 4];
    destination[2 * i + 1] = kDigits[byte & 0x0F];
  }
  return static_cast<int>(2 * n);
}

extern "C" int BinaryField2CharString(char* destination, const char* source, int length) {
  if (!destination) return 0;
  const int written = XXXXCOVC(destination, source, length);
  destination[written] = '\0';
  return written;
}

extern "C" void CharField2BinaryField(char* destination, const char* source, int length) {
  if (!destination) return;
  const std::size_t n = fieldLength(source, length);
  for (std::size_t i = 0; i < n; i += 2) {
    const int high = Char2BinaryByte(source[i]);
    const int low = i + 1 < n ? Char2BinaryByte(source[i + 1]) : 0;
    destination[i / 2] = static_cast<char>(high << 4 | low);
  }
}

extern "C" int Char2BinaryByte(char character) { return std::max(digitValue(character, 16), 0); }

extern "C" long HexCharField2Long(const char* field, int length) { return fieldToLong(field, length, 16); }

extern "C" long DecCharField2Long(const char* field, int length) { return fieldToLong(field, length, 10); }

// The magnitude is taken in unsigned arithmetic, so the most negative long is written
// exactly.
extern "C" int Long2DecCharString(char* destination, long number) {
  if (!destination) return 0;
  unsigned long magnitude = number < 0 ? 0UL - static_cast<unsigned long>(number)
                                       : static_cast<unsigned long>(number);
  char reversed[ORV_LONG_DEC_BUFSIZE];
  std::size_t digits = 0;
  do {
    reversed[digits++] = kDigits[magnitude % 10];
    magnitude /= 10;
  } while (magnitude != 0);
  std::size_t written = 0;
  if (number < 0) destination[written++] = '-';
  while (digits > 0) destination[written++] = reversed[--digits];
  destination[written] = '\0';
  return static_cast<int>(written);
}

extern "C" int CharField2CharString(char* destination, const char* source, int length) {
  if (!destination) return 0;
  const std::size_t n = fieldLength(source, length);
  if (destination != source && n > 0) std::memmove(destination, source, n);
  if (std::memchr(destination, '\0', n)) return static_cast<int>(std::strlen(destination));
  std::size_t end = n;
  while (end > 0 && destination[end - 1] == ' ') --end;
  destination[end] = '\0';
  return static_cast<int>(end);
}

extern "C" char UpperCaseChar(char character) {
  return character >= 'a' && character <= 'z' ? static_cast<char>(character - 'a' + 'A') : character;
}

extern "C" int UpperCaseField(char* destination, const char* source, int length) {
  if (!destination) return 0;
  const std::size_t n = fieldLength(source, length);
  for (std::size_t i = 0; i < n; ++i) destination[i] = UpperCaseChar(source[i]);
  return static_cast<int>(n);
}

extern "C" int XXXXCOCB(const char* a, int lengthA, const char* b, int lengthB) {
  const std::size_t na = fieldLength(a, lengthA);
  const std::size_t nb = fieldLength(b, lengthB);
  const std::size_t common = std::min(na, nb);
  for (std::size_t i = 0; i < common; ++i)
    if (byteAt(a, i) != byteAt(b, i)) return int{byteAt(a, i)} - int{byteAt(b, i)};
  return static_cast<int>(na) - static_cast<int>(nb);
}

extern "C" unsigned short XXXXCOCA(const char* field, int length) {
  const std::size_t n = fieldLength(field, length);
  unsigned h1 = 0;
  unsigned h2 = 0;
  for (std::size_t i = 0; i < n; ++i) {
    h1 = orv::kHashT1[byteAt(field, i) ^ h1];
    h2 = orv::kHashT2[byteAt(field, i) ^ h2];
  }
  return static_cast<unsigned short>(h1 * 256 + h2);
}
