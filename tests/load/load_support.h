// Pieces of the load and fault suite: the run length, the proxy's resource
// figures from /proc, HTTP exchanges that tell a complete reply from a cut
// one, checks of batch replies against a reference, and the requests and
// answers of a raw SNMP agent that answers with whatever bytes a test chooses.
//
// Every exchange has a deadline, so a hung proxy shows as a timed-out
// exchange instead of a hung test. Only loopback addresses are contacted.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "testkit.h"

namespace loadtest {

using namespace std::chrono_literals;

// Seconds each load phase runs: PARLANE_LOAD_SECONDS, 10 when unset,
// bounded to 3..600.
int LoadSeconds();

// ---------------------------------------------------------------- /proc

struct ProcFigures {
  int descriptors = -1;  // entries of /proc/PID/fd
  int threads = -1;      // entries of /proc/PID/task
  long rssKb = -1;       // VmRSS of /proc/PID/status
};
ProcFigures ReadProcFigures(pid_t pid);
std::string Describe(const ProcFigures& f);

// ---------------------------------------------------------------- HTTP

// How one exchange ended.
struct Outcome {
  bool connected = false;
  bool closedByPeer = false;  // end of stream or reset: the client can tell the reply ended
  bool reset = false;         // the end was a reset
  bool timedOut = false;      // neither: the deadline passed with the connection open
  std::string reply;
  std::chrono::milliseconds elapsed{0};
};

// A TCP connection to host:port; -1 when refused.
int Connect(const std::string& host, int port);
// Sends the whole text (MSG_NOSIGNAL); false when the peer stopped taking it.
bool SendAll(int fd, const std::string& text);
// Reads until the peer closes or resets, or the deadline passes.
Outcome ReadToEnd(int fd, std::chrono::milliseconds timeout);
// Reads until n bytes have arrived, the peer closes, or the deadline passes.
std::string ReadUpTo(int fd, size_t n, std::chrono::milliseconds timeout);
// Connect, send request, read to the end, close.
Outcome Talk(int port, const std::string& request, std::chrono::milliseconds timeout = 60s);

// The body of a batch reply (after "HTTP/1.0 200 OK\n" and the header up to
// the first empty line); false when the reply does not start that way.
bool BatchBody(const std::string& reply, std::string* body);

// ---------------------------------------------------------------- batch replies

// One record of a walk reply.
struct WalkRecord {
  std::string type;
  std::string name;
  std::string value;
};
// Reads a walk body: five-line records ("type", type, name, value, "") and
// one closing empty line. False (with the reason in why) for anything else,
// a cut body included.
bool ParseWalk(const std::string& body, std::vector<WalkRecord>* records, std::string* why);

// Whether value, of the given type name, agrees with the reference value
// taken earlier: equal, except that counters may have grown, time ticks
// moved on and gauges changed, as long as each is still a well-formed value
// of its kind.
bool SameOrLater(const std::string& type, const std::string& reference, const std::string& value);

// ---------------------------------------------------------------- BER

// Minimal BER writer for SNMPv1 messages the raw agent sends.
std::string Tlv(unsigned char tag, const std::string& content);
std::string BerInteger(long long v);
std::string BerOctets(const std::string& s);
std::string BerOid(const std::string& dotted);
// A get-response: community, request id, error status and index, and
// (numeric name, string value) bindings.
std::string GetResponse(const std::string& community, long long id, int errorStatus, int errorIndex,
                        const std::vector<std::pair<std::string, std::string>>& bindings);

// What the raw agent read of a request.
struct RawRequest {
  bool parsed = false;
  std::string community;
  unsigned char pduTag = 0;  // 0xA0 get, 0xA1 get-next
  long long id = 0;
  std::vector<std::string> names;  // dotted
};
RawRequest ParseRequest(const std::string& datagram);

// A handler for testkit::UdpAgent: each request it can parse is answered
// with the datagrams the script returns (none, one or several, in order);
// anything else gets no answer.
using RawScript = std::function<std::vector<std::string>(const RawRequest&)>;
testkit::UdpAgent::Handler RawAnswers(RawScript script);

}  // namespace loadtest
