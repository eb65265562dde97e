/*
 * Reporting for the stack runtime: turns text items into the facility's calls.
 * pt_msg takes at most 8 string arguments and pt_error / pt_trace at most 9 data
 * items; extra items are dropped here rather than passed on.
 */
#include "stack_report.h"

#include <string>
#include <vector>

namespace parlane::stack {
namespace {

std::vector<pt_item> as_items(std::initializer_list<std::string_view> items) {
  std::vector<pt_item> out;
  for (std::string_view s : items) {
    if (out.size() == PT_MAX_DATA_ITEMS) break;
    out.push_back(pt_item{static_cast<int>(s.size()), s.data()});
  }
  return out;
}

}  // namespace

void report(unsigned code, int probe_id, std::initializer_list<std::string_view> items) {
  const int number = static_cast<int>(code);
  if (code > PT_LAST_MESSAGE) {
    const std::vector<pt_item> v = as_items(items);
    pt_error_items(number, probe_id, static_cast<int>(v.size()), v.data());
    return;
  }
  std::vector<std::string> args(items.begin(), items.end());
  if (args.size() > PT_MAX_MSG_ARGS) args.resize(PT_MAX_MSG_ARGS);
  const char* a[PT_MAX_MSG_ARGS] = {};
  for (std::size_t i = 0; i < args.size(); ++i) a[i] = args[i].c_str();
  pt_msg(number, probe_id, static_cast<int>(args.size()), a[0], a[1], a[2], a[3], a[4], a[5], a[6],
         a[7]);
}

bool dispatcher_tracing() { return pt_trace_enabled(PT_CAT_DISPATCHER) != 0; }

void trace(int probe_id, std::initializer_list<std::string_view> items) {
  const std::vector<pt_item> v = as_items(items);
  pt_trace_items(PT_CAT_DISPATCHER, probe_id, static_cast<int>(v.size()), v.data());
}

}  // namespace parlane::stack
