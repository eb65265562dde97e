// oidenums.cpp: the enumeration table of an OID tree node.
//
// Open addressing with linear probing over a vector of slots; growth doubles
// the slot count when every slot is taken and re-inserts the entries in
// their old slot order, as the proxy's HashTable does, so that the key order
// (slot order) matches it. Enumerations are small (a few hundred labels at
// most), so the key-order index is simply rebuilt after each insertion.
#include "oidenums.h"

#include <cstdint>
#include <cstring>
#include <utility>

OidEnumTable::OidEnumTable(int initialSlots) : slots_(initialSlots > 0 ? initialSlots : 1) {}

int OidEnumTable::SlotOf(const char* label, int slotCount) {
  uint32_t sum = 0;
  uint32_t position = 1;
  for (const char* p = label; *p != '\0'; ++p, ++position) {
    sum += position * static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*p)));
  }
  const int64_t signedSum = static_cast<int32_t>(sum);
  const int64_t slot = signedSum % slotCount;
  return static_cast<int>(slot < 0 ? slot + slotCount : slot);
}

int OidEnumTable::Probe(const char* label) const {
  const int size = SlotCount();
  const int start = SlotOf(label, size);
  for (int step = 0; step < size; ++step) {
    const Slot& slot = slots_[(start + step) % size];
    if (!slot.used) return -1;
    if (slot.label == label) return (start + step) % size;
  }
  return -1;
}

void OidEnumTable::Insert(std::string label, int value) {
  const int size = SlotCount();
  const int start = SlotOf(label.c_str(), size);
  for (int step = 0; step < size; ++step) {
    Slot& slot = slots_[(start + step) % size];
    if (!slot.used) {
      slot.used = true;
      slot.label = std::move(label);
      slot.value = value;
      return;
    }
    if (slot.label == label) {
      slot.value = value;
      return;
    }
  }
}

void OidEnumTable::Grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_ = std::vector<Slot>(old.size() * 2);
  for (Slot& slot : old) {
    if (slot.used) Insert(std::move(slot.label), slot.value);
  }
}

void OidEnumTable::RebuildOrder() {
  order_.clear();
  for (int i = 0; i < SlotCount(); ++i) {
    if (slots_[i].used) order_.push_back(i);
  }
}

void OidEnumTable::Add(const char* label, int value) {
  if (label == nullptr) return;
  if (Count() == SlotCount()) Grow();
  Insert(label, value);
  RebuildOrder();
}

bool OidEnumTable::Lookup(const char* label, int* value) const {
  if (label == nullptr) return false;
  const int slot = Probe(label);
  if (slot < 0) return false;
  if (value != nullptr) *value = slots_[slot].value;
  return true;
}

const char* OidEnumTable::FirstLabelOf(int value) const {
  for (int slot : order_) {
    if (slots_[slot].value == value) return slots_[slot].label.c_str();
  }
  return nullptr;
}

const char* OidEnumTable::LabelAt(int i) const {
  if (i < 0 || i >= Count()) return nullptr;
  return slots_[order_[i]].label.c_str();
}

int OidEnumTable::ValueAt(int i) const {
  if (i < 0 || i >= Count()) return 0;
  return slots_[order_[i]].value;
}
