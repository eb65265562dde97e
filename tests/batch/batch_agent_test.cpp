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
// compared loosely. Names are compared through the
// OID tree of the runtime directory, values after normalising the display
// formats (quoting, hexadecimal strings, enumeration labels, host names).
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "batch_support.h"
#include "oidtree.h"

namespace {

using batchtest::BatchProxy;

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

// ---------------------------------------------------------------- reading both walks

struct WalkedVariable {
  std::string name;   // symbolic (ours) or numeric (snmpwalk)
  std::string type;   // ours: the type line; snmpwalk: the word before ": "
  std::string value;
};

// pxwalk: records of "type\t<type>" and "<name>\t<value>" in any order, each
// followed by an empty line.
std::vector<WalkedVariable> ReadPxwalk(const std::string& output) {
  std::vector<WalkedVariable> walked;
  WalkedVariable current;
  std::istringstream in(output);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) {
      walked.push_back(current);
      current = {};
      continue;
    }
    const size_t tab = line.find('\t');
    const std::string name = line.substr(0, tab), value = tab == std::string::npos ? "" : line.substr(tab + 1);
    if (name == "type") {
      current.type = value;
    } else {
      current.name = name;
      current.value = value;
    }
  }
  return walked;
}

// snmpwalk -On: ".1.3.6... = TYPE: value", a value that spans lines going on
// in the next lines; an empty string is written '= ""'. A v1 walk closes
// with the line "End of MIB".
std::vector<WalkedVariable> ReadSnmpwalk(const std::string& output) {
  std::vector<WalkedVariable> walked;
  std::istringstream in(output);
  std::string line;
  while (std::getline(in, line)) {
    const size_t equals = line.find(" = ");
    if (!line.empty() && line[0] == '.' && equals != std::string::npos) {
      WalkedVariable v;
      v.name = line.substr(1, equals - 1);
      const std::string rest = line.substr(equals + 3);
      const size_t colon = rest.find(": ");
      if (rest == "\"\"") {
        v.type = "STRING";
        v.value = "\"\"";
      } else if (colon != std::string::npos) {
        v.type = rest.substr(0, colon);
        v.value = rest.substr(colon + 2);
      } else {
        v.type = rest;
      }
      walked.push_back(v);
    } else if (line == "End of MIB") {
      break;
    } else if (!walked.empty()) {
      walked.back().value += "\n" + line;
    }
  }
  return walked;
}

// ---------------------------------------------------------------- normalising

const std::map<std::string, std::string> kTypeNames = {
    {"STRING", "String"},       {"Hex-STRING", "String"},  {"INTEGER", "Integer"},
    {"OID", "Object Identifier"}, {"Timeticks", "TimeTicks"}, {"Counter32", "Counter"},
    {"Gauge32", "Gauge"},       {"IpAddress", "IP Address"},
};

std::string Unquoted(std::string text) {
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == '"' || text[i + 1] == '\\')) ++i;
    out += text[i] == '\n' ? ' ' : text[i];
  }
  return out;
}

std::string HexDigitsOnly(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (std::isxdigit(static_cast<unsigned char>(c))) out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return out;
}

// Hundredths of a second of a display text "[N day[s], ]h:mm:ss.cc".
long long Hundredths(const std::string& shown) {
  long long days = 0;
  std::string clock = shown;
  const size_t comma = shown.find(", ");
  if (comma != std::string::npos) {
    days = std::atoll(shown.c_str());
    clock = shown.substr(comma + 2);
  }
  int h = 0, m = 0, s = 0, c = 0;
  if (std::sscanf(clock.c_str(), "%d:%d:%d.%d", &h, &m, &s, &c) != 4) return -1;
  return (((days * 24 + h) * 60 + m) * 60 + s) * 100 + c;
}

std::string ReverseName(const std::string& dotted) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  if (inet_pton(AF_INET, dotted.c_str(), &a.sin_addr) != 1) return "";
  char host[NI_MAXHOST] = {};
  if (getnameinfo(reinterpret_cast<sockaddr*>(&a), sizeof a, host, sizeof host, nullptr, 0, NI_NAMEREQD) != 0) {
    return "";
  }
  return host;
}

// Whether our value shows their value. Changing counters, gauges and time
// ticks only need to be of the right kind and close.
::testing::AssertionResult SameValue(const WalkedVariable& ours, const WalkedVariable& theirs, OidNode* node) {
  const std::string& t = theirs.type;
  const std::string& v = theirs.value;
  auto fail = [&] { return ::testing::AssertionFailure() << ours.name << ": ours [" << ours.value << "] theirs [" << t << ": " << v << "]"; };
  if (t == "STRING") {
    const std::string text = Unquoted(v);
    const std::string shown = ours.value == "\"\"" ? "" : ours.value;
    // A short or unreadable text is shown in hexadecimal by us.
    return shown == text || shown == HexDigitsOnly(batchtest::Hex(text)) ? ::testing::AssertionSuccess() : fail();
  }
  if (t == "Hex-STRING") return HexDigitsOnly(ours.value) == HexDigitsOnly(v) ? ::testing::AssertionSuccess() : fail();
  if (t == "INTEGER") {
    const char* label = node != nullptr ? node->Enum2Val(std::atoi(v.c_str())) : nullptr;
    return ours.value == (label != nullptr ? label : v) ? ::testing::AssertionSuccess() : fail();
  }
  if (t == "OID") return ours.value == v.substr(v[0] == '.' ? 1 : 0) ? ::testing::AssertionSuccess() : fail();
  if (t == "IpAddress") {
    return ours.value == v || ours.value == ReverseName(v) ? ::testing::AssertionSuccess() : fail();
  }
  if (t == "Timeticks") {
    const long long theirTicks = std::atoll(v.c_str() + v.find('(') + 1);
    const long long ourTicks = Hundredths(ours.value);
    return ourTicks >= 0 && std::llabs(ourTicks - theirTicks) <= 6000 ? ::testing::AssertionSuccess() : fail();
  }
  if (t == "Counter32" || t == "Gauge32") {
    char* end = nullptr;
    const unsigned long long mine = std::strtoull(ours.value.c_str(), &end, 10);
    if (ours.value.empty() || *end != '\0') return fail();
    // A counter read later is never smaller.
    return t == "Gauge32" || mine >= std::strtoull(v.c_str(), nullptr, 10) ? ::testing::AssertionSuccess() : fail();
  }
  return ::testing::AssertionFailure() << ours.name << ": unexpected type " << t;
}

// ---------------------------------------------------------------- fixture

class BatchAgent : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!testkit::HaveNetSnmp()) return;
    agent_ = new testkit::SnmpAgent(kAgentAddress, testkit::AgentOptions().Config(kStableView));
  }
  static void TearDownTestSuite() {
    delete agent_;
    agent_ = nullptr;
  }
  void SetUp() override {
    if (agent_ == nullptr) GTEST_SKIP() << "net-snmp not installed";
    ASSERT_TRUE(agent_->Ready());
    ASSERT_TRUE(proxy_.Ready()) << proxy_.Log();
  }

  std::string Tool(const std::string& program, const std::string& arguments, int* status) {
    return proxy_.Tool(program, arguments, status);
  }

  static testkit::SnmpAgent* agent_;
  BatchProxy proxy_;
};

testkit::SnmpAgent* BatchAgent::agent_ = nullptr;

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
  std::vector<char> symbolic(kOidTextSize);
  for (size_t i = 0; i < ours.size(); ++i) {
    OidNode* node = nullptr;
    tree.NumToSymOID(theirs[i].name.c_str(), symbolic.data(), nullptr, 0, nullptr, &node);
    ASSERT_EQ(ours[i].name, symbolic.data()) << "variable " << i << " (" << theirs[i].name << ")";
    ASSERT_TRUE(kTypeNames.count(theirs[i].type)) << theirs[i].name << " " << theirs[i].type;
    EXPECT_EQ(ours[i].type, kTypeNames.at(theirs[i].type)) << ours[i].name;
    EXPECT_TRUE(SameValue(ours[i], theirs[i], node));
  }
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
  EXPECT_EQ(Tool("pxget", std::string(kAgentAddress) + " sysDescr.5", &status), "Exception: noSuchName\n");
  EXPECT_EQ(status, 255);
  // Read-only community: a set is refused the v1 way.
  EXPECT_EQ(Tool("pxset", std::string(kAgentAddress) + " sysContact.0 x", &status), "Exception: noSuchName\n");
  EXPECT_EQ(status, 255);
}

TEST_F(BatchAgent, NoAgentGivesNoResponse) {
  int status = -1;
  EXPECT_EQ(Tool("pxget", std::string(kSilentAddress) + " sysDescr.0", &status), "Exception: noResponse\n");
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
