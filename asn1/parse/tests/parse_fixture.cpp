/*
 * Implementation of the parser test fixture (see parse_fixture.h).
 */
#include "parse_fixture.h"

#include <cstdlib>
#include <cstring>

#include "asn1_meta.h"
#include "pt_msg.h"

namespace parse_test {

namespace {

// The three metadata files are loaded in this order by SetUpTestSuite; their directories come from
// build-time macros.
const std::string kSnmpDat = std::string(PARLANE_RUN_DIR) + "/snmp.dat";
const std::string kToolkitDat = std::string(PARLANE_BINARY_DIR) + "/asn1-test/toolkit.dat";
const std::string kParseDat = PARSE_TEST_DAT;

// String kinds have no entry here and get null, so describe prints them as "STR" plus the base
// type number, as in "Printable STR19 U19".
const char* type_name(int base) {
  switch (base) {
    case BT_ENCODED: return "ENC";
    case BT_BOOLEAN: return "BOOL";
    case BT_INTEGER: return "INT";
    case BT_BIT_STRING: return "BITS";
    case BT_OCTET_STRING: return "OCTETS";
    case BT_NULL: return "NULL";
    case BT_OBJECT_IDENTIFIER: return "OID";
    case BT_REAL: return "REAL";
    case BT_ENUMERATED: return "ENUM";
    case BT_SEQUENCE: return "SEQ";
    case BT_SET: return "SET";
    case BT_SEQUENCE_OF: return "SEQOF";
    case BT_SET_OF: return "SETOF";
    case BT_EXPLICIT_TAG: return "EXPL";
    case BT_ANY: return "ANY";
    case BT_UTC_TIME: return "UTC";
    case BT_GENERALIZED_TIME: return "GTIME";
    default: return nullptr;
  }
}

// Each byte becomes two uppercase hex digits, high nibble first: 0xCA gives "CA".
std::string hex(const unsigned char* p, int32_t n) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string s;
  for (int32_t i = 0; i < n; ++i) {
    s.push_back(kHex[p[i] >> 4]);
    s.push_back(kHex[p[i] & 0xF]);
  }
  return s;
}

// Integers are cast to int32_t so the stored value prints signed (-1 rather than 4294967295);
// enumerated values print as name=number, and the other leaf kinds print their length bytes in
// quotes.
std::string value_of(const ValueNode* n) {
  const auto* p = static_cast<const unsigned char*>(VN_POINTER(n));
  switch (n->base_type) {
    case BT_BOOLEAN: return n->value ? "T" : "F";
    case BT_INTEGER: return std::to_string(static_cast<int32_t>(n->value));
    case BT_NULL: return "";
    case BT_ENUMERATED: {
      const auto* e = static_cast<const EnumValue*>(VN_POINTER(n));
      return e == nullptr ? "?" : std::string(e->name) + "=" + std::to_string(e->number);
    }
    case BT_OCTET_STRING:
    case BT_ENCODED:
    case BT_ANY: {
      const bool octets = n->base_type == BT_OCTET_STRING;
      // Octet strings print bare hex, while encoded and ANY values are wrapped in angle brackets;
      // a null pointer counts as zero length, so an empty value prints "<>".
      return std::string(octets ? "" : "<").append(hex(p, p ? n->length : 0)).append(octets ? "" : ">");
    }
    default:
      if (p == nullptr) return "(null)";
      return std::string("\"").append(reinterpret_cast<const char*>(p), n->length).append("\"");
  }
}

// An explicit tag counts as a list so that the node it wraps is rendered as its child in
// parentheses.
bool is_list(const ValueNode* n) {
  return n->base_type == BT_SEQUENCE || n->base_type == BT_SET || n->base_type == BT_SEQUENCE_OF ||
         n->base_type == BT_SET_OF || n->base_type == BT_EXPLICIT_TAG;
}

// Error hook callback: the slot starts at 0, so only the first nonzero report number is kept and
// later ones are ignored.
void keep_first(void* arg, int number, const char*) {
  auto* e = static_cast<int*>(arg);
  if (*e == 0) *e = number;
}

}  // namespace

// The error file is read before anything else; modules from earlier suites are unloaded first, and
// imports are resolved only after all three files are read, since they refer across files.
void ParseTest::SetUpTestSuite() {
  ASSERT_EQ(read_error_file(asn1_test::project_error_file().c_str()), 0);
  asn1_test::unload_all_modules();
  init_parser();
  for (const std::string& f : {kSnmpDat, kToolkitDat, kParseDat}) {
    ASSERT_EQ(readdatfile(f.c_str()), 0) << f;
  }
  ASSERT_EQ(resolveallimports(), 0);
  initialize_special_types();
  ASSERT_NE(DN_entry.module, nullptr);
}

void ParseTest::TearDownTestSuite() {
  node_cache_flush();
  asn1_test::unload_all_modules();
}

// Records the live node count so TearDown can report any node a test leaves behind.
void ParseTest::SetUp() { nodes_before_ = nodes_allocated; }

void ParseTest::TearDown() { EXPECT_EQ(nodes_allocated, nodes_before_) << "a test left nodes allocated"; }

// Clears the object identifier cache so each crafted test starts with it empty.
void CraftedTest::SetUp() {
  ASSERT_EQ(read_error_file(asn1_test::project_error_file().c_str()), 0);
  asn1_test::unload_all_modules();
  clear_oi_cache();
  nodes_before_ = nodes_allocated;
}

void CraftedTest::TearDown() {
  asn1_test::unload_all_modules();
  clear_oi_cache();
  EXPECT_EQ(nodes_allocated, nodes_before_) << "a test left nodes allocated";
}

// Each call writes a fresh file (crafted0.dat, crafted1.dat, ...). Only readdatfile's result is
// checked, so an image whose imports stay unresolved still loads; the returned module may be null.
ModuleDef* CraftedTest::load(const asn1_test::MetaFileImage& image, const char* name) {
  const std::string path = dir_.file("crafted" + std::to_string(files_++) + ".dat");
  asn1_test::write_file(path, image.bytes());
  int r = 0;
  asn1_test::capture_stderr([&] {
    r = readdatfile(path.c_str());
    resolveallimports();
  });
  EXPECT_EQ(r, 0);
  return findmodule(name);
}

void word(asn1_test::ModuleImage& m, int32_t value) {
  const std::string b = asn1_test::le32(value);
  m.raw({static_cast<uint8_t>(b[0]), static_cast<uint8_t>(b[1]), static_cast<uint8_t>(b[2]), static_cast<uint8_t>(b[3])});
}

// The move constructor nulls the source's root, so each tree is freed exactly once.
Parsed::~Parsed() {
  if (root != nullptr) free_tree(root);
}

// The terminator byte is allocated but never written, and an input of length zero still gets a
// nonzero allocation; error stays 0 when no report arrives.
Parsed parse(const char* module, const char* type, std::string_view text) {
  // The text sits in a buffer of exactly its length: the parser may not rely on a NUL.
  auto* copy = static_cast<char*>(std::malloc(text.size() + 1));
  std::memcpy(copy, text.data(), text.size());
  const buf_pair input{static_cast<int32_t>(text.size()), copy};
  Parsed p;
  const ErrorHook hook{keep_first, &p.error};
  p.log = asn1_test::capture_stderr([&] { p.root = string2tree(&input, module, type, &hook); });
  std::free(copy);
  return p;
}

std::string describe(const ValueNode* n) {
  if (n == nullptr) return "(none)";
  std::string s = n->field_name ? n->field_name : "?";
  if (n->alt_names != nullptr) {
    s += "<";
    for (const AltName* a = n->alt_names; a != nullptr; a = a->next) s += std::string(a->name) + (a->next ? "/" : "");
    s += ">";
  }
  const char* t = type_name(n->base_type);
  s += ' ';
  if (t != nullptr) {
    s += t;
  } else {
    s.append("STR").append(std::to_string(n->base_type));
  }
  static constexpr char kClass[] = {'C', 'U', 'A', 'P'};
  // Class bits index C, U, A, P: class 1 with tag 2 gives "U2".
  s += std::string(" ") + kClass[n->tag_class & 3] + std::to_string(n->tag_number);
  std::string flags;
  if (n->flags & BER_OPTIONAL) flags += "o";
  if (n->flags & BER_MULTIPLE) flags += "m";
  if (n->flags & BER_SUBTYPE) flags += "s";
  if (n->skipped_optionals) flags.append("+").append(std::to_string(n->skipped_optionals));
  if (!flags.empty()) s += " " + flags;
  // NULL nodes carry no value part, so "Nothing NULL U5" has no "=".
  if (!is_list(n)) return n->base_type == BT_NULL ? s : s + " =" + value_of(n);
  s += " (";
  for (const ValueNode* c = n->child; c != nullptr; c = c->right) s += describe(c) + (c->right ? ", " : "");
  return s + ")";
}

std::string dumped(const std::string& log) {
  std::string out;
  std::size_t start = 0;
  while (start < log.size()) {
    std::size_t end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    const std::string_view line(log.data() + start, end - start);
    // A dump line is at least 18 characters, ending in '>' with '<' 18 characters back; the 16
    // characters between them are kept.
    if (line.size() >= 18 && line.back() == '>' && line[line.size() - 18] == '<') {
      out.append(line.substr(line.size() - 17, 16));
    }
    start = end + 1;
  }
  return out;
}

const ValueNode* child(const ValueNode* node, const char* name) {
  for (const ValueNode* c = node ? node->child : nullptr; c != nullptr; c = c->right) {
    if (c->field_name != nullptr && std::strcmp(c->field_name, name) == 0) return c;
  }
  return nullptr;
}

// A negative index returns the first child, because the decrement test fails at once; an index
// past the end gives null.
const ValueNode* nth(const ValueNode* node, int index) {
  const ValueNode* c = node ? node->child : nullptr;
  while (c != nullptr && index-- > 0) c = c->right;
  return c;
}

}  // namespace parse_test
