// The dispatcher: the component matrix, links and queues, round-robin service,
// timers and the backlog that holds them back, queues without a handler, answers
// on links, dumps, and external input over real loopback listeners.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "dispatcher_impl.h"
#include "pt_msg.h"
#include "stack_host.h"
#include "stack_test_util.h"

namespace {

using parlane::stack::dispatcher;
using stacktest::Frame;
using stacktest::HandledMessages;
using stacktest::RawPeer;
using stacktest::TempLog;

// Test clock: once set_clock(FakeClock) is in force, time_now() returns this value, and tests move
// time by assigning it. Clean() does not reset it, so a test that depends on the absolute time
// sets it itself.
long g_fake_now = 1000;
long FakeClock() { return g_fake_now; }

// Clean() runs before and after every test, and table-driven tests call it again for each row.
// Each run therefore starts with an empty dispatcher, the real clock, no recorded or hooked
// handler calls, dispatcher tracing off and Kill_Stack at 0.
class DispatcherTest : public ::testing::Test {
 protected:
  void SetUp() override { Clean(); }
  void TearDown() override { Clean(); }
  static void Clean() {
    parlane::stack::reset_dispatcher();
    parlane::stack::set_clock(nullptr);
    stacktest::ResetHandlers();
    ClearTraceCategory(PT_CAT_DISPATCHER);
    // Kill_Stack goes back to 0 so the next test starts with it cleared; GarbageNeverStopsTheLoop
    // does the same before its second dispatch().
    Kill_Stack = 0;
  }
  // EXPECT rather than ASSERT, so a failed open only marks the test and returns the id MB_GetLink
  // stored, which is 0 for an empty entry.
  static unsigned short Open(int component, int peer) {
    unsigned short id = 0;
    EXPECT_EQ(MB_GetLink(&id, component, peer), 0u) << component << "," << peer;
    return id;
  }
  // The header is zeroed, so type and link come from whatever Lnk_Wrt fills in. ASSERT inside a
  // void helper ends only this helper, not the calling test.
  static void Write(unsigned short link, const std::string& payload) {
    MB_MsgHeader h{};
    ASSERT_EQ(Lnk_Wrt(link, &h, static_cast<unsigned>(payload.size()), payload.data()), 0u);
  }
  // Arms the recorder so that dispatch() returns once at least n handler calls have been seen; the
  // tests expect dispatch() to give 0 when it stops this way.
  static void StopAfter(std::size_t n) {
    stacktest::StopWhen([n](const auto& v) { return v.size() >= n; });
  }
  static std::vector<std::string> Payloads() {
    std::vector<std::string> out;
    for (const auto& h : HandledMessages()) out.push_back(h.payload);
    return out;
  }
};

// True when the log holds a report of error `number` (with its text from the error
// file, or without one when the file is not loaded).
bool HasError(const std::string& log, int number) {
  // Matches the logged form ":NNN E", for example ":484 E" for 484. Sixteen bytes hold even a
  // ten-digit negative int with its colon, " E" and terminator.
  char with_text[16];
  std::snprintf(with_text, sizeof with_text, ":%3d E", number);
  return log.find(with_text) != std::string::npos ||
         log.find("Could not issue text for error " + std::to_string(number)) != std::string::npos;
}

// ----------------------------------------------------------------- matrix

struct MatrixEntry {
  int component;
  int peer;
  const char* source;
  const char* dest;
  // An empty handler marks a queue without a handler: writes of data to it return MB_NO_HANDLER
  // and its messages are never dispatched.
  const char* handler;  // "" for none
};

// Every non-zero entry of the matrix, with the row it leads to.
const MatrixEntry kLinks[] = {
    {0, 0, "MBinput", "MBinput", "mib_process_message"},
    {0, 2, "MBinput", "AccInpt", ""},
    {0, 3, "MBinput", "AcfInpt", "ase_process_message"},
    {1, 0, "RplInput", "MBinput", "mib_process_message"},
    {1, 2, "RplInput", "AccInpt", ""},
    {1, 3, "RplInput", "AcfInpt", "ase_process_message"},
    {2, 0, "AccInpt", "MBinput", "mib_process_message"},
    {2, 3, "AccInpt", "AcfInpt", "ase_process_message"},
    {3, 0, "AcfInpt", "MBinput", "mib_process_message"},
    {3, 1, "AcfInpt", "RplInput", "repl_process_message"},
    {3, 2, "AcfInpt", "AccInpt", ""},
    {3, 3, "AcfInpt", "AcfInpt", "ase_process_message"},
    {4, 5, "AcfInpt", "SessInpt", "sess_process_message"},
    {5, 4, "SessInpt", "AcfInpt", "ase_process_message"},
};

// Rows 9->0 and 10->5 are the external input rows. They are left out of kLinks, so
// LinksReachTheirHandlers never opens them, and are counted here only so the empty-entry scan
// skips them.
bool HasLink(int c, int p) {
  if ((c == 9 && p == 0) || (c == 10 && p == 5)) return true;  // external rows
  return std::any_of(std::begin(kLinks), std::end(kLinks),
                     [&](const MatrixEntry& e) { return e.component == c && e.peer == p; });
}

TEST_F(DispatcherTest, EmptyMatrixEntriesGive487AndStoreZero) {
  int empty = 0;
  // Both loops run one step past each end of the matrix, so -1 and MB_COMPONENTS are probed as
  // well. That gives 13 values per axis, 169 pairs, of which 16 are links (14 in kLinks plus the
  // two external rows).
  for (int c = -1; c <= MB_COMPONENTS; ++c) {
    for (int p = -1; p <= MB_COMPONENTS; ++p) {
      if (HasLink(c, p)) continue;
      SCOPED_TRACE(std::to_string(c) + "," + std::to_string(p));
      // Starting from 0xFFFF shows that MB_GetLink really overwrites the id with 0 on failure
      // rather than leaving it untouched.
      unsigned short id = 0xFFFF;
      EXPECT_EQ(MB_GetLink(&id, c, p), MB_NO_LINK);
      EXPECT_EQ(id, 0);
      EXPECT_EQ(MB_CloseLink(c, p), MB_NO_LINK);
      ++empty;
    }
  }
  EXPECT_EQ(empty, 13 * 13 - 16);
  // Failed lookups and closes must leave no link or queue behind.
  EXPECT_TRUE(dispatcher().links.empty());
  EXPECT_TRUE(dispatcher().queues.empty());
}

// Each link delivers to the handler of its row; queues without a handler refuse
// data (8).
TEST_F(DispatcherTest, LinksReachTheirHandlers) {
  for (const auto& e : kLinks) {
    SCOPED_TRACE(std::string(e.source) + " -> " + e.dest);
    // A fresh dispatcher per row, so every row's link gets the first identifier and its own empty
    // queues.
    Clean();
    const unsigned short id = Open(e.component, e.peer);
    ASSERT_NE(id, 0);
    MB_MsgHeader h{};
    h.type = MB_MSG_DATA;
    h.link = 7777;  // replaced by the link the message travels on
    const unsigned r = Lnk_Wrt(id, &h, 5, "hello");
    // Handler-less rows fail at write time with a payload, so nothing is queued and there is
    // nothing to dispatch.
    if (*e.handler == '\0') {
      EXPECT_EQ(r, MB_NO_HANDLER);
      continue;
    }
    ASSERT_EQ(r, 0u);
    StopAfter(1);
    EXPECT_EQ(dispatch(), 0u);
    ASSERT_EQ(HandledMessages().size(), 1u);
    const auto& got = HandledMessages()[0];
    EXPECT_EQ(got.handler, e.handler);
    EXPECT_EQ(got.payload, "hello");
    EXPECT_EQ(got.header.link, id);
    EXPECT_EQ(got.header.length, 5u);
  }
}

TEST_F(DispatcherTest, LinkIdentifiersStartAt101) {
  // Identifiers are handed out from 101 upward and are not reused. After 101 is closed, the next
  // open gets 103, not 101.
  EXPECT_EQ(Open(0, 0), 101);
  EXPECT_EQ(Open(0, 3), 102);
  EXPECT_EQ(Open(0, 0), 101);                 // an open link keeps its identifier
  EXPECT_EQ(dispatcher().queues.size(), 2u);  // MBinput, AcfInpt
  EXPECT_EQ(MB_CloseLink(0, 0), 0u);
  EXPECT_EQ(MB_CloseLink(0, 0), MB_NO_LINK);
  EXPECT_EQ(Open(0, 0), 103);
  // A closed identifier is rejected as unknown even with a null header and null data.
  EXPECT_EQ(Lnk_Wrt(101, nullptr, 0, nullptr), MB_NO_LINK);  // closed links are unknown
}

// Closing the last link of a queue frees it with its messages, each reported.
TEST_F(DispatcherTest, ClosingFreesQueueWithItsMessages) {
  TempLog log;
  const unsigned short to_acf = Open(0, 3);
  Write(to_acf, "first");
  Write(to_acf, "second");
  const unsigned short self = Open(0, 0);
  Write(self, "stays");
  // queued counts messages over all queues: two in AcfInpt plus one in MBinput.
  ASSERT_EQ(dispatcher().queued, 3u);
  ASSERT_EQ(MB_CloseLink(0, 3), 0u);
  // Closing 0->3 leaves AcfInpt without links, so it goes with its two messages. MBinput survives
  // because the self-link 0->0 still refers to it.
  EXPECT_EQ(dispatcher().queued, 1u);  // MBinput is still used by the self-link
  ASSERT_EQ(dispatcher().queues.size(), 1u);
  EXPECT_EQ(dispatcher().queues[0]->name, "MBinput");
  const std::string text = log.Contents();
  const std::string dumped = TempLog::Dump("Discarding message in free_q");
  std::size_t reports = 0;
  // Restarting the search at at+1 counts every separate occurrence of the dumped text; one report
  // per freed message gives 2.
  for (auto at = text.find(dumped); at != std::string::npos; at = text.find(dumped, at + 1))
    ++reports;
  EXPECT_EQ(reports, 2u);
}

// ----------------------------------------------------------------- round-robin

struct AlternationCase {
  int to_acf;
  int to_sess;
  std::vector<std::string> order;
};

// Each case gives how many messages go to AcfInpt and to SessInpt and the expected handling order.
// When one queue runs dry, the other is drained alone, as in {3,1}: a1 s1 a2 a3.
const AlternationCase kAlternationCases[] = {
    {3, 3, {"a1", "s1", "a2", "s2", "a3", "s3"}},
    {3, 1, {"a1", "s1", "a2", "a3"}},
    {1, 3, {"a1", "s1", "s2", "s3"}},
    {0, 2, {"s1", "s2"}},
};

// Two queues with work are served one message at a time, in turn.
TEST_F(DispatcherTest, BusyQueuesAlternate) {
  for (const auto& c : kAlternationCases) {
    Clean();
    const unsigned short to_sess = Open(4, 5);  // creates AcfInpt, then SessInpt
    const unsigned short to_acf = Open(5, 4);
    // SessInpt is written first, yet every order with both queues busy starts with "a". Service
    // follows the order in which the queues were created, not the order of the writes.
    for (int i = 1; i <= c.to_sess; ++i) Write(to_sess, std::string("s").append(std::to_string(i)));
    for (int i = 1; i <= c.to_acf; ++i) Write(to_acf, std::string("a").append(std::to_string(i)));
    StopAfter(c.order.size());
    EXPECT_EQ(dispatch(), 0u);
    EXPECT_EQ(Payloads(), c.order);
  }
}

// ----------------------------------------------------------------- timers

struct BacklogCase {
  int queued;
  std::size_t handled_before_timer_fires;
};

// Each case pairs a number of queued "work" messages with how many of them are handled before the
// due timer fires. For 20, five are handled first, bringing the backlog down to 15. At 15 or
// fewer, the timer fires before any work.
const BacklogCase kBacklogCases[] = {{0, 0}, {15, 0}, {16, 1}, {17, 2}, {20, 5}};

// With 16 or more messages queued a due timer waits until the backlog is 15.
TEST_F(DispatcherTest, BacklogHoldsBackDueTimer) {
  for (const auto& c : kBacklogCases) {
    SCOPED_TRACE(c.queued);
    Clean();
    parlane::stack::set_clock(FakeClock);
    const unsigned short to_sess = Open(4, 5);
    const unsigned short to_acf = Open(5, 4);
    MB_MsgHeader h{};
    // A delay of 0 makes the timer due at once, whatever the fake clock shows. It writes "timer"
    // onto the SessInpt->AcfInpt link, so it ends at ase_process_message.
    ASSERT_EQ(set_timer(0, to_acf, &h, 5, "timer"), 0u);
    for (int i = 0; i < c.queued; ++i) Write(to_sess, "work");
    std::size_t pending_calls = 0;
    // A "work" message counts only while the timer is still pending, that is while
    // next_timer_pop_time() is not MB_NO_TIMER.
    stacktest::OnHandle([&](const stacktest::Handled& m) {
      if (m.payload == "work" && next_timer_pop_time() != MB_NO_TIMER) ++pending_calls;
    });
    stacktest::StopWhen([](const auto& v) { return v.back().payload == "timer"; });
    EXPECT_EQ(dispatch(), 0u);
    EXPECT_EQ(pending_calls, c.handled_before_timer_fires);
    EXPECT_EQ(HandledMessages().back().handler, "ase_process_message");
  }
}

struct TimerCase {
  const char* name;
  std::vector<std::pair<int, std::string>> timers;  // delay, tag; set in this order
  std::vector<std::string> fired;
};

// Traced for "mixed": A(5) gives [A]. B(5) goes before A, the first timer due at the same time or
// later, giving [B,A]. C(3) goes before B, giving [C,B,A]. D(7) finds none due later and goes
// last, giving [C,B,A,D].
const TimerCase kTimerCases[] = {
    {"same due time", {{5, "A"}, {5, "B"}}, {"B", "A"}},
    {"three at the same time", {{5, "A"}, {5, "B"}, {5, "C"}}, {"C", "B", "A"}},
    {"earlier first", {{3, "A"}, {5, "B"}}, {"A", "B"}},
    {"earlier set later", {{5, "A"}, {3, "B"}}, {"B", "A"}},
    {"negative delay counts as 0", {{-4, "A"}, {0, "B"}}, {"B", "A"}},
    {"mixed", {{5, "A"}, {5, "B"}, {3, "C"}, {7, "D"}}, {"C", "B", "A", "D"}},
};

TEST_F(DispatcherTest, TimersFireByDueTimeLastSetFirst) {
  for (const auto& c : kTimerCases) {
    SCOPED_TRACE(c.name);
    Clean();
    parlane::stack::set_clock(FakeClock);
    g_fake_now = 1000;
    const unsigned short link = Open(0, 0);
    for (const auto& [delay, tag] : c.timers) {
      MB_MsgHeader h{};
      ASSERT_EQ(set_timer(delay, link, &h, static_cast<unsigned>(tag.size()), tag.data()), 0u);
    }
    std::vector<std::string> fired;
    // The clock steps one second at a time from 1000 to 1010, and every due timer is drained at
    // each step. The longest delay is 7, so by the end all have fired and the list is empty.
    for (g_fake_now = 1000; g_fake_now <= 1010; ++g_fake_now) {
      while (check_timers() == 1) {
        // Each fired timer lands on the self-link's queue MBinput, the only queue. The newest
        // message there carries the one-character tag, so one byte is copied.
        fired.emplace_back(dispatcher().queues[0]->messages.back().payload.get(), 1);
      }
    }
    EXPECT_EQ(fired, c.fired);
    EXPECT_EQ(next_timer_pop_time(), MB_NO_TIMER);
  }
}

TEST_F(DispatcherTest, NextTimerPopTime) {
  parlane::stack::set_clock(FakeClock);
  g_fake_now = 5000;
  EXPECT_EQ(next_timer_pop_time(), MB_NO_TIMER);
  MB_MsgHeader h{};
  // Link 101 is not open here: the timers are stored anyway and only fail when they fire.
  ASSERT_EQ(set_timer(30, 101, &h, 0, nullptr), 0u);
  ASSERT_EQ(set_timer(12, 101, &h, 0, nullptr), 0u);
  // The earlier timer leads the list: due 5012, now 5000, giving 12.
  EXPECT_EQ(next_timer_pop_time(), 12);
  g_fake_now = 5020;
  // The wait of 5012 - 5020 = -8 is clamped to 0.
  EXPECT_EQ(next_timer_pop_time(), 0);  // overdue
  EXPECT_EQ(time_now(), 5020);
  // A timer on a link that is not open fires, is reported, and is gone.
  EXPECT_EQ(check_timers(), 1);
  // The timer due 5030 remains: 5030 - 5020 = 10.
  EXPECT_EQ(next_timer_pop_time(), 10);
}

// ----------------------------------------------------------------- AccInpt

// Messages on "AccInpt" (no handler) are never dispatched; with dispatcher tracing
// on, each turn reports them (error 484, with the queue and the number held).
TEST_F(DispatcherTest, AccessControlQueueIsNeverDispatched) {
  for (bool tracing : {true, false}) {
    SCOPED_TRACE(tracing ? "tracing on" : "tracing off");
    Clean();
    TempLog log;
    if (tracing) SetTraceCategory(PT_CAT_DISPATCHER);
    const unsigned short to_acc = Open(0, 2);
    MB_MsgHeader h{};
    ASSERT_EQ(Lnk_Wrt(to_acc, &h, 0, nullptr), 0u);  // a header alone may go there
    ASSERT_EQ(Lnk_Wrt(to_acc, &h, 0, nullptr), 0u);
    // Data with a payload is refused and not queued, so the two header-only messages are all
    // AccInpt holds.
    EXPECT_EQ(Lnk_Wrt(to_acc, &h, 3, "abc"), MB_NO_HANDLER);
    const unsigned short to_sess = Open(4, 5);
    Write(to_sess, "only this");
    StopAfter(1);
    EXPECT_EQ(dispatch(), 0u);
    EXPECT_EQ(Payloads(), std::vector<std::string>{"only this"});
    // Both AccInpt messages are still queued after dispatch() has handled the session message.
    EXPECT_EQ(dispatcher().queued, 2u);
    const std::string text = log.Contents();
    // With tracing on, the report must carry error 484, the queue name and the held count 2. With
    // tracing off, none of this may appear.
    const bool reported = HasError(text, 484) &&
                          text.find(TempLog::Dump("AccInpt")) != std::string::npos &&
                          text.find(TempLog::Dump("2")) != std::string::npos;
    EXPECT_EQ(reported, tracing);
  }
}

// ----------------------------------------------------------------- accept, reject

TEST_F(DispatcherTest, AcceptAndRejectGoBackToTheSource) {
  // Link 0->3 sends to AcfInpt; its source queue MBinput exists but gets a handler only once a
  // link leading to MBinput is opened.
  const unsigned short mib_to_acf = Open(0, 3);  // source MBinput has no handler yet
  MB_MsgHeader received{};
  received.type = MB_MSG_DATA;
  received.link = mib_to_acf;
  // An accept travels back to the source queue of the received message's link, which cannot take
  // it while it has no handler.
  EXPECT_EQ(Lnk_Accept(&received, 2, "ok"), MB_NO_HANDLER);
  Open(3, 0);  // AcfInpt -> MBinput gives MBinput its handler

  struct Row {
    const char* name;
    unsigned char type;
    unsigned short header_link;
    bool reject;
    unsigned code;
  };
  const Row rows[] = {
      {"accept", MB_MSG_DATA, mib_to_acf, false, 0},
      {"reject", MB_MSG_DATA, mib_to_acf, true, 0},
      {"accept of an accept", MB_MSG_ACCEPT, mib_to_acf, false, MB_ACCEPT_NOT_DATA},
      {"reject of a reject", MB_MSG_REJECT, mib_to_acf, true, MB_REJECT_NOT_DATA},
      {"accept on an unknown link", MB_MSG_DATA, 999, false, MB_UNKNOWN_LINK},
      {"reject on an unknown link", MB_MSG_DATA, 999, true, MB_UNKNOWN_LINK},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    MB_MsgHeader h{};
    h.type = row.type;
    h.link = row.header_link;
    // A reject is sent with link 4242 in its header, yet its destination still comes from h.link:
    // with 999 there the result is MB_UNKNOWN_LINK. An accept simply answers on h.link.
    const unsigned r = row.reject ? Lnk_Reject(4242, &h, 2, "no") : Lnk_Accept(&h, 2, "ok");
    EXPECT_EQ(r, row.code);
  }
  // A null header is treated like a received message that is not data.
  EXPECT_EQ(Lnk_Accept(nullptr, 0, nullptr), MB_ACCEPT_NOT_DATA);
  // Only the two successful answers were queued, accept before reject, and both go to
  // mib_process_message on MBinput.
  StopAfter(2);
  EXPECT_EQ(dispatch(), 0u);
  ASSERT_EQ(HandledMessages().size(), 2u);
  const auto& accepted = HandledMessages()[0];
  EXPECT_EQ(accepted.handler, "mib_process_message");
  EXPECT_EQ(accepted.header.type, MB_MSG_ACCEPT);
  EXPECT_EQ(accepted.header.link, mib_to_acf);  // the link it came back on
  EXPECT_EQ(accepted.payload, "ok");
  const auto& rejected = HandledMessages()[1];
  EXPECT_EQ(rejected.header.type, MB_MSG_REJECT);
  EXPECT_EQ(rejected.header.link, 4242);  // a reject keeps the link it names
  EXPECT_EQ(rejected.payload, "no");
}

// ----------------------------------------------------------------- dumps

TEST_F(DispatcherTest, DumpsShowQueuesMessagesAndLinks) {
  TempLog log;
  const unsigned short self = Open(0, 0);
  // Only the first ten bytes of a payload show in the queue dump: "0123456789ABCDEF" appears as
  // "0123456789".
  Write(self, "0123456789ABCDEF");
  Write(self, "abc");
  dump_queues();
  dump_links();
  char line[200];
  const std::string text = log.Contents();
  std::snprintf(line, sizeof line, "Queue %2hi: %-10s %p %s", static_cast<short>(1), "MBinput",
                reinterpret_cast<void*>(&mib_process_message), "mib_process_message");
  EXPECT_NE(text.find(TempLog::Dump(line)), std::string::npos) << line;
  EXPECT_NE(text.find(TempLog::Dump("Entry 101: 0123456789\n")), std::string::npos);
  EXPECT_NE(text.find(TempLog::Dump("Entry 101: abc\n")), std::string::npos);
  // The self-link 101 has MBinput, queue 1, at both ends, hence the two 1s before the name and
  // handler.
  std::snprintf(line, sizeof line, "Link %2hi %2hi %2hi: %-10s %p %s", static_cast<short>(101),
                static_cast<short>(1), static_cast<short>(1), "MBinput",
                reinterpret_cast<void*>(&mib_process_message), "mib_process_message");
  EXPECT_NE(text.find(TempLog::Dump(line)), std::string::npos) << line;
}

// ----------------------------------------------------------------- external input

class ExternalInputTest : public DispatcherTest {
 protected:
  void SetUp() override {
    DispatcherTest::SetUp();
    // Two free loopback ports, one for the MIB listener and one for the transport listener. A
    // failing ASSERT in SetUp skips the test body.
    mib_port_ = stacktest::FreePort();
    transport_port_ = stacktest::FreePort();
    ASSERT_EQ(
        init_dispatcher(std::to_string(mib_port_).c_str(), std::to_string(transport_port_).c_str()),
        0u);
  }
  int mib_port_ = 0;
  int transport_port_ = 0;
};

TEST_F(ExternalInputTest, ExternalLinksOpenTransportFirst) {
  // Getting 101 and 102 shows that init_dispatcher used up no link identifiers and that both
  // external rows open once the listeners exist.
  EXPECT_EQ(Open(10, 5), 101);
  EXPECT_EQ(Open(9, 0), 102);
}

// Messages from the two listeners reach the MIB and session queues as external
// input (type 3, the sender's owner identifier), and hostile peers on both ports
// change nothing for the others.
TEST_F(ExternalInputTest, MessagesFromBothListeners) {
  // The counters are global and are not reset between tests, so only their increase is checked.
  const unsigned mib_before = ext_msgs_to_mib_counter;
  const unsigned sess_before = ext_msgs_to_session_counter;
  RawPeer mib_bad(mib_port_);
  RawPeer transport_bad(transport_port_);
  RawPeer mib_good(mib_port_);
  RawPeer transport_good(transport_port_);
  // Length prefixes of 2^31 and 2^32-1 are hostile. Both connections must be closed (checked at
  // the end) while the good peers are still served.
  ASSERT_TRUE(mib_bad.Send(stacktest::BigEndian32(0x80000000u) + "junk"));
  ASSERT_TRUE(transport_bad.Send(stacktest::BigEndian32(0xFFFFFFFFu)));
  ASSERT_TRUE(mib_good.Send(Frame("to the MIB")));
  // Frame("") is a zero-length message. It still reaches the session handler, as a call without
  // payload, which makes three handled messages in all.
  ASSERT_TRUE(transport_good.Send(Frame("to the session") + Frame("")));
  StopAfter(3);
  EXPECT_EQ(dispatch(), 0u);
  std::map<std::string, std::vector<stacktest::Handled>> by_handler;
  for (const auto& h : HandledMessages()) by_handler[h.handler].push_back(h);
  ASSERT_EQ(by_handler["mib_process_message"].size(), 1u);
  ASSERT_EQ(by_handler["sess_process_message"].size(), 2u);
  const auto& mib = by_handler["mib_process_message"][0];
  EXPECT_EQ(mib.payload, "to the MIB");
  EXPECT_EQ(mib.header.type, MB_MSG_EXTERNAL);
  EXPECT_EQ(mib.header.length, 10u);
  PTio_owner owner{};
  // The owner read back from the header must identify a live connection task.
  MB_HeaderOwner(&mib.header, &owner);
  EXPECT_EQ(owner.marker, PTIO_OWNER_MARKER);
  EXPECT_EQ(PTio_task_active(&owner), 1);
  EXPECT_EQ(by_handler["sess_process_message"][0].payload, "to the session");
  EXPECT_FALSE(by_handler["sess_process_message"][1].had_payload);  // an empty message
  EXPECT_EQ(ext_msgs_to_mib_counter - mib_before, 1u);
  EXPECT_EQ(ext_msgs_to_session_counter - sess_before, 2u);
  EXPECT_TRUE(mib_bad.WaitForEof(5000));
  EXPECT_TRUE(transport_bad.WaitForEof(5000));
}

// A peer sending a stream of odd frames and then a hostile length never stops the
// loop; its connection is dropped while the loop waits for a timer.
TEST_F(ExternalInputTest, GarbageNeverStopsTheLoop) {
  constexpr int kFrames = 64;
  RawPeer noisy(mib_port_);
  std::string garbage;
  for (int i = 0; i < kFrames; ++i) {
    // Frame sizes are i*37 % 300, from 0 up to 299 bytes, so the first frame is empty. Every one
    // must still reach the MIB handler.
    garbage += Frame(std::string(static_cast<std::size_t>(i * 37 % 300), static_cast<char>(i)));
  }
  // After the good frames comes a prefix of 0x7FFFFFFF followed by only 100 bytes of 0xFF.
  garbage += stacktest::BigEndian32(0x7FFFFFFFu) + std::string(100, '\xFF');
  ASSERT_TRUE(noisy.Send(garbage));
  RawPeer good(transport_port_);
  ASSERT_TRUE(good.Send(Frame("still here")));
  // Stopping at exactly 65 = 64 MIB frames plus "still here", before the hostile length is acted
  // on.
  stacktest::StopWhen([](const auto& v) { return v.size() == kFrames + 1; });
  EXPECT_EQ(dispatch(), 0u);
  std::size_t to_mib = 0;
  for (const auto& h : HandledMessages()) to_mib += h.handler == "mib_process_message" ? 1 : 0;
  EXPECT_EQ(to_mib, static_cast<std::size_t>(kFrames));

  // Keep the loop waiting for a timer a second away; meanwhile it reads the hostile
  // length and drops the connection.
  Kill_Stack = 0;
  MB_MsgHeader h{};
  // The clock is the real one here, set back to it by Clean(), so dispatch() really waits about a
  // second before the tick reaches sess_process_message.
  ASSERT_EQ(set_timer(1, Open(4, 5), &h, 4, "tick"), 0u);
  stacktest::StopWhen([](const auto& v) { return v.back().payload == "tick"; });
  EXPECT_EQ(dispatch(), 0u);
  EXPECT_TRUE(noisy.WaitForEof(5000));
}

TEST_F(DispatcherTest, InitReportsTheFailingListener) {
  TempLog log;
  const int busy = stacktest::FreePort();
  stacktest::HandleGuard holder;
  ASSERT_EQ(
      PTio_open(0, std::to_string(busy).c_str(), nullptr, PTIO_MODE_LISTENER, 0, holder.out()), 0u);
  struct Row {
    const char* name;
    std::string mib;
    std::string transport;
    const char* role;
  };
  const Row rows[] = {
      {"transport port busy", std::to_string(stacktest::FreePort()), std::to_string(busy),
       "TRANSPORT"},
      {"MIB port busy", std::to_string(busy), std::to_string(stacktest::FreePort()), "MIBNAME"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row starts from an empty dispatcher, since the first row may already have opened the
    // listener that succeeded.
    parlane::stack::reset_dispatcher();
    EXPECT_EQ(init_dispatcher(row.mib.c_str(), row.transport.c_str()), PTIO_SOCKET_FAILED);
    const std::string text = log.Contents();
    EXPECT_TRUE(HasError(text, MB_LISTENER_FAILED));
    // The log must name the role whose listener failed: "TRANSPORT" or "MIBNAME".
    EXPECT_NE(text.find(TempLog::Dump(row.role)), std::string::npos);
  }
}

// Every number the dispatcher and the transport layer report has a text in the
// error file that the build installs.
TEST(ErrorFile, HasTextsForTheStackNumbers) {
  const std::string path = std::string(PARLANE_SOURCE_DIR) + "/data/qlerrors.txt";
  ASSERT_EQ(read_error_file(path.c_str()), 0) << path;
  const int numbers[] = {7,   8,   480, 481, 483, 484, 485, 486, 487, 488, 489, 490, 491, 851, 973,
                         974, 975, 976, 978, 979, 981, 982, 983, 984, 985, 987, 989, 990, 991, 992};
  for (int n : numbers) {
    // A number is missing from the file when there is no text for it at all, or when the text is
    // the placeholder checked next.
    const char* text = pt_message_text(n);
    ASSERT_NE(text, nullptr) << n;
    EXPECT_STRNE(text, "This error is invalid.") << n;
  }
}

}  // namespace
