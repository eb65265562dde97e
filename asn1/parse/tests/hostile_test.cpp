/*
 * Hostile input: text that ends at an unreadable page without a terminator, every
 * prefix of a message, a NUL inside the length, nesting far beyond the limit, and a
 * deterministic sweep of one-character changes over a message; metatables that loop,
 * point outside themselves or hold records where none may stand.  Each must end in a
 * clean error (or a tree) without reading outside the text and without leaking nodes.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "parse_fixture.h"

using namespace parse_test;

namespace {

const std::string kSet =
    "(version 0, community 70726976617465, data (set-request (request-id 9, error-status 0, error-index 0, "
    "variable-bindings (VarBind (name 1.3.6.1.2.1.1.4.0, content (value (string 61646D696E))), "
    "VarBind (name 1.3.6.1.2.1.4.20.1.1.0, content (value (ipAddress 0A000001))), "
    "VarBind (name 1.3.6.1.2.1.1.2.0, content (value (objectID 1.3.6.1.4.1.8072)))))))";

// Two pages, the second unreadable; texts are placed so that they end where the
// readable page ends.
class GuardedText {
 public:
  GuardedText() {
    page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    void* p = mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    base_ = p == MAP_FAILED ? nullptr : static_cast<char*>(p);
    if (base_ != nullptr) mprotect(base_ + page_, page_, PROT_NONE);
  }
  ~GuardedText() {
    if (base_ != nullptr) munmap(base_, 2 * page_);
  }
  GuardedText(const GuardedText&) = delete;
  GuardedText& operator=(const GuardedText&) = delete;
  bool ok() const { return base_ != nullptr; }
  // The text copied to the end of the readable page, without a terminator.
  buf_pair place(std::string_view text) {
    char* at = base_ + page_ - text.size();
    std::memcpy(at, text.data(), text.size());
    return buf_pair{static_cast<int32_t>(text.size()), at};
  }

 private:
  std::size_t page_ = 0;
  char* base_ = nullptr;
};

TEST_F(ParseTest, TextIsNeverReadPastItsLength) {
  GuardedText guard;
  ASSERT_TRUE(guard.ok());
  int error = -1;
  buf_pair whole = guard.place(kSet);
  ValueNode* root = nullptr;
  asn1_test::capture_stderr([&] { root = string_to_tree(&whole, kSnmp, "MessageV1", &error); });
  ASSERT_NE(root, nullptr) << error;
  free_tree(root);
  // Every prefix is refused, and none of them is read beyond its end.
  for (std::size_t n = 0; n < kSet.size(); ++n) {
    buf_pair prefix = guard.place(std::string_view(kSet).substr(0, n));
    asn1_test::capture_stderr([&] { root = string_to_tree(&prefix, kSnmp, "MessageV1", &error); });
    EXPECT_EQ(root, nullptr) << n;
    EXPECT_NE(error, 0) << n;
    if (root != nullptr) free_tree(root);
  }
  // The tokenizer's own worst cases at the very end of the text.
  for (const char* tail : {"'open", "\\", "abc\\", "(a ", "label", "<0A"}) {
    buf_pair t = guard.place(tail);
    asn1_test::capture_stderr([&] { root = string_to_tree(&t, kTest, "Printable", &error); });
    if (root != nullptr) free_tree(root);
  }
}

TEST_F(ParseTest, TextStopsAtAnEarlierNul) {
  const Parsed p = parse(kTest, "Number", std::string("5\0junk)))", 10));
  ASSERT_NE(p.root, nullptr) << p.log;
  EXPECT_EQ(describe(p.root), "Number INT U2 =5");
}

TEST_F(ParseTest, NestingBeyondTheLimitIsRefused) {
  const std::string shallow = std::string(60, '(') + std::string(60, ')');
  const Parsed ok = parse(kTest, "Deep", shallow);
  EXPECT_NE(ok.root, nullptr) << ok.log;
  for (const int depth : {200, 100000}) {
    SCOPED_TRACE(depth);
    const std::string deep = std::string(depth, '(') + std::string(depth, ')');
    const Parsed p = parse(kTest, "Deep", deep);
    EXPECT_EQ(p.root, nullptr);
    EXPECT_EQ(p.error, 318);
  }
}

TEST_F(ParseTest, OneCharacterChangesEndCleanly) {
  // Replace each character of a message by each of these in turn: every parse ends
  // with a tree or one error, and the fixture checks that no node is left behind.
  const std::string replacements = "()',\"<>&\\ x0-.";
  int trees = 0, errors = 0;
  for (std::size_t i = 0; i < kSet.size(); ++i) {
    for (const char r : replacements) {
      std::string text = kSet;
      text[i] = r;
      const Parsed p = parse(kSnmp, "MessageV1", text);
      if (p.root != nullptr) {
        ++trees;
        EXPECT_EQ(p.error, 0);
      } else {
        ++errors;
        EXPECT_NE(p.error, 0) << text;
      }
    }
  }
  EXPECT_GT(trees, 0);
  EXPECT_GT(errors, 0);
}

TEST_F(CraftedTest, MetatablesThatLoopOrPointAway) {
  asn1_test::MetaFileImage image;
  asn1_test::ModuleImage& m = image.add_module("Crafted");
  // Loop ::= Loop, and A ::= B, B ::= A.
  const int32_t loop = m.here();
  m.record(MK_TYPE_DEFINITION, {m.name("Loop")});
  m.record(MK_SYMBOL_REFERENCE, {m.name("Loop"), loop});
  m.add_symbol("Loop", loop);
  const int32_t a = m.here();
  m.record(MK_TYPE_DEFINITION, {m.name("A")});
  m.record(MK_SYMBOL_REFERENCE, {m.name("A"), a + 20});
  m.record(MK_TYPE_DEFINITION, {m.name("B")});
  m.record(MK_SYMBOL_REFERENCE, {m.name("B"), a});
  m.add_symbol("A", a);
  // A reference outside the metatable, and a record kind that is no type.
  const int32_t away = m.record(MK_TYPE_DEFINITION, {m.name("Away")});
  m.record(MK_SYMBOL_REFERENCE, {m.name("Away"), 0x7FFFFFF0});
  m.add_symbol("Away", away);
  const int32_t odd = m.record(MK_TYPE_DEFINITION, {m.name("Odd")});
  m.record(99, {m.name("Odd")});
  m.add_symbol("Odd", odd);
  // A SEQUENCE whose element list points back at its first element.
  const int32_t back = m.record(MK_TYPE_DEFINITION, {m.name("Back")});
  const int32_t seq = m.record(MK_SEQUENCE_START, {m.name("Back"), 0});
  m.record(MK_OPTIONAL_ELEMENT, {seq + 12});
  m.record(MK_INTEGER, {m.name("x"), m.here() + 12});
  m.add_symbol("Back", back);
  // A CHOICE whose alternatives point back at the first one.
  const int32_t circle = m.record(MK_TYPE_DEFINITION, {m.name("Circle")});
  const int32_t choice = m.record(MK_CHOICE_START, {m.name("Circle"), 0});
  m.record(MK_CHOICE_ALTERNATIVE, {choice + 12});
  m.record(MK_INTEGER, {m.name("one"), m.here() + 12});
  m.add_symbol("Circle", circle);
  // An import that no loaded module provides, a character string of no known kind,
  // a tag of class 7, and an ANY DEFINED BY outside any SEQUENCE.
  m.add_import("Absent-Module", "Gone");
  const int32_t gone = m.record(MK_TYPE_DEFINITION, {m.name("Missing")});
  m.record(MK_EXTERNAL_SYMBOL, {m.name("Missing"), m.name("Absent-Module"), m.name("Gone")});
  m.add_symbol("Missing", gone);
  const int32_t chars = m.record(MK_TYPE_DEFINITION, {m.name("Chars")});
  m.record(MK_CHARACTER_STRING, {m.name("Chars"), 99});
  m.add_symbol("Chars", chars);
  const int32_t tagged = m.record(MK_TYPE_DEFINITION, {m.name("Tag7")});
  m.record(MK_IMPLICIT_TAG, {m.name("Tag7"), 7, 2, 5, 0});
  m.record(MK_INTEGER, {m.name("Tag7"), m.here() + 12});
  m.add_symbol("Tag7", tagged);
  const int32_t lone = m.record(MK_TYPE_DEFINITION, {m.name("Lone")});
  const int32_t any = m.record(MK_ANY_DEFINED_BY, {m.name("Lone"), lone});
  m.record(MK_SYMBOL_REFERENCE, {m.name("Table"), any});
  m.add_symbol("Lone", lone);
  ASSERT_NE(load(image, "Crafted"), nullptr);

  struct Row {
    const char* type;
    const char* text;
    int error;
  };
  const Row rows[] = {
      {"Loop", "5", 318},        {"A", "5", 318},           {"Away", "5", 306},
      {"Odd", "5", 306},         {"Back", "(x 1, x 2)", 306}, {"Circle", "(two 1)", 306},
      {"Missing", "5", 344},     {"Chars", "'a'", 306},     {"Tag7", "5", 306},
      {"Lone", "5", 319},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.type);
    const Parsed p = parse("Crafted", r.type, r.text);
    EXPECT_EQ(p.root, nullptr);
    EXPECT_EQ(p.error, r.error) << p.log;
  }
}

}  // namespace
