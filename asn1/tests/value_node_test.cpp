/*
 * Tests of value tree nodes: the node cache, release of subtrees and sibling
 * relinking, very deep trees, null arguments, navigation and search order,
 * alternative-name lists, labels and the display names of codes.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "alloc_counter.h"
#include "asn1_meta.h"
#include "pt_msg.h"
#include "test_support.h"
#include "value_node.h"

using namespace asn1_test;

namespace {

ValueNode* leaf(const char* field, int tag_number = 2, int tag_class = TAG_UNIVERSAL) {
  // An INTEGER leaf of module M with a four-byte length. By default it has universal tag 2, which
  // the removal test searches for.
  ValueNode* n = new_node("M", field, tag_class, tag_number, 0, 0, 4);
  n->base_type = BT_INTEGER;
  return n;
}

// Appends child as the last component of parent.
void add_child(ValueNode* parent, ValueNode* child) {
  // Walks the right links to the last child, so each append costs one step per existing child;
  // only the parent, child and right links are set.
  child->parent = parent;
  if (parent->child == nullptr) {
    parent->child = child;
    return;
  }
  ValueNode* c = parent->child;
  while (c->right != nullptr) c = c->right;
  c->right = child;
}

std::vector<std::string> child_names(const ValueNode* parent) {
  std::vector<std::string> names;
  for (const ValueNode* c = parent->child; c != nullptr; c = c->right) names.emplace_back(c->field_name);
  return names;
}

// free_tree(root) on a thread with a 64 KiB stack: a release that recursed once per
// tree level would overflow it long before the bottom of a deep tree.
ValueNode* free_tree_on_small_stack(ValueNode* root) {
  // job.result starts as root, so if the thread cannot be started the caller gets root back
  // instead of null and its expectation fails. The lambda has no captures, which lets it convert
  // to the function pointer that pthread_create takes. pthread_create returns its error number
  // rather than setting errno, hence strerror(created).
  struct Job {
    ValueNode* root;
    ValueNode* result;
  } job{root, root};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 64 * 1024);
  pthread_t thread;
  const int created = pthread_create(
      &thread, &attr,
      [](void* arg) -> void* {
        auto* j = static_cast<Job*>(arg);
        j->result = free_tree(j->root);
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (created != 0) {
    ADD_FAILURE() << "cannot start a thread: " << std::strerror(created);
    return job.result;
  }
  pthread_join(thread, nullptr);
  return job.result;
}

// Counts nodes two ways from SetUp on: the toolkit's live-node counter, and the heap
// blocks of this program (operator new is counted by alloc_counter), which show
// whether released nodes really went back to the heap once the cache is flushed.
class NodeTest : public testing::Test {
 protected:
  void SetUp() override {
    // The cache is emptied first, so that each node made in the test comes from the heap and shows
    // as one block, and the node counter and the block count start from the same state.
    ASSERT_EQ(read_error_file(project_error_file().c_str()), 0);
    node_cache_flush();
    start_ = nodes_allocated;
    start_blocks_ = alloc_stats().live_blocks;
  }
  // Each test must release every node it made, whether to the cache or to the heap.
  void TearDown() override { EXPECT_EQ(nodes_allocated, start_) << "every node was released"; }
  long blocks_since_setup() const { return alloc_stats().live_blocks - start_blocks_; }
  long start_ = 0;
  long start_blocks_ = 0;
};

TEST_F(NodeTest, NewNodeSetsTheGivenFieldsAndClearsTheRest) {
  // new_node takes module, field, tag class, tag number, flags, value and length in that order;
  // every other field must start cleared.
  ValueNode* n = new_node("Mod", "field", TAG_APPLICATION, 7, BER_OPTIONAL, 42, 4);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(nodes_allocated, start_ + 1);
  EXPECT_STREQ(n->module_name, "Mod");
  EXPECT_STREQ(n->field_name, "field");
  EXPECT_EQ(n->tag_class, TAG_APPLICATION);
  EXPECT_EQ(n->tag_number, 7);
  EXPECT_EQ(n->flags, BER_OPTIONAL);
  EXPECT_EQ(n->value, 42);
  EXPECT_EQ(n->length, 4);
  EXPECT_EQ(n->right, nullptr);
  EXPECT_EQ(n->child, nullptr);
  EXPECT_EQ(n->parent, nullptr);
  EXPECT_EQ(n->ref_module, nullptr);
  EXPECT_EQ(n->alt_names, nullptr);
  EXPECT_EQ(n->status, 0);
  free_tree(n);
  // A recycled node comes back clean too.
  ValueNode* again = new_node(nullptr, nullptr, 0, 0, 0, 0, 0);
  // The released node went into the cache, so the very next new_node returns the same address,
  // even with null names.
  EXPECT_EQ(again, n);
  EXPECT_EQ(again->alt_names, nullptr);
  EXPECT_EQ(again->base_type, 0);
  free_tree(again);
}

TEST_F(NodeTest, CacheKeepsTheFirstThousandReleasedNodes) {
  // The cache holds at most 1000 nodes: of 1500 released, the first 1000 are kept and the last 500
  // go back to the heap. Reuse is last in, first out, so allocation i returns release 999 - i:
  // allocation 0 gets release 999, and allocation 999 gets release 0. The remaining 500
  // allocations come from the heap and leave the cache empty.
  std::vector<ValueNode*> nodes;
  for (int i = 0; i < 1500; ++i) nodes.push_back(leaf("n"));
  EXPECT_EQ(nodes_allocated, start_ + 1500);
  std::vector<uintptr_t> released;
  for (ValueNode* n : nodes) {
    released.push_back(reinterpret_cast<uintptr_t>(n));
    free_tree(n);
  }
  EXPECT_EQ(node_cache_count(), 1000);
  EXPECT_EQ(nodes_allocated, start_);

  std::vector<ValueNode*> again;
  for (int i = 0; i < 1500; ++i) again.push_back(leaf("m"));
  EXPECT_EQ(node_cache_count(), 0);
  for (int i = 0; i < 1000; ++i) {
    // Most recently released first: the 1000th release comes back first.
    ASSERT_EQ(reinterpret_cast<uintptr_t>(again[static_cast<std::size_t>(i)]),
              released[static_cast<std::size_t>(999 - i)])
        << "allocation " << i;
  }
  for (ValueNode* n : again) free_tree(n);
  node_cache_flush();
  EXPECT_EQ(node_cache_count(), 0);
}

struct RemoveCase {
  const char* removed;
  std::vector<std::string> left;
  const char* returned;  // right sibling returned, or null
};

TEST_F(NodeTest, FreeTreeRelinksSiblings) {
  // Releasing a child unlinks it from its parent's list and returns its right sibling. Removing
  // the first child must also move the parent's child pointer on to b.
  const std::vector<RemoveCase> cases = {
      {"a", {"b", "c"}, "b"},
      {"b", {"a", "c"}, "c"},
      {"c", {"a", "b"}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.removed);
    ValueNode* parent = new_node("M", "P", TAG_UNIVERSAL, 16, BER_CONSTRUCTED, 0, 0);
    for (const char* name : {"a", "b", "c"}) add_child(parent, leaf(name));
    // A length of 1 compares one character of the name, matching the one-letter leaf names.
    ValueNode* victim = searchTreeForNode(parent, c.removed, 1, TAG_UNIVERSAL, 2);
    ASSERT_NE(victim, nullptr);
    ValueNode* right = free_tree(victim);
    if (c.returned == nullptr) {
      EXPECT_EQ(right, nullptr);
    } else {
      ASSERT_NE(right, nullptr);
      EXPECT_STREQ(right->field_name, c.returned);
    }
    EXPECT_EQ(child_names(parent), c.left);
    free_tree(parent);
  }
}

TEST_F(NodeTest, FreeTreeReleasesTheWholeSubtreeAndItsContents) {
  // Five nodes in three levels. Two of them carry contents allocated with malloc: the text behind
  // BER_CONTENTS_POINTER and the EnumValue behind BER_CONTENTS_SYMBOLIC, the latter also with an
  // alternative name. The test never frees these itself, and releasing root must bring the node
  // count back to its start.
  ValueNode* root = new_node("M", "root", TAG_UNIVERSAL, 16, BER_CONSTRUCTED, 0, 0);
  ValueNode* inner = new_node("M", "inner", TAG_UNIVERSAL, 16, BER_CONSTRUCTED, 0, 0);
  add_child(root, inner);
  char* text = static_cast<char*>(std::malloc(8));
  std::strcpy(text, "1.3.6");
  ValueNode* oid = new_node("M", "oid", TAG_UNIVERSAL, 6, BER_CONTENTS_POINTER, reinterpret_cast<intptr_t>(text), 5);
  add_child(inner, oid);
  auto* e = static_cast<EnumValue*>(std::malloc(sizeof(EnumValue)));
  *e = EnumValue{3, "three"};
  ValueNode* en = new_node("M", "en", TAG_UNIVERSAL, 10, BER_CONTENTS_SYMBOLIC, reinterpret_cast<intptr_t>(e), 8);
  ASSERT_EQ(append_alt_name(en, "outer"), 0);
  add_child(inner, en);
  add_child(root, leaf("last"));
  EXPECT_EQ(nodes_allocated, start_ + 5);
  EXPECT_EQ(free_tree(root), nullptr);
  EXPECT_EQ(nodes_allocated, start_);
}

TEST_F(NodeTest, VeryDeepTreeIsReleasedWithoutRecursion) {
  // 200000 levels chained through child links; a release that recursed once per level would need
  // far more than the 64 KiB stack given by free_tree_on_small_stack.
  constexpr long kLevels = 200000;
  ValueNode* root = leaf("level");
  ValueNode* cur = root;
  for (long i = 1; i < kLevels; ++i) {
    ValueNode* c = leaf("level");
    add_child(cur, c);
    cur = c;
  }
  ASSERT_EQ(nodes_allocated, start_ + kLevels);
  // alloc_counter sees every block unless another allocator has taken operator new
  // over: valgrind's memcheck does, and then checks the heap itself at exit.
  const bool heap_counted = blocks_since_setup() != 0;
  if (heap_counted) {
    ASSERT_EQ(blocks_since_setup(), kLevels) << "one heap block per node (the cache was empty)";
  }

  EXPECT_EQ(free_tree_on_small_stack(root), nullptr);
  EXPECT_EQ(nodes_allocated, start_) << "every level was released";
  EXPECT_EQ(node_cache_count(), 1000) << "the cache kept its fill, the rest went to the heap";
  // After the flush the 1000 cached nodes also go back, so the block count returns to its start.
  node_cache_flush();
  if (heap_counted) {
    EXPECT_EQ(blocks_since_setup(), 0) << "every node went back to the heap";
  }
}

TEST_F(NodeTest, NullArgumentsAreReported) {
  // r starts as a non-null dummy that is never dereferenced, so the checks show that each call
  // returned null rather than leaving r as it was. Both calls must report the null parameter on
  // standard error; time stamps are normalized before the search.
  ValueNode* r = reinterpret_cast<ValueNode*>(1);
  const std::string tree = normalize_time(capture_stderr([&] { r = free_tree(nullptr); }));
  EXPECT_EQ(r, nullptr);
  EXPECT_NE(tree.find(" - Error called for Message 16\n"), std::string::npos);
  EXPECT_NE(tree.find("<NULL parameter p>"), std::string::npos);

  const std::string node = normalize_time(capture_stderr([&] { r = free_node(nullptr); }));
  EXPECT_EQ(r, nullptr);
  EXPECT_NE(node.find(":363 E\n"), std::string::npos);
  EXPECT_NE(node.find("<NULL parameter p>"), std::string::npos);
}

TEST_F(NodeTest, ReleasesAreTracedUnderEncodeDecode) {
  ValueNode* n = new_node("Mod", "gone", TAG_UNIVERSAL, 2, 0, 0, 4);
  ASSERT_EQ(SetTraceCategory(PT_CAT_ENCODE_DECODE), 0);
  const std::string err = normalize_time(capture_stderr([&] { free_tree(n); }));
  // Tracing is switched off before the check, so a failed expectation does not leave the category
  // on for later tests. The second release, made with tracing off, must write nothing.
  ClearTraceCategory(PT_CAT_ENCODE_DECODE);
  EXPECT_EQ(err,
            "\nTrace TIME - Encode/Decode:(EDBT_C/04), 1 data items:\n"
            "                  -> 66726565  5F6E6F64  65204D6F  642E676F  <free_node Mod.go>\n"
            "                  6E65                                    <ne              >\n");
  ValueNode* quiet = new_node("Mod", "quiet", TAG_UNIVERSAL, 2, 0, 0, 4);
  EXPECT_EQ(capture_stderr([&] { free_tree(quiet); }), "");
}

TEST_F(NodeTest, LeftSibling) {
  // The first child, a node with no parent, and null all have no left sibling.
  ValueNode* parent = new_node("M", "P", TAG_UNIVERSAL, 16, BER_CONSTRUCTED, 0, 0);
  ValueNode* a = leaf("a");
  ValueNode* b = leaf("b");
  add_child(parent, a);
  add_child(parent, b);
  EXPECT_EQ(left_sibling(b), a);
  EXPECT_EQ(left_sibling(a), nullptr);
  EXPECT_EQ(left_sibling(parent), nullptr);
  EXPECT_EQ(left_sibling(nullptr), nullptr);
  free_tree(parent);
}

struct SearchCase {
  const char* name;
  const char* field;
  int length;
  int tag_class;
  int tag_number;
  const char* found;  // label of the node found, or null
};

TEST_F(NodeTest, SearchOrderIsSelfThenChildrenThenRightSiblings) {
  // start{ kid{ deep:x }, other:y }, sibling:x, sibling2:z{ under:x }
  ValueNode* start = new_node("M", "start", TAG_UNIVERSAL, 16, BER_CONSTRUCTED, 0, 0);
  ValueNode* kid = new_node("M", "kid", TAG_UNIVERSAL, 16, BER_CONSTRUCTED, 0, 0);
  add_child(start, kid);
  ValueNode* deep = new_node("Deep", "x", TAG_CONTEXT, 1, 0, 0, 0);
  add_child(kid, deep);
  add_child(start, new_node("M", "y", TAG_CONTEXT, 1, 0, 0, 0));
  ValueNode* sibling = new_node("Sib", "x", TAG_CONTEXT, 1, 0, 0, 0);
  start->right = sibling;
  ValueNode* sibling2 = new_node("Sib2", "z", TAG_UNIVERSAL, 16, BER_CONSTRUCTED, 0, 0);
  sibling->right = sibling2;
  add_child(sibling2, new_node("Under", "x", TAG_CONTEXT, 2, 0, 0, 0));

  // The search visits the start node, then its children depth first, then its right siblings and
  // their children. It returns the first match on name, tag class and tag number. The length
  // decides how much of the name counts: "xy" with length 1 finds a node named x, while "x" with
  // length 2 finds none.
  const std::vector<SearchCase> cases = {
      {"descendant before right sibling", "x", 1, TAG_CONTEXT, 1, "Deep.x"},
      {"the node itself", "start", 5, TAG_UNIVERSAL, 16, "M.start"},
      {"child of a right sibling", "x", 1, TAG_CONTEXT, 2, "Under.x"},
      {"name must match exactly", "xy", 1, TAG_CONTEXT, 1, "Deep.x"},
      {"longer name", "x", 2, TAG_CONTEXT, 1, nullptr},
      {"tag class differs", "x", 1, TAG_PRIVATE, 1, nullptr},
      {"tag number differs", "y", 1, TAG_CONTEXT, 9, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ValueNode* n = searchTreeForNode(start, c.field, c.length, c.tag_class, c.tag_number);
    if (c.found == nullptr) {
      EXPECT_EQ(n, nullptr);
    } else {
      ASSERT_NE(n, nullptr);
      EXPECT_STREQ(label(n), c.found);
    }
  }
  // Starting at sibling, the node itself matches before anything to its right.
  EXPECT_EQ(searchTreeForNode(sibling, "x", 1, TAG_CONTEXT, 1), sibling);
  EXPECT_EQ(searchTreeForNode(nullptr, "x", 1, TAG_CONTEXT, 1), nullptr);
  // sibling and sibling2 hang off start only by right links, with no parent, so they are released
  // one by one. start->right still points at the released sibling, so it is cleared before start
  // is released.
  free_tree(sibling2);
  free_tree(sibling);
  start->right = nullptr;
  free_tree(start);
}

TEST_F(NodeTest, AlternativeNamesKeepOutermostFirst) {
  // append adds at the end and prepend at the front, so a name added last with prepend still comes
  // first.
  ValueNode* n = leaf("v");
  ASSERT_EQ(append_alt_name(n, "data"), 0);
  ASSERT_EQ(append_alt_name(n, "get-request"), 0);
  ASSERT_EQ(prepend_alt_name(n, "outer"), 0);
  std::vector<std::string> names;
  for (const AltName* a = n->alt_names; a != nullptr; a = a->next) names.emplace_back(a->name);
  EXPECT_EQ(names, (std::vector<std::string>{"outer", "data", "get-request"}));
  free_tree(n);
}

TEST_F(NodeTest, LabelAndReferenceName) {
  // label joins module and field with a dot. refname prints the referenced module's name, or
  // (unknown) without one, followed by ref_offset in brackets.
  ValueNode* n = new_node("RFC1157-SNMP", "request-id", TAG_UNIVERSAL, 2, 0, 0, 4);
  EXPECT_STREQ(label(n), "RFC1157-SNMP.request-id");
  EXPECT_STREQ(label(nullptr), "");
  n->ref_offset = 120;
  EXPECT_STREQ(refname(n), "(unknown)[120]");
  char name[] = "SNMP";
  ModuleDef m{};
  m.name = name;
  n->ref_module = &m;
  EXPECT_STREQ(refname(n), "SNMP[120]");
  // m lives on this stack frame, so the link to it is cleared before the node is released.
  n->ref_module = nullptr;
  free_tree(n);
}

struct NameCase {
  int code;
  const char* text;
};

TEST(CodeNames, StatusTypesTagsAndFlags) {
  // Codes outside each table, and gaps inside it such as type 7 or 32, give UNKNOWN. flags2string
  // names the set flags in a fixed order, each followed by a blank, whatever order they were
  // combined in; 0 gives an empty string.
  const std::vector<NameCase> status = {{0, "no errors"},
                                        {5, "value too big for this machine architecture"},
                                        {24, "BIT STRING specified with initial octet out of range"},
                                        {25, "UNKNOWN"},
                                        {-1, "UNKNOWN"}};
  for (const auto& c : status) EXPECT_STREQ(errstring(c.code), c.text) << c.code;
  const std::vector<NameCase> types = {{0, "(previously encoded string)"}, {7, "UNKNOWN"},
                                       {8, "EXTERNAL TYPE"},              {22, "ASCII (IA5) STRING"},
                                       {32, "UNKNOWN"},                   {33, "SEQUENCE OF"},
                                       {35, "ANY"},                       {36, "UNKNOWN"}};
  for (const auto& c : types) EXPECT_STREQ(asn1type2string(c.code), c.text) << c.code;
  const std::vector<NameCase> tags = {{0, "CONTEXT-SPECIFIC"}, {1, "UNIVERSAL"}, {2, "APPLICATION-SPECIFIC"},
                                      {3, "PRIVATE"},          {4, "UNKNOWN"}};
  for (const auto& c : tags) EXPECT_STREQ(tag2string(c.code), c.text) << c.code;
  EXPECT_STREQ(flags2string(0), "");
  EXPECT_STREQ(flags2string(BER_CONTENTS_SYMBOLIC | BER_CONSTRUCTED | BER_MULTIPLE),
               "BER_CONSTRUCTED BER_MULTIPLE BER_CONTENTS_SYMBOLIC ");
  EXPECT_STREQ(flags2string(0xFF),
               "BER_CONSTRUCTED BER_OPTIONAL BER_SUBTYPE BER_MULTIPLE BER_CONTENTS_POINTER BER_SPECIFIED "
               "BER_CONTENTS_SYMBOLIC ");
}

TEST(Counters, InitParserZeroesThem) {
  // Counters are set to nonzero values first, so the check shows init_parser zeroing them; it must
  // also zero nodes_allocated and empty the module list.
  tree2ber_messages = 3;
  string2tree_failures = 4;
  tree2string_bytes = 5;
  ber2tree_bytes = 6;
  bytes_allocated = 7;
  init_parser();
  for (unsigned long c : {string2tree_messages, string2tree_bytes, string2tree_failures, tree2ber_messages,
                          tree2ber_bytes, tree2ber_failures, ber2tree_messages, ber2tree_bytes, ber2tree_failures,
                          tree2string_messages, tree2string_bytes, tree2string_failures, bytes_allocated})
    EXPECT_EQ(c, 0u);
  EXPECT_EQ(nodes_allocated, 0);
  EXPECT_EQ(modules, nullptr);
}

}  // namespace
