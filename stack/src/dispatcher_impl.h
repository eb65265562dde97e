/*
 * Private state of the dispatcher, shared by its source files and its tests.
 *
 * Queues are kept in creation order (the dispatcher serves them round-robin from a
 * current position); links refer to their queues, which stay alive while any link
 * uses them; timers are a list ordered by due time.  The dispatcher's notion of
 * "now" goes through a replaceable clock so that timer order can be tested without
 * waiting.  All of it is process-wide and unlocked: one thread only.
 */
#ifndef PARLANE_STACK_DISPATCHER_IMPL_H
#define PARLANE_STACK_DISPATCHER_IMPL_H

#include <array>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "dispatcher.h"
#include "malloc_buffer.h"

namespace parlane::stack {

struct QueuedMessage {
  MB_MsgHeader header{};
  MallocPtr payload;       // null for a header alone
  std::uint16_t link = 0;  // link the message was sent on
};

struct Queue {
  std::string name;
  std::uint16_t id = 0;
  std::uint16_t refs = 0;  // open links that use the queue
  MB_Handler handler = nullptr;
  std::string handler_name;
  std::deque<QueuedMessage> messages;
};

struct Link {
  Queue* dest = nullptr;
  Queue* source = nullptr;
  PTio_device* transport = nullptr;  // listener of an external link
  int kind = 0;
  std::uint16_t id = 0;
};

inline constexpr int kExternalKind = 1;
inline constexpr std::size_t kLinkRows = 17;  // rows 1..16; row 0 is empty

struct LinkRow {
  std::string source;  // for external rows: the port specification
  const char* dest = nullptr;
  int kind = 0;
  MB_Handler handler = nullptr;
  const char* handler_name = nullptr;
  std::uint16_t link_id = 0;  // 0 while closed
};

struct Timer {
  long due = 0;
  std::uint16_t link = 0;
  MB_MsgHeader header{};
  unsigned length = 0;
  MallocPtr payload;
};

struct DispatcherState {
  std::array<LinkRow, kLinkRows> rows;
  std::vector<std::unique_ptr<Queue>> queues;
  std::size_t current = 0;  // index of the queue served next
  std::vector<std::unique_ptr<Link>> links;
  std::list<Timer> timers;
  std::size_t queued = 0;  // messages in all queues
  std::uint16_t last_link_id = 100;
  std::uint16_t last_queue_id = 0;
  PTio_device* mib_input = nullptr;
  PTio_device* transport_input = nullptr;
  std::uint16_t mib_link = 0;
  std::uint16_t transport_link = 0;
  bool mib_first = true;  // order of the two listeners in the next wait

  DispatcherState();
};

DispatcherState& dispatcher();

// Closes every link, frees every queue and timer and starts afresh (tests, host
// shutdown).  Messages still queued are dropped without reports.
void reset_dispatcher();

// Replaces the clock behind time_now (null restores the system clock).
using Clock = long (*)();
void set_clock(Clock clock);

Link* find_link(std::uint16_t id);
// Queues a message on a link's destination queue, taking the payload: 0, 7, 8, 487.
unsigned write_on_link(std::uint16_t link_id, MB_MsgHeader header, MallocPtr payload,
                       unsigned length);
// Appends to a queue: 0 or 7.
unsigned enqueue(Queue& q, const MB_MsgHeader& header, MallocPtr payload, std::uint16_t link);
// Copies length bytes (null for 0); false when data is missing or memory runs out,
// with the code in *code.
bool copy_payload(const char* data, unsigned length, MallocPtr& out, unsigned& code);

}  // namespace parlane::stack

#endif
