/*
 * Round trips through the whole toolkit: value notation text -> string_to_tree ->
 * tree2string must give the canonical text, which parses and prints to itself again
 * (print -> parse -> print is stable), and tree2ber -> ber2tree -> tree2string gives
 * the same text once more.  Rows cover the SNMP messages the SNMP library writes and
 * reads (snmp.dat), every value kind of the printer's own test module, and CMIP
 * arguments with distinguished names printed in their string form and parsed back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "asn1_meta.h"
#include "ber_codec.h"
#include "pt_msg.h"
#include "test_support.h"
#include "tree_builder.h"
#include "value_print.h"
#include "vn_parse.h"

using namespace print_test;

namespace {

class RoundTripTest : public testing::Test {
 protected:
  // The steps run in a fixed order. The error file is read first, then the parser is initialised,
  // then all three data files are read. Imports are resolved only once every file is loaded, and
  // the special types are set up last. A failed ASSERT returns from this function, so the steps
  // after it are skipped.
  static void SetUpTestSuite() {
    ASSERT_EQ(read_error_file(asn1_test::project_error_file().c_str()), 0);
    init_parser();
    // The three files hold the SNMP module, the printer's own test module and the toolkit data;
    // each path is streamed into the failure message so the file that would not load is named.
    for (const std::string& path : {std::string(PARLANE_RUN_DIR) + "/snmp.dat", std::string(PRINT_TEST_DAT),
                                   std::string(PARLANE_BINARY_DIR) + "/asn1-test/toolkit.dat"})
      ASSERT_EQ(readdatfile(path.c_str()), 0) << path;
    ASSERT_EQ(resolveallimports(), 0);
    initialize_special_types();
  }
  // Unloading every module after the suite leaves the global module tables empty for whatever
  // suite runs next.
  static void TearDownTestSuite() { asn1_test::unload_all_modules(); }
  // Each test records the global node counter here; TearDown then requires every Tree made during
  // the test, including those from failed steps, to have been released by its end.
  void SetUp() override { start_nodes_ = nodes_allocated; }
  void TearDown() override { EXPECT_EQ(nodes_allocated, start_nodes_) << "every node was released"; }
  long start_nodes_ = 0;
};

// The text goes in with its explicit length, so nothing depends on a terminating NUL; the
// const_cast is needed only because buf_pair holds a non-const pointer. The string must outlive
// the call, the Tree owns the result, and error receives the parser's code.
Tree parse(const char* module, const char* type, const std::string& text, int* error) {
  buf_pair in{static_cast<int32_t>(text.size()), const_cast<char*>(text.c_str())};
  return Tree(string_to_tree(&in, module, type, error));
}

// tree2ber as a byte string; "" when it fails.
std::string encode(ValueNode* tree) {
  // tree2ber allocates ber.data itself; the bytes are copied out with their explicit length,
  // because an encoding can hold zero bytes, and the buffer is then released with std::free.
  buf_pair ber{0, nullptr};
  if (tree2ber(tree, &ber) != 0) return "";
  std::string bytes(ber.data, static_cast<std::size_t>(ber.length));
  std::free(ber.data);
  return bytes;
}

// ber2tree of the octets; null when it fails.
Tree decode(const std::string& bytes, const char* module, const char* type) {
  // The octets are read in place from the string's storage; a nonzero return from ber2tree gives
  // an empty Tree, which callers test before use.
  buf_pair ber{static_cast<int32_t>(bytes.size()), const_cast<char*>(bytes.data())};
  ValueNode* decoded = nullptr;
  if (ber2tree(&ber, module, type, &decoded) != 0) return nullptr;
  return Tree(decoded);
}

// tree2ber, then ber2tree of the octets, then tree2string; "" when a step fails.
std::string print_through_ber(ValueNode* tree, const char* module, const char* type) {
  // If encoding fails, decode receives an empty string; a failed decode yields an empty Tree, and
  // the function then returns "" rather than printing.
  Tree back = decode(encode(tree), module, type);
  return back ? print(back.get()) : "";
}

// One table row: why labels the trace, module and type choose the ASN.1 type that text is parsed
// as, and want is the exact text tree2string must give back.
struct RoundTripRow {
  const char* why;
  const char* module;
  const char* type;
  const char* text;  // as a user might write it
  const char* want;  // the printed text
};

// The macro expands to two initialisers, module and type, so SNMP rows fill both fields with one
// word.
#define SNMP "RFC1157-SNMP", "MessageV1"
// MINE names only the module, so every row using it gives its type as a separate string.
#define MINE "ParlanePrint-Test"

// Each row shows a way input is made canonical. Hex is printed in upper case (48656c6c6f becomes
// 48656C6C6F), t becomes TRUE and null becomes NULL. Single-quoted strings are printed
// double-quoted. Positional components gain their labels, and list elements written without a type
// name gain it, as (2, 02) becomes Pair (key 2, value 02). The printed text always begins with the
// type name.
const RoundTripRow kRows[] = {
    {"SNMP get-request as the SNMP library writes it", SNMP,
     "(version 0, community 7075626C6963, data (get-request (request-id 7, error-status 0, error-index 0, "
     "variable-bindings (VarBind (name 1.3.6.1.2.1.1.1.0, content (unSpecified NULL))))))",
     "MessageV1 (version 0, community 7075626C6963, data (get-request (request-id 7, error-status 0, error-index 0, "
     "variable-bindings (VarBind (name 1.3.6.1.2.1.1.1.0, content (unSpecified NULL))))))"},
    {"SNMP get-next-request without the labels that position gives", SNMP,
     "(0, 7075626C6963, (get-next-request (8, 0, 0, ((1.3.6.1.2.1.1.1.0, (unSpecified NULL)), "
     "VarBind (1.3.6.1.2.1.1.2.0, (unSpecified NULL))))))",
     "MessageV1 (version 0, community 7075626C6963, data (get-next-request (request-id 8, error-status 0, "
     "error-index 0, variable-bindings (VarBind (name 1.3.6.1.2.1.1.1.0, content (unSpecified NULL)), "
     "VarBind (name 1.3.6.1.2.1.1.2.0, content (unSpecified NULL))))))"},
    {"SNMP get-response with every value kind", SNMP,
     "(version 0, community 7075626C6963, data (get-response (request-id 2147483647, error-status 0, "
     "error-index 0, variable-bindings (VarBind (name 1.3.6.1.2.1.1.7.0, content (value (integer -5))), "
     "VarBind (name 1.3.6.1.2.1.1.1.0, content (value (string 48656c6c6f))), "
     "VarBind (name 1.3.6.1.2.1.1.2.0, content (value (objectID 1.3.6.1.4.1.8072.3.2.10))), "
     "VarBind (name 1.3.6.1.2.1.4.20.1.1.127.0.0.1, content (value (ipAddress 7F000001))), "
     "VarBind (name 1.3.6.1.2.1.2.2.1.10.1, content (value (counter -1))), "
     "VarBind (name 1.3.6.1.2.1.2.2.1.5.1, content (value (gauge 10000000))), "
     "VarBind (name 1.3.6.1.2.1.1.3.0, content (value (timeticks 123456))), "
     "VarBind (name 1.3.6.1.4.1.2021.100.1, content (value (arbitrary 0102))), "
     "VarBind (name 1.3.6.1.2.1.1.4.0, content (value (string \"\")))))))",
     "MessageV1 (version 0, community 7075626C6963, data (get-response (request-id 2147483647, error-status 0, "
     "error-index 0, variable-bindings (VarBind (name 1.3.6.1.2.1.1.7.0, content (value (integer -5))), "
     "VarBind (name 1.3.6.1.2.1.1.1.0, content (value (string 48656C6C6F))), "
     "VarBind (name 1.3.6.1.2.1.1.2.0, content (value (objectID 1.3.6.1.4.1.8072.3.2.10))), "
     "VarBind (name 1.3.6.1.2.1.4.20.1.1.127.0.0.1, content (value (ipAddress 7F000001))), "
     "VarBind (name 1.3.6.1.2.1.2.2.1.10.1, content (value (counter -1))), "
     "VarBind (name 1.3.6.1.2.1.2.2.1.5.1, content (value (gauge 10000000))), "
     "VarBind (name 1.3.6.1.2.1.1.3.0, content (value (timeticks 123456))), "
     "VarBind (name 1.3.6.1.4.1.2021.100.1, content (value (arbitrary 0102))), "
     "VarBind (name 1.3.6.1.2.1.1.4.0, content (value (string \"\")))))))"},
    {"SNMP get-response with an error and an empty community", SNMP,
     "(version 0, community \"\", data (get-response (request-id -3, error-status 2, error-index 1, "
     "variable-bindings ())))",
     "MessageV1 (version 0, community \"\", data (get-response (request-id -3, error-status 2, error-index 1, "
     "variable-bindings ())))"},
    {"SNMP set-request", SNMP,
     "(version 0, community 70726976617465, data (set-request (request-id 9, error-status 0, error-index 0, "
     "variable-bindings (VarBind (name 1.3.6.1.2.1.1.5.0, content (value (string 6E6577)))))))",
     "MessageV1 (version 0, community 70726976617465, data (set-request (request-id 9, error-status 0, "
     "error-index 0, variable-bindings (VarBind (name 1.3.6.1.2.1.1.5.0, content (value (string 6E6577)))))))"},
    {"SNMP trap", SNMP,
     "(version 0, community 7075626C6963, data (trap (enterprise 1.3.6.1.4.1.8072.3.2.10, agent-addr 7F000002, "
     "generic-trap 3, specific-trap 0, time-stamp 42, variable-bindings (VarBind (name 1.3.6.1.2.1.2.2.1.1.2, "
     "content (value (integer 2)))))))",
     "MessageV1 (version 0, community 7075626C6963, data (trap (enterprise 1.3.6.1.4.1.8072.3.2.10, "
     "agent-addr 7F000002, generic-trap 3, specific-trap 0, time-stamp 42, variable-bindings "
     "(VarBind (name 1.3.6.1.2.1.2.2.1.1.2, content (value (integer 2)))))))"},
    {"every leaf kind", MINE, "Leaves",
     "(flag t, count -12, bits 0110, octets 00ff, nothing NULL, oid 2.5.4.3, colour blue, numeric '12 34', "
     "printable 'A (b)', ia5 \"say \\\"hi\\\"\", graphic \"g\", visible \"it's\", general \"any\", "
     "utc \"1999/01/31-12:00:00Z\", generalized \"2024/02/29-23:59:59.5+01:30\")",
     "Leaves (flag TRUE, count -12, bits 0110, octets 00FF, nothing NULL, oid 2.5.4.3, colour blue, "
     "numeric \"12 34\", printable \"A (b)\", ia5 \"say \\\"hi\\\"\", graphic \"g\", visible \"it's\", "
     "general \"any\", utc \"1999/01/31-12:00:00Z\", generalized \"2024/02/29-23:59:59.5+01:30\")"},
    {"empty values", MINE, "Leaves",
     "(flag FALSE, count 0, bits \"\", octets \"\", nothing null, oid 0.0, colour red, numeric \"\", "
     "printable \"\", ia5 \"\", graphic \"\", visible \"\", general \"\", utc \"2049/12/31-23:59:59-05:00\", "
     "generalized \"1999/01/31-12:00:00\")",
     "Leaves (flag FALSE, count 0, bits \"\", octets \"\", nothing NULL, oid 0.0, colour red, numeric \"\", "
     "printable \"\", ia5 \"\", graphic \"\", visible \"\", general \"\", utc \"2049/12/31-23:59:59-05:00\", "
     "generalized \"1999/01/31-12:00:00\")"},
    {"only the mandatory component", MINE, "Optionals", "(last 00)", "Optionals (last 00)"},
    {"a label skips optional components", MINE, "Optionals", "(second 2, last 01)", "Optionals (second 2, last 01)"},
    {"optional and default present", MINE, "Optionals", "(first 1, third 4, last \"\")",
     "Optionals (first 1, third 4, last \"\")"},
    {"SET members in the order written", MINE, "Members", "(c \"x\", a 1)", "Members (c \"x\", a 1)"},
    {"SET with every member", MINE, "Members", "(a -1, b 0A0B, c \"y z\")", "Members (a -1, b 0A0B, c \"y z\")"},
    {"lists of built-in and named types", MINE, "Lists",
     "(octetList (0a0b, 0c), oidSet (1.3.6, 2.5), bitList (1, 0, \"\"), numbers (INTEGER 1, INTEGER -2), "
     "colours (Colour green, Colour red), pairs (Pair (key 1, value 01), (2, 02)))",
     "Lists (octetList (0A0B, 0C), oidSet (1.3.6, 2.5), bitList (1, 0, \"\"), numbers (INTEGER 1, INTEGER -2), "
     "colours (Colour green, Colour red), pairs (Pair (key 1, value 01), Pair (key 2, value 02)))"},
    {"empty lists", MINE, "Lists",
     "(octetList (), oidSet (), bitList (), numbers (), colours (), pairs ())",
     "Lists (octetList (), oidSet (), bitList (), numbers (), colours (), pairs ())"},
    {"CHOICEs nested, under an explicit tag and plain", MINE, "Choices",
     "(nested (inner (number 5)), tagged (text \"t\"), plain (number -1))",
     "Choices (nested (inner (number 5)), tagged (text \"t\"), plain (number -1))"},
    {"the other alternatives", MINE, "Choices", "(nested (flag FALSE), tagged (number 0), plain (text \"p\"))",
     "Choices (nested (flag FALSE), tagged (number 0), plain (text \"p\"))"},
    {"a CHOICE type at the root", MINE, "Outer", "(inner (text \"r\"))", "Outer (inner (text \"r\"))"},
    {"ANY holds a whole encoding", MINE, "Anything", "(raw <020105>, number 1)", "Anything (raw <020105>, number 1)"},
    {"a distinguished name", "CMIP-1", "GetArgument",
     "(baseManagedObjectClass (globalForm 2.9.3.2.3.13), baseManagedObjectInstance (distinguishedName "
     "(RelativeDistinguishedName (AttributeValueAssertion (attributeType 2.5.4.10, attributeValue \"lab\")), "
     "RelativeDistinguishedName (AttributeValueAssertion (attributeType 2.5.4.3, attributeValue \"router 1\")))))",
     "GetArgument (baseManagedObjectClass (globalForm 2.9.3.2.3.13), baseManagedObjectInstance (distinguishedName "
     "(RelativeDistinguishedName (AttributeValueAssertion (attributeType 2.5.4.10, attributeValue \"lab\")), "
     "RelativeDistinguishedName (AttributeValueAssertion (attributeType 2.5.4.3, attributeValue \"router 1\")))))"},
};

// For every row the test checks four things. Parse then print gives want. The printed text parses
// and prints to itself. Both trees encode to the same BER. A BER round trip prints the same text
// again.
TEST_F(RoundTripTest, ParsePrintParsePrintAndBer) {
  for (const RoundTripRow& row : kRows) {
    SCOPED_TRACE(row.why);
    // error starts at -1 so a failure message shows whether the parser ever set it.
    int error = -1;
    Tree first = parse(row.module, row.type, row.text, &error);
    ASSERT_NE(first, nullptr) << "error " << error;
    const std::string printed = print(first.get());
    EXPECT_EQ(printed, row.want);

    // Parsing the printed text, not the row's input, checks that the printer's output is itself
    // accepted by the parser.
    Tree second = parse(row.module, row.type, printed, &error);
    ASSERT_NE(second, nullptr) << "printed text refused with " << error << ": " << printed;
    EXPECT_EQ(print(second.get()), printed);
    // The first encoding must not be empty, and the second tree's encoding must match it byte for
    // byte. Otherwise relabelling or re-quoting in the printed text has changed the value.
    const std::string ber = encode(first.get());
    EXPECT_NE(ber, "");
    EXPECT_EQ(encode(second.get()), ber) << "the printed text holds the same value";
    // A tree rebuilt from BER must print exactly as the parsed one did, so decoding adds or loses
    // nothing that the printer shows.
    EXPECT_EQ(print_through_ber(first.get(), row.module, row.type), printed);
  }
}

TEST_F(RoundTripTest, DoubleQuoteInAStringSurvivesPrintAndParse) {
  // A double quote reaches a tree raw from a single-quoted value or from BER; printed
  // between double quotes it gets a backslash, which the encoder takes off again.
  const std::string text =
      "(flag t, count 1, bits 1, octets 00, nothing NULL, oid 1.3, colour red, numeric \"1\", printable \"p\", "
      "ia5 'say \"hi\"', graphic \"g\", visible \"v\", general '\"', utc \"1999/01/31-12:00:00Z\", "
      "generalized \"1999/01/31-12:00:00Z\")";
  int error = -1;
  Tree t = parse(MINE, "Leaves", text, &error);
  ASSERT_NE(t, nullptr) << error;
  // The encoding must carry the quote raw, with no backslash, in the ia5 value that came from a
  // single-quoted string.
  const std::string ber = encode(t.get());
  ASSERT_NE(ber.find("say \"hi\""), std::string::npos);

  Tree decoded = decode(ber, MINE, "Leaves");
  ASSERT_NE(decoded, nullptr);
  const std::string printed = print(decoded.get());
  // After the BER round trip both values are printed between double quotes, with each inner quote
  // escaped by one backslash.
  EXPECT_NE(printed.find("ia5 \"say \\\"hi\\\"\", "), std::string::npos) << printed;
  EXPECT_NE(printed.find("general \"\\\"\", "), std::string::npos) << printed;
  // The parsed tree and the decoded tree hold the same raw bytes, so both must print the same
  // escaped text.
  EXPECT_EQ(print(t.get()), printed);

  Tree reparsed = parse(MINE, "Leaves", printed, &error);
  ASSERT_NE(reparsed, nullptr) << error << ": " << printed;
  // Reparsing the escaped text must strip the backslashes again, giving the same BER as the
  // original parse.
  EXPECT_EQ(encode(reparsed.get()), ber);
}

TEST_F(RoundTripTest, RealIsPrintedFromItsDecodedValue) {
  // The parser takes a REAL only as BER contents; decoded, it prints as a number.
  int error = -1;
  // The value is written as BER contents in angle brackets; the parsed tree prints those contents
  // back unchanged, and only the tree rebuilt by ber2tree prints the numeric form.
  Tree t = parse(MINE, "Ratio", "(value <8400C0000000000000>)", &error);
  ASSERT_NE(t, nullptr) << error;
  EXPECT_EQ(print(t.get()), "Ratio (value <8400C0000000000000>)");
  EXPECT_EQ(print_through_ber(t.get(), MINE, "Ratio"), "Ratio (value 1.5)");
}

TEST_F(RoundTripTest, DistinguishedNameShortFormParsesBack) {
  const std::string long_text =
      "GetArgument (baseManagedObjectClass (globalForm 2.9.3.2.3.13), baseManagedObjectInstance "
      "(distinguishedName (RelativeDistinguishedName (AttributeValueAssertion (attributeType 2.5.4.10, "
      "attributeValue \"lab\")), RelativeDistinguishedName (AttributeValueAssertion (attributeType 2.5.4.3, "
      "attributeValue \"router 1\")))))";
  int error = -1;
  Tree t = parse("CMIP-1", "GetArgument", long_text, &error);
  ASSERT_NE(t, nullptr) << error;
  std::string short_text;
  {
    // OptionGuard(0, 1) turns on only the distinguished-name short form; the block ends the guard,
    // so the options are back to 0 before the next print.
    OptionGuard dn(0, 1);
    short_text = print(t.get());
  }
  // The short text must differ from a print made outside the guard. This shows both that the
  // option changed the output and that leaving the block restored the long form.
  ASSERT_NE(short_text, print(t.get()));
  EXPECT_EQ(short_text,
            "GetArgument (baseManagedObjectClass (globalForm 2.9.3.2.3.13), baseManagedObjectInstance "
            "(distinguishedName '2.5.4.10=\"lab\";2.5.4.3=\"router 1\"'))");

  // The string form must parse to a tree that prints the same long form as the original, so the
  // name survives print and parse.
  Tree back = parse("CMIP-1", "GetArgument", short_text, &error);
  ASSERT_NE(back, nullptr) << "short form refused with " << error << ": " << short_text;
  EXPECT_EQ(print(back.get()), print(t.get()));
}

}  // namespace
