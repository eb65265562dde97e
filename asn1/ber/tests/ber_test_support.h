/*
 * Helpers of the BER codec tests: hexadecimal text to octets and back, value trees
 * built node by node (malloc'd contents owned by the nodes, as the parser and the
 * decoder build them), encode/decode calls that free what the toolkit returns, and a
 * fixture that loads the test metadata once and checks that every test gives back
 * the nodes it took.
 */
#ifndef PARLANE_BER_TEST_SUPPORT_H
#define PARLANE_BER_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "value_node.h"

namespace ber_test {

// "30 03 02 01 05" (blanks ignored) to octets, and octets to upper-case pairs
// without blanks.
std::string from_hex(std::string_view hex);
std::string to_hex(std::string_view octets);

struct TreeDeleter {
  void operator()(ValueNode* n) const {
    if (n != nullptr) free_tree(n);
  }
};
using Tree = std::unique_ptr<ValueNode, TreeDeleter>;

// ---- trees for the encoder (field names must be literals) ----
ValueNode* leaf(int base_type, int tag_class, int tag_number, intptr_t value = 0, int32_t length = 0,
                unsigned char flags = 0);
// Universal tag of the base type's number.
ValueNode* integer(int32_t value);
ValueNode* boolean(bool value);
ValueNode* null_node();
ValueNode* enumerated(int32_t number);
ValueNode* real(double value);
// Octets owned by the node (OCTET STRING by default; also base types 0 and 35).
ValueNode* octets(std::string_view bytes, int base_type = BT_OCTET_STRING, int tag_class = TAG_UNIVERSAL,
                  int tag_number = 4);
// NUL-terminated text owned by the node; length = its size.
ValueNode* text(int base_type, std::string_view chars, int tag_class = TAG_UNIVERSAL, int tag_number = -1);
ValueNode* constructed(int base_type, int tag_class, int tag_number, std::initializer_list<ValueNode*> children);
void add_child(ValueNode* parent, ValueNode* child);

// tree2ber of the root: the octets, *result the return code; "" on failure.
std::string encode(ValueNode* root, int* result = nullptr);

// ber2tree of the octets as ParlaneTest-Ber (or `module`) type `type`.
struct Decoded {
  int result = -1;
  Tree tree;
};
Decoded decode(std::string_view octets, const char* type, const char* module = "ParlaneTest-Ber");

// A compact description of a decoded tree for table rows:
//   [+skipped]field[<alt,alt>]=value[!status]
// value: a number, TRUE/FALSE, NULL, hex pairs (OCTET STRING), 'bits'B, the dotted
// text, name(number) (ENUMERATED), %g (REAL), "chars", <hex> (previously encoded or
// ANY), {components} (SEQUENCE, SET and their OF forms), [component] (EXPLICIT tag).
std::string describe(const ValueNode* node);

// The characters of every hex dump in a captured report, joined (the "<...>"
// columns), so that a test can look for a data text split over dump lines.
std::string dumped_text(const std::string& report);

// Loads ber-test.dat and snmp.dat once for the whole test program; checks in TearDown
// that the test released every node it made.
class CodecTest : public testing::Test {
 protected:
  static void SetUpTestSuite();
  void SetUp() override;
  void TearDown() override;

 private:
  long nodes_before_ = 0;
};

}  // namespace ber_test

#endif
