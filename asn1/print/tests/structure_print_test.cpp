/*
 * Printer tests on whole trees: component order, separators and labels (unnamed
 * types, hyphenated built-in names, list elements), CHOICE alternatives, explicit
 * tags, the SNMP response and trap texts in the exact form the SNMP library reads,
 * both options (positional SEQUENCE components with absent-optional markers;
 * distinguished names in their string form, and its failure path), argument errors,
 * counters, node2string's modes, and a tree far deeper than any call stack allows.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "pt_msg.h"
#include "test_support.h"
#include "tree_builder.h"
#include "value_print.h"

using namespace print_test;

namespace {

// The error file is reread before each test. TearDown then requires every node to be released and
// both print options to be back at 0, so a guard left active fails the test that leaked it.
class StructurePrintTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(read_error_file(asn1_test::project_error_file().c_str()), 0);
    start_nodes_ = nodes_allocated;
  }
  void TearDown() override {
    EXPECT_EQ(nodes_allocated, start_nodes_) << "every node was released";
    EXPECT_EQ(seq_shortform, 0);
    EXPECT_EQ(dn_shortform, 0);
  }
  long start_nodes_ = 0;
};

// One variable binding as the decoder builds it: content is a CHOICE written in
// place, value a CHOICE of the value kinds.
ValueNode* var_bind(const char* oid, ValueNode* value, std::initializer_list<const char*> alternatives) {
  // The value is wrapped by via in the listed alternatives, outermost first, so {"value",
  // "string"} prints as content (value (string ...)).
  return constructed(BT_SEQUENCE, "VarBind",
                     {text("name", BT_OBJECT_IDENTIFIER, oid), via(value, alternatives)});
}

// Builds a MessageV1 get-response holding the given bindings in order; error_status defaults to 0,
// and request-id and error-index are fixed.
ValueNode* response(std::initializer_list<ValueNode*> bindings, int error_status = 0) {
  ValueNode* list = constructed(BT_SEQUENCE_OF, "variable-bindings", {});
  for (ValueNode* b : bindings) add_child(list, b);
  ValueNode* pdu = via(constructed(BT_SEQUENCE, "data",
                                   {integer("request-id", 1), integer("error-status", error_status),
                                    integer("error-index", 0), list}),
                       {"get-response"});
  // The community is a single zero byte, built with an explicit length of 1, so it prints as the
  // hex 00.
  return constructed(BT_SEQUENCE, "MessageV1", {integer("version", 0), octets("community", std::string(1, '\0')), pdu});
}

// make is a std::function, so each row builds a fresh tree every time it is called, and the test's
// Tree releases it.
struct TreeRow {
  const char* why;
  std::function<ValueNode*()> make;
  const char* want;
};

const TreeRow kTreeRows[] = {
    {"SNMP response, one variable",
     [] { return response({var_bind("1.3.6.1.2.1.1.1.0", octets("content", "A"), {"value", "string"})}); },
     "MessageV1 (version 0, community 00, data (get-response (request-id 1, error-status 0, error-index 0, "
     "variable-bindings (VarBind (name 1.3.6.1.2.1.1.1.0, content (value (string 41)))))))"},
    {"SNMP response, two variables and an empty string",
     [] {
       // A negative integer under the timeticks alternative prints as -5 unchanged; the empty
       // octet string prints as "".
       return response({var_bind("1.3.6.1.2.1.1.3.0", integer("content", -5), {"value", "timeticks"}),
                        var_bind("1.3.6.1.2.1.1.4.0", octets("content", ""), {"value", "string"})});
     },
     "MessageV1 (version 0, community 00, data (get-response (request-id 1, error-status 0, error-index 0, "
     "variable-bindings (VarBind (name 1.3.6.1.2.1.1.3.0, content (value (timeticks -5))), "
     "VarBind (name 1.3.6.1.2.1.1.4.0, content (value (string \"\")))))))"},
    {"SNMP response with an error and no variables", [] { return response({}, 2); },
     "MessageV1 (version 0, community 00, data (get-response (request-id 1, error-status 2, error-index 0, "
     "variable-bindings ())))"},
    {"SNMP trap",
     [] {
       // agent-addr is built from four bytes with an explicit length because of its zero bytes; it
       // prints as 7F000002.
       ValueNode* trap = via(constructed(BT_SEQUENCE, "data",
                                         {text("enterprise", BT_OBJECT_IDENTIFIER, "1.3.6.1.4.1.8072"),
                                          octets("agent-addr", std::string("\x7F\x00\x00\x02", 4)), integer("generic-trap", 3),
                                          integer("specific-trap", 0), integer("time-stamp", 42),
                                          constructed(BT_SEQUENCE_OF, "variable-bindings",
                                                      {var_bind("1.3.6.1.2.1.1.5.0", octets("content", "hi"),
                                                                {"value", "string"})})}),
                             {"trap"});
       return constructed(BT_SEQUENCE, "MessageV1",
                          {integer("version", 0), octets("community", "public"), trap});
     },
     "MessageV1 (version 0, community 7075626C6963, data (trap (enterprise 1.3.6.1.4.1.8072, agent-addr 7F000002, "
     "generic-trap 3, specific-trap 0, time-stamp 42, variable-bindings (VarBind (name 1.3.6.1.2.1.1.5.0, "
     "content (value (string 6869)))))))"},
    {"empty SEQUENCE OF", [] { return constructed(BT_SEQUENCE_OF, "L", {}); }, "L ()"},
    {"SEQUENCE OF OCTET STRING elements go without labels",
     [] { return constructed(BT_SEQUENCE_OF, "L", {octets("OCTET STRING", "\x0A\x0B"), octets("OCTET STRING", "\x0C")}); },
     "L (0A0B, 0C)"},
    {"SET OF built-in elements go without labels",
     [] {
       // Elements of a SET OF or SEQUENCE OF whose names are built-in types print without labels,
       // while the same names elsewhere are hyphenated, as the next row shows.
       return constructed(BT_SET_OF, "L", {text("OBJECT IDENTIFIER", BT_OBJECT_IDENTIFIER, "2.5.4.3"),
                                           text("BIT STRING", BT_BIT_STRING, "01")});
     },
     "L (2.5.4.3, 01)"},
    {"built-in names elsewhere are hyphenated",
     [] {
       return constructed(BT_SEQUENCE, "S", {octets("OCTET STRING", "\x0A"),
                                             text("OBJECT IDENTIFIER", BT_OBJECT_IDENTIFIER, "1.3"),
                                             text("BIT STRING", BT_BIT_STRING, "1")});
     },
     "S (OCTET-STRING 0A, OBJECT-IDENTIFIER 1.3, BIT-STRING 1)"},
    {"other list elements keep their type name as label",
     [] { return constructed(BT_SEQUENCE_OF, "L", {integer("INTEGER", 1), integer("Colour", 2)}); },
     "L (INTEGER 1, Colour 2)"},
    {"unnamed types go without labels",
     [] {
       // Every node here prints its value with no label. That covers the unnamed constructed
       // types, a CHOICE node (its alternative n still shows), a null name, an empty name, and the
       // explicit tag with the INTEGER inside it.
       return constructed(BT_SEQUENCE, "S",
                          {constructed(BT_SEQUENCE, "SEQUENCE", {integer("a", 1)}),
                           constructed(BT_SET, "SET", {integer("b", 2)}),
                           constructed(BT_SEQUENCE_OF, "SEQUENCE OF", {}),
                           constructed(BT_SET_OF, "SET OF", {}), via(integer("CHOICE", 3), {"n"}),
                           integer(nullptr, 4), integer("", 5),
                           constructed(BT_EXPLICIT_TAG, "IMPLICIT", {integer("INTEGER", 6)})});
     },
     "S ((a 1), (b 2), (), (), (n 3), 4, 5, 6)"},
    {"SET components in child order",
     [] { return constructed(BT_SET, "Everything", {integer("level", 9), integer("count", 1)}); },
     "Everything (level 9, count 1)"},
    {"explicit tag prints its component's value",
     [] {
       // An explicit tag prints under its own label and shows only its component's value, so the
       // inner PrintableString and Pick names never appear.
       return constructed(BT_SEQUENCE, "S",
                          {constructed(BT_EXPLICIT_TAG, "label", {text("PrintableString", BT_PRINTABLE_STRING, "x")}),
                           constructed(BT_EXPLICIT_TAG, "body", {via(integer("Pick", 5), {"number"})})});
     },
     "S (label \"x\", body (number 5))"},
    {"two nested CHOICEs, outermost first",
     [] { return constructed(BT_SEQUENCE, "S", {via(integer("x", 7), {"outer", "inner"})}); },
     "S (x (outer (inner 7)))"},
    {"root reached through a CHOICE",
     [] { return via(constructed(BT_SEQUENCE, "ROSEapdus", {integer("invokeID", 1)}), {"roiv-apdu"}); },
     "ROSEapdus (roiv-apdu (invokeID 1))"},
    {"root without a name", [] { return integer(nullptr, 1); }, " 1"},
    {"skipped optionals are not marked without the short form",
     [] { return constructed(BT_SEQUENCE, "S", {integer("a", 1), after_skipped(integer("d", 4), 2)}); },
     "S (a 1, d 4)"},
};

// rc starts at -1 so the test sees that print wrote the return code as 0, not merely left it
// alone.
TEST_F(StructurePrintTest, LabelsSeparatorsAndOrder) {
  for (const TreeRow& row : kTreeRows) {
    SCOPED_TRACE(row.why);
    Tree t(row.make());
    int rc = -1;
    EXPECT_EQ(print(t.get(), &rc), row.want);
    EXPECT_EQ(rc, 0);
  }
}

// These rows run with the SEQUENCE short form on. SEQUENCE components lose their labels, while SET
// components and list elements keep theirs.
const TreeRow kShortRows[] = {
    {"SEQUENCE components by position",
     [] { return constructed(BT_SEQUENCE, "S", {integer("a", 1), text("b", BT_IA5_STRING, "x")}); },
     "S (1, \"x\")"},
    {"absent optionals before a component are marked",
     [] {
       // after_skipped(node, n) prints n commas before the value. a with 1 skipped gives ",1", d
       // with 2 skipped gives ",,4", and e prints plain 5. The components are joined by ", ",
       // giving "S (,1, ,,4, 5)".
       return constructed(BT_SEQUENCE, "S",
                          {after_skipped(integer("a", 1), 1), after_skipped(integer("d", 4), 2), integer("e", 5)});
     },
     "S (,1, ,,4, 5)"},
    {"SET components keep their labels",
     [] { return constructed(BT_SET, "S", {integer("a", 1), constructed(BT_SEQUENCE, "b", {integer("c", 2)})}); },
     "S (a 1, b (2))"},
    {"list elements keep their labels, their SEQUENCE components do not",
     [] { return constructed(BT_SEQUENCE_OF, "L", {var_bind("1.3.6", integer("content", 5), {"value", "integer"})}); },
     "L (VarBind (1.3.6, (value (integer 5))))"},
};

// OptionGuard(1, 0) turns on only the SEQUENCE short form, and only for the print inside the
// block; rc is checked after the guard has ended.
TEST_F(StructurePrintTest, SequenceShortForm) {
  for (const TreeRow& row : kShortRows) {
    SCOPED_TRACE(row.why);
    Tree t(row.make());
    int rc = -1;
    {
      OptionGuard short_form(1, 0);
      EXPECT_EQ(print(t.get(), &rc), row.want);
    }
    EXPECT_EQ(rc, 0);
  }
  // The option is read at every call: set back to 0, labels return.
  Tree t(constructed(BT_SEQUENCE, "S", {integer("a", 1)}));
  EXPECT_EQ(print(t.get()), "S (a 1)");
}

// baseManagedObjectInstance of a CMIP GetArgument holding a distinguished name.
ValueNode* rdn(const char* type, ValueNode* value) {
  // A relative name here is a SET OF with exactly one AttributeValueAssertion, whose type is an
  // OID and whose value is the given node.
  return constructed(BT_SET_OF, "RelativeDistinguishedName",
                     {constructed(BT_SEQUENCE, "AttributeValueAssertion",
                                  {text("attributeType", BT_OBJECT_IDENTIFIER, type), value})});
}

ValueNode* get_argument(ValueNode* instance) {
  // The trailing scope component shows that printing continues normally after the shortened name.
  return constructed(BT_SEQUENCE, "GetArgument",
                     {via(text("baseManagedObjectClass", BT_OBJECT_IDENTIFIER, "2.9.3.2.3.13"), {"globalForm"}),
                      instance, integer("scope", 0)});
}

// The two names stay in this order; the string form joins them with ';' in that same order.
ValueNode* dn_instance() {
  return via(constructed(BT_SEQUENCE_OF, "baseManagedObjectInstance",
                         {rdn("2.5.4.10", text("attributeValue", BT_PRINTABLE_STRING, "lab")),
                          rdn("2.5.4.3", text("attributeValue", BT_PRINTABLE_STRING, "router 1"))}),
             {"distinguishedName"});
}

const char kLongDn[] =
    "GetArgument (baseManagedObjectClass (globalForm 2.9.3.2.3.13), baseManagedObjectInstance (distinguishedName "
    "(RelativeDistinguishedName (AttributeValueAssertion (attributeType 2.5.4.10, attributeValue \"lab\")), "
    "RelativeDistinguishedName (AttributeValueAssertion (attributeType 2.5.4.3, attributeValue \"router 1\")))), "
    "scope 0)";

TEST_F(StructurePrintTest, DistinguishedNameShortForm) {
  Tree t(get_argument(dn_instance()));
  EXPECT_EQ(print(t.get()), kLongDn);

  // A successful short form must leave the failure counter unchanged, so it is read before the
  // call.
  const unsigned long failures = tree2string_failures;
  buf_pair out{0, nullptr};
  int rc = -1;
  {
    OptionGuard dn(0, 1);
    rc = tree2string(t.get(), &out);
  }
  ASSERT_EQ(rc, 0);
  ASSERT_NE(out.data, nullptr);
  const std::string text(out.data, static_cast<std::size_t>(out.length));
  // The output is NUL-terminated, and out.length counts the characters without the NUL.
  EXPECT_EQ(std::strlen(out.data), static_cast<std::size_t>(out.length));
  EXPECT_EQ(text,
            "GetArgument (baseManagedObjectClass (globalForm 2.9.3.2.3.13), baseManagedObjectInstance "
            "(distinguishedName '2.5.4.10=\"lab\";2.5.4.3=\"router 1\"'), scope 0)");
  EXPECT_EQ(tree2string_failures, failures);
  std::free(out.data);

  // node2string gets the same form in write mode; its measure stays the long form's.
  OptionGuard dn(0, 1);
  // child->right is GetArgument's second component, the instance.
  const ValueNode* instance = t->child->right;
  int32_t measured = -1;
  // The measure mode gives the long form's length, while write mode with the option on writes the
  // shorter string form, so written comes out below measured.
  ASSERT_EQ(node2string(instance, NODE2STRING_MEASURE, nullptr, 0, &measured), 0);
  // The buffer is filled with '#' so the position of the written NUL is visible; its size is
  // measured + 1.
  std::string buffer(static_cast<std::size_t>(measured) + 1, '#');
  int32_t written = -1;
  ASSERT_EQ(node2string(instance, NODE2STRING_WRITE, buffer.data(), measured + 1, &written), 0);
  EXPECT_LT(written, measured);
  // Taking written + 1 characters includes the terminating NUL, showing it is placed directly
  // after the string form.
  EXPECT_EQ(buffer.substr(0, static_cast<std::size_t>(written) + 1),
            std::string("(distinguishedName '2.5.4.10=\"lab\";2.5.4.3=\"router 1\"')") + '\0');
}

TEST_F(StructurePrintTest, DistinguishedNameShortFormWithBothOptions) {
  Tree t(get_argument(dn_instance()));
  // With both options on, GetArgument's components lose their labels, while the distinguished name
  // still prints in its string form.
  OptionGuard both(1, 1);
  EXPECT_EQ(print(t.get()), "GetArgument ((globalForm 2.9.3.2.3.13), (distinguishedName "
                            "'2.5.4.10=\"lab\";2.5.4.3=\"router 1\"'), 0)");
}

TEST_F(StructurePrintTest, EmptyDistinguishedNameStaysAsWritten) {
  // An empty name list is printed in its long form, (), even with the option on, and rc stays 0.
  Tree t(get_argument(via(constructed(BT_SEQUENCE_OF, "baseManagedObjectInstance", {}), {"distinguishedName"})));
  OptionGuard dn(0, 1);
  int rc = -1;
  EXPECT_EQ(print(t.get(), &rc),
            "GetArgument (baseManagedObjectClass (globalForm 2.9.3.2.3.13), baseManagedObjectInstance "
            "(distinguishedName ()), scope 0)");
  EXPECT_EQ(rc, 0);
}

// When the alternative holds octets instead of a name list, shortening fails. The long form 01 is
// printed with rc 0, one failure is counted, and message 7 alone goes to stderr.
TEST_F(StructurePrintTest, DistinguishedNameThatCannotBeShortenedKeepsItsLongForm) {
  // An alternative called distinguishedName that does not hold a name.
  Tree t(get_argument(via(octets("baseManagedObjectInstance", "\x01"), {"distinguishedName"})));
  const unsigned long failures = tree2string_failures;
  std::string text;
  int rc = -1;
  const std::string err = asn1_test::capture_stderr([&] {
    OptionGuard dn(0, 1);
    text = print(t.get(), &rc);
  });
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(text,
            "GetArgument (baseManagedObjectClass (globalForm 2.9.3.2.3.13), baseManagedObjectInstance "
            "(distinguishedName 01), scope 0)");
  EXPECT_EQ(tree2string_failures, failures + 1);
  EXPECT_EQ(asn1_test::message_numbers(err), std::vector<int>{7}) << err;
}

TEST_F(StructurePrintTest, NullArgumentsAreRefusedAndCounted) {
  const unsigned long messages = tree2string_messages;
  const unsigned long failures = tree2string_failures;
  // out starts with a nonzero length and a non-null pointer, so the test can see tree2string reset
  // both to 0 and null on refusal.
  buf_pair out{5, reinterpret_cast<char*>(&out)};
  std::string err = asn1_test::capture_stderr([&] { EXPECT_EQ(tree2string(nullptr, &out), 8); });
  EXPECT_EQ(out.length, 0);
  EXPECT_EQ(out.data, nullptr);
  EXPECT_NE(err.find("Error called for Message 8"), std::string::npos) << err;
  Tree t(integer("v", 1));
  err = asn1_test::capture_stderr([&] { EXPECT_EQ(tree2string(t.get(), nullptr), 8); });
  EXPECT_NE(err.find("Error called for Message 8"), std::string::npos) << err;
  // Refused calls leave the message counter unchanged, while each adds one failure, two in all.
  EXPECT_EQ(tree2string_messages, messages);
  EXPECT_EQ(tree2string_failures, failures + 2);
}

TEST_F(StructurePrintTest, CountersFollowCallsAndBytes) {
  // Each successful call adds one to the message counter and the printed length to the byte
  // counter, so two identical prints add 2 and twice the size.
  Tree t(response({var_bind("1.3.6.1.2.1.1.1.0", octets("content", "A"), {"value", "string"})}));
  const unsigned long messages = tree2string_messages;
  const unsigned long bytes = tree2string_bytes;
  const unsigned long failures = tree2string_failures;
  const std::string first = print(t.get());
  const std::string second = print(t.get());
  EXPECT_EQ(first, second);
  EXPECT_EQ(tree2string_messages, messages + 2);
  EXPECT_EQ(tree2string_bytes, bytes + 2 * first.size());
  EXPECT_EQ(tree2string_failures, failures);
}

TEST_F(StructurePrintTest, Node2StringModes) {
  Tree t(constructed(BT_SEQUENCE, "S", {integer("a", 1), via(integer("b", 2), {"x"})}));
  int32_t length = -1;
  // The measure mode gives the length without the NUL, here 14 for "(a 1, b (x 2))". Write mode
  // therefore needs a capacity of length + 1.
  ASSERT_EQ(node2string(t.get(), NODE2STRING_MEASURE, nullptr, 0, &length), 0);
  EXPECT_EQ(length, static_cast<int32_t>(std::strlen("(a 1, b (x 2))")));

  // Write mode into a buffer exactly large enough, then one byte short.
  std::string buffer(static_cast<std::size_t>(length) + 1, '#');
  int32_t written = -1;
  ASSERT_EQ(node2string(t.get(), NODE2STRING_WRITE, buffer.data(), length + 1, &written), 0);
  EXPECT_EQ(written, length);
  EXPECT_STREQ(buffer.c_str(), "(a 1, b (x 2))");
  // This buffer is one byte short of room for the NUL. The call must return 8 and leave no NUL
  // anywhere in it.
  std::string small(static_cast<std::size_t>(length), '#');
  std::string err = asn1_test::capture_stderr([&] {
    EXPECT_EQ(node2string(t.get(), NODE2STRING_WRITE, small.data(), length, &written), 8);
  });
  EXPECT_EQ(small.find('\0'), std::string::npos) << "nothing written past the buffer";
  EXPECT_NE(err.find("Error called for Message 8"), std::string::npos);

  struct BadCall {
    const char* why;
    int mode;
    const ValueNode* node;
    const char* text;
  };
  // Mode values 0 and 3 are rejected, as is a null node; each call returns 8, and the message text
  // is searched for after dumped_text.
  const BadCall bad[] = {
      {"mode 0", 0, t.get(), "Invalid option entered to node2string()"},
      {"mode 3", 3, t.get(), "Invalid option entered to node2string()"},
      {"null node", NODE2STRING_MEASURE, nullptr, "NULL pointer entered to node2string()"},
  };
  for (const BadCall& b : bad) {
    SCOPED_TRACE(b.why);
    err = asn1_test::capture_stderr([&] { EXPECT_EQ(node2string(b.node, b.mode, nullptr, 0, &length), 8); });
    EXPECT_NE(dumped_text(err).find(b.text), std::string::npos) << err;
  }
}

TEST_F(StructurePrintTest, VeryDeepTreePrintsWithoutRecursion) {
  // 200000 nested lists: far beyond what one call frame per level could take.
  constexpr int kDepth = 200000;
  // Each inner list is named "SEQUENCE OF", so it prints without a label. Only the root's name
  // Deep and the INTEGER element's label appear.
  Tree root(constructed(BT_SEQUENCE_OF, "Deep", {}));
  ValueNode* inner = root.get();
  for (int i = 1; i < kDepth; ++i) {
    ValueNode* next = constructed(BT_SEQUENCE_OF, "SEQUENCE OF", {});
    add_child(inner, next);
    inner = next;
  }
  add_child(inner, integer("INTEGER", 5));
  const std::string text = print(root.get());
  // Each of the 200000 levels adds one "(" and one ")". That gives 5 + 400000 + 9 characters in
  // all for "Deep ", the parentheses and "INTEGER 5".
  ASSERT_EQ(text.size(), std::strlen("Deep ") + 2 * kDepth + std::strlen("INTEGER 5"));
  EXPECT_EQ(text.substr(0, 8), "Deep (((");
  // The first "(" is at offset 5 and the last of the 200000 is at 5 + kDepth - 1. The 12
  // characters from there are the innermost element and the two closing parentheses that follow
  // it.
  EXPECT_EQ(text.substr(5 + kDepth - 1, 12), "(INTEGER 5))");
}

}  // namespace
