// HashTable: open addressing with linear probing (see HashTable.h).
//
// Invariant: every stored key is reachable from its home slot through a run
// of occupied slots. Removal keeps it by taking out the rest of the run behind
// the freed slot and placing those entries again. The hash is the sum of
// position x signed byte in wrapping 32-bit arithmetic ("ab" = 97 + 2 x 98 =
// 293), reduced into 0..size-1 even when it is negative.
#include "HashTable.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

namespace {
constexpr unsigned kMaxSize = INT_MAX / 2;
}

HashTable::HashTable(unsigned size, char mode, HashValueDeleter deleter) : mode_(mode), deleter_(deleter) {
  Allocate(static_cast<int>(std::clamp(size, 1u, kMaxSize)));
}

HashTable::~HashTable() {
  RemoveAllEntries();
  delete[] slots_;
  delete[] keyList_;
  delete[] valueList_;
}

void HashTable::Allocate(int size) {
  size_ = size;
  count_ = 0;
  slots_ = new Slot[size]();
  keyList_ = new char*[size + 1]();
  valueList_ = new void*[size + 1]();
}

int HashTable::ComputeHashValue(const char* key) const {
  if (key == nullptr) return -1;
  uint32_t sum = 0;
  uint32_t position = 1;
  for (const char* p = key; *p != '\0'; ++p, ++position)
    sum += position * static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*p)));
  int slot = static_cast<int>(static_cast<int32_t>(sum) % size_);
  return slot < 0 ? slot + size_ : slot;
}

void HashTable::Grow() {
  if (static_cast<unsigned>(size_) > kMaxSize / 2) return;
  Slot* old = slots_;
  int oldSize = size_;
  delete[] keyList_;
  delete[] valueList_;
  Allocate(oldSize * 2);
  for (int i = 0; i < oldSize; ++i) {
    if (old[i].key != nullptr) Place(old[i].key, old[i].value);
  }
  delete[] old;
}

void HashTable::Place(char* key, void* value) {
  int start = ComputeHashValue(key);
  for (int n = 0; n < size_; ++n) {
    Slot& slot = slots_[(start + n) % size_];
    if (slot.key == nullptr) {
      slot = Slot{key, value};
      ++count_;
      return;
    }
  }
}

int HashTable::FindSlot(const char* key) const {
  if (key == nullptr || count_ == 0) return -1;
  int start = ComputeHashValue(key);
  for (int n = 0; n < size_; ++n) {
    int i = (start + n) % size_;
    if (slots_[i].key == nullptr) return -1;
    if (std::strcmp(slots_[i].key, key) == 0) return i;
  }
  return -1;
}

void HashTable::AddEntry(char* key, void* value) {
  if (count_ == size_) Grow();
  if (key == nullptr) return;
  int existing = FindSlot(key);
  if (existing < 0) {
    Place(key, value);
    return;
  }
  Slot& slot = slots_[existing];
  if (OwnsValues() && slot.value != value) FreeValue(slot.value);
  slot.value = value;
}

void* HashTable::RetrieveEntry(const char* key) const {
  int i = FindSlot(key);
  return i < 0 ? nullptr : slots_[i].value;
}

void HashTable::FreeValue(void* value) const {
  if (value == nullptr) return;
  if (deleter_ != nullptr) {
    deleter_(value);
  } else {
    delete[] static_cast<char*>(value);
  }
}

void HashTable::ReleaseSlot(int index) {
  Slot& slot = slots_[index];
  if (slot.key == nullptr) return;
  if (OwnsKeys()) delete[] slot.key;
  if (OwnsValues()) FreeValue(slot.value);
  slot = Slot{nullptr, nullptr};
  --count_;
}

void HashTable::RemoveEntry(const char* key) {
  int removed = FindSlot(key);
  if (removed < 0) return;
  ReleaseSlot(removed);
  // Place the rest of the probe run again so that none of it is cut off from
  // its home slot by the new hole.
  for (int i = (removed + 1) % size_; slots_[i].key != nullptr; i = (i + 1) % size_) {
    Slot moved = slots_[i];
    slots_[i] = Slot{nullptr, nullptr};
    --count_;
    Place(moved.key, moved.value);
  }
}

void HashTable::RemoveAllEntries() {
  for (int i = 0; i < size_; ++i) ReleaseSlot(i);
  count_ = 0;
}

void** HashTable::GetEntries() {
  int n = 0;
  for (int i = 0; i < size_; ++i) {
    if (slots_[i].key != nullptr) valueList_[n++] = slots_[i].value;
  }
  valueList_[n] = nullptr;
  return valueList_;
}

char** HashTable::GetEntryKeys() {
  int n = 0;
  for (int i = 0; i < size_; ++i) {
    if (slots_[i].key != nullptr) keyList_[n++] = slots_[i].key;
  }
  keyList_[n] = nullptr;
  return keyList_;
}
