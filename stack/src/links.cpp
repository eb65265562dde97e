/*
 * Queues and links of the dispatcher: the fixed link definition table, the
 * component matrix that picks a row for a pair of components, opening and closing
 * links, and writing, accepting and rejecting messages on them.
 *
 * A link joins a source queue to a destination queue; queues are created by name
 * when the first link needs them and freed when the last link using them closes.
 * The destination's handler comes from the row.  Link identifiers come from a
 * counter that starts at 100; when it wraps it starts again at 101 and skips
 * identifiers still open, so 0 ("closed") is never handed out.
 */
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <new>
#include <string>

#include "dispatcher_impl.h"
#include "stack_host.h"
#include "stack_report.h"

// The session handler comes from the program hosting the dispatcher.  The
// reference is weak so that programs which only use the rest of the library link
// without it; init_dispatcher refuses to start when it is missing.
#pragma weak sess_process_message

namespace parlane::stack {
namespace {

// One entry of the fixed link table. The DispatcherState constructor copies each entry into a
// LinkRow. External rows have an empty source here and are given their port specification by
// start_dispatcher.
struct RowDefinition {
  const char* source;
  const char* dest;
  int kind;
  MB_Handler handler;
  const char* handler_name;
};

// Handler name shown for rows without a handler. A queue reached only through such rows keeps a
// null handler, so write_on_link refuses payloads for it (MB_NO_HANDLER) and dispatch_one never
// serves it.
constexpr const char* kNoAccessControl = "no access control";

// Rows 1..16 (row 0 is empty); external rows get their source at start-up.
const RowDefinition kRowDefinitions[kLinkRows] = {
    {"", "", 0, nullptr, ""},
    {"MBinput", "AccInpt", 0, nullptr, kNoAccessControl},
    {"MBinput", "AcfInpt", 0, ase_process_message, "ase_process_message"},
    {"RplInput", "AccInpt", 0, nullptr, kNoAccessControl},
    {"AccInpt", "MBinput", 0, mib_process_message, "mib_process_message"},
    {"AccInpt", "AcfInpt", 0, ase_process_message, "ase_process_message"},
    {"AcfInpt", "MBinput", 0, mib_process_message, "mib_process_message"},
    {"AcfInpt", "RplInput", 0, repl_process_message, "repl_process_message"},
    {"AcfInpt", "AccInpt", 0, nullptr, kNoAccessControl},
    {"AcfInpt", "SessInpt", 0, sess_process_message, "sess_process_message"},
    {"SessInpt", "AcfInpt", 0, ase_process_message, "ase_process_message"},
    {"RplInput", "AcfInpt", 0, ase_process_message, "ase_process_message"},
    {"RplInput", "MBinput", 0, mib_process_message, "mib_process_message"},
    {"", "MBinput", kExternalKind, mib_process_message, "mib_process_message"},
    {"", "SessInpt", kExternalKind, sess_process_message, "sess_process_message"},
    {"AcfInpt", "AcfInpt", 0, ase_process_message, "ase_process_message"},
    {"MBinput", "MBinput", 0, mib_process_message, "mib_process_message"},
};

// Row of the link definition table for (component, peer); 0 for none.
constexpr unsigned char kMatrix[MB_COMPONENTS][MB_COMPONENTS] = {
    /* 0 MIB          */ {16, 0, 1, 2, 0, 0, 0, 0, 0, 0, 0},
    /* 1 replication  */ {12, 0, 3, 11, 0, 0, 0, 0, 0, 0, 0},
    /* 2 access       */ {4, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0},
    /* 3 ACSE         */ {6, 7, 8, 15, 0, 0, 0, 0, 0, 0, 0},
    /* 4 presentation */ {0, 0, 0, 0, 0, 9, 0, 0, 0, 0, 0},
    /* 5 session      */ {0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0},
    /* 6              */ {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    /* 7              */ {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    /* 8              */ {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    /* 9 MIB input    */ {13, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    /* 10 transport   */ {0, 0, 0, 0, 0, 14, 0, 0, 0, 0, 0},
};

// Restart value after the counter wraps. The first identifier is also 101, because last_link_id
// starts at 100 and is incremented before use.
constexpr std::uint16_t kFirstLinkId = 101;

// Seconds from std::time. time_now reads g_clock, so tests can substitute their own clock through
// set_clock.
long system_clock() { return static_cast<long>(std::time(nullptr)); }
Clock g_clock = system_clock;

// Components outside the matrix give 0, the same as a pair without a row, so callers report
// MB_NO_LINK instead of indexing past kMatrix. Example: (3, 1) gives row 7, AcfInpt to RplInput
// with repl_process_message.
unsigned matrix_row(int component, int peer) {
  if (component < 0 || component >= MB_COMPONENTS || peer < 0 || peer >= MB_COMPONENTS) return 0;
  return kMatrix[component][peer];
}

// Names stay unique because find_or_create_queue creates a queue only after this search fails.
Queue* find_queue(const std::string& name) {
  for (auto& q : dispatcher().queues) {
    if (q->name == name) return q.get();
  }
  return nullptr;
}

// Wraps from 65535 to 1, so a queue id is never 0. Unlike link ids, it does not skip ids still in
// use.
std::uint16_t next_queue_id() {
  auto& d = dispatcher();
  if (++d.last_queue_id == 0) d.last_queue_id = 1;
  return d.last_queue_id;
}

// A new queue has a null handler and the name "none" until open_link sets both from the row.
// References stay valid when the vector grows, because it holds unique_ptrs. push_back can throw
// bad_alloc, which open_link catches.
Queue& find_or_create_queue(const std::string& name) {
  if (Queue* q = find_queue(name)) return *q;
  auto q = std::make_unique<Queue>();
  q->name = name;
  q->id = next_queue_id();
  q->handler_name = "none";
  auto& queues = dispatcher().queues;
  queues.push_back(std::move(q));
  return *queues.back();
}

// Lets open_link reuse an existing link for the same pair instead of adding a second one.
Link* find_link_between(const Queue* dest, const Queue* source) {
  for (auto& l : dispatcher().links) {
    if (l->dest == dest && l->source == source) return l.get();
  }
  return nullptr;
}

// Pre-increment. A wrap to 0 restarts at 101, and the loop steps past identifiers still open.
// Example: 65535 becomes 0, then 101; if link 101 is open, the result is 102.
std::uint16_t next_link_id() {
  auto& d = dispatcher();
  do {
    if (++d.last_link_id == 0) d.last_link_id = kFirstLinkId;
  } while (find_link(d.last_link_id) != nullptr);
  return d.last_link_id;
}

// Frees the queue at index i with its messages, each one reported.
void free_queue(std::size_t i) {
  // Each discarded message is reported with its raw header bytes.
  auto& d = dispatcher();
  Queue& q = *d.queues[i];
  for (const QueuedMessage& m : q.messages) {
    const auto* h = reinterpret_cast<const char*>(&m.header);
    report(kErrMessageDiscarded, probe(kModLinks, 1),
           {"Discarding message in free_q", q.name, std::string_view(h, sizeof m.header)});
  }
  // Keeps the total that timers_enabled and verify_queues rely on equal to the sum of the queue
  // sizes.
  d.queued -= q.messages.size();
  d.queues.erase(d.queues.begin() + static_cast<std::ptrdiff_t>(i));
  // Keeps the same queue next in the round-robin. Example: with queues A, B, C and current 2 (C),
  // erasing A makes current 1, which is still C.
  if (i < d.current) --d.current;
  // Removing the last queue while it was current wraps the round-robin to the front.
  if (d.current >= d.queues.size()) d.current = 0;
}

// refs never goes below 0. A self-link (rows 15 and 16, such as AcfInpt to AcfInpt) counts its one
// queue twice on open and drops it twice on close.
void drop_reference(Queue* q) {
  if (q->refs > 0) --q->refs;
  if (q->refs >= 1) return;
  auto& queues = dispatcher().queues;
  for (std::size_t i = 0; i < queues.size(); ++i) {
    if (queues[i].get() == q) {
      free_queue(i);
      return;
    }
  }
}

// Frees queues that a failed open created and no link uses.
void drop_unused_queues() {
  // Walks backwards so that erasing index i does not shift the entries still to be visited. Only
  // queues with no links and no messages, which are those the failed open just created, are freed.
  auto& queues = dispatcher().queues;
  for (std::size_t i = queues.size(); i-- > 0;) {
    if (queues[i]->refs == 0 && queues[i]->messages.empty()) free_queue(i);
  }
}

// Callers of MB_GetLink may pass a null output pointer.
void store_id(unsigned short* out, std::uint16_t id) {
  if (out != nullptr) *out = id;
}

// Opens the link of a row: queues found or created, a listener for an external row.
unsigned open_link(LinkRow& row, std::uint16_t& id) {
  // When both queues exist and a link already joins them, the row takes that link's identifier and
  // nothing new is created.
  Queue* source = find_queue(row.source);
  Queue* dest = find_queue(row.dest);
  if (source != nullptr && dest != nullptr) {
    if (Link* existing = find_link_between(dest, source)) {
      id = row.link_id = existing->id;
      return 0;
    }
  }
  // For an external row, the listener is opened on the row's port specification before any queue
  // changes, so a failure here leaves nothing to undo.
  PTio_device* listener = nullptr;
  if (row.kind == kExternalKind) {
    const unsigned r =
        PTio_open(PTIO_CLASS_SOCKET, row.source.c_str(), nullptr, PTIO_MODE_LISTENER, 0, &listener);
    if (r != PTIO_OK) return r;
  }
  try {
    Queue& src = find_or_create_queue(row.source);
    Queue& dst = find_or_create_queue(row.dest);
    auto link = std::make_unique<Link>();
    link->dest = &dst;
    link->source = &src;
    link->transport = listener;
    link->kind = row.kind;
    // The new link's identifier is taken while the link is not yet in the list, so next_link_id
    // cannot find it.
    link->id = next_link_id();
    // The destination's handler comes from the row opened most recently onto it.
    dst.handler = row.handler;
    dst.handler_name = row.handler_name;
    // refs are raised only after this push succeeds, so the catch block can free the new queues by
    // their zero count.
    dispatcher().links.push_back(std::move(link));  // last step that can fail
    ++src.refs;
    ++dst.refs;
    id = row.link_id = dispatcher().links.back()->id;
    return 0;
  } catch (const std::bad_alloc&) {
    // Undoes the listener and any queues created, then reports MB_NO_MEMORY.
    if (listener != nullptr) PTio_close(listener);
    drop_unused_queues();
    return MB_NO_MEMORY;
  }
}

}  // namespace

// Each row starts closed (link_id 0).
DispatcherState::DispatcherState() {
  for (std::size_t i = 0; i < kLinkRows; ++i) {
    const RowDefinition& def = kRowDefinitions[i];
    rows[i] = LinkRow{def.source, def.dest, def.kind, def.handler, def.handler_name, 0};
  }
}

// A function-local static, created on the first call.
DispatcherState& dispatcher() {
  static DispatcherState d;
  return d;
}

void set_clock(Clock clock) { g_clock = clock != nullptr ? clock : system_clock; }

Link* find_link(std::uint16_t id) {
  // 0 marks a closed row and is never handed out as a link identifier, so it matches no link.
  if (id == 0) return nullptr;
  for (auto& l : dispatcher().links) {
    if (l->id == id) return l.get();
  }
  return nullptr;
}

// out is reset first, so it is null on any failure. Length 0 succeeds with a null payload even
// when data is null. A nonzero length with null data fails with MB_NO_HANDLER.
bool copy_payload(const char* data, unsigned length, MallocPtr& out, unsigned& code) {
  out.reset();
  if (length == 0) return true;
  if (data == nullptr) {
    code = MB_NO_HANDLER;
    return false;
  }
  out = copy_bytes(data, length);
  if (!out) code = MB_NO_MEMORY;
  return static_cast<bool>(out);
}

// The count rises only after push_back succeeds, so a bad_alloc leaves queued accurate.
unsigned enqueue(Queue& q, const MB_MsgHeader& header, MallocPtr payload, std::uint16_t link) {
  try {
    q.messages.push_back(QueuedMessage{header, std::move(payload), link});
  } catch (const std::bad_alloc&) {
    return MB_NO_MEMORY;
  }
  ++dispatcher().queued;
  return 0;
}

// Header-only messages (length 0) may go to a queue without a handler; only payloads are refused.
// The length is stored in the header so that handlers and dump_queues know the payload size.
unsigned write_on_link(std::uint16_t link_id, MB_MsgHeader header, MallocPtr payload,
                       unsigned length) {
  Link* link = find_link(link_id);
  if (link == nullptr) return MB_NO_LINK;
  if (length > 0 && link->dest->handler == nullptr) return MB_NO_HANDLER;
  header.length = length;
  return enqueue(*link->dest, header, std::move(payload), link_id);
}

// Listeners are closed before the state is replaced. The fresh state also rebuilds the rows, so
// the external port specifications set by start_dispatcher are gone. The clock is left as it is.
void reset_dispatcher() {
  auto& d = dispatcher();
  for (auto& l : d.links) {
    if (l->transport != nullptr) PTio_close(l->transport);
  }
  d = DispatcherState();
}

namespace {

// ---------------------------------------------------------------- entry points

unsigned get_link(unsigned short* link_id, int component, int peer) {
  const unsigned row_number = matrix_row(component, peer);
  if (row_number == 0) {
    store_id(link_id, 0);
    const std::string pair = std::to_string(component) + "," + std::to_string(peer);
    report(MB_NO_LINK, probe(kModLinks, 2), {pair});
    return MB_NO_LINK;
  }
  LinkRow& row = dispatcher().rows[row_number];
  // An already open row returns its identifier without touching queues or listeners. Example: (10,
  // 5) gives row 14, whose first open also opens the transport listener.
  if (row.link_id != 0) {
    store_id(link_id, row.link_id);
    return 0;
  }
  std::uint16_t id = 0;
  const unsigned r = open_link(row, id);
  store_id(link_id, id);
  return r;
}

unsigned close_link(int component, int peer) {
  const unsigned row_number = matrix_row(component, peer);
  auto& d = dispatcher();
  // A pair without a row, or a closed row, gives id 0, which the search below never matches.
  const std::uint16_t id = row_number == 0 ? 0 : d.rows[row_number].link_id;
  const auto it = std::find_if(d.links.begin(), d.links.end(),
                               [id](const auto& l) { return id != 0 && l->id == id; });
  // The row is marked closed even when no link is found.
  if (row_number != 0) d.rows[row_number].link_id = 0;
  if (it == d.links.end()) {
    report(MB_NO_LINK, probe(kModLinks, 3));
    return MB_NO_LINK;
  }
  std::unique_ptr<Link> link = std::move(*it);
  d.links.erase(it);
  // Other rows that reused the same link through open_link are closed with it.
  for (auto& row : d.rows) {
    if (row.link_id == id) row.link_id = 0;
  }
  // Clears the dispatcher's listener pointers so that its wait never uses the handle closed below.
  if (d.mib_link == id) d.mib_input = nullptr;
  if (d.transport_link == id) d.transport_input = nullptr;
  if (link->transport != nullptr) PTio_close(link->transport);
  // Queues left with no link are freed here, and their messages are reported as discarded.
  drop_reference(link->source);
  drop_reference(link->dest);
  return 0;
}

unsigned write_link(unsigned short link_id, const MB_MsgHeader* header, unsigned length,
                    const char* data) {
  // The link is checked before any copy, so a bad identifier allocates nothing. A null header is
  // sent as a zeroed header.
  if (find_link(link_id) == nullptr) {
    report(MB_NO_LINK, probe(kModLinks, 4));
    return MB_NO_LINK;
  }
  MallocPtr payload;
  unsigned code = 0;
  if (!copy_payload(data, length, payload, code)) return code;
  const MB_MsgHeader copy = header != nullptr ? *header : MB_MsgHeader{};
  return write_on_link(link_id, copy, std::move(payload), length);
}

// Answers a data message on the source queue of the link named in its header.
unsigned answer(const MB_MsgHeader* header, unsigned char type, std::uint16_t link_field,
                unsigned length, const char* data, unsigned not_data_code) {
  if (header == nullptr || header->type != MB_MSG_DATA) {
    report(not_data_code, probe(kModLinks, 5));
    return not_data_code;
  }
  Link* link = find_link(header->link);
  if (link == nullptr) {
    report(MB_UNKNOWN_LINK, probe(kModLinks, 6));
    return MB_UNKNOWN_LINK;
  }
  if (link->source->handler == nullptr) return MB_NO_HANDLER;
  MallocPtr payload;
  unsigned code = 0;
  if (!copy_payload(data, length, payload, code)) return code;
  MB_MsgHeader copy = *header;
  copy.type = type;
  copy.link = link_field;
  copy.length = length;
  return enqueue(*link->source, copy, std::move(payload), link->id);
}

}  // namespace
}  // namespace parlane::stack

using namespace parlane::stack;

extern "C" {

unsigned MB_GetLink(unsigned short* link_id, int component, int peer) {
  return guarded([&] { return get_link(link_id, component, peer); });
}

unsigned MB_CloseLink(int component, int peer) {
  return guarded([&] { return close_link(component, peer); });
}

unsigned Lnk_Wrt(unsigned short link_id, MB_MsgHeader* header, unsigned length, const char* data) {
  return guarded([&] { return write_link(link_id, header, length, data); });
}

unsigned Lnk_Accept(MB_MsgHeader* header, unsigned length, const char* data) {
  return guarded(
      [&] { return answer(header, MB_MSG_ACCEPT, 0, length, data, MB_ACCEPT_NOT_DATA); });
}

unsigned Lnk_Reject(unsigned short link_id, MB_MsgHeader* header, unsigned length,
                    const char* data) {
  return guarded(
      [&] { return answer(header, MB_MSG_REJECT, link_id, length, data, MB_REJECT_NOT_DATA); });
}

long time_now(void) { return g_clock(); }

// The header's link field doubles as the owner's descriptor number. take_external fills it through
// MB_SetHeaderOwner, and dispatch_one leaves it alone for external messages.
void MB_HeaderOwner(const MB_MsgHeader* header, PTio_owner* owner) {
  if (header == nullptr || owner == nullptr) return;
  owner->marker = header->owner_marker;
  owner->fd = header->link;
  owner->generation = header->owner_generation;
}

void MB_SetHeaderOwner(MB_MsgHeader* header, const PTio_owner* owner) {
  if (header == nullptr || owner == nullptr) return;
  header->owner_marker = owner->marker;
  header->link = owner->fd;
  header->owner_generation = owner->generation;
}

}  // extern "C"
