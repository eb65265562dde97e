// TrapListener: one trap listener that the proxy keeps for a client: a UDP
// socket on the port the client asked for, a thread that receives SNMPv1
// traps on it, decodes them with SNMPMessage and queues them as records of
// name/value pairs, ready to be written as a reply.
//
// The queue holds at most kMaxQueued traps; when a client does not collect
// them, the oldest is dropped for each new one. Datagrams that are not SNMPv1
// traps are dropped. Stop ends the waits and the receiving; destroying the
// listener also joins its thread and closes the socket.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class OIDTree;
class SNMPMessage;

// One trap: "enterprise", "agent-addr", "generic-trap", "specific-trap",
// "time-stamp", then one pair per variable binding (symbolic name, value).
using TrapRecord = std::vector<std::pair<std::string, std::string>>;

// The record of a decoded trap message (its first five variables are the
// trap fields, the rest its bindings). The agent address is shown dotted;
// every other value as a batch get shows it.
TrapRecord RecordOfTrap(SNMPMessage& message, const OIDTree& tree);

class TrapListener {
 public:
  static constexpr size_t kMaxQueued = 256;

  // Opens the socket on every local address and port (1..65535) and starts
  // receiving. Null with *error set when the port is invalid or taken.
  static std::unique_ptr<TrapListener> Open(int port, const OIDTree* tree, std::string* error);
  ~TrapListener();
  TrapListener(const TrapListener&) = delete;
  TrapListener& operator=(const TrapListener&) = delete;

  // Ends every wait at once and stops receiving (idempotent).
  void Stop();
  // Number of queued traps.
  int Available();
  // The oldest queued trap, waiting up to wait for one to arrive. The wait
  // is cut into short slices; it ends early with nothing when keepWaiting
  // returns false or the listener stops.
  std::optional<TrapRecord> Wait(std::chrono::milliseconds wait, const std::function<bool()>& keepWaiting);

 private:
  TrapListener(int socket, int wakeup, const OIDTree* tree);
  void Receive();
  void Queue(TrapRecord record);

  int socket_;
  int wakeup_;  // eventfd that tells the thread to stop
  const OIDTree* tree_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<TrapRecord> queue_;
  bool stopping_ = false;
  std::thread thread_;
};
