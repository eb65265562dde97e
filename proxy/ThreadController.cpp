// The dispatcher-to-worker work queue (see ThreadController.h).
//
// Lock order: a worker holds the condition variable's mutex while it reads
// the count under the queue mutex; the dispatcher takes the queue mutex to
// push and, after releasing it, the variable's mutex to signal. Neither holds
// both the other way round, so the two cannot deadlock.
#include "ThreadController.h"

#include <algorithm>
#include <cstring>

ThreadController::ThreadController() : condition_(new CondVariable), queueMutex_(new MutexSemaphore) {}

ThreadController::~ThreadController() {
  delete condition_;
  delete queueMutex_;
}

int ThreadController::PushEntry(int socket, const char* text) {
  MutexGuard lock(*queueMutex_);
  if (numEntries_ >= kCapacity) return -1;
  Entry& e = ring_[writePos_];
  e.socket = socket;
  size_t n = text != nullptr ? strnlen(text, kMaxTextLength) : 0;
  std::memcpy(e.text, text != nullptr ? text : "", n);
  e.text[n] = '\0';
  writePos_ = (writePos_ + 1) % kCapacity;
  ++numEntries_;
  return 0;
}

int ThreadController::PopEntry(int* socket, char* text, size_t textSize) {
  MutexGuard lock(*queueMutex_);
  if (numEntries_ == 0) return -1;
  const Entry& e = ring_[readPos_];
  if (socket != nullptr) *socket = e.socket;
  if (text != nullptr && textSize > 0) {
    size_t n = std::min(std::strlen(e.text), textSize - 1);
    std::memcpy(text, e.text, n);
    text[n] = '\0';
  }
  readPos_ = (readPos_ + 1) % kCapacity;
  --numEntries_;
  return 0;
}

int ThreadController::GetNumEntries() {
  MutexGuard lock(*queueMutex_);
  return numEntries_;
}

bool ThreadController::IsClosed() {
  MutexGuard lock(*queueMutex_);
  return closed_;
}

int ThreadController::Signal() { return condition_->Signal(); }

int ThreadController::WaitForEntry() {
  condition_->WaitWhile([this] {
    MutexGuard lock(*queueMutex_);
    return numEntries_ == 0 && !closed_;
  });
  return IsClosed() ? -1 : 0;
}

int ThreadController::WaitForEntry(long milliseconds) {
  condition_->WaitWhileFor(
      [this] {
        MutexGuard lock(*queueMutex_);
        return numEntries_ == 0 && !closed_;
      },
      milliseconds);
  MutexGuard lock(*queueMutex_);
  if (closed_) return -1;
  return numEntries_ > 0 ? 0 : 1;
}

void ThreadController::Close() {
  {
    MutexGuard lock(*queueMutex_);
    closed_ = true;
  }
  condition_->Broadcast();
}
