// Pieces of the load and fault suite (see load_support.h). The BER writer and
// reader here know only the few shapes of SNMPv1 messages the raw agent
// needs (X.690 definite lengths, tags below 31); anything else in a request
// leaves it unparsed, and the agent then stays silent.
#include "load_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace loadtest {

namespace fs = std::filesystem;

int LoadSeconds() {
  const char* text = std::getenv("PARLANE_LOAD_SECONDS");
  if (text == nullptr || *text == '\0') return 10;
  // Text that atoi cannot read as a number gives 0 and so the floor of 3; "1" gives 3 and "9000"
  // gives 600.
  const int seconds = std::atoi(text);
  return seconds < 3 ? 3 : (seconds > 600 ? 600 : seconds);
}

// ---------------------------------------------------------------- /proc

namespace {

// Counts the entries of a directory, or returns -1 when it cannot be opened or reading fails
// partway. Errors go through ec, so a process that has already exited gives -1 instead of an
// exception.
int CountEntries(const std::string& dir) {
  std::error_code ec;
  int n = 0;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) ++n;
  return ec ? -1 : n;
}

}  // namespace

// Each figure stays -1 when its source cannot be read, for example after the process has exited.
// rssKb comes from the VmRSS line: atol skips the blanks after the six-character tag and stops at
// the unit.
ProcFigures ReadProcFigures(pid_t pid) {
  const std::string base = "/proc/" + std::to_string(pid);
  ProcFigures f;
  f.descriptors = CountEntries(base + "/fd");
  f.threads = CountEntries(base + "/task");
  std::ifstream status(base + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) f.rssKb = std::atol(line.c_str() + 6);
  }
  return f;
}

std::string Describe(const ProcFigures& f) {
  return "fds=" + std::to_string(f.descriptors) + " threads=" + std::to_string(f.threads) +
         " rss=" + std::to_string(f.rssKb) + "kB";
}

// ---------------------------------------------------------------- HTTP

int Connect(const std::string& host, int port) {
  // SOCK_CLOEXEC keeps the descriptor out of any program this process execs, so only this process
  // holds the connection.
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, host.c_str(), &a.sin_addr);
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(s);
    return -1;
  }
  return s;
}

bool SendAll(int fd, const std::string& text) {
  size_t sent = 0;
  while (sent < text.size()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of SIGPIPE. A
    // return of 0 is also taken as the peer having stopped.
    ssize_t n = send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// connected is set because the caller already holds a connection. The deadline is fixed once, so
// each poll waits only for what is left of it; only an EOF or error from recv, or the deadline,
// ends the loop.
Outcome ReadToEnd(int fd, std::chrono::milliseconds timeout) {
  Outcome o;
  o.connected = true;
  const auto start = std::chrono::steady_clock::now();
  const auto end = start + timeout;
  char buf[16384];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      o.timedOut = true;
      break;
    }
    pollfd p{fd, POLLIN, 0};
    int ready = poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) continue;  // the deadline check above ends it
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    // Zero from recv is an orderly close; any error other than EINTR counts as a reset.
    if (n <= 0) {
      o.closedByPeer = true;
      o.reset = n < 0;
      break;
    }
    o.reply.append(buf, static_cast<size_t>(n));
  }
  o.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  return o;
}

// Each recv asks for at most the bytes still missing, so bytes past n stay in the socket for a
// later read. A poll failure, a closed peer or the deadline returns what has arrived, possibly
// nothing.
std::string ReadUpTo(int fd, size_t n, std::chrono::milliseconds timeout) {
  std::string out;
  const auto end = std::chrono::steady_clock::now() + timeout;
  char buf[4096];
  while (out.size() < n) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    ssize_t got = recv(fd, buf, std::min(sizeof buf, n - out.size()), 0);
    if (got <= 0) break;
    out.append(buf, static_cast<size_t>(got));
  }
  return out;
}

// A refused connection gives a default Outcome, with connected false and an empty reply. Otherwise
// the connection is closed here, whatever ReadToEnd found.
Outcome Talk(int port, const std::string& request, std::chrono::milliseconds timeout) {
  int fd = Connect("127.0.0.1", port);
  if (fd < 0) return Outcome{};
  SendAll(fd, request);  // a refusal mid-send still leaves a reply to read
  Outcome o = ReadToEnd(fd, timeout);
  close(fd);
  return o;
}

bool BatchBody(const std::string& reply, std::string* body) {
  // The status line and header end with bare newlines, not CRLF. For "HTTP/1.0 200 OK\nX:
  // y\n\nabc" the body is "abc".
  if (reply.rfind("HTTP/1.0 200 OK\n", 0) != 0) return false;
  const size_t end = reply.find("\n\n");
  if (end == std::string::npos) return false;
  *body = reply.substr(end + 2);
  return true;
}

// ---------------------------------------------------------------- batch replies

bool ParseWalk(const std::string& body, std::vector<WalkRecord>* records, std::string* why) {
  std::vector<std::string> lines;
  size_t at = 0;
  // Splits at each newline and leaves at just past the last one, so any text after it is an
  // unterminated line.
  for (size_t nl; (nl = body.find('\n', at)) != std::string::npos; at = nl + 1) lines.push_back(body.substr(at, nl - at));
  if (at != body.size()) {
    *why = "last line without its newline";
    return false;
  }
  size_t i = 0;
  // A record starts at each line reading "type". The loop stops at the first line that does not,
  // or when fewer than five lines remain.
  while (i + 5 <= lines.size() && lines[i] == "type") {
    if (lines[i + 4] != "" || lines[i + 1].empty() || lines[i + 2].empty() || lines[i + 3].empty()) {
      *why = "malformed record at line " + std::to_string(i);
      return false;
    }
    records->push_back(WalkRecord{lines[i + 1], lines[i + 2], lines[i + 3]});
    i += 5;
  }
  if (i + 1 != lines.size() || lines[i] != "") {
    *why = "no closing empty line after " + std::to_string(records->size()) + " records (" +
           std::to_string(lines.size() - i) + " lines left" + (i < lines.size() ? ", next [" + lines[i] + "]" : "") +
           ")";
    return false;
  }
  return true;
}

namespace {

bool AllDigits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}


}  // namespace

// Counter compares both values as unsigned decimals, the reference read without a check. Gauge
// needs only digits. TimeTicks needs a non-negative reading from testkit::TimeTicksHundredths no
// smaller than the reference's. Every other type must match exactly.
bool SameOrLater(const std::string& type, const std::string& reference, const std::string& value) {
  if (type == "Counter") {
    return AllDigits(value) && std::strtoull(value.c_str(), nullptr, 10) >= std::strtoull(reference.c_str(), nullptr, 10);
  }
  if (type == "Gauge") return AllDigits(value);
  if (type == "TimeTicks") {
    const long long now = testkit::TimeTicksHundredths(value), then = testkit::TimeTicksHundredths(reference);
    return now >= 0 && now >= then;
  }
  return value == reference;
}

// ---------------------------------------------------------------- BER

namespace {

// Short form below 128; otherwise 0x80 plus the count of big-endian length bytes, then those
// bytes. 300 gives 82 01 2C.
std::string BerLength(size_t n) {
  if (n < 0x80) return std::string(1, static_cast<char>(n));
  std::string bytes;
  for (size_t v = n; v > 0; v >>= 8) bytes.insert(bytes.begin(), static_cast<char>(v & 0xFF));
  return std::string(1, static_cast<char>(0x80 | bytes.size())) + bytes;
}

// The last seven-bit group goes last without the high bit, each earlier one with it: 840 gives 86
// 48.
std::string Base128(unsigned long v) {
  std::string out(1, static_cast<char>(v & 0x7F));
  for (v >>= 7; v > 0; v >>= 7) out.insert(out.begin(), static_cast<char>(0x80 | (v & 0x7F)));
  return out;
}

// Reads one TLV at data[*at]: its tag, and its content's bounds. False when
// the bytes end before the length says.
bool ReadTlv(const std::string& data, size_t* at, unsigned char* tag, size_t* start, size_t* length) {
  // On failure, *at and the outputs keep their old values. Only single-byte tags are read. A
  // long-form length must have one to four bytes, so the indefinite form (count 0) is refused.
  size_t p = *at;
  if (p + 2 > data.size()) return false;
  *tag = static_cast<unsigned char>(data[p++]);
  size_t n = static_cast<unsigned char>(data[p++]);
  if (n & 0x80) {
    const size_t count = n & 0x7F;
    if (count == 0 || count > 4 || p + count > data.size()) return false;
    n = 0;
    for (size_t i = 0; i < count; ++i) n = (n << 8) | static_cast<unsigned char>(data[p++]);
  }
  // Comparing n with the bytes left, instead of p + n with the size, cannot wrap around.
  if (n > data.size() - p) return false;
  *start = p;
  *length = n;
  *at = p + n;
  return true;
}

long long IntegerOf(const std::string& data, size_t start, size_t length) {
  // Starts from -1 when the first content byte has its high bit set, so shifting the bytes in
  // sign-extends: FF 7F gives -129. Empty content gives 0.
  long long v = length > 0 && (static_cast<unsigned char>(data[start]) & 0x80) ? -1 : 0;
  for (size_t i = 0; i < length; ++i) v = (v << 8) | static_cast<unsigned char>(data[start + i]);
  return v;
}

std::string OidOf(const std::string& data, size_t start, size_t length) {
  if (length == 0) return "";
  // The first byte holds two arcs as 40 * first + second, so 0x2B gives "1.3". Later arcs gather
  // seven bits per byte until a byte without the high bit; a final byte that still has it adds no
  // arc.
  const unsigned first = static_cast<unsigned char>(data[start]);
  std::string out = std::to_string(first / 40) + "." + std::to_string(first % 40);
  unsigned long v = 0;
  for (size_t i = 1; i < length; ++i) {
    const unsigned char b = static_cast<unsigned char>(data[start + i]);
    v = (v << 7) | (b & 0x7F);
    if ((b & 0x80) == 0) {
      out.append(".").append(std::to_string(v));
      v = 0;
    }
  }
  return out;
}

}  // namespace

std::string Tlv(unsigned char tag, const std::string& content) {
  std::string tlv(1, static_cast<char>(tag));
  tlv += BerLength(content.size());
  tlv += content;
  return tlv;
}

std::string BerInteger(long long v) {
  std::string bytes;
  // Writes all eight bytes of v big-endian, then drops leading 00 or FF bytes while the next byte
  // still carries the same sign. 200 keeps 00 C8, -1 keeps only FF, and 0 keeps 00.
  for (int i = 0; i < 8; ++i) bytes.insert(bytes.begin(), static_cast<char>((v >> (8 * i)) & 0xFF));
  // Shortest two's complement form.
  while (bytes.size() > 1 && ((bytes[0] == 0 && !(bytes[1] & 0x80)) ||
                              (static_cast<unsigned char>(bytes[0]) == 0xFF && (bytes[1] & 0x80)))) {
    bytes.erase(bytes.begin());
  }
  return Tlv(0x02, bytes);
}

std::string BerOctets(const std::string& s) { return Tlv(0x04, s); }

std::string BerOid(const std::string& dotted) {
  std::vector<unsigned long> arcs;
  std::istringstream in(dotted);
  std::string part;
  while (std::getline(in, part, '.')) arcs.push_back(std::strtoul(part.c_str(), nullptr, 10));
  std::string content;
  if (arcs.size() >= 2) content = Base128(arcs[0] * 40 + arcs[1]);
  for (size_t i = 2; i < arcs.size(); ++i) content += Base128(arcs[i]);
  return Tlv(0x06, content);
}

std::string GetResponse(const std::string& community, long long id, int errorStatus, int errorIndex,
                        const std::vector<std::pair<std::string, std::string>>& bindings) {
  std::string list;
  // Every value goes out as an OCTET STRING, whatever the variable's type.
  for (const auto& [name, value] : bindings) list += Tlv(0x30, BerOid(name) + BerOctets(value));
  // 0xA2 is the get-response PDU; the version integer 0 below marks an SNMPv1 message.
  const std::string pdu =
      Tlv(0xA2, BerInteger(id) + BerInteger(errorStatus) + BerInteger(errorIndex) + Tlv(0x30, list));
  return Tlv(0x30, BerInteger(0) + BerOctets(community) + pdu);
}

// Fields are filled as they are read, so a request that fails partway can keep its community,
// pduTag or id while parsed stays false. Any PDU tag is accepted and stored, and the two error
// fields are skipped whatever their tags.
RawRequest ParseRequest(const std::string& d) {
  RawRequest r;
  size_t at = 0, start = 0, length = 0;
  unsigned char tag = 0;
  if (!ReadTlv(d, &at, &tag, &start, &length) || tag != 0x30) return r;
  // Moves at to the start of the message's content, so the next reads walk inside the outer
  // sequence instead of past it.
  at = start;
  if (!ReadTlv(d, &at, &tag, &start, &length) || tag != 0x02) return r;  // version
  if (!ReadTlv(d, &at, &tag, &start, &length) || tag != 0x04) return r;
  r.community = d.substr(start, length);
  if (!ReadTlv(d, &at, &r.pduTag, &start, &length)) return r;
  at = start;
  if (!ReadTlv(d, &at, &tag, &start, &length) || tag != 0x02) return r;
  r.id = IntegerOf(d, start, length);
  if (!ReadTlv(d, &at, &tag, &start, &length)) return r;  // error status
  if (!ReadTlv(d, &at, &tag, &start, &length)) return r;  // error index
  if (!ReadTlv(d, &at, &tag, &start, &length) || tag != 0x30) return r;
  const size_t listEnd = start + length;
  at = start;
  // Each binding's first inner element must be an OID; its value is never read. The outer ReadTlv
  // has already moved at past the whole binding.
  while (at < listEnd) {
    size_t bindingStart = 0, bindingLength = 0;
    if (!ReadTlv(d, &at, &tag, &bindingStart, &bindingLength)) return r;
    size_t inner = bindingStart;
    if (!ReadTlv(d, &inner, &tag, &start, &length) || tag != 0x06) return r;
    r.names.push_back(OidOf(d, start, length));
  }
  // parsed is set only here, after every binding was read; an empty binding list still counts as
  // parsed.
  r.parsed = true;
  return r;
}

// ---------------------------------------------------------------- raw agent

testkit::UdpAgent::Handler RawAnswers(RawScript script) {
  // The script is moved into the handler, and the handler's second argument goes unused. A
  // datagram ParseRequest cannot read gets an empty vector, that is, no answer.
  return [script = std::move(script)](const std::string& datagram, int) {
    const RawRequest request = ParseRequest(datagram);
    return request.parsed ? script(request) : std::vector<std::string>{};
  };
}

}  // namespace loadtest
