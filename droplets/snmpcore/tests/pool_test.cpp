// The rules of the SNMP core droplet's endpoint pool: borrowers beyond the
// idle endpoints get new ones, at most eight go back on the stack and the
// rest are destroyed, and the last one returned is the next one lent.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "EndpointPool.h"

namespace {

std::atomic<int> g_made{0};
std::atomic<int> g_destroyed{0};

struct CountedEndpoint {
  CountedEndpoint() : serial(++g_made) {}
  ~CountedEndpoint() { ++g_destroyed; }
  int serial;
};

using Pool = EndpointPool<CountedEndpoint>;

class PoolTest : public testing::Test {
 protected:
  void SetUp() override {
    g_made = 0;
    g_destroyed = 0;
  }
  Pool pool_{[] { return std::make_unique<CountedEndpoint>(); }};
};

TEST_F(PoolTest, TenBorrowersAtOnceThenEightStayAndTwoAreDestroyed) {
  constexpr int kBorrowers = 10;
  std::vector<std::unique_ptr<CountedEndpoint>> held(kBorrowers);
  std::barrier allHolding(kBorrowers);
  std::vector<std::thread> threads;
  for (int i = 0; i < kBorrowers; ++i) {
    threads.emplace_back([&, i] {
      held[i] = pool_.Borrow();
      allHolding.arrive_and_wait();  // nobody returns before all ten hold one
    });
  }
  for (auto& t : threads) t.join();

  EXPECT_EQ(g_made, kBorrowers);
  std::set<CountedEndpoint*> distinct;
  for (auto& e : held) distinct.insert(e.get());
  EXPECT_EQ(distinct.size(), static_cast<size_t>(kBorrowers));

  int kept = 0;
  for (auto& e : held) kept += pool_.Return(std::move(e)) ? 1 : 0;
  EXPECT_EQ(kept, 8);
  EXPECT_EQ(pool_.IdleCount(), 8);
  EXPECT_EQ(g_destroyed, 2);
}

TEST_F(PoolTest, BorrowAfterReturnHandsOutTheEndpointReturnedLast) {
  auto a = pool_.Borrow();
  auto b = pool_.Borrow();
  CountedEndpoint* first = a.get();
  CountedEndpoint* second = b.get();
  ASSERT_TRUE(pool_.Return(std::move(a)));
  ASSERT_TRUE(pool_.Return(std::move(b)));

  auto again = pool_.Borrow();
  EXPECT_EQ(again.get(), second);
  auto next = pool_.Borrow();
  EXPECT_EQ(next.get(), first);
  EXPECT_EQ(g_made, 2);  // both came from the stack
  auto fresh = pool_.Borrow();
  EXPECT_EQ(g_made, 3);
  EXPECT_NE(fresh.get(), first);
}

TEST_F(PoolTest, FailingFactoryLendsNothingAndNullIsRefused) {
  Pool failing([] { return std::unique_ptr<CountedEndpoint>(); });
  EXPECT_EQ(failing.Borrow(), nullptr);
  EXPECT_FALSE(failing.Return(nullptr));
  EXPECT_EQ(failing.IdleCount(), 0);
}

TEST_F(PoolTest, ClearDestroysTheIdleEndpoints) {
  std::vector<std::unique_ptr<CountedEndpoint>> held;
  for (int i = 0; i < 3; ++i) held.push_back(pool_.Borrow());
  for (auto& e : held) pool_.Return(std::move(e));
  pool_.Clear();
  EXPECT_EQ(pool_.IdleCount(), 0);
  EXPECT_EQ(g_destroyed, 3);
}

}  // namespace
