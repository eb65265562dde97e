// Metrics: counting and the text page. See Metrics.h.
#include "Metrics.h"

#include <dirent.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

namespace {

// Names indexed by the enum's numeric value. The static_asserts below stop the build if an enum
// gains a value without a name here.
constexpr const char* kOutcomeNames[] = {"served", "not_found", "unauthorized", "bad_request"};
constexpr const char* kSnmpOutcomeNames[] = {"answer", "error_status", "timeout", "send_failed"};
static_assert(std::size(kOutcomeNames) == static_cast<size_t>(RequestOutcome::kCount));
static_assert(std::size(kSnmpOutcomeNames) == static_cast<size_t>(SnmpExchangeOutcome::kCount));

// A label value as the format requires: backslash, double quote and line
// feed escaped.
std::string Escaped(std::string_view value) {
  std::string out;
  // Each backslash or double quote gets a backslash put before it and is then kept. A line feed
  // becomes the two characters backslash and n. For example, a"b becomes a\"b.
  for (char c : value) {
    if (c == '\\' || c == '"') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out;
}

void Header(std::string& page, const char* name, const char* type, const char* help) {
  // Each metric family gets its HELP and TYPE lines once, before its samples.
  page += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
}

// The value in its shortest form that reads back exactly ("0.001055", not
// "0.0010549999999999999").
void Sample(std::string& page, const std::string& name, double value) {
  char text[64];
  // to_chars with no format gives the shortest text that parses back to the same double. If it
  // fails, the range is empty and the sample line carries the name alone.
  const auto [end, error] = std::to_chars(text, text + sizeof text, value);
  page += name + " " + std::string(text, error == std::errc() ? end : text) + "\n";
}

std::string Bound(double bound) {
  char text[32];
  // %g drops trailing zeros: 0.0005 prints as "0.0005", 1.0 as "1" and 2.5 as "2.5".
  std::snprintf(text, sizeof text, "%g", bound);
  return text;
}

// Descriptors open in this process.
int OpenDescriptors() {
  DIR* dir = opendir("/proc/self/fd");
  // When /proc is unreadable, -1 goes to the page as the descriptor count.
  if (dir == nullptr) return -1;
  int count = 0;
  while (const dirent* entry = readdir(dir)) {
    // Skips "." and ".."; every other entry is one open descriptor.
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(dir);
  return count - 1;  // the directory stream's own descriptor
}

std::optional<double> ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  // statm gives total size and then resident size, both in pages. For example, 2000 resident pages
  // with a 4096-byte page size gives 8192000.
  if (!(statm >> size >> resident)) return std::nullopt;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

// Seconds since the epoch at which this process started: its start in clock
// ticks after boot (/proc/self/stat, field 22) plus the boot time.
std::optional<double> StartTime() {
  std::ifstream statFile("/proc/self/stat");
  std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
  // The command name sits in parentheses and may itself hold ')' or blanks, so the last ')' is
  // used. Skipping ") " makes the stream start at field 3.
  const size_t afterName = stat.rfind(')');  // the command name may hold blanks
  if (afterName == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(afterName + 2));
  std::string field;
  // Fields are counted from 3; only field 22, the start in clock ticks after boot, is used. For
  // example, 12345 ticks at 100 ticks per second with btime 5000 gives 5123.45.
  for (int i = 3; i <= 22 && fields >> field; ++i) {
    if (i < 22) continue;
    std::ifstream boot("/proc/stat");
    for (std::string key; boot >> key;) {
      if (key != "btime") continue;
      double bootTime = 0;
      if (!(boot >> bootTime)) return std::nullopt;
      return bootTime + std::stod(field) / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
  }
  // Reached when the stat line has fewer than 22 fields or /proc/stat has no btime.
  return std::nullopt;
}

}  // namespace

Metrics& Metrics::Get() {
  // Never destroyed: worker threads may count while the process ends.
  static Metrics* metrics = new Metrics;
  return *metrics;
}

Metrics::HandlerCounts& Metrics::CountsOf(std::string_view handler) {
  // The mutex is held only for the lookup and any insertion. The returned counts are then updated
  // without it, since the map never erases an entry and the counts live in their own heap object.
  std::lock_guard lock(handlersMutex_);
  auto found = handlers_.find(handler);
  if (found == handlers_.end()) {
    found = handlers_.emplace(std::string(handler), std::make_unique<HandlerCounts>()).first;
  }
  return *found->second;
}

void Metrics::CountRequest(std::string_view handler, RequestOutcome outcome, double seconds) {
  CountsOf(handler).outcomes[static_cast<size_t>(outcome)].fetch_add(1, std::memory_order_relaxed);
  size_t bucket = 0;
  while (bucket < kLatencyBounds.size() && seconds > kLatencyBounds[bucket]) ++bucket;
  latencyBuckets_[bucket].fetch_add(1, std::memory_order_relaxed);
  // Kept as whole microseconds so an integer atomic can hold the sum; a negative time adds 0. For
  // example, 0.0025 s adds 2500.
  const double micros = std::max(0.0, std::round(seconds * 1e6));
  latencyMicros_.fetch_add(static_cast<uint64_t>(micros), std::memory_order_relaxed);
}

void Metrics::CountSnmpExchange(SnmpExchangeOutcome outcome) {
  snmpExchanges_[static_cast<size_t>(outcome)].fetch_add(1, std::memory_order_relaxed);
}

std::string Metrics::Render(const Gauges& gauges) const {
  std::string page;
  Header(page, "parlane_http_requests_total", "counter", "HTTP requests served, by handler and outcome.");
  {
    std::lock_guard lock(handlersMutex_);
    for (const auto& [handler, counts] : handlers_) {
      for (size_t i = 0; i < counts->outcomes.size(); ++i) {
        const uint64_t n = counts->outcomes[i].load(std::memory_order_relaxed);
        // A handler/outcome pair shows up only after it has been counted once.
        if (n == 0) continue;
        Sample(page,
               "parlane_http_requests_total{handler=\"" + Escaped(handler) + "\",outcome=\"" + kOutcomeNames[i] +
                   "\"}",
               static_cast<double>(n));
      }
    }
  }
  Header(page, "parlane_http_request_duration_seconds", "histogram",
         "Time from reading a request line to the end of its reply.");
  uint64_t cumulative = 0;
  // Stored buckets are per range, and the format wants running totals. For example, counts 2 and 1
  // print as le 0.0005 "2" and le 0.001 "3". After the +Inf bucket the total is the request count.
  for (size_t i = 0; i < latencyBuckets_.size(); ++i) {
    cumulative += latencyBuckets_[i].load(std::memory_order_relaxed);
    const std::string le = i < kLatencyBounds.size() ? Bound(kLatencyBounds[i]) : "+Inf";
    Sample(page, "parlane_http_request_duration_seconds_bucket{le=\"" + le + "\"}", static_cast<double>(cumulative));
  }
  Sample(page, "parlane_http_request_duration_seconds_sum",
         static_cast<double>(latencyMicros_.load(std::memory_order_relaxed)) / 1e6);
  Sample(page, "parlane_http_request_duration_seconds_count", static_cast<double>(cumulative));

  Header(page, "parlane_snmp_exchanges_total", "counter", "SNMP requests sent to agents, by how they ended.");
  // Every SNMP outcome is written, zeros included.
  for (size_t i = 0; i < snmpExchanges_.size(); ++i) {
    Sample(page, std::string("parlane_snmp_exchanges_total{outcome=\"") + kSnmpOutcomeNames[i] + "\"}",
           static_cast<double>(snmpExchanges_[i].load(std::memory_order_relaxed)));
  }

  Header(page, "parlane_droplets_loaded", "gauge", "Droplets loaded in the proxy.");
  Sample(page, "parlane_droplets_loaded", gauges.dropletsLoaded);
  Header(page, "parlane_work_queue_depth", "gauge", "Connections waiting in the work queue for a worker.");
  Sample(page, "parlane_work_queue_depth", gauges.queueDepth);
  Header(page, "parlane_workers", "gauge", "Worker threads running.");
  Sample(page, "parlane_workers", gauges.workers);
  Header(page, "parlane_workers_busy", "gauge", "Worker threads serving a request.");
  Sample(page, "parlane_workers_busy", gauges.busyWorkers);

  Header(page, "process_open_fds", "gauge", "Number of open file descriptors.");
  Sample(page, "process_open_fds", OpenDescriptors());
  // Resident memory and start time lose their whole family, header included, when /proc cannot be
  // read.
  if (const std::optional<double> resident = ResidentBytes()) {
    Header(page, "process_resident_memory_bytes", "gauge", "Resident memory size in bytes.");
    Sample(page, "process_resident_memory_bytes", *resident);
  }
  if (const std::optional<double> start = StartTime()) {
    Header(page, "process_start_time_seconds", "gauge", "Start time of the process since unix epoch in seconds.");
    Sample(page, "process_start_time_seconds", *start);
  }
  return page;
}
