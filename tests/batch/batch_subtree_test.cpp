// Walks of a subtree (the walk service's field "subtree") against net-snmp's
// snmpd, each compared with "snmpwalk -v1 -On" of the same subtree taken
// just before: a table, a group, a column, a scalar instance (snmpwalk then
// shows the variable itself), a subtree with nothing below it and one the
// agent does not have. The agent's community "public" reads the system and
// interfaces groups (testkit's small view).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "batch_support.h"
#include "oidtree.h"
#include "walk_compare.h"

namespace {

using batchtest::BatchProxy;
using batchtest::WalkedVariable;

constexpr const char* kAgentAddress = "127.0.0.69";

struct SubtreeCase {
  const char* subtree;  // as the request names it
  const char* numeric;  // the same for snmpwalk
  size_t least;         // variables snmpwalk lists at least ...
  size_t most;          // ... and at most
};

const SubtreeCase kSubtreeCases[] = {
    {"ifTable", "1.3.6.1.2.1.2.2", 22, 100000},           // 22 columns of one interface or more
    {"system", "1.3.6.1.2.1.1", 8, 100000},
    {"IF-MIB::ifDescr", "1.3.6.1.2.1.2.2.1.2", 1, 100000},
    {".1.3.6.1.2.1.2.2.1.2", "1.3.6.1.2.1.2.2.1.2", 1, 100000},
    {"sysDescr.0", "1.3.6.1.2.1.1.1.0", 1, 1},            // a scalar instance: the variable itself
    {"sysORTable.99", "1.3.6.1.2.1.1.9.99", 0, 0},        // nothing below it
    {"1.3.6.1.4.1.99999", "1.3.6.1.4.1.99999", 0, 0},     // not in the agent's MIB
};

// Five-line records and the final empty line, as the walk writes them.
std::string WalkBody(const std::vector<WalkedVariable>& walked) {
  std::string body;
  for (const WalkedVariable& v : walked) body += "type\n" + v.type + "\n" + v.name + "\n" + v.value + "\n\n";
  return body + "\n";
}

class BatchSubtree : public batchtest::AgentSuite {
 protected:
  static void SetUpTestSuite() { StartAgent(kAgentAddress); }
  static void TearDownTestSuite() { StopAgent(); }
};

TEST_F(BatchSubtree, ListsWhatSnmpwalkListsOfTheSameSubtree) {
  int rc = -1;
  OIDTree tree(&rc, PARLANE_RUN_DIR);
  ASSERT_EQ(rc, 0);
  for (const SubtreeCase& c : kSubtreeCases) {
    SCOPED_TRACE(c.subtree);
    const std::vector<WalkedVariable> theirs = batchtest::ReadSnmpwalk(testkit::RunCommand(
        std::string("snmpwalk -v1 -On -m '' -c public ") + kAgentAddress + " " + c.numeric + " 2>&1"));
    EXPECT_GE(theirs.size(), c.least);
    EXPECT_LE(theirs.size(), c.most);
    const std::optional<std::string> body =
        proxy_.Body(std::string("GET /BATCH/SNMP_Walk/") + kAgentAddress + "/community=public&subtree=" + c.subtree);
    ASSERT_TRUE(body);
    const std::vector<WalkedVariable> ours = batchtest::ReadWalkBody(*body);
    // Nothing but the records and the final empty line.
    EXPECT_EQ(*body, WalkBody(ours));
    EXPECT_TRUE(batchtest::SameWalk(ours, theirs, tree));
  }
}

TEST_F(BatchSubtree, WithoutTheFieldTheWalkGoesOnPastTheSubtree) {
  const std::optional<std::string> whole =
      proxy_.Body(std::string("GET /BATCH/SNMP_Walk/") + kAgentAddress + "/community=public");
  const std::optional<std::string> system =
      proxy_.Body(std::string("GET /BATCH/SNMP_Walk/") + kAgentAddress + "/community=public&subtree=system");
  ASSERT_TRUE(whole && system);
  const std::vector<WalkedVariable> all = batchtest::ReadWalkBody(*whole);
  const std::vector<WalkedVariable> group = batchtest::ReadWalkBody(*system);
  // The whole walk starts with the system group and goes on into interfaces.
  ASSERT_GT(all.size(), group.size());
  ASSERT_GE(group.size(), 8u);
  for (size_t i = 0; i < group.size(); ++i) EXPECT_EQ(all[i].name, group[i].name) << i;
  EXPECT_EQ(all[group.size()].name, "ifNumber.0");
}

}  // namespace
