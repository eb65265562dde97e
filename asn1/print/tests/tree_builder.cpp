/*
 * Implementation of the printer test helpers (see tree_builder.h).
 */
#include "tree_builder.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "value_print.h"

namespace print_test {
namespace {

// Universal tag number of a base type as the toolkit builds nodes; constructed list
// types use the SEQUENCE / SET numbers.
int universal_tag(int base_type) {
  // Mapping the list types keeps their nodes tagged like the SEQUENCE or SET node the toolkit
  // would build, while base_type on the node still tells them apart.
  if (base_type == BT_SEQUENCE_OF) return BT_SEQUENCE;
  if (base_type == BT_SET_OF) return BT_SET;
  return base_type;
}

// malloc'd copy with a NUL after the bytes (texts need it; octets ignore it).
char* copy_bytes(std::string_view bytes) {
  // One byte more than the data, so "ab" takes 3 bytes with the NUL at index 2.
  char* p = static_cast<char*>(std::malloc(bytes.size() + 1));
  if (p == nullptr) throw std::bad_alloc();
  std::memcpy(p, bytes.data(), bytes.size());
  p[bytes.size()] = '\0';
  return p;
}

}  // namespace

ValueNode* node(int base_type, const char* field, intptr_t value, int32_t length, unsigned char flags) {
  // new_node is not given the base type, so it is stored afterwards; a null node becomes
  // std::bad_alloc, so a test never holds a null node.
  ValueNode* n = new_node("T", field, TAG_UNIVERSAL, universal_tag(base_type), flags, value, length);
  if (n == nullptr) throw std::bad_alloc();
  n->base_type = base_type;
  return n;
}

ValueNode* integer(const char* field, int64_t value) {
  // The length is always 4, whatever the value.
  return node(BT_INTEGER, field, static_cast<intptr_t>(value), 4);
}

ValueNode* boolean(const char* field, bool value) { return node(BT_BOOLEAN, field, value ? 1 : 0, 4); }

ValueNode* null_value(const char* field) { return node(BT_NULL, field); }

ValueNode* enumerated(const char* field, int32_t number, const char* name) {
  // The EnumValue is malloc'd and its address stored as the node's value, flagged
  // BER_CONTENTS_SYMBOLIC; the name pointer itself is stored, so it must be a literal.
  auto* e = static_cast<EnumValue*>(std::malloc(sizeof(EnumValue)));
  if (e == nullptr) throw std::bad_alloc();
  e->number = number;
  e->name = name;
  return node(BT_ENUMERATED, field, reinterpret_cast<intptr_t>(e), 8, BER_CONTENTS_SYMBOLIC);
}

ValueNode* real(const char* field, double value) {
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  std::string bytes(8, '\0');
  // Bytes are stored most significant first: index 7 takes the lowest byte, so 1.0
  // (0x3FF0000000000000) becomes 3F F0 00 00 00 00 00 00.
  for (int i = 7; i >= 0; --i, bits >>= 8) bytes[static_cast<std::size_t>(i)] = static_cast<char>(bits & 0xFF);
  return octets(field, bytes, BT_REAL);
}

ValueNode* octets(const char* field, std::string_view bytes, int base_type) {
  // An empty value still carries BER_CONTENTS_POINTER, with a null pointer and length 0.
  if (bytes.empty()) return node(base_type, field, 0, 0, BER_CONTENTS_POINTER);
  char* p = copy_bytes(bytes);
  return node(base_type, field, reinterpret_cast<intptr_t>(p), static_cast<int32_t>(bytes.size()), BER_CONTENTS_POINTER);
}

ValueNode* text(const char* field, int base_type, std::string_view chars) {
  if (chars.empty()) return node(base_type, field, 0, 0, BER_CONTENTS_POINTER);
  char* p = copy_bytes(chars);
  return node(base_type, field, reinterpret_cast<intptr_t>(p), static_cast<int32_t>(chars.size()), BER_CONTENTS_POINTER);
}

void add_child(ValueNode* parent, ValueNode* child) {
  child->parent = parent;
  if (parent->child == nullptr) {
    parent->child = child;
    return;
  }
  ValueNode* c = parent->child;
  while (c->right != nullptr) c = c->right;
  c->right = child;
}

ValueNode* constructed(int base_type, const char* field, std::initializer_list<ValueNode*> children) {
  ValueNode* n = node(base_type, field, 0, 0, BER_CONSTRUCTED);
  for (ValueNode* c : children) add_child(n, c);
  return n;
}

ValueNode* via(ValueNode* n, std::initializer_list<const char*> alternatives) {
  for (const char* a : alternatives)
    if (append_alt_name(n, a) != 0) throw std::bad_alloc();
  return n;
}

ValueNode* after_skipped(ValueNode* n, int32_t count) {
  n->skipped_optionals = count;
  return n;
}

std::string print(const ValueNode* root, int* result) {
  buf_pair out{-1, nullptr};
  // On failure out.data is null, so the string stays empty; assign copies by length, so a NUL
  // inside the text survives.
  const int rc = tree2string(root, &out);
  if (result != nullptr) *result = rc;
  std::string s;
  if (out.data != nullptr) {
    s.assign(out.data, static_cast<std::size_t>(out.length));
    std::free(out.data);
  }
  return s;
}

std::string value_text(const ValueNode* n) {
  int32_t length = -1;
  if (node2string(n, NODE2STRING_MEASURE, nullptr, 0, &length) != 0) return "";
  // One byte more than measured, prefilled with '#', so the check below catches a write whose
  // length differs from the measure or that leaves no NUL at that length.
  std::vector<char> buffer(static_cast<std::size_t>(length) + 1, '#');
  int32_t written = -1;
  if (node2string(n, NODE2STRING_WRITE, buffer.data(), static_cast<int32_t>(buffer.size()), &written) != 0) return "";
  if (written != length || buffer[static_cast<std::size_t>(written)] != '\0') return "<lengths differ>";
  return std::string(buffer.data(), static_cast<std::size_t>(written));
}

std::string dumped_text(const std::string& report) {
  constexpr std::size_t kColumn = 16;  // characters per dump line
  std::string out;
  std::size_t start = 0;
  while (start < report.size()) {
    std::size_t end = report.find('\n', start);
    if (end == std::string::npos) end = report.size();
    const std::string_view line(report.data() + start, end - start);
    // The '<' must stand 18 characters before the end: in "... <abcdefghijklmnopqrst>" no '<' is
    // at that place, so the line is skipped, while "<abcdefghijklmnop>" yields its 16 characters.
    if (line.size() >= kColumn + 2 && line.back() == '>' && line[line.size() - kColumn - 2] == '<')
      out += line.substr(line.size() - kColumn - 1, kColumn);
    start = end + 1;
  }
  return out;
}

OptionGuard::OptionGuard(int seq, int dn) {
  seq_shortform = seq;
  dn_shortform = dn;
}

OptionGuard::~OptionGuard() {
  // Both options go back to 0, not to the values they had before the guard.
  seq_shortform = 0;
  dn_shortform = 0;
}

}  // namespace print_test
