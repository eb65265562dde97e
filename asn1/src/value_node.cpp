/*
 * Value tree nodes: allocation through a cache of released nodes, release of whole
 * subtrees, sibling navigation, search, alternative-name lists and node labels.
 * The cache is a LIFO list through the right-sibling field, capped at 1000 nodes;
 * releases beyond the cap go back to the heap.  Alternative-name entries are cached
 * the same way.  Releasing a subtree walks it without
 * recursion or allocation (it re-links parents itself on the way down), so a deep
 * tree decoded from hostile input cannot exhaust the stack when it is freed.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "meta_fast.h"
#include "pt_msg.h"
#include "value_node.h"

extern "C" {
unsigned long bytes_allocated = 0;
long nodes_allocated = 0;
unsigned long string2tree_messages = 0, string2tree_bytes = 0, string2tree_failures = 0;
unsigned long tree2ber_messages = 0, tree2ber_bytes = 0, tree2ber_failures = 0;
unsigned long ber2tree_messages = 0, ber2tree_bytes = 0, ber2tree_failures = 0;
unsigned long tree2string_messages = 0, tree2string_bytes = 0, tree2string_failures = 0;
}

namespace {

constexpr int kCacheLimit = 1000;
const int kProbeNoMemory = PT_PROBE(PT_MOD_EDBT, 1);
const int kProbeNullTree = PT_PROBE(PT_MOD_EDBT, 2);
const int kProbeNullNode = PT_PROBE(PT_MOD_EDBT, 3);
const int kProbeTrace = PT_PROBE(PT_MOD_EDBT, 4);

ValueNode* cache_head = nullptr;
int cache_count = 0;

// Released alternative-name entries, kept for reuse like nodes (a LIFO list through
// their next field, capped the same way).
AltName* alt_cache_head = nullptr;
int alt_cache_count = 0;

void recycle_alt_name(AltName* a) {
  if (alt_cache_count < kCacheLimit) {
    a->next = alt_cache_head;
    alt_cache_head = a;
    ++alt_cache_count;
  } else {
    std::free(a);
  }
}

void report_text(int number, int probe, const char* text) {
  pt_error(number, probe, 1, static_cast<int>(std::strlen(text)), text);
}

void release_alt_names(ValueNode* node) {
  AltName* a = node->alt_names;
  while (a != nullptr) {
    AltName* next = a->next;
    recycle_alt_name(a);
    a = next;
  }
  node->alt_names = nullptr;
}

// Releases what the node owns and recycles it; links are not touched.
void release_detached(ValueNode* node) {
  if (parlane::meta::codec_trace_on()) {
    const std::string text = std::string("free_node ") + label(node);
    pt_trace(PT_CAT_ENCODE_DECODE, kProbeTrace, 1, static_cast<int>(text.size()), text.c_str());
  }
  if ((node->flags & (BER_CONTENTS_POINTER | BER_CONTENTS_SYMBOLIC)) != 0 && node->value != 0) {
    std::free(VN_POINTER(node));
  }
  release_alt_names(node);
  --nodes_allocated;
  if (cache_count < kCacheLimit) {
    node->right = cache_head;
    cache_head = node;
    ++cache_count;
  } else {
    delete node;
  }
}

// Releases every descendant of `top`, leaving it childless.  The walk detaches the
// first child of the current node, descends into it (setting its parent link so the
// way back up does not depend on links made by others), and releases leaves.
void release_descendants(ValueNode* top) {
  ValueNode* cur = top;
  for (;;) {
    if (ValueNode* c = cur->child) {
      cur->child = c->right;
      c->right = nullptr;
      c->parent = cur;
      cur = c;
      continue;
    }
    if (cur == top) return;
    ValueNode* up = cur->parent;
    release_detached(cur);
    cur = up;
  }
}

bool name_matches(const ValueNode* n, const char* name, int name_length) {
  if (n->field_name == nullptr || name == nullptr || name_length < 0) return false;
  const std::size_t len = static_cast<std::size_t>(name_length);
  return std::strlen(n->field_name) == len && std::memcmp(n->field_name, name, len) == 0;
}

AltName* new_alt_name(const char* name) {
  AltName* a = alt_cache_head;
  if (a != nullptr) {
    alt_cache_head = a->next;
    --alt_cache_count;
    a->next = nullptr;
    a->name = name;
    return a;
  }
  a = static_cast<AltName*>(std::malloc(sizeof(AltName)));
  if (a == nullptr) {
    pt_msg(7, kProbeNoMemory, 0);
    return nullptr;
  }
  a->next = nullptr;
  a->name = name;
  return a;
}

}  // namespace

extern "C" {

void reset_toolkit_counters(void) {
  bytes_allocated = 0;
  nodes_allocated = 0;
  string2tree_messages = string2tree_bytes = string2tree_failures = 0;
  tree2ber_messages = tree2ber_bytes = tree2ber_failures = 0;
  ber2tree_messages = ber2tree_bytes = ber2tree_failures = 0;
  tree2string_messages = tree2string_bytes = tree2string_failures = 0;
}

ValueNode* new_node(const char* module_name, const char* field_name, int tag_class, int tag_number,
                    unsigned char flags, intptr_t value, int32_t length) {
  ValueNode* n = cache_head;
  if (n != nullptr) {
    cache_head = n->right;
    --cache_count;
  } else {
    n = new (std::nothrow) ValueNode;
    if (n == nullptr) {
      pt_msg(7, kProbeNoMemory, 0);
      return nullptr;
    }
  }
  *n = ValueNode{};
  n->module_name = module_name;
  n->field_name = field_name;
  n->tag_class = tag_class;
  n->tag_number = tag_number;
  n->flags = flags;
  n->value = value;
  n->length = length;
  ++nodes_allocated;
  return n;
}

ValueNode* free_node(ValueNode* node) {
  if (node == nullptr) {
    report_text(363, kProbeNullNode, "NULL parameter passed to free_node()");
    return nullptr;
  }
  release_descendants(node);
  ValueNode* right = node->right;
  if (ValueNode* left = left_sibling(node)) {
    left->right = right;
  } else if (node->parent != nullptr && node->parent->child == node) {
    node->parent->child = right;
  }
  release_detached(node);
  return right;
}

ValueNode* free_tree(ValueNode* node) {
  if (node == nullptr) {
    report_text(16, kProbeNullTree, "NULL parameter passed to free_tree()");
    return nullptr;
  }
  return free_node(node);
}

ValueNode* left_sibling(ValueNode* node) {
  if (node == nullptr || node->parent == nullptr) return nullptr;
  for (ValueNode* c = node->parent->child; c != nullptr; c = c->right) {
    if (c->right == node) return c;
  }
  return nullptr;
}

ValueNode* searchTreeForNode(ValueNode* node, const char* name, int name_length, int tag_class,
                             int tag_number) {
  try {
    std::vector<ValueNode*> pending;
    if (node != nullptr) pending.push_back(node);
    while (!pending.empty()) {
      ValueNode* n = pending.back();
      pending.pop_back();
      if (n->tag_class == tag_class && n->tag_number == tag_number && name_matches(n, name, name_length))
        return n;
      // Children before right siblings: the sibling goes on the stack first.
      if (n->right != nullptr) pending.push_back(n->right);
      if (n->child != nullptr) pending.push_back(n->child);
    }
  } catch (const std::bad_alloc&) {
    pt_msg(7, kProbeNoMemory, 0);
  }
  return nullptr;
}

int append_alt_name(ValueNode* node, const char* name) {
  if (node == nullptr) return 7;
  AltName* a = new_alt_name(name);
  if (a == nullptr) return 7;
  AltName** tail = &node->alt_names;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = a;
  return 0;
}

int prepend_alt_name(ValueNode* node, const char* name) {
  if (node == nullptr) return 7;
  AltName* a = new_alt_name(name);
  if (a == nullptr) return 7;
  a->next = node->alt_names;
  node->alt_names = a;
  return 0;
}

const char* label(const ValueNode* node) {
  static std::string buffer;
  try {
    buffer.clear();
    if (node != nullptr) {
      buffer += node->module_name != nullptr ? node->module_name : "";
      buffer += '.';
      buffer += node->field_name != nullptr ? node->field_name : "";
    }
  } catch (...) {
    buffer.clear();
  }
  return buffer.c_str();
}

const char* refname(const ValueNode* node) {
  static char buffer[512];
  const int offset = node != nullptr ? node->ref_offset : 0;
  const ModuleDef* m = node != nullptr ? node->ref_module : nullptr;
  if (m != nullptr && m->name != nullptr) {
    std::snprintf(buffer, sizeof buffer, "%s[%d]", m->name, offset);
  } else {
    std::snprintf(buffer, sizeof buffer, "(unknown)[%d]", offset);
  }
  return buffer;
}

int node_cache_count(void) { return cache_count; }

void node_cache_flush(void) {
  while (cache_head != nullptr) {
    ValueNode* next = cache_head->right;
    delete cache_head;
    cache_head = next;
  }
  cache_count = 0;
  while (alt_cache_head != nullptr) {
    AltName* next = alt_cache_head->next;
    std::free(alt_cache_head);
    alt_cache_head = next;
  }
  alt_cache_count = 0;
}

}  // extern "C"
