// Event queue, event records, the handler table and the timer rule (see
// EventQueue.h).
//
// The queue re-sorts its slot array after every change, which costs
// O(n log n) per operation; with the 256 slots the server uses that is
// cheaper than it sounds and keeps the earliest event in slot 0.
#include "EventQueue.h"

#include <algorithm>
#include <cstdint>
#include <ctime>

#include "ProxyDefs.h"

// ------------------------------------------------------------ EventInfo

EventInfo::EventInfo(int type, int value, EventProcedure procedure, long expireTime)
    : type_(type), procedure_(procedure), value_(value), expireTime_(expireTime) {
  (void)reserved_;
  (void)value_;
}

// Wall-clock seconds; the timer rule later passes this value to the event's procedure.
void EventInfo::SetActualTime() { actualTime_ = static_cast<long>(time(nullptr)); }

// ------------------------------------------------------------ ordering

int compareFunct(const void* a, const void* b) {
  // Receives pointers to slots, as qsort does. Empty slots sort after every event, so live events
  // always fill the front of the array.
  const EventInfo* x = *static_cast<const EventInfo* const*>(a);
  const EventInfo* y = *static_cast<const EventInfo* const*>(b);
  if (x == nullptr && y == nullptr) return 0;
  if (x == nullptr) return 1;
  if (y == nullptr) return -1;
  if (x->GetExpireTime() > y->GetExpireTime()) return 1;
  if (x->GetExpireTime() < y->GetExpireTime()) return -1;
  return 0;
}

// ------------------------------------------------------------ EventQueue

EventQueue::EventQueue(unsigned capacity) : capacity_(capacity), slots_(new EventInfo*[capacity]()) {}

// The queue owns every event it accepted and deletes any still queued.
EventQueue::~EventQueue() {
  for (unsigned i = 0; i < capacity_; ++i) delete slots_[i];
  delete[] slots_;
}

void EventQueue::SortQueue() {
  // The stable sort keeps insertion order for equal expire times. For example, if A and then B are
  // added with expire time 100, GetEvent returns A first.
  std::stable_sort(slots_, slots_ + capacity_,
                   [](EventInfo* const& a, EventInfo* const& b) { return compareFunct(&a, &b) < 0; });
  earliestExpireTime_ = (capacity_ > 0 && slots_[0] != nullptr) ? slots_[0]->GetExpireTime() : -2;
}

int EventQueue::AddEvent(EventInfo* event) {
  if (event == nullptr) return -1;
  EventInfo** end = slots_ + capacity_;
  // Because empty slots are kept at the end, this is the slot just after the last event. When the
  // queue is full it returns -1 and the caller keeps the event.
  EventInfo** freeSlot = std::find(slots_, end, nullptr);
  if (freeSlot == end) return -1;
  *freeSlot = event;
  ++numEvents_;
  SortQueue();
  return 0;
}

EventInfo* EventQueue::GetEvent() {
  // The caller takes ownership of the returned event.
  if (numEvents_ == 0 || capacity_ == 0 || slots_[0] == nullptr) return nullptr;
  EventInfo* event = slots_[0];
  slots_[0] = nullptr;
  --numEvents_;
  SortQueue();
  return event;
}

long EventQueue::GetNextEventExpireTime() const { return numEvents_ == 0 ? -2 : earliestExpireTime_; }

// ------------------------------------------------------------ handler table

bool EventHandlerTable::TypeFitsRights(int accessRights, int type) {
  // Types up to kLastCoreType need rights 0, and later types need non-zero rights. For example,
  // type kLastCoreType+1 with rights 0 is refused.
  if (type < 0 || type >= kNumTypes) return false;
  bool coreType = type <= kLastCoreType;
  return coreType ? accessRights == 0 : accessRights != 0;
}

int EventHandlerTable::Install(int accessRights, int type, EventHandlerProc handler) {
  if (!TypeFitsRights(accessRights, type)) return PX_EVENT_OUT_OF_RANGE;
  // Replaces any handler already installed for the type, whoever installed it.
  slots_[type] = Slot{handler, accessRights};
  return 0;
}

int EventHandlerTable::Remove(int accessRights, int type) {
  if (!TypeFitsRights(accessRights, type)) return PX_EVENT_OUT_OF_RANGE;
  if (slots_[type].handler == nullptr) return PX_UNKNOWN_EVENT;
  // Only the rights that installed a handler can remove it.
  if (slots_[type].accessRights != accessRights) return PX_NOT_OWNER;
  slots_[type] = Slot{};
  return 0;
}

EventHandlerProc EventHandlerTable::Find(int type) const {
  return (type >= 0 && type < kNumTypes) ? slots_[type].handler : nullptr;
}

// ------------------------------------------------------------ timer rule

void RunTimerEvent(EventInfo* event, long now, const std::function<int(EventInfo*)>& repost) {
  if (event == nullptr) return;
  const EventData* data = event->GetEventData();
  // An event that is not a timer is discarded without running.
  if (data->kind != kTimerEventKind) {
    delete event;
    return;
  }
  if (data->dueTime <= now) {
    if (EventProcedure procedure = event->GetHandlerProcedure())
      procedure(event->GetActualTime(), reinterpret_cast<void*>(static_cast<intptr_t>(event->GetAccessRights())));
    delete event;
    return;
  }
  // An event that is not yet due goes back through repost. If there is no repost function or it
  // returns non-zero, the event is deleted here.
  if (!repost || repost(event) != 0) delete event;
}
