// Locking primitives of the proxy core: MutexSemaphore and CondVariable, thin
// owners of POSIX objects that droplets and clients use too.
//
// Mutexes are not recursive; a MutexSemaphore knows which thread holds it, so
// taking it twice in one thread, or releasing it from a thread that does not
// hold it, returns -1 instead of deadlocking or corrupting the lock. CondVariable keeps the classic
// Wait/Signal pair and adds predicate waits, which check their condition under
// the variable's own mutex so that a Signal given between the check and the
// wait is never lost.
#pragma once

#include <pthread.h>

#include <atomic>
#include <functional>

class MutexSemaphore {
 public:
  // Logs "MutexSemaphore::MutexSemaphore: new failed" when the mutex cannot be
  // allocated; access and release then return -1.
  MutexSemaphore();
  ~MutexSemaphore();
  MutexSemaphore(const MutexSemaphore&) = delete;
  MutexSemaphore& operator=(const MutexSemaphore&) = delete;

  // Locks; 0 on success, -1 on failure (also when this thread holds it).
  int access();
  // Unlocks; 0 on success, -1 on failure (also when this thread does not hold it).
  int release();

 private:
  bool HeldByCaller() const;

  pthread_mutex_t* mutex_ = nullptr;
  std::atomic<bool> held_{false};
  std::atomic<pthread_t> owner_{};
};

// Holds a MutexSemaphore for the life of a scope. It releases only what it
// took: a guard made while its thread already holds the mutex (a nested
// guard) takes nothing, so ending it leaves the outer holder holding.
class MutexGuard {
 public:
  explicit MutexGuard(MutexSemaphore& m) : m_(m), owns_(m.access() == 0) {}
  ~MutexGuard() {
    if (owns_) m_.release();
  }
  MutexGuard(const MutexGuard&) = delete;
  MutexGuard& operator=(const MutexGuard&) = delete;

 private:
  MutexSemaphore& m_;
  const bool owns_;
};

class CondVariable {
 public:
  CondVariable();
  virtual ~CondVariable();
  CondVariable(const CondVariable&) = delete;
  CondVariable& operator=(const CondVariable&) = delete;

  // Sets the waiting flag and sleeps until a Signal clears it. Returns the last
  // pthread result (0 on success).
  int Wait();
  // Clears the waiting flag and wakes one waiter. Failures are printed as
  // "CondVariable::Signal [2]: rc=%d" (signal) or "[3]" (unlock). Returns the
  // last pthread result.
  int Signal();

  // Sleeps while stillWaiting() is true; the predicate runs under the
  // variable's mutex, so a change made before Signal/Broadcast is never missed.
  int WaitWhile(const std::function<bool()>& stillWaiting);
  // As WaitWhile, for at most the given number of milliseconds. Returns 0, or
  // ETIMEDOUT when the time ran out while stillWaiting() was true.
  int WaitWhileFor(const std::function<bool()>& stillWaiting, long milliseconds);
  // Wakes every waiter.
  int Broadcast();

 private:
  pthread_mutex_t mutex_;
  pthread_cond_t cond_;
  int waiting_ = 0;
};
