/*
 * Shared fixture of the parser tests: the message file and three metadata files
 * (snmp.dat, the toolkit's test modules, this directory's ParlaneTest-Parse) loaded
 * once per program; a parse call that captures the reports and keeps the first error
 * number; and a compact one-line rendering of a tree so that expected trees can be
 * written in a table.  Every test checks that no node outlives it.
 */
#ifndef PARLANE_PARSE_FIXTURE_H
#define PARLANE_PARSE_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "metafile_writer.h"
#include "test_support.h"
#include "value_node.h"
#include "vn_parse.h"

namespace parse_test {

inline constexpr const char* kSnmp = "RFC1157-SNMP";
inline constexpr const char* kTest = "ParlaneTest-Parse";

class ParseTest : public testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;
  void TearDown() override;

 private:
  long nodes_before_ = 0;
};

// Tests over metadata built byte by byte (damaged on purpose, or shaped for one case):
// nothing is loaded at the start and everything is unloaded at the end.
class CraftedTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Writes the image to a file, loads it and returns the module called `name`.
  ModuleDef* load(const asn1_test::MetaFileImage& image, const char* name);

 private:
  asn1_test::TempDir dir_;
  int files_ = 0;
  long nodes_before_ = 0;
};

// Appends a little-endian word to a module image (for records with flag bytes).
void word(asn1_test::ModuleImage& m, int32_t value);

// Result of one parse: the tree (owned; released by the destructor), the first error
// number, and everything the parser wrote to the standard error stream.
struct Parsed {
  ValueNode* root = nullptr;
  int error = 0;
  std::string log;
  Parsed() = default;
  Parsed(Parsed&& o) noexcept : root(o.root), error(o.error), log(std::move(o.log)) { o.root = nullptr; }
  Parsed& operator=(Parsed&&) = delete;
  ~Parsed();
};

// string_to_tree on `text` (its exact length, no terminator needed).
Parsed parse(const char* module, const char* type, std::string_view text);

// One-line rendering: "field<alt/alt> TYPE Tn flags =value" or "... (child, child)";
// tags as U (universal), A, C (context) or P with the number; flags o (OPTIONAL),
// m (element of SEQUENCE OF / SET OF), s (subtype reference), +n absent optionals.
std::string describe(const ValueNode* node);

// The characters of every hex dump line in a report log, joined: the data items of
// the reports as text (each line's 16-character column, blank padded).
std::string dumped(const std::string& log);

// The first child named `name`, or null.
const ValueNode* child(const ValueNode* node, const char* name);
// The child at `index`, or null.
const ValueNode* nth(const ValueNode* node, int index);

}  // namespace parse_test

#endif
