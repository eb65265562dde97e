// Synchronisation and queues of the proxy core: MutexSemaphore and MutexGuard, CondVariable,
// the 32-entry work queue (order, bounds, hand-off between threads, closing),
// the time-ordered event queue, the event handler table and the timer rule.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "EventQueue.h"
#include "ProxyDefs.h"
#include "Sync.h"
#include "ThreadController.h"

namespace {

using namespace std::chrono_literals;

// ------------------------------------------------------------ MutexSemaphore

TEST(MutexSemaphore, ReportsMisuseInsteadOfDeadlocking) {
  // Misuse comes back as -1 rather than blocking, so a second access by the holder returns at
  // once; the final release leaves m free.
  MutexSemaphore m;
  EXPECT_EQ(m.release(), -1);  // not held
  EXPECT_EQ(m.access(), 0);
  EXPECT_EQ(m.access(), -1);   // already held by this thread
  EXPECT_EQ(m.release(), 0);
}

// Four threads add 20000 each to a plain long, so 80000 is reached only if the guard lets no two
// increments interleave.
TEST(MutexSemaphore, SerialisesThreads) {
  MutexSemaphore m;
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        MutexGuard lock(m);
        ++counter;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(counter, 80000);
}

TEST(MutexGuard, NestedGuardOnTheSameThreadLeavesTheOuterOneHolding) {
  MutexSemaphore m;
  std::atomic<bool> taken{false};
  std::thread other;
  {
    MutexGuard outer(m);
    {
      MutexGuard inner(m);  // the same thread: takes nothing
    }
    // Started while the outer guard is still in scope, the other thread's access must block; it
    // releases at once so m is free when the test ends.
    other = std::thread([&] {
      // A failed ASSERT here only leaves the lambda, so taken stays false and the check after the
      // join reports it.
      ASSERT_EQ(m.access(), 0);
      taken = true;
      m.release();
    });
    // The outer guard still holds the mutex: the other thread must wait.
    std::this_thread::sleep_for(200ms);
    // Had the nested guard released m on leaving its scope, the 200 ms sleep would have given the
    // other thread time to set taken.
    EXPECT_FALSE(taken);
  }
  // The outer guard's release is what lets the other thread finish, so taken is true once it is
  // joined.
  other.join();
  EXPECT_TRUE(taken);
}

// ------------------------------------------------------------ CondVariable

TEST(CondVariable, SignalWakesAWaiter) {
  CondVariable cv;
  std::atomic<bool> woke{false};
  std::thread waiter([&] {
    EXPECT_EQ(cv.Wait(), 0);
    woke = true;
  });
  // A signal given before the waiter sleeps is not remembered: repeat it.
  while (!woke) {
    cv.Signal();
    std::this_thread::yield();
  }
  waiter.join();
}

TEST(CondVariable, PredicateWaitSeesChangeMadeBeforeBroadcast) {
  CondVariable cv;
  std::atomic<int> stage{0};
  std::thread waiter([&] { cv.WaitWhile([&] { return stage.load() == 0; }); stage = 2; });
  // stage changes before the broadcast, so a waiter that reaches its predicate late sees 1 and
  // never waits; the test cannot hang whichever thread runs first.
  stage = 1;
  cv.Broadcast();
  waiter.join();
  EXPECT_EQ(stage.load(), 2);
}

TEST(CondVariable, TimedPredicateWait) {
  CondVariable cv;
  EXPECT_EQ(cv.WaitWhileFor([] { return false; }, 10000), 0);  // condition already met
  // With a predicate that stays true, only the time limit can end the wait, and it must return
  // ETIMEDOUT instead of 0.
  EXPECT_EQ(cv.WaitWhileFor([] { return true; }, 1), ETIMEDOUT);
}

// ------------------------------------------------------------ work queue

TEST(ThreadController, ServesThirtyTwoEntriesInArrivalOrder) {
  ThreadController queue;
  for (int i = 0; i < ThreadController::kCapacity; ++i)
    ASSERT_EQ(queue.PushEntry(i, ("text" + std::to_string(i)).c_str()), 0);
  EXPECT_TRUE(queue.IsFull());
  EXPECT_EQ(queue.PushEntry(99, "overflow"), -1);
  for (int i = 0; i < ThreadController::kCapacity; ++i) {
    int socket = -1;
    char text[257];
    ASSERT_EQ(queue.PopEntry(&socket, text, sizeof text), 0);
    EXPECT_EQ(socket, i);
    EXPECT_EQ(std::string(text), "text" + std::to_string(i));
  }
  // socket and text are seeded with 7 and "keep" so any write by the failing pop would show.
  int socket = 7;
  char text[8] = "keep";
  EXPECT_EQ(queue.PopEntry(&socket, text, sizeof text), -1);
  EXPECT_EQ(socket, 7);
  EXPECT_STREQ(text, "keep");
}

// Five rounds of 20 move 100 entries through 32 slots, so the second round already runs past slot
// 31 back to slot 0 while arrival order must still hold.
TEST(ThreadController, KeepsOrderAcrossTheEndOfTheRing) {
  ThreadController queue;
  int next = 0, expected = 0;
  for (int round = 0; round < 5; ++round) {
    for (int i = 0; i < 20; ++i) ASSERT_EQ(queue.PushEntry(next++, ""), 0);
    for (int i = 0; i < 20; ++i) {
      int socket;
      ASSERT_EQ(queue.PopEntry(&socket, nullptr), 0);
      EXPECT_EQ(socket, expected++);
    }
  }
  EXPECT_EQ(queue.GetNumEntries(), 0);
}

struct TextCase {
  std::string pushed;
  size_t bufferSize;
  std::string popped;
};

TEST(ThreadController, BoundsTexts) {
  // An entry keeps at most 256 bytes, and a pop copies at most bufferSize - 1 of them plus a
  // terminator: "abcdef" into 4 bytes gives "abc".
  const TextCase cases[] = {
      {std::string(256, 'd'), 257, std::string(256, 'd')},   // a full datagram
      {std::string(300, 'x'), 257, std::string(256, 'x')},   // cut to what an entry keeps
      {"abcdef", 4, "abc"},                                  // cut to the caller's buffer
      {"abc", 256, "abc"},                                   // the default buffer size
      {"", 257, ""},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.pushed.size());
    ThreadController queue;
    ASSERT_EQ(queue.PushEntry(1, c.pushed.c_str()), 0);
    // Four spare 'Z' bytes past bufferSize let the check below prove that nothing is written
    // beyond the size given to PopEntry.
    std::vector<char> text(c.bufferSize + 4, 'Z');
    int socket;
    ASSERT_EQ(queue.PopEntry(&socket, text.data(), c.bufferSize), 0);
    EXPECT_EQ(std::string(text.data()), c.popped);
    EXPECT_EQ(text[c.bufferSize], 'Z');
  }
  ThreadController queue;
  ASSERT_EQ(queue.PushEntry(3, nullptr), 0);
  char text[8] = "old";
  int socket;
  ASSERT_EQ(queue.PopEntry(&socket, text, sizeof text), 0);
  EXPECT_STREQ(text, "");
}

// Producer and consumers as the dispatcher and the workers use the queue:
// every entry is taken exactly once, and Close ends every waiting consumer.
TEST(ThreadController, HandsEveryEntryToExactlyOneWorker) {
  ThreadController queue;
  constexpr int kEntries = 3000;
  std::vector<std::atomic<int>> seen(kEntries);
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w) {
    workers.emplace_back([&] {
      // WaitForEntry gives 0 while the queue is open; after Close it gives nonzero and the worker
      // leaves its loop.
      while (queue.WaitForEntry() == 0) {
        int socket;
        char text[257];
        // A pop that finds the queue already empty returns nonzero and counts nothing, so a worker
        // that wakes after another took the entry adds no duplicate.
        if (queue.PopEntry(&socket, text, sizeof text) == 0) ++seen[static_cast<size_t>(socket)];
      }
    });
  }
  for (int i = 0; i < kEntries; ++i) {
    while (queue.PushEntry(i, "x") != 0) std::this_thread::yield();  // full: wait for room
    queue.Signal();
  }
  while (queue.GetNumEntries() > 0) std::this_thread::yield();
  // Called only after the queue has drained, so no pushed entry is dropped; it ends the blocked
  // waits so every join returns.
  queue.Close();
  for (std::thread& w : workers) w.join();
  EXPECT_TRUE(queue.IsClosed());
  // Exactly 1 for every index: no entry was lost and none was handed to two workers.
  for (int i = 0; i < kEntries; ++i) EXPECT_EQ(seen[static_cast<size_t>(i)].load(), 1) << i;
}

// ------------------------------------------------------------ event queue

EventInfo* NewEvent(long expire, int type = 300) { return new EventInfo(type, 0, nullptr, expire); }

TEST(EventQueue, ReturnsEventsByExpireTime) {
  EventQueue queue(256);
  EXPECT_EQ(queue.GetNextEventExpireTime(), -2);
  EXPECT_EQ(queue.GetEvent(), nullptr);
  // Added out of order with 10 twice, so both the sorting and the keeping of equal times are
  // checked.
  for (long t : {30L, 10L, 20L, 10L}) ASSERT_EQ(queue.AddEvent(NewEvent(t)), 0);
  EXPECT_EQ(queue.NumEventsAvailable(), 4u);
  EXPECT_EQ(queue.GetNextEventExpireTime(), 10);
  std::vector<long> order;
  while (EventInfo* e = queue.GetEvent()) {
    order.push_back(e->GetExpireTime());
    delete e;
  }
  EXPECT_EQ(order, (std::vector<long>{10, 10, 20, 30}));
  EXPECT_EQ(queue.GetNextEventExpireTime(), -2);
}

TEST(EventQueue, RefusesWhenFullOrNull) {
  EventQueue queue(2);
  ASSERT_EQ(queue.AddEvent(NewEvent(5)), 0);
  ASSERT_EQ(queue.AddEvent(NewEvent(1)), 0);
  EventInfo* extra = NewEvent(0);
  EXPECT_EQ(queue.AddEvent(extra), -1);  // the caller keeps it
  delete extra;
  EXPECT_EQ(queue.AddEvent(nullptr), -1);
  // The refused event had time 0, so an earliest time of 1 shows the failed adds left the queue as
  // it was.
  EXPECT_EQ(queue.GetNextEventExpireTime(), 1);
  EventQueue none(0);
  EventInfo* e = NewEvent(1);
  EXPECT_EQ(none.AddEvent(e), -1);
  delete e;
  EXPECT_EQ(none.GetNextEventExpireTime(), -2);
}

TEST(EventQueue, CompareOrdersEmptySlotsLast) {
  EventInfo early(1, 0, nullptr, 10), late(1, 0, nullptr, 20), same(1, 0, nullptr, 10);
  struct Row {
    EventInfo* a;
    EventInfo* b;
    int result;
  } rows[] = {{nullptr, nullptr, 0}, {&early, nullptr, -1}, {nullptr, &early, 1},
              {&early, &late, -1},   {&late, &early, 1},    {&early, &same, 0}};
  // compareFunct takes the addresses of two slot pointers; a null slot orders after any event and
  // two nulls are equal, so empty slots sort to the end.
  for (const Row& r : rows) EXPECT_EQ(compareFunct(&r.a, &r.b), r.result);
}

// ------------------------------------------------------------ handler table

void HandlerA(EventInfo*) {}

struct InstallCase {
  int rights;
  int type;
  int result;
};

TEST(EventHandlerTable, InstallChecksTypeAgainstRights) {
  // Rights 0 accepts types 16 and 255 but not 300, rights 1 accepts 256 and 300 but not 16, rights
  // 7 accepts 1023, and -1 and 1024 are refused.
  const InstallCase cases[] = {
      {0, 300, PX_EVENT_OUT_OF_RANGE},  // droplet type with core rights
      {1, 300, 0},
      {0, 16, 0},
      {1, 16, PX_EVENT_OUT_OF_RANGE},   // core type with droplet rights
      {0, 255, 0},  {1, 256, 0},  {7, 1023, 0},
      {0, -1, PX_EVENT_OUT_OF_RANGE},   {1, 1024, PX_EVENT_OUT_OF_RANGE},
  };
  for (const InstallCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.rights) + "/" + std::to_string(c.type));
    EventHandlerTable table;
    EXPECT_EQ(table.Install(c.rights, c.type, HandlerA), c.result);
    // Find gives HandlerA exactly when Install returned 0, so a refused install leaves no entry
    // behind.
    EXPECT_EQ(table.Find(c.type) == HandlerA, c.result == 0);
  }
}

TEST(EventHandlerTable, RemoveChecksOwner) {
  EventHandlerTable table;
  ASSERT_EQ(table.Install(1, 300, HandlerA), 0);
  // Rights 2 did not install type 300 and gets PX_NOT_OWNER; for rights 0, type 300 is out of
  // range.
  EXPECT_EQ(table.Remove(2, 300), PX_NOT_OWNER);
  EXPECT_EQ(table.Remove(0, 300), PX_EVENT_OUT_OF_RANGE);
  EXPECT_EQ(table.Remove(1, 5000), PX_EVENT_OUT_OF_RANGE);
  EXPECT_EQ(table.Remove(1, 300), 0);
  EXPECT_EQ(table.Find(300), nullptr);
  // Once removed, the type is unknown; a negative type finds nullptr.
  EXPECT_EQ(table.Remove(1, 300), PX_UNKNOWN_EVENT);
  EXPECT_EQ(table.Find(-5), nullptr);
}

// ------------------------------------------------------------ timer rule

int g_procedureCalls = 0;
long g_procedureTime = 0;
intptr_t g_procedureRights = -1;
void RecordProcedure(long actualTime, void* rights) {
  ++g_procedureCalls;
  g_procedureTime = actualTime;
  g_procedureRights = reinterpret_cast<intptr_t>(rights);
}

struct TimerCase {
  int kind;
  long due;
  bool runs;
  bool reposted;
};

TEST(TimerEvent, RunsDueEventsAndRequeuesFutureOnes) {
  const long now = 1000;
  // Only kTimerEventKind runs, and only if due <= now: 999 and 1000 run at now 1000, 1001 goes
  // back through the repost callback, and other kinds do neither.
  const TimerCase cases[] = {
      {kTimerEventKind, 999, true, false},
      {kTimerEventKind, 1000, true, false},
      {kTimerEventKind, 1001, false, true},  // not yet due: queued again
      {0, 999, false, false},                // another kind: dropped
      {4, 2000, false, false},
  };
  for (const TimerCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + "@" + std::to_string(c.due));
    g_procedureCalls = 0;
    EventInfo* event = new EventInfo(kTimerEventType, 0, RecordProcedure, c.due);
    event->GetEventData()->kind = c.kind;
    event->GetEventData()->dueTime = c.due;
    event->SetActualTime();
    EventInfo* reposted = nullptr;
    // The callback records the event it was handed and reports success with 0.
    RunTimerEvent(event, now, [&](EventInfo* e) {
      reposted = e;
      return 0;
    });
    EXPECT_EQ(g_procedureCalls, c.runs ? 1 : 0);
    EXPECT_EQ(reposted == event, c.reposted);
    if (c.runs) {
      EXPECT_GT(g_procedureTime, 0);
      EXPECT_EQ(g_procedureRights, 0);
    }
    // delete of nullptr does nothing, so only an event handed to the callback is freed here.
    delete reposted;
  }
  // A null event with no callback must return without calling anything.
  RunTimerEvent(nullptr, now, nullptr);
}

}  // namespace
