/*
 * The dispatcher's loop: init_dispatcher opens the two external links, dispatch
 * serves the queues one message per queue per turn, fires timers while the backlog
 * allows, and otherwise waits on the two external listeners.
 *
 * Timers are held back while more than 15 messages are queued, so a burst of work
 * is drained before periodic jobs add to it.  While they are held back and no queue
 * has work (the backlog sits in queues without a handler), the wait ignores the
 * timers: waiting for a due timer that cannot fire would only spin.
 * Handlers own the payload they are given; the dispatcher touches no queue after
 * calling a handler, which may open or close links (and so free queues).
 */
#include <algorithm>
#include <cstdio>
#include <string>

#include "dispatcher_impl.h"
#include "stack_host.h"
#include "stack_report.h"

#pragma weak sess_process_message

extern "C" {
volatile int Kill_Stack = 0;
unsigned int ext_msgs_to_session_counter = 0;
unsigned int ext_msgs_to_mib_counter = 0;
}

namespace parlane::stack {
namespace {

// Wait results after which the loop carries on (besides time-out and interruption).
constexpr unsigned kWaitNoResources = 982;
constexpr unsigned kWaitNoBuffers = 987;

constexpr const char* kTransportRole = "TRANSPORT";
constexpr const char* kMibRole = "MIBNAME";

bool timers_enabled() { return dispatcher().queued <= MB_TIMER_BACKLOG; }

// Checks the queues against the kept count; reports queues that hold messages no
// handler will ever take.  Only while dispatcher tracing is on.
void verify_queues() {
  auto& d = dispatcher();
  std::size_t total = 0;
  for (const auto& q : d.queues) {
    total += q->messages.size();
    if (q->handler == nullptr && !q->messages.empty()) {
      report(kErrQueueWithoutHandler, probe(kModDispatch, 1),
             {q->name, std::to_string(q->messages.size())});
    }
  }
  if (total != d.queued) {
    report(kErrCountIsOff, probe(kModDispatch, 2),
           {"Count is off", std::to_string(total), std::to_string(d.queued)});
  }
}

// Hands the first message of the next queue with work to its handler.  False when
// no queue has work.
bool dispatch_one() {
  auto& d = dispatcher();
  const std::size_t n = d.queues.size();
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t i = (d.current + k) % n;
    Queue& q = *d.queues[i];
    if (q.handler == nullptr || q.messages.empty()) continue;
    QueuedMessage m = std::move(q.messages.front());
    q.messages.pop_front();
    --d.queued;
    if (m.header.type != MB_MSG_REJECT && m.header.type != MB_MSG_EXTERNAL) m.header.link = m.link;
    d.current = (i + 1) % n;
    if (Kill_Stack != 0) return true;
    const MB_Handler handler = q.handler;
    handler(&m.header, m.payload.release());
    return true;
  }
  return false;
}

enum class Step { kContinue, kStop };

// Queues a message read from one of the external listeners.  A read that fails
// for another reason than "nothing there" ends the loop with its code.
Step take_external(PTio_device* ready, unsigned& result) {
  auto& d = dispatcher();
  PTio_rdmsg in{};
  in.timeout = 0;
  const unsigned r = PTio_access(ready, PTIO_READ, &in);
  if (r == PTIO_NOTHING) return Step::kContinue;
  if (r != PTIO_OK) {
    report(r, probe(kModDispatch, 3));
    result = r;
    return Step::kStop;
  }
  MallocPtr payload(in.buffer);
  if (in.length == 0) payload.reset();
  MB_MsgHeader header{};
  header.type = MB_MSG_EXTERNAL;
  MB_SetHeaderOwner(&header, &in.sender);
  const bool from_transport = ready == d.transport_input;
  if (from_transport) {
    ++ext_msgs_to_session_counter;
  } else {
    ++ext_msgs_to_mib_counter;
  }
  const std::uint16_t link = from_transport ? d.transport_link : d.mib_link;
  if (const unsigned q = write_on_link(link, header, std::move(payload), in.length); q != 0) {
    report(kErrExternalNotQueued, probe(kModDispatch, 4),
           {from_transport ? kTransportRole : kMibRole, std::to_string(q)});
  }
  return Step::kContinue;
}

// Waits for external input (or the next timer) and queues what arrives.
Step wait_for_external(unsigned& result) {
  auto& d = dispatcher();
  const int timeout = timers_enabled() ? next_timer_pop_time() : MB_NO_TIMER;
  PTio_device* order[2] = {d.mib_input, d.transport_input};
  if (!d.mib_first) std::swap(order[0], order[1]);
  d.mib_first = !d.mib_first;
  PTio_device* ready = nullptr;
  const unsigned r = PTio_select_array(timeout, &ready, 2, order);
  switch (r) {
    case PTIO_OK:
      break;
    case PTIO_NOTHING:
    case PTIO_INTERRUPTED:
      return Step::kContinue;
    case PTIO_NO_MEMORY:
    case kWaitNoResources:
    case kWaitNoBuffers:
      report(r, probe(kModDispatch, 5));
      return Step::kContinue;
    default:
      report(r, probe(kModDispatch, 6));
      result = r;
      return Step::kStop;
  }
  if (ready == nullptr) return Step::kContinue;
  return take_external(ready, result);
}

unsigned start_dispatcher(const char* mib_port, const char* transport_port) {
  auto& d = dispatcher();
  LinkRow* external[2] = {nullptr, nullptr};
  std::size_t found = 0;
  for (auto& row : d.rows) {
    if (row.kind == kExternalKind && found < 2) external[found++] = &row;
  }
  if (found < 2) {
    report(kErrTooFewExternalRows, probe(kModDispatch, 7));
    return MB_NO_HANDLER;
  }
  if (sess_process_message == nullptr) {
    report(MB_NO_HANDLER, probe(kModDispatch, 14),
           {"the host program supplies no sess_process_message"});
    return MB_NO_HANDLER;
  }
  external[0]->source = mib_port != nullptr ? mib_port : "";
  external[1]->source = transport_port != nullptr ? transport_port : "";
  unsigned short transport_link = 0;
  if (const unsigned r = MB_GetLink(&transport_link, MB_COMP_EXTERNAL_TRANSPORT, MB_COMP_SESSION);
      r != 0) {
    report(MB_LISTENER_FAILED, probe(kModDispatch, 8), {kTransportRole});
    return r;
  }
  unsigned short mib_link = 0;
  if (const unsigned r = MB_GetLink(&mib_link, MB_COMP_EXTERNAL_MIB, MB_COMP_MIB); r != 0) {
    report(MB_LISTENER_FAILED, probe(kModDispatch, 9), {kMibRole});
    return r;
  }
  d.transport_link = transport_link;
  d.mib_link = mib_link;
  d.transport_input = find_link(transport_link)->transport;
  d.mib_input = find_link(mib_link)->transport;
  d.current = 0;
  d.mib_first = true;
  return 0;
}

unsigned run_loop() {
  unsigned result = 0;
  while (Kill_Stack == 0) {
    if (timers_enabled() && check_timers() != 0) continue;
    if (dispatcher_tracing()) verify_queues();
    if (dispatch_one()) continue;
    if (!timers_enabled()) {
      report(kErrTimersHeldBack, probe(kModDispatch, 10),
             {"Timers held back", std::to_string(dispatcher().queued)});
    }
    if (wait_for_external(result) == Step::kStop) return result;
  }
  return 0;
}

// Dumps, as traces of the dispatcher whether or not tracing is on.
int trace_queues() {
  for (const auto& q : dispatcher().queues) {
    char line[160];
    std::snprintf(line, sizeof line, "Queue %2hi: %-10s %p %s", static_cast<short>(q->id),
                  q->name.c_str(), reinterpret_cast<void*>(q->handler), q->handler_name.c_str());
    trace(probe(kModDispatch, 11), {line});
    for (const auto& m : q->messages) {
      // At most 10 payload bytes, and never past the payload's end.
      const int shown = m.payload ? static_cast<int>(std::min(m.header.length, 10u)) : 0;
      std::snprintf(line, sizeof line, "Entry %2hi: %.*s\n", static_cast<short>(m.link), shown,
                    m.payload ? m.payload.get() : "");
      trace(probe(kModDispatch, 12), {line});
    }
  }
  return 0;
}

int trace_links() {
  for (const auto& l : dispatcher().links) {
    char line[160];
    std::snprintf(line, sizeof line, "Link %2hi %2hi %2hi: %-10s %p %s", static_cast<short>(l->id),
                  static_cast<short>(l->source->id), static_cast<short>(l->dest->id),
                  l->dest->name.c_str(), reinterpret_cast<void*>(l->dest->handler),
                  l->dest->handler_name.c_str());
    trace(probe(kModDispatch, 13), {line});
  }
  return 0;
}

}  // namespace
}  // namespace parlane::stack

using namespace parlane::stack;

extern "C" {

unsigned init_dispatcher(const char* mib_port, const char* transport_port) {
  return guarded([&] { return start_dispatcher(mib_port, transport_port); });
}

unsigned dispatch(void) {
  return guarded([] { return run_loop(); });
}

void dump_queues(void) {
  guarded([] { return trace_queues(); }, 0);
}

void dump_links(void) {
  guarded([] { return trace_links(); }, 0);
}

}  // extern "C"
