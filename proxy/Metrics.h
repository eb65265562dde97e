// Metrics: the proxy's own counters, served at "/metrics" in the text format
// that Prometheus scrapes (exposition format 0.0.4).
//
// Counting is a handful of relaxed atomic additions per request, and one
// short lock only the first time a handler is seen, so that the request path
// pays nothing measurable. Handler labels are fixed words or the names of
// droplets that exist, never text of a request, so the number of series
// stays small whatever clients send.
//
// The SNMP library counts its exchanges here too (it is loaded into the same
// process); a process without a proxy simply never renders them.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

// How a request ended, as the "outcome" label shows it.
enum class RequestOutcome : int8_t {
  kServed,        // a droplet, a file or the forwarded server answered
  kNotFound,      // 404: no droplet, no file, no server to forward to
  kUnauthorized,  // 401: access control refused the request
  kBadRequest,    // not a GET request
  kCount
};

// How one SNMP request/answer exchange ended.
enum class SnmpExchangeOutcome : int8_t {
  kAnswer,       // an answer with error status 0
  kErrorStatus,  // an answer with a non-zero error status
  kTimeout,      // no answer within the time-out
  kSendFailed,   // the request did not go out
  kCount
};

// The process-wide counters.
class Metrics {
 public:
  // Upper bounds of the request latency buckets, in seconds (+Inf after).
  static constexpr std::array<double, 14> kLatencyBounds = {0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                                            0.1,    0.25,  0.5,    1.0,   2.5,   5.0,  10.0};

  static Metrics& Get();

  // One request served by handler (a droplet name such as "/BATCH/SNMP_Get",
  // or "file", "forward", "metrics", "none") that took seconds.
  void CountRequest(std::string_view handler, RequestOutcome outcome, double seconds);
  void CountSnmpExchange(SnmpExchangeOutcome outcome);

  // What the owner of the process reads at the moment of a scrape.
  struct Gauges {
    int dropletsLoaded = 0;
    int queueDepth = 0;
    int workers = 0;
    int busyWorkers = 0;
  };
  // The whole page: the counters, the gauges given, and the process's open
  // descriptors, resident memory and start time read from /proc.
  std::string Render(const Gauges& gauges) const;

 private:
  struct HandlerCounts {
    std::array<std::atomic<uint64_t>, static_cast<size_t>(RequestOutcome::kCount)> outcomes{};
  };
  HandlerCounts& CountsOf(std::string_view handler);

  mutable std::mutex handlersMutex_;  // guards the map, not the counts
  std::map<std::string, std::unique_ptr<HandlerCounts>, std::less<>> handlers_;
  std::array<std::atomic<uint64_t>, kLatencyBounds.size() + 1> latencyBuckets_{};  // not cumulative
  std::atomic<uint64_t> latencyMicros_{0};
  std::array<std::atomic<uint64_t>, static_cast<size_t>(SnmpExchangeOutcome::kCount)> snmpExchanges_{};
};
