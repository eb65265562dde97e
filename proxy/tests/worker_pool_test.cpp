// The pool of workers behind the work queue: it grows while every worker is
// busy (never above its bound, the rest waiting in the queue), shrinks back
// to its floor when idle, never strands an entry while workers come and go,
// refuses entries into a full queue, and leaves no thread behind.
#include <gtest/gtest.h>
#include <dirent.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "WorkerPool.h"
#include "testkit.h"

namespace {

using namespace std::chrono_literals;
using testkit::WaitUntil;

// Threads of this process.
int ThreadCount() {
  int n = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* e = readdir(dir)) n += e->d_name[0] != '.';
    closedir(dir);
  }
  return n;
}

// Requests that wait for the test to let them go, counting how many run at
// once.
class Gate {
 public:
  void Pass() {
    std::unique_lock<std::mutex> lock(mutex_);
    ++inside_;
    most_ = std::max(most_, inside_);
    opened_.wait(lock, [this] { return open_; });
    --inside_;
    ++served_;
  }
  void Open() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }
  int Inside() {
    std::lock_guard<std::mutex> lock(mutex_);
    return inside_;
  }
  int Most() {
    std::lock_guard<std::mutex> lock(mutex_);
    return most_;
  }
  int Served() {
    std::lock_guard<std::mutex> lock(mutex_);
    return served_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
  int inside_ = 0;
  int most_ = 0;
  int served_ = 0;
};

TEST(WorkerPool, GrowsWhileEveryWorkerIsBusyAndShrinksToItsFloor) {
  // A sanitizer's runtime starts a thread of its own with the process's
  // first thread: have that happen before counting.
  std::thread([] {}).join();
  const int before = ThreadCount();
  Gate gate;
  std::atomic<int> ended{0};
  {
    WorkerPool pool({2, 5, 200ms}, [&](int, char*) { gate.Pass(); }, [&] { ++ended; });
    EXPECT_EQ(pool.Start(), 2);
    EXPECT_TRUE(WaitUntil([&] { return pool.IdleWorkers() == 2; }));
    for (int i = 0; i < 8; ++i) ASSERT_EQ(pool.Push(i, "x"), 0);
    // Five at once; the other three wait in the queue for a worker.
    EXPECT_TRUE(WaitUntil([&] { return gate.Inside() == 5; }));
    EXPECT_EQ(pool.Workers(), 5);
    EXPECT_EQ(ThreadCount(), before + 5);
    gate.Open();
    EXPECT_TRUE(WaitUntil([&] { return gate.Served() == 8; }));
    EXPECT_EQ(gate.Most(), 5);
    // Idle, the three above the floor end; the dispatcher's reaping joins them.
    EXPECT_TRUE(WaitUntil([&] { return ended == 3; }));
    pool.Reap();
    EXPECT_EQ(pool.Workers(), 2);
    EXPECT_EQ(ThreadCount(), before + 2);
    // The floor stays, however long it idles.
    std::this_thread::sleep_for(600ms);
    EXPECT_EQ(pool.Workers(), 2);
    EXPECT_EQ(ended, 3);
    // Work after the shrink starts workers again.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(pool.Push(i, "y"), 0);
    EXPECT_TRUE(WaitUntil([&] { return gate.Served() == 11; }));
  }
  EXPECT_EQ(ThreadCount(), before);
}

// Workers that end after a millisecond of idleness race every push: each
// entry must still be served, once.
TEST(WorkerPool, EntriesAreNeverStrandedWhileWorkersComeAndGo) {
  constexpr int kEntries = 3000;
  std::vector<std::atomic<int>> seen(kEntries);
  std::atomic<int> served{0};
  WorkerPool pool({1, 4, 1ms},
                  [&](int socket, char*) {
                    ++seen[static_cast<size_t>(socket)];
                    ++served;
                  },
                  nullptr);
  pool.Start();
  for (int i = 0; i < kEntries; ++i) {
    while (pool.Push(i, "") != 0) std::this_thread::yield();  // full: wait for room
    if (i % 64 == 0) {
      pool.Reap();
      std::this_thread::sleep_for(2ms);  // long enough for idle workers to end
    }
  }
  EXPECT_TRUE(WaitUntil([&] { return served == kEntries; })) << served;
  pool.Join();
  for (int i = 0; i < kEntries; ++i) EXPECT_EQ(seen[static_cast<size_t>(i)].load(), 1) << i;
}

TEST(WorkerPool, FullQueueRefusesAndClosingLeavesTheRestToTheOwner) {
  Gate gate;
  WorkerPool pool({1, 1, 30s}, [&](int, char*) { gate.Pass(); }, nullptr);
  pool.Start();
  ASSERT_EQ(pool.Push(100, "taken"), 0);
  ASSERT_TRUE(WaitUntil([&] { return gate.Inside() == 1; }));
  for (int i = 0; i < ThreadController::kCapacity; ++i) ASSERT_EQ(pool.Push(i, "queued"), 0);
  EXPECT_TRUE(pool.IsFull());
  EXPECT_EQ(pool.Push(99, "refused"), -1);
  EXPECT_EQ(pool.Workers(), 1);  // the bound holds
  // Closing ends the worker once its request is done; what it did not take
  // is left, in order, to the owner.
  pool.Close();
  gate.Open();
  pool.Join();
  EXPECT_EQ(gate.Served(), 1);
  for (int i = 0; i < ThreadController::kCapacity; ++i) {
    int socket = -1;
    char text[ThreadController::kMaxTextLength + 1];
    ASSERT_EQ(pool.TakeLeftover(&socket, text, sizeof text), 0);
    EXPECT_EQ(socket, i);
    EXPECT_STREQ(text, "queued");
  }
  int socket = -1;
  char text[8];
  EXPECT_EQ(pool.TakeLeftover(&socket, text, sizeof text), -1);
}

}  // namespace
