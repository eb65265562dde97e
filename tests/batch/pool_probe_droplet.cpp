// Test droplet "/TEST/BatchPool": drives the SNMP core droplet's pool from
// inside the proxy and writes what it saw, one "key value" line each.
//
// Ten threads borrow an endpoint at once and wait until all ten hold one;
// the endpoints are then returned in borrowing order, so the first eight go
// back into the pool and the last two are destroyed. An endpoint still in
// the pool keeps its UDP port bound; a destroyed one has freed it. Finally
// one more borrow must hand out the endpoint returned last into the pool,
// and "InitOrvSnmp" is called twice more.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <barrier>
#include <string>
#include <thread>
#include <vector>

#include "DropletApi.h"
#include "Proxy.h"
#include "snmpserver.h"

namespace {

constexpr int kBorrowers = 10;

int Call(const char* service, void* input) { return GetProxy()->CallLocalService(service, input, nullptr); }

// True when nothing holds the UDP port any more.
bool PortFree(int port) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  a.sin_port = htons(static_cast<uint16_t>(port));
  const bool free = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  if (fd >= 0) close(fd);
  return free;
}

void Line(int socket, const std::string& key, long value) {
  SendStrWithCr(socket, (key + " " + std::to_string(value)).c_str());
}

void Probe(int socket, char*, char*, int) {
  GetProxy()->SendHTTPResponseHeader(socket, MIME_URLENCODED);
  std::vector<SNMPServer*> held(kBorrowers, nullptr);
  std::vector<int> results(kBorrowers, -2), ports(kBorrowers, -1);
  std::barrier allHolding(kBorrowers);
  std::vector<std::thread> threads;
  for (int i = 0; i < kBorrowers; ++i) {
    threads.emplace_back([&, i] {
      results[i] = Call("GetSNMPServer", &held[i]);
      if (held[i] != nullptr) ports[i] = held[i]->GetLocalPort();
      allHolding.arrive_and_wait();
    });
  }
  for (auto& t : threads) t.join();

  int ok = 0, distinctPorts = 0;
  for (int i = 0; i < kBorrowers; ++i) {
    ok += results[i] == 0 && held[i] != nullptr ? 1 : 0;
    bool seen = false;
    for (int j = 0; j < i; ++j) seen = seen || ports[j] == ports[i];
    distinctPorts += ports[i] > 0 && !seen ? 1 : 0;
  }
  Line(socket, "borrowed", ok);
  Line(socket, "distinct", distinctPorts);

  std::vector<SNMPServer*> returned = held;
  int released = 0;
  for (int i = 0; i < kBorrowers; ++i) released += Call("ReleaseSNMPServer", &held[i]) == 0 ? 1 : 0;
  Line(socket, "released", released);
  int pooled = 0, destroyed = 0;
  for (int i = 0; i < kBorrowers; ++i) (PortFree(ports[i]) ? destroyed : pooled) += 1;
  Line(socket, "pooled", pooled);
  Line(socket, "destroyed", destroyed);
  Line(socket, "destroyed-are-last-two", PortFree(ports[8]) && PortFree(ports[9]) ? 1 : 0);

  SNMPServer* next = nullptr;
  Call("GetSNMPServer", &next);
  Line(socket, "next-is-last-pooled", next == returned[7] ? 1 : 0);
  Call("ReleaseSNMPServer", &next);
  SNMPServer* again = nullptr;
  Call("GetSNMPServer", &again);
  Line(socket, "again-is-last-returned", again == returned[7] ? 1 : 0);
  Call("ReleaseSNMPServer", &again);

  Line(socket, "init-again", Call("InitOrvSnmp", nullptr));
  Line(socket, "init-again", Call("InitOrvSnmp", nullptr));
  Line(socket, "release-null", Call("ReleaseSNMPServer", nullptr));
}

DropletDescriptor descriptor = {
    kDropletVersion, 1, -1, "/TEST/BatchPool", "Empty Field", nullptr, nullptr, Probe, nullptr, nullptr,
};

}  // namespace

PARLANE_DROPLET_ENTRY(descriptor)
