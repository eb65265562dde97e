// HashTable: the associative container of the system, from NUL-terminated text
// keys to untyped pointers, with open addressing and linear probing.
//
// The table doubles when every slot is taken, so probe runs can be long in a
// nearly full table; it never shrinks. Removal re-inserts the rest of the probe
// run behind the freed slot, so every remaining entry stays reachable. Keys are
// never copied: the table stores the pointer it is given. Ownership modes:
//   0 keys and values are the caller's      1 values owned (freed on removal/replacement)
//   2 keys owned (freed on removal)         3 keys and values owned
// Owned keys are freed with delete[] (make them with _strdup); owned values with
// the table's value deleter, by default delete[] of a char array (texts from
// _strdup). No locking: tables shared between threads are guarded by their user.
#pragma once

// Releases an owned value.
typedef void (*HashValueDeleter)(void* value);

class HashTable {
 public:
  // An empty table of size slots (at least 1). deleter releases owned values
  // (modes 1 and 3); null means delete[] of a char array.
  HashTable(unsigned size, char mode, HashValueDeleter deleter = nullptr);
  // Removes every entry as RemoveAllEntries does, then frees the arrays.
  ~HashTable();
  HashTable(const HashTable&) = delete;
  HashTable& operator=(const HashTable&) = delete;

  // Inserts or replaces. A full table doubles first. Replacing keeps the key
  // inserted first (the key passed in stays the caller's) and, in modes 1 and 3,
  // frees the old value unless it is the new one. A null key stores nothing.
  void AddEntry(char* key, void* value);
  // The value stored under key, or null (also for a null key).
  void* RetrieveEntry(const char* key) const;
  // Removes the entry of key if present, freeing what the mode owns.
  void RemoveEntry(const char* key);
  // Removes every entry; the size stays.
  void RemoveAllEntries();

  // The values (GetEntries) or keys (GetEntryKeys) in slot order, followed by a
  // null entry. The list belongs to the table and is overwritten by the next
  // call of the same function, by growth and by the destructor. Called without
  // a change in between, the i-th key belongs to the i-th value.
  void** GetEntries();
  char** GetEntryKeys();

  // The slot of key (0..size-1), or -1 for a null key. Bytes above 127 count as
  // negative numbers; a negative sum is brought into range.
  int ComputeHashValue(const char* key) const;

  int GetSize() const { return size_; }
  int GetCount() const { return count_; }

 private:
  struct Slot {
    char* key;
    void* value;
  };

  bool OwnsKeys() const { return mode_ == 2 || mode_ == 3; }
  bool OwnsValues() const { return mode_ == 1 || mode_ == 3; }
  void Allocate(int size);
  void Grow();
  // Index of the slot holding key, or -1.
  int FindSlot(const char* key) const;
  // Stores an entry known to be absent into the first free slot of its run.
  void Place(char* key, void* value);
  void FreeValue(void* value) const;
  void ReleaseSlot(int index);

  int size_ = 0;
  int count_ = 0;
  Slot* slots_ = nullptr;
  char** keyList_ = nullptr;
  void** valueList_ = nullptr;
  char mode_;
  HashValueDeleter deleter_;
};
