// gateway_gets.cpp: gets of one variable in a loop, either through the proxy
// with the client library (SNMPObj::Get, a new TCP connection per request, as
// every program of ours does) or straight to the agent with net-snmp's
// synchronous get, so that both sides of a comparison do the same work.
//
// One client measures latency (a fixed count of gets, microseconds per get);
// several clients measure throughput (each a thread with its own object or
// session, all stopping at one deadline, gets per second). One warm-up get
// per client runs before the clock starts. A failed get counts as an error,
// not as a get; the run exits with status 1 when any get failed.
//
//   gateway_gets parlane PROXY_PORT AGENT CLIENTS -n COUNT|-t SECONDS
//   gateway_gets netsnmp AGENT_PORT AGENT CLIENTS -n COUNT|-t SECONDS
//   gateway_gets http PROXY_PORT /FILE CLIENTS -n COUNT|-t SECONDS
// prints: side clients gets errors seconds us_per_get gets_per_second
// The http side fetches a file of the proxy's runtime directory, a new TCP
// connection each time and no SNMP: the floor of a request through the proxy.
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "SNMPObj.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kCommunity = "public";
// sysDescr.0: by name through the proxy, by number for net-snmp (Debian ships
// no MIB files, so net-snmp knows no names).
constexpr const char* kSymbolicOid = "sysDescr.0";
const oid kNumericOid[] = {1, 3, 6, 1, 2, 1, 1, 1, 0};

struct Settings {
  std::string side;
  int port = 0;
  std::string agent;
  int clients = 1;
  long count = 0;      // gets in all (latency), or 0
  double seconds = 0;  // length of the run (throughput), or 0
};

// Shared by the client threads: what is left to do and what was done.
struct Run {
  explicit Run(const Settings& s) : settings(s) {}
  const Settings& settings;
  std::atomic<long> left{0};
  std::atomic<long> done{0};
  std::atomic<long> errors{0};
  Clock::time_point deadline;

  // True while the client should make one more get.
  bool Another() {
    if (settings.count > 0) return left.fetch_sub(1) > 0;
    return Clock::now() < deadline;
  }
  void Count(bool ok) { (ok ? done : errors).fetch_add(1); }
};

// ------------------------------------------------------------ through the proxy

class ProxyClient {
 public:
  explicit ProxyClient(const Settings& s) : object_(s.agent.c_str(), 161) {
    object_.UseProxy("127.0.0.1", s.port);
  }
  bool Get() {
    try {
      object_.SetCommunity(kCommunity);
      object_.AddParameter(kSymbolicOid, nullptr, true);
      object_.Get();
      return object_.GetParameter(kSymbolicOid) != nullptr;
    } catch (const char*) {
      return false;
    }
  }

 private:
  SNMPObj object_;
};

// ------------------------------------------------------------ a file through the proxy

class FileClient {
 public:
  explicit FileClient(const Settings& s) : port_(s.port), request_("GET " + s.agent + "\n") {}
  bool Get() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in proxy{};
    proxy.sin_family = AF_INET;
    proxy.sin_port = htons(static_cast<uint16_t>(port_));
    proxy.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&proxy), sizeof proxy) == 0 &&
              send(fd, request_.data(), request_.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request_.size());
    std::string reply;
    char buffer[4096];
    ssize_t n;
    while (ok && (n = recv(fd, buffer, sizeof buffer, 0)) > 0) reply.append(buffer, static_cast<size_t>(n));
    close(fd);
    return ok && reply.starts_with("HTTP/1.0 200");
  }

 private:
  int port_;
  std::string request_;
};

// ------------------------------------------------------------ net-snmp

// One net-snmp session to the agent. A single client uses the classic
// snmp_open / snmp_synch_response; several use the single-session forms of
// the same calls, which net-snmp allows from several threads at once.
class NetSnmpClient {
 public:
  NetSnmpClient(const Settings& s, bool threaded) : threaded_(threaded), peer_(s.agent + ":" + std::to_string(s.port)) {
    netsnmp_session session;
    snmp_sess_init(&session);
    session.version = SNMP_VERSION_1;
    session.peername = peer_.data();
    session.community = reinterpret_cast<u_char*>(const_cast<char*>(kCommunity));
    session.community_len = std::strlen(kCommunity);
    session.timeout = 2000000;
    session.retries = 0;
    if (threaded_) {
      handle_ = snmp_sess_open(&session);
    } else {
      classic_ = snmp_open(&session);
    }
  }
  ~NetSnmpClient() {
    if (handle_ != nullptr) snmp_sess_close(handle_);
    if (classic_ != nullptr) snmp_close(classic_);
  }
  NetSnmpClient(const NetSnmpClient&) = delete;
  NetSnmpClient& operator=(const NetSnmpClient&) = delete;

  bool Get() {
    if (handle_ == nullptr && classic_ == nullptr) return false;
    netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_GET);
    snmp_add_null_var(pdu, kNumericOid, sizeof kNumericOid / sizeof kNumericOid[0]);
    netsnmp_pdu* response = nullptr;
    const int status = threaded_ ? snmp_sess_synch_response(handle_, pdu, &response)
                                 : snmp_synch_response(classic_, pdu, &response);
    const bool ok = status == STAT_SUCCESS && response != nullptr && response->errstat == SNMP_ERR_NOERROR &&
                    response->variables != nullptr && response->variables->type == ASN_OCTET_STR;
    if (response != nullptr) snmp_free_pdu(response);
    return ok;
  }

 private:
  bool threaded_;
  std::string peer_;
  void* handle_ = nullptr;
  netsnmp_session* classic_ = nullptr;
};

// ------------------------------------------------------------ the run

template <typename Client>
void ClientLoop(Run& run, Client& client) {
  while (run.Another()) run.Count(client.Get());
}

template <typename Client, typename... Args>
double Measure(Run& run, Args&&... args) {
  const int clients = run.settings.clients;
  std::vector<std::unique_ptr<Client>> pool;
  for (int i = 0; i < clients; ++i) pool.push_back(std::make_unique<Client>(args...));
  for (auto& client : pool) client->Get();  // warm-up, not counted
  run.left = run.settings.count;
  const Clock::time_point start = Clock::now();
  run.deadline = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(run.settings.seconds));
  std::vector<std::thread> threads;
  for (auto& client : pool) threads.emplace_back([&run, &client] { ClientLoop(run, *client); });
  for (auto& t : threads) t.join();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

bool ReadSettings(int argc, char** argv, Settings* s) {
  if (argc != 7) return false;
  s->side = argv[1];
  s->port = std::atoi(argv[2]);
  s->agent = argv[3];
  s->clients = std::atoi(argv[4]);
  if (std::strcmp(argv[5], "-n") == 0) {
    s->count = std::atol(argv[6]);
  } else if (std::strcmp(argv[5], "-t") == 0) {
    s->seconds = std::atof(argv[6]);
  } else {
    return false;
  }
  const bool knownSide = s->side == "parlane" || s->side == "netsnmp" || s->side == "http";
  return knownSide && s->port > 0 && s->clients > 0 && (s->count > 0 || s->seconds > 0);
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  if (!ReadSettings(argc, argv, &settings)) {
    std::fprintf(stderr,
                 "usage: %s parlane PROXY_PORT AGENT CLIENTS -n COUNT|-t SECONDS\n"
                 "       %s netsnmp AGENT_PORT AGENT CLIENTS -n COUNT|-t SECONDS\n"
                 "       %s http PROXY_PORT /FILE CLIENTS -n COUNT|-t SECONDS\n",
                 argv[0], argv[0], argv[0]);
    return 2;
  }
  Run run(settings);
  double seconds;
  if (settings.side == "parlane") {
    seconds = Measure<ProxyClient>(run, settings);
  } else if (settings.side == "http") {
    seconds = Measure<FileClient>(run, settings);
  } else {
    setenv("MIBS", "", 1);  // numeric identifiers only: no MIB files to read
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_PERSIST_STATE, 1);
    init_snmp("gateway_gets");
    seconds = Measure<NetSnmpClient>(run, settings, settings.clients > 1);
  }
  const long gets = run.done.load();
  const double perGet = gets > 0 ? seconds * 1e6 * settings.clients / static_cast<double>(gets) : 0;
  std::printf("%s %d %ld %ld %.3f %.1f %.0f\n", settings.side.c_str(), settings.clients, gets, run.errors.load(),
              seconds, perGet, gets / seconds);
  return run.errors.load() == 0 ? 0 : 1;
}
