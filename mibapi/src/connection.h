/*
 * The connection record and what every MIB API call does with it: validity checks,
 * invoke identifiers, sending, waiting with a deadline, the pending queue and the
 * wait for one reply.  A connection is valid only while it is registered here, so
 * a pointer used after MIBDisconnect is refused (105) without reading freed memory.
 * The pending queue is bounded (kMaxPendingBytes); a MIB that floods an application
 * that is waiting for something else loses the excess, reported, instead of
 * exhausting the application's memory.
 */
#ifndef PARLANE_MIBAPI_CONNECTION_H
#define PARLANE_MIBAPI_CONNECTION_H

#include <chrono>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "mibapi.h"
#include "ptio.h"
#include "wire.h"

namespace parlane::mibapi {

inline constexpr std::uint16_t kMagicValid = 0x5555;
inline constexpr std::uint16_t kMagicFreed = 0xAAAA;
inline constexpr int kMinInvokeTable = 256;
inline constexpr int kMaxInvokeTable = 65536;
inline constexpr int kWaitChunk = 200;            // seconds per wait without limit
inline constexpr int kDisconnectWaitChunk = 2000;
inline constexpr std::size_t kMaxPendingBytes = 64u * 1024u * 1024u;
inline constexpr std::size_t kPendingOverhead = 64;  // counted per queued message
inline constexpr int kHandlerBlock = 10;
inline constexpr std::size_t kMaxHandlerEntries = 65536;  // invokes awaiting an answer
inline constexpr unsigned kProcessingFailure = 10;  // CMIP error result

// A transport handle that is closed with its owner.
class Transport {
 public:
  Transport() = default;
  ~Transport() { close(); }
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;
  PTio_device* get() const { return handle_; }
  PTio_device** out() { return &handle_; }
  void close() {
    if (handle_ != nullptr) PTio_close(handle_);
    handle_ = nullptr;
  }

 private:
  PTio_device* handle_ = nullptr;
};

// A CMIP invoke from the MIB that the application still has to answer.
struct HandlerEntry {
  bool used = false;
  bool api_generated = false;  // the library has answered it with an error itself
  std::uint32_t invoke = 0;
  std::string source;
  std::vector<unsigned char> oid;
};

}  // namespace parlane::mibapi

struct MibConnection {
  std::uint16_t magic = parlane::mibapi::kMagicValid;
  std::uint16_t connectionId = 0;
  int flags = 0;
  parlane::mibapi::Transport toMib;
  parlane::mibapi::Transport fromMib;
  parlane::mibapi::Transport fromMibVariant2;
  std::string portName;
  int handlerCount = 0;  // entries allocated (blocks of 10)
  std::vector<parlane::mibapi::HandlerEntry> handlers;
  int lastInvokeId = 0;
  int invokeTableSize = parlane::mibapi::kMinInvokeTable;
  std::vector<unsigned char> invokeBitmap;
  std::deque<parlane::mibapi::InMessage> pending;
  int idLength = 1;
  unsigned lastStatus = 0;

  PTio_owner mibOwner{};         // owner identifier of toMib, to see the MIB is alive
  bool handlerTable = false;     // flags bit 8
  std::size_t pendingBytes = 0;  // counted against kMaxPendingBytes
  bool variant2First = false;    // alternates the order of the two own handles
};

namespace parlane::mibapi {

// ------------------------------------------------------------------ validity
void register_connection(MibConnection* c);
// Marks the record freed and deletes it.
void destroy_connection(MibConnection* c);
// The connection when it is registered and marked valid, else null.
MibConnection* live_connection(MibConnection* c);

// ------------------------------------------------------------------ reports
// Reports code through the message facility with a probe of this library and
// returns it.  `site` numbers the report site within `module`.
unsigned fail(unsigned code, int module, int site);
inline constexpr int kModConnect = 210;
inline constexpr int kModRequests = 211;
inline constexpr int kModReceive = 212;

// Runs an entry point's body: running out of memory becomes 7, any other exception
// 8, so that none crosses into a C caller.
template <class Fn>
unsigned guarded(Fn&& body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return MIBAPI_NO_MEMORY;
  } catch (...) {
    return MIBAPI_UNEXPECTED_REPLY;
  }
}

// ------------------------------------------------------------------ invokes
// 0 and the next free identifier after the last one reserved, or 137.
unsigned reserve_invoke(MibConnection& c, std::uint32_t& id);
void clear_invoke(MibConnection& c, std::uint32_t id);

// ------------------------------------------------------------------ sending
// Stamps and sends a message to the MIB: 0 or the transport's code.
unsigned send(MibConnection& c, OutMessage& m);
unsigned send_bytes(MibConnection& c, const std::vector<char>& bytes);

// ------------------------------------------------------------------ waiting
class Deadline {
 public:
  // timeout < 0: no limit, waiting `chunk` seconds at a time.
  Deadline(int timeout, int chunk);
  bool unlimited() const { return unlimited_; }
  // Seconds for the next wait.
  int next_wait() const;
  bool expired() const;

 private:
  using Clock = std::chrono::steady_clock;
  bool unlimited_;
  int chunk_;
  Clock::time_point end_;
};

bool mib_alive(const MibConnection& c);

// The next message from either own handle: 0; 976 when the deadline passed; 104
// when waiting without limit and the MIB is gone; another transport code.
unsigned receive_next(MibConnection& c, const Deadline& d, InMessage& out);

// Appends to (or puts back at the head of) the pending queue.
void queue_pending(MibConnection& c, InMessage&& m);
void requeue_pending_front(MibConnection& c, InMessage&& m);
InMessage take_pending(MibConnection& c);

// Result code of an error message (type 3): its resultCode, 8 when it has none or
// gives 0 (an error must never read as success).
unsigned error_result(const MessageView& v);

// Waits for the reply to invoke `id` (response byte set): 0 for an accepted type, the
// result code of an error, 8 for anything else, 911 for a reply cut short; 104 when a
// disconnect arrives first; 976 on time-out (the identifier stays reserved so a late
// reply is recognised).  The identifier is released once the wait is decided.
// The reply is moved into *reply when given.
// release_id false: the identifier is not one this side reserved (a response's).
// An acknowledgement (type 2) consumed here settles the handler table's entry too.
unsigned await_reply(MibConnection& c, const Deadline& d, std::uint32_t id,
                     std::initializer_list<int> accepted, InMessage* reply = nullptr,
                     bool release_id = true);

// ------------------------------------------------------------------ handler table
// The entry of a recorded CMIP invoke, or null.
HandlerEntry* find_handler_entry(MibConnection& c, std::uint32_t invoke);
// The MIB acknowledged the answer to that invoke (a type 2 reply): the entry goes.
void settle_handler_entry(MibConnection& c, std::uint32_t invoke);

// ------------------------------------------------------------------ replies
// A received message copied into a buffer of the MIBMessage layout (allocated when
// *message is null); its text part in *text_part.  7 when the caller's buffer is too
// small (nothing copied).
unsigned hand_out(const InMessage& m, const MessageView& v, MIBMessage** message,
                  char** text_part);

}  // namespace parlane::mibapi

#endif
