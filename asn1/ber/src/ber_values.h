/*
 * Contents octets of the primitive types, in both directions (X.690 clause 8): one
 * function per conversion, shared by the encoder and the decoder so that each rule
 * has a single home.  Nothing here reports or touches a tree; callers decide what a
 * refusal means.  Byte views are std::span, results std::string or small arrays.
 */
#ifndef PARLANE_BER_VALUES_H
#define PARLANE_BER_VALUES_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace parlane::ber {

using Octets = std::span<const unsigned char>;

// Up to five contents octets of an integer.
struct SmallOctets {
  std::array<unsigned char, 5> bytes{};
  int count = 0;
  Octets view() const { return Octets(bytes.data(), static_cast<std::size_t>(count)); }
};

// INTEGER: two's complement in the fewest octets (0 is one octet 0x00).
SmallOctets integer_contents(int32_t value);

// ENUMERATED as this toolkit writes it: the number as unsigned 32 bits in the fewest
// octets, with a leading 0x00 when the top bit would be set.
SmallOctets enumerated_contents(uint32_t value);

enum class IntegerFit { kFits, kTooBig, kEmpty };

// Reads INTEGER contents: up to four octets sign-extended, or five octets with a
// leading 0x00 (an unsigned 32-bit value such as a Counter of 2^31 or more), kept as
// the same 32 bits.  Anything longer does not fit.
IntegerFit read_integer(Octets contents, int32_t* value);

inline constexpr std::size_t kMaxOidOctets = 300;
inline constexpr std::size_t kMaxOidText = 289;

// Contents octets to dotted text; nullopt for the refusals listed at hex2oi.
std::optional<std::string> oid_text(Octets contents);
// The same into a caller's buffer, NUL-terminated: the length of the text, or 0
// (never the length of a valid text) for a refusal.
std::size_t oid_text_into(Octets contents, char (&text)[kMaxOidText + 1]);

// BIT STRING: the unused-bits octet, then the bits of a "0"/"1" text, first bit in the
// most significant position.  A character other than '0' or '1' counts as 0 and sets
// *bad_char.
void bit_string_contents(std::string_view bits, std::string* out, bool* bad_char);

// "0"/"1" text of `full_octets` whole octets and `last_bits` bits of the next one.
std::string bits_text(Octets octets, std::size_t full_octets, int last_bits);

// REAL, in the binary form of this toolkit: nothing for zero; else 0x84/0xC4 with a
// one-octet exponent or 0x85/0xC5 with a two-octet exponent (the unbiased binary
// exponent), then 7 octets: the implicit leading one, 52 fraction bits, 3 zero bits.
// `ieee` is the double as 8 big-endian octets.
void real_contents(const unsigned char ieee[8], std::string* out);

// The reverse; the result is 8 big-endian IEEE octets.  kTooBig: an exponent of three
// or more octets, a mantissa longer than 7 octets, or a value outside the double's
// exponent range; kNotBinary: a decimal or special form.
enum class RealFit { kFits, kTooBig, kNotBinary, kBadLength };
RealFit read_real(Octets contents, std::array<unsigned char, 8>* ieee);

// Character sets of the string types (X.680 clause 37, as this toolkit restricts
// them): NumericString digits and space; PrintableString letters, digits, space and
// ' ( ) + , - . / : = ?; VisibleString, IA5String and GraphicString letters, digits,
// space and punctuation.  Base types without a restriction accept every octet.
bool char_allowed(int base_type, unsigned char c);

// Escape processing of stored character strings: a backslash and three octal digits
// give that octet, a backslash and any other character give the character.  Literal
// characters outside the set of `base_type` become '.' and set *bad_char; octets
// written as escapes are taken as they are.
void unescape_string(std::string_view stored, int base_type, std::string* out, bool* bad_char);

// BER time forms (X.680 clauses 42, 43): UTCTime YYMMDDhhmm[ss] then Z or +hhmm/-hhmm;
// GeneralizedTime YYYYMMDDhhmmss[(.|,)digits] then nothing, Z or +hhmm/-hhmm.
bool is_utc_time(std::string_view text);
bool is_generalized_time(std::string_view text);

}  // namespace parlane::ber

#endif
