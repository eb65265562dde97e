/*
 * Value trees for the printer tests, built node by node the way the parser and the
 * BER decoder build them: malloc'd contents owned by the node, children linked in
 * order, alternative names outermost first.  Field names must be literals (nodes do
 * not own them).  Also: printing helpers that free what the toolkit returns, and a
 * guard that sets the printer options and puts them back to 0.
 */
#ifndef PARLANE_ASN1_PRINT_TREE_BUILDER_H
#define PARLANE_ASN1_PRINT_TREE_BUILDER_H

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "value_node.h"

namespace print_test {

struct TreeDeleter {
  void operator()(ValueNode* n) const {
    if (n != nullptr) free_tree(n);
  }
};
using Tree = std::unique_ptr<ValueNode, TreeDeleter>;

// A node of the given base type; tag universal with the base type's number.
ValueNode* node(int base_type, const char* field, intptr_t value = 0, int32_t length = 0, unsigned char flags = 0);

ValueNode* integer(const char* field, int64_t value);
ValueNode* boolean(const char* field, bool value);
ValueNode* null_value(const char* field);
ValueNode* enumerated(const char* field, int32_t number, const char* name);
ValueNode* real(const char* field, double value);
// Octets (OCTET STRING, previously encoded contents, ANY); empty gives a null pointer.
ValueNode* octets(const char* field, std::string_view bytes, int base_type = BT_OCTET_STRING);
// NUL-terminated text (BIT STRING, OBJECT IDENTIFIER, character strings, times),
// length = its size; empty gives a null pointer.
ValueNode* text(const char* field, int base_type, std::string_view chars);

// Constructed node (SEQUENCE, SET, SEQUENCE OF, SET OF, EXPLICIT TAG) with children.
ValueNode* constructed(int base_type, const char* field, std::initializer_list<ValueNode*> children);
void add_child(ValueNode* parent, ValueNode* child);

// Appends alternative names (outermost first); returns the node.
ValueNode* via(ValueNode* n, std::initializer_list<const char*> alternatives);
// Sets the skipped-optionals count; returns the node.
ValueNode* after_skipped(ValueNode* n, int32_t count);

// tree2string of the root: the text, with *result the return code (the output is
// freed here); a failed call gives "".
std::string print(const ValueNode* root, int* result = nullptr);

// node2string measure then write of one node; "" on failure.
std::string value_text(const ValueNode* node);

// The characters of every hex dump in a captured report, joined (the "<...>"
// columns of the dump lines), so that a test can look for a data text.
std::string dumped_text(const std::string& report);

// Sets seq_shortform / dn_shortform for its lifetime, then both back to 0.
class OptionGuard {
 public:
  OptionGuard(int seq, int dn);
  ~OptionGuard();
  OptionGuard(const OptionGuard&) = delete;
  OptionGuard& operator=(const OptionGuard&) = delete;
};

}  // namespace print_test

#endif
