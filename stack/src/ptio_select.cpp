/*
 * Waiting on several handles at once (PTio_select, PTio_select_array).
 *
 * A wait first looks for handles that are ready without reading (a listener with
 * messages waiting, a connection with a complete message, a server with an accepted
 * connection), then polls all their descriptors.  A time-out of N seconds is served
 * as waits of one second, each wait spending one second whether or not data came;
 * when nothing is left the wait ends with 976 even if data arrived that completed no
 * message, so a peer trickling bytes cannot hold a caller past its time-out.
 * poll(2) is used, so descriptor numbers are not limited to FD_SETSIZE.  A listening
 * socket whose accept fails is left out of the next wait (capped at one second), so
 * that running out of descriptors neither ends the process nor spins the caller.
 */
#include <poll.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <new>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ptio_impl.h"

namespace parlane::ptio {
namespace {

constexpr int kOneSecondMs = 1000;

// Step before polling: a handle's validity, its mode, and whether it is ready now.
unsigned check_handle(PTio_device* handle, bool& ready_now) {
  PTio_device* dev = live_device(handle);
  if (dev == nullptr) return PTIO_BAD_HANDLE;
  if (is_socket_class(dev->dev_class)) {
    if (auto* l = std::get_if<ListenerDev>(&dev->state)) {
      ready_now = !l->waiting.empty();
      return PTIO_OK;
    }
    if (dev->mode != PTIO_MODE_READ_WRITE && dev->mode != PTIO_MODE_SERVER) return PTIO_BAD_MODE;
    if (auto* c = std::get_if<ConnectionDev>(&dev->state)) ready_now = c->rx.complete();
    if (auto* s = std::get_if<ServerDev>(&dev->state)) ready_now = s->accepted >= 0;
    return PTIO_OK;
  }
  if (dev->dev_class == PTIO_CLASS_LOOPBACK) {
    if (dev->mode != PTIO_MODE_READ_WRITE) return PTIO_BAD_MODE;
    ready_now = std::get<LoopbackDev>(dev->state).read_end.complete();
    return PTIO_OK;
  }
  return PTIO_UNSUPPORTED;
}

// The descriptors of one wait and what poll said about them.
class PollSet {
 public:
  void add(int fd) {
    if (fd >= 0) fds_.push_back(pollfd{fd, POLLIN, 0});
  }
  int wait(int timeout_ms) {
    const int n = ::poll(fds_.data(), fds_.size(), timeout_ms);
    if (n > 0) {
      for (const auto& p : fds_) {
        if (p.revents != 0) readable_.emplace(p.fd, p.revents);
      }
    }
    return n;
  }
  // Readable, hung up or failed: a read will tell which.
  bool readable(int fd) const { return readable_.count(fd) != 0; }

 private:
  std::vector<pollfd> fds_;
  std::unordered_map<int, short> readable_;
};

void add_descriptors(PTio_device& dev, PollSet& set, const std::unordered_set<int>& paused) {
  struct Visitor {
    PollSet& set;
    const std::unordered_set<int>& paused;
    void listening(int fd) const {
      if (paused.count(fd) == 0) set.add(fd);
    }
    void operator()(const ConnectionDev& c) const { set.add(c.rx.fd); }
    void operator()(const RawDev& r) const { set.add(r.fd); }
    void operator()(const ListenerDev& l) const {
      listening(l.fd);
      for (const auto& c : l.conns) set.add(c.fd);
    }
    void operator()(const ServerDev& s) const { listening(s.fd); }
    void operator()(const LoopbackDev& l) const { set.add(l.read_end.fd); }
  };
  std::visit(Visitor{set, paused}, dev.state);
}

enum class Outcome { kNotReady, kReady, kClosed, kNoMemory };

// Reads what arrived on one stream connection of a handle of its own.
Outcome read_connection(RxState& rx, const PollSet& set) {
  if (!set.readable(rx.fd)) return Outcome::kNotReady;
  const Receive r = receive_frame(rx);
  SendQueuedData();
  switch (r) {
    case Receive::kComplete:
      return Outcome::kReady;
    case Receive::kClosed:
      return Outcome::kClosed;
    case Receive::kNoMemory:
      return Outcome::kNoMemory;
    case Receive::kPartial:
      break;
  }
  return Outcome::kNotReady;
}

// Accepts a new connection if one is pending, then reads every readable connection;
// complete messages join the waiting list, closed connections are dropped.
Outcome read_listener(ListenerDev& l, const PollSet& set, std::unordered_set<int>& paused) {
  if (set.readable(l.fd) && accept_into_listener(l) == AcceptResult::kFailed) paused.insert(l.fd);
  for (std::size_t i = 0; i < l.conns.size();) {
    RxState& rx = l.conns[i];
    if (!set.readable(rx.fd)) {
      ++i;
      continue;
    }
    const Receive r = receive_frame(rx);
    SendQueuedData();
    if (r == Receive::kNoMemory) return Outcome::kNoMemory;
    if (r == Receive::kClosed) {
      release_fd(rx.fd);
      l.conns.erase(l.conns.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    if (r == Receive::kComplete) l.waiting.push_back(rx.take());
    ++i;
  }
  return l.waiting.empty() ? Outcome::kNotReady : Outcome::kReady;
}

Outcome examine(PTio_device& dev, const PollSet& set, std::unordered_set<int>& paused) {
  struct Visitor {
    const PollSet& set;
    std::unordered_set<int>& paused;
    Outcome operator()(ConnectionDev& c) const { return read_connection(c.rx, set); }
    Outcome operator()(LoopbackDev& l) const { return read_connection(l.read_end, set); }
    Outcome operator()(RawDev& r) const {
      return set.readable(r.fd) ? Outcome::kReady : Outcome::kNotReady;
    }
    Outcome operator()(ServerDev& s) const {
      if (!set.readable(s.fd)) return Outcome::kNotReady;
      const AcceptResult a = accept_into_server(s);
      if (a == AcceptResult::kFailed) paused.insert(s.fd);
      return a == AcceptResult::kAccepted ? Outcome::kReady : Outcome::kNotReady;
    }
    Outcome operator()(ListenerDev& l) const { return read_listener(l, set, paused); }
  };
  return std::visit(Visitor{set, paused}, dev.state);
}

void store(PTio_device** ready, PTio_device* value) {
  if (ready != nullptr) *ready = value;
}

// Examines the handles in order after a wait that found data; the result of the
// call when one of them is ready (or failed), nothing when the wait goes on.
std::optional<unsigned> examine_all(std::span<PTio_device* const> handles, const PollSet& set,
                                    std::unordered_set<int>& paused, PTio_device** ready) {
  for (PTio_device* h : handles) {
    switch (examine(*h, set, paused)) {
      case Outcome::kNotReady:
        continue;
      case Outcome::kReady:
        store(ready, h);
        return PTIO_OK;
      case Outcome::kNoMemory:
        return PTIO_NO_MEMORY;
      case Outcome::kClosed:
        destroy_device(h);
        store(ready, h);
        return PTIO_PEER_CLOSED;
    }
  }
  return std::nullopt;
}

// A time-out served in waits of one second; -1 is no limit.
class WaitBudget {
 public:
  explicit WaitBudget(int timeout) : unlimited_(timeout == -1), left_(timeout) {}
  // After a failed accept even an unlimited wait is cut to one second.
  int next_wait_ms(bool throttled) const {
    if (unlimited_) return throttled ? kOneSecondMs : -1;
    return left_ > 0 ? kOneSecondMs : 0;
  }
  // Spends one wait; false when nothing was left of the time-out.
  bool spend() {
    if (unlimited_) return true;
    if (left_ <= 0) return false;
    --left_;
    return true;
  }

 private:
  bool unlimited_;
  long left_;
};

}  // namespace

unsigned wait_for_input(int timeout, std::span<PTio_device* const> handles, PTio_device** ready) {
  SendQueuedData();
  if (handles.empty()) {
    store(ready, nullptr);
    return PTIO_OK;
  }
  for (PTio_device* h : handles) {
    bool ready_now = false;
    if (const unsigned r = check_handle(h, ready_now); r != PTIO_OK) return r;
    if (ready_now) {
      store(ready, h);
      return PTIO_OK;
    }
  }
  if (timeout < -1) return PTIO_WAIT_FAILED;
  WaitBudget budget(timeout);
  std::unordered_set<int> paused;  // listening sockets left out of the next wait
  for (;;) {
    PollSet set;
    for (PTio_device* h : handles) add_descriptors(*h, set, paused);
    const int n = set.wait(budget.next_wait_ms(!paused.empty()));
    paused.clear();
    if (n < 0) {
      const int err = errno;
      std::perror("Select");
      return err == EINTR ? PTIO_INTERRUPTED : PTIO_WAIT_FAILED;
    }
    if (n == 0) {
      SendQueuedData();
    } else if (const auto result = examine_all(handles, set, paused, ready)) {
      return *result;
    }
    if (!budget.spend()) {
      store(ready, nullptr);
      return PTIO_NOTHING;
    }
  }
}

}  // namespace parlane::ptio

extern "C" {

unsigned PTio_select_array(int timeout, PTio_device** ready, int count, PTio_device** handles) {
  try {
    const std::size_t n = (count > 0 && handles != nullptr) ? static_cast<std::size_t>(count) : 0;
    return parlane::ptio::wait_for_input(timeout, std::span<PTio_device* const>(handles, n), ready);
  } catch (const std::bad_alloc&) {
    return PTIO_NO_MEMORY;
  }
}

unsigned PTio_select(int timeout, PTio_device** ready, int count, ...) {
  try {
    std::vector<PTio_device*> handles;
    handles.reserve(count > 0 ? static_cast<std::size_t>(count) : 0);  // no throw below
    va_list args;
    va_start(args, count);
    for (int i = 0; i < count; ++i) handles.push_back(va_arg(args, PTio_device*));
    va_end(args);
    return parlane::ptio::wait_for_input(timeout, handles, ready);
  } catch (const std::bad_alloc&) {
    return PTIO_NO_MEMORY;
  }
}

}  // extern "C"
