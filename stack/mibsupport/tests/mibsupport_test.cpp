// Stack helpers of the MIB API: invoke bitmap, value notation searches, compressed
// distinguished names.  Rows that must fail stand beside rows that must pass.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "mibsupport.h"

namespace {

// ------------------------------------------------------------------ invoke table

TEST(ReserveInvoke, HandsOutRisingIdentifiersAndWrapsRound) {
  // Two bytes hold 16 identifiers, 0..15.
  std::vector<unsigned char> bitmap(2, 0);  // 16 identifiers
  int id = -1;
  // Each search starts at 14 and returns the first free identifier: 14, then 15, then wraps round
  // to 0.
  ASSERT_EQ(ReserveInvoke(bitmap.data(), 16, 14, &id), 0u);
  EXPECT_EQ(id, 14);
  ASSERT_EQ(ReserveInvoke(bitmap.data(), 16, 14, &id), 0u);
  EXPECT_EQ(id, 15);
  ASSERT_EQ(ReserveInvoke(bitmap.data(), 16, 14, &id), 0u);
  EXPECT_EQ(id, 0) << "after the last identifier the search goes round to 0";
  // Bit i of byte i/8: 0xC0 in byte 1 marks 14 and 15, and 0x01 in byte 0 marks 0.
  EXPECT_EQ(bitmap[1], 0xC0);
  EXPECT_EQ(bitmap[0], 0x01);
}

TEST(ReserveInvoke, FullTableGives923UntilOneIsCleared) {
  std::vector<unsigned char> bitmap(32, 0);  // 256 identifiers
  int id = -1;
  // Asking for i+1 gives 1..255 in turn. The last call asks for 256, which lies outside the table,
  // so it starts at 0 and takes 0, filling all 256.
  for (int i = 0; i < 256; ++i) ASSERT_EQ(ReserveInvoke(bitmap.data(), 256, i + 1, &id), 0u) << i;
  EXPECT_EQ(ReserveInvoke(bitmap.data(), 256, 7, &id), MIB_INVOKE_TABLE_FULL);
  EXPECT_EQ(ClearInvoke(bitmap.data(), 256, 200), 1);
  ASSERT_EQ(ReserveInvoke(bitmap.data(), 256, 7, &id), 0u);
  // Starting at 7, the search goes round to 200, the only free bit.
  EXPECT_EQ(id, 200);
}

TEST(ReserveInvoke, OddSizesAndBadArguments) {
  struct Row {
    int size;
    int wanted;
    unsigned want_code;
    int want_id;
  };
  // Rows are (size, wanted, code, id). A wanted of 3 or -5 in a table of 3 starts at 0. A size of
  // 0 or below gives 923 and leaves the id untouched at -1.
  const Row rows[] = {
      {3, 2, 0, 2},    {3, 3, 0, 0},   // outside the table: from 0
      {3, -5, 0, 0},   {1, 0, 0, 0},
      {0, 0, MIB_INVOKE_TABLE_FULL, -1}, {-4, 0, MIB_INVOKE_TABLE_FULL, -1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::Message() << "size " << r.size << " wanted " << r.wanted);
    // A fresh zeroed bitmap per row, so rows don't see each other's reservations.
    unsigned char bitmap[4] = {};
    int id = -1;
    EXPECT_EQ(ReserveInvoke(bitmap, r.size, r.wanted, &id), r.want_code);
    EXPECT_EQ(id, r.want_id);
  }
  int id = 0;
  unsigned char bitmap[1] = {};
  // A null bitmap or a null result pointer gives 923, the only failure code.
  EXPECT_EQ(ReserveInvoke(nullptr, 8, 0, &id), MIB_INVOKE_TABLE_FULL);
  EXPECT_EQ(ReserveInvoke(bitmap, 8, 0, nullptr), MIB_INVOKE_TABLE_FULL);
}

TEST(ClearInvoke, OnlyIdentifiersInUseAndInsideTheTable) {
  // 0x81 in byte 1 sets bits 0 and 7, which are identifiers 8 and 15.
  unsigned char bitmap[2] = {0x00, 0x81};  // 8 and 15 in use
  EXPECT_EQ(ClearInvoke(bitmap, 16, 8), 1);
  EXPECT_EQ(ClearInvoke(bitmap, 16, 8), 0) << "already free";
  EXPECT_EQ(ClearInvoke(bitmap, 16, 16), 0) << "outside the table";
  EXPECT_EQ(ClearInvoke(bitmap, 16, -1), 0);
  EXPECT_EQ(ClearInvoke(nullptr, 16, 1), 0);
  // Only identifier 15 stays in use; the out-of-table and null calls changed nothing.
  EXPECT_EQ(bitmap[1], 0x80);
}

// ------------------------------------------------------------------ closing parenthesis

TEST(MIBFindClosingParen, Table) {
  struct Row {
    const char* text;
    int want;  // offset of the matching ")" or -1
  };
  // Offsets of the matching ")". In "(a (b) c) d)" the inner pair is skipped and offset 8 wins
  // over the later ")" at 11. In the escaped-quote row the quoted text runs to offset 9, so the
  // match is at 12.
  const Row rows[] = {
      {"()", 1},
      {"(a (b) c) d)", 8},
      {"(x \")\" y)", 8},            // ")" inside double quotes
      {"(x ')' y)", 8},              // and inside single quotes
      {"(x \"a\\\"b)\" y)", 12},     // an escaped quote does not end the quoted text
      {"(a \\) b)", 7},              // an escaped ")" outside quotes
      {"(a (b)", -1},                // the text ends first
      {"(x \"open)", -1},            // unterminated quote
      {"(a \\", -1},                 // backslash at the end
      {"x(a)", -1},                  // not at an opening parenthesis
      {"", -1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    const char* found = MIBFindClosingParen(r.text);
    EXPECT_EQ(found == nullptr ? -1 : static_cast<int>(found - r.text), r.want);
  }
  // A null text gives null, like every other failure.
  EXPECT_EQ(MIBFindClosingParen(nullptr), nullptr);
}

// ------------------------------------------------------------------ label values

struct FindRow {
  const char* text;
  int length;  // -1: up to the terminator
  const char* label;
  int want_code;
  const char* want_value;  // when found
};

// Label rules: a word after "." or a longer word is not the label, and neither is one followed by
// ",". A quoted mention is skipped. A length of 6 stops inside "resultCode", while 17 covers the
// whole text.
const FindRow kFindRows[] = {
    {"resultCode 105", -1, "resultCode", 0, "105"},
    {"ServiceError(resultCode 105)", -1, "ServiceError", 0, "(resultCode 105)"},
    {"ServiceError(resultCode 105)", -1, "resultCode", 0, "105"},
    {"MIB.GeneralRequest(invokeID &IID, operation-value 3, x)", -1, "operation-value", 0, "3"},
    {"nameBinding \"top|cn=a\", allomorphsErrorList (a, b)", -1, "nameBinding", 0, "top|cn=a"},
    {"nameBinding \"top|cn=a\", allomorphsErrorList (a, b)", -1, "allomorphsErrorList", 0, "(a, b)"},
    {"a (managedObjectInstance distinguishedName ((x, y)), b 1)", -1, "managedObjectInstance", 0,
     "distinguishedName ((x, y))"},
    {"note 'resultCode 7', resultCode 9", -1, "resultCode", 0, "9"},  // quoted text skipped
    {"x.resultCode 4", -1, "resultCode", MIB_VALUE_NOT_FOUND, nullptr},  // not a label there
    {"resultCodes 4", -1, "resultCode", MIB_VALUE_NOT_FOUND, nullptr},   // longer word
    {"resultCode, 4", -1, "resultCode", MIB_VALUE_NOT_FOUND, nullptr},   // a value, not a label
    {"resultCode ", -1, "resultCode", MIB_VALUE_NOT_FOUND, nullptr},     // no value
    {"resultCode (1, 2", -1, "resultCode", MIB_VALUE_NOT_FOUND, nullptr},  // unbalanced
    {"text 'never closed resultCode 5", -1, "resultCode", MIB_VALUE_BAD_QUOTE, nullptr},
    {"a 1, resultCode 5", 6, "resultCode", MIB_VALUE_NOT_FOUND, nullptr},  // beyond the bound
    {"a 1, resultCode 5", 17, "resultCode", 0, "5"},
    {"", -1, "resultCode", MIB_VALUE_NOT_FOUND, nullptr},
};

TEST(MIBFindValue, Table) {
  for (const FindRow& r : kFindRows) {
    SCOPED_TRACE(::testing::Message() << r.label << " in [" << r.text << "]/" << r.length);
    const char* value = nullptr;
    int length = -1;
    const int code = MIBFindValue(r.text, r.length, r.label, &value, &length);
    EXPECT_EQ(code, r.want_code);
    // The value is a pointer and length into the text, not terminated, so it is compared by
    // length.
    if (code == 0 && r.want_value != nullptr) {
      EXPECT_EQ(std::string(value, static_cast<std::size_t>(length)), r.want_value);
    }
  }
}

TEST(MIBFindValue, BoundedTextNeedsNoTerminator) {
  // Five bytes with no terminator; sizeof gives the bound, and the search must not read past it.
  const char bytes[] = {'r', 'c', ' ', '4', '2'};  // no terminator at all
  const char* value = nullptr;
  int length = 0;
  ASSERT_EQ(MIBFindValue(bytes, sizeof bytes, "rc", &value, &length), 0);
  EXPECT_EQ(std::string(value, static_cast<std::size_t>(length)), "42");
}

TEST(MIBFindValue, NullArguments) {
  const char* value = nullptr;
  int length = 0;
  // A null text, a null or empty label and null result pointers all give 236.
  EXPECT_EQ(MIBFindValue(nullptr, -1, "a", &value, &length), MIB_VALUE_NOT_FOUND);
  EXPECT_EQ(MIBFindValue("a 1", -1, nullptr, &value, &length), MIB_VALUE_NOT_FOUND);
  EXPECT_EQ(MIBFindValue("a 1", -1, "", &value, &length), MIB_VALUE_NOT_FOUND);
  EXPECT_EQ(MIBFindValue("a 1", -1, "a", nullptr, &length), MIB_VALUE_NOT_FOUND);
  EXPECT_EQ(MIBFindValue("a 1", -1, "a", &value, nullptr), MIB_VALUE_NOT_FOUND);
}

// ------------------------------------------------------------------ compressed names

std::optional<std::string> compress(const char* dn, int* code) {
  char* out = nullptr;
  int length = -1;
  *code = MIBCompressDn(dn, &out, &length);
  // On failure the output pointer must still be null, as MIBCompressDn promises.
  if (*code != 0) {
    EXPECT_EQ(out, nullptr);
    return std::nullopt;
  }
  std::string s(out, static_cast<std::size_t>(length));
  // The result is terminated and holds no zero byte before `length`.
  EXPECT_EQ(std::strlen(out), static_cast<std::size_t>(length));
  // The caller owns the result and releases it with free().
  std::free(out);
  return s;
}

TEST(MIBCompressDn, Table) {
  struct Row {
    const char* dn;
    int want_code;
    const char* want;
  };
  // Labels are optional, identifiers and quoted values are kept as written, and blanks before the
  // name and text after it are ignored. "()" gives ";". Two assertions in one relative name, short
  // form and unbalanced text are each refused with 320.
  const Row rows[] = {
      {"(RelativeDistinguishedName (AttributeValueAssertion (cn, x)))", 0, "cn=x;"},
      {"( ( (cn, x) ), ( (2.5.4.3, \"a b\") ) )", 0, "cn=x;2.5.4.3=\"a b\";"},
      {"  (((o, acme))) trailing text", 0, "o=acme;"},
      {"()", 0, ";"},  // the name with no relative names
      {"cn=x;o=y", 320, nullptr},          // already short: not value notation
      {"(((cn, x), (o, y)))", 320, nullptr},  // an RDN with two assertions
      {"((cn, x)", 320, nullptr},           // unbalanced
      {"", 320, nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.dn);
    int code = -1;
    const auto out = compress(r.dn, &code);
    EXPECT_EQ(code, r.want_code);
    if (r.want != nullptr) {
      ASSERT_TRUE(out.has_value());
      EXPECT_EQ(*out, r.want);
    }
  }
  char* out = nullptr;
  int length = 0;
  // A null name or a null result pointer gives 8, not 320.
  EXPECT_EQ(MIBCompressDn(nullptr, &out, &length), 8);
  EXPECT_EQ(MIBCompressDn("()", nullptr, &length), 8);
}

TEST(CmipNames, Texts) {
  EXPECT_STREQ(cmip_mod_str, "CMIP-1");
  EXPECT_STREQ(cmip_invoke_str, "CMIP-1.ROIVapdu");
}

}  // namespace
