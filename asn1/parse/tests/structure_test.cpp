/*
 * Constructed values: SEQUENCE elements by label and by position (OPTIONAL and
 * DEFAULT elements skipped, the printer's ",," short form), SET members in any order,
 * SEQUENCE OF and SET OF, CHOICEs inside CHOICEs, tags, selection types,
 * distinguished names in their short form and ANY DEFINED BY.  Each row gives the
 * tree an accepted text must produce, or the error number of a refused one.
 */
#include <gtest/gtest.h>

#include <string>

#include "parse_fixture.h"
#include "test_support.h"

using namespace parse_test;

namespace {

// A row of the structure tests; error 0 marks an accepted text whose description must equal tree.
struct TreeCase {
  const char* module;
  const char* type;
  std::string text;
  std::string tree;  // describe() of the root; empty when refused
  int error;
};

// For refused rows the description of any tree that was wrongly returned is streamed, so an
// unexpected acceptance shows what was built.
void run(const TreeCase& c) {
  SCOPED_TRACE(std::string(c.type) + ": " + c.text);
  const Parsed p = parse(c.module, c.type, c.text);
  if (c.error == 0) {
    ASSERT_NE(p.root, nullptr) << p.error << p.log;
    EXPECT_EQ(describe(p.root), c.tree);
  } else {
    EXPECT_EQ(p.root, nullptr) << describe(p.root);
    EXPECT_EQ(p.error, c.error) << p.log;
  }
}

TEST_F(ParseTest, SequenceElements) {
  // Shared by the labelled row and both positional rows, which must yield the same tree.
  const std::string with_count = "Record SEQ U16 (id INT U2 =1, count INT C0 o+2 =3, last OCTETS U4 +1 =00)";
  // Positions follow the component order id, name, flag, count, note, last; an empty position,
  // with or without blanks, leaves that component absent.
  const TreeCase cases[] = {
      {kTest, "Record", "(id 1, name 'x', flag FALSE, count 3, note 'n', last 00)",
       "Record SEQ U16 (id INT U2 =1, name STR19 U19 o =\"x\", flag BOOL U1 o =F, count INT C0 o =3, "
       "note EXPL C1 o (note STR22 U22 =\"n\"), last OCTETS U4 =00)", 0},
      {kTest, "Record", "(id 1, last 00)", "Record SEQ U16 (id INT U2 =1, last OCTETS U4 +4 =00)", 0},
      {kTest, "Record", "(id 1, count 3, last 00)", with_count, 0},
      {kTest, "Record", "(1, , , 3, , 00)", with_count, 0},          // empty positions: absent
      {kTest, "Record", "(1,,,3,,00)", with_count, 0},
      {kTest, "Record", "Record (id 1, last 00)", "Record SEQ U16 (id INT U2 =1, last OCTETS U4 +4 =00)", 0},
      {kTest, "Record", "(1, 'x')", "", 317},                       // closes before "last"
      {kTest, "Record", "(name 'x', id 1, last 00)", "", 317},      // "id" cannot be skipped
      {kTest, "Record", "(id 1, last 00, name 'x')", "", 310},      // out of order
      {kTest, "Record", "(1, TRUE, 00)", "", 325},                  // by position "00" is the BOOLEAN
      {kTest, "Record", "(id 1, note (x), last 00)", "", 313},
      {kTest, "Record", "id 1", "", 323},
      {kTest, "Record", "5", "", 311},
      {kTest, "Tagged", "(x 1)", "Tagged SEQ A5 (x INT U2 =1)", 0},
      {kTest, "Selected", "(first 'a', second 2)",
       "Selected SEQ U16 (first STR19 U19 =\"a\", second INT U2 =2)", 0},
      {kTest, "Selected", "(first 2, second 'a')", "", 326},
  };
  for (const TreeCase& c : cases) run(c);
}

// Members may come in any order and the tree keeps the order written, as the first row shows with
// c before a; a missing mandatory member gives the same 317 as in a SEQUENCE.
TEST_F(ParseTest, SetMembers) {
  const TreeCase cases[] = {
      {kTest, "Bag", "(c 00, a 1)", "Bag SET U17 (c OCTETS C2 =00, a INT C0 =1)", 0},
      {kTest, "Bag", "(a 1, b TRUE, c 00)", "Bag SET U17 (a INT C0 =1, b BOOL C1 o =T, c OCTETS C2 =00)", 0},
      {kTest, "Bag", "(b TRUE, c 00, a -1)", "Bag SET U17 (b BOOL C1 o =T, c OCTETS C2 =00, a INT C0 =-1)", 0},
      {kTest, "Bag", "(a 1)", "", 317},                 // c missing
      {kTest, "Bag", "(b TRUE)", "", 317},
      {kTest, "Bag", "()", "", 317},
      {kTest, "Bag", "(a 1, a 2, c 00)", "", 341},      // twice
      {kTest, "Bag", "(a 1, d 2, c 00)", "", 308},      // no such member
      {kTest, "Bag", "(1, c 00)", "", 316},             // members need labels
      {kTest, "Bag", "(a 1, c 00", "", 312},
      {kTest, "Loose", "(kind 1, value 5)", "Loose SET U17 (kind EXPL C1 (kind INT U2 =1), value EXPL C0 (value INT U2 =5))", 0},
      {kTest, "Loose", "(value 5, kind 1)", "", 322},   // the selecting member must come first
  };
  for (const TreeCase& c : cases) run(c);
}

// Elements of a SEQUENCE OF or SET OF take their type name as label and carry "om"; unlike
// SEQUENCE positions, an empty position is refused.
TEST_F(ParseTest, SequenceOfAndSetOf) {
  const TreeCase cases[] = {
      {kTest, "List", "(1, 2, -3)", "List SEQOF U16 (INTEGER INT U2 om =1, INTEGER INT U2 om =2, INTEGER INT U2 om =-3)", 0},
      {kTest, "List", "()", "List SEQOF U16 ()", 0},
      {kTest, "List", "(INTEGER 5)", "List SEQOF U16 (INTEGER INT U2 om =5)", 0},  // labelled by its type
      {kTest, "List", "(1, x 2)", "", 308},
      {kTest, "List", "(1,,2)", "", 308},
      {kTest, "List", "(1, 2", "", 312},
      {kTest, "List", "(1, 'a')", "", 326},
      {kTest, "Words", "('a b', \"c\")",
       "Words SETOF U17 (PrintableString STR19 U19 om =\"a b\", PrintableString STR19 U19 om =\"c\")", 0},
      {kTest, "Short", "(1, 2, 3)", "Short SEQOF U16 s (INTEGER INT U2 om =1, INTEGER INT U2 om =2, INTEGER INT U2 om =3)", 0},
      {kTest, "Short", "(1, 2, 3, 4)", "", 354},         // SIZE (1..3)
      {kTest, "Short", "()", "", 354},
      {kTest, "Pair", "(1, 2)", "Pair SEQOF U16 s (INTEGER INT U2 om =1, INTEGER INT U2 om =2)", 0},
      {kTest, "Pair", "(1)", "", 354},
      {kTest, "Deep", "((()), ())", "Deep SEQOF U16 (Deep SEQOF U16 om (Deep SEQOF U16 om ()), Deep SEQOF U16 om ())", 0},
  };
  for (const TreeCase& c : cases) run(c);
}

// A CHOICE makes no node of its own: the chosen alternative's node carries the path in angle
// brackets, and nested choices list the outer name first, as in inner/flag.
TEST_F(ParseTest, ChoicesAndTags) {
  const TreeCase cases[] = {
      {kTest, "Pick", "(number 5)", "Pick<number> INT U2 =5", 0},
      {kTest, "Pick", "Pick (text 'x')", "Pick<text> STR19 U19 =\"x\"", 0},
      {kTest, "Pick", "(inner (flag TRUE))", "Pick<inner/flag> BOOL U1 =T", 0},   // outermost first
      {kTest, "Pick", "(inner (nothing NULL))", "Pick<inner/nothing> NULL U5", 0},
      {kTest, "Pick", "(colour 5)", "", 309},
      {kTest, "Pick", "(5)", "", 316},
      {kTest, "Pick", "5", "", 311},
      {kTest, "Pick", "number 5", "", 323},              // the type's own label is Pick
      {kTest, "Pick", "(number 5, text 'x')", "", 310},
      {kTest, "Pick", "(inner (flag TRUE)", "", 312},
      {kTest, "Pick", "(inner (colour 1))", "", 309},
      {kTest, "Holder", "(kind 1, pick (text 'a'))", "Holder SEQ U16 (kind INT U2 =1, pick<text> STR19 U19 =\"a\")", 0},
      {kTest, "Holder", "(kind 1, pick (text 'a'), rest (inner (nothing NULL)))",
       "Holder SEQ U16 (kind INT U2 =1, pick<text> STR19 U19 =\"a\", rest<inner/nothing> NULL U5 o)", 0},
      {kTest, "Holder", "(1, (number 2), (number 3))",
       "Holder SEQ U16 (kind INT U2 =1, pick<number> INT U2 =2, rest<number> INT U2 o =3)", 0},
      {kTest, "Picks", "(Pick (number 1), (text 'b'))",
       "Picks SEQOF U16 (Pick<number> INT U2 om =1, Pick<text> STR19 U19 om =\"b\")", 0},
      {kTest, "Wrapped", "(number 5)", "Wrapped EXPL C2 (Wrapped<number> INT U2 =5)", 0},
      {kTest, "Wrapped", "Wrapped (text 'x')", "Wrapped EXPL C2 (Wrapped<text> STR19 U19 =\"x\")", 0},
  };
  for (const TreeCase& c : cases) run(c);
}

TEST_F(ParseTest, DistinguishedNames) {
  // Expected sets for the two RDNs of "cn=router;o=lab", reused by the plain, quoted, numeric and
  // full-form rows.
  const std::string rdn_cn_router =
      "RelativeDistinguishedName SETOF U17 om (AttributeValueAssertion SEQ U16 om (attributeType OID U6 "
      "=\"2.5.4.3\", attributeValue STR19 U19 s =\"router\"))";
  const std::string rdn_o_lab =
      "RelativeDistinguishedName SETOF U17 om (AttributeValueAssertion SEQ U16 om (attributeType OID U6 "
      "=\"2.5.4.10\", attributeValue STR19 U19 s =\"lab\"))";
  const std::string two = "DistinguishedName SEQOF U16 (" + rdn_cn_router + ", " + rdn_o_lab + ")";
  const char* kIf = "InformationFramework";
  // The short form accepts attribute names or dotted OIDs, quoted or not; the full form may give
  // the assertion's two components by position, as in "(cn, router)".
  const TreeCase cases[] = {
      {kIf, "DistinguishedName", "cn=router;o=lab", two, 0},
      {kIf, "DistinguishedName", "'cn=router;o=lab'", two, 0},
      {kIf, "DistinguishedName", "2.5.4.3=router;2.5.4.10=lab", two, 0},
      {kIf, "DistinguishedName",
       "(RelativeDistinguishedName (AttributeValueAssertion (cn, router)), "
       "RelativeDistinguishedName (AttributeValueAssertion (attributeType o, attributeValue lab)))", two, 0},
      {kIf, "DistinguishedName", "\"cn='a b'\"",
       "DistinguishedName SEQOF U16 (RelativeDistinguishedName SETOF U17 om (AttributeValueAssertion SEQ U16 om "
       "(attributeType OID U6 =\"2.5.4.3\", attributeValue STR19 U19 s =\"a b\")))", 0},
      {kIf, "RDNSequence", "ou=net",
       "RDNSequence SEQOF U16 (RelativeDistinguishedName SETOF U17 om (AttributeValueAssertion SEQ U16 om "
       "(attributeType OID U6 =\"2.5.4.11\", attributeValue STR19 U19 s =\"net\")))", 0},
      {kIf, "Name", "(rdnSequence cn=router;o=lab)",
       "Name<rdnSequence> SEQOF U16 (" + rdn_cn_router + ", " + rdn_o_lab + ")", 0},
      {kIf, "DistinguishedName", "''", "", 320},
      {kIf, "DistinguishedName", "cn=x;", "", 320},       // dnparse refuses it
      {kIf, "DistinguishedName", "'cn =x'", "", 320},
      {kIf, "DistinguishedName", "zz=x", "", 332},        // converted, but zz is no attribute type
      {kIf, "DistinguishedName", "c=GBR", "", 354},       // CountryName is SIZE (2)
      {kIf, "AttributeValueAssertion", "cn=x", "", 311},  // only the name types take the short form
  };
  for (const TreeCase& c : cases) run(c);
}

// The selector component, kind or id, decides how the value component is parsed; hex in angle
// brackets is kept as an ANY node.
TEST_F(ParseTest, AnyDefinedBy) {
  const TreeCase cases[] = {
      {kTest, "Typed", "(kind 1, value 5)", "Typed SEQ U16 (kind INT U2 =1, value INT U2 =5)", 0},
      {kTest, "Typed", "(kind 2, value 'x')", "Typed SEQ U16 (kind INT U2 =2, value STR19 U19 =\"x\")", 0},
      {kTest, "Typed", "(kind 3, value (id 1, last 00))",
       "Typed SEQ U16 (kind INT U2 =3, value SEQ U16 (id INT U2 =1, last OCTETS U4 +4 =00))", 0},
      {kTest, "Typed", "(1, 5)", "Typed SEQ U16 (kind INT U2 =1, value INT U2 =5)", 0},
      {kTest, "Typed", "(kind 1, value <020105>)", "Typed SEQ U16 (kind INT U2 =1, value ANY U19 =<020105>)", 0},
      {kTest, "Typed", "(kind 4, value 10)", "Typed SEQ U16 (kind INT U2 =4, value INT U2 s =10)", 0},
      {kTest, "Typed", "(kind 4, value 11)", "", 354},    // Small is 1..10
      {kTest, "Typed", "(kind 9, value 5)", "", 315},     // no entry for 9
      {kTest, "Typed", "(kind 1, value x)", "", 326},
      {kTest, "Typed", "(kind 1, other 5)", "", 317},
      {kTest, "Boxed", "(kind 1, body 5)", "Boxed SEQ U16 (kind INT U2 =1, body EXPL C0 (body INT U2 =5))", 0},
      {kTest, "Labelled", "(id 1.3.6.1, value 7)", "Labelled SEQ U16 (id OID U6 =\"1.3.6.1\", value INT U2 =7)", 0},
      {kTest, "Labelled", "(id arc, value 7)", "Labelled SEQ U16 (id OID U6 =\"1.3.6.1\", value INT U2 =7)", 0},
      {kTest, "Labelled", "(id 2.5.4.3, value 'x')",
       "Labelled SEQ U16 (id OID U6 =\"2.5.4.3\", value STR19 U19 =\"x\")", 0},
      {kTest, "Labelled", "(id 1.3.6.2, value 7)", "", 315},
      // The table of another module, reached through an import.
      {"ParlaneTest-Kinds", "Described", "(type 2.5.4.6, value 'GB')",
       "Described SEQ U16 (type OID U6 =\"2.5.4.6\", value STR19 U19 s =\"GB\")", 0},
      {"ParlaneTest-Kinds", "Described", "(type 2.5.4.6, value 'GBR')", "", 354},
      {"ParlaneTest-Kinds", "Numbered", "(code 7, body (closed 1, fromMin 0, toMax 0, open 1, negative -1, either 6))",
       "Numbered SEQ U16 (code INT U2 =7, body EXPL C0 (body SEQ U16 (closed INT U2 s =1, fromMin INT U2 s =0, "
       "toMax INT U2 s =0, open INT U2 s =1, negative INT U2 s =-1, either INT U2 s =6)))", 0},
  };
  for (const TreeCase& c : cases) run(c);
}

// Argument checks: error is reset to -1 before each call so that a call leaving it untouched fails
// the comparison.
TEST_F(ParseTest, ArgumentsAndLookups) {
  int error = -1;
  asn1_test::capture_stderr([&] { EXPECT_EQ(string_to_tree(nullptr, kTest, "Number", &error), nullptr); });
  EXPECT_EQ(error, 305);
  // A length of 1 with no data is refused with 304, the same as a negative length.
  const buf_pair no_text{1, nullptr};
  char five[] = "5";
  const buf_pair negative{-1, five};
  const buf_pair ok{1, five};
  struct ArgCase {
    const buf_pair* text;
    const char* module;
    const char* type;
    int error;
  };
  const ArgCase cases[] = {
      {&no_text, kTest, "Number", 304}, {&negative, kTest, "Number", 304}, {&ok, nullptr, "Number", 303},
      {&ok, kTest, nullptr, 302},       {&ok, "NoSuchModule", "Number", 301}, {&ok, kTest, "NoSuchType", 300},
      {&ok, kTest, "answer", 300},      // a value definition is not a type
      {&ok, kTest, "Types", 300},       // nor a resolution table
  };
  for (const ArgCase& c : cases) {
    error = -1;
    asn1_test::capture_stderr([&] { EXPECT_EQ(string_to_tree(c.text, c.module, c.type, &error), nullptr); });
    EXPECT_EQ(error, c.error);
  }
  // Counting: the argument errors come before the message is counted.
  const unsigned long messages = string2tree_messages, bytes = string2tree_bytes;
  // A call refused for its arguments must leave the message count unchanged.
  asn1_test::capture_stderr([&] { EXPECT_EQ(string_to_tree(&no_text, kTest, "Number", &error), nullptr); });
  EXPECT_EQ(string2tree_messages, messages);
  ValueNode* root = string_to_tree(&ok, kTest, "Number", &error);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(error, 0);  // set to 0 first
  free_tree(root);
  // One successful parse of the one-byte text "5" adds one message and one byte.
  EXPECT_EQ(string2tree_messages, messages + 1);
  EXPECT_EQ(string2tree_bytes, bytes + 1);
}

}  // namespace
