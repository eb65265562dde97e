// TrapListener: one trap listener that the proxy keeps for a client: a UDP
// socket on the port the client asked for, a thread that receives SNMPv1
// traps and SNMPv2c snmpV2-traps and inform-requests on it, decodes them with
// SNMPMessage and queues them as records of name/value pairs, ready to be
// written as a reply. Each inform is answered with its response, sent to its
// sender from the address it was sent to (RFC 3416).
//
// The queue holds at most kMaxQueued traps; when a client does not collect
// them, the oldest is dropped for each new one. Datagrams that are no trap or
// inform, and version 2c notifications whose first two bindings are not
// sysUpTime.0 and snmpTrapOID.0, are dropped (an inform then unanswered).
// Stop ends the waits and the receiving; destroying the listener also joins
// its thread and closes the socket.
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

// One trap. Version 1: "enterprise", "agent-addr", "generic-trap",
// "specific-trap", "time-stamp"; version 2c (snmpV2-trap or inform):
// "snmpTrapOID", "sysUpTime"; then one pair per other variable binding
// (symbolic name, value).
using TrapRecord = std::vector<std::pair<std::string, std::string>>;

// The record of a decoded message: a v1 trap (its first five variables are
// the trap fields, the rest its bindings), or a v2c snmpV2-trap or inform
// (its first two bindings sysUpTime.0 and snmpTrapOID.0 give the two
// fields). The trap identifiers (enterprise, snmpTrapOID) are numeric, the
// agent address dotted, time-stamp and sysUpTime shown as time ticks; every
// other value as a batch get shows it. nullopt for any other message.
std::optional<TrapRecord> RecordOfTrap(SNMPMessage& message, const OIDTree& tree);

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
  // Every queued trap, oldest first, without waiting; the queue is empty
  // afterwards.
  std::vector<TrapRecord> TakeAll();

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
