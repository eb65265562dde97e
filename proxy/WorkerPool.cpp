// The growing and shrinking pool of workers (see WorkerPool.h).
//
// Every decision about the number of workers is taken under mutex_, looking
// at the queue: Push starts a worker when more entries wait than workers are
// idle, and a worker whose idle time ran out ends only when the queue is
// empty and it is above the floor. Either can come first, and neither can
// leave an entry without a worker: a worker counted idle by Push sees that
// entry when it decides, and one that has ended is no longer counted idle.
#include "WorkerPool.h"

#include <system_error>
#include <utility>

#include "Personality.h"
#include "ProxyInternal.h"

WorkerPool::WorkerPool(Limits limits, Serve serve, std::function<void()> ended)
    : limits_(limits), serve_(std::move(serve)), ended_(std::move(ended)) {}

WorkerPool::~WorkerPool() { Join(); }

int WorkerPool::Start() {
  std::lock_guard<std::mutex> lock(mutex_);
  int started = 0;
  while (running_ < limits_.floor && StartWorkerLocked()) ++started;
  return started;
}

bool WorkerPool::StartWorkerLocked() {
  Worker& worker = workers_.emplace_back();
  try {
    // The new thread waits for mutex_ before it looks at its record.
    worker.thread = std::thread([this, &worker] { Run(worker); });
  } catch (const std::system_error& e) {
    workers_.pop_back();
    ProxyLogF("Unable to start a worker thread (%s)", e.what());
    return false;
  }
  ++running_;
  return true;
}

int WorkerPool::Push(int socket, const char* text) {
  if (queue_.PushEntry(socket, text) != 0) return -1;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (running_ < limits_.bound && queue_.GetNumEntries() > idle_ && !queue_.IsClosed()) StartWorkerLocked();
  }
  // Last, so that the woken worker finds no lock of this call still taken.
  queue_.Signal();
  return 0;
}

void WorkerPool::Run(Worker& self) {
  Personality::SetThreadAttributes();
  char text[ThreadController::kMaxTextLength + 1];
  int socket = -1;
  while (NextEntry(&socket, text, sizeof text)) serve_(socket, text);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    self.ended = true;
    someEnded_.store(true);
  }
  if (ended_) ended_();
}

bool WorkerPool::NextEntry(int* socket, char* text, size_t textSize) {
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++idle_;
    }
    const int waited = queue_.WaitForEntry(static_cast<long>(limits_.idleEnd.count()));
    {
      std::lock_guard<std::mutex> lock(mutex_);
      --idle_;
      const bool idleTooLong = waited > 0 && running_ > limits_.floor && queue_.GetNumEntries() == 0;
      if (waited < 0 || idleTooLong) {
        --running_;
        return false;
      }
    }
    if (queue_.PopEntry(socket, text, textSize) == 0) return true;
  }
}

void WorkerPool::Reap() {
  // The dispatcher calls this on every pass; mostly nobody has ended.
  if (!someEnded_.exchange(false)) return;
  std::list<Worker> ended;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = workers_.begin(); it != workers_.end();) {
      auto next = std::next(it);
      if (it->ended) ended.splice(ended.end(), workers_, it);
      it = next;
    }
  }
  for (Worker& worker : ended) worker.thread.join();
}

void WorkerPool::Close() { queue_.Close(); }

void WorkerPool::Join() {
  Close();
  std::list<Worker> all;
  {
    // Records keep their addresses when spliced, so running workers can
    // still mark themselves ended.
    std::lock_guard<std::mutex> lock(mutex_);
    all.splice(all.end(), workers_);
  }
  for (Worker& worker : all) worker.thread.join();
}

int WorkerPool::TakeLeftover(int* socket, char* text, size_t textSize) {
  return queue_.PopEntry(socket, text, textSize);
}

int WorkerPool::Workers() {
  std::lock_guard<std::mutex> lock(mutex_);
  return running_;
}

int WorkerPool::IdleWorkers() {
  std::lock_guard<std::mutex> lock(mutex_);
  return idle_;
}
