/*
 * Timers of the dispatcher: a message to write on a link once its due time (whole
 * seconds since the epoch) has come.
 *
 * One list ordered by due time; a new timer goes before the first one due at the
 * same time or later, so timers due together fire last set, first fired.  A timer
 * keeps its own copy of the payload until it fires.  Cost: O(n) insertion, which
 * suits the handful of timers the stack's components keep.
 */
#include <algorithm>
#include <climits>
#include <new>
#include <string>

#include "dispatcher_impl.h"
#include "stack_report.h"

namespace parlane::stack {
namespace {

unsigned add_timer(int delay, unsigned short link_id, const MB_MsgHeader* header, unsigned length,
                   const char* data) {
  Timer t;
  unsigned code = 0;
  if (!copy_payload(data, length, t.payload, code)) return code;
  t.due = time_now() + std::max(delay, 0);
  t.link = link_id;
  t.header = header != nullptr ? *header : MB_MsgHeader{};
  t.length = length;
  auto& timers = dispatcher().timers;
  const auto at = std::find_if(timers.begin(), timers.end(),
                               [&](const Timer& other) { return other.due >= t.due; });
  timers.insert(at, std::move(t));
  return 0;
}

int fire_due_timer() {
  auto& timers = dispatcher().timers;
  if (timers.empty() || timers.front().due > time_now()) return 0;
  Timer t = std::move(timers.front());
  timers.pop_front();
  const unsigned r = write_on_link(t.link, t.header, std::move(t.payload), t.length);
  if (r != 0) {
    report(kErrTimerNotWritten, probe(kModTimers, 1), {std::to_string(t.link), std::to_string(r)});
  }
  return 1;
}

}  // namespace
}  // namespace parlane::stack

using namespace parlane::stack;

extern "C" {

unsigned set_timer(int delay, unsigned short link_id, MB_MsgHeader* header, unsigned length,
                   const char* data) {
  return guarded([&] { return add_timer(delay, link_id, header, length, data); });
}

int check_timers(void) {
  // Memory can only run out in the report, after the timer has been taken.
  return guarded([] { return fire_due_timer(); }, 1);
}

int next_timer_pop_time(void) {
  const auto& timers = dispatcher().timers;
  if (timers.empty()) return MB_NO_TIMER;
  const long wait = timers.front().due - time_now();
  return static_cast<int>(std::clamp<long>(wait, 0, MB_NO_TIMER));
}

}  // extern "C"
