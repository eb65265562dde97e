// WorkerPool: the work queue and the worker threads that empty it.
//
// A floor of workers runs from Start to the end. When an entry is queued and
// no worker is idle (every one is serving a request, a slow agent's perhaps),
// one more worker starts, up to a bound, so that a few slow requests cannot
// hold up everybody else; a worker above the floor that finds nothing to do
// for a while ends again. The queue keeps its fixed size: a push into a full
// queue fails, and the owner waits for room.
//
// Push and Reap are for one thread (the dispatcher); workers call serve and,
// when one ends while the pool goes on, ended (so that the owner reaps it
// soon). Every worker is joined: by Reap once it has ended, or by Join.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

#include "ThreadController.h"

class WorkerPool {
 public:
  struct Limits {
    int floor;                           // workers that always run
    int bound;                           // most workers at once (at least floor)
    std::chrono::milliseconds idleEnd;  // idle time after which a worker above the floor ends
  };
  // Serves one entry on a worker thread. text is the entry's text (a buffer
  // of ThreadController::kMaxTextLength + 1 bytes the call may change).
  using Serve = std::function<void(int socket, char* text)>;

  WorkerPool(Limits limits, Serve serve, std::function<void()> ended);
  // Join.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Starts the floor's workers; the number started (fewer when the system
  // refuses threads, which is logged).
  int Start();
  // Queues {socket, text} and wakes a worker, starting one more when no
  // worker is idle and the bound allows. 0, or -1 when the queue is full.
  int Push(int socket, const char* text);
  bool IsFull() { return queue_.IsFull(); }
  // Joins the workers that have ended.
  void Reap();
  // Closes the queue: idle workers end at once, busy ones after their entry.
  void Close();
  // Close, then waits for every worker to end.
  void Join();
  // Takes an entry no worker took (after Join): 0, or -1 when none is left.
  int TakeLeftover(int* socket, char* text, size_t textSize);

  // Entries waiting in the queue.
  int QueueDepth() { return queue_.GetNumEntries(); }
  // Workers running (not yet ended) and, of those, the idle ones.
  int Workers();
  int IdleWorkers();

 private:
  struct Worker {
    std::thread thread;
    bool ended = false;
  };

  // Starts one worker; false (logged) when the system refuses. mutex_ held.
  bool StartWorkerLocked();
  void Run(Worker& self);
  // Waits for an entry and takes it: true with the entry, false when this
  // worker is to end (the queue closed, or idle too long above the floor).
  bool NextEntry(int* socket, char* text, size_t textSize);

  const Limits limits_;
  const Serve serve_;
  const std::function<void()> ended_;
  ThreadController queue_;
  std::mutex mutex_;  // guards what follows; taken before the queue's own locks
  std::list<Worker> workers_;
  int running_ = 0;  // workers that have not decided to end
  int idle_ = 0;     // of those, the ones waiting for an entry
  // Set (under mutex_) when a worker has ended since the last Reap.
  std::atomic<bool> someEnded_{false};
};
