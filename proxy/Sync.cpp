// MutexSemaphore and CondVariable over POSIX threads (see Sync.h).
//
// CondVariable's clock is CLOCK_MONOTONIC so that timed waits are not
// stretched or cut short by changes of the wall clock.
#include "Sync.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <new>

#include "ProxyInternal.h"

// ------------------------------------------------------------ MutexSemaphore

MutexSemaphore::MutexSemaphore() {
  // The mutex is heap-allocated with a non-throwing new so that a failed allocation leaves mutex_
  // null, which every method checks before touching it.
  mutex_ = new (std::nothrow) pthread_mutex_t;
  if (mutex_ == nullptr) {
    ProxyLog("MutexSemaphore::MutexSemaphore: new failed");
    return;
  }
  pthread_mutex_init(mutex_, nullptr);
}

MutexSemaphore::~MutexSemaphore() {
  if (mutex_ == nullptr) return;
  // Destroying a locked POSIX mutex is undefined, so a destructor run by the holding thread
  // unlocks first.
  if (HeldByCaller()) release();
  pthread_mutex_destroy(mutex_);
  delete mutex_;
}

// Only the holder itself can see held_ true together with its own id, so the
// answer is exact for the calling thread.
bool MutexSemaphore::HeldByCaller() const { return held_.load() && pthread_equal(owner_.load(), pthread_self()); }

int MutexSemaphore::access() {
  if (mutex_ == nullptr || HeldByCaller()) return -1;
  if (pthread_mutex_lock(mutex_) != 0) return -1;
  // owner_ is stored before held_ turns true, so any thread that sees held_ true also reads a
  // finished owner id.
  owner_.store(pthread_self());
  held_.store(true);
  return 0;
}

int MutexSemaphore::release() {
  if (mutex_ == nullptr || !HeldByCaller()) return -1;
  // held_ is cleared while the mutex is still held, before another thread can lock it and record
  // itself as owner.
  held_.store(false);
  return pthread_mutex_unlock(mutex_) == 0 ? 0 : -1;
}

// ------------------------------------------------------------ CondVariable

CondVariable::CondVariable() {
  pthread_mutex_init(&mutex_, nullptr);
  pthread_condattr_t attr;
  pthread_condattr_init(&attr);
  // WaitWhileFor reads its deadline from this same clock; the two must agree or timed waits end at
  // the wrong time.
  pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  pthread_cond_init(&cond_, &attr);
  pthread_condattr_destroy(&attr);
}

CondVariable::~CondVariable() {
  pthread_cond_destroy(&cond_);
  pthread_mutex_destroy(&mutex_);
}

int CondVariable::Wait() {
  int rc = pthread_mutex_lock(&mutex_);
  if (rc != 0) return rc;
  waiting_ = 1;
  while (waiting_ != 0 && rc == 0) rc = pthread_cond_wait(&cond_, &mutex_);
  int unlockRc = pthread_mutex_unlock(&mutex_);
  return rc != 0 ? rc : unlockRc;
}

int CondVariable::Signal() {
  int rc = pthread_mutex_lock(&mutex_);
  if (rc != 0) return rc;
  waiting_ = 0;
  rc = pthread_cond_signal(&cond_);
  if (rc != 0) std::printf("CondVariable::Signal [2]: rc=%d\n", rc);
  int unlockRc = pthread_mutex_unlock(&mutex_);
  if (unlockRc != 0) {
    std::printf("CondVariable::Signal [3]: rc=%d\n", unlockRc);
    rc = unlockRc;
  }
  return rc;
}

int CondVariable::WaitWhile(const std::function<bool()>& stillWaiting) {
  int rc = pthread_mutex_lock(&mutex_);
  if (rc != 0) return rc;
  while (rc == 0 && stillWaiting()) rc = pthread_cond_wait(&cond_, &mutex_);
  int unlockRc = pthread_mutex_unlock(&mutex_);
  return rc != 0 ? rc : unlockRc;
}

int CondVariable::WaitWhileFor(const std::function<bool()>& stillWaiting, long milliseconds) {
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  // Example: now 5 s 800 ms, milliseconds 1500: tv_sec 6, tv_nsec 1300000000, carried below to 7 s
  // 300 ms.
  deadline.tv_sec += milliseconds / 1000;
  deadline.tv_nsec += (milliseconds % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  int rc = pthread_mutex_lock(&mutex_);
  if (rc != 0) return rc;
  while (rc == 0 && stillWaiting()) rc = pthread_cond_timedwait(&cond_, &mutex_, &deadline);
  // The predicate may become false just as time runs out; that counts as success, not ETIMEDOUT.
  if (rc == ETIMEDOUT && !stillWaiting()) rc = 0;
  int unlockRc = pthread_mutex_unlock(&mutex_);
  return rc != 0 ? rc : unlockRc;
}

int CondVariable::Broadcast() {
  int rc = pthread_mutex_lock(&mutex_);
  if (rc != 0) return rc;
  // Clearing waiting_ lets a thread in Wait leave its loop too.
  waiting_ = 0;
  rc = pthread_cond_broadcast(&cond_);
  int unlockRc = pthread_mutex_unlock(&mutex_);
  return rc != 0 ? rc : unlockRc;
}
