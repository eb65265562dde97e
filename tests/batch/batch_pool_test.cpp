// The SNMP core droplet's endpoint pool inside the real proxy, driven by the
// test droplet /TEST/BatchPool (pool_probe_droplet.cpp): ten borrowers at
// once create ten endpoints, eight stay pooled and two are destroyed when
// they come back, the next borrow gets the endpoint returned last, and a
// second InitOrvSnmp does nothing.
#include <gtest/gtest.h>

#include "batch_support.h"

namespace {

using batchtest::BatchProxy;
using batchtest::CountOf;

TEST(BatchPool, TenBorrowersThenEightPooledTwoDestroyedAndLastReturnedFirst) {
  BatchProxy proxy({"test_batchpool"});
  ASSERT_TRUE(proxy.Ready()) << proxy.Log();
  const std::optional<std::string> body = proxy.Body("GET /TEST/BatchPool/");
  ASSERT_TRUE(body) << proxy.Log();
  EXPECT_EQ(*body,
            "borrowed 10\n"
            "distinct 10\n"
            "released 10\n"
            "pooled 8\n"
            "destroyed 2\n"
            "destroyed-are-last-two 1\n"
            "next-is-last-pooled 1\n"
            "again-is-last-returned 1\n"
            "init-again 0\n"
            "init-again 0\n"
            "release-null -1\n");
  const std::string log = proxy.Log();
  // Start-up ran once, on the first use, although InitOrvSnmp came again
  // (from every new endpoint and twice from the probe).
  EXPECT_EQ(CountOf(log, "] Orv SNMP up and running\n"), 1) << log;
  EXPECT_EQ(CountOf(log, "] Loaded on demand 'Orv SNMP'\n"), 1) << log;
  EXPECT_EQ(CountOf(log, "Warning: service"), 0) << log;
}

TEST(BatchPool, ShutdownLogsTheCoreGoingDown) {
  BatchProxy proxy({"test_batchpool"});
  ASSERT_TRUE(proxy.Ready()) << proxy.Log();
  ASSERT_TRUE(proxy.Body("GET /TEST/BatchPool/"));
  EXPECT_EQ(proxy.Process().Stop(), 0);
  EXPECT_EQ(CountOf(proxy.Log(), "] Orv SNMP shutted down\n"), 1) << proxy.Log();
}

TEST(BatchPool, WithoutTheCoreTheBatchServicesReportAConfigurationError) {
  BatchProxy proxy({}, {"snmpcore.dll", "index"});
  ASSERT_TRUE(proxy.Ready()) << proxy.Log();
  for (const char* service : {"SNMP_Get", "SNMP_GetNext", "SNMP_Set", "SNMP_Walk"}) {
    EXPECT_EQ(proxy.Body(std::string("GET /BATCH/") + service + "/127.0.0.64/sysDescr.0=x"),
              "\n\nProxy Configuration Error\n")
        << service;
  }
  EXPECT_EQ(proxy.Body("GET /BATCH/SNMP_OID_Map/sysDescr"), "\nProxy Configuration Error\n");
  EXPECT_EQ(proxy.Body("GET /BATCH/SNMP_Trap/?command=createTrapListener&trapPort=9"),
            "\nProxy Configuration Error\n");
}

}  // namespace
