/*
 * Connection bookkeeping shared by every MIB API call (see connection.h).
 * The registry of live connections is process-wide like the transport layer's own
 * tables, and like them it is used from one thread.
 */
#include "connection.h"

#include <climits>
#include <cstring>
#include <unordered_set>

#include "mibsupport.h"
#include "pt_msg.h"

namespace parlane::mibapi {
namespace {

// Created on first use; membership in this set, not the magic field alone, is what makes a pointer
// count as a live connection.
std::unordered_set<MibConnection*>& registry() {
  static std::unordered_set<MibConnection*> live;
  return live;
}

}  // namespace

void register_connection(MibConnection* c) { registry().insert(c); }

// Erasing first means a later live_connection on this pointer fails the registry lookup and
// short-circuits before it would read the magic of freed memory.
void destroy_connection(MibConnection* c) {
  registry().erase(c);
  c->magic = kMagicFreed;
  delete c;
}

MibConnection* live_connection(MibConnection* c) {
  if (c == nullptr || registry().count(c) == 0 || c->magic != kMagicValid) return nullptr;
  return c;
}

unsigned fail(unsigned code, int module, int site) {
  pt_error(static_cast<int>(code), PT_PROBE(module, site), 0);
  return code;
}

// The search for a free slot starts one past the last reserved identifier, e.g. lastInvokeId 5
// asks for 6. Any nonzero answer from ReserveInvoke becomes MIBAPI_NO_FREE_INVOKE, and
// lastInvokeId is left unchanged.
unsigned reserve_invoke(MibConnection& c, std::uint32_t& id) {
  int reserved = 0;
  const int wanted = c.lastInvokeId + 1;
  if (ReserveInvoke(c.invokeBitmap.data(), c.invokeTableSize, wanted, &reserved) != 0) {
    return MIBAPI_NO_FREE_INVOKE;
  }
  c.lastInvokeId = reserved;
  id = static_cast<std::uint32_t>(reserved);
  return MIBAPI_OK;
}

// Identifiers at or beyond the table size are ignored, so an identifier this side never reserved
// cannot reach past the bitmap.
void clear_invoke(MibConnection& c, std::uint32_t id) {
  if (id < static_cast<std::uint32_t>(c.invokeTableSize)) {
    ClearInvoke(c.invokeBitmap.data(), c.invokeTableSize, static_cast<int>(id));
  }
}

unsigned send_bytes(MibConnection& c, const std::vector<char>& bytes) {
  PTio_wrmsg w{static_cast<unsigned>(bytes.size()), bytes.data()};
  c.lastStatus = PTio_access(c.toMib.get(), PTIO_WRITE, &w);
  return c.lastStatus;
}

unsigned send(MibConnection& c, OutMessage& m) {
  m.stamp(c.connectionId);
  return send_bytes(c, m.bytes());
}

// A negative timeout makes end_ equal to now, but end_ is then never consulted, because next_wait
// and expired test unlimited_ first.
Deadline::Deadline(int timeout, int chunk)
    : unlimited_(timeout < 0), chunk_(chunk), end_(Clock::now() + std::chrono::seconds(timeout < 0 ? 0 : timeout)) {}

// Whole seconds are truncated: 10.7 s left gives 10, and 0.4 s left gives 0, which makes the next
// wait a poll.
int Deadline::next_wait() const {
  if (unlimited_) return chunk_;
  const auto left = std::chrono::duration_cast<std::chrono::seconds>(end_ - Clock::now()).count();
  if (left <= 0) return 0;
  return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

bool Deadline::expired() const { return !unlimited_ && Clock::now() >= end_; }

bool mib_alive(const MibConnection& c) { return PTio_task_active(&c.mibOwner) != 0; }

// Each pass swaps which own handle is offered to PTio_select first, so a busy handle cannot keep
// the other from being read. The ready handle is then read with timeout 0.
unsigned receive_next(MibConnection& c, const Deadline& d, InMessage& out) {
  for (;;) {
    PTio_device* first = c.variant2First ? c.fromMibVariant2.get() : c.fromMib.get();
    PTio_device* second = c.variant2First ? c.fromMib.get() : c.fromMibVariant2.get();
    c.variant2First = !c.variant2First;
    PTio_device* ready = nullptr;
    unsigned r = PTio_select(d.next_wait(), &ready, 2, first, second);
    c.lastStatus = r;
    if (r == PTIO_OK && ready != nullptr) {
      PTio_rdmsg rd{};
      rd.timeout = 0;
      r = PTio_access(ready, PTIO_READ, &rd);
      c.lastStatus = r;
      if (r == PTIO_OK) {
        out.bytes.reset(rd.buffer);
        out.length = rd.length;
        return PTIO_OK;
      }
    }
    // Nothing ready, nothing read or an interrupted wait falls through to the deadline checks; any
    // other transport code ends the wait at once.
    if (r != PTIO_OK && r != PTIO_NOTHING && r != PTIO_INTERRUPTED) return r;
    // Without a limit the loop keeps waiting chunk after chunk for as long as the MIB's owner task
    // is active.
    if (d.unlimited()) {
      if (!mib_alive(c)) return MIBAPI_MIB_UNREACHABLE;
      continue;
    }
    if (d.expired()) return PTIO_NOTHING;
  }
}

namespace {
// A fixed overhead is added per message, so a 100-byte message counts as 164 against
// kMaxPendingBytes.
std::size_t pending_cost(const InMessage& m) { return m.length + kPendingOverhead; }

bool room_for(MibConnection& c, const InMessage& m) {
  if (c.pendingBytes + pending_cost(m) <= kMaxPendingBytes) return true;
  fail(MIBAPI_NO_MEMORY, kModReceive, 1);  // dropped: the queue is full
  return false;
}
}  // namespace

void queue_pending(MibConnection& c, InMessage&& m) {
  if (!room_for(c, m)) return;
  c.pendingBytes += pending_cost(m);
  c.pending.push_back(std::move(m));
}

// There is no room check here, so a message that was taken out always goes back, even if
// pendingBytes then exceeds the limit.
void requeue_pending_front(MibConnection& c, InMessage&& m) {
  c.pendingBytes += pending_cost(m);  // it was counted before; it must fit again
  c.pending.push_front(std::move(m));
}

// The queue must not be empty, since front() on an empty deque is undefined; callers test pending
// first.
InMessage take_pending(MibConnection& c) {
  InMessage m = std::move(c.pending.front());
  c.pending.pop_front();
  c.pendingBytes -= pending_cost(m);
  return m;
}

unsigned error_result(const MessageView& v) {
  const auto code = service_error_code(v.text);
  if (!code || *code == 0) return MIBAPI_UNEXPECTED_REPLY;
  return *code;
}

namespace {
bool contains(std::initializer_list<int> set, int v) {
  for (const int x : set) {
    if (x == v) return true;
  }
  return false;
}

bool is_reply_to(const InMessage& m, std::uint32_t id) {
  return m.has_header() && m.bytes.get()[2] == 1 && get_u32(m.bytes.get() + kOffInvoke) == id;
}
}  // namespace

// A time-out returns before release(), so the identifier stays reserved.
unsigned await_reply(MibConnection& c, const Deadline& d, std::uint32_t id,
                     std::initializer_list<int> accepted, InMessage* reply, bool release_id) {
  const auto release = [&] {
    if (release_id) clear_invoke(c, id);
  };
  for (;;) {
    InMessage m;
    const unsigned r = receive_next(c, d, m);
    if (r == PTIO_NOTHING) return r;
    if (r != PTIO_OK) {
      release();
      return r;
    }
    // A reply is matched by a full header, a response byte of 1 and the same invoke identifier.
    if (is_reply_to(m, id)) {
      release();
      const auto v = view_message(m, c.idLength);
      if (!v) return fail(MIBAPI_TOO_SHORT, kModRequests, 1);
      if (v->type == MIB_MSG_CMIP_RESPONSE) settle_handler_entry(c, id);
      unsigned code = MIBAPI_UNEXPECTED_REPLY;
      if (contains(accepted, v->type)) code = MIBAPI_OK;
      else if (v->type == MIB_MSG_ERROR) code = error_result(*v);
      // The reply is handed over whatever code was chosen, so a caller can also inspect an error
      // or an unexpected type.
      if (reply != nullptr) *reply = std::move(m);
      return code;
    }
    // The disconnect is queued before the wait ends, so later receives still see it.
    const bool disconnect = m.first_byte() == MIB_MSG_DISCONNECT && m.has_header();
    queue_pending(c, std::move(m));
    if (disconnect) {
      release();
      return fail(MIBAPI_MIB_UNREACHABLE, kModRequests, 2);
    }
  }
}

HandlerEntry* find_handler_entry(MibConnection& c, std::uint32_t invoke) {
  for (auto& e : c.handlers) {
    if (e.used && e.invoke == invoke) return &e;
  }
  return nullptr;
}

// Resetting to a default entry clears used, which frees the slot for find_handler_entry.
void settle_handler_entry(MibConnection& c, std::uint32_t invoke) {
  if (HandlerEntry* e = find_handler_entry(c, invoke)) *e = HandlerEntry{};
}

// The size needed is the capacity field plus the message plus a terminating NUL; a 40-byte message
// with a 4-byte unsigned needs 45. When the buffer is too small, *message and *text_part are left
// untouched.
unsigned hand_out(const InMessage& m, const MessageView& v, MIBMessage** message,
                  char** text_part) {
  const std::size_t need = sizeof(unsigned int) + m.length + 1;
  MIBMessage* out = *message;
  if (out != nullptr) {
    if (out->capacity < need) return MIBAPI_NO_MEMORY;
  } else {
    out = static_cast<MIBMessage*>(std::malloc(need));
    if (out == nullptr) return MIBAPI_NO_MEMORY;
    out->capacity = static_cast<unsigned int>(need);
  }
  char* start = reinterpret_cast<char*>(&out->header);
  std::memcpy(start, m.bytes.get(), m.length);
  start[m.length] = '\0';
  *message = out;
  *text_part = v.has_text ? start + v.text_offset : nullptr;
  return MIBAPI_OK;
}

}  // namespace parlane::mibapi
