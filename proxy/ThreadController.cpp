// The dispatcher-to-worker work queue (see ThreadController.h).
//
// Every wait and every change of the ring happens under the one mutex; the
// wakes are given after it is released.
#include "ThreadController.h"

#include <algorithm>
#include <chrono>
#include <cstring>

int ThreadController::PushEntry(int socket, const char* text) {
  std::lock_guard<std::mutex> lock(mutex_);
  // readPos_ equals writePos_ both when empty and when full, so only the count tells those apart.
  if (numEntries_.load() >= kCapacity) return -1;
  Entry& e = ring_[writePos_];
  e.socket = socket;
  // strnlen caps the copy at kMaxTextLength, which with the terminator fits text; a 300-byte text
  // keeps its first 256.
  size_t n = text != nullptr ? strnlen(text, kMaxTextLength) : 0;
  std::memcpy(e.text, text != nullptr ? text : "", n);
  e.text[n] = '\0';
  writePos_ = (writePos_ + 1) % kCapacity;
  numEntries_.fetch_add(1);
  return 0;
}

int ThreadController::PopEntry(int* socket, char* text, size_t textSize) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (numEntries_.load() == 0) return -1;
  const Entry& e = ring_[readPos_];
  if (socket != nullptr) *socket = e.socket;
  if (text != nullptr && textSize > 0) {
    // textSize is above zero here, so textSize - 1 cannot wrap.
    size_t n = std::min(std::strlen(e.text), textSize - 1);
    std::memcpy(text, e.text, n);
    text[n] = '\0';
  }
  readPos_ = (readPos_ + 1) % kCapacity;
  numEntries_.fetch_sub(1);
  return 0;
}

int ThreadController::GetNumEntries() { return numEntries_.load(); }

bool ThreadController::IsClosed() {
  std::lock_guard<std::mutex> lock(mutex_);
  return closed_;
}

int ThreadController::Signal() {
  // The push made its change under the mutex before this, so a worker woken without it still sees
  // the entry in its predicate.
  ready_.notify_one();
  return 0;
}

int ThreadController::WaitForEntry() {
  std::unique_lock<std::mutex> lock(mutex_);
  ready_.wait(lock, [this] { return ReadyLocked(); });
  return closed_ ? -1 : 0;
}

int ThreadController::WaitForEntry(long milliseconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  ready_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return ReadyLocked(); });
  if (closed_) return -1;
  // Another worker may have taken the entry before this one reacquired the mutex, hence 1 even
  // after a wake.
  return numEntries_.load() > 0 ? 0 : 1;
}

void ThreadController::Close() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
  }
  // Waking all, not one, lets every worker see closed_.
  ready_.notify_all();
}
