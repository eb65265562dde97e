// Checks the fixtures the other integration tests rely on: port ranges are
// really free and disjoint, and an agent started here answers net-snmp's own
// tools on its loopback address and is gone after the fixture ends.
#include <gtest/gtest.h>

#include "testkit.h"

namespace {

TEST(TestKit, BasePortsAreDistinctAndFree) {
  int a = testkit::FreeBasePort();
  int b = testkit::FreeBasePort();
  EXPECT_GE(b - a, 3);
  EXPECT_FALSE(testkit::TcpPortOpen(a + 2));
}

TEST(TestKit, AgentAnswersAndStops) {
  if (!testkit::HaveNetSnmp()) GTEST_SKIP() << "net-snmp not installed";
  std::string cmd = "snmpget -v1 -c public -t 0.3 -r 0 -On 127.0.0.41:161 1.3.6.1.2.1.1.5.0 2>&1";
  {
    testkit::SnmpAgent agent("127.0.0.41", testkit::AgentOptions().SysName("fixture-agent"));
    ASSERT_TRUE(agent.Ready());
    int st = 0;
    std::string out = testkit::RunCommand(cmd, &st);
    EXPECT_EQ(st, 0);
    EXPECT_NE(out.find("fixture-agent"), std::string::npos) << out;
  }
  int st = 0;
  testkit::RunCommand(cmd, &st);
  EXPECT_NE(st, 0) << "agent still answering after the fixture ended";
}

TEST(TestKit, RunDirIsPrivateCopy) {
  testkit::RunDir a, b;
  a.write("cfg/x.txt", "one");
  EXPECT_EQ(a.read("cfg/x.txt"), "one");
  EXPECT_EQ(b.read("cfg/x.txt"), "");
}

}  // namespace
