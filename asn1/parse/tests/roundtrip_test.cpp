/*
 * Round trips through the whole toolkit: text -> tree (string2tree) -> BER (tree2ber)
 * -> tree (ber2tree) -> text (tree2string).  Both trees must be the same, the printed
 * text must parse back to that tree again, texts already in printed form must come
 * back unchanged, and the SNMP messages must encode to the octets an agent expects.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "ber_codec.h"
#include "parse_fixture.h"
#include "value_print.h"

using namespace parse_test;

namespace {

// Writes each byte as two uppercase hex digits, high nibble first, so byte 0x3A gives "3A"; the
// expected BER columns are uppercase, so plain string comparison works; a zero length gives the
// empty string.
std::string hex(const buf_pair& b) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string s;
  for (int32_t i = 0; i < b.length; ++i) {
    const auto c = static_cast<unsigned char>(b.data[i]);
    s.push_back(kHex[c >> 4]);
    s.push_back(kHex[c & 0xF]);
  }
  return s;
}

// One round trip: the text is parsed against the named module and type, and the optional octets
// are checked only when the ber column is non-empty.
struct Trip {
  const char* module;
  const char* type;
  std::string text;
  bool printed_form;  // the text is exactly what the printer writes
  std::string ber;    // expected octets in hexadecimal, or empty
};

// tree2string allocates the output buffer and this function frees it with std::free after copying
// it; on a non-zero result the marker text is returned in place of the printed value, so a failed
// print makes the later text comparisons fail instead of reading an unset buffer.
std::string print(const ValueNode* root) {
  buf_pair out{0, nullptr};
  if (tree2string(root, &out) != 0) return "(print failed)";
  std::string s(out.data, static_cast<std::size_t>(out.length));
  std::free(out.data);
  return s;
}

// Runs the whole chain parse, print, encode, decode, reprint, then parses the printed text again;
// every tree comparison goes through describe(), so two trees count as equal when their
// descriptions match.
void round_trip(const Trip& t) {
  SCOPED_TRACE(t.text);
  const Parsed first = parse(t.module, t.type, t.text);
  ASSERT_NE(first.root, nullptr) << first.log;
  std::string printed, reprinted, log;
  buf_pair ber{0, nullptr};
  ValueNode* decoded = nullptr;
  int encoded = -1, decode_result = -1;
  // The library calls run inside the lambda so that anything they write to stderr lands in log,
  // which is attached to the assertions below; the assertions sit outside because an ASSERT inside
  // a lambda returns only from the lambda.
  log = asn1_test::capture_stderr([&] {
    printed = print(first.root);
    encoded = tree2ber(first.root, &ber);
    // Decoding is attempted only after a successful encode; otherwise decode_result stays -1 and
    // the assertion further down reports the decode as failed.
    if (encoded == 0) decode_result = ber2tree(&ber, t.module, t.type, &decoded);
    if (decoded != nullptr) reprinted = print(decoded);
  });
  // Checked after the capture, since a failed encode leaves nothing worth decoding or comparing.
  ASSERT_EQ(encoded, 0) << log;
  if (!t.ber.empty()) {
    EXPECT_EQ(hex(ber), t.ber);
  }
  // The encoded octets are released before the decode assertion, which may return from the
  // function early.
  std::free(ber.data);
  ASSERT_EQ(decode_result, 0) << log;
  EXPECT_EQ(describe(decoded), describe(first.root));
  // The decoded tree must print to the same text as the parsed one, not just describe the same.
  EXPECT_EQ(reprinted, printed);
  free_tree(decoded);
  // Only rows marked as printed form must come back character for character; rows written without
  // the leading type name or with other spacing print differently.
  if (t.printed_form) {
    EXPECT_EQ(printed, t.text);
  }
  // The printer's output must itself be valid input and give the original tree.
  const Parsed again = parse(t.module, t.type, printed);
  ASSERT_NE(again.root, nullptr) << again.log;
  EXPECT_EQ(describe(again.root), describe(first.root));
}

// In the first row the outer SEQUENCE length 0x26 = 38 is 3 (version) + 8 (community) + 27 (the A0
// PDU, 2 header octets plus 0x19 = 25); those 25 are 3 + 3 + 3 for the three integers plus 16 for
// the bindings list.
TEST_F(ParseTest, SnmpMessagesRoundTrip) {
  const Trip trips[] = {
      {kSnmp, "MessageV1",
       "(version 0, community 7075626C6963, data (get-request (request-id 7, error-status 0, error-index 0, "
       "variable-bindings (VarBind (name 1.3.6.1.2.1.1.1.0, content (unSpecified NULL))))))",
       false, "3026020100" "04067075626C6963" "A019020107020100020100" "300E300C06082B060102010101000500"},
      {kSnmp, "MessageV1",
       "MessageV1 (version 0, community 7075626C6963, data (get-next-request (request-id 1, error-status 0, "
       "error-index 0, variable-bindings (VarBind (name 1.3.6.1.2.1.1.1.0, content (unSpecified NULL)), "
       "VarBind (name 1.3.6.1.2.1.1.5.0, content (unSpecified NULL))))))",
       true, ""},
      {kSnmp, "MessageV1",
       "MessageV1 (version 0, community 70726976617465, data (set-request (request-id 9, error-status 0, "
       "error-index 0, variable-bindings (VarBind (name 1.3.6.1.2.1.1.4.0, content (value (string 61646D696E))), "
       "VarBind (name 1.3.6.1.2.1.1.7.0, content (value (integer 72))), "
       "VarBind (name 1.3.6.1.2.1.1.2.0, content (value (objectID 1.3.6.1.4.1.8072))), "
       "VarBind (name 1.3.6.1.2.1.4.20.1.1.0, content (value (ipAddress 0A000001))), "
       "VarBind (name 1.3.6.1.2.1.2.2.1.10.1, content (value (counter -1294967296))), "
       "VarBind (name 1.3.6.1.2.1.2.2.1.5.1, content (value (gauge 5))), "
       "VarBind (name 1.3.6.1.2.1.1.3.0, content (value (timeticks 100))), "
       "VarBind (name 1.3.6.1.4.1.99.1, content (value (arbitrary 0102)))))))",
       true, ""},
      {kSnmp, "MessageV1",
       "MessageV1 (version 0, community 00, data (get-response (request-id 1, error-status 0, error-index 0, "
       "variable-bindings (VarBind (name 1.3.6.1.2.1.1.4.0, content (value (string \"\")))))))",
       true, ""},
      {kSnmp, "MessageV1",
       "MessageV1 (version 0, community 7075626C6963, data (trap (enterprise 1.3.6.1.4.1.8072, agent-addr "
       "7F000002, generic-trap 3, specific-trap 0, time-stamp 42, variable-bindings ())))",
       true, ""},
  };
  for (const Trip& t : trips) round_trip(t);
}

// In the List row each INTEGER takes its minimal two's-complement form: 1 is 01, -1 is FF, 128
// needs 0080 because 80 alone would read as negative, and 2147483647 is 7FFFFFFF; the Bits row
// "101" encodes as 05 unused bits followed by A0.
TEST_F(ParseTest, TestModuleRoundTrip) {
  const Trip trips[] = {
      {kTest, "Record", "Record (id 1, name \"x\", flag FALSE, count 3, note \"n\", last 00)", true,
       "3014020101130178010100800103A10316016E040100"},
      {kTest, "Record", "Record (id -200, last CAFE)", true, ""},
      {kTest, "Bag", "Bag (c 00, a 1)", true, ""},
      {kTest, "List", "(1, -1, 128, 2147483647)", false, "30100201010201FF0202008002047FFFFFFF"},
      {kTest, "Words", "Words (PrintableString \"a b\", PrintableString \"c\")", true, ""},
      {kTest, "Holder", "Holder (kind 1, pick (inner (flag TRUE)), rest (text \"t\"))", true, ""},
      {kTest, "Tagged", "Tagged (x 5)", true, "6503020105"},
      {kTest, "Wrapped", "Wrapped (number 5)", true, "A203020105"},
      {kTest, "Selected", "Selected (first \"a\", second 2)", true, ""},
      {kTest, "Typed", "Typed (kind 2, value \"x\")", true, ""},
      {kTest, "Typed", "Typed (kind 3, value (id 1, last 00))", true, ""},
      {kTest, "Labelled", "Labelled (id 2.5.4.3, value \"cn\")", true, ""},
      {kTest, "Colour", "Colour green", true, "0A0101"},
      {kTest, "Bits", "Bits 101", true, "030205A0"},
      {kTest, "Oid", "Oid 1.3.6.1.2.1", true, "06052B06010201"},
      {kTest, "Utc", "Utc \"2024/01/02-03:04:05Z\"", true, ""},
      {kTest, "Generalized", "Generalized \"2024/01/02-03:04:05.7+05:30\"", true, ""},
      {kTest, "Printable", "Printable \"it's (1+1=2)?\"", true, ""},
      {kTest, "Deep", "Deep (Deep (Deep ()), Deep ())", true, ""},
      {"InformationFramework", "DistinguishedName", "cn=router;o=lab", false, ""},
  };
  for (const Trip& t : trips) {
    Trip clean = t;
    // Blanks in the expected hex are removed before comparing, because hex() writes none.
    std::erase(clean.ber, ' ');
    round_trip(clean);
  }
}

// The printer's short form writes SEQUENCE components by position, with a "," for
// each absent optional component; the parser reads it back to the same tree.
TEST_F(ParseTest, ShortFormReadsBack) {
  // A value in long form and the exact text the short-form printer must give for it.
  struct Short {
    const char* module;
    const char* type;
    const char* text;
    const char* printed;
  };
  const Short cases[] = {
      {kTest, "Record", "(id 1, count 3, last 00)", "Record (1, ,,3, ,00)"},
      {kTest, "Record", "(id 1, note 'n', last 00)", "Record (1, ,,,\"n\", 00)"},
      {kTest, "Record", "(id 1, last 00)", "Record (1, ,,,,00)"},
      {kTest, "Holder", "(kind 1, pick (text 'a'))", "Holder (1, (text \"a\"))"},
      {kSnmp, "MessageV1",
       "(version 0, community 00, data (get-request (request-id 7, error-status 0, error-index 0, "
       "variable-bindings (VarBind (name 1.3.6.1.2.1.1.1.0, content (unSpecified NULL))))))",
       "MessageV1 (0, 00, (get-request (7, 0, 0, (VarBind (1.3.6.1.2.1.1.1.0, (unSpecified NULL))))))"},
  };
  for (const Short& c : cases) {
    SCOPED_TRACE(c.text);
    const Parsed first = parse(c.module, c.type, c.text);
    ASSERT_NE(first.root, nullptr) << first.log;
    // seq_shortform is a global switch read by the printer; it is set only around this one print
    // and cleared straight after so that every other print stays in the long form.
    seq_shortform = 1;
    const std::string printed = print(first.root);
    seq_shortform = 0;
    // In "Record (1, ,,3, ,00)" the six positions are id 1, name and flag absent, count 3, note
    // absent and last 00.
    EXPECT_EQ(printed, c.printed);
    const Parsed again = parse(c.module, c.type, printed);
    ASSERT_NE(again.root, nullptr) << again.log;
    EXPECT_EQ(describe(again.root), describe(first.root));
  }
}

}  // namespace
