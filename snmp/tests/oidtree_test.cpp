// Unit tests of the OID tree on small fixture files written by the tests:
// reading foid.tree and foid.descr (fields, enumeration tokens, growth past
// 4096 nodes, bad lines, missing files), the translations in both directions
// with round trips, groups and tables, CompareGroups and FormatValue (time
// ticks including 2^31 and more, the 30-character cut, HTML, enumerations,
// addresses through the lookup seam, bounded output).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "oidtree.h"

namespace {

namespace fs = std::filesystem;

// A temporary directory holding foid.tree and foid.descr, removed at the end.
class OidFiles {
 public:
  // mkdtemp fills in the six X's of the writable array in place, so the pattern must be a char
  // array and not a literal. A failure throws, which stops the test before any tree is loaded from
  // a directory that was never made.
  OidFiles() {
    char pattern[] = "/tmp/oidtree-test-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = made;
  }
  ~OidFiles() {
    // The error_code overload of remove_all reports failure there instead of throwing, which a
    // destructor must not do.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  // Binary mode writes "\r\n" and a missing final line end exactly as given, which the enumeration
  // and description cases depend on. The temporary stream is closed at the end of the statement,
  // so the file is complete before OIDTree reads it.
  void Write(const std::string& name, const std::string& content) const {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << content;
  }
  // Points into dir_, so it stays valid only while this OidFiles lives.
  const char* dir() const { return dir_.c_str(); }

 private:
  std::string dir_;
};

// The fixture MIB: a little of system and interfaces, a table nested in a
// table, and a chain for the depth limit.
const char kTree[] =
    "# a comment line\n"
    "0 iso ROOT 1 0\n"
    "1 org iso 3 1\n"
    "2 dod org 6 1\n"
    "3 internet dod 1 1\n"
    "4 mgmt internet 2 1\n"
    "5 mib-2 mgmt 1 1\n"
    "6 system mib-2 1 16\n"
    "7 sysDescr system 1 2\n"
    "8 sysObjectID system 2 1\n"
    "9 sysUpTime system 3 8\n"
    "10 interfaces mib-2 2 16\n"
    "11 ifNumber interfaces 1 3\n"
    "12 ifTable interfaces 2 15\n"
    "13 ifEntry ifTable 1 1\n"
    "14 ifIndex ifEntry 1 3\n"
    "15 ifDescr ifEntry 2 2\n"
    "16 ifAdminStatus ifEntry 7 3 up(1) down(2) testing(3)\n"
    "17 outerTable mib-2 99 15\n"
    "18 innerTable outerTable 1 15\n"
    "19 innerColumn innerTable 1 3\n";

// Pairs of an index line and a text line. The indexes are the first field of kTree's lines, 7 for
// sysDescr and 12 for ifTable, so ifDescr (15) has no description.
const char kDescriptions[] =
    "7\n"
    "A textual description of the entity.\n"
    "12\n"
    "A list of interface entries.\n";

class OidTreeTest : public testing::Test {
 protected:
  void SetUp() override {
    files_.Write("foid.tree", kTree);
    files_.Write("foid.descr", kDescriptions);
    // Starting at 99 and not 0 means the assertion passes only if the constructor wrote the
    // result.
    int rc = 99;
    tree_ = std::make_unique<OIDTree>(&rc, files_.dir());
    ASSERT_EQ(rc, 0);
  }

  // files_ is declared before tree_, so the tree is destroyed before the directory is removed.
  OidFiles files_;
  std::unique_ptr<OIDTree> tree_;
};

// Loads a tree from the given file contents; rc receives the load result.
std::unique_ptr<OIDTree> LoadTree(const OidFiles& files, const std::string& tree,
                                  const std::string& descr, int* rc) {
  // Both files are rewritten on each call, so one OidFiles can load several trees one after
  // another.
  files.Write("foid.tree", tree);
  files.Write("foid.descr", descr);
  return std::make_unique<OIDTree>(rc, files.dir());
}

// ---------------------------------------------------------------- foid.tree

TEST(OidTreeFile, LineAddsChildWithAllFields) {
  OidFiles files;
  int rc = -1;
  // The fields of a line are index, name, parent name, sub-identifier and syntax code, so "5
  // sysDescr system 1 2" gives index 5, numeric 1 and type 2.
  auto tree = LoadTree(files, "0 iso ROOT 1 7\n1 system iso 1 16\n5 sysDescr system 1 2\n", "", &rc);
  ASSERT_EQ(rc, 0);
  OidNode* node = tree->FindNodeByName("sysDescr");
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->GetNumeric(), 1);
  EXPECT_EQ(node->GetIndex(), 5);
  EXPECT_EQ(node->GetType(), 2);
  EXPECT_EQ(node->GetParent(), tree->FindNodeByName("system"));
  EXPECT_EQ(tree->FindNodeByName("system")->GetChildren(), node);
  // A ROOT line ignores its index and type fields.
  OidNode* iso = tree->FindNodeByName("iso");
  EXPECT_EQ(iso->GetParent(), tree->GetRoot());
  EXPECT_EQ(iso->GetIndex(), 0);
  EXPECT_EQ(iso->GetType(), 0);
  // Three lines give three nodes; the node GetRoot returns, which the ROOT line hangs under, is
  // not counted.
  EXPECT_EQ(tree->GetNodeCount(), 3);
}

TEST(OidTreeFile, ChildrenAreListedInReverseLineOrder) {
  OidFiles files;
  int rc = -1;
  // Lines b, c and d come in that order, and the list reads d, c, b, so each new child goes to the
  // front of its parent's list.
  auto tree = LoadTree(files, "0 a ROOT 1 0\n1 b a 1 2\n2 c a 2 2\n3 d a 3 2\n", "", &rc);
  std::vector<std::string> names;
  for (OidNode* n = tree->FindNodeByName("a")->GetChildren(); n != nullptr; n = n->GetNextSibling()) {
    names.push_back(n->GetName());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"d", "c", "b"}));
}

struct EnumCase {
  // The line is "1 x p 1 3 " plus these tokens, so x has syntax code 3 and parent p.
  const char* tokens;  // what follows "1 x p 1 3 " on the line
  const char* ending;  // line end of the line
  std::vector<std::pair<const char*, int>> kept;
  std::vector<const char*> skipped;
};

TEST(OidTreeFile, EnumerationTokens) {
  const EnumCase cases[] = {
      {"up(1)", "\n", {{"up", 1}}, {}},
      {"up(1)", "", {{"up", 1}}, {}},          // last line without a line end
      {"up(1)", "\r\n", {{"up", 1}}, {}},
      {"a(1)", "\n", {}, {"a"}},                // "a(1" is shorter than four characters
      {"ab(1)", "\n", {{"ab", 1}}, {}},         // "ab(1" has four
      {"x(10)", "\n", {{"x", 10}}, {}},
      {"up(1) down(2)", "\n", {{"up", 1}, {"down", 2}}, {}},
      {"neg(-5)", "\n", {{"neg", -5}}, {}},
      {"noparen", "\n", {}, {"noparen"}},       // no "(value)"
      {"bad(x1)", "\n", {}, {"bad"}},           // value is no number
      {"open(12", "\n", {}, {"open"}},          // no closing ")"
      {"up(1)  down(2)", "\n", {{"up", 1}, {"down", 2}}, {}},  // an empty token between
  };
  for (const EnumCase& c : cases) {
    SCOPED_TRACE(std::string(c.tokens) + " | " + c.ending);
    OidFiles files;
    int rc = -1;
    // Appending the ending separately lets the "" case end the file right after the tokens, with
    // no line end at all.
    auto tree = LoadTree(files, std::string("0 p ROOT 1 0\n1 x p 1 3 ") + c.tokens + c.ending, "", &rc);
    ASSERT_EQ(rc, 0);
    OidNode* x = tree->FindNodeByName("x");
    ASSERT_NE(x, nullptr);
    // Each kept label is checked both ways: label to value with Val2Enum and value back to label
    // with Enum2Val.
    for (const auto& [label, value] : c.kept) {
      int got = 0;
      EXPECT_EQ(x->Val2Enum(label, &got), 0) << label;
      EXPECT_EQ(got, value) << label;
      EXPECT_STREQ(x->Enum2Val(value), label);
    }
    for (const char* label : c.skipped) {
      int got = 0;
      EXPECT_EQ(x->Val2Enum(label, &got), -1) << label;
    }
    // The count must equal the kept labels, so no skipped token, even a partly valid one such as
    // "open(12", added an entry.
    const OidEnumTable* enums = x->GetEnumerations();
    EXPECT_EQ(enums == nullptr ? 0 : enums->Count(), static_cast<int>(c.kept.size()));
  }
}

TEST(OidTreeFile, AccessToken) {
  struct Row {
    const char* tokens;  // what follows "1 x p 1 3" on the line
    OidAccess access;
    bool mayBeSet;
    int labels;
  };
  // Only read-only, not-accessible and accessible-for-notify make MayBeSet false. An unknown
  // access word, like a missing token, leaves kUnknown, which still counts as settable.
  const Row rows[] = {
      {"", OidAccess::kUnknown, true, 0},  // an older file: the form stays
      {" access=read-only", OidAccess::kReadOnly, false, 0},
      {" access=read-write up(1) down(2)", OidAccess::kReadWrite, true, 2},
      {" access=read-create", OidAccess::kReadCreate, true, 0},
      {" access=write-only", OidAccess::kWriteOnly, true, 0},
      {" access=not-accessible", OidAccess::kNotAccessible, false, 0},
      {" access=accessible-for-notify", OidAccess::kAccessibleForNotify, false, 0},
      {" up(1) access=read-only", OidAccess::kReadOnly, false, 1},  // in any place
      {" access=sometimes", OidAccess::kUnknown, true, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.tokens);
    OidFiles files;
    int rc = -1;
    auto tree = LoadTree(files, std::string("0 p ROOT 1 0\n1 x p 1 3") + row.tokens + "\n", "", &rc);
    ASSERT_EQ(rc, 0);
    const OidNode* x = tree->FindNodeByName("x");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->GetAccess(), row.access);
    EXPECT_EQ(x->MayBeSet(), row.mayBeSet);
    // The labels column shows that access= is not taken for an enumeration and does not stop the
    // enumerations beside it.
    EXPECT_EQ(x->GetEnumerations() == nullptr ? 0 : x->GetEnumerations()->Count(), row.labels);
  }
}

TEST(OidTreeFile, TheNode4097DoublesTheTablesAndKeepsAllNodes) {
  OidFiles files;
  std::string text = "0 top ROOT 1 0\n";
  for (int i = 1; i < 4097; ++i) {
    text += std::to_string(i) + " n" + std::to_string(i) + " top " + std::to_string(i) + " 2\n";
  }
  // 4096 nodes fit the first tables.
  {
    int rc = -1;
    std::string first4096 = text.substr(0, text.find("4096 n4096"));
    auto tree = LoadTree(files, first4096, "", &rc);
    EXPECT_EQ(tree->GetNodeCount(), 4096);
    EXPECT_EQ(tree->GetCapacity(), 4096);
  }
  int rc = -1;
  // The description is for index 4096, which only exists after the tables doubled, so this also
  // checks that descriptions are read into the grown table.
  auto tree = LoadTree(files, text, "4096\nthe last node\n", &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(tree->GetNodeCount(), 4097);
  EXPECT_EQ(tree->GetCapacity(), 8192);
  // Every node must still be found by name with its own arc after the doubling.
  for (int i = 1; i < 4097; ++i) {
    const std::string name = "n" + std::to_string(i);
    OidNode* node = tree->FindNodeByName(name.c_str());
    ASSERT_NE(node, nullptr) << name;
    ASSERT_EQ(node->GetNumeric(), i);
  }
  EXPECT_STREQ(tree->GetDescription(4096), "the last node\n");
}

TEST(OidTreeFile, DoubleTablesSizeReturnsOldCapacityAndKeepsEntries) {
  OidFiles files;
  int rc = -1;
  auto tree = LoadTree(files, "0 a ROOT 1 0\n", "", &rc);
  OidNode* a = tree->FindNodeByName("a");
  // The call returns the capacity from before the doubling: 4096, then 8192.
  EXPECT_EQ(tree->DoubleTablesSize(), 4096);
  EXPECT_EQ(tree->GetCapacity(), 8192);
  // The same pointer comes back after growth, so existing nodes are not moved by it.
  EXPECT_EQ(tree->FindNodeByName("a"), a);
  // 8191 is the last slot of the grown table and holds no description, so the lookup gives null.
  EXPECT_EQ(tree->GetDescription(8191), nullptr);
}

TEST(OidTreeFile, LaterLineWinsANameLookup) {
  OidFiles files;
  int rc = -1;
  // "dup" appears twice, with arcs 1 and 7. The later line is the one found by name, and "kid",
  // whose parent field is "dup", is expected to hang under that later node.
  auto tree = LoadTree(files, "0 r ROOT 1 0\n1 dup r 1 2\n2 other r 2 1\n3 dup other 7 3\n4 kid dup 1 6\n",
                       "", &rc);
  OidNode* dup = tree->FindNodeByName("dup");
  ASSERT_NE(dup, nullptr);
  EXPECT_EQ(dup->GetNumeric(), 7);
  EXPECT_EQ(tree->FindNodeByName("kid")->GetParent(), dup);
  EXPECT_EQ(tree->FindNodeByName(nullptr), nullptr);
  EXPECT_EQ(tree->FindNodeByName("absent"), nullptr);
}

TEST(OidTreeFile, UnusableLinesAreLoggedAndSkipped) {
  OidFiles files;
  // The prefix and 8200 x's make the line longer than the 8189-character limit the log names.
  const std::string longLine = "9 long r 9 2 " + std::string(8200, 'x') + "\n";
  const std::string text =
      "0 r ROOT 1 0\n"
      "1 orphan nowhere 1 2\n"     // unknown parent
      "2 short r\n"                // too few fields
      "x bad r 2 2\n"              // index no number
      "3 big r 40000 2\n"          // sub-identifier beyond 16 bits
      "4 neg r -1 2\n"             // negative sub-identifier
      "\n"                         // empty line
      + longLine +
      "5 good r 5 2\n";
  int rc = -1;
  testing::internal::CaptureStdout();
  auto tree = LoadTree(files, text, "", &rc);
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(rc, 0);
  // Only the ROOT line and "good" survive; every bad line is skipped on its own without failing
  // the whole load.
  EXPECT_EQ(tree->GetNodeCount(), 2);
  EXPECT_NE(tree->FindNodeByName("good"), nullptr);
  for (const char* name : {"orphan", "short", "bad", "big", "neg", "long"}) {
    EXPECT_EQ(tree->FindNodeByName(name), nullptr) << name;
  }
  EXPECT_NE(log.find("Skipping line 2 of foid.tree: unknown parent nowhere"), std::string::npos) << log;
  EXPECT_NE(log.find("Skipping line 8 of foid.tree: longer than 8189 characters"), std::string::npos) << log;
}

// ---------------------------------------------------------------- foid.descr

TEST(OidTreeFile, MissingTreeFileIsLoggedAndFails) {
  OidFiles files;
  // Only the description file exists here, so the failure comes from the tree file alone.
  files.Write("foid.descr", "");
  testing::internal::CaptureStdout();
  int rc = 0;
  OIDTree tree(&rc, files.dir());
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(rc, -1);
  EXPECT_NE(log.find("] Unable to read file foid.tree\n"), std::string::npos) << log;
  // The message follows "] " and the line starts with "[", so the log line carries a bracketed
  // prefix before the text.
  EXPECT_EQ(log[0], '[');
}

TEST(OidTreeFile, MissingDescriptionFileFailsButKeepsTheNodes) {
  OidFiles files;
  files.Write("foid.tree", "0 r ROOT 1 0\n1 a r 1 2\n");
  testing::internal::CaptureStdout();
  int rc = 0;
  OIDTree tree(&rc, files.dir());
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(rc, -1);
  EXPECT_NE(log.find("Unable to read file foid.descr"), std::string::npos) << log;
  // The result is -1, but the nodes of the tree file stay loaded and can be found.
  EXPECT_NE(tree.FindNodeByName("a"), nullptr);
}

TEST(OidTreeFile, Descriptions) {
  OidFiles files;
  int rc = -1;
  // Index 3 appears twice and the later text replaces the earlier one. 99999 and -1 fall outside
  // the table and are ignored without failing the load. The last text has no line end and is kept
  // as it is.
  auto tree = LoadTree(files, "0 r ROOT 1 0\n",
                       "3\nfirst text\n"
                       "4\nkept\n"
                       "3\nreplaced text\n"
                       "99999\nbeyond the table\n"
                       "-1\nnegative\n"
                       "5\nlast line without its end",
                       &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_STREQ(tree->GetDescription(3), "replaced text\n");
  EXPECT_STREQ(tree->GetDescription(4), "kept\n");
  EXPECT_STREQ(tree->GetDescription(5), "last line without its end");
  EXPECT_EQ(tree->GetDescription(6), nullptr);
  EXPECT_EQ(tree->GetDescription(99999), nullptr);
  EXPECT_EQ(tree->GetDescription(-1), nullptr);
}

TEST(OidTreeFile, IndexWithoutDescriptionAtTheEndFails) {
  OidFiles files;
  int rc = 0;
  testing::internal::CaptureStdout();
  // Index 4 ends the file with no text after it; that fails the load but keeps the description of
  // 3 read before it.
  auto tree = LoadTree(files, "0 r ROOT 1 0\n", "3\ntext\n4\n", &rc);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(rc, -1);
  EXPECT_STREQ(tree->GetDescription(3), "text\n");
}

// ---------------------------------------------------------------- translations

struct NumToSymCase {
  const char* numeric;
  const char* symbolic;
  // The expected return: a leaf's syntax code (sysDescr 2, sysUpTime 8), 1 for an interior node or
  // an arc that cannot be read, 16 for an unknown arc under system, 0 when nothing matches and -1
  // for empty input.
  int result;
  const char* node;   // name of the node out, or null
  const char* table;  // table-name out (nearest), or null
};

TEST_F(OidTreeTest, NumToSymOID) {
  const NumToSymCase cases[] = {
      {"1.3.6.1.2.1.1.1.0", "sysDescr.0", 2, "sysDescr", nullptr},
      {"1.3.6.1.2.1.1.1", "sysDescr", 2, "sysDescr", nullptr},
      {"1.3.6.1.2.1.1.3.0", "sysUpTime.0", 8, "sysUpTime", nullptr},
      {"1.3.6.1.2.1.1", "system", 1, "system", nullptr},        // interior node
      {"1.3.6.1.2.1.2.2", "ifTable", 1, "ifTable", nullptr},
      {"1.3.6.1.2.1.2.2.1.2.7", "ifDescr.7", 2, "ifDescr", "ifTable"},
      {"1.3.6.1.2.1.2.2.1.7.1", "ifAdminStatus.1", 3, "ifAdminStatus", "ifTable"},
      {"1.3.6.1.2.1.1.99", "system.99", 16, nullptr, nullptr},  // unknown arc
      {"1.3.6.1.2.1.1.99.4.5", "system.99.4.5", 16, nullptr, nullptr},
      {"1.3.6.1.2.1.70000.1", "mib-2.70000.1", 1, nullptr, nullptr},  // arc beyond 16 bits
      {"1.3.x.1", "org.x.1", 1, nullptr, nullptr},
      {"5.1", "5.1", 0, nullptr, nullptr},                      // nothing matches
      {"1", "iso", 1, "iso", nullptr},
      {"", "", -1, nullptr, nullptr},
  };
  for (const NumToSymCase& c : cases) {
    SCOPED_TRACE(c.numeric);
    // Every output is first set to junk, so each expectation proves NumToSymOID overwrote it,
    // including writing null.
    char symbolic[kOidTextSize] = "garbage";
    char* table = const_cast<char*>("garbage");
    char* description = const_cast<char*>("garbage");
    // A bogus non-null pointer that is only compared and never dereferenced.
    OidNode* node = reinterpret_cast<OidNode*>(&table);
    EXPECT_EQ(tree_->NumToSymOID(c.numeric, symbolic, &table, 0, &description, &node), c.result);
    EXPECT_STREQ(symbolic, c.symbolic);
    EXPECT_EQ(node, c.node == nullptr ? nullptr : tree_->FindNodeByName(c.node));
    EXPECT_STREQ(table, c.table);
    // Only leaves are round-tripped, because for interior nodes the two directions give different
    // codes: "system" is 1 here but 16 from SymToNumOID.
    if (c.result > 0 && node != nullptr && node->GetChildren() == nullptr) {
      // Round trip through the symbolic form.
      char numeric[kOidTextSize];
      EXPECT_EQ(tree_->SymToNumOID(symbolic, numeric, nullptr), c.result);
      EXPECT_STREQ(numeric, c.numeric);
    }
  }
}

TEST_F(OidTreeTest, NumToSymOIDOutputsMayBeNullAndGiveTheDescription) {
  EXPECT_EQ(tree_->NumToSymOID("1.3.6.1.2.1.1.1.0", nullptr, nullptr, 0, nullptr, nullptr), 2);
  char* description = nullptr;
  tree_->NumToSymOID("1.3.6.1.2.1.1.1.0", nullptr, nullptr, 0, &description, nullptr);
  EXPECT_STREQ(description, "A textual description of the entity.\n");
  tree_->NumToSymOID("1.3.6.1.2.1.2.2.1.2.1", nullptr, nullptr, 0, &description, nullptr);
  // ifDescr is index 15, which kDescriptions does not list, so the output is set to null and not
  // left as it was.
  EXPECT_EQ(description, nullptr);  // ifDescr has none
  OidNode* node = nullptr;
  EXPECT_EQ(tree_->NumToSymOID(nullptr, nullptr, nullptr, 0, nullptr, &node), -1);
}

TEST_F(OidTreeTest, NumToSymOIDRefusesInputOver511Characters) {
  std::string input = "1.3.6.1.2.1.1.1.0";
  while (input.size() < 511) input += ".1";
  // 17 characters plus pairs of two reach 511 exactly, and resize pins that length. The "1" added
  // below makes it 512 characters, one too many.
  input.resize(511);
  char symbolic[kOidTextSize];
  EXPECT_EQ(tree_->NumToSymOID(input.c_str(), symbolic, nullptr, 0, nullptr, nullptr), 2);
  EXPECT_EQ(std::string(symbolic).substr(0, 11), "sysDescr.0.");
  input += "1";
  EXPECT_EQ(tree_->NumToSymOID(input.c_str(), symbolic, nullptr, 0, nullptr, nullptr), -1);
  EXPECT_STREQ(symbolic, "");
}

TEST_F(OidTreeTest, TableNameNearestAndOutermost) {
  char* table = nullptr;
  // The OID runs outerTable, innerTable, innerColumn, then instance 4. Flag 0 names the nearest
  // table and flag 1 the outermost one.
  tree_->NumToSymOID("1.3.6.1.2.1.99.1.1.4", nullptr, &table, 0, nullptr, nullptr);
  EXPECT_STREQ(table, "innerTable");
  tree_->NumToSymOID("1.3.6.1.2.1.99.1.1.4", nullptr, &table, 1, nullptr, nullptr);
  EXPECT_STREQ(table, "outerTable");
  OidNode* inner = tree_->FindNodeByName("innerTable");
  // Starting from innerTable, the search begins at its parent, so the answer is outerTable.
  EXPECT_STREQ(inner->IsTableMember(0), "outerTable");  // the node itself is not counted
  EXPECT_EQ(tree_->FindNodeByName("sysDescr")->IsTableMember(1), nullptr);
}

struct SymToNumCase {
  const char* symbolic;
  const char* numeric;
  int result;
  const char* node;
};

TEST_F(OidTreeTest, SymToNumOID) {
  const SymToNumCase cases[] = {
      {"sysDescr.0", "1.3.6.1.2.1.1.1.0", 2, "sysDescr"},
      {"sysDescr", "1.3.6.1.2.1.1.1", 2, "sysDescr"},
      {"ifDescr.3", "1.3.6.1.2.1.2.2.1.2.3", 2, "ifDescr"},
      {"ifTable", "1.3.6.1.2.1.2.2", 15, "ifTable"},
      {"system", "1.3.6.1.2.1.1", 16, "system"},
      {"system.99.1", "1.3.6.1.2.1.1.99.1", 16, "system"},
      {"iso", "1", 0, "iso"},                       // ROOT lines carry type 0
      {"1.3.6", "1.3.6", 0, nullptr},              // numeric already
      {"nosuchname.1", "nosuchname", 0, nullptr},  // unknown name
      {"", "", 0, nullptr},
  };
  for (const SymToNumCase& c : cases) {
    SCOPED_TRACE(c.symbolic);
    char numeric[kOidTextSize] = "garbage";
    // Another non-null bogus pointer, so a null result must be written explicitly.
    OidNode* node = reinterpret_cast<OidNode*>(numeric);
    // A copy of the input, kept to prove the translation does not write into the string it parses.
    const std::string before = c.symbolic;
    EXPECT_EQ(tree_->SymToNumOID(c.symbolic, numeric, &node), c.result);
    EXPECT_STREQ(numeric, c.numeric);
    EXPECT_EQ(node, c.node == nullptr ? nullptr : tree_->FindNodeByName(c.node));
    EXPECT_EQ(before, c.symbolic);  // input untouched
  }
  char numeric[kOidTextSize];
  EXPECT_EQ(tree_->SymToNumOID(nullptr, numeric, nullptr), -1);
}

// Request threads translate at once; the translations keep no shared state.
TEST_F(OidTreeTest, TranslationsFromManyThreadsAgree) {
  std::vector<std::thread> threads;
  // Each thread counts only in its own slot, and the counts are read after every join, so the
  // counters need no lock.
  std::vector<int> mismatches(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([this, t, &mismatches] {
      for (int i = 0; i < 2000; ++i) {
        // t * 10000 + i with i below 2000 gives each thread its own instance numbers, so an answer
        // that crossed between threads would show as a mismatch.
        const std::string numeric = "1.3.6.1.2.1.2.2.1.2." + std::to_string(t * 10000 + i);
        char symbolic[kOidTextSize];
        char back[kOidTextSize];
        char group[kOidTextSize];
        tree_->NumToSymOID(numeric.c_str(), symbolic, nullptr, 0, nullptr, nullptr);
        tree_->SymToNumOID(symbolic, back, nullptr);
        tree_->GetGroupName(symbolic, group);
        if (symbolic != "ifDescr." + std::to_string(t * 10000 + i) || numeric != back ||
            std::string(group) != "interfaces") {
          ++mismatches[t];
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

TEST(OidTreeDepth, SymToNumOIDWritesAtMost48Levels) {
  OidFiles files;
  std::string text = "0 l1 ROOT 1 0\n";
  // Level k is named lk, hangs under l(k-1) and has arc k, so the numeric form of l48 starts
  // "1.2.3." and has 48 components.
  for (int level = 2; level <= 49; ++level) {
    text += std::to_string(level) + " l" + std::to_string(level) + " l" + std::to_string(level - 1) +
            " " + std::to_string(level) + " 2\n";
  }
  int rc = -1;
  auto tree = LoadTree(files, text, "", &rc);
  char numeric[kOidTextSize];
  // 48 levels are accepted, and 2 is l48's syntax code. l49.0 needs 50 components, so it gives -1
  // with an empty output.
  EXPECT_EQ(tree->SymToNumOID("l48", numeric, nullptr), 2);
  EXPECT_EQ(std::string(numeric).substr(0, 6), "1.2.3.");
  EXPECT_EQ(tree->SymToNumOID("l49.0", numeric, nullptr), -1);
  EXPECT_STREQ(numeric, "");
}

TEST_F(OidTreeTest, GetGroupName) {
  const std::pair<const char*, const char*> cases[] = {
      {"sysDescr.0", "system"},      {"system", "system"},  // the node itself counts
      {"ifDescr.3", "interfaces"},   {"ifTable", "interfaces"},
      {"iso.3", ""},                 {"nosuchname.1", ""},
      {"", ""},
  };
  for (const auto& [symbolic, group] : cases) {
    char out[kOidTextSize] = "garbage";
    tree_->GetGroupName(symbolic, out);
    EXPECT_STREQ(out, group) << symbolic;
  }
  char out[kOidTextSize] = "garbage";
  tree_->GetGroupName(nullptr, out);
  EXPECT_STREQ(out, "");
}

TEST(CompareGroupsTest, Table) {
  struct Case {
    const char* a;
    const char* b;
    const char* out;
  };
  // The result is the common prefix of whole components, and the return value is its length. With
  // an empty a, it is b without its last two components: "1.3.6" gives "1" and "1.3" gives "".
  const Case cases[] = {
      {"1.3.6.1.2.1.1", "1.3.6.1.2.1.1.1.0", "1.3.6.1.2.1.1"},          // whole a is a prefix
      {"1.3.6.1.2.1.1.1.0", "1.3.6.1.2.1.1", "1.3.6.1.2.1.1"},          // whole b is a prefix
      {"1.3.6.1.2.1.1.1.0", "1.3.6.1.2.1.1.2.0", "1.3.6.1.2.1.1"},      // siblings
      {"1.3.6.1.2.1.1.1.0", "1.3.6.1.2.1.1.10.0", "1.3.6.1.2.1.1"},     // arcs 1 and 10
      {"1.3.6.1.2.1.1.1", "1.3.6.1.2.1.1.10", "1.3.6.1.2.1.1"},         // "1" is no prefix of "10"
      {"1.3.6.1.2.1.2.2.1.2.1", "1.3.6.1.2.1.2.2.1.3.1", "1.3.6.1.2.1.2.2.1"},
      {"1.2.3", "1.2.3", "1.2.3"},
      {"9.9", "1.3", ""},
      {"", "1.3.6.1.2.1.1.1.0", "1.3.6.1.2.1.1"},                       // b less two components
      {"", "1.3.6", "1"},
      {"", "1.3", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    // The garbage start proves an empty result is written, not left alone.
    char out[64] = "garbage";
    EXPECT_EQ(CompareGroups(c.a, c.b, out), static_cast<int>(std::strlen(c.out))) << c.a << " " << c.b;
    EXPECT_STREQ(out, c.out) << c.a << " " << c.b;
  }
}

// ---------------------------------------------------------------- enumerations

TEST_F(OidTreeTest, EnumerationsOfANode) {
  OidNode* admin = tree_->FindNodeByName("ifAdminStatus");
  int value = 0;
  EXPECT_EQ(admin->Val2Enum("down", &value), 0);
  EXPECT_EQ(value, 2);
  EXPECT_EQ(admin->Val2Enum("sideways", &value), -1);
  // A null label is refused with -1.
  EXPECT_EQ(admin->Val2Enum(nullptr, &value), -1);
  EXPECT_STREQ(admin->Enum2Val(3), "testing");
  EXPECT_EQ(admin->Enum2Val(4), nullptr);
  // A node without enumerations knows no label.
  OidNode* descr = tree_->FindNodeByName("ifDescr");
  EXPECT_EQ(descr->Val2Enum("up", &value), -1);
  EXPECT_EQ(descr->Enum2Val(1), nullptr);
  EXPECT_EQ(descr->GetEnumerations(), nullptr);
}

TEST(OidNodeTest, LabelWithValueZero) {
  OidNode node("flag", 1, 1, nullptr, nullptr, 3);
  node.AddEnum("noError", 0);
  node.AddEnum("error", 1);
  int value = 7;
  // Val2Enum refuses a label whose value is 0 and leaves the output at 7, while Enum2Val(0) still
  // finds it.
  EXPECT_EQ(node.Val2Enum("noError", &value), -1);  // 0 counts as unknown
  EXPECT_EQ(value, 7);
  EXPECT_STREQ(node.Enum2Val(0), "noError");        // but is shown
  EXPECT_STREQ(node.Enum2Val(1), "error");
}

TEST(OidNodeTest, FindWalksTheSiblings) {
  OidNode parent("p", 1, 0, nullptr, nullptr, 1);
  OidNode* one = parent.AddChild("one", 1, 1, 2);
  OidNode* two = parent.AddChild("two", 2, 2, 2);
  // The child added last is first in the list.
  EXPECT_EQ(parent.GetChildren(), two);
  // Find searches from the node itself along the following siblings. "one" follows "two", so two
  // finds 1; one has nothing after it, so it cannot find 2.
  EXPECT_EQ(two->Find(1), one);
  EXPECT_EQ(two->Find(2), two);
  EXPECT_EQ(one->Find(2), nullptr);  // only the following siblings
  EXPECT_EQ(two->Find(3), nullptr);
  EXPECT_EQ(one->GetParent(), &parent);
}

// ---------------------------------------------------------------- type names

TEST(TypeNames, EveryCode) {
  // Codes 4 and 5 share a name, as do 2 and 17. Anything outside 1 to 16, and 16 itself, gives
  // "Unknown".
  const std::pair<int, const char*> cases[] = {
      {1, "Object Identifier"}, {2, "String"},   {3, "Integer"},          {4, "IP Address"},
      {5, "IP Address"},        {6, "Counter"},  {7, "Gauge"},            {8, "TimeTicks"},
      {9, "Arbitrary"},         {10, "Null"},    {11, "Counter64"},       {12, "BitString"},
      {13, "NSAP Address"},     {14, "Unsigned Integer"}, {15, "Table"},  {16, "Unknown"},
      {17, "String"},           {0, "Unknown"},  {18, "Unknown"},         {-1, "Unknown"},
  };
  for (const auto& [code, name] : cases) EXPECT_STREQ(GetNumToSymTypeName(code), name) << code;
}

// ---------------------------------------------------------------- FormatValue

// A variable owning copies of the given texts.
std::unique_ptr<SNMPAttributeValue> Variable(const char* type, const std::string& value) {
  // The text is copied with memcpy and an explicit length, so values with zero bytes inside, like
  // the IP address below, keep every byte, and a terminator is added.
  auto copy = [](const char* text, size_t length) {
    char* out = new char[length + 1];
    std::memcpy(out, text, length);
    out[length] = '\0';
    return out;
  };
  auto variable = std::make_unique<SNMPAttributeValue>();
  variable->name = copy("1.3.6.1.2.1.1.1.0", 17);
  variable->value = copy(value.data(), value.size());
  // A null type is kept null, which FormatReturnsTheTypeName relies on.
  variable->type = type == nullptr ? nullptr : copy(type, std::strlen(type));
  return variable;
}

std::string Format(const OIDTree& tree, const char* type, const std::string& value, int withType = 0,
                   int html = 0, OidNode* node = nullptr, int16_t* shown = nullptr) {
  auto variable = Variable(type, value);
  char out[kOidTextSize];
  tree.FormatValue(variable.get(), out, shown, static_cast<int16_t>(withType), static_cast<int16_t>(html),
                   node);
  return out;
}

// The values are hundredths of a second: 8640000 is 100 * 86400, one day. 4523 is 45.23 seconds.
// 2147483647 is 21474836.47 s, which is 248 days (21427200 s) and 47636 s left, or 13:13:56.47.
TEST_F(OidTreeTest, FormatTimeTicks) {
  const std::pair<const char*, const char*> cases[] = {
      {"8640000", "1 day, 0:00:00.00"},
      {"17280001", "2 days, 0:00:00.01"},
      {"4523", "0:00:45.23"},
      {"0", "0:00:00.00"},
      {"8639999", "23:59:59.99"},
      {"2147483647", "248 days, 13:13:56.47"},
      {"2147483648", "248 days, 13:13:56.48"},  // 2^31: never negative days
      {"4294967295", "497 days, 2:27:52.95"},
      {"-1", "497 days, 2:27:52.95"},           // printed signed, read as unsigned
      {"-2147483648", "248 days, 13:13:56.48"},
      {"4294967296", "4294967296"},             // beyond 32 bits: shown as it is
      {"12ab", "12ab"},
      {"", ""},
  };
  for (const auto& [value, shown] : cases) EXPECT_EQ(Format(*tree_, "TimeTicks", value), shown) << value;
}

// The cut keeps 30 characters of the value and adds "...", so shown is 33. It counts the value
// alone, without "String: ", which is why the whole thirty give 30.
TEST_F(OidTreeTest, FormatWithTypeCutsAt30Characters) {
  const std::string forty = "abcdefghijklmnopqrstuvwxyz0123456789ABCD";
  int16_t shown = 0;
  EXPECT_EQ(Format(*tree_, "String", forty, 1, 0, nullptr, &shown), "String: " + forty.substr(0, 30) + "...");
  EXPECT_EQ(shown, 33);
  const std::string thirty = forty.substr(0, 30);
  EXPECT_EQ(Format(*tree_, "String", thirty, 1, 0, nullptr, &shown), "String: " + thirty);
  EXPECT_EQ(shown, 30);
  // Without the type the text stays whole.
  EXPECT_EQ(Format(*tree_, "String", forty, 0, 0, nullptr, &shown), forty);
  EXPECT_EQ(shown, 40);
  EXPECT_EQ(Format(*tree_, "Counter", "42", 1), "Counter: 42");
  // A line feed ends the short form (strings have theirs turned into blanks).
  EXPECT_EQ(Format(*tree_, "Arbitrary", "first\nsecond", 1), "Arbitrary: first...");
  EXPECT_EQ(Format(*tree_, "String", "first\nsecond", 1), "String: first second");
  EXPECT_EQ(Format(*tree_, "String", "a\nb\nc"), "a b c");
}

TEST_F(OidTreeTest, FormatHtml) {
  EXPECT_EQ(Format(*tree_, "String", "a<b>&\"c", 0, 1), "a&lt;b&gt;&amp;&quot;c");
  EXPECT_EQ(Format(*tree_, "String", "a<b", 1, 1), "String: a&lt;b");
  // The cut never splits an entity: it moves back before its "&".
  const std::string text = std::string(27, 'x') + "&yz";
  // "&" becomes "&amp;" starting at position 27. A cut at 30 would split it, so the text ends
  // after the 27 x's.
  EXPECT_EQ(Format(*tree_, "String", text, 1, 1), "String: " + std::string(27, 'x') + "...");
  const std::string fits = std::string(25, 'x') + "<yz";
  // "&lt;" takes positions 25 to 28 and "y" is 29, so the 30-character limit counts escaped text
  // and ends after "y".
  EXPECT_EQ(Format(*tree_, "String", fits, 1, 1), "String: " + std::string(25, 'x') + "&lt;y...");
}

TEST_F(OidTreeTest, FormatCutNeverSplitsAUtf8Character) {
  // "\xC3\xBC" is one character in two bytes; the cut at 30 bytes falls inside
  // the one that starts at byte 29 and moves back before it.
  const std::string umlauts = std::string(29, 'x') + "\xC3\xBC\xC3\xBCyz";
  EXPECT_EQ(Format(*tree_, "String", umlauts, 1), "String: " + std::string(29, 'x') + "...");
  const std::string euro = std::string(28, 'x') + "\xE2\x82\xAC" + "tail";  // three bytes from byte 28
  EXPECT_EQ(Format(*tree_, "String", euro, 1), "String: " + std::string(28, 'x') + "...");
  const std::string fits = std::string(28, 'x') + "\xC3\xBC" + "tail";  // ends at byte 30
  EXPECT_EQ(Format(*tree_, "String", fits, 1), "String: " + std::string(28, 'x') + "\xC3\xBC...");
  struct Row {
    std::string text;
    size_t limit, length;
  };
  // Utf8CutLength gives the longest byte count up to the limit that ends between characters. A
  // four-byte sequence under limit 3 gives 0.
  const Row rows[] = {{"ab", 5, 2}, {"a\xC3\xBC", 2, 1}, {"a\xC3\xBC", 3, 3}, {"\xF0\x9F\x98\x80" "b", 3, 0},
                      {"\xF0\x9F\x98\x80" "b", 4, 4}, {"", 0, 0}};
  for (const Row& row : rows) EXPECT_EQ(Utf8CutLength(row.text, row.limit), row.length) << row.text;
}

TEST_F(OidTreeTest, FormatIntegerWithEnumerations) {
  OidNode* admin = tree_->FindNodeByName("ifAdminStatus");
  // A label replaces the number only when a node is given and the value is one of its
  // enumerations. "9" and the non-number "x" are shown as they are.
  EXPECT_EQ(Format(*tree_, "Integer", "2", 0, 0, admin), "down");
  EXPECT_EQ(Format(*tree_, "Integer", "9", 0, 0, admin), "9");
  EXPECT_EQ(Format(*tree_, "Integer", "2"), "2");  // no node, no label
  EXPECT_EQ(Format(*tree_, "Integer", "x", 0, 0, admin), "x");
  EXPECT_EQ(Format(*tree_, "Integer", "1", 1, 0, admin), "Integer: up");
}

std::string NoHostName(const unsigned char*) { return ""; }
std::string NamedHost(const unsigned char address[4]) {
  return address[0] == 10 ? "router.example" : "";
}

TEST_F(OidTreeTest, FormatIpAddress) {
  const std::string address("\x0A\x00\x00\x01", 4);  // 10.0.0.1, zero bytes inside
  // An empty name from the lookup makes FormatValue fall back to the dotted address.
  SetOidHostNameLookup(NoHostName);
  EXPECT_EQ(Format(*tree_, "IP Address", address), "10.0.0.1");
  EXPECT_EQ(Format(*tree_, "IP Address", std::string("\xC0\xA8\x01\xFE", 4), 1), "IP Address: 192.168.1.254");
  SetOidHostNameLookup(NamedHost);
  EXPECT_EQ(Format(*tree_, "IP Address", address), "router.example");
  // Clearing the lookup keeps NamedHost from reaching later tests.
  SetOidHostNameLookup(nullptr);
}

TEST_F(OidTreeTest, FormatReturnsTheTypeName) {
  auto variable = Variable("Gauge", "7");
  char out[kOidTextSize];
  EXPECT_STREQ(tree_->FormatValue(variable.get(), out, nullptr, 0, 0, nullptr), "Gauge");
  // The return is the variable's own type pointer, not a copy.
  EXPECT_EQ(tree_->FormatValue(variable.get(), out, nullptr, 0, 0, nullptr), variable->type);
  auto untyped = Variable(nullptr, "7");
  // With no type, the name "Unknown" is both returned and used as the prefix.
  EXPECT_STREQ(tree_->FormatValue(untyped.get(), out, nullptr, 1, 0, nullptr), "Unknown");
  EXPECT_STREQ(out, "Unknown: 7");
  SNMPAttributeValue empty;  // a get variable: no value, no type
  EXPECT_STREQ(tree_->FormatValue(&empty, out, nullptr, 0, 0, nullptr), "Unknown");
  EXPECT_STREQ(out, "");
}

TEST_F(OidTreeTest, FormatNeverWritesPastTheOutput) {
  // Each escaped "<" is 4 characters, so the 511-character output is 127 whole "&lt;" (508
  // characters) plus "...".
  const std::string huge(5000, '<');  // 20000 characters once escaped
  auto variable = Variable("String", huge);
  std::vector<char> out(kOidTextSize + 16, '#');
  int16_t shown = 0;
  tree_->FormatValue(variable.get(), out.data(), &shown, 0, 1, nullptr);
  const std::string text = out.data();
  EXPECT_EQ(text.size(), static_cast<size_t>(kOidTextSize - 1));  // 511 whole "&lt;" and "..."
  EXPECT_EQ(text.substr(text.size() - 3), "...");
  EXPECT_EQ(text.substr(0, 8), "&lt;&lt;");
  EXPECT_EQ(shown, static_cast<int16_t>(text.size()));
  // The 16 guard bytes start out as '#'; the first of them must be untouched after the call.
  EXPECT_EQ(out[kOidTextSize], '#');
  // A caller's smaller buffer.
  char small[16];
  // The overload taking a size bounds the output. With the type and no escaping, "String: " plus
  // four "<" plus "..." is 15 characters and the terminator fills the 16th byte.
  tree_->FormatValue(variable.get(), small, sizeof small, nullptr, 1, 0, nullptr);
  EXPECT_STREQ(small, "String: <<<<...");
  char tiny[3];
  tree_->FormatValue(variable.get(), tiny, sizeof tiny, nullptr, 1, 0, nullptr);
  // Three bytes leave room for ".." and the terminator only.
  EXPECT_STREQ(tiny, "..");
}

// ---------------------------------------------------------------- the enumeration table

TEST(OidEnumTableTest, SlotsFollowTheHashTableHash) {
  // Each byte is weighted by its position from 1 and the sum is taken modulo the slot count: 293 =
  // 18 * 16 + 5.
  EXPECT_EQ(OidEnumTable::SlotOf("ab", 16), 5);  // 97*1 + 98*2 = 293
  const char high[] = {static_cast<char>(0xE9), static_cast<char>(0xE9), 0};  // negative bytes
  const int slot = OidEnumTable::SlotOf(high, 16);
  EXPECT_GE(slot, 0);
  EXPECT_LT(slot, 16);
  // Negative bytes give -69, and -69 % 16 is -5. Adding 16 and taking the modulo again gives 11,
  // inside the table.
  EXPECT_EQ(slot, ((-23 * 1 + -23 * 2) % 16 + 16) % 16);
}

TEST(OidEnumTableTest, KeyOrderIsSlotOrderAndGrowthKeepsEverything) {
  OidEnumTable table;
  table.Add("down", 2);  // slot 15
  table.Add("up", 1);    // slot 5
  ASSERT_EQ(table.Count(), 2);
  // "up" is listed first although added second, because it sits in slot 5 and "down" in slot 15.
  EXPECT_STREQ(table.LabelAt(0), "up");
  EXPECT_STREQ(table.LabelAt(1), "down");
  EXPECT_EQ(table.ValueAt(0), 1);
  EXPECT_EQ(table.LabelAt(2), nullptr);
  // Adding a label again replaces its value, and the count stays at 2.
  table.Add("up", 11);  // replaces
  EXPECT_EQ(table.Count(), 2);
  int value = 0;
  ASSERT_TRUE(table.Lookup("up", &value));
  EXPECT_EQ(value, 11);
  for (int i = 0; i < 15; ++i) table.Add(("label" + std::to_string(i)).c_str(), 100 + i);
  EXPECT_EQ(table.Count(), 17);
  // Fifteen new labels make 17 entries, and the table grows to 32 slots with every entry still
  // found.
  EXPECT_EQ(table.SlotCount(), 32);
  for (int i = 0; i < 15; ++i) {
    ASSERT_TRUE(table.Lookup(("label" + std::to_string(i)).c_str(), &value));
    EXPECT_EQ(value, 100 + i);
  }
  EXPECT_FALSE(table.Lookup("absent", &value));
  EXPECT_FALSE(table.Lookup(nullptr, &value));
}

}  // namespace
