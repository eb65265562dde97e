// Tests of the field conversions: EBCDIC tables (exact inverses, known code points),
// hexadecimal in both directions with round trips, number parsing and printing at the
// limits of a long, blank trimming, upper-casing, field comparison and the field hash
// (permutation tables, fixed leading entries, reference values from the table
// generator).  Destinations are pre-filled with '#' to catch writes past the contract.
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "orv_charconv.h"

namespace {

// Builds a string from byte values, so cases can hold NUL and bytes above 0x7F without escape
// sequences.
std::string bytes(std::initializer_list<unsigned> values) {
  std::string out;
  for (unsigned v : values) out.push_back(static_cast<char>(v));
  return out;
}

// Maps any comparison result to -1, 0 or 1, e.g. sign(-42) is -1, so the cases state only the
// direction.
int sign(int v) { return (v > 0) - (v < 0); }

// ---------------------------------------------------------------- EBCDIC

struct EbcdicCase {
  std::string ascii;
  std::string ebcdic;
};

// Each row gives the text and the bytes it must convert to; the empty row checks that a
// zero-length field writes nothing.
const EbcdicCase kEbcdicCases[] = {
    {"A1 ", bytes({0xC1, 0xF1, 0x40})},
    {"az09", bytes({0x81, 0xA9, 0xF0, 0xF9})},
    {"{|}~", bytes({0xC0, 0x4F, 0xD0, 0xA1})},
    {"[\\]", bytes({0xAD, 0xE0, 0xBD})},
    {bytes({0x00, 0x0A, 0x7F, 0x80, 0xFF}), bytes({0x00, 0x25, 0x07, 0x43, 0xFF})},
    {"", ""},
};

TEST(Ebcdic, KnownCodesBothWays) {
  for (const auto& c : kEbcdicCases) {
    SCOPED_TRACE(c.ascii);
    const int n = static_cast<int>(c.ascii.size());
    // One spare '#' after the n bytes shows that exactly n bytes are written and no terminator is
    // added.
    std::string out(n + 1, '#');
    EXPECT_EQ(XXXXCOVA(out.data(), c.ascii.data(), n), n);
    EXPECT_EQ(out, c.ebcdic + "#");
    std::string back(n + 1, '#');
    // The output is converted back, so each row is checked in both directions.
    EXPECT_EQ(XXXXCOVB(back.data(), out.data(), n), n);
    EXPECT_EQ(back, c.ascii + "#");
  }
}

TEST(Ebcdic, TablesAreExactInverses) {
  std::string all(256, '\0');
  for (int i = 0; i < 256; ++i) all[i] = static_cast<char>(i);
  std::string there(256, '\0');
  std::string back(256, '\0');
  // Converting all 256 byte values covers every table entry, so the checks below hold for the
  // whole tables and not only for printable text.
  ASSERT_EQ(XXXXCOVA(there.data(), all.data(), 256), 256);
  ASSERT_EQ(XXXXCOVB(back.data(), there.data(), 256), 256);
  EXPECT_EQ(back, all);  // B after A is the identity
  EXPECT_EQ(std::set<char>(there.begin(), there.end()).size(), 256u);  // A is a permutation
  ASSERT_EQ(XXXXCOVB(there.data(), all.data(), 256), 256);
  ASSERT_EQ(XXXXCOVA(back.data(), there.data(), 256), 256);
  EXPECT_EQ(back, all);  // A after B is the identity
}

TEST(Ebcdic, InPlaceAndInvalidLengths) {
  std::string text = "Hello";
  // Source and destination are the same buffer; A followed by B must give back the original text.
  EXPECT_EQ(XXXXCOVA(text.data(), text.data(), 5), 5);
  EXPECT_EQ(XXXXCOVB(text.data(), text.data(), 5), 5);
  EXPECT_EQ(text, "Hello");
  std::string out = "####";
  // A negative length, a null source and a null destination each return 0, and out stays "####".
  EXPECT_EQ(XXXXCOVA(out.data(), "ab", -1), 0);
  EXPECT_EQ(XXXXCOVA(out.data(), nullptr, 2), 0);
  EXPECT_EQ(XXXXCOVA(nullptr, "ab", 2), 0);
  EXPECT_EQ(out, "####");
}

// ---------------------------------------------------------------- hexadecimal

struct HexCase {
  std::string binary;
  std::string text;
};

const HexCase kHexCases[] = {
    {bytes({0x0A, 0xFF}), "0AFF"},
    {bytes({0x00}), "00"},
    {bytes({0x12, 0x34, 0xAB, 0xCD, 0xEF}), "1234ABCDEF"},
    {"", ""},
};

TEST(Hex, BinaryToTextAndBack) {
  for (const auto& c : kHexCases) {
    SCOPED_TRACE(c.text);
    const int n = static_cast<int>(c.binary.size());
    // Room for the 2n digits plus one '#'.
    std::string raw(2 * n + 1, '#');
    EXPECT_EQ(XXXXCOVC(raw.data(), c.binary.data(), n), 2 * n);
    EXPECT_EQ(raw, c.text + "#");  // no terminator
    // BinaryField2CharString writes the same digits followed by a NUL, so it needs 2n + 1 bytes
    // yet still returns 2n.
    std::string terminated(2 * n + 2, '#');
    EXPECT_EQ(BinaryField2CharString(terminated.data(), c.binary.data(), n), 2 * n);
    EXPECT_EQ(terminated, c.text + std::string(1, '\0') + "#");
    std::string back(n + 1, '#');
    // Decoding the raw digits back must give exactly n bytes.
    CharField2BinaryField(back.data(), raw.data(), 2 * n);
    EXPECT_EQ(back, c.binary + "#");
  }
}

struct TextToBinaryCase {
  std::string text;
  int length;
  std::string binary;
};

// The expected bytes fix how much is written, (length + 1) / 2 bytes: 3 digits give 2 bytes and 1
// digit gives 1, while zero or negative lengths give none. The trailing '#' checks that nothing
// more is written.
const TextToBinaryCase kTextToBinaryCases[] = {
    {"ABC", 3, bytes({0xAB, 0xC0})},  // odd digit fills the high nibble
    {"ABCD", 3, bytes({0xAB, 0xC0})},  // the digit after the field is not read
    {"7", 1, bytes({0x70})},
    {"0aFf", 4, bytes({0x0A, 0xFF})},  // either case
    {"zz", 2, bytes({0x00})},          // not hexadecimal: 0
    {"", 0, ""},
    {"12", -1, ""},
};

TEST(Hex, TextToBinary) {
  for (const auto& c : kTextToBinaryCases) {
    SCOPED_TRACE(c.text);
    std::string out(c.binary.size() + 1, '#');
    CharField2BinaryField(out.data(), c.text.data(), c.length);
    EXPECT_EQ(out, c.binary + "#");
  }
}

TEST(Hex, RandomRoundTripsInPlace) {
  // A fixed seed makes a failing round repeat on every run; lengths run from 0 to 39 bytes.
  std::mt19937 random(7);
  for (int round = 0; round < 200; ++round) {
    std::string binary(random() % 40, '\0');
    for (char& b : binary) b = static_cast<char>(random());
    const int n = static_cast<int>(binary.size());
    // The binary sits at the front with n spare bytes after it, so the 2n-digit text can be
    // written over its own source.
    std::string buffer = binary + std::string(n, '#');
    // Passes only if each source byte is read before the digits that overwrite it are stored.
    ASSERT_EQ(XXXXCOVC(buffer.data(), buffer.data(), n), 2 * n);  // text over its source
    std::string expected(2 * n, '\0');
    // Reference text made from a separate copy, so the in-place result is compared with an
    // out-of-place one.
    XXXXCOVC(expected.data(), binary.data(), n);
    ASSERT_EQ(buffer, expected);
    // Decoding in place as well: the n bytes from 2n digits land in the first half of the buffer.
    CharField2BinaryField(buffer.data(), buffer.data(), 2 * n);
    ASSERT_EQ(buffer.substr(0, n), binary);
  }
}

TEST(Hex, OversizedLengthWritesNothing) {
  std::string out = "##";
  // Even with a valid two-byte source, the call returns 0 and "##" is left untouched.
  EXPECT_EQ(XXXXCOVC(out.data(), "ab", INT_MAX), 0);  // 2 * length would not fit an int
  EXPECT_EQ(out, "##");
}

struct DigitCase {
  char c;
  int value;
};

// Characters that are not hexadecimal map to 0, including the neighbours of the digit and letter
// ranges ('/', ':', 'G', 'g') and a byte with the high bit set, which is negative where char is
// signed.
const DigitCase kDigitCases[] = {{'0', 0}, {'9', 9}, {'A', 10}, {'a', 10}, {'F', 15}, {'f', 15},
                                 {'G', 0}, {'g', 0}, {' ', 0},  {'/', 0},  {':', 0},  {'\xff', 0}};

TEST(Hex, DigitValues) {
  for (const auto& c : kDigitCases) EXPECT_EQ(Char2BinaryByte(c.c), c.value) << c.c;
}

// ---------------------------------------------------------------- numbers

struct ParseCase {
  const char* field;
  int length;
  long value;
};

// HexCharField2Long gives -1 for a field holding a non-hex character, 0 for a null field or a
// negative length, and wraps silently when the value overflows.
const ParseCase kHexParseCases[] = {
    {"1A", 2, 26},
    {"ff", 2, 255},
    {"", 0, 0},
    {"1G", 2, -1},
    {" 1", 2, -1},
    {"12", 1, 1},  // only the field's length counts
    {"7FFFFFFFFFFFFFFF", 16, LONG_MAX},
    {"8000000000000000", 16, LONG_MIN},   // wraps, no overflow trap
    {"10000000000000001", 17, 1},         // 2^64 + 1 wraps to 1
    {nullptr, 3, 0},
    {"12", -2, 0},
};

// The decimal parser treats a minus sign as a non-digit, so "-5" gives -1 just like "12a". Leading
// zeros are accepted, and a trailing blank is rejected.
const ParseCase kDecParseCases[] = {
    {"305", 3, 305},
    {"12a", 3, -1},
    {"", 0, 0},
    {"-5", 2, -1},
    {"007", 3, 7},
    {"9223372036854775807", 19, LONG_MAX},
    {"9223372036854775808", 19, LONG_MIN},  // wraps
    {"12 ", 3, -1},
};

TEST(Numbers, ParseHexAndDecimal) {
  for (const auto& c : kHexParseCases)
    EXPECT_EQ(HexCharField2Long(c.field, c.length), c.value) << (c.field ? c.field : "null");
  for (const auto& c : kDecParseCases) EXPECT_EQ(DecCharField2Long(c.field, c.length), c.value) << c.field;
}

struct PrintCase {
  long number;
  std::string text;
};

const PrintCase kPrintCases[] = {
    {-305, "-305"},
    {0, "0"},
    {7, "7"},
    {10, "10"},
    {LONG_MAX, "9223372036854775807"},
    {LONG_MIN, "-9223372036854775808"},
};

TEST(Numbers, PrintDecimal) {
  for (const auto& c : kPrintCases) {
    SCOPED_TRACE(c.text);
    // A buffer one byte longer than ORV_LONG_DEC_BUFSIZE, filled with '#'.
    std::string out(ORV_LONG_DEC_BUFSIZE + 1, '#');
    const int n = Long2DecCharString(out.data(), c.number);
    EXPECT_EQ(n, static_cast<int>(c.text.size()));
    EXPECT_EQ(out.substr(0, n + 1), c.text + std::string(1, '\0'));
    // Everything after the NUL is still '#', so exactly n + 1 bytes were written.
    EXPECT_EQ(out.substr(n + 1), std::string(ORV_LONG_DEC_BUFSIZE - n, '#'));
    // Only non-negative numbers round-trip, since the decimal parser rejects the minus sign.
    if (c.number >= 0) {
      EXPECT_EQ(DecCharField2Long(out.data(), n), c.number);  // round trip
    }
  }
  // A null destination returns 0.
  EXPECT_EQ(Long2DecCharString(nullptr, 5), 0);
}

// ---------------------------------------------------------------- strings and case

struct TrimCase {
  std::string field;
  std::string result;  // the string up to its NUL
  bool terminatorWritten;
};

// CharField2CharString copies the field, cuts trailing blanks and appends a NUL, returning the
// length kept; leading and inner blanks stay.
const TrimCase kTrimCases[] = {
    {"ab  c ", "ab  c", true},
    {"abc", "abc", true},  // no trailing blank: NUL at position length
    {"   ", "", true},
    {"", "", true},
    {" x", " x", true},
    {std::string("ab\0cd  ", 7), "ab", false},  // holds a NUL: copied, nothing cut
};

TEST(Strings, FieldToString) {
  for (const auto& c : kTrimCases) {
    SCOPED_TRACE(c.field);
    const int n = static_cast<int>(c.field.size());
    // Two spare bytes: slot n may receive the NUL, and slot n + 1 must stay '#'.
    std::string out(n + 2, '#');
    EXPECT_EQ(CharField2CharString(out.data(), c.field.data(), n), static_cast<int>(c.result.size()));
    EXPECT_EQ(std::string(out.c_str()), c.result);
    EXPECT_EQ(out[n + 1], '#');
    // When the field already holds a NUL, no terminator is written at slot n and the result is
    // read up to the inner NUL, length 2.
    if (!c.terminatorWritten) {
      EXPECT_EQ(out[n], '#');
    }
  }
  // In place, "hi  " of length 4 becomes "hi", with the NUL on the first blank.
  std::string same = "hi  ##";
  EXPECT_EQ(CharField2CharString(same.data(), same.data(), 4), 2);
  EXPECT_STREQ(same.c_str(), "hi");
}

struct UpperCase {
  char in;
  char out;
};

// Only 'a' to 'z' change; '`' and '{' just outside that range, the bytes 0xE4 and 0xFF, and NUL
// come back as they went in.
const UpperCase kUpperCases[] = {{'a', 'A'}, {'z', 'Z'}, {'m', 'M'},       {'A', 'A'},      {'0', '0'},
                                 {'{', '{'}, {'`', '`'}, {'\xe4', '\xe4'}, {'\xff', '\xff'}, {'\0', '\0'}};

TEST(Strings, UpperCase) {
  for (const auto& c : kUpperCases) EXPECT_EQ(UpperCaseChar(c.in), c.out) << int(c.in);
  std::string field = "abC1-z\xe4#";
  // Seven bytes are converted in place; the '#' at index 7 lies outside the field and stays.
  EXPECT_EQ(UpperCaseField(field.data(), field.data(), 7), 7);
  EXPECT_EQ(field, "ABC1-Z\xe4#");
}

struct CompareCase {
  std::string a;
  int lengthA;
  std::string b;
  int lengthB;
  int sign;
};

// Bytes within the shared length decide first and are compared as unsigned; only when they all
// match does the shorter field sort first.
const CompareCase kCompareCases[] = {
    {"abc", 3, "abcd", 4, -1},
    {"abcd", 4, "abc", 3, 1},
    {"abc", 3, "abc", 3, 0},
    {"abd", 3, "abc", 3, 1},
    {"b", 1, "abc", 3, 1},                       // first byte decides before lengths
    {"ab\xff", 3, "ab\x01", 3, 1},               // unsigned bytes
    {"abX", 2, "abY", 2, 0},                     // only the given lengths
    {"", 0, "", 0, 0},
    {"a", -1, "", 0, 0},                         // negative length: empty
};

TEST(Strings, CompareFields) {
  for (const auto& c : kCompareCases) {
    SCOPED_TRACE(c.a + " / " + c.b);
    // sign() accepts any magnitude; the check after the loop pins the exact value -1 for one case.
    EXPECT_EQ(sign(XXXXCOCB(c.a.data(), c.lengthA, c.b.data(), c.lengthB)), c.sign);
  }
  EXPECT_EQ(XXXXCOCB("abc", 3, "abcd", 4), -1);
}

// ---------------------------------------------------------------- field hash

unsigned hashOfByte(int b) {
  // Hash of a one-byte field holding b.
  const char c = static_cast<char>(b);
  return XXXXCOCA(&c, 1);
}

TEST(FieldHash, TablesArePermutations) {
  std::set<unsigned> t1;
  std::set<unsigned> t2;
  for (int b = 0; b < 256; ++b) {
    // Treats the high and low bytes of a one-byte hash as entries of two tables; 256 distinct
    // values in each means neither table repeats an entry.
    t1.insert(hashOfByte(b) >> 8);  // T1[b ^ 0]
    t2.insert(hashOfByte(b) & 0xFF);
  }
  EXPECT_EQ(t1.size(), 256u);
  EXPECT_EQ(t2.size(), 256u);
}

TEST(FieldHash, FixedLeadingEntries) {
  const unsigned t1[16] = {0x95, 0xB8, 0x1C, 0xAD, 0xD5, 0x62, 0x0E, 0x57,
                           0x9D, 0x4E, 0x1F, 0x3E, 0xE2, 0xA5, 0x78, 0x8F};
  const unsigned t2[16] = {0xF7, 0x48, 0xEF, 0xD7, 0x22, 0xB3, 0x42, 0x3F,
                           0xE5, 0x6B, 0x7F, 0xE2, 0x60, 0x69, 0x6E, 0xC5};
  // For a one-byte field the hash is t1[b] * 256 + t2[b]; pinning the first sixteen entries of
  // both tables makes any change to them show here.
  for (int b = 0; b < 16; ++b) EXPECT_EQ(hashOfByte(b), t1[b] * 256 + t2[b]) << b;
}

struct GoldenHash {
  std::string field;
  unsigned hash;
};

// Reference values printed by tools/gen_hash_permutations.py --golden, an independent
// implementation over the same tables.  Stored hashes depend on these never changing.
const GoldenHash kGoldenHashes[] = {
    {"", 0x0000},
    {"A", 0x71FE},
    {"AB", 0xDB5A},
    {"BA", 0x2456},
    {"Parlane", 0xBD1E},
    {std::string(8, '\0'), 0xED4C},
    {[] {
       // A 256-byte field holding each byte value once.
       std::string all(256, '\0');
       for (int i = 0; i < 256; ++i) all[i] = static_cast<char>(i);
       return all;
     }(),
     0x5C37},
};

TEST(FieldHash, StableReferenceValues) {
  for (const auto& g : kGoldenHashes) {
    // Traced by length, because several fields are NUL bytes or unprintable.
    SCOPED_TRACE(testing::Message() << "length " << g.field.size());
    EXPECT_EQ(XXXXCOCA(g.field.data(), static_cast<int>(g.field.size())), g.hash);
  }
  // A null field and a negative length both hash to 0, the same as the empty field.
  EXPECT_EQ(XXXXCOCA(nullptr, 5), 0);
  EXPECT_EQ(XXXXCOCA("abc", -3), 0);
}

}  // namespace
