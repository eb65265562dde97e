/*
 * Implementation of the BER test helpers (see ber_test_support.h).
 */
#include "ber_test_support.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "asn1_meta.h"
#include "ber_codec.h"
#include "pt_msg.h"

namespace ber_test {

// Only blanks are dropped. An odd digit count throws before any conversion, and each pair is read
// in base 16 by std::stoi, so "A0" and "a0" both give 0xA0.
std::string from_hex(std::string_view hex) {
  std::string digits;
  for (char c : hex) {
    if (c != ' ') digits.push_back(c);
  }
  if (digits.size() % 2 != 0) throw std::invalid_argument("odd hex text");
  std::string out;
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  }
  return out;
}

std::string to_hex(std::string_view octets) {
  static const char* kDigits = "0123456789ABCDEF";
  std::string out;
  // Iterating as unsigned char keeps octets of 0x80 and above from shifting to a negative index;
  // for example, 0xA0 gives "A0".
  for (unsigned char c : octets) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 0xF]);
  }
  return out;
}

namespace {

// Copies with a trailing NUL, so text contents are NUL-terminated. malloc matches the malloc'd
// contents that the header says nodes own.
char* malloc_copy(std::string_view bytes) {
  auto* p = static_cast<char*>(std::malloc(bytes.size() + 1));
  std::memcpy(p, bytes.data(), bytes.size());
  p[bytes.size()] = '\0';
  return p;
}

}  // namespace

// Every helper node gets module "ParlaneTest-Ber" and field name "field". The base type is set
// after new_node, which does not take it.
ValueNode* leaf(int base_type, int tag_class, int tag_number, intptr_t value, int32_t length, unsigned char flags) {
  ValueNode* n = new_node("ParlaneTest-Ber", "field", tag_class, tag_number, flags, value, length);
  n->base_type = base_type;
  return n;
}

ValueNode* integer(int32_t value) { return leaf(BT_INTEGER, TAG_UNIVERSAL, 2, value, 4); }
ValueNode* boolean(bool value) { return leaf(BT_BOOLEAN, TAG_UNIVERSAL, 1, value ? 1 : 0, 4); }
ValueNode* null_node() { return leaf(BT_NULL, TAG_UNIVERSAL, 5); }

// The EnumValue is malloc'd and its name points to a literal.
ValueNode* enumerated(int32_t number) {
  auto* e = static_cast<EnumValue*>(std::malloc(sizeof(EnumValue)));
  e->number = number;
  e->name = "value";
  return leaf(BT_ENUMERATED, TAG_UNIVERSAL, 10, reinterpret_cast<intptr_t>(e), 8, BER_CONTENTS_SYMBOLIC);
}

// Stores the double's bits most significant octet first, whatever the host byte order; 1.0 (bits
// 0x3FF0000000000000) becomes octets 3F F0 00 … 00. describe_value reverses this.
ValueNode* real(double value) {
  uint64_t bits = 0;
  std::memcpy(&bits, &value, 8);
  std::string be(8, '\0');
  for (int i = 7; i >= 0; --i, bits >>= 8) be[static_cast<std::size_t>(i)] = static_cast<char>(bits & 0xFF);
  return leaf(BT_REAL, TAG_UNIVERSAL, 9, reinterpret_cast<intptr_t>(malloc_copy(be)), 8, BER_CONTENTS_POINTER);
}

// Empty contents get a null pointer and length 0, with no allocation; describe_value reads a null
// pointer as empty.
ValueNode* octets(std::string_view bytes, int base_type, int tag_class, int tag_number) {
  const intptr_t value = bytes.empty() ? 0 : reinterpret_cast<intptr_t>(malloc_copy(bytes));
  return leaf(base_type, tag_class, tag_number, value, static_cast<int32_t>(bytes.size()), BER_CONTENTS_POINTER);
}

// A negative tag number, the default, uses the base type's number as the tag number.
ValueNode* text(int base_type, std::string_view chars, int tag_class, int tag_number) {
  const intptr_t value = chars.empty() ? 0 : reinterpret_cast<intptr_t>(malloc_copy(chars));
  return leaf(base_type, tag_class, tag_number < 0 ? base_type : tag_number, value,
              static_cast<int32_t>(chars.size()), BER_CONTENTS_POINTER);
}

// Appends at the end of the sibling list, so children keep the order of the calls. A child that
// already has right siblings brings them along.
void add_child(ValueNode* parent, ValueNode* child) {
  child->parent = parent;
  if (parent->child == nullptr) {
    parent->child = child;
    return;
  }
  ValueNode* last = parent->child;
  while (last->right != nullptr) last = last->right;
  last->right = child;
}

ValueNode* constructed(int base_type, int tag_class, int tag_number, std::initializer_list<ValueNode*> children) {
  ValueNode* n = leaf(base_type, tag_class, tag_number, 0, 0, BER_CONSTRUCTED);
  for (ValueNode* c : children) add_child(n, c);
  return n;
}

// Returns "" both on failure and for an empty encoding; only *result tells them apart.
std::string encode(ValueNode* root, int* result) {
  buf_pair out{0, nullptr};
  const int r = tree2ber(root, &out);
  if (result != nullptr) *result = r;
  if (r != 0) return "";
  std::string bytes(out.data, static_cast<std::size_t>(out.length));
  std::free(out.data);
  return bytes;
}

Decoded decode(std::string_view octets, const char* type, const char* module) {
  // A private copy, so that a read past the end shows up under a memory checker.
  std::unique_ptr<char[]> copy(new char[octets.size() + 1]);
  std::memcpy(copy.get(), octets.data(), octets.size());
  buf_pair in{static_cast<int32_t>(octets.size()), copy.get()};
  ValueNode* root = reinterpret_cast<ValueNode*>(1);  // must be overwritten
  Decoded d;
  d.result = ber2tree(&in, module, type, &root);
  // Decoded owns the tree from here, so it is freed when the Decoded goes out of scope, before the
  // fixture counts nodes.
  d.tree.reset(root);
  return d;
}

namespace {

// The byte view is built for every kind from the pointer and length; a null pointer gives an empty
// view.
std::string describe_value(const ValueNode* n) {
  const auto* p = static_cast<const char*>(VN_POINTER(n));
  const std::string_view bytes = p == nullptr ? std::string_view() : std::string_view(p, static_cast<std::size_t>(n->length));
  switch (n->base_type) {
    // Cast to int32_t, so the value prints as a signed 32-bit number.
    case BT_INTEGER: return std::to_string(static_cast<int32_t>(n->value));
    case BT_BOOLEAN: return n->value != 0 ? "TRUE" : "FALSE";
    case BT_NULL: return "NULL";
    case BT_OCTET_STRING: return to_hex(bytes);
    case BT_BIT_STRING: return std::string("'").append(bytes).append("'B");
    case BT_OBJECT_IDENTIFIER: return std::string(bytes);
    case BT_ENUMERATED: {
      const auto* e = static_cast<const EnumValue*>(VN_POINTER(n));
      return e == nullptr ? "?" : std::string(e->name ? e->name : "?") + "(" + std::to_string(e->number) + ")";
    }
    case BT_REAL: {
      // Anything other than exactly 8 octets cannot be rebuilt by reversing real()'s big-endian
      // packing.
      if (p == nullptr || n->length != 8) return "?";
      uint64_t bits = 0;
      for (int i = 0; i < 8; ++i) bits = (bits << 8) | static_cast<unsigned char>(p[i]);
      double d = 0;
      std::memcpy(&d, &bits, 8);
      char text[64];
      std::snprintf(text, sizeof text, "%g", d);
      return text;
    }
    case BT_ENCODED:
    case BT_ANY: return std::string("<").append(to_hex(bytes)).append(">");
    case BT_SEQUENCE:
    case BT_SET:
    case BT_SEQUENCE_OF:
    case BT_SET_OF: {
      std::string out = "{";
      for (const ValueNode* c = n->child; c != nullptr; c = c->right) {
        out += describe(c);
        if (c->right != nullptr) out += ",";
      }
      return out + "}";
    }
    case BT_EXPLICIT_TAG: return std::string("[").append(n->child != nullptr ? describe(n->child) : "").append("]");
    // The remaining kinds, such as character strings and times, print their contents as quoted
    // text.
    default: return std::string("\"").append(bytes).append("\"");
  }
}

}  // namespace

std::string describe(const ValueNode* n) {
  if (n == nullptr) return "(null)";
  std::string out;
  if (n->skipped_optionals != 0) out.append("+").append(std::to_string(n->skipped_optionals));
  out += n->field_name != nullptr ? n->field_name : "?";
  if (n->alt_names != nullptr) {
    out += "<";
    for (const AltName* a = n->alt_names; a != nullptr; a = a->next) {
      out += a->name;
      if (a->next != nullptr) out += ",";
    }
    out += ">";
  }
  out.append("=").append(describe_value(n));
  if (n->status != 0) out.append("!").append(std::to_string(n->status));
  return out;
}

// Collects the text between "  <" and ">\n" of every dump line and joins it with no separator, so
// a phrase split across two lines can be found whole. An unterminated column stops the scan.
std::string dumped_text(const std::string& report) {
  std::string out;
  std::size_t at = 0;
  while ((at = report.find("  <", at)) != std::string::npos) {
    const std::size_t end = report.find(">\n", at);
    if (end == std::string::npos) break;
    out += report.substr(at + 3, end - at - 3);
    at = end;
  }
  return out;
}

// Several suites derive from CodecTest and gtest calls this once per suite. The static flag makes
// the parser set-up and metadata loading happen once per program. An ASSERT failure returns from
// here early.
void CodecTest::SetUpTestSuite() {
  static bool loaded = false;
  if (loaded) return;
  loaded = true;
  init_parser();
  const std::string errors = std::string(PARLANE_SOURCE_DIR) + "/data/qlerrors.txt";
  int a = 0, b = 0;
  pt_msg_init(nullptr, "BerTest", errors.c_str(), &a, &b);
  ASSERT_EQ(readdatfile(BER_TEST_DAT), 0);
  ASSERT_EQ(readdatfile(SNMP_DAT), 0);
  // Imports are resolved only after both metadata files are read.
  ASSERT_EQ(resolveallimports(), 0);
}

// Snapshot of the global node counter. Locals of the test body are gone by TearDown, so any node
// still counted there was leaked.
void CodecTest::SetUp() { nodes_before_ = nodes_allocated; }

void CodecTest::TearDown() { EXPECT_EQ(nodes_allocated, nodes_before_) << "nodes left allocated"; }

}  // namespace ber_test
