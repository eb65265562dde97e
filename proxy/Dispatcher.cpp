// The dispatcher loop (Proxy::Listen) and the bodies of the threads it starts:
// the per-request RPC threads and the droplet-directory watcher. The workers
// are the pool's (WorkerPool); the loop hands them work and reaps those that
// have ended.
//
// One pass of the loop: carry out pending signal requests, join the workers
// that have ended, watch the sockets (the listeners only while the work queue
// has room, so an accepted connection is never dropped), then serve one kind
// of readiness in a fixed order. Every other thread that changes what the
// loop should watch (a worker making room or ending, an RPC thread finishing,
// a droplet registering a socket) wakes it through the self-pipe, so the loop
// can sleep without a time-out.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Proxy.h"
#include "ProxyInternal.h"
#include "WorkerPool.h"

// What one entry of the poll set stands for.
struct Proxy::Watched {
  enum Kind { kPipe, kHttp, kUdp, kRpcListener, kRpcSlot, kUserSocket } kind;
  int index;
};

namespace {

constexpr short kReadableEvents = POLLIN | POLLHUP | POLLERR;

std::atomic_ref<int> BusyFlag(RPCSockStruct& slot) { return std::atomic_ref<int>(slot.busy); }

// RPC threads started and not yet ended. Kept outside the server object and
// never destroyed: an ending thread counts itself out (and signals, under the
// lock) as its very last step, after which it touches nothing of the object,
// so shut-down may destroy the object and end the process once this is 0.
struct RpcThreadCount {
  std::mutex mutex;
  std::condition_variable ended;
  int running = 0;
};
RpcThreadCount& RpcThreads() {
  static RpcThreadCount* count = new RpcThreadCount;
  return *count;
}

void CountRpcThread(int delta) {
  RpcThreadCount& count = RpcThreads();
  std::lock_guard<std::mutex> lock(count.mutex);
  count.running += delta;
  count.ended.notify_all();
}

}  // namespace

// ------------------------------------------------------------ the loop

void Proxy::Listen() {
  std::vector<pollfd> fds;
  std::vector<Watched> what;
  for (;;) {
    HandleSignalRequests();
    if (workers_) workers_->Reap();
    fds.clear();
    what.clear();
    auto watch = [&](int fd, Watched::Kind kind, int index) {
      fds.push_back(pollfd{fd, POLLIN, 0});
      what.push_back(Watched{kind, index});
    };
    if (DispatcherPipeFd() >= 0) watch(DispatcherPipeFd(), Watched::kPipe, 0);
    if (WorkQueueHasRoom()) {
      watch(httpSocket_, Watched::kHttp, 0);
      watch(udpSocket_, Watched::kUdp, 0);
    }
    watch(rpcSocket_, Watched::kRpcListener, 0);
    for (int i = 0; i < kNumRPCSlots; ++i) {
      if (rpcSlots_[i].socket != -1 && BusyFlag(rpcSlots_[i]).load() == 0)
        watch(rpcSlots_[i].socket, Watched::kRpcSlot, i);
    }
    int timeout = WatchUserSockets([&](int fd, int slot) { watch(fd, Watched::kUserSocket, slot); });

    int rc = poll(fds.data(), fds.size(), timeout);
    if (rc < 0) {
      if (errno != EINTR) std::fprintf(stderr, "select failed: %s\n", std::strerror(errno));
      continue;
    }
    // While the droplet watcher updates, the loop waits here.
    updateMutex_.access();
    updateMutex_.release();
    if (rc > 0) ServeReadiness(fds, what);
  }
}

void Proxy::ServeReadiness(const std::vector<pollfd>& fds, const std::vector<Watched>& what) {
  auto firstReady = [&](Watched::Kind kind) {
    for (size_t i = 0; i < fds.size(); ++i) {
      if (what[i].kind == kind && (fds[i].revents & kReadableEvents) != 0) return true;
    }
    return false;
  };
  if (firstReady(Watched::kPipe)) {
    DrainDispatcherPipe();  // the requests themselves are taken at the top of the loop
    return;
  }
  if (firstReady(Watched::kHttp)) return AcceptHttpConnection();
  if (firstReady(Watched::kUdp)) return ReceiveDatagram();
  if (firstReady(Watched::kRpcListener)) return AcceptRpcConnection();
  for (size_t i = 0; i < fds.size(); ++i) {
    if (what[i].kind == Watched::kRpcSlot) ServeRpcSlot(what[i].index, fds[i].revents);
  }
  for (size_t i = 0; i < fds.size(); ++i) {
    if (what[i].kind == Watched::kUserSocket) ServeUserSocket(what[i].index, fds[i].revents);
  }
}

void Proxy::HandleSignalRequests() {
  if (TakeReloadRequest()) {
    LogMsg("Caught SIGHUP (-1). Reloading droplets...");
    ReloadTools();
  }
  if (int signal = TakeTerminateRequest()) {
    ProxyLogF("Caught signal %d. Shutting down Proxy...", signal);
    delete this;
    std::exit(0);
  }
}

// ------------------------------------------------------------ work queue

bool Proxy::WorkQueueHasRoom() {
  if (!workers_) return false;  // no workers: connections wait in the backlog
  // Announce the stall before looking, so that a worker making room right
  // after the look is sure to see it and wake the loop.
  queueStalled_.store(true);
  if (workers_->IsFull()) return false;
  queueStalled_.store(false);
  return true;
}

void Proxy::WakeDispatcherIfQueueStalled() {
  if (queueStalled_.exchange(false)) WakeDispatcher();
}

void Proxy::QueueWork(int socket, const char* text) {
  if (workers_->Push(socket, text) != 0) {
    // Cannot happen while only this loop pushes and it checks for room first.
    LogMsg("Work queue full: request refused");
    if (socket != udpSocket_) CloseSocket(socket);
  }
}

void Proxy::AcceptHttpConnection() {
  int connection = accept4(httpSocket_, nullptr, nullptr, SOCK_CLOEXEC);
  if (connection < 0) return;
  QueueWork(connection, "");
}

void Proxy::ReceiveDatagram() {
  char datagram[kMaxDatagram + 1];
  ssize_t n = recvfrom(udpSocket_, datagram, kMaxDatagram, 0, nullptr, nullptr);
  if (n < 0) {
    std::fprintf(stderr, "recvfrom: %s\n", std::strerror(errno));
    n = 0;
  }
  datagram[n] = '\0';
  QueueWork(udpSocket_, datagram);
}

// ------------------------------------------------------------ RPC connections

void Proxy::AcceptRpcConnection() {
  int connection = accept4(rpcSocket_, nullptr, nullptr, SOCK_CLOEXEC);
  if (connection < 0) return;
  for (int i = 0; i < kNumRPCSlots; ++i) {
    if (rpcSlots_[i].socket == -1) {
      rpcSlots_[i].socket = connection;
      StartRpcThread(i);
      return;
    }
  }
  LogMsg("RPC connection refused: all RPC slots are in use");
  CloseSocket(connection);
}

void Proxy::StartRpcThread(int slot) {
  // Busy before the thread starts, so the next pass does not start another.
  BusyFlag(rpcSlots_[slot]).store(1);
  CountRpcThread(+1);
  void* argument = reinterpret_cast<void*>(static_cast<intptr_t>(slot));
  if (personality_.CreateThread(ServeRPCRequest, argument, nullptr) != 0) {
    LogMsg("Unable to start an RPC thread");
    CountRpcThread(-1);
    BusyFlag(rpcSlots_[slot]).store(0);
  }
}

bool Proxy::WaitForRpcThreads(int seconds) {
  RpcThreadCount& count = RpcThreads();
  std::unique_lock<std::mutex> lock(count.mutex);
  return count.ended.wait_for(lock, std::chrono::seconds(seconds), [&count] { return count.running <= 0; });
}

void Proxy::ServeRpcSlot(int slot, short revents) {
  RPCSockStruct& s = rpcSlots_[slot];
  if ((revents & POLLNVAL) != 0) {
    s.socket = -1;  // closed behind our back; nothing left to close
    return;
  }
  if ((revents & kReadableEvents) == 0) return;
  if (HasPeerDisconnected(s.socket) != 0) {
    CloseSocket(s.socket);
    s.socket = -1;
    return;
  }
  StartRpcThread(slot);
}

// ------------------------------------------------------------ user sockets

int Proxy::WatchUserSockets(const std::function<void(int, int)>& watch) {
  time_t now = time(nullptr);
  time_t nextDeadline = 0;
  MutexGuard lock(userSocketMutex_);
  for (int i = 0; i < kNumUserSockets; ++i) {
    UserSocketSlot& slot = userSockets_[i];
    if (slot.socket == -1) continue;
    time_t deadline = slot.lastActivity + kUserSocketIdleSeconds;
    if (slot.active == 0 || now > deadline) {
      CloseSocket(slot.socket);
      slot = UserSocketSlot{-1, 0, nullptr, 0};
      continue;
    }
    watch(slot.socket, i);
    if (nextDeadline == 0 || deadline < nextDeadline) nextDeadline = deadline;
  }
  if (nextDeadline == 0) return -1;
  long millis = (static_cast<long>(nextDeadline - now) + 1) * 1000;
  return static_cast<int>(std::min<long>(millis, INT_MAX));
}

void Proxy::ServeUserSocket(int index, short revents) {
  int socket = -1;
  void (*handler)(int) = nullptr;
  {
    MutexGuard lock(userSocketMutex_);
    UserSocketSlot& slot = userSockets_[index];
    if (slot.socket == -1 || slot.active == 0) return;
    if ((revents & POLLNVAL) != 0) {
      slot = UserSocketSlot{-1, 0, nullptr, 0};  // closed by its owner without deregistering
      return;
    }
    if ((revents & kReadableEvents) == 0) return;
    slot.lastActivity = time(nullptr);
    socket = slot.socket;
    handler = slot.handler;
  }
  if (handler != nullptr) handler(socket);  // without the lock: the handler may deregister
}

// ------------------------------------------------------------ thread bodies

void* ServeRPCRequest(void* argument) {
  int slot = static_cast<int>(reinterpret_cast<intptr_t>(argument));
  Proxy* proxy = GetProxy();
  if (proxy != nullptr && slot >= 0 && slot < Proxy::kNumRPCSlots) {
    IncrementNumComponents();
    RPCSockStruct& s = proxy->rpcSlots_[slot];
    BusyFlag(s).store(1);
    proxy->ProcessRPCRequest(s.socket);
    BusyFlag(s).store(0);
    DecrementNumComponents();
    WakeDispatcher();  // watch the connection again
  }
  CountRpcThread(-1);  // last step: the object may be destroyed from here on
  return nullptr;
}

void* CheckToolDirectory(void* argument) {
  Proxy* proxy = static_cast<Proxy*>(argument);
  constexpr long kCheckIntervalMillis = 5000;
  while (proxy->GetToolsUpdateState() != 0 && !proxy->stopping_) {
    proxy->watcherWake_.WaitWhileFor([proxy] { return !proxy->stopping_; }, kCheckIntervalMillis);
    if (proxy->stopping_) break;
    MutexGuard lock(proxy->updateMutex_);
    if (RequestsInProgress() == 0) proxy->UpdateTools();
  }
  return nullptr;
}
