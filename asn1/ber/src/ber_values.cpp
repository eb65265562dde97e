/*
 * Contents octets of the primitive types (X.690 clause 8), both directions.
 * Every reader takes a bounded view and checks each octet it uses against that view;
 * every arithmetic step on untrusted data is checked before it can overflow
 * (object identifier arcs are limited to 32 bits, 35 bits for the first
 * subidentifier that carries two arcs).
 */
#include "ber_values.h"

#include <cctype>
#include <charconv>
#include <cstring>

#include "value_node.h"

namespace parlane::ber {

// ------------------------------------------------------------------ INTEGER

SmallOctets integer_contents(int32_t value) {
  // Fewest octets: drop a leading octet while the rest still carries the sign, i.e.
  // while the value fits n-1 octets (its top 8(n-1)+1 bits are all equal).
  int n = 4;
  // Each pass asks whether one octet fewer still suffices: 128 stops at n=2 (128 >> 7 is 1) giving
  // 00 80, -129 stops at n=2 (-2) giving FF 7F, and 0 or -1 run down to a single octet.
  while (n > 1) {
    const int32_t head = value >> (8 * (n - 1) - 1);
    if (head != 0 && head != -1) break;
    --n;
  }
  SmallOctets out;
  for (int i = 0; i < n; ++i) {
    out.bytes[static_cast<std::size_t>(i)] = static_cast<unsigned char>((value >> (8 * (n - 1 - i))) & 0xFF);
  }
  out.count = n;
  return out;
}

SmallOctets enumerated_contents(uint32_t value) {
  SmallOctets out;
  int n = 1;
  while (n < 4 && (value >> (8 * n)) != 0) ++n;
  // A set top bit would read back as negative, so 0x00 goes first: 0xFFFFFFFB (-5) gives 00 FF FF
  // FF FB, and 0x80 gives 00 80.
  const bool lead_zero = ((value >> (8 * (n - 1))) & 0x80) != 0;
  int k = 0;
  if (lead_zero) out.bytes[static_cast<std::size_t>(k++)] = 0x00;
  for (int i = n - 1; i >= 0; --i) out.bytes[static_cast<std::size_t>(k++)] = static_cast<unsigned char>(value >> (8 * i));
  out.count = k;
  return out;
}

IntegerFit read_integer(Octets contents, int32_t* value) {
  if (contents.empty()) return IntegerFit::kEmpty;
  std::size_t n = contents.size();
  std::size_t first = 0;
  // Five octets are taken only behind a leading 0x00; any other five octets, and anything longer,
  // give kTooBig.
  if (n == 5 && contents[0] == 0x00) {
    first = 1;  // unsigned 32-bit value with its sign octet
  } else if (n > 4) {
    return IntegerFit::kTooBig;
  }
  // Starting from all ones sign-extends short negative contents: FF 7F gives 0xFFFFFF7F, which is
  // -129. The five-octet form starts from zero, so 00 80 00 00 00 gives 0x80000000.
  uint32_t acc = (first == 0 && (contents[0] & 0x80) != 0) ? 0xFFFFFFFFu : 0u;
  for (std::size_t i = first; i < n; ++i) acc = (acc << 8) | contents[i];
  *value = static_cast<int32_t>(acc);
  return IntegerFit::kFits;
}

// -------------------------------------------------------- OBJECT IDENTIFIER

namespace {

// Appends ".arc" (dot) or "arc" to text[*used..]: false, leaving the text as it
// was, when it would pass kMaxOidText.  Digits are written in place (most arcs
// have one to three), not through a scratch buffer and a copy.
inline bool append_arc(uint64_t arc, bool dot, char (&text)[kMaxOidText + 1], std::size_t* used) {
  if (arc < 10 && *used + 2 <= kMaxOidText) {  // the common one-digit arc
    if (dot) text[(*used)++] = '.';
    text[(*used)++] = static_cast<char>('0' + arc);
    return true;
  }
  std::size_t digits = 1;
  // One to four digits come from the comparisons, then one more per decimal place above 9999, so
  // 12345 gives 5.
  if (arc >= 10) digits = arc < 100 ? 2 : arc < 1000 ? 3 : 4;
  for (uint64_t rest = arc / 10000; rest != 0; rest /= 10) ++digits;
  const std::size_t need = digits + (dot ? 1 : 0);
  if (*used + need > kMaxOidText) return false;
  char* p = text + *used;
  if (dot) *p++ = '.';
  for (std::size_t i = digits; i > 0; --i) {
    p[i - 1] = static_cast<char>('0' + arc % 10);
    arc /= 10;
  }
  *used += need;
  return true;
}

}  // namespace

std::size_t oid_text_into(Octets contents, char (&text)[kMaxOidText + 1]) {
  if (contents.empty()) return 0;
  std::size_t used = 0;
  uint64_t v = 0;
  bool first = true;
  bool in_subidentifier = false;
  for (unsigned char b : contents) {
    if (!in_subidentifier && b == 0x80) return 0;  // X.690 8.19.2: no padding
    v = (v << 7) | (b & 0x7F);
    // This bound admits a first subidentifier of 80 plus a 32-bit second arc. Since v never
    // exceeds it before the next shift by 7, the 64-bit value cannot wrap.
    if (v > 0xFFFFFFFFull + 80) return 0;
    if ((b & 0x80) != 0) {
      in_subidentifier = true;
      continue;
    }
    in_subidentifier = false;
    if (first) {
      // X.690 8.19.4: the first subidentifier carries the first two arcs.
      const uint64_t top = v >= 80 ? 2 : v / 40;
      // Below 80 the split is by 40, so 0x2B (43) gives 1.3. Values of 80 and above belong to arc
      // 2, so 88 37, which is 1079, gives 2.999.
      if (!append_arc(top, false, text, &used) || !append_arc(v - top * 40, true, text, &used)) return 0;
      first = false;
    } else {
      // Later arcs must fit 32 bits: 8F FF FF FF 7F (4294967295) passes, and 90 80 80 80 00 (2^32)
      // is refused.
      if (v > 0xFFFFFFFFull || !append_arc(v, true, text, &used)) return 0;
    }
    v = 0;
  }
  // Contents that end with the continuation bit set, such as 2B 86, are refused. After a refusal
  // the buffer may hold an unterminated partial text, so callers go by the returned length.
  if (in_subidentifier) return 0;
  text[used] = '\0';
  return used;
}

std::optional<std::string> oid_text(Octets contents) {
  char text[kMaxOidText + 1];
  const std::size_t used = oid_text_into(contents, text);
  if (used == 0) return std::nullopt;
  return std::string(text, used);
}

// --------------------------------------------------------------- BIT STRING

void bit_string_contents(std::string_view bits, std::string* out, bool* bad_char) {
  out->clear();
  // The unused-bits octet is (8 - size mod 8) mod 8: "101" gives 05 A0, eight bits give no partial
  // octet, and an empty text gives just 00.
  const std::size_t rem = bits.size() % 8;
  out->push_back(static_cast<char>(rem == 0 ? 0 : 8 - rem));
  unsigned char octet = 0;
  for (std::size_t i = 0; i < bits.size(); ++i) {
    const char c = bits[i];
    if (c != '0' && c != '1') *bad_char = true;
    if (c == '1') octet = static_cast<unsigned char>(octet | (0x80u >> (i % 8)));
    if (i % 8 == 7) {
      out->push_back(static_cast<char>(octet));
      octet = 0;
    }
  }
  if (rem != 0) out->push_back(static_cast<char>(octet));
}

std::string bits_text(Octets octets, std::size_t full_octets, int last_bits) {
  std::string text;
  text.reserve(full_octets * 8 + static_cast<std::size_t>(last_bits));
  auto put = [&](unsigned char o, int count) {
    for (int b = 0; b < count; ++b) text.push_back((o & (0x80 >> b)) != 0 ? '1' : '0');
  };
  for (std::size_t i = 0; i < full_octets && i < octets.size(); ++i) put(octets[i], 8);
  if (last_bits > 0 && full_octets < octets.size()) put(octets[full_octets], last_bits);
  return text;
}

// --------------------------------------------------------------------- REAL

namespace {

uint64_t load_be64(const unsigned char b[8]) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | b[i];
  return v;
}

void store_be64(uint64_t v, unsigned char b[8]) {
  for (int i = 7; i >= 0; --i) {
    b[i] = static_cast<unsigned char>(v & 0xFF);
    v >>= 8;
  }
}

}  // namespace

void real_contents(const unsigned char ieee[8], std::string* out) {
  out->clear();
  const uint64_t bits = load_be64(ieee);
  if ((bits & 0x7FFFFFFFFFFFFFFFull) == 0) return;  // +0 and -0: no contents
  const bool negative = (bits >> 63) != 0;
  // Unbiased exponent: 1.0 has 0, -2.5 (1.25 times 2^1) has 1, and 1e300 has 996.
  const int exponent = static_cast<int>((bits >> 52) & 0x7FF) - 1023;
  // The 53-bit significand is shifted up three bits so that the implicit one becomes the top bit
  // of seven octets: 1.0 gives 80 00 ..., and -2.5 gives A0 00 ....
  const uint64_t mantissa = ((1ull << 52) | (bits & ((1ull << 52) - 1))) << 3;
  // Outside -128..127 the exponent takes two octets and sets the low bit of the head, so 1e300
  // gives 85 03 E4.
  const bool wide = exponent < -128 || exponent > 127;
  out->push_back(static_cast<char>((negative ? 0xC4 : 0x84) | (wide ? 1 : 0)));
  if (wide) out->push_back(static_cast<char>((exponent >> 8) & 0xFF));
  out->push_back(static_cast<char>(exponent & 0xFF));
  for (int i = 6; i >= 0; --i) out->push_back(static_cast<char>((mantissa >> (8 * i)) & 0xFF));
}

RealFit read_real(Octets contents, std::array<unsigned char, 8>* ieee) {
  ieee->fill(0);
  if (contents.empty()) return RealFit::kFits;  // 0.0
  const unsigned char head = contents[0];
  // Of a binary head only the sign bit 0x40 and the two exponent-length bits are read. A clear top
  // bit marks a decimal or special form, such as 40 for PLUS-INFINITY.
  if ((head & 0x80) == 0) return RealFit::kNotBinary;
  std::size_t pos = 1;
  std::size_t exp_len = static_cast<std::size_t>((head & 0x03) + 1);
  if ((head & 0x03) == 3) {
    if (contents.size() < 2) return RealFit::kBadLength;
    exp_len = contents[1];
    pos = 2;
  }
  // Length bits 0 to 2 give one to three octets, so a head such as 86 (three octets) is kTooBig
  // here.
  if (exp_len >= 3) return RealFit::kTooBig;
  if (contents.size() < pos + exp_len + 1) return RealFit::kBadLength;
  int32_t exponent = static_cast<signed char>(contents[pos]);
  if (exp_len == 2) exponent = exponent * 256 + contents[pos + 1];
  pos += exp_len;
  const std::size_t mantissa_len = contents.size() - pos;
  if (mantissa_len > 7) return RealFit::kTooBig;
  uint64_t m56 = 0;
  // Short mantissas are left-aligned and padded with zeros: 80 FF 80 gives exponent -1, mantissa
  // 0x80 followed by six zeros, biased exponent 1022, and so 0.5. The top bit is taken as the
  // implicit one and dropped below.
  for (std::size_t i = 0; i < 7; ++i) m56 = (m56 << 8) | (i < mantissa_len ? contents[pos + i] : 0);
  const int32_t biased = exponent + 1023;
  if (biased < 0 || biased > 2047) return RealFit::kTooBig;
  const uint64_t fraction = (m56 >> 3) & ((1ull << 52) - 1);
  const uint64_t sign = (head & 0x40) != 0 ? 1ull << 63 : 0;
  store_be64(sign | (static_cast<uint64_t>(biased) << 52) | fraction, ieee->data());
  return RealFit::kFits;
}

// ------------------------------------------------------- character strings

bool char_allowed(int base_type, unsigned char c) {
  const bool alnum = std::isalnum(c) != 0 && c < 0x80;
  switch (base_type) {
    case BT_NUMERIC_STRING:
      return (c >= '0' && c <= '9') || c == ' ';
    case BT_PRINTABLE_STRING:
      // The c != 0 test is needed because strchr also matches the terminator of its string.
      return alnum || (c != 0 && std::strchr(" '()+,-./:=?", c) != nullptr);
    case BT_VISIBLE_STRING:
    case BT_IA5_STRING:
    case BT_GRAPHIC_STRING:
      return c >= 0x20 && c <= 0x7E;
    default:
      return true;
  }
}

namespace {

bool is_octal(char c) { return c >= '0' && c <= '7'; }

}  // namespace

void unescape_string(std::string_view stored, int base_type, std::string* out, bool* bad_char) {
  out->clear();
  out->reserve(stored.size());
  for (std::size_t i = 0; i < stored.size(); ++i) {
    const char c = stored[i];
    // A backslash as the last character escapes nothing, so it is checked as a literal.
    if (c == '\\' && i + 1 < stored.size()) {
      // Three octal digits led by 0 to 3 stay within one octet, so \101 gives 'A' (64 + 0 + 1).
      // Any other escape copies only the next character, and that character is not checked against
      // the set.
      if (i + 3 < stored.size() && is_octal(stored[i + 1]) && is_octal(stored[i + 2]) &&
          is_octal(stored[i + 3]) && stored[i + 1] <= '3') {
        out->push_back(static_cast<char>((stored[i + 1] - '0') * 64 + (stored[i + 2] - '0') * 8 +
                                         (stored[i + 3] - '0')));
        i += 3;
      } else {
        out->push_back(stored[++i]);
      }
      continue;
    }
    if (!char_allowed(base_type, static_cast<unsigned char>(c))) {
      *bad_char = true;
      out->push_back('.');
      continue;
    }
    out->push_back(c);
  }
}

// -------------------------------------------------------------------- times

namespace {

bool digits(std::string_view t, std::size_t from, std::size_t count) {
  if (from + count > t.size()) return false;
  for (std::size_t i = from; i < from + count; ++i) {
    if (t[i] < '0' || t[i] > '9') return false;
  }
  return true;
}

// Z, or +hhmm / -hhmm, exactly to the end of the text.
bool zone(std::string_view t, std::size_t at, bool may_be_empty) {
  // An absent zone counts only where it is allowed. Z or +hhmm/-hhmm must end the text, and hour
  // and minute values are not range-checked.
  if (at == t.size()) return may_be_empty;
  if (t[at] == 'Z') return at + 1 == t.size();
  return (t[at] == '+' || t[at] == '-') && digits(t, at + 1, 4) && at + 5 == t.size();
}

}  // namespace

bool is_utc_time(std::string_view t) {
  if (!digits(t, 0, 10)) return false;
  // A zone may follow the minutes at once; otherwise two seconds digits must come before it, so
  // "991231235959" without a zone fails.
  if (zone(t, 10, false)) return true;
  return digits(t, 10, 2) && zone(t, 12, false);
}

bool is_generalized_time(std::string_view t) {
  if (!digits(t, 0, 14)) return false;
  std::size_t at = 14;
  // A fraction after '.' or ',' needs at least one digit, and the zone after it may be absent.
  if (at < t.size() && (t[at] == '.' || t[at] == ',')) {
    ++at;
    const std::size_t start = at;
    while (at < t.size() && t[at] >= '0' && t[at] <= '9') ++at;
    if (at == start) return false;
  }
  return zone(t, at, true);
}

}  // namespace parlane::ber
