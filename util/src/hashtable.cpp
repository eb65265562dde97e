// Chained hash table of fixed-size elements stored by value.  A chain node is a next
// pointer followed by the element, aligned for any type.  Chains are walked through
// "links" (the pointer that points at a node), so insertion, removal and
// move-to-front are one pointer swap each.  Re-chaining for growth or h_resze relinks
// the existing nodes into a new bucket array: the only allocation is that array, so a
// resize either completes or leaves the table untouched, and the chain order is the
// one that adding every element again in h_iterat order would give.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "error_code.h"
#include "orv_hash.h"

struct HashChainNode {
  HashChainNode* next;
};

extern "C" {
int hash_errno = 0;
uint32_t hash_default_option_flags = ORV_HASH_GROWTH | ORV_HASH_MOVE_TO_FRONT;
}

namespace {

constexpr std::size_t kAlign = alignof(std::max_align_t);
constexpr std::size_t kElementOffset = (sizeof(HashChainNode) + kAlign - 1) / kAlign * kAlign;

// A pointer that points at a chain node (a bucket head or a node's next field).
using Link = HashChainNode**;

enum class Discipline { plain, moveToFront, sorted };

constexpr orv::ErrorVariable hashError(hash_errno);

Discipline disciplineOf(const HashRecord& table) {
  switch (table.options & ORV_HASH_DISCIPLINE_MASK) {
    case ORV_HASH_MOVE_TO_FRONT: return Discipline::moveToFront;
    case ORV_HASH_SORTED: return Discipline::sorted;
    default: return Discipline::plain;
  }
}

bool isSorted(const HashRecord& table) { return disciplineOf(table) == Discipline::sorted; }
bool allowsDuplicates(const HashRecord& table) { return table.options & ORV_HASH_ALLOW_DUPLICATES; }
bool growsAutomatically(const HashRecord& table) { return table.options & ORV_HASH_GROWTH; }

char* elementOf(HashChainNode* node) { return reinterpret_cast<char*>(node) + kElementOffset; }

Link chainOf(const HashRecord& table, const void* element) {
  return &table.buckets[table.hash(table.bucketCount, element) % table.bucketCount];
}

HashChainNode* newNode(const HashRecord& table, const void* element) {
  void* raw = std::malloc(kElementOffset + table.elementSize);
  if (!raw) return nullptr;
  auto* node = new (raw) HashChainNode{nullptr};
  std::memcpy(elementOf(node), element, table.elementSize);
  return node;
}

void freeChains(HashRecord& table) {
  for (unsigned b = 0; b < table.bucketCount; ++b) {
    for (HashChainNode* node = table.buckets[b]; node;) {
      HashChainNode* next = node->next;
      std::free(node);
      node = next;
    }
    table.buckets[b] = nullptr;
  }
  table.count = 0;
}

struct TableDeleter {
  void operator()(HashRecord* table) const { h_destro(table); }
};
using OwnedTable = std::unique_ptr<HashRecord, TableDeleter>;

// An empty table with the given shape and options; null when memory is short.
OwnedTable allocateTable(const HashRecord& shape) {
  auto* raw = static_cast<HashRecord*>(std::malloc(sizeof(HashRecord)));
  if (!raw) return nullptr;
  *raw = shape;
  raw->count = 0;
  raw->buckets = static_cast<HashChainNode**>(std::calloc(shape.bucketCount, sizeof(HashChainNode*)));
  if (!raw->buckets) {
    std::free(raw);
    return nullptr;
  }
  return OwnedTable(raw);
}

// ---------------------------------------------------------------- chain walks

// In a sorted chain: the link before which `element` goes (before the first stored
// element that compares greater, so equal elements keep their arrival order).
// Reports whether an equal element was passed.
Link sortedInsertPoint(const HashRecord& table, Link link, const void* element, bool& sawEqual) {
  sawEqual = false;
  for (; *link; link = &(*link)->next) {
    const int order = table.compare(elementOf(*link), element);
    if (order > 0) break;
    if (order == 0) sawEqual = true;
  }
  return link;
}

// The link of the first element of the chain equal to key and accepted by the
// predicate (null predicate: any), or null.  Sorted chains end the walk early.
Link findInChain(const HashRecord& table, Link link, const void* key, OrvElementFunction predicate,
                 void* argument) {
  const bool sorted = isSorted(table);
  for (; *link; link = &(*link)->next) {
    const int order = table.compare(elementOf(*link), key);
    if (order == 0 && (!predicate || predicate(elementOf(*link), argument))) return link;
    if (order > 0 && sorted) break;
  }
  return nullptr;
}

Link find(const HashRecord& table, const void* key, OrvElementFunction predicate, void* argument) {
  return findInChain(table, chainOf(table, key), key, predicate, argument);
}

void linkAt(Link at, HashChainNode* node) {
  node->next = *at;
  *at = node;
}

void unlinkAndFree(HashRecord& table, Link link) {
  HashChainNode* node = *link;
  *link = node->next;
  std::free(node);
  --table.count;
}

// Links an existing node into `table` where h_add would put a new one.
void placeNode(const HashRecord& table, HashChainNode* node) {
  Link chain = chainOf(table, elementOf(node));
  bool sawEqual = false;
  linkAt(isSorted(table) ? sortedInsertPoint(table, chain, elementOf(node), sawEqual) : chain, node);
}

// Relinks every node into newCount buckets, in h_iterat order.  False, with the table
// untouched, when the new bucket array cannot be allocated.
bool rechain(HashRecord& table, unsigned newCount) {
  auto** fresh = static_cast<HashChainNode**>(std::calloc(newCount, sizeof(HashChainNode*)));
  if (!fresh) return false;
  HashRecord target = table;
  target.buckets = fresh;
  target.bucketCount = newCount;
  for (unsigned b = 0; b < table.bucketCount; ++b) {
    for (HashChainNode* node = table.buckets[b]; node;) {
      HashChainNode* next = node->next;
      placeNode(target, node);
      node = next;
    }
  }
  std::free(table.buckets);
  table.buckets = fresh;
  table.bucketCount = newCount;
  return true;
}

// Doubles the buckets when growth is on and the chains average more than two.  A
// failed growth is not an error: the table stays correct, only slower.
void growIfCrowded(HashRecord& table) {
  if (!growsAutomatically(table) || table.count <= std::uint64_t{2} * table.bucketCount) return;
  if (table.bucketCount > std::numeric_limits<unsigned>::max() / 2) return;
  rechain(table, table.bucketCount * 2);
}

// The link of the smallest element (the first met among equals); sorted chains
// compare only their heads.  Null when empty.
Link minimumLink(const HashRecord& table) {
  Link best = nullptr;
  const bool headsOnly = isSorted(table);
  for (unsigned b = 0; b < table.bucketCount; ++b) {
    for (Link link = &table.buckets[b]; *link; link = &(*link)->next) {
      if (!best || table.compare(elementOf(*link), elementOf(*best)) < 0) best = link;
      if (headsOnly) break;
    }
  }
  return best;
}

unsigned chainLength(const HashChainNode* node) {
  unsigned length = 0;
  for (; node; node = node->next) ++length;
  return length;
}

// Sorted chains of equal bucket counts and hash function hold equal elements in the
// same bucket and in the same order, so they can be compared pairwise.
bool chainsAlign(const HashRecord& a, const HashRecord& b) {
  return isSorted(a) && isSorted(b) && a.bucketCount == b.bucketCount && a.hash == b.hash;
}

bool alignedChainsEqual(const HashRecord& a, const HashRecord& b) {
  for (unsigned i = 0; i < a.bucketCount; ++i) {
    HashChainNode* x = a.buckets[i];
    HashChainNode* y = b.buckets[i];
    for (; x && y; x = x->next, y = y->next)
      if (a.compare(elementOf(x), elementOf(y)) != 0) return false;
    if (x || y) return false;
  }
  return true;
}

bool isUsable(const HashRecord* table) { return table && table->buckets && table->bucketCount; }

}  // namespace

// ---------------------------------------------------------------- creation and options

extern "C" HashRecord* h_create(unsigned elementSize, unsigned bucketCount, OrvHashFunction hash,
                                OrvCompareFunction compare) {
  if (elementSize == 0 || bucketCount == 0 || !hash || !compare)
    return hashError.failNull<HashRecord>(ORV_ERR_INVALID);
  HashRecord shape{hash_default_option_flags, elementSize, bucketCount, hash, compare, nullptr, 0};
  OwnedTable table = allocateTable(shape);
  if (!table) return hashError.failNull<HashRecord>(ORV_ERR_NO_MEMORY);
  return table.release();
}

extern "C" int hash_set_option(void* optionWord, int option) {
  if (!optionWord) return 0;
  auto& word = *static_cast<uint32_t*>(optionWord);
  const uint32_t discipline = word & ~ORV_HASH_DISCIPLINE_MASK;
  switch (option) {
    case ORV_OPT_ALLOW_DUPLICATES: word |= ORV_HASH_ALLOW_DUPLICATES; return 1;
    case ORV_OPT_FORBID_DUPLICATES: word &= ~ORV_HASH_ALLOW_DUPLICATES; return 1;
    case ORV_OPT_MOVE_TO_FRONT: word = discipline | ORV_HASH_MOVE_TO_FRONT; return 1;
    case ORV_OPT_SORTED: word = discipline | ORV_HASH_SORTED; return 1;
    case ORV_OPT_PLAIN:
    case ORV_OPT_PLAIN_TOO: word = discipline | ORV_HASH_PLAIN; return 1;
    case ORV_OPT_GROWTH_ON: word |= ORV_HASH_GROWTH; return 1;
    case ORV_OPT_GROWTH_OFF: word &= ~ORV_HASH_GROWTH; return 1;
    default: return 0;
  }
}

extern "C" int hash_test_option(const void* optionWord, int option) {
  if (!optionWord) return 0;
  const uint32_t word = *static_cast<const uint32_t*>(optionWord);
  const uint32_t discipline = word & ORV_HASH_DISCIPLINE_MASK;
  switch (option) {
    case ORV_OPT_ALLOW_DUPLICATES: return (word & ORV_HASH_ALLOW_DUPLICATES) != 0;
    case ORV_OPT_FORBID_DUPLICATES: return (word & ORV_HASH_ALLOW_DUPLICATES) == 0;
    case ORV_OPT_MOVE_TO_FRONT: return discipline == ORV_HASH_MOVE_TO_FRONT;
    case ORV_OPT_SORTED: return discipline == ORV_HASH_SORTED;
    case ORV_OPT_PLAIN: return discipline != ORV_HASH_MOVE_TO_FRONT && discipline != ORV_HASH_SORTED;
    case ORV_OPT_GROWTH_ON: return (word & ORV_HASH_GROWTH) != 0;
    case ORV_OPT_GROWTH_OFF: return (word & ORV_HASH_GROWTH) == 0;
    default: return 0;
  }
}

// ---------------------------------------------------------------- add, find, remove

extern "C" int h_add(HashRecord* table, const void* element) {
  if (!isUsable(table) || !element) return hashError.fail(ORV_ERR_INVALID);
  growIfCrowded(*table);
  Link chain = chainOf(*table, element);
  bool sawEqual = false;
  Link at = chain;
  if (isSorted(*table))
    at = sortedInsertPoint(*table, chain, element, sawEqual);
  else if (!allowsDuplicates(*table))
    sawEqual = findInChain(*table, chain, element, nullptr, nullptr) != nullptr;
  if (sawEqual && !allowsDuplicates(*table)) return hashError.fail(ORV_ERR_DUPLICATE);
  HashChainNode* node = newNode(*table, element);
  if (!node) return hashError.fail(ORV_ERR_NO_MEMORY);
  linkAt(at, node);
  ++table->count;
  return 1;
}

extern "C" int h_delete(HashRecord* table, const void* key) {
  return hash_iterate_delete(table, key, nullptr, nullptr);
}

extern "C" void* h_search(HashRecord* table, const void* key) {
  if (!isUsable(table) || !key) return hashError.failNull<void>(ORV_ERR_INVALID);
  Link chain = chainOf(*table, key);
  Link link = findInChain(*table, chain, key, nullptr, nullptr);
  if (!link) return hashError.failNull<void>(ORV_ERR_NOT_FOUND);
  HashChainNode* node = *link;
  if (disciplineOf(*table) == Discipline::moveToFront && link != chain) {
    *link = node->next;
    linkAt(chain, node);
  }
  return elementOf(node);
}

extern "C" void* h_itkey(HashRecord* table, const void* key, OrvElementFunction predicate,
                         void* argument) {
  if (!isUsable(table) || !key) return hashError.failNull<void>(ORV_ERR_INVALID);
  Link link = find(*table, key, predicate, argument);
  return link ? elementOf(*link) : hashError.failNull<void>(ORV_ERR_NOT_FOUND);
}

extern "C" int hash_iterate_delete(HashRecord* table, const void* key, OrvElementFunction predicate,
                                   void* argument) {
  if (!isUsable(table) || !key) return hashError.fail(ORV_ERR_INVALID);
  Link link = find(*table, key, predicate, argument);
  if (!link) return hashError.fail(ORV_ERR_NOT_FOUND);
  unlinkAndFree(*table, link);
  return 1;
}

// The next node is taken before the function runs, so the function may remove the
// element it was handed.
extern "C" void* h_iterat(HashRecord* table, OrvElementFunction function, void* argument) {
  if (!isUsable(table) || !function) return nullptr;
  for (unsigned b = 0; b < table->bucketCount; ++b) {
    for (HashChainNode* node = table->buckets[b]; node;) {
      HashChainNode* next = node->next;
      if (function(elementOf(node), argument)) return elementOf(node);
      node = next;
    }
  }
  return nullptr;
}

extern "C" void* h_peekmi(HashRecord* table) {
  if (!isUsable(table)) return hashError.failNull<void>(ORV_ERR_INVALID);
  Link link = minimumLink(*table);
  return link ? elementOf(*link) : hashError.failNull<void>(ORV_ERR_NOT_FOUND);
}

extern "C" int h_delmin(HashRecord* table, void* destination) {
  if (!isUsable(table)) return hashError.fail(ORV_ERR_INVALID);
  Link link = minimumLink(*table);
  if (!link) return hashError.fail(ORV_ERR_NOT_FOUND);
  if (destination) std::memmove(destination, elementOf(*link), table->elementSize);
  unlinkAndFree(*table, link);
  return 1;
}

extern "C" int h_empty(const HashRecord* table) { return !table || table->count == 0; }

extern "C" unsigned h_length(const HashRecord* table) { return table ? table->count : 0; }

// ---------------------------------------------------------------- whole tables

extern "C" int h_resze(HashRecord* table, unsigned newBucketCount) {
  if (!isUsable(table) || newBucketCount == 0) return hashError.fail(ORV_ERR_INVALID);
  return rechain(*table, newBucketCount) ? 1 : hashError.fail(ORV_ERR_NO_MEMORY);
}

extern "C" void hash_reset(HashRecord* table) {
  if (isUsable(table)) freeChains(*table);
}

extern "C" void h_destro(HashRecord* table) {
  if (!table) return;
  if (table->buckets) freeChains(*table);
  std::free(table->buckets);
  std::free(table);
}

extern "C" HashRecord* hash_dup(const HashRecord* table) {
  if (!isUsable(table)) return hashError.failNull<HashRecord>(ORV_ERR_INVALID);
  OwnedTable copy = allocateTable(*table);
  if (!copy) return hashError.failNull<HashRecord>(ORV_ERR_NO_MEMORY);
  for (unsigned b = 0; b < table->bucketCount; ++b) {
    Link tail = &copy->buckets[b];
    for (HashChainNode* node = table->buckets[b]; node; node = node->next) {
      HashChainNode* twin = newNode(*copy, elementOf(node));
      if (!twin) return hashError.failNull<HashRecord>(ORV_ERR_NO_MEMORY);
      linkAt(tail, twin);
      tail = &twin->next;
      ++copy->count;
    }
  }
  return copy.release();
}

// Unless the chains align, every element of b is removed from a copy of a; the tables
// are equal when each removal succeeds and the copy ends empty.
extern "C" int hash_equal(const HashRecord* a, const HashRecord* b) {
  if (!isUsable(a) || !isUsable(b)) return hashError.fail(ORV_ERR_INVALID);
  if (a == b) return 1;
  if (a->count != b->count) return 0;
  if (chainsAlign(*a, *b)) return alignedChainsEqual(*a, *b) ? 1 : 0;
  OwnedTable copy(hash_dup(a));
  if (!copy) return 0;
  for (unsigned i = 0; i < b->bucketCount; ++i) {
    for (HashChainNode* node = b->buckets[i]; node; node = node->next) {
      Link link = find(*copy, elementOf(node), nullptr, nullptr);
      if (!link) return 0;
      unlinkAndFree(*copy, link);
    }
  }
  return copy->count == 0 ? 1 : 0;
}

extern "C" void h_statis(const HashRecord* table) {
  if (!isUsable(table)) return;
  for (unsigned b = 0; b < table->bucketCount; ++b)
    std::printf("%u: %u\n", b, chainLength(table->buckets[b]));
}
