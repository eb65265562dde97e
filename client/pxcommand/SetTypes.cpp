// Type letters and names of pxset, and the hexadecimal and decimal string
// forms (see SetTypes.h). One table holds every spelling, so that the letters,
// the names and the messages that list them cannot drift apart.
#include "SetTypes.h"

#include <cctype>
#include <stdexcept>

namespace {

// A row is found by its letter in ReadSetType's first loop and by its name in its last. "x" and
// "d" share the name "String" and differ only in encoding, so they can be reached only by their
// letters.
struct TypeSpelling {
  const char* letter;  // snmpset's letter, or "" when it has none
  const char* name;    // the set service's name, or "" for "="
  SetType::Encoding encoding;
};

// Order matters: ReadSetType returns the first row that matches. For the name "String", the
// text-encoded "s" row is the one returned.
constexpr TypeSpelling kSpellings[] = {
    {"i", "Integer", SetType::Encoding::kText},
    {"u", "Gauge", SetType::Encoding::kText},
    {"c", "Counter", SetType::Encoding::kText},
    {"t", "TimeTicks", SetType::Encoding::kText},
    {"a", "IP Address", SetType::Encoding::kText},
    {"o", "Object Identifier", SetType::Encoding::kText},
    {"s", "String", SetType::Encoding::kText},
    {"x", "String", SetType::Encoding::kHex},
    {"d", "String", SetType::Encoding::kDecimal},
    {"=", "", SetType::Encoding::kText},
    {"", "Arbitrary", SetType::Encoding::kText},
};

// snmpset's letters for what SNMP version 1 cannot carry, with the reason.
struct RefusedLetter {
  const char* letter;
  const char* reason;
};

// These letters are looked up after kSpellings. IsTypeLetter counts them as type words, so "F 1.5"
// is refused as a type rather than read as a value.
constexpr RefusedLetter kRefused[] = {
    {"b", "BITS values are not supported: give the bytes in hexadecimal with x"},
    {"n", "a NULL value cannot be set"},
    {"U", "64-bit values do not exist in SNMP version 1"},
    {"I", "64-bit values do not exist in SNMP version 1"},
    {"F", "floating point values do not exist in SNMP version 1"},
    {"D", "floating point values do not exist in SNMP version 1"},
};

// A type name folded for comparison: lower case, without ' ', '+', '-', '_'.
std::string Folded(std::string_view text) {
  // For example, "IP Address" folds to "ipaddress" and "Object-Identifier" folds to
  // "objectidentifier".
  std::string folded;
  for (char c : text) {
    if (c == ' ' || c == '+' || c == '-' || c == '_') continue;
    // The cast to unsigned char keeps std::tolower away from negative char values, which it does
    // not accept.
    folded += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return folded;
}

// Produces "one of i, u, c, t, a, o, s, x, d, = or a type name: Integer, Gauge, ...". "String"
// appears three times in the table but is listed once.
std::string KnownSpellings() {
  std::string letters;
  std::string names;
  for (const TypeSpelling& s : kSpellings) {
    if (*s.letter != '\0') letters += std::string(letters.empty() ? "" : ", ") + s.letter;
    if (*s.name != '\0' && names.find(s.name) == std::string::npos) {
      names += std::string(names.empty() ? "" : ", ") + s.name;
    }
  }
  return "one of " + letters + " or a type name: " + names;
}

// Returns 0 to 15, with either case accepted ('B' gives 11), or -1 for any other character.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Pairs of hexadecimal digits, blanks allowed between pairs, "0x" in front.
std::string BytesOfHex(const std::string& value) {
  std::string_view digits = value;
  // The prefix is stripped only at the very start, so "41 0x42" fails on the 'x'.
  if (digits.size() >= 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits.remove_prefix(2);
  std::string bytes;
  for (std::size_t i = 0; i < digits.size();) {
    if (IsBlank(digits[i])) {
      ++i;
      continue;
    }
    // Each pair is read as two adjacent characters, so a blank is skipped only between pairs. In
    // "4 1" the blank becomes the low digit and fails, and an odd last digit gets -1.
    int high = HexDigit(digits[i]);
    int low = i + 1 < digits.size() ? HexDigit(digits[i + 1]) : -1;
    if (high < 0 || low < 0) {
      throw std::invalid_argument("'" + value + "' is not a hexadecimal string (x): give pairs of digits, as '41 42'");
    }
    // For example, "41 42" gives 0x41 and 0x42, that is "AB".
    bytes += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return bytes;
}

// Numbers 0 to 255 separated by '.' or blanks.
std::string BytesOfDecimal(const std::string& value) {
  // Built once and thrown from each rejection below.
  const std::invalid_argument bad("'" + value + "' is not a decimal string (d): give numbers 0 to 255, as '65.66'");
  std::string bytes;
  std::size_t i = 0;
  while (i < value.size()) {
    // A '.' is skipped only after a byte has been read, so a leading "." falls through to the
    // number read and fails there. Repeated separators, as in "65..66", are all skipped.
    if (IsBlank(value[i]) || (value[i] == '.' && !bytes.empty())) {
      ++i;
      continue;
    }
    int number = 0;
    std::size_t start = i;
    // At most three digits are taken. "1000" reads 100 and then stops on a '0' that is neither
    // blank nor '.', which the test below rejects.
    while (i < value.size() && std::isdigit(static_cast<unsigned char>(value[i])) && i - start < 3) {
      number = number * 10 + (value[i++] - '0');
    }
    // Rejects no digit at all, values such as "256", and a number followed by anything but a
    // separator.
    if (i == start || number > 255 || (i < value.size() && !IsBlank(value[i]) && value[i] != '.')) throw bad;
    bytes += static_cast<char>(number);
  }
  return bytes;
}

}  // namespace

bool IsTypeLetter(std::string_view word) {
  for (const TypeSpelling& s : kSpellings) {
    if (*s.letter != '\0' && word == s.letter) return true;
  }
  for (const RefusedLetter& r : kRefused) {
    if (word == r.letter) return true;
  }
  return false;
}

SetType ReadSetType(std::string_view word) {
  for (const TypeSpelling& s : kSpellings) {
    // Letters match exactly, so "I" is refused while "i" is Integer. "=" returns an empty name.
    if (*s.letter != '\0' && word == s.letter) return SetType{s.name, s.encoding};
  }
  for (const RefusedLetter& r : kRefused) {
    if (word == r.letter) throw std::invalid_argument("type '" + std::string(word) + "': " + r.reason);
  }
  const std::string folded = Folded(word);
  for (const TypeSpelling& s : kSpellings) {
    // Only kText rows are considered, so any spelling of "string" yields the "s" encoding.
    if (*s.name != '\0' && s.encoding == SetType::Encoding::kText && folded == Folded(s.name)) {
      return SetType{s.name, s.encoding};
    }
  }
  throw std::invalid_argument("unknown type '" + std::string(word) + "': use " + KnownSpellings());
}

std::string EncodeSetValue(const SetType& type, const std::string& value) {
  std::string bytes = type.encoding == SetType::Encoding::kHex       ? BytesOfHex(value)
                      : type.encoding == SetType::Encoding::kDecimal ? BytesOfDecimal(value)
                                                                     : value;
  // This check holds for every encoding: hex "00", decimal "0" or text with an embedded NUL all
  // end here.
  if (bytes.find('\0') != std::string::npos) {
    throw std::invalid_argument("'" + value + "' holds a zero byte, which the proxy cannot pass on");
  }
  return bytes;
}
