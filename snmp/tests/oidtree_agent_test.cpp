// Integration test of the generated OID tree against a real agent: every
// variable that Debian's snmpd answers in a v1 walk of the whole tree from .1
// (mib-2, enterprises and snmpModules) must map to a named leaf of
// build/run/foid.tree, with a syntax code that agrees with the type net-snmp's
// snmpwalk reports for it.
//
// The whole MIB is the point here, but not the thousands of rows of the tables
// that grow with the machine (processes, installed packages, the connections
// and sockets of every test running beside this one): the agent's view keeps
// every column of those tables and one row of each, the tables of processes
// and packages their first, the tables of connections and sockets the rows of
// the agent's own address, where the test holds a TCP listener and a
// connection of its own while it walks.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "oidtree.h"
#include "testkit.h"

namespace {

constexpr char kAgent[] = "127.0.0.31";

// The community "everything": the whole MIB, growing tables cut to one row.
std::string EverythingView() {
  std::string view = "view everything included .1\n";
  const struct {
    const char* table;
    const char* row;  // a pattern of ViewLine: "*" for the column
  } cut[] = {
      {"1.3.6.1.2.1.25.4.2", "1.3.6.1.2.1.25.4.2.1.*.1"},                 // hrSWRunTable: init
      {"1.3.6.1.2.1.25.5.1", "1.3.6.1.2.1.25.5.1.1.*.1"},                 // hrSWRunPerfTable: init
      {"1.3.6.1.2.1.25.6.3", "1.3.6.1.2.1.25.6.3.1.*.1"},                 // hrSWInstalledTable
      {"1.3.6.1.2.1.6.13", "1.3.6.1.2.1.6.13.1.*.127.0.0.31"},            // tcpConnTable
      {"1.3.6.1.2.1.6.19", "1.3.6.1.2.1.6.19.1.*.1.4.127.0.0.31"},        // tcpConnectionTable
      {"1.3.6.1.2.1.6.20", "1.3.6.1.2.1.6.20.1.*.1.4.127.0.0.31"},        // tcpListenerTable
      {"1.3.6.1.2.1.7.5", "1.3.6.1.2.1.7.5.1.*.127.0.0.31"},              // udpTable
      {"1.3.6.1.2.1.7.7", "1.3.6.1.2.1.7.7.1.*.1.4.127.0.0.31"},          // udpEndpointTable
  };
  for (const auto& c : cut) {
    view += testkit::ViewLine("everything", c.table, false) + testkit::ViewLine("everything", c.row);
  }
  return view + "rocommunity everything 127.0.0.0/8 -V everything\n";
}

// A TCP listener on address and one connection to it from the same address,
// so that the agent's connection tables have rows there; closed at the end.
class TcpPair {
 public:
  explicit TcpPair(const char* address) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, address, &a.sin_addr);
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    socklen_t length = sizeof a;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener_, 1) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &length) != 0)
      return;
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, address, &from.sin_addr);
    client_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    connected_ = bind(client_, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0 &&
                 connect(client_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~TcpPair() {
    if (client_ >= 0) close(client_);
    if (listener_ >= 0) close(listener_);
  }
  TcpPair(const TcpPair&) = delete;
  TcpPair& operator=(const TcpPair&) = delete;
  bool connected() const { return connected_; }

 private:
  int listener_ = -1;
  int client_ = -1;
  bool connected_ = false;
};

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

  // Walks the whole tree and checks every variable; at least `minimum` of them,
  // and `minimumMib2` under mib-2.
  void CheckWalk(size_t minimum, size_t minimumMib2) {
    int status = -1;
    // A walk of some two thousand variables; the bounds are for a loaded machine.
    const std::string output = testkit::RunCommand(
        std::string("snmpwalk -v1 -c everything -t 10 -r 2 -On ") + kAgent + " .1 2>&1", &status);
    ASSERT_EQ(status, 0) << output.substr(0, 2000);
    const std::vector<WalkedVariable> variables = ParseWalk(output);
    ASSERT_GE(variables.size(), minimum) << output.substr(0, 2000);
    const size_t mib2 = std::count_if(variables.begin(), variables.end(),
                                      [](const WalkedVariable& v) { return v.oid.rfind("1.3.6.1.2.1.", 0) == 0; });
    EXPECT_GE(mib2, minimumMib2);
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
    EXPECT_EQ(failed, 0u) << "of " << variables.size() << " walked, first ones:\n" << [&] {
      std::string all;
      for (const std::string& f : failures) all += f + "\n";
      return all;
    }();
  }

  std::unique_ptr<OIDTree> tree_;
};

TEST_F(AgentWalk, EveryWalkedVariableMapsToANamedLeaf) {
  if (!testkit::HaveNetSnmp()) GTEST_SKIP() << "net-snmp not installed";
  testkit::SnmpAgent agent(kAgent, testkit::AgentOptions().Config(EverythingView()));
  ASSERT_TRUE(agent.Ready());
  TcpPair connection(kAgent);
  EXPECT_TRUE(connection.connected());
  CheckWalk(200, 100);
}

}  // namespace
