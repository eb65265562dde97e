/*
 * Printer tests, one value at a time: a row per value kind and corner (signs, empty
 * contents, escapes, raw forms, every time display form), rows that must fail (unknown
 * base types, unreadable contents) beside them, and hexstr.  Each passing row is also
 * printed through node2string's two modes, which must agree with tree2string.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>

#include "pt_msg.h"
#include "test_support.h"
#include "tree_builder.h"
#include "value_print.h"

using namespace print_test;

namespace {

// Before each test the fixture loads the project's error file, so that the message 8 reports
// checked below can be raised, and records nodes_allocated. After each test it checks that the
// count is back at that value, so a node leaked by any row of any table fails the test.
class LeafPrintTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(read_error_file(asn1_test::project_error_file().c_str()), 0);
    start_nodes_ = nodes_allocated;
  }
  void TearDown() override { EXPECT_EQ(nodes_allocated, start_nodes_) << "every node was released"; }
  long start_nodes_ = 0;
};

// One value to print. `make` builds a fresh tree on each call, so every run of a row owns its own
// nodes.
struct LeafRow {
  const char* why;
  std::function<ValueNode*()> make;  // a root named "v"
  const char* want;                  // value text after "v "
};

// Worked rows: 3000000000 stored in 32 bits wraps to 3000000000 - 4294967296 = -1294967296. REAL
// uses six significant digits, so 123456789.0 becomes 1.23457e+08. Empty contents print as "" so
// that a value still follows the name. Two-digit UTC years map 50..99 to 1950..1999 and 00..49 to
// 2000..2049. A fraction longer than one digit, or a time without a valid form, falls back to the
// stored text in quotes.
const LeafRow kLeafRows[] = {
    {"boolean true", [] { return boolean("v", true); }, "TRUE"},
    {"boolean false", [] { return boolean("v", false); }, "FALSE"},
    {"integer zero", [] { return integer("v", 0); }, "0"},
    {"integer minus one", [] { return integer("v", -1); }, "-1"},
    {"integer lowest", [] { return integer("v", INT32_MIN); }, "-2147483648"},
    {"integer highest", [] { return integer("v", INT32_MAX); }, "2147483647"},
    {"counter of 2^31 and more prints negative", [] { return integer("v", 3000000000LL); }, "-1294967296"},
    {"bit string", [] { return text("v", BT_BIT_STRING, "101"); }, "101"},
    {"empty bit string", [] { return text("v", BT_BIT_STRING, ""); }, "\"\""},
    {"octet string 00 FF", [] { return octets("v", std::string("\x00\xFF", 2)); }, "00FF"},
    {"octet string upper-case hex", [] { return octets("v", "\xab\x0c"); }, "AB0C"},
    {"empty octet string", [] { return octets("v", ""); }, "\"\""},
    {"null", [] { return null_value("v"); }, "NULL"},
    {"object identifier", [] { return text("v", BT_OBJECT_IDENTIFIER, "1.3.6.1.2.1.1.1.0"); }, "1.3.6.1.2.1.1.1.0"},
    {"empty object identifier", [] { return text("v", BT_OBJECT_IDENTIFIER, ""); }, "\"\""},
    {"real one and a half", [] { return real("v", 1.5); }, "1.5"},
    {"real negative", [] { return real("v", -0.25); }, "-0.25"},
    {"real zero", [] { return real("v", 0.0); }, "0"},
    {"real large uses %lg", [] { return real("v", 1e300); }, "1e+300"},
    {"real six significant digits", [] { return real("v", 123456789.0); }, "1.23457e+08"},
    {"enumerated", [] { return enumerated("v", 1, "green"); }, "green"},
    {"enumerated without a name", [] { return enumerated("v", 7, nullptr); }, "\"\""},
    {"numeric string", [] { return text("v", BT_NUMERIC_STRING, "12 34"); }, "\"12 34\""},
    {"printable string", [] { return text("v", BT_PRINTABLE_STRING, "Router (a)"); }, "\"Router (a)\""},
    {"ia5 string", [] { return text("v", BT_IA5_STRING, "a@b;c"); }, "\"a@b;c\""},
    {"graphic string", [] { return text("v", BT_GRAPHIC_STRING, "x"); }, "\"x\""},
    {"visible string", [] { return text("v", BT_VISIBLE_STRING, "it's"); }, "\"it's\""},
    {"general string", [] { return text("v", BT_GENERAL_STRING, "g"); }, "\"g\""},
    {"empty character string", [] { return text("v", BT_PRINTABLE_STRING, ""); }, "\"\""},
    {"escape pairs stay as stored", [] { return text("v", BT_IA5_STRING, "a\\\"b\\\\c\\101"); },
     "\"a\\\"b\\\\c\\101\""},
    {"bare double quote gets a backslash", [] { return text("v", BT_IA5_STRING, "say \"hi\""); },
     "\"say \\\"hi\\\"\""},
    {"lone backslash at the end is doubled", [] { return text("v", BT_IA5_STRING, "dir\\"); }, "\"dir\\\\\""},
    {"previously encoded contents", [] { return octets("v", "\x02\x01\xFF", BT_ENCODED); }, "<0201FF>"},
    {"previously encoded, empty", [] { return octets("v", "", BT_ENCODED); }, "<>"},
    {"any", [] { return octets("v", std::string("\x05\x00", 2), BT_ANY); }, "<0500>"},
    {"utc time with seconds", [] { return text("v", BT_UTC_TIME, "990131120000Z"); }, "\"1999/01/31-12:00:00Z\""},
    {"utc time without seconds", [] { return text("v", BT_UTC_TIME, "4912312359Z"); }, "\"2049/12/31-23:59:00Z\""},
    {"utc time with offset", [] { return text("v", BT_UTC_TIME, "500101000000+0130"); }, "\"1950/01/01-00:00:00+01:30\""},
    {"utc time negative offset", [] { return text("v", BT_UTC_TIME, "0001011200-0500"); }, "\"2000/01/01-12:00:00-05:00\""},
    {"utc time not valid prints as stored", [] { return text("v", BT_UTC_TIME, "9901311200"); }, "\"9901311200\""},
    {"generalized time", [] { return text("v", BT_GENERALIZED_TIME, "19990131120000Z"); }, "\"1999/01/31-12:00:00Z\""},
    {"generalized time with fraction", [] { return text("v", BT_GENERALIZED_TIME, "20240229235959.5Z"); },
     "\"2024/02/29-23:59:59.5Z\""},
    {"generalized time comma fraction, local", [] { return text("v", BT_GENERALIZED_TIME, "20240229235959,7"); },
     "\"2024/02/29-23:59:59,7\""},
    {"generalized time local", [] { return text("v", BT_GENERALIZED_TIME, "20240229235959"); },
     "\"2024/02/29-23:59:59\""},
    {"generalized time fraction and offset", [] { return text("v", BT_GENERALIZED_TIME, "20240229235959.5-0230"); },
     "\"2024/02/29-23:59:59.5-02:30\""},
    {"generalized time with long fraction prints as stored",
     [] { return text("v", BT_GENERALIZED_TIME, "20240229235959.125Z"); }, "\"20240229235959.125Z\""},
    {"time not set", [] { return text("v", BT_GENERALIZED_TIME, ""); }, "\"\""},
};

// Each row is checked twice: print gives the whole "v value" text with rc 0, and value_text gives
// the value alone. Tree takes the root, so it is released at the end of each iteration, which the
// fixture's node count depends on.
TEST_F(LeafPrintTest, EveryValueKind) {
  for (const LeafRow& row : kLeafRows) {
    SCOPED_TRACE(row.why);
    Tree t(row.make());
    // rc starts at -1, so a print that never sets it fails the check against 0.
    int rc = -1;
    EXPECT_EQ(print(t.get(), &rc), std::string("v ") + row.want);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(value_text(t.get()), row.want);
  }
}

// `where` is the label that the error report must contain. It defaults to the root "T.v", but a
// nested failure names the innermost bad node.
struct BadRow {
  const char* why;
  std::function<ValueNode*()> make;
  const char* where = "T.v";  // label of the node the report names
};

// Overwrites the length after the contents are built, so that length and contents disagree;
// negative lengths must be refused rather than read.
ValueNode* with_length(ValueNode* n, int32_t length) {
  n->length = length;
  return n;
}

// Three groups of failures: base types the printer has no text for (EXTERNAL, T61, videotex,
// unresolved ANY DEFINED BY or CHOICE, IMPLICIT tag, code 99); contents that cannot be read (a
// length without contents, negative lengths, a REAL of four octets); and an EXPLICIT tag that does
// not hold exactly one component. The last row shows that one bad leaf deep inside fails the whole
// tree.
const BadRow kBadRows[] = {
    {"external", [] { return node(BT_EXTERNAL, "v"); }},
    {"T61 string", [] { return text("v", BT_T61_STRING, "x"); }},
    {"videotex string", [] { return text("v", BT_VIDEOTEX_STRING, "x"); }},
    {"unresolved ANY DEFINED BY", [] { return node(BT_ANY_DEFINED_BY, "v"); }},
    {"unresolved CHOICE", [] { return node(BT_CHOICE, "v"); }},
    {"IMPLICIT tag", [] { return node(BT_IMPLICIT_TAG, "v"); }},
    {"code 99", [] { return node(99, "v"); }},
    {"octets with a length but no contents", [] { return node(BT_OCTET_STRING, "v", 0, 3); }},
    {"octets with a negative length", [] { return with_length(octets("v", "ab"), -1); }},
    {"text with a negative length", [] { return with_length(text("v", BT_IA5_STRING, "ab"), -2); }},
    {"REAL of four octets", [] { return octets("v", "abcd", BT_REAL); }},
    {"EXPLICIT tag without its component", [] { return constructed(BT_EXPLICIT_TAG, "v", {}); }},
    {"EXPLICIT tag with two components",
     [] { return constructed(BT_EXPLICIT_TAG, "v", {integer("a", 1), integer("b", 2)}); }},
    {"bad node deep inside a good one",
     [] { return constructed(BT_SEQUENCE, "v", {integer("a", 1), constructed(BT_SEQUENCE_OF, "b", {node(99, "x")})}); },
     "T.x"},
};

// Each failing call must return 8, raise tree2string_failures by exactly one, and report message 8
// naming the node. It must also leave the output empty, and value_text must give nothing.
TEST_F(LeafPrintTest, NodesThatCannotBePrintedFailTheCall) {
  for (const BadRow& row : kBadRows) {
    SCOPED_TRACE(row.why);
    Tree t(row.make());
    const unsigned long failures = tree2string_failures;
    // The output starts with a non-zero length and a non-null pointer (its own address), so the
    // checks prove that tree2string clears both on failure instead of leaving them as they were.
    buf_pair out{99, reinterpret_cast<char*>(&out)};
    int rc = -1;
    const std::string err = asn1_test::capture_stderr([&] { rc = tree2string(t.get(), &out); });
    EXPECT_EQ(rc, 8);
    EXPECT_EQ(out.length, 0);
    EXPECT_EQ(out.data, nullptr);
    EXPECT_EQ(tree2string_failures, failures + 1);
    EXPECT_NE(err.find("Error called for Message 8"), std::string::npos) << err;
    EXPECT_NE(dumped_text(err).find(row.where), std::string::npos) << err;
    EXPECT_EQ(value_text(t.get()), "");
  }
}

TEST_F(LeafPrintTest, ContentsAreReadWithinTheLengthOnly) {
  // Length 3 of a longer text: the printer stops at the length, not at the NUL.
  Tree t(text("v", BT_OBJECT_IDENTIFIER, "1.3.6.1"));
  t->length = 3;
  EXPECT_EQ(print(t.get()), "v 1.3");
  // A length longer than the text stops at the NUL.
  Tree s(text("v", BT_PRINTABLE_STRING, "ab"));
  s->length = 50;
  EXPECT_EQ(print(s.get()), "v \"ab\"");
}

struct HexRow {
  std::string bytes;
  const char* want;
};

// hexstr returns a new text that the caller frees with free. Bytes are written as upper-case
// pairs, two characters per byte.
TEST(HexStr, UpperCasePairs) {
  const HexRow rows[] = {
      {std::string("\x00\xFF", 2), "00FF"},
      {"", ""},
      {"\x01\x23\x45\x67\x89\xab\xcd\xef", "0123456789ABCDEF"},
  };
  for (const HexRow& row : rows) {
    char* h = hexstr(row.bytes.data(), static_cast<int32_t>(row.bytes.size()));
    ASSERT_NE(h, nullptr);
    EXPECT_STREQ(h, row.want);
    std::free(h);
  }
  // Null bytes with a non-zero count give null. Null bytes with count 0 give an empty text, since
  // there is nothing to read.
  EXPECT_EQ(hexstr(nullptr, 2), nullptr);
  char* empty = hexstr(nullptr, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_STREQ(empty, "");
  std::free(empty);
}

}  // namespace
