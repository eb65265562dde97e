// The droplet manager inside a server object built by the test (no Listen):
// local services loaded on first use, failed inits, services without a
// droplet, lifetime expiry and the services of an expired droplet, removal
// and reload while a caller holds or waits for a droplet, and local calls
// hammered from several threads while the droplets are reloaded.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Proxy.h"
#include "testkit.h"

namespace {

using namespace std::chrono_literals;

int CountOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A Proxy built in a temporary runtime directory holding the given test
// droplets; the directory is the working directory while the test runs.
class DropletObjectTest : public testing::Test {
 protected:
  void TearDown() override {
    proxy_.reset();
    if (!previousDir_.empty()) std::filesystem::current_path(previousDir_);
  }
  Proxy& Build(const std::vector<std::string>& droplets) {
    for (const std::string& d : droplets) dir_.addTestDroplet(d);
    previousDir_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
    setenv("BASE_PORT", std::to_string(testkit::FreeBasePort()).c_str(), 1);
    testing::internal::CaptureStdout();
    proxy_ = std::make_unique<Proxy>();
    startLog_ = testing::internal::GetCapturedStdout();
    return *proxy_;
  }

  testkit::RunDir dir_{testkit::RunDir::Droplets::none};
  std::filesystem::path previousDir_;
  std::unique_ptr<Proxy> proxy_;
  std::string startLog_;
};

TEST_F(DropletObjectTest, LocalServiceLoadsItsDropletOnFirstUse) {
  Proxy& proxy = Build({"test_services"});
  ToolMgr& tools = *proxy.GetToolMgr();
  ASSERT_NE(tools.GetToolByName("TestServices", 0), nullptr);
  EXPECT_EQ(tools.GetToolByName("TestServices", 0)->GetStatus(), kToolAvailable);

  char out[16] = "";
  testing::internal::CaptureStdout();
  EXPECT_EQ(proxy.CallLocalService("TestUpper", const_cast<char*>("abc"), out), 0);
  EXPECT_EQ(proxy.CallLocalService("TestUpper", const_cast<char*>("xyz"), out), 0);
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_STREQ(out, "XYZ");
  EXPECT_EQ(CountOf(log, "Loaded on demand 'TestServices'"), 1) << log;
  EXPECT_EQ(tools.GetToolByName("TestServices", 0)->GetStatus(), kToolLoaded);
  EXPECT_EQ(tools.GetToolByName("TestServices", 0)->GetUseCount(), 0);  // unlocked after each call
}

TEST_F(DropletObjectTest, UnknownServicesAreRefusedWithAWarning) {
  Proxy& proxy = Build({"test_services"});
  testing::internal::CaptureStdout();
  EXPECT_EQ(proxy.CallLocalService("NoSuchService", nullptr, nullptr), -1);
  EXPECT_EQ(proxy.CallLocalService("", nullptr, nullptr), -1);
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("] Warning: service NoSuchService not available\n"), std::string::npos) << log;
  EXPECT_EQ(proxy.GetToolMgr()->GetLocalService(nullptr), nullptr);
}

TEST_F(DropletObjectTest, FailedInitIsNotRetriedAndItsServiceNeverRuns) {
  Proxy& proxy = Build({"test_initfail"});
  testing::internal::CaptureStdout();
  EXPECT_EQ(proxy.CallLocalService("InitFailService", nullptr, nullptr), -1);
  EXPECT_EQ(proxy.CallLocalService("InitFailService", nullptr, nullptr), -1);
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(CountOf(log, "Unable to load '/TEST/InitFail': initializ. failed."), 1) << log;
  EXPECT_EQ(CountOf(log, "Warning: service InitFailService not available"), 2) << log;
  ToolInfo* tool = proxy.GetDroplet("/TEST/InitFail");
  ASSERT_NE(tool, nullptr);
  EXPECT_EQ(tool->GetStatus(), kToolInitFailed);
  EXPECT_EQ(proxy.GetToolMgr()->LockTool(tool), nullptr);
}

int Seven(void*, void*) { return 7; }
int Reply(InParam* in, OutParam* out, int) {
  FillResponse(out, std::string(in->input, static_cast<size_t>(in->inputLength)).c_str());
  return 0;
}
LocalService kSeven = {Seven, "Seven", "", "", "", ""};
RemoteService kReply = {Reply, "Reply", "", "", ""};

TEST_F(DropletObjectTest, ServicesWithoutADropletAndLocalRemoteDispatch) {
  Proxy& proxy = Build({"test_services"});
  proxy.ProvideLocalService(&kSeven);
  proxy.ProvideLocalService(nullptr);
  proxy.ProvideRemoteService(&kReply);
  EXPECT_EQ(proxy.CallLocalService("Seven", nullptr, nullptr), 7);

  Message m;
  m.SetServiceName("Reply", -1);
  m.SetInput("in&put", -1, 1);
  EXPECT_EQ(proxy.CallService(&m, nullptr, 0, -1), 0);
  EXPECT_STREQ(m.GetOutput()->data, "in%26put");
  EXPECT_STREQ(m.GetFullOutput(), "in&put");

  m.SetServiceName("RemoteSilent", -1);  // a droplet's service that gives no reply
  EXPECT_EQ(proxy.CallService(&m, nullptr, 0, -1), PX_UNKNOWN_SERVICE);
  EXPECT_EQ(m.GetOutput()->length, 0);
  m.SetServiceName("NoSuchRemote", -1);
  EXPECT_EQ(proxy.CallService(&m, nullptr, 0, -1), PX_UNKNOWN_SERVICE);
  m.SetServiceName(std::string(64, 'R').c_str(), -1);  // longer than a service name may be
  EXPECT_EQ(proxy.CallService(&m, nullptr, 0, -1), PX_UNKNOWN_SERVICE);
  m.SetServiceName("RemoteEcho", -1);  // loads TestServices on demand
  EXPECT_EQ(proxy.CallService(&m, nullptr, 0, -1), 0);
  EXPECT_STREQ(m.GetOutput()->data, "in%26put");
}

TEST_F(DropletObjectTest, ExpiredDropletsServicesWorkAgainOnNextUse) {
  Proxy& proxy = Build({"test_shortlife"});
  ToolMgr& tools = *proxy.GetToolMgr();
  testing::internal::CaptureStdout();
  EXPECT_EQ(proxy.CallLocalService("ShortService", nullptr, nullptr), 1);
  EXPECT_EQ(proxy.CallLocalService("ShortService", nullptr, nullptr), 2);
  ToolInfo* tool = tools.GetToolByName("/TEST/Short", 0);
  ASSERT_NE(tool, nullptr);
  tools.CheckToolsLifetime();  // still within its 2 seconds
  EXPECT_EQ(tool->GetStatus(), kToolLoaded);
  // Wait until the lifetime has passed since the last use, then expire.
  while (time(nullptr) <= tool->GetLastAccess() + 2) std::this_thread::sleep_for(100ms);
  tools.CheckToolsLifetime();
  EXPECT_EQ(tool->GetStatus(), kToolAvailable);
  EXPECT_EQ(tool->GetDescriptor(), nullptr);
  // Its service brings it back, with fresh module state.
  EXPECT_EQ(proxy.CallLocalService("ShortService", nullptr, nullptr), 1);
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(CountOf(log, "Unloaded /TEST/Short (expired lifetime)"), 1) << log;
  EXPECT_EQ(CountOf(log, "Loaded on demand '/TEST/Short'"), 2) << log;
  EXPECT_EQ(tool->GetStatus(), kToolLoaded);
}

TEST_F(DropletObjectTest, ALockedDropletIsNotExpired) {
  Proxy& proxy = Build({"test_shortlife"});
  ToolMgr& tools = *proxy.GetToolMgr();
  ToolInfo* tool = tools.LockTool(tools.GetToolByName("/TEST/Short", 1));
  ASSERT_NE(tool, nullptr);
  while (time(nullptr) <= tool->GetLastAccess() + 2) std::this_thread::sleep_for(100ms);
  tools.CheckToolsLifetime();
  EXPECT_EQ(tool->GetStatus(), kToolLoaded);
  tools.UnlockTool(tool);
  tools.CheckToolsLifetime();
  EXPECT_EQ(tool->GetStatus(), kToolAvailable);
}

TEST_F(DropletObjectTest, AWaiterOfARemovedDropletGetsNothing) {
  Proxy& proxy = Build({"test_urlecho"});
  ToolMgr& tools = *proxy.GetToolMgr();
  ToolInfo* held = tools.LockTool(tools.GetToolByName("/TEST/Echo", 1));
  ASSERT_NE(held, nullptr);

  std::promise<pid_t> removerId;
  std::thread remover([&] {
    removerId.set_value(testkit::ThreadId());
    proxy.UnloadTools();
  });
  // The removal waits for our lock (our lookup keeps the record alive);
  // meanwhile another caller waits to lock it.
  EXPECT_TRUE(testkit::WaitUntilBlocked(removerId.get_future().get()));
  std::atomic<bool> waiterDone{false};
  ToolInfo* waiterGot = held;
  std::promise<pid_t> waiterId;
  std::thread waiter([&] {
    waiterId.set_value(testkit::ThreadId());
    waiterGot = tools.LockTool(held);  // the pointer it got before the removal started
    waiterDone = true;
  });
  EXPECT_TRUE(testkit::WaitUntilBlocked(waiterId.get_future().get()));
  EXPECT_FALSE(waiterDone.load());  // blocked behind the removal
  tools.UnlockTool(held);
  remover.join();
  waiter.join();
  EXPECT_EQ(waiterGot, nullptr);  // removed, and nothing took its place
  EXPECT_EQ(tools.GetToolByName("/TEST/Echo", 1), nullptr);
}

// A droplet whose call leads back into itself (a service that calls a
// service of its own droplet) locks its record a second time. While a removal
// waits for the first use to end, that second lock must not queue behind it.
TEST_F(DropletObjectTest, ANestedLockDoesNotWaitForARemovalOfItsOwnDroplet) {
  Proxy& proxy = Build({"test_urlecho"});
  ToolMgr& tools = *proxy.GetToolMgr();
  std::promise<ToolInfo*> held;
  std::promise<void> removing;
  std::promise<ToolInfo*> nested;
  std::thread caller([&] {
    ToolInfo* first = tools.LockTool(tools.GetToolByName("/TEST/Echo", 1));
    held.set_value(first);
    removing.get_future().wait();
    ToolInfo* second = first != nullptr ? first->Lock() : nullptr;
    nested.set_value(second);
    if (second != nullptr) second->Unlock();
    tools.UnlockTool(first);
  });
  ASSERT_NE(held.get_future().get(), nullptr);
  std::promise<pid_t> removerId;
  std::thread remover([&] {
    removerId.set_value(testkit::ThreadId());
    proxy.UnloadTools();
  });
  // The removal now waits for the caller's use.
  EXPECT_TRUE(testkit::WaitUntilBlocked(removerId.get_future().get()));
  removing.set_value();
  std::future<ToolInfo*> second = nested.get_future();
  if (second.wait_for(10s) != std::future_status::ready) {
    ADD_FAILURE() << "the nested lock waits for the removal, which waits for it: deadlock";
    std::_Exit(1);  // the two threads can never be joined
  }
  EXPECT_NE(second.get(), nullptr);
  caller.join();
  remover.join();
  EXPECT_EQ(tools.GetToolByName("/TEST/Echo", 1), nullptr);
}

TEST_F(DropletObjectTest, ACallerOfAReplacedDropletLocksTheReplacement) {
  Proxy& proxy = Build({"test_urlecho"});
  ToolMgr& tools = *proxy.GetToolMgr();
  ToolInfo* old = tools.GetToolByName("/TEST/Echo", 1);
  ASSERT_NE(old, nullptr);
  std::thread reloader([&] { proxy.ReloadTools(); });  // another thread: our lookup keeps `old` alive
  reloader.join();
  EXPECT_TRUE(old->IsRemoved());
  ToolInfo* locked = tools.LockTool(old);
  ASSERT_NE(locked, nullptr);
  EXPECT_NE(locked, old);
  EXPECT_STREQ(locked->GetName(), "/TEST/Echo");
  EXPECT_EQ(locked->GetStatus(), kToolLoaded);
  ASSERT_NE(locked->GetDescriptor(), nullptr);
  EXPECT_NE(locked->GetDescriptor()->urlHandler, nullptr);
  tools.UnlockTool(locked);
}

TEST_F(DropletObjectTest, LocalCallsSurviveReloadsFromAnotherThread) {
  Proxy& proxy = Build({"test_services", "test_shortlife"});
  std::atomic<bool> stop{false};
  std::atomic<int> ok{0};
  std::atomic<int> refused{0};
  std::atomic<int> wrong{0};
  std::vector<std::thread> callers;
  testing::internal::CaptureStdout();
  for (int t = 0; t < 6; ++t) {
    callers.emplace_back([&] {
      while (!stop) {
        char out[8] = "";
        int rc = proxy.CallLocalService("TestUpper", const_cast<char*>("ab"), out);
        if (rc == 0 && std::strcmp(out, "AB") == 0) {
          ++ok;
        } else if (rc == -1) {
          ++refused;  // between the unload and the load of a reload
        } else {
          ++wrong;
        }
      }
    });
  }
  // At least 200 reloads, and on until calls have gone through between them:
  // on a loaded machine the callers may get their turns late.
  const auto until = std::chrono::steady_clock::now() + 60s;
  for (int i = 0; i < 200 || (ok == 0 && std::chrono::steady_clock::now() < until); ++i) {
    proxy.ReloadTools();
    proxy.GetToolMgr()->CheckToolsLifetime();
  }
  stop = true;
  for (std::thread& t : callers) t.join();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_GT(ok.load(), 0);
  char out[8] = "";
  EXPECT_EQ(proxy.CallLocalService("TestUpper", const_cast<char*>("z"), out), 0);
  EXPECT_STREQ(out, "Z");
}

}  // namespace
