// Integration test of the generated OID tree against a real agent: every
// variable that Debian's snmpd answers in a v1 walk (the default walk of
// mib-2 and a walk of the whole tree from .1) must map to a named leaf of
// build/run/foid.tree, with a syntax code that agrees with the type net-snmp's
// snmpwalk reports for it.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "oidtree.h"
#include "testkit.h"

namespace {

// Syntax codes that may carry a value snmpwalk shows with this type word.
const std::map<std::string, std::set<int>> kCodesForType = {
    {"STRING", {2, 17}},      {"Hex-STRING", {2, 12, 17}}, {"\"\"", {2, 12, 17}},
    {"INTEGER", {3}},         {"Counter32", {6}},          {"Gauge32", {7, 14}},
    {"Timeticks", {8}},       {"IpAddress", {4, 5}},       {"Network Address", {4, 5}},
    {"OID", {1}},             {"Opaque", {9}},             {"BITS", {12}},
    {"Counter64", {11}},
};

struct WalkedVariable {
  std::string oid;   // without the leading "."
  std::string type;  // snmpwalk's type word
};

// Variable lines of "snmpwalk -On": ".1.3.6... = TYPE: value" (or "= \"\"");
// continuation lines of multi-line strings are skipped.
std::vector<WalkedVariable> ParseWalk(const std::string& output) {
  std::vector<WalkedVariable> variables;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t eq = line.find(" = ");
    if (line.rfind(".1.", 0) != 0 || eq == std::string::npos) continue;
    const std::string oid = line.substr(1, eq - 1);
    if (oid.find_first_not_of("0123456789.") != std::string::npos) continue;
    std::string rest = line.substr(eq + 3);
    const size_t colon = rest.find(": ");
    variables.push_back({oid, colon == std::string::npos ? rest : rest.substr(0, colon)});
  }
  return variables;
}

class AgentWalk : public testing::Test {
 protected:
  void SetUp() override {
    int rc = -1;
    tree_ = std::make_unique<OIDTree>(&rc, PARLANE_RUN_DIR);
    ASSERT_EQ(rc, 0) << "cannot load " PARLANE_RUN_DIR "/foid.tree";
  }

  // Walks from root (empty: snmpwalk's default) and checks every variable.
  void CheckWalk(const std::string& root, size_t minimum) {
    int status = -1;
    const std::string output =
        testkit::RunCommand("snmpwalk -v1 -c public -t 2 -r 1 -On 127.0.0.31 " + root + " 2>&1", &status);
    ASSERT_EQ(status, 0) << output.substr(0, 2000);
    const std::vector<WalkedVariable> variables = ParseWalk(output);
    ASSERT_GE(variables.size(), minimum) << output.substr(0, 2000);
    std::vector<std::string> failures;
    size_t failed = 0;
    for (const WalkedVariable& v : variables) {
      char symbolic[kOidTextSize];
      OidNode* node = nullptr;
      const int code = tree_->NumToSymOID(v.oid.c_str(), symbolic, nullptr, 0, nullptr, &node);
      std::string why;
      if (node == nullptr || node->GetChildren() != nullptr) {
        why = "no named leaf (" + std::string(symbolic) + ")";
      } else if (std::string(symbolic).rfind(node->GetName(), 0) != 0) {
        why = "symbolic " + std::string(symbolic);
      } else if (kCodesForType.count(v.type) == 0 || kCodesForType.at(v.type).count(code) == 0) {
        why = std::string(symbolic) + " has code " + std::to_string(code) + " for " + v.type;
      }
      if (why.empty()) continue;
      ++failed;
      if (failures.size() < 25) failures.push_back(v.oid + ": " + why);
    }
    EXPECT_EQ(failed, 0u) << "of " << variables.size() << " walked from '" << root << "', first ones:\n" << [&] {
      std::string all;
      for (const std::string& f : failures) all += f + "\n";
      return all;
    }();
  }

  std::unique_ptr<OIDTree> tree_;
};

TEST_F(AgentWalk, EveryWalkedVariableMapsToANamedLeaf) {
  if (!testkit::HaveNetSnmp()) GTEST_SKIP() << "net-snmp not installed";
  testkit::SnmpAgent agent("127.0.0.31");
  ASSERT_TRUE(agent.Ready());
  CheckWalk("", 100);      // snmpwalk's default: mib-2
  CheckWalk(".1", 200);    // everything, enterprises and snmpModules included
}

}  // namespace
