/*
 * Reporting for the stack runtime through the library's message facility.
 *
 * One rule for every report: a code below 43 is a message (pt_msg, its items as
 * string arguments), 43 and above an error (pt_error, its items hex-dumped).  Traces
 * of the dispatcher go out under category 8 and only while it is switched on.
 * Probe identifiers name the source module (table entries 200.., printed "MOD200"..)
 * and the report site within it.
 */
#ifndef PARLANE_STACK_REPORT_H
#define PARLANE_STACK_REPORT_H

#include <initializer_list>
#include <new>
#include <string_view>
#include <utility>

#include "pt_msg.h"

namespace parlane::stack {

// Source-module entries of the probe table used by the stack runtime.
inline constexpr int kModLinks = 200;
inline constexpr int kModTimers = 201;
inline constexpr int kModDispatch = 202;

// Error numbers of the dispatcher's own reports (texts in the error file).
inline constexpr unsigned kErrTooFewExternalRows = 480;
inline constexpr unsigned kErrMessageDiscarded = 481;  // "Discarding message in free_q"
inline constexpr unsigned kErrCountIsOff = 483;
inline constexpr unsigned kErrQueueWithoutHandler = 484;
inline constexpr unsigned kErrTimersHeldBack = 485;
inline constexpr unsigned kErrTimerNotWritten = 486;
inline constexpr unsigned kErrExternalNotQueued = 488;

constexpr int probe(int module, int site) { return PT_PROBE(module, site); }

void report(unsigned code, int probe_id, std::initializer_list<std::string_view> items = {});

bool dispatcher_tracing();
// A dispatcher trace record (callers test dispatcher_tracing() first, except dumps).
void trace(int probe_id, std::initializer_list<std::string_view> items);

// Runs the body of a C entry point: running out of memory becomes `on_no_memory`
// (code 7 by default) instead of an exception crossing into C callers.
template <class Fn, class R = decltype(std::declval<Fn>()())>
R guarded(Fn&& body, R on_no_memory = R(7)) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return on_no_memory;
  }
}

}  // namespace parlane::stack

#endif
