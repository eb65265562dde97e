/*
 * Leaf values: one row per text for each type of ParlaneTest-Parse, accepted texts
 * with the node they give beside refused texts with their error number.  Covers the
 * prefixes of TRUE/FALSE, 32-bit bounds, value definitions of each kind (and of the
 * wrong kind), escapes in character strings, the BER form "<hex>" for any type, and
 * quoted values taken literally.
 */
#include <gtest/gtest.h>

#include <string>

#include "parse_fixture.h"

using namespace parse_test;

namespace {

struct LeafCase {
  const char* type;
  std::string text;
  std::string node;  // describe() of the root, or empty when the text is refused
  int error;
};

void run(const LeafCase& c) {
  SCOPED_TRACE(std::string(c.type) + ": " + c.text);
  const Parsed p = parse(kTest, c.type, c.text);
  if (c.error == 0) {
    ASSERT_NE(p.root, nullptr) << p.error << p.log;
    EXPECT_EQ(describe(p.root), c.node);
  } else {
    EXPECT_EQ(p.root, nullptr) << describe(p.root);
    EXPECT_EQ(p.error, c.error) << p.log;
  }
}

TEST_F(ParseTest, BooleanIntegerEnumeratedNull) {
  const LeafCase cases[] = {
      {"Flag", "TRUE", "Flag BOOL U1 =T", 0},
      {"Flag", "true", "Flag BOOL U1 =T", 0},
      {"Flag", "t", "Flag BOOL U1 =T", 0},           // a prefix of "true"
      {"Flag", "''", "Flag BOOL U1 =T", 0},          // the empty text is a prefix too
      {"Flag", "FALSE", "Flag BOOL U1 =F", 0},
      {"Flag", "fal", "Flag BOOL U1 =F", 0},
      {"Flag", "yes", "Flag BOOL U1 =T", 0},         // value definitions
      {"Flag", "no", "Flag BOOL U1 =F", 0},
      {"Flag", "True", "", 325},                     // a prefix of neither word, and no such value
      {"Flag", "TRUEX", "", 325},
      {"Flag", "answer", "", 306},                   // a value of another kind
      {"Number", "0", "Number INT U2 =0", 0},
      {"Number", "+5", "Number INT U2 =5", 0},
      {"Number", "-1", "Number INT U2 =-1", 0},
      {"Number", "2147483647", "Number INT U2 =2147483647", 0},
      {"Number", "-2147483648", "Number INT U2 =-2147483648", 0},
      {"Number", "2147483648", "", 326},             // refused, not wrapped
      {"Number", "-2147483649", "", 326},
      {"Number", "99999999999999999999999", "", 326},
      {"Number", "answer", "Number INT U2 =42", 0},
      {"Number", "negative", "Number INT U2 =-7", 0},
      {"Number", "'answer'", "Number INT U2 =42", 0},
      {"Number", "1-2", "", 326},                    // looked up as a name
      {"Number", "-", "", 326},
      {"Number", "0x10", "", 326},
      {"Number", "yes", "", 306},
      {"Number", "'5'", "Number INT U2 =5", 0},
      {"Colour", "green", "Colour ENUM U10 =green=1", 0},
      {"Colour", "blue", "Colour ENUM U10 =blue=2", 0},
      {"Colour", "1", "", 334},                      // numbers are not accepted
      {"Colour", "Green", "", 334},
      {"Colour", "gree", "", 334},
      {"Nothing", "NULL", "Nothing NULL U5", 0},
      {"Nothing", "null", "Nothing NULL U5", 0},
      {"Nothing", "none", "Nothing NULL U5", 0},
      {"Nothing", "Null", "", 328},
      {"Nothing", "''", "", 328},
      {"Nothing", "answer", "", 306},
      {"Ratio", "1.5", "", 342},
      {"Ratio", "<0903800001>", "Ratio ENC U9 =<0903800001>", 0},
  };
  for (const LeafCase& c : cases) run(c);
}

TEST_F(ParseTest, ObjectIdentifiersBitsAndOctets) {
  const LeafCase cases[] = {
      {"Oid", "1.3.6.1", "Oid OID U6 =\"1.3.6.1\"", 0},
      {"Oid", "01.03.6", "Oid OID U6 =\"1.3.6\"", 0},             // stored in canonical form
      {"Oid", "2.999.1", "Oid OID U6 =\"2.999.1\"", 0},
      {"Oid", "1.3.4294967295", "Oid OID U6 =\"1.3.4294967295\"", 0},
      {"Oid", "arc", "Oid OID U6 =\"1.3.6.1\"", 0},
      {"Oid", "longArc", "Oid OID U6 =\"1.3.6.1.4.1.99999\"", 0},
      {"Oid", "1", "", 332},                                      // one arc
      {"Oid", "3.1", "", 332},                                    // first arc 0..2
      {"Oid", "1.40", "", 332},                                   // second arc below 40
      {"Oid", "1.3..6", "", 332},
      {"Oid", "1.3.", "", 332},
      {"Oid", "1.3.4294967296", "", 332},                         // beyond 32 bits
      {"Oid", "nosuch", "", 332},
      {"Oid", "answer", "", 306},
      {"Bits", "101", "Bits BITS U3 =\"101\"", 0},
      {"Bits", "''", "Bits BITS U3 =\"\"", 0},
      {"Bits", "pattern", "Bits BITS U3 =\"1011\"", 0},
      {"Bits", "mask", "Bits BITS U3 =\"1100101011111110\"", 0},  // a hex value as bits
      {"Bits", "102", "", 329},
      {"Bits", "answer", "", 306},
      {"Octets", "00ff", "Octets OCTETS U4 =00FF", 0},
      {"Octets", "CAFE", "Octets OCTETS U4 =CAFE", 0},
      {"Octets", "\"\"", "Octets OCTETS U4 =", 0},
      {"Octets", "mask", "Octets OCTETS U4 =CAFE", 0},
      {"Octets", "abc", "", 331},                                 // all hexadecimal, odd
      {"Octets", "xyz", "", 330},                                 // looked up as a name
      {"Octets", "0g", "", 330},
      {"Octets", "answer", "", 306},
  };
  for (const LeafCase& c : cases) run(c);
}

TEST_F(ParseTest, CharacterStrings) {
  const LeafCase cases[] = {
      {"Numeric", "'12 34'", "Numeric STR18 U18 =\"12 34\"", 0},
      {"Numeric", "12a", "", 336},
      {"Printable", "'Hello, World (1+1=2)?'", "Printable STR19 U19 =\"Hello, World (1+1=2)?\"", 0},
      {"Printable", "\"it's\"", "Printable STR19 U19 =\"it's\"", 0},
      {"Printable", "'it\\'s'", "Printable STR19 U19 =\"it\\'s\"", 0},   // \' is kept for the encoder
      {"Printable", "a\\b", "Printable STR19 U19 =\"ab\"", 0},           // other backslashes are dropped
      {"Printable", "'\\101'", "Printable STR19 U19 =\"\\101\"", 0},     // octal kept; it is an 'A'
      {"Printable", "'\\001'", "", 335},                                 // ... and this a control character
      {"Printable", "'\\\\'", "", 335},                                  // a backslash is not printable
      {"Printable", "x\\", "", 335},                                     // lone backslash at the end
      {"Printable", "'a@b'", "", 335},
      {"Ia5", "'<ab>'", "Ia5 STR22 U22 =\"<ab>\"", 0},                 // quoted: not BER
      {"Printable", "''", "Printable STR19 U19 =\"\"", 0},
      {"Ia5", "'a~b|c'", "Ia5 STR22 U22 =\"a~b|c\"", 0},
      {"Ia5", "'tab\there'", "", 340},
      {"Visible", "'\\177'", "", 337},
      {"Graphic", "'\\200'", "", 338},
      {"General", "'\\200'", "General STR27 U27 =\"\\200\"", 0},
      {"General", "'\\777'", "", 339},                                   // not an octet
      {"General", "x\\", "", 339},
  };
  for (const LeafCase& c : cases) run(c);
}

TEST_F(ParseTest, Times) {
  const LeafCase cases[] = {
      {"Utc", "2024/01/02-03:04:05Z", "Utc UTC U23 =\"240102030405Z\"", 0},
      {"Utc", "'1999/12/31-23:59:59+01:00'", "Utc UTC U23 =\"991231235959+0100\"", 0},
      {"Utc", "1950/06/15-12:00:00-11:30", "Utc UTC U23 =\"500615120000-1130\"", 0},
      {"Utc", "2024/01/02-03:04:05", "", 333},          // a UTCTime needs its zone
      {"Utc", "'2024/01/02-03:04:05.5Z'", "", 333},     // and has no fraction
      {"Utc", "2050/01/01-00:00:00Z", "", 333},         // two digits could not carry 2050 back
      {"Generalized", "2024/01/02-03:04:05", "Generalized GTIME U24 =\"20240102030405\"", 0},
      {"Generalized", "'2024/01/02-03:04:05,7'", "Generalized GTIME U24 =\"20240102030405,7\"", 0},
      {"Generalized", "2024/01/02-03:04:05.7Z", "Generalized GTIME U24 =\"20240102030405.7Z\"", 0},
      {"Generalized", "2024/02/29-00:00:00+05:30", "Generalized GTIME U24 =\"20240229000000+0530\"", 0},
      {"Generalized", "2024/01/02-03:04:05.7-08:00", "Generalized GTIME U24 =\"20240102030405.7-0800\"", 0},
      {"Generalized", "2023/02/29-00:00:00", "", 333},  // not a leap year
      {"Generalized", "2100/02/29-00:00:00", "", 333},
      {"Generalized", "2024/13/01-00:00:00", "", 333},
      {"Generalized", "2024/01/02-24:00:00", "", 333},
      {"Generalized", "2024/01/02-03:04", "", 333},
      {"Generalized", "2024/01/02-03:04:05ZZ", "", 333},
      {"Generalized", "2024/01/02-03:04:05+5:30", "", 333},
  };
  for (const LeafCase& c : cases) run(c);
}

TEST_F(ParseTest, BerFormAndAny) {
  const LeafCase cases[] = {
      {"Anything", "<020105>", "Anything ANY U19 =<020105>", 0},
      {"Anything", "<>", "Anything ANY U19 =<>", 0},
      {"Anything", "5", "", 343},
      {"Anything", "'<020105>'", "", 343},                   // quoted: not BER
      {"Number", "<05>", "Number ENC U2 =<05>", 0},           // contents octets, the type's tag kept
      {"Flag", "<ff>", "Flag ENC U1 =<FF>", 0},
      {"Number", "<0>", "", 331},
      {"Number", "<zz>", "", 331},
      {"Number", "'<05>'", "", 326},
      {"Record", "<020101>", "Record ENC U16 =<020101>", 0},  // a whole SEQUENCE as contents
      {"List", "<>", "List ENC U16 =<>", 0},
      {"Number", "&x", "", 363},                             // no MIB resolver here
      {"Number", "'&x'", "", 326},
  };
  for (const LeafCase& c : cases) run(c);
}

}  // namespace
