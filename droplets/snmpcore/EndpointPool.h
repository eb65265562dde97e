// EndpointPool: the idle SNMP endpoints of the SNMP core droplet.
//
// A stack of at most eight idle endpoints: a borrower gets the one returned
// last (its socket is the most recently used), or a new one when none is
// idle; a returned endpoint goes back on the stack, or is destroyed when the
// stack is full. Nothing limits how many endpoints are out at once. Only the
// stack is under the pool lock: new endpoints are made, and surplus ones
// destroyed, outside it, so a borrower never waits for another's socket.
// A template so that the rules are tested with endpoints that count.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "Sync.h"

template <typename Endpoint>
class EndpointPool {
 public:
  static constexpr int kCapacity = 8;
  // Makes a new endpoint, or null when it cannot.
  using Factory = std::function<std::unique_ptr<Endpoint>()>;

  explicit EndpointPool(Factory factory) : factory_(std::move(factory)) {}
  EndpointPool(const EndpointPool&) = delete;
  EndpointPool& operator=(const EndpointPool&) = delete;

  // The endpoint returned last, or a new one from the factory when none is
  // idle (null when the factory fails).
  std::unique_ptr<Endpoint> Borrow() {
    {
      MutexGuard guard(lock_);
      if (idleCount_ > 0) return std::move(idle_[--idleCount_]);
    }
    return factory_();
  }

  // Takes an endpoint back. Returns false (and destroys it, outside the
  // lock) when all slots are full. A null endpoint is refused.
  bool Return(std::unique_ptr<Endpoint> endpoint) {
    if (!endpoint) return false;
    {
      MutexGuard guard(lock_);
      if (idleCount_ < kCapacity) {
        idle_[idleCount_++] = std::move(endpoint);
        return true;
      }
    }
    return false;
  }

  int IdleCount() {
    MutexGuard guard(lock_);
    return idleCount_;
  }

  // Destroys every idle endpoint.
  void Clear() {
    std::vector<std::unique_ptr<Endpoint>> idle;
    {
      MutexGuard guard(lock_);
      for (int i = 0; i < idleCount_; ++i) idle.push_back(std::move(idle_[i]));
      idleCount_ = 0;
    }
  }

 private:
  Factory factory_;
  MutexSemaphore lock_;  // the pool lock: guards idle_ and idleCount_
  std::array<std::unique_ptr<Endpoint>, kCapacity> idle_;
  int idleCount_ = 0;
};
