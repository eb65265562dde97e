// The wrapper's one-shot functions through the real proxy and net-snmp's
// snmpd on 127.0.0.100: the value must be the one snmpget reads from the
// same agent, an agent error arrives as the error text, and without a proxy
// the result is null with "Unable to connect to Proxy".
#include <gtest/gtest.h>

#include <string>

#include "batch_support.h"
#include "capi.h"
#include "testkit.h"

namespace {

constexpr const char* kAgent = "127.0.0.100";

// The value snmpget prints for a numeric OID (-Oqv: the value alone), or "".
std::string SnmpgetValue(const std::string& oid) {
  int status = -1;
  std::string out = testkit::RunCommand(std::string("snmpget -v1 -c public -m '' -Oqv ") + kAgent + " " + oid, &status);
  if (status != 0) return "";
  while (!out.empty() && (out.back() == '\n' || out.back() == '"')) out.pop_back();
  if (!out.empty() && out.front() == '"') out.erase(0, 1);
  return out;
}

class CapiProxy : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (testkit::HaveNetSnmp()) agent_ = new testkit::SnmpAgent(kAgent, testkit::AgentOptions().SysName("capi-agent"));
  }
  static void TearDownTestSuite() {
    delete agent_;
    agent_ = nullptr;
  }
  void SetUp() override {
    if (agent_ == nullptr) GTEST_SKIP() << "net-snmp's snmpd and tools are not installed";
    ASSERT_TRUE(agent_->Ready());
    ASSERT_TRUE(proxy_.Ready()) << proxy_.Log();
    InfoClearError();
  }

  static testkit::SnmpAgent* agent_;
  batchtest::BatchProxy proxy_;
};

testkit::SnmpAgent* CapiProxy::agent_ = nullptr;

TEST_F(CapiProxy, GetValueReturnsTheAgentsValue) {
  struct Row {
    const char* oid;
    const char* numeric;  // what snmpget is asked
  };
  const Row rows[] = {
      {"sysName.0", "1.3.6.1.2.1.1.5.0"},
      {"sysDescr.0", "1.3.6.1.2.1.1.1.0"},
      {"sysLocation.0", "1.3.6.1.2.1.1.6.0"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.oid);
    const char* value = SNMPGetValue("127.0.0.1", proxy_.HttpPort(), kAgent, 161, "public", row.oid);
    ASSERT_NE(value, nullptr) << InfoGetLastError();
    EXPECT_EQ(std::string(value), SnmpgetValue(row.numeric));
  }
  EXPECT_STREQ(SNMPGetValue("127.0.0.1", proxy_.HttpPort(), kAgent, 161, "public", "sysName.0"), "capi-agent");
  EXPECT_STREQ(InfoGetLastError(), "");
}

TEST_F(CapiProxy, GetNextValueNamesTheNextVariable) {
  char* name = nullptr;
  const char* value = SNMPGetNextValue("127.0.0.1", proxy_.HttpPort(), kAgent, 161, "public", "sysLocation.0", &name);
  ASSERT_NE(value, nullptr) << InfoGetLastError();
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "sysServices.0");
  EXPECT_EQ(std::string(value), SnmpgetValue("1.3.6.1.2.1.1.7.0"));
}

TEST_F(CapiProxy, AgentErrorsAndAMissingProxyGiveNullAndTheMessage) {
  EXPECT_EQ(SNMPGetValue("127.0.0.1", proxy_.HttpPort(), kAgent, 161, "public", "sysName.5"), nullptr);
  EXPECT_STREQ(InfoGetLastError(), "noSuchName");
  const int nothingListens = testkit::FreeBasePort();
  EXPECT_EQ(SNMPGetValue("127.0.0.1", nothingListens, kAgent, 161, "public", "sysName.0"), nullptr);
  EXPECT_STREQ(InfoGetLastError(), "Unable to connect to Proxy");
  // The proxy stopped: the same call that worked before now fails the same way.
  ASSERT_NE(SNMPGetValue("127.0.0.1", proxy_.HttpPort(), kAgent, 161, "public", "sysName.0"), nullptr);
  proxy_.Process().Stop();
  EXPECT_EQ(SNMPGetValue("127.0.0.1", proxy_.HttpPort(), kAgent, 161, "public", "sysName.0"), nullptr);
  EXPECT_STREQ(InfoGetLastError(), "Unable to connect to Proxy");
}

}  // namespace
