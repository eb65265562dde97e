/*
 * Subtype constraints: values on both sides of every bound of the constrained types
 * of ParlaneTest-Parse and ParlaneTest-Kinds (ranges with MIN, MAX and excluded
 * bounds, single values of each kind, SIZE, a constraint on a reference to a
 * constrained type), where each constraint record stands (constraint_after_type),
 * and check_subtypes on damaged constraint blocks, which are reported and never
 * followed outside the metatable.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "parse_fixture.h"

using namespace parse_test;

namespace {

struct Bound {
  const char* module;
  const char* type;
  std::string text;
  bool passes;
};

TEST_F(ParseTest, ValuesAgainstTheirConstraints) {
  const char* kKinds = "ParlaneTest-Kinds";
  const std::string singles = "(truth TRUE, void NULL, hexes 00, bits 1, oids 2.5.4.3, word yes, mixed ";
  const Bound cases[] = {
      {kTest, "Small", "1", true},          {kTest, "Small", "10", true},
      {kTest, "Small", "0", false},         {kTest, "Small", "11", false},
      {kTest, "Limited", "2", true},        {kTest, "Limited", "5", true},     // Small (2..5)
      {kTest, "Limited", "1", false},       {kTest, "Limited", "6", false},
      {kTest, "Limited", "11", false},
      {kTest, "Either", "1", true},         {kTest, "Either", "3", true},
      {kTest, "Either", "7", true},         {kTest, "Either", "2", false},
      {kTest, "Either", "8", false},
      {kTest, "Open", "1", true},           {kTest, "Open", "9", true},        // 0<..<10
      {kTest, "Open", "0", false},          {kTest, "Open", "10", false},
      {kTest, "Limits", "(-2147483648, 2147483647)", true},
      {kTest, "Limits", "(1, 0)", false},   {kTest, "Limits", "(0, -1)", false},
      {kTest, "Code", "ab", true},          {kTest, "Code", "abcd", true},     // SIZE (2..4)
      {kTest, "Code", "a", false},          {kTest, "Code", "abcde", false},
      {kTest, "Answer", "yes", true},       {kTest, "Answer", "hello", true},  // "yes" | "no" | SIZE (5)
      {kTest, "Answer", "nope", false},     {kTest, "Answer", "Yes", false},
      {kTest, "Fixed", "00ff", true},       {kTest, "Fixed", "00", false},
      {kTest, "Fixed", "00FE", false},
      {kTest, "Truth", "TRUE", true},       {kTest, "Truth", "FALSE", false},
      {kTest, "Root", "1.3.6.1", true},     {kTest, "Root", "2.5.4.3", true},
      {kTest, "Root", "1.3.6", false},      {kTest, "Root", "1.3.6.1.0", false},
      {kTest, "Flags", "101", true},        {kTest, "Flags", "1010", false},
      {kTest, "Hue", "green", true},        {kTest, "Hue", "red", false},       // Colour (green | blue)
      {kKinds, "Singles", singles + "42)", true},  // a value name among the single values
      {kKinds, "Singles", singles + "150)", true},
      {kKinds, "Singles", singles + "99)", false},
      {kKinds, "Singles", "(truth TRUE, void NULL, hexes 0102030405060708, bits 0110, oids 1.3.6.1, word no, "
                          "mixed 0)", true},
      {kKinds, "Singles", "(truth FALSE, void NULL, hexes 00, bits 1, oids 2.5.4.3, word yes, mixed 0)", false},
      {kKinds, "Constrained", "1000", true},  // Ticks (0..1000), Ticks itself 0..MAX
      {kKinds, "Constrained", "1001", false},
      {kKinds, "Constrained", "-1", false},
      {kKinds, "Bounded", "(red, blue, green, red)", true},
      {kKinds, "Bounded", "(red, blue, green, red, blue)", false},
  };
  for (const Bound& c : cases) {
    SCOPED_TRACE(std::string(c.type) + ": " + c.text);
    const Parsed p = parse(c.module, c.type, c.text);
    EXPECT_EQ(p.root != nullptr, c.passes) << p.log;
    EXPECT_EQ(p.error, c.passes ? 0 : 354);
    if (!c.passes) {
      EXPECT_NE(p.log.find(":354 E"), std::string::npos) << p.log;
    }
  }
}

TEST_F(ParseTest, ConstraintRecordPositions) {
  ModuleDef* m = findmodule(kTest);
  ASSERT_NE(m, nullptr);
  struct Where {
    const char* type;
    int kind;  // of the record found, or -1 for none
  };
  const Where cases[] = {
      {"Small", MK_SUBTYPE},  {"Number", -1},  {"Code", MK_SUBTYPE}, {"Printable", -1},
      {"Short", MK_SIZE_CONSTRAINT}, {"List", -1}, {"Limited", MK_SUBTYPE}, {"Hue", MK_SUBTYPE},
      {"Fixed", MK_SUBTYPE},  {"Truth", MK_SUBTYPE}, {"Root", MK_SUBTYPE}, {"Flags", MK_SUBTYPE},
      {"Record", -1},         {"Pick", -1},
  };
  for (const Where& c : cases) {
    SCOPED_TRACE(c.type);
    int32_t definition = 0;
    ASSERT_EQ(findtype(m, c.type, &definition), 0);
    const int32_t at = constraint_after_type(m, definition + 8);
    EXPECT_EQ(at < 0 ? -1 : meta_kind(m, at), c.kind);
  }
  EXPECT_EQ(constraint_after_type(m, -4), -1);
  EXPECT_EQ(constraint_after_type(nullptr, 0), -1);
}

// A node that refers to a constraint block of a crafted module.
struct Checked {
  int result;
  int status;
  std::string log;
};

// `contents` (when given) become the node's `length` bytes of contents.
Checked check(ModuleDef* m, int32_t block, int base_type, intptr_t value, int32_t length,
              const char* contents = nullptr) {
  ValueNode* n = new_node("Crafted", "field", TAG_UNIVERSAL, base_type, 0, 0, length);
  n->base_type = base_type;
  n->value = value;
  if (contents != nullptr) {
    void* bytes = std::malloc(static_cast<std::size_t>(length));
    std::memcpy(bytes, contents, static_cast<std::size_t>(length));
    n->value = reinterpret_cast<intptr_t>(bytes);
    n->flags |= BER_CONTENTS_POINTER;
  }
  Checked c{};
  c.log = asn1_test::capture_stderr([&] { c.result = check_for_subtypes(n, m, block); });
  c.status = n->status;
  free_tree(n);
  return c;
}

TEST_F(CraftedTest, DamagedConstraintBlocks) {
  asn1_test::MetaFileImage image;
  asn1_test::ModuleImage& m = image.add_module("Crafted");
  m.add_type("Anchor");  // a symbol, so that the module is well formed
  // 1..5, then an entry of kind 5 that no block may hold, then 7..9 (never read).
  const int32_t unknown = m.record(MK_SUBTYPE, {m.here() + 8 + 12 + 4 + 12});
  m.record(MK_VALUE_RANGE, {1, 5});
  m.record(MK_CHOICE_ALTERNATIVE, {});
  m.record(MK_VALUE_RANGE, {7, 9});
  // A block whose end lies far outside the metatable.
  const int32_t beyond = m.record(MK_SUBTYPE, {0x7FFFFF00});
  // A SIZE block holding a BOOLEAN value (ignored) and the size 3.
  const int32_t in_size = m.record(MK_SIZE_CONSTRAINT, {m.here() + 8 + 8 + 2});
  m.record(MK_VALUE_NUMBER, {3});
  m.raw({MK_VALUE_BOOLEAN, 1});
  // MIN..MAX with both bounds excluded.
  const int32_t open = m.here();
  word(m, MK_SUBTYPE);
  word(m, open + 8 + 12);
  m.raw({MK_VALUE_RANGE, 0x01 | 0x02 | 0x04 | 0x08, 0, 0});
  word(m, 0);
  word(m, 0);
  // A nested SIZE block whose end points back into its parent.
  const int32_t back = m.record(MK_SUBTYPE, {m.here() + 8 + 8});
  m.record(MK_SIZE_CONSTRAINT, {back});
  // A single character value for nodes of other kinds.
  const int32_t chars = m.record(MK_SUBTYPE, {m.here() + 8 + 8});
  m.raw({MK_VALUE_CHARS, 2, 0, 0});
  word(m, m.name("ab"));
  ModuleDef* mod = load(image, "Crafted");
  ASSERT_NE(mod, nullptr);

  Checked c = check(mod, unknown, BT_INTEGER, 3, 4);
  EXPECT_EQ(c.result, 0);
  EXPECT_NE(dumped(c.log).find("Bad metatable: unknown entry in subtype constraint"), std::string::npos);
  c = check(mod, unknown, BT_INTEGER, 8, 4);  // 7..9 stands after the unknown entry
  EXPECT_EQ(c.result, 1);
  EXPECT_EQ(c.status, NS_SUBTYPE);

  c = check(mod, beyond, BT_INTEGER, 3, 4);
  EXPECT_EQ(c.result, 0);
  EXPECT_NE(dumped(c.log).find("Bad metatable"), std::string::npos);

  c = check(mod, in_size, BT_OCTET_STRING, 0, 3, "abc");
  EXPECT_EQ(c.result, 0);
  EXPECT_NE(dumped(c.log).find("BOOLEAN within size constraint"), std::string::npos);
  c = check(mod, in_size, BT_OCTET_STRING, 0, 2, "ab");
  EXPECT_EQ(c.result, 1);

  EXPECT_EQ(check(mod, open, BT_INTEGER, INT32_MIN + 1, 4).result, 0);
  EXPECT_EQ(check(mod, open, BT_INTEGER, INT32_MAX - 1, 4).result, 0);
  EXPECT_EQ(check(mod, open, BT_INTEGER, INT32_MIN, 4).result, 1);
  EXPECT_EQ(check(mod, open, BT_INTEGER, INT32_MAX, 4).result, 1);
  c = check(mod, open, BT_OCTET_STRING, 0, 2, "ab");
  EXPECT_EQ(c.result, 1);
  EXPECT_NE(dumped(c.log).find("Value range on non-integer subtype"), std::string::npos);

  c = check(mod, back, BT_INTEGER, 3, 4);
  EXPECT_EQ(c.result, 0);
  EXPECT_NE(dumped(c.log).find("Bad metatable"), std::string::npos);

  EXPECT_EQ(check(mod, chars, BT_PRINTABLE_STRING, 0, 2, "ab").result, 0);
  EXPECT_EQ(check(mod, chars, BT_PRINTABLE_STRING, 0, 2, "ac").result, 1);
  c = check(mod, chars, BT_INTEGER, 3, 4);
  EXPECT_EQ(c.result, 1);
  EXPECT_NE(dumped(c.log).find("Improper subtype"), std::string::npos);
  c = check(mod, chars, BT_REAL, 0, 8, "\x3f\xf0\0\0\0\0\0\0");
  EXPECT_NE(dumped(c.log).find("Cannot process REAL subtypes presently"), std::string::npos);
  c = check(mod, chars, BT_SEQUENCE, 0, 0);
  EXPECT_NE(dumped(c.log).find("Encountered illegal value constraint"), std::string::npos);

  // Previously encoded contents are not checked; a reference that is no block is
  // reported; a node without a module is reported and passes.
  EXPECT_EQ(check(mod, unknown, BT_ENCODED, 0, 1, "x").result, 0);
  ValueNode* n = new_node("Crafted", "field", TAG_UNIVERSAL, 2, BER_SUBTYPE, 99, 4);
  n->base_type = BT_INTEGER;
  n->ref_offset = unknown + 8;
  n->ref_module = mod;
  std::string log = asn1_test::capture_stderr([&] { EXPECT_EQ(check_subtypes(n), 0); });
  EXPECT_NE(dumped(log).find("Malformed metatable - no subtype token in metatable"), std::string::npos);
  n->ref_module = nullptr;
  log = asn1_test::capture_stderr([&] { EXPECT_EQ(check_subtypes(n), 0); });
  EXPECT_NE(dumped(log).find("ASN.1 module not loaded"), std::string::npos);
  free_tree(n);
  EXPECT_EQ(check_for_subtypes(nullptr, mod, unknown), 0);
}

}  // namespace
