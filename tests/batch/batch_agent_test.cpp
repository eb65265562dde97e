// End to end against net-snmp's snmpd: the client programs (pxwalk, pxget,
// pxgetnext, pxset) through the real proxy and the batch droplets, with
// net-snmp's own tools as the reference.
//
// The walk is compared with "snmpwalk -v1 -On" of the same agent, taken just
// before. To keep the two comparable the agent gives the community "stable"
// a view without the tables that change from one moment to the next
// (processes, connections, sockets), and of the installed packages only the
// first three rows (every column, so strings, identifiers, enumerations and
// dates are all there, without a walk of thousands that grows with the
// machine); the values that still change (counters, gauges, time ticks) are
// compared loosely (walk_compare.h).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "batch_support.h"
#include "oidtree.h"
#include "walk_compare.h"

namespace {

using batchtest::BatchProxy;
using batchtest::ReadPxwalk;
using batchtest::ReadSnmpwalk;
using batchtest::Unquoted;
using batchtest::WalkedVariable;

constexpr const char* kAgentAddress = "127.0.0.60";
constexpr const char* kSilentAddress = "127.0.0.79";  // nothing listens there

const std::string kStableView =
    "view stable included .1.3.6.1.2.1.1\n"
    "view stable included .1.3.6.1.2.1.2\n"
    "view stable included .1.3.6.1.2.1.4\n"
    "view stable included .1.3.6.1.2.1.11\n"
    "view stable included .1.3.6.1.2.1.25.6.1\n"
    "view stable included .1.3.6.1.2.1.25.6.2\n" +
    // Rows 1 to 3 of hrSWInstalledTable, every column.
    testkit::ViewLine("stable", "1.3.6.1.2.1.25.6.3.1.*.1") + testkit::ViewLine("stable", "1.3.6.1.2.1.25.6.3.1.*.2") +
    testkit::ViewLine("stable", "1.3.6.1.2.1.25.6.3.1.*.3") + "rocommunity stable 127.0.0.0/8 -V stable\n";

// ---------------------------------------------------------------- fixture

class BatchAgent : public batchtest::AgentSuite {
 protected:
  static void SetUpTestSuite() { StartAgent(kAgentAddress, testkit::AgentOptions().Config(kStableView)); }
  static void TearDownTestSuite() { StopAgent(); }

  std::string Tool(const std::string& program, const std::string& arguments, int* status) {
    return proxy_.Tool(program, arguments, status);
  }
};

TEST_F(BatchAgent, WalkListsWhatSnmpwalkLists) {
  const std::vector<WalkedVariable> theirs = ReadSnmpwalk(
      testkit::RunCommand(std::string("snmpwalk -v1 -On -m '' -c stable ") + kAgentAddress + ":161 .1 2>&1"));
  int status = -1;
  const std::string output = Tool("pxwalk", std::string("-cstable ") + kAgentAddress, &status);
  EXPECT_EQ(status, 0) << output.substr(0, 500);
  const std::vector<WalkedVariable> ours = ReadPxwalk(output);
  ASSERT_GT(theirs.size(), 100u);  // the view holds system, interfaces, ip, snmp and three packages
  ASSERT_EQ(ours.size(), theirs.size());

  int rc = 0;
  OIDTree tree(&rc, PARLANE_RUN_DIR);
  ASSERT_EQ(rc, 0);
  EXPECT_TRUE(batchtest::SameWalk(ours, theirs, tree));
}

TEST_F(BatchAgent, GetPrintsWhatSnmpgetPrints) {
  const std::string snmpget =
      testkit::RunCommand(std::string("snmpget -v1 -Oqv -m '' -c public ") + kAgentAddress + " 1.3.6.1.2.1.1.1.0");
  int status = -1;
  const std::string output = Tool("pxget", std::string(kAgentAddress) + " sysDescr.0", &status);
  EXPECT_EQ(status, 0);
  // snmpget -Oqv prints the bare text (quoted when it holds blanks).
  EXPECT_EQ(output, "sysDescr.0\t" + Unquoted(snmpget.substr(0, snmpget.find_last_not_of('\n') + 1)) + "\n");
}

TEST_F(BatchAgent, SetThenGetShowsTheNewContact) {
  int status = -1;
  EXPECT_EQ(Tool("pxset", std::string("-cprivate ") + kAgentAddress + " sysContact.0 ops@example.net", &status),
            "sysContact.0\tops@example.net\n");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Tool("pxget", std::string(kAgentAddress) + " sysContact.0", &status), "sysContact.0\tops@example.net\n");
  EXPECT_EQ(status, 0);
  const std::string snmpget =
      testkit::RunCommand(std::string("snmpget -v1 -Oqv -m '' -c public ") + kAgentAddress + " 1.3.6.1.2.1.1.4.0");
  EXPECT_EQ(Unquoted(snmpget.substr(0, snmpget.find_last_not_of('\n') + 1)), "ops@example.net");
}

TEST_F(BatchAgent, GetNextGivesTheFollowingVariable) {
  int status = -1;
  // snmpget -On -Oqv prints the identifier with a leading ".".
  const std::string snmpget =
      testkit::RunCommand(std::string("snmpget -v1 -On -Oqv -m '' -c public ") + kAgentAddress + " 1.3.6.1.2.1.1.2.0");
  ASSERT_EQ(snmpget.rfind(".1.3.6.1.4.1.", 0), 0u) << snmpget;
  EXPECT_EQ(Tool("pxgetnext", std::string(kAgentAddress) + " sysDescr.0", &status),
            "sysObjectID.0\t" + snmpget.substr(1, snmpget.find_last_not_of('\n')) + "\n");
  EXPECT_EQ(status, 0);
}

TEST_F(BatchAgent, AgentErrorArrivesAsException) {
  int status = -1;
  EXPECT_EQ(Tool("pxget", std::string(kAgentAddress) + " sysDescr.5", &status),
            "Exception: noSuchName (No such variable at the agent: sysDescr.5)\n");
  EXPECT_EQ(status, 255);
  // Read-only community: a set is refused the v1 way.
  EXPECT_EQ(Tool("pxset", std::string(kAgentAddress) + " sysContact.0 x", &status),
            "Exception: noSuchName (No such variable at the agent, or not writable with this community: sysContact.0)\n");
  EXPECT_EQ(status, 255);
}

TEST_F(BatchAgent, NoAgentGivesNoResponse) {
  int status = -1;
  EXPECT_EQ(Tool("pxget", std::string(kSilentAddress) + " sysDescr.0", &status),
            "Exception: No response from " + std::string(kSilentAddress) + ":161 within 10 s\n");
  EXPECT_EQ(status, 255);
}

TEST(BatchTools, ProxyNotRunning) {
  const int port = testkit::FreeBasePort() + 2;  // nothing listens there
  testkit::RunDir dir;
  int status = -1;
  EXPECT_EQ(batchtest::RunProgram(dir.path(), "pxget",
                                  "-h127.0.0.1 -p" + std::to_string(port) + " " + kAgentAddress + " sysDescr.0",
                                  &status),
            "Exception: Unable to connect to Proxy\n");
  EXPECT_EQ(status, 255);
  EXPECT_EQ(batchtest::RunProgram(dir.path(), "pxwalk", "-p" + std::to_string(port) + " " + kAgentAddress, &status),
            "Exception: Unable to connect to Proxy\n");
  EXPECT_EQ(status, 255);
}

}  // namespace
