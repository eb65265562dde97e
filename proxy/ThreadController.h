// The work queue between the dispatcher and the worker threads: a ring of 32
// entries {socket, text}, filled by the dispatcher and emptied by the workers.
//
// Every operation runs under the queue mutex. Workers sleep on the queue's
// condition variable through WaitForEntry, whose emptiness check runs under the
// variable's own mutex, so a push signalled while a worker goes to sleep is not
// lost. The queue never overwrites: a push into a full ring fails and the
// dispatcher stops accepting until a worker has made room. Close() wakes every
// worker for shut-down.
#pragma once

#include <cstddef>

#include "Sync.h"

class ThreadController {
 public:
  static constexpr int kCapacity = 32;
  // Longest text an entry keeps (a UDP datagram); longer texts are cut.
  static constexpr int kMaxTextLength = 256;

  ThreadController();
  ~ThreadController();
  ThreadController(const ThreadController&) = delete;
  ThreadController& operator=(const ThreadController&) = delete;

  // Appends {socket, text} (null text = empty). 0, or -1 when the ring is full.
  int PushEntry(int socket, const char* text);
  // Removes the oldest entry: its socket into *socket and its text, cut to
  // textSize - 1 bytes and terminated, into text. 0, or -1 when empty.
  int PopEntry(int* socket, char* text, size_t textSize = 256);
  int GetNumEntries();
  bool IsFull() { return GetNumEntries() >= kCapacity; }

  // Wakes one worker waiting in WaitForEntry (after a push).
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

  CondVariable* condition_;
  Entry ring_[kCapacity];
  int readPos_ = 0;
  int writePos_ = 0;
  int numEntries_ = 0;
  MutexSemaphore* queueMutex_;
  bool closed_ = false;
};
