// EndpointLease against a server object of the test's own (no Listen) that
// offers stand-in services under the SNMP core droplet's names: the lease
// gives its endpoint back exactly once however it is moved or released
// early, closes it when "ReleaseSNMPServer" is not there (the core's droplet
// being reloaded), and stays empty when the core gives nothing.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "DropletApi.h"
#include "Proxy.h"
#include "snmpserver.h"
#include "snmpservices.h"
#include "testkit.h"

namespace {

// What the stand-in core handed out and took back.
struct StandInCore {
  int borrowed = 0;
  std::vector<SNMPServer*> returned;
  std::vector<std::unique_ptr<SNMPServer>> kept;
};
StandInCore g_core;

int InitOrvSnmp(void*, void*) { return 0; }

int LendEndpoint(void* in, void*) {
  int result = 0;
  *static_cast<SNMPServer**>(in) = new SNMPServer(&result);
  ++g_core.borrowed;
  return 0;
}

int TakeEndpointBack(void* in, void*) {
  SNMPServer*& endpoint = *static_cast<SNMPServer**>(in);
  g_core.returned.push_back(endpoint);
  g_core.kept.emplace_back(endpoint);
  endpoint = nullptr;
  return 0;
}

int RefuseEndpoint(void*, void*) { return -1; }

int LendNothing(void* in, void*) {
  *static_cast<SNMPServer**>(in) = nullptr;
  return 0;
}

LocalService kInit{InitOrvSnmp, "InitOrvSnmp", "", "", "", ""};
LocalService kLend{LendEndpoint, "GetSNMPServer", "", "", "", ""};
LocalService kTakeBack{TakeEndpointBack, "ReleaseSNMPServer", "", "", "", ""};
LocalService kRefuse{RefuseEndpoint, "GetSNMPServer", "", "", "", ""};
LocalService kLendNothing{LendNothing, "GetSNMPServer", "", "", "", ""};

// A Proxy in a copy of the runtime directory without droplets, offering the
// given services; its console is captured into log().
class CoreStandIn {
 public:
  explicit CoreStandIn(const std::vector<LocalService*>& services) {
    g_core = StandInCore{};
    previousDir_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
    setenv("BASE_PORT", std::to_string(testkit::FreeBasePort()).c_str(), 1);
    testing::internal::CaptureStdout();
    proxy_ = std::make_unique<Proxy>();
    for (LocalService* service : services) proxy_->ProvideLocalService(service);
  }
  ~CoreStandIn() {
    if (!logTaken_) testing::internal::GetCapturedStdout();
    proxy_.reset();
    g_core = StandInCore{};
    std::filesystem::current_path(previousDir_);
  }
  // What the proxy logged since it was made; ends the capture.
  std::string log() {
    logTaken_ = true;
    return testing::internal::GetCapturedStdout();
  }

 private:
  testkit::RunDir dir_{testkit::RunDir::Droplets::none};
  std::filesystem::path previousDir_;
  std::unique_ptr<Proxy> proxy_;
  bool logTaken_ = false;
};

bool IsOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

TEST(EndpointLease, GivesItsEndpointBackOnceHoweverItIsMovedOrReleased) {
  CoreStandIn core({&kInit, &kLend, &kTakeBack});
  SNMPServer* first = nullptr;
  SNMPServer* second = nullptr;
  {
    EndpointLease a = EndpointLease::Borrow();
    first = a.get();
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(a.ServiceFailed());

    EndpointLease b(std::move(a));
    EXPECT_FALSE(a);
    EXPECT_EQ(b.get(), first);

    EndpointLease c = EndpointLease::Borrow();
    second = c.get();
    ASSERT_NE(second, nullptr);
    c = std::move(b);  // c gives its own endpoint back first
    EXPECT_EQ(g_core.returned, std::vector<SNMPServer*>{second});
    EXPECT_EQ(c.get(), first);
    EXPECT_FALSE(b);

    a.Release();  // moved-from leases hold nothing to give back
    b.Release();
    c.Release();
    EXPECT_FALSE(c);
    EXPECT_EQ(g_core.returned, (std::vector<SNMPServer*>{second, first}));
  }
  EXPECT_EQ(g_core.borrowed, 2);
  EXPECT_EQ(g_core.returned, (std::vector<SNMPServer*>{second, first}));
}

TEST(EndpointLease, ClosesTheEndpointWhenTheCoreCannotTakeItBack) {
  CoreStandIn core({&kInit, &kLend});  // no "ReleaseSNMPServer"
  int socket = -1;
  {
    EndpointLease lease = EndpointLease::Borrow();
    ASSERT_TRUE(lease);
    socket = lease->GetSocket();
    ASSERT_TRUE(IsOpen(socket));
  }
  EXPECT_FALSE(IsOpen(socket));
  EXPECT_EQ(errno, EBADF);
  const std::string log = core.log();
  EXPECT_NE(log.find("Warning: service ReleaseSNMPServer not available"), std::string::npos) << log;
}

TEST(EndpointLease, StaysEmptyWhenTheCoreGivesNoEndpoint) {
  struct Row {
    const char* what;
    std::vector<LocalService*> services;
    bool serviceFailed;
  };
  const Row rows[] = {
      {"no GetSNMPServer", {&kInit, &kTakeBack}, true},
      {"GetSNMPServer refuses", {&kInit, &kRefuse, &kTakeBack}, true},
      {"GetSNMPServer answers with none", {&kInit, &kLendNothing, &kTakeBack}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    CoreStandIn core(row.services);
    {
      EndpointLease lease = EndpointLease::Borrow();
      EXPECT_FALSE(lease);
      EXPECT_EQ(lease.ServiceFailed(), row.serviceFailed);
    }
    EXPECT_TRUE(g_core.returned.empty());
  }
}

TEST(EndpointLease, WithoutAProxyTheCoreIsUnavailable) {
  ASSERT_EQ(GetProxy(), nullptr);
  EXPECT_EQ(CallCore("InitOrvSnmp", nullptr), -1);
  EXPECT_EQ(CoreOidTree(), nullptr);
  EndpointLease lease = EndpointLease::Borrow();
  EXPECT_FALSE(lease);
  EXPECT_TRUE(lease.ServiceFailed());
}

}  // namespace
