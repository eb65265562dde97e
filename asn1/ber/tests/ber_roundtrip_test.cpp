/*
 * Round trips through the whole toolkit: value notation text -> string_to_tree ->
 * tree2ber -> ber2tree -> tree2string must give the same text, the decoded tree must
 * match the parsed one node for node, and encoding the decoded tree must give the
 * same octets.  Rows: the SNMP messages the SNMP library writes (get, get-next, set
 * with every value kind, a trap) and a value of every type of the test module.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "ber_codec.h"
#include "ber_test_support.h"
#include "value_print.h"
#include "vn_parse.h"

using namespace ber_test;

namespace {

// One round-trip case: the module and type to parse the text as. The text must match tree2string's
// output exactly, because the test compares the printed decoded tree with it character for
// character.
struct TextRow {
  const char* module;
  const char* type;
  const char* text;  // as tree2string prints it
};

// Rows run through every stage in order. Some edge values: `Int -129` needs two content octets (FF
// 7F). `Oid 2.999.4294967295` carries the largest 32-bit arc, where the hostile tests refuse 2^32.
// The counter row shows 3000000000 printed as a signed 32-bit number, 3000000000 - 2^32 =
// -1294967296.
const TextRow kRows[] = {
    // SNMP messages as the SNMP library writes and reads them
    {"RFC1157-SNMP", "MessageV1",
     "MessageV1 (version 0, community 7075626C6963, data (get-request (request-id 7, error-status 0, "
     "error-index 0, variable-bindings (VarBind (name 1.3.6.1.2.1.1.1.0, content (unSpecified NULL))))))"},
    {"RFC1157-SNMP", "MessageV1",
     "MessageV1 (version 0, community 7075626C6963, data (get-next-request (request-id 2147483647, "
     "error-status 0, error-index 0, variable-bindings (VarBind (name 1.3.6.1.2.1.1.1.0, content "
     "(unSpecified NULL)), VarBind (name 1.3.6.1.2.1.1.3.0, content (unSpecified NULL))))))"},
    {"RFC1157-SNMP", "MessageV1",
     "MessageV1 (version 0, community 70726976617465, data (set-request (request-id 9, error-status 0, "
     "error-index 0, variable-bindings (VarBind (name 1.3.6.1.2.1.1.5.0, content (value (integer -5))), "
     "VarBind (name 1.3.6.1.2.1.1.4.0, content (value (string 61646D696E))), "
     "VarBind (name 1.3.6.1.2.1.1.2.0, content (value (objectID 1.3.6.1.4.1.8072))), "
     "VarBind (name 1.3.6.1.2.1.4.20.1.1.0, content (value (ipAddress 0A000001))), "
     "VarBind (name 1.3.6.1.2.1.2.2.1.10.1, content (value (counter -1294967296))), "
     "VarBind (name 1.3.6.1.2.1.2.2.1.5.1, content (value (gauge 100))), "
     "VarBind (name 1.3.6.1.2.1.1.3.0, content (value (timeticks 4200))), "
     "VarBind (name 1.3.6.1.2.1.1.9.0, content (value (arbitrary 00FF)))))))"},
    {"RFC1157-SNMP", "MessageV1",
     "MessageV1 (version 0, community \"\", data (get-response (request-id 1, error-status 2, "
     "error-index 1, variable-bindings (VarBind (name 1.3.6.1.2.1.1.1.0, content (value (string \"\")))))))"},
    {"RFC1157-SNMP", "MessageV1",
     "MessageV1 (version 0, community 7075626C6963, data (trap (enterprise 1.3.6.1.4.1.8072, "
     "agent-addr 7F000002, generic-trap 3, specific-trap 0, time-stamp 42, variable-bindings "
     "(VarBind (name 1.3.6.1.2.1.2.2.1.1.2, content (value (integer 2)))))))"},
    // a value of every type of the test module
    {"ParlaneTest-Ber", "Int", "Int -129"},
    {"ParlaneTest-Ber", "Bool", "Bool TRUE"},
    {"ParlaneTest-Ber", "Nothing", "Nothing NULL"},
    {"ParlaneTest-Ber", "Bits", "Bits 101100111"},
    {"ParlaneTest-Ber", "Octets", "Octets 00FF10"},
    {"ParlaneTest-Ber", "Oid", "Oid 2.999.4294967295"},
    {"ParlaneTest-Ber", "Colour", "Colour minus"},
    {"ParlaneTest-Ber", "Numeric", "Numeric \"12 34\""},
    {"ParlaneTest-Ber", "Printable", "Printable \"Hi (there)\""},
    {"ParlaneTest-Ber", "Ia5", "Ia5 \"a+b@c\""},
    {"ParlaneTest-Ber", "Visible", "Visible \"x~y\""},
    {"ParlaneTest-Ber", "Graphic", "Graphic \"g!\""},
    {"ParlaneTest-Ber", "General", "General \"general\""},
    {"ParlaneTest-Ber", "Utc", "Utc \"1999/12/31-23:59:59Z\""},
    {"ParlaneTest-Ber", "Gen", "Gen \"2024/01/02-03:04:05.5Z\""},
    {"ParlaneTest-Ber", "Small", "Small 100"},
    {"ParlaneTest-Ber", "Word", "Word \"ABCD\""},
    {"ParlaneTest-Ber", "Ticks", "Ticks 4200"},
    {"ParlaneTest-Ber", "Percent", "Percent 0"},
    {"ParlaneTest-Ber", "Record", "Record (id 5, note 6869, flag TRUE, count 7, name \"ab\")"},
    {"ParlaneTest-Ber", "Record", "Record (id 5, name \"ab\")"},
    {"ParlaneTest-Ber", "Optionals", "Optionals (b 1, c 7)"},
    {"ParlaneTest-Ber", "Members", "Members (gamma FALSE, alpha 5, beta 00)"},
    {"ParlaneTest-Ber", "Ints", "Ints (INTEGER 1, INTEGER -2, INTEGER 300)"},
    {"ParlaneTest-Ber", "Ints", "Ints ()"},
    {"ParlaneTest-Ber", "IntSet", "IntSet (INTEGER 2, INTEGER 1)"},
    {"ParlaneTest-Ber", "Few", "Few (INTEGER 1, INTEGER 2, INTEGER 3)"},
    {"ParlaneTest-Ber", "Words", "Words (6162, \"\")"},
    {"ParlaneTest-Ber", "Pick", "Pick (text \"A\")"},
    {"ParlaneTest-Ber", "Pick", "Pick (inner (flag TRUE))"},
    {"ParlaneTest-Ber", "Picks", "Picks (first (number 5), second (inner (none NULL)))"},
    {"ParlaneTest-Ber", "Tags",
     "Tags (ctx 1, app 2, priv 3, univ 41, high 4, higher 5, wrapped 6, appExp TRUE)"},
    {"ParlaneTest-Ber", "Holder", "Holder (kind 1, body <040141>)"},
    {"ParlaneTest-Ber", "Keyed", "Keyed (code 1, value 9)"},
    {"ParlaneTest-Ber", "Keyed", "Keyed (code 3, value \"Hi\")"},
    {"ParlaneTest-Ber", "Keyed", "Keyed (code 2, value (id 5, flag FALSE, name \"ab\"))"},
    {"ParlaneTest-Ber", "Attr", "Attr (type 2.5.4.3, value \"Hi\")"},
    {"ParlaneTest-Ber", "Attr", "Attr (type 1.3.6.1, value 7)"},
    {"ParlaneTest-Ber", "Wrapped", "Wrapped (code 1, body 5)"},
    {"ParlaneTest-Ber", "Nest", "Nest (deeper (deeper (leaf 5)))"},
};

// Prints a tree with tree2string and releases the returned buffer with free. On failure it returns
// a marker that matches no row text, so the comparison fails and shows why.
std::string print(const ValueNode* root) {
  buf_pair out{0, nullptr};
  if (tree2string(root, &out) != 0) return "(print failed)";
  std::string text(out.data, static_cast<std::size_t>(out.length));
  std::free(out.data);
  return text;
}

// Differences between two trees in the fields that describe() does not show:
// tags, flags, lengths, module names.  Empty when they agree.
std::string shape_difference(const ValueNode* a, const ValueNode* b) {
  // Walks both sibling lists in step and recurses into children before moving right, so the first
  // differing node in depth-first order is the one reported. Values are left to describe(); this
  // checks only tag, flags, length and module name.
  for (; a != nullptr && b != nullptr; a = a->right, b = b->right) {
    // The report names the field of the first tree, or "?" when it has none.
    const std::string where = std::string(a->field_name != nullptr ? a->field_name : "?") + ": ";
    if (a->tag_class != b->tag_class || a->tag_number != b->tag_number) return where + "tag";
    if (a->flags != b->flags) return where + "flags " + std::to_string(a->flags) + " " + std::to_string(b->flags);
    if (a->length != b->length) return where + "length";
    // A missing module name on either side counts as a difference, even when both are missing.
    if (a->module_name == nullptr || b->module_name == nullptr || std::strcmp(a->module_name, b->module_name) != 0) {
      return where + "module " + (a->module_name ? a->module_name : "?") + " " + (b->module_name ? b->module_name : "?");
    }
    if (const std::string d = shape_difference(a->child, b->child); !d.empty()) return d;
  }
  // The loop stops when either list runs out, so equal lengths leave both pointers null. A
  // leftover node on one side is reported as a count mismatch.
  return a == b ? "" : "sibling count";
}

class BerRoundTrip : public CodecTest {};

// Parse, encode, decode, then check four things: same description, same shape, same printed text,
// and identical octets when the decoded tree is encoded again. ASSERTs inside the loop end the
// whole test at the first row that cannot go on.
TEST_F(BerRoundTrip, TextTreeBerTreeText) {
  for (const TextRow& row : kRows) {
    SCOPED_TRACE(row.text);
    buf_pair text{static_cast<int32_t>(std::strlen(row.text)), const_cast<char*>(row.text)};
    int error = 0;
    // The Tree owner frees the parsed tree at the end of each iteration, which the fixture's node
    // count in TearDown depends on.
    Tree parsed(string_to_tree(&text, row.module, row.type, &error));
    ASSERT_NE(parsed, nullptr) << "parse error " << error;
    int r = -1;
    const std::string octets = encode(parsed.get(), &r);
    ASSERT_EQ(r, 0);
    Decoded decoded = decode(octets, row.type, row.module);
    ASSERT_EQ(decoded.result, 0);
    EXPECT_EQ(describe(decoded.tree.get()), describe(parsed.get()));
    EXPECT_EQ(shape_difference(decoded.tree.get(), parsed.get()), "");
    EXPECT_EQ(print(decoded.tree.get()), row.text);
    // Comparing hex text rather than raw strings makes a failure message readable.
    EXPECT_EQ(to_hex(encode(decoded.tree.get())), to_hex(octets));
  }
}

// The get-request of the SNMP library's example, octet for octet.
TEST_F(BerRoundTrip, SnmpGetRequestOctets) {
  // Unlike the rows, this text has no leading type name; the type comes only from the arguments.
  const char* message =
      "(version 0, community 7075626C6963, data (get-request (request-id 7, error-status 0, error-index 0, "
      "variable-bindings (VarBind (name 1.3.6.1.2.1.1.1.0, content (unSpecified NULL))))))";
  // The length is taken with strlen, so the terminating NUL is not part of the input.
  buf_pair text{static_cast<int32_t>(std::strlen(message)), const_cast<char*>(message)};
  Tree parsed(string_to_tree(&text, "RFC1157-SNMP", "MessageV1", nullptr));
  ASSERT_NE(parsed, nullptr);
  // The header 30 26 announces 0x26 = 38 content octets, so the whole message is 40 octets.
  EXPECT_EQ(to_hex(encode(parsed.get())),
            "302602010004067075626C6963A019020107020100020100300E300C06082B060102010101000500");
}

}  // namespace
