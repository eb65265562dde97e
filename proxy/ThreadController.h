// The work queue between the dispatcher and the worker threads: a ring of 32
// entries {socket, text}, filled by the dispatcher and emptied by the workers.
//
// One mutex guards the ring, and workers sleep on one condition variable of
// that mutex through WaitForEntry, whose emptiness check runs under it, so a
// push signalled while a worker goes to sleep is not lost. Signal wakes a
// worker without holding the mutex, so the woken worker does not find it
// taken; the number of entries can be read without it (the dispatcher looks
// at it on every pass of its loop). The queue never overwrites: a push into a
// full ring fails and the dispatcher stops accepting until a worker has made
// room. Close() wakes every worker for shut-down.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>

class ThreadController {
 public:
  static constexpr int kCapacity = 32;
  // Longest text an entry keeps (a UDP datagram); longer texts are cut.
  static constexpr int kMaxTextLength = 256;

  ThreadController() = default;
  ThreadController(const ThreadController&) = delete;
  ThreadController& operator=(const ThreadController&) = delete;

  // Appends {socket, text} (null text = empty). 0, or -1 when the ring is full.
  int PushEntry(int socket, const char* text);
  // Removes the oldest entry: its socket into *socket and its text, cut to
  // textSize - 1 bytes and terminated, into text. 0, or -1 when empty.
  int PopEntry(int* socket, char* text, size_t textSize = 256);
  int GetNumEntries();
  bool IsFull() { return GetNumEntries() >= kCapacity; }

  // Wakes one worker waiting in WaitForEntry (after a push). Always 0.
  int Signal();
  // Waits until the queue holds an entry or is closed: 0 when an entry may be
  // taken, -1 once the queue is closed.
  int WaitForEntry();
  // As WaitForEntry for at most the given milliseconds: 1 when the time ran
  // out (or another worker took the entry) and the queue is empty.
  int WaitForEntry(long milliseconds);
  // Closes the queue and wakes every waiting worker. Entries stay until popped.
  void Close();
  bool IsClosed();

 private:
  struct Entry {
    int socket;
    char text[kMaxTextLength + 1];
  };

  // True when an entry may be taken or the queue is closed. mutex_ held.
  bool ReadyLocked() const { return numEntries_.load() > 0 || closed_; }

  std::mutex mutex_;  // guards what follows; numEntries_ changes only under it
  std::condition_variable ready_;
  Entry ring_[kCapacity];
  int readPos_ = 0;
  int writePos_ = 0;
  std::atomic<int> numEntries_{0};
  bool closed_ = false;
};
