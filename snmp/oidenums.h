// oidenums.h: OidEnumTable, the enumeration labels of one OID tree node.
//
// A label -> integer table that keeps its entries in the slot order of the
// proxy's HashTable (the same hash, 16 slots to start, linear probing,
// doubling when full), so "the table's key order" in which pages list the
// labels is the one the HashTable of a node's enumerations would give.
// Unlike HashTable it stores the integer itself, so a label whose value is 0
// is kept and listed like any other. Filled while the tree loads, then only
// read: the const members keep no state and are safe from many threads.
#pragma once

#include <string>
#include <vector>

class OidEnumTable {
 public:
  // An empty table of initialSlots slots (at least 1).
  explicit OidEnumTable(int initialSlots = 16);

  // Inserts label with value, or replaces the value of a label already held.
  // A null label is ignored.
  void Add(const char* label, int value);
  // True and *value set when label is held; false for an unknown or null label.
  bool Lookup(const char* label, int* value) const;
  // The first label in key order whose value equals value, or null.
  const char* FirstLabelOf(int value) const;

  // Entries in key order: 0 <= i < Count().
  int Count() const { return static_cast<int>(order_.size()); }
  const char* LabelAt(int i) const;
  int ValueAt(int i) const;
  int SlotCount() const { return static_cast<int>(slots_.size()); }

  // The slot of label in a table of slotCount slots, as HashTable computes it:
  // the sum of position (from 1) times the signed byte, in wrapping 32-bit
  // arithmetic, reduced into 0..slotCount-1.
  static int SlotOf(const char* label, int slotCount);

 private:
  struct Slot {
    bool used = false;
    std::string label;
    int value = 0;
  };

  void Grow();
  void Insert(std::string label, int value);
  int Probe(const char* label) const;  // slot holding label, or -1
  void RebuildOrder();

  std::vector<Slot> slots_;
  std::vector<int> order_;  // used slots, ascending
};
