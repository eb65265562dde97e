/*
 * Encoder tests: X.690 hex vectors for every primitive writer (integer boundaries,
 * short and long lengths, tags of each class in low and high form, BIT STRING,
 * OBJECT IDENTIFIER with large arcs, REAL, strings with escapes), refusals, structure
 * headers, buffer growth (single values larger than one growth step, long sibling
 * lists), the tree2ber contract and counters, and the display-length helpers.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "ber_codec.h"
#include "ber_test_support.h"
#include "ber_writer.h"

using namespace ber_test;

namespace {

// One table row: a label for the failure trace, a factory that builds a fresh node for each run,
// the code tree2ber is expected to return, and the expected octets. The hex is compared only when
// the expected code is 0, so refusal rows leave it empty.
struct EncodeRow {
  const char* what;
  std::function<ValueNode*()> make;
  int result;
  const char* hex;  // expected octets when result is 0
};

// Concatenates piece `times` times; a count of zero or less gives an empty string. It builds long
// OID inputs, such as sixty copies of a ten-digit arc.
std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// Each row is encoded on its own. Integers take the fewest two's complement octets: 128 is 0x80,
// whose top bit would read as negative, so it becomes 00 80, while -128 fits in one octet 80.
// ENUMERATED is written unsigned, so -5 is taken as FFFFFFFB and gets a leading 00, giving five
// octets. A BIT STRING pads to whole octets: "101" becomes A0 with 5 unused bits, and nine ones
// become FF 80 with 7 unused. For the OID 2.999, 80+999=1079 = 8·128+55 is written as 88 37.
const EncodeRow kLeafRows[] = {
    // INTEGER: fewest octets of two's complement
    {"integer 0", [] { return integer(0); }, 0, "020100"},
    {"integer 127", [] { return integer(127); }, 0, "02017F"},
    {"integer 128", [] { return integer(128); }, 0, "02020080"},
    {"integer -128", [] { return integer(-128); }, 0, "020180"},
    {"integer -129", [] { return integer(-129); }, 0, "0202FF7F"},
    {"integer 256", [] { return integer(256); }, 0, "02020100"},
    {"integer 32767", [] { return integer(32767); }, 0, "02027FFF"},
    {"integer 32768", [] { return integer(32768); }, 0, "0203008000"},
    {"integer -32768", [] { return integer(-32768); }, 0, "02028000"},
    {"integer -32769", [] { return integer(-32769); }, 0, "0203FF7FFF"},
    {"integer 8388608", [] { return integer(8388608); }, 0, "020400800000"},
    {"integer max", [] { return integer(INT32_MAX); }, 0, "02047FFFFFFF"},
    {"integer min", [] { return integer(INT32_MIN); }, 0, "020480000000"},
    {"integer -1", [] { return integer(-1); }, 0, "0201FF"},
    // BOOLEAN, NULL
    {"true", [] { return boolean(true); }, 0, "010101"},
    {"false", [] { return boolean(false); }, 0, "010100"},
    {"null", [] { return null_node(); }, 0, "0500"},
    // ENUMERATED: unsigned, leading zero when the top bit is set
    {"enumerated 0", [] { return enumerated(0); }, 0, "0A0100"},
    {"enumerated 127", [] { return enumerated(127); }, 0, "0A017F"},
    {"enumerated 128", [] { return enumerated(128); }, 0, "0A020080"},
    {"enumerated -5", [] { return enumerated(-5); }, 0, "0A0500FFFFFFFB"},
    {"enumerated without record", [] { return leaf(BT_ENUMERATED, TAG_UNIVERSAL, 10, 0, 8, BER_CONTENTS_SYMBOLIC); },
     0, "0A00"},
    // REAL: 0x84/0xC4 one-octet exponent, 0x85 two-octet exponent, 7 mantissa octets
    {"real 0", [] { return real(0.0); }, 0, "0900"},
    {"real -0", [] { return real(-0.0); }, 0, "0900"},
    {"real 1", [] { return real(1.0); }, 0, "0909840080000000000000"},
    {"real -2.5", [] { return real(-2.5); }, 0, "0909C401A0000000000000"},
    {"real 0.5", [] { return real(0.5); }, 0, "090984FF80000000000000"},
    {"real 1e300", [] { return real(1e300); }, 0, "090A8503E4BF21E44003ACE0"},
    {"real without contents", [] { return leaf(BT_REAL, TAG_UNIVERSAL, 9, 0, 8, BER_CONTENTS_POINTER); }, 8, ""},
    // BIT STRING: unused-bits octet, first bit most significant
    {"bits 101", [] { return text(BT_BIT_STRING, "101"); }, 0, "030205A0"},
    {"bits empty", [] { return text(BT_BIT_STRING, ""); }, 0, "030100"},
    {"bits 8", [] { return text(BT_BIT_STRING, "10101010"); }, 0, "030200AA"},
    {"bits 9", [] { return text(BT_BIT_STRING, "111111111"); }, 0, "030307FF80"},
    {"bits bad char counts as 0", [] { return text(BT_BIT_STRING, "1x1"); }, 0, "030205A0"},
    // OBJECT IDENTIFIER
    {"oid 1.3.6.1.2.1", [] { return text(BT_OBJECT_IDENTIFIER, "1.3.6.1.2.1"); }, 0, "06052B06010201"},
    {"oid 0.0", [] { return text(BT_OBJECT_IDENTIFIER, "0.0"); }, 0, "060100"},
    {"oid 2.0", [] { return text(BT_OBJECT_IDENTIFIER, "2.0"); }, 0, "060150"},
    {"oid 2.999.1", [] { return text(BT_OBJECT_IDENTIFIER, "2.999.1"); }, 0, "0603883701"},
    {"oid rsadsi", [] { return text(BT_OBJECT_IDENTIFIER, "1.2.840.113549"); }, 0, "06062A864886F70D"},
    {"oid largest arc", [] { return text(BT_OBJECT_IDENTIFIER, "1.3.4294967295"); }, 0, "06062B8FFFFFFF7F"},
    {"oid one arc", [] { return text(BT_OBJECT_IDENTIFIER, "1"); }, 8, ""},
    {"oid empty", [] { return text(BT_OBJECT_IDENTIFIER, ""); }, 8, ""},
    {"oid letters", [] { return text(BT_OBJECT_IDENTIFIER, "1.x.3"); }, 8, ""},
    {"oid empty arc", [] { return text(BT_OBJECT_IDENTIFIER, "1..3"); }, 8, ""},
    {"oid first arc 3", [] { return text(BT_OBJECT_IDENTIFIER, "3.1"); }, 8, ""},
    {"oid second arc 40 under 1", [] { return text(BT_OBJECT_IDENTIFIER, "1.40"); }, 8, ""},
    {"oid arc above 32 bits", [] { return text(BT_OBJECT_IDENTIFIER, "1.3.4294967296"); }, 8, ""},
    {"oid longer than 300 octets", [] { return text(BT_OBJECT_IDENTIFIER, "1.3" + repeat(".4294967295", 60)); }, 8,
     ""},
    // OCTET STRING and lengths, short and long form
    {"octets empty", [] { return octets(""); }, 0, "0400"},
    {"octets ab", [] { return octets("ab"); }, 0, "04026162"},
    {"octets missing", [] { return leaf(BT_OCTET_STRING, TAG_UNIVERSAL, 4, 0, 3, BER_CONTENTS_POINTER); }, 8, ""},
    // character strings: escapes, and characters outside the set written as '.'
    {"printable", [] { return text(BT_PRINTABLE_STRING, "Hi (x)"); }, 0, "13064869202878 29"},
    {"printable bad char", [] { return text(BT_PRINTABLE_STRING, "a@b"); }, 0, "1303612E62"},
    {"numeric", [] { return text(BT_NUMERIC_STRING, "1 2"); }, 0, "1203312032"},
    {"numeric bad char", [] { return text(BT_NUMERIC_STRING, "1a"); }, 0, "1202312E"},
    {"ia5 octal escape", [] { return text(BT_IA5_STRING, "a\\101"); }, 0, "16026141"},
    {"ia5 escaped byte outside set", [] { return text(BT_IA5_STRING, "\\012"); }, 0, "16010A"},
    {"ia5 escaped backslash", [] { return text(BT_IA5_STRING, "\\\\"); }, 0, "16015C"},
    {"ia5 escaped quote", [] { return text(BT_IA5_STRING, "\\\""); }, 0, "160122"},
    {"ia5 tab", [] { return text(BT_IA5_STRING, "\t"); }, 0, "16012E"},
    {"visible", [] { return text(BT_VISIBLE_STRING, "x~"); }, 0, "1A02787E"},
    {"graphic", [] { return text(BT_GRAPHIC_STRING, "g!"); }, 0, "19026721"},
    {"general any octet", [] { return text(BT_GENERAL_STRING, "\t"); }, 0, "1B0109"},
    {"utc time", [] { return text(BT_UTC_TIME, "991231235959Z"); }, 0, "170D3939313233313233353935395A"},
    {"generalized time", [] { return text(BT_GENERALIZED_TIME, "20240102030405.5Z"); }, 0,
     "181132303234303130323033303430352E355A"},
    // previously encoded contents get the node's tag; ANY is copied as it stands
    {"encoded ctx 3", [] { return octets("\x01\x02", BT_ENCODED, TAG_CONTEXT, 3); }, 0, "83020102"},
    {"encoded constructed",
     [] {
       // The contents are already a complete INTEGER; the node supplies only the outer tag and
       // length.
       ValueNode* n = octets(std::string("\x02\x01\x05", 3), BT_ENCODED, TAG_UNIVERSAL, 16);
       // Setting the constructed bit turns universal tag 16 into the identifier octet 0x30 rather
       // than 0x10.
       n->flags |= BER_CONSTRUCTED;
       return n;
     },
     0, "3003020105"},
    {"any", [] { return octets(std::string("\x02\x01\x05", 3), BT_ANY, TAG_UNIVERSAL, 19); }, 0, "020105"},
    // tags of each class, low and high numbers
    {"application 5", [] { return leaf(BT_INTEGER, TAG_APPLICATION, 5, 1, 4); }, 0, "450101"},
    {"private 7", [] { return leaf(BT_INTEGER, TAG_PRIVATE, 7, 1, 4); }, 0, "C70101"},
    {"context 30", [] { return leaf(BT_INTEGER, TAG_CONTEXT, 30, 1, 4); }, 0, "9E0101"},
    {"context 31", [] { return leaf(BT_INTEGER, TAG_CONTEXT, 31, 1, 4); }, 0, "9F1F0101"},
    {"context 200", [] { return leaf(BT_INTEGER, TAG_CONTEXT, 200, 1, 4); }, 0, "9F81480101"},
    {"context 16383", [] { return leaf(BT_INTEGER, TAG_CONTEXT, 16383, 1, 4); }, 0, "9FFF7F0101"},
    {"context 16384", [] { return leaf(BT_INTEGER, TAG_CONTEXT, 16384, 1, 4); }, 0, "9F8180000101"},
    {"constructed context 2", [] { return constructed(BT_SEQUENCE, TAG_CONTEXT, 2, {}); }, 0, "A200"},
    {"constructed context 31", [] { return constructed(BT_SEQUENCE, TAG_CONTEXT, 31, {}); }, 0, "BF1F00"},
    {"constructed context 200", [] { return constructed(BT_SEQUENCE, TAG_CONTEXT, 200, {}); }, 0, "BF814800"},
    {"tag class 4", [] { return leaf(BT_INTEGER, 4, 1, 1, 4); }, 8, ""},
    {"negative tag number", [] { return leaf(BT_INTEGER, TAG_CONTEXT, -1, 1, 4); }, 8, ""},
    // base types that cannot be encoded
    {"unresolved CHOICE", [] { return leaf(BT_CHOICE, TAG_UNIVERSAL, 0); }, 8, ""},
    {"IMPLICIT tag node", [] { return leaf(BT_IMPLICIT_TAG, TAG_UNIVERSAL, 0); }, 8, ""},
    {"unresolved EXTERNAL", [] { return leaf(BT_EXTERNAL, TAG_UNIVERSAL, 0); }, 8, ""},
    {"ANY DEFINED BY node", [] { return leaf(BT_ANY_DEFINED_BY, TAG_UNIVERSAL, 0); }, 8, ""},
    {"unknown base type", [] { return leaf(99, TAG_UNIVERSAL, 0); }, 8, ""},
};

// Runs every table row as its own scoped trace, so a failure names the row. Each tree is freed by
// its Tree holder.
TEST(BerEncode, LeafVectors) {
  for (const EncodeRow& row : kLeafRows) {
    SCOPED_TRACE(row.what);
    Tree tree(row.make());
    // Preset to -1 so a result the encoder never writes cannot pass as the expected 0 or 8.
    int r = -1;
    const std::string out = encode(tree.get(), &r);
    EXPECT_EQ(r, row.result);
    if (row.result == 0) {
      // Both sides go through to_hex, so the expected text is compared in the same form as the
      // produced octets.
      EXPECT_EQ(to_hex(out), to_hex(from_hex(row.hex)));
    }
  }
}

// Lengths at the short/long boundary and at each extra octet of the long form.
TEST(BerEncode, LengthForms) {
  // length is the size of an OCTET STRING value; header is the identifier and length octets
  // expected in front of it.
  struct Row {
    std::size_t length;
    const char* header;
  };
  // 127 is the last short form. 128 needs 81 80: one length octet follows 0x81. 256 needs two
  // octets (82 01 00), and 65536 needs three. 100000 is 0x0186A0, hence 83 01 86 A0.
  const Row rows[] = {{0, "0400"},        {127, "047F"},       {128, "048180"},       {200, "0481C8"},
                      {255, "0481FF"},    {256, "04820100"},   {300, "0482012C"},     {65535, "0482FFFF"},
                      {65536, "0483010000"}, {100000, "04830186A0"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.length);
    const std::string value(row.length, 'v');
    Tree tree(octets(value));
    int r = -1;
    const std::string out = encode(tree.get(), &r);
    ASSERT_EQ(r, 0);
    // Everything in front of the value is the header, found by cutting the known value length off
    // the end.
    EXPECT_EQ(to_hex(out.substr(0, out.size() - row.length)), row.header);
    EXPECT_EQ(out.substr(out.size() - row.length), value);
  }
}

TEST(BerEncode, StructuresWriteChildrenInOrder) {
  // The contents are 3 octets for INTEGER 5 plus 4 for "ab", giving the length 07 after 30.
  Tree seq(constructed(BT_SEQUENCE, TAG_UNIVERSAL, 16, {integer(5), octets("ab")}));
  EXPECT_EQ(to_hex(encode(seq.get())), "3007020105" "04026162");

  // The empty SEQUENCE OF encodes as 30 00, and the NULL as 05 00, so the outer length is 4.
  Tree nested(constructed(BT_SEQUENCE, TAG_UNIVERSAL, 16,
                          {constructed(BT_SEQUENCE_OF, TAG_UNIVERSAL, 16, {}), null_node()}));
  EXPECT_EQ(to_hex(encode(nested.get())), "300430000500");

  // An explicit context tag 0 is written constructed as A0 and wraps the complete INTEGER
  // encoding.
  Tree explicit_tag(constructed(BT_EXPLICIT_TAG, TAG_CONTEXT, 0, {integer(5)}));
  EXPECT_EQ(to_hex(encode(explicit_tag.get())), "A003020105");

  // SET components keep the order of the tree.
  Tree set(constructed(BT_SET, TAG_UNIVERSAL, 17, {octets("a"), integer(1)}));
  // The OCTET STRING stays ahead of the INTEGER; the components are not sorted by tag.
  EXPECT_EQ(to_hex(encode(set.get())), "3106040161020101");

  // Application class with the constructed bit and number 1 gives identifier 0x61. The elements
  // keep the order 2 then 1.
  Tree set_of(constructed(BT_SET_OF, TAG_APPLICATION, 1, {integer(2), integer(1)}));
  EXPECT_EQ(to_hex(encode(set_of.get())), "6106020102020101");

  // A constructed type is written constructed even without the flag.
  Tree unflagged(leaf(BT_SEQUENCE, TAG_UNIVERSAL, 16));
  EXPECT_EQ(to_hex(encode(unflagged.get())), "3000");
}

TEST(BerEncode, RootSiblingsAreNotPartOfTheTree) {
  Tree root(integer(1));
  ValueNode* sibling = integer(2);
  // Links a sibling to the root so the test can show that encoding reads only the root and its
  // descendants.
  root->right = sibling;
  EXPECT_EQ(to_hex(encode(root.get())), "020101");
  // Unlinked again so the sibling is freed only by the free_tree call below, and the root's tree
  // is freed on its own.
  root->right = nullptr;
  free_tree(sibling);
}

TEST(BerEncode, FailingNodeStopsTheWholeEncoding) {
  Tree seq(constructed(BT_SEQUENCE, TAG_UNIVERSAL, 16,
                       {integer(1), leaf(BT_CHOICE, TAG_UNIVERSAL, 0), integer(3)}));
  // Sentinel values show whether tree2ber writes to the output on failure.
  buf_pair out{-7, nullptr};
  // The counters are global and shared across tests, so only the change since this snapshot is
  // checked.
  const unsigned long failures = tree2ber_failures;
  EXPECT_EQ(tree2ber(seq.get(), &out), 8);
  EXPECT_EQ(out.length, -7);  // untouched
  EXPECT_EQ(out.data, nullptr);
  EXPECT_EQ(tree2ber_failures, failures + 1);
  // The unencodable CHOICE is the second child; its status records why the whole message was
  // refused.
  EXPECT_EQ(seq->child->right->status, NS_CANNOT_ENCODE);
}

// ---------------------------------------------------------------- buffer growth

TEST(BerEncode, ValueLargerThanSeveralGrowthSteps) {
  // Fills the value with varied bytes so a misplaced or dropped chunk would change the comparison.
  std::string value(30000, '\0');
  for (std::size_t i = 0; i < value.size(); ++i) value[i] = static_cast<char>(i * 7);
  Tree tree(constructed(BT_SEQUENCE, TAG_UNIVERSAL, 16, {integer(1), octets(value), integer(2)}));
  const std::string out = encode(tree.get());
  // Outer header 4 (30 82 75 3A, since 30010 = 0x753A), INTEGER 3, OCTET STRING header 4 (30000 =
  // 0x7530), value, and INTEGER 3.
  ASSERT_EQ(out.size(), 4u + 3 + 4 + 30000 + 3);
  EXPECT_EQ(to_hex(out.substr(0, 11)), "3082753A" "020101" "04827530");
  EXPECT_EQ(out.substr(11, 30000), value);
  EXPECT_EQ(to_hex(out.substr(30011)), "020102");
}

TEST(BerEncode, MessageOverTenThousandOctetsFromManyNodes) {
  // 3000 elements of 7 octets: 21000 octets of contents, written across two growths.
  Tree list(constructed(BT_SEQUENCE_OF, TAG_UNIVERSAL, 16, {}));
  std::string expected_contents;
  // Each value is five digits (10000 to 12999), so every element is 04 05 plus 5 octets, 7 in all.
  // The 3000 elements total 21000 = 0x5208.
  for (int i = 0; i < 3000; ++i) {
    const std::string v = std::to_string(10000 + i);
    add_child(list.get(), octets(v));
    expected_contents += "\x04\x05" + v;
  }
  const std::string out = encode(list.get());
  ASSERT_EQ(out.size(), 4u + 21000);
  EXPECT_EQ(to_hex(out.substr(0, 4)), "30825208");
  EXPECT_EQ(out.substr(4), expected_contents);
}

TEST(BerEncode, LongSiblingListNeedsNoRecursion) {
  Tree list(constructed(BT_SEQUENCE_OF, TAG_UNIVERSAL, 16, {}));
  // Keeps the tail so each new node links directly after the previous one while the list is built.
  ValueNode* last = nullptr;
  for (int i = 0; i < 100000; ++i) {
    ValueNode* n = null_node();
    n->parent = list.get();
    if (last == nullptr) list->child = n; else last->right = n;
    last = n;
  }
  const std::string out = encode(list.get());
  // Each NULL is two octets, so the contents are 200000 = 0x030D40, behind a five-octet header 30
  // 83 03 0D 40.
  ASSERT_EQ(out.size(), 5u + 200000);
  EXPECT_EQ(to_hex(out.substr(0, 5)), "3083030D40");
  // Every octet after the header is 05 or 00. The next line checks that they come as 05 00 pairs.
  EXPECT_EQ(out.find_first_not_of(std::string("\x05\x00", 2), 5), std::string::npos);
  EXPECT_EQ(out.substr(5, 4), std::string("\x05\x00\x05\x00", 4));
}

TEST(BerWriter, GrowsInWholeStepsAndKeepsWhatIsWritten) {
  // A new writer starts with exactly one growth step of capacity.
  parlane::ber::BackwardWriter w;
  EXPECT_EQ(w.capacity(), static_cast<std::size_t>(BER_BUFFER_STEP));
  std::string expected;
  for (int i = 0; i < 5000; ++i) {
    // The two low bytes of i vary each piece, so any reordering or loss shows up in the
    // comparison.
    const unsigned char piece[4] = {static_cast<unsigned char>(i), static_cast<unsigned char>(i >> 8), 0xAB, 0xCD};
    w.make_room(sizeof piece);
    w.put(parlane::ber::Octets(piece, sizeof piece));
    // The writer fills from the back, so each new piece ends up in front of everything written
    // before it.
    expected.insert(0, reinterpret_cast<const char*>(piece), sizeof piece);
    // The margin is kept free in front of every write.
    ASSERT_GE(w.capacity() - w.written() + sizeof piece, sizeof piece + BER_BUFFER_MARGIN);
  }
  // 5000 pieces of 4 octets are 20000 octets. Capacity grows only in whole steps and here ends at
  // two.
  EXPECT_EQ(w.capacity() % BER_BUFFER_STEP, 0u);
  EXPECT_EQ(w.capacity(), 2u * BER_BUFFER_STEP);
  const auto o = w.octets();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(o.data()), o.size()), expected);
}

TEST(BerWriter, LengthAndTagOctetCounts) {
  // Each call returns how many octets it wrote. Since writing goes backwards, the final octets
  // list the last call first.
  parlane::ber::BackwardWriter w;
  EXPECT_EQ(w.put_length(127), 1u);
  EXPECT_EQ(w.put_length(128), 2u);
  // 0x01000000 needs four length octets after 0x84, five in all.
  EXPECT_EQ(w.put_length(0x01000000), 5u);
  EXPECT_EQ(w.put_tag(TAG_UNIVERSAL, 30, false), 1u);
  EXPECT_EQ(w.put_tag(TAG_CONTEXT, 31, true), 2u);
  // A tag number of 0x7FFFFFFF is 31 bits, written as five base-128 octets 87 FF FF FF 7F after
  // DF. DF is private, primitive, high form.
  EXPECT_EQ(w.put_tag(TAG_PRIVATE, 0x7FFFFFFF, false), 6u);
  const auto o = w.octets();
  EXPECT_EQ(to_hex(std::string(reinterpret_cast<const char*>(o.data()), o.size())),
            "DF87FFFFFF7F" "BF1F" "1E" "8401000000" "8180" "7F");
}

// ---------------------------------------------------------------- tree2ber contract

TEST(BerEncode, NullArgumentsAreRefused) {
  // Snapshots of the global counters, so only this test's changes are checked.
  const unsigned long messages = tree2ber_messages, failures = tree2ber_failures;
  buf_pair out{0, nullptr};
  Tree tree(integer(1));
  // A null tree or a null output is refused with code 363. Each refusal adds to the failure count
  // but not to the message count.
  EXPECT_EQ(tree2ber(nullptr, &out), 363);
  EXPECT_EQ(tree2ber(tree.get(), nullptr), 363);
  EXPECT_EQ(tree2ber_messages, messages);
  EXPECT_EQ(tree2ber_failures, failures + 2);
}

TEST(BerEncode, CountsMessagesAndBytes) {
  const unsigned long messages = tree2ber_messages, bytes = tree2ber_bytes, failures = tree2ber_failures;
  Tree tree(constructed(BT_SEQUENCE, TAG_UNIVERSAL, 16, {integer(5), octets("ab")}));
  buf_pair out{0, nullptr};
  ASSERT_EQ(tree2ber(tree.get(), &out), 0);
  // The encoding is 30 07 plus 7 octets of contents. The returned buffer belongs to the caller and
  // is released with std::free.
  EXPECT_EQ(out.length, 9);
  std::free(out.data);
  EXPECT_EQ(tree2ber_messages, messages + 1);
  EXPECT_EQ(tree2ber_bytes, bytes + 9);
  EXPECT_EQ(tree2ber_failures, failures);
}

// ---------------------------------------------------------------- display lengths

TEST(BerLengths, AgreeWithTheEncoding) {
  Tree tree(constructed(BT_SEQUENCE, TAG_UNIVERSAL, 16,
                        {integer(300), octets(std::string(200, 'x')), text(BT_OBJECT_IDENTIFIER, "1.3.6.1")}));
  const std::string out = encode(tree.get());
  ASSERT_EQ(out.size(), 3u + 4 + 203 + 5);
  EXPECT_EQ(hypothetical_length(tree.get()), static_cast<int32_t>(out.size()));
  // The value length excludes the three-octet outer header.
  EXPECT_EQ(calculate_value_length(tree.get()), static_cast<int32_t>(out.size()) - 3);
  ValueNode* first = tree->child;
  EXPECT_EQ(hypothetical_length(first), 4);
  EXPECT_EQ(calculate_value_length(first), 2);
  // Measures the node together with the siblings that follow it. From the last child, only that
  // child counts.
  EXPECT_EQ(calculate_total_length(first), 4 + 203 + 5);
  EXPECT_EQ(calculate_total_length(first->right->right), 5);
}

TEST(BerLengths, UnencodableNodesMeasureMinusOne) {
  // The CHOICE child cannot be encoded, which makes every measure that includes it -1.
  Tree bad(constructed(BT_SEQUENCE, TAG_UNIVERSAL, 16, {integer(1), leaf(BT_CHOICE, TAG_UNIVERSAL, 0)}));
  EXPECT_EQ(hypothetical_length(bad.get()), -1);
  EXPECT_EQ(calculate_value_length(bad.get()), -1);
  EXPECT_EQ(calculate_total_length(bad->child), -1);
  // The INTEGER alone still measures 3 octets, because hypothetical_length does not reach its
  // failing sibling.
  EXPECT_EQ(hypothetical_length(bad->child), 3);
  EXPECT_EQ(hypothetical_length(nullptr), -1);
}

TEST(BerLengths, IntegerAndStrippedLengths) {
  const struct {
    int32_t value;
    int length;
  } ints[] = {{0, 1}, {127, 1}, {128, 2}, {-128, 1}, {-129, 2}, {65535, 3}, {INT32_MIN, 4}, {INT32_MAX, 4}};
  for (const auto& row : ints) EXPECT_EQ(integer_length(row.value), row.length) << row.value;
  // The octal escape \101 counts as one character, so a, the escape and b make 3.
  EXPECT_EQ(stripped_length("a\\101b"), 3);
  // The C literal is backslash, backslash, x: one escaped backslash plus x is 2.
  EXPECT_EQ(stripped_length("\\\\x"), 2);
  EXPECT_EQ(stripped_length("plain"), 5);
  EXPECT_EQ(stripped_length(""), 0);
  EXPECT_EQ(stripped_length(nullptr), 0);
}

// ---------------------------------------------------------------- shared conversions

TEST(BerConversions, Hex2oiAndBits2string) {
  struct OidRow {
    const char* hex;
    const char* dotted;  // null: refused
  };
  // The first octet packs two arcs as 40·first+second, with a first arc above 1 taking the rest.
  // So 0x27 = 39 is 0.39, 0x28 = 40 is 1.0, 0x50 = 80 is 2.0, and 88 37 = 1079 is 2.999.
  const OidRow oids[] = {
      {"2B0601", "1.3.6.1"},        {"50", "2.0"},          {"27", "0.39"},        {"28", "1.0"},
      {"8837", "2.999"},            {"2B8FFFFFFF7F", "1.3.4294967295"},
      {"2B9080808000", nullptr},    // arc 4294967296
      {"2B86", nullptr},            // ends inside a subidentifier
      {"2B8001", nullptr},          // subidentifier padded with 0x80
      {"", nullptr},
  };
  for (const OidRow& row : oids) {
    SCOPED_TRACE(row.hex);
    const std::string bytes = from_hex(row.hex);
    char* text = hex2oi(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int32_t>(bytes.size()));
    if (row.dotted == nullptr) {
      EXPECT_EQ(text, nullptr);
    } else {
      ASSERT_NE(text, nullptr);
      EXPECT_STREQ(text, row.dotted);
    }
    std::free(text);
  }
  // 60 arcs of ten digits make a text longer than 289 characters.
  const std::string long_oid = from_hex("2B" + repeat("8FFFFFFF7F", 28));
  char* refused = hex2oi(reinterpret_cast<const unsigned char*>(long_oid.data()), static_cast<int32_t>(long_oid.size()));
  EXPECT_EQ(refused, nullptr);
  std::free(refused);

  const unsigned char bits[] = {0xA5, 0xF0};
  // Here the result holds all eight bits of 0xA5 followed by the top four bits of 0xF0.
  char* all = bits2string(bits, 1, 4);
  EXPECT_STREQ(all, "101001011111");
  std::free(all);
  char* none = bits2string(nullptr, 0, 0);
  EXPECT_STREQ(none, "");
  std::free(none);
  // Null is returned for a count of 9, a negative count, or null data with a nonzero count.
  EXPECT_EQ(bits2string(bits, 1, 9), nullptr);
  EXPECT_EQ(bits2string(bits, -1, 0), nullptr);
  EXPECT_EQ(bits2string(nullptr, 1, 0), nullptr);
}

}  // namespace
