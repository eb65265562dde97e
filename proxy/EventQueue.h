// Events of the proxy core: EventInfo, the time-ordered EventQueue, and the
// table of 1024 event handlers indexed by event type.
//
// The queue keeps a fixed array of slots sorted by expire time (empty slots
// last), so the earliest event is always in the first slot; it owns the events
// it holds and deletes those still queued when it is destroyed. Types 0..255
// belong to the core (access rights 0), 256..1023 to droplets (non-zero
// rights). Neither the queue nor the table locks: one thread uses them at once.
#pragma once

#include <functional>

class EventInfo;

// Handler of one event type in the handler table.
typedef void (*EventHandlerProc)(EventInfo* event);
// Procedure an event carries; the timer handler calls it with
// (actual time, access rights).
typedef void (*EventProcedure)(long actualTime, void* accessRights);

// Event types the core installs handlers for at start-up.
constexpr int kTimerEventType = 16;
constexpr int kComponentShutDownEventType = 17;
// Event data kind the timer handler runs (others are freed unrun).
constexpr int kTimerEventKind = 3;

struct EventData {
  int kind;
  long dueTime;
};

class EventInfo {
 public:
  EventInfo(int type, int value, EventProcedure procedure, long expireTime);

  // Stamps the actual time (now).
  void SetActualTime();
  int GetEventType() const { return type_; }
  long GetExpireTime() const { return expireTime_; }
  long GetActualTime() const { return actualTime_; }
  int GetAccessRights() const { return accessRights_; }
  EventProcedure GetHandlerProcedure() const { return procedure_; }
  // The event data, which the poster fills in.
  EventData* GetEventData() { return &data_; }

 private:
  int type_;
  int reserved_ = 0;
  EventProcedure procedure_;
  EventData data_{0, 0};
  int value_;
  long actualTime_ = 0;
  long expireTime_;
  int accessRights_ = 0;
};

// qsort-style order of queue slots: empty slots last, events by expire time.
int compareFunct(const void* a, const void* b);

class EventQueue {
 public:
  explicit EventQueue(unsigned capacity);
  ~EventQueue();
  EventQueue(const EventQueue&) = delete;
  EventQueue& operator=(const EventQueue&) = delete;

  // Takes ownership of event. 0, or -1 when the queue is full or event is null.
  int AddEvent(EventInfo* event);
  // The earliest event (ownership passes to the caller), or null when empty.
  EventInfo* GetEvent();
  // Expire time of the earliest event, or -2 for an empty queue.
  long GetNextEventExpireTime() const;
  unsigned NumEventsAvailable() const { return numEvents_; }
  void SortQueue();

 private:
  unsigned capacity_;
  unsigned numEvents_ = 0;
  EventInfo** slots_;
  long earliestExpireTime_ = -2;
};

// The 1024 handler slots of the server, each {handler, access rights}.
class EventHandlerTable {
 public:
  static constexpr int kNumTypes = 1024;
  static constexpr int kLastCoreType = 255;

  // 0, or PX_EVENT_OUT_OF_RANGE (-133) for a type outside 0..1023, a droplet
  // type with rights 0, or a core type with non-zero rights. Replaces any
  // earlier handler of the type.
  int Install(int accessRights, int type, EventHandlerProc handler);
  // 0, -133 as for Install, PX_UNKNOWN_EVENT (-134) when no handler is
  // installed, PX_NOT_OWNER (-135) when the rights differ from the installer's.
  int Remove(int accessRights, int type);
  // The handler of a type, or null (also for types out of range).
  EventHandlerProc Find(int type) const;

 private:
  struct Slot {
    EventHandlerProc handler = nullptr;
    int accessRights = 0;
  };
  static bool TypeFitsRights(int accessRights, int type);
  Slot slots_[kNumTypes];
};

// The timer handler's rule for one event, with "now" and the way to queue the
// event again given: events of another kind are deleted; a due event has its
// procedure (if any) called with (actual time, access rights) and is deleted;
// an event not yet due is handed to repost (and deleted if that fails).
void RunTimerEvent(EventInfo* event, long now, const std::function<int(EventInfo*)>& repost);
