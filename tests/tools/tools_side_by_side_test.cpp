// The SNMP commands beside net-snmp's snmpget, snmpgetnext, snmpwalk,
// snmpset and snmpbulkget, on the same agent (snmpd on 127.0.0.150) through
// the real proxy, in SNMP versions 1 and 2c: option spellings, several OIDs,
// subtree walks, unknown names, bad values, version 2c's exceptions and
// error words, get-bulk, a time-out against a silent address (127.0.0.159)
// and the exit statuses, each case run with both and compared. The whole MIB
// of an agent of its own (127.0.0.152) is walked in both versions. A proxy
// that asks for credentials is tried apart, since net-snmp's tools have
// nothing like it.
//
// Names are compared through the runtime directory's OID tree (net-snmp's
// tools run without MIB files, -m '' -On); values after undoing the display
// differences: quotes, hexadecimal strings, enumeration labels, time ticks,
// exceptions, opaque floats. The agent's view is the system, interfaces and
// IF-MIB groups; the counters of the loopback interface grow with the test's
// own traffic, so counters are only required not to go backwards, and time
// ticks to be close.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "oidtree.h"
#include "testkit.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kAgent = "127.0.0.150";
constexpr const char* kWholeMibAgent = "127.0.0.152";
constexpr const char* kSilent = "127.0.0.159";  // nothing answers there
// The small view and IF-MIB, whose ifXTable holds the 64-bit counters.
const std::vector<std::string> kView = {"1.3.6.1.2.1.1", "1.3.6.1.2.1.2", "1.3.6.1.2.1.31"};

struct Outcome {
  std::string output;  // standard output and error
  int status = -1;
  bool Ok() const { return status == 0; }
};

// ---------------------------------------------------------------- the proxy

// The proxy in a fresh copy of the runtime directory, with files of the
// test's own (passwd, urlProtection) written before it starts.
class Proxy {
 public:
  explicit Proxy(const std::map<std::string, std::string>& files = {}) : base_(testkit::FreeBasePort()) {
    for (const auto& [name, content] : files) dir_.write(name, content);
    const int closed = testkit::FreeBasePort();  // nothing listens there: no forwarding
    process_ = std::make_unique<testkit::ProxyProcess>(
        dir_.path(), std::map<std::string, std::string>{{"BASE_PORT", std::to_string(base_)},
                                                        {"HTTP_SRVR_PORT", std::to_string(closed)}});
    ready_ = process_->WaitForLog("Proxy ready to serve requests.");
  }

  bool Ready() const { return ready_; }
  std::string Log() const { return process_->Output(); }
  // The options that name this proxy, as net-snmp's tools spell options.
  std::string Options() const { return "-h 127.0.0.1 -p " + std::to_string(base_ + 2); }
  int Port() const { return base_ + 2; }

  // One of our tools, run in the runtime directory with the arguments as
  // given (a shell command line) and the environment settings in front.
  Outcome Tool(const std::string& arguments, const std::string& environment = "") const {
    Outcome run;
    run.output = testkit::RunCommand("cd '" + dir_.path() + "' && " + environment + " ./" + arguments + " 2>&1",
                                     &run.status);
    return run;
  }

 private:
  testkit::RunDir dir_;
  int base_;
  std::unique_ptr<testkit::ProxyProcess> process_;
  bool ready_ = false;
};

// One of net-snmp's tools, SNMP version 1 (or the one given), numeric names,
// no MIB files.
Outcome NetSnmp(const std::string& tool, const std::string& arguments, const std::string& version = "1") {
  Outcome run;
  run.output = testkit::RunCommand(tool + " -v" + version + " -m '' -On " + arguments + " 2>&1", &run.status);
  return run;
}

// ---------------------------------------------------------------- reading both

// A variable as one of the tools printed it.
struct Variable {
  std::string name;   // ours symbolic, theirs numeric (without the leading ".")
  std::string type;   // ours the type line, theirs the word before ": "
  std::string value;
};

// How net-snmp prints version 2c's exceptions, and their words.
const std::map<std::string, std::string> kExceptions = {
    {"No Such Object available on this agent at this OID", "noSuchObject"},
    {"No Such Instance currently exists at this OID", "noSuchInstance"},
    {"No more variables left in this MIB View (It is past the end of the MIB tree)", "endOfMibView"},
};

// net-snmp's "-On" lines: ".1.3.6... = TYPE: value", or '= ""' for an empty
// string, or an exception's sentence (read as its word, for type and value);
// a value that spans lines goes on in the next lines.
std::vector<Variable> ReadNetSnmp(const std::string& output) {
  std::vector<Variable> variables;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    const std::size_t equals = line.find(" = ");
    if (!line.empty() && line[0] == '.' && equals != std::string::npos) {
      Variable v{line.substr(1, equals - 1), "STRING", "\"\""};
      const std::string rest = line.substr(equals + 3);
      const std::size_t colon = rest.find(": ");
      if (kExceptions.count(rest) != 0) {
        v.type = v.value = kExceptions.at(rest);
      } else if (rest != "\"\"") {
        v.type = rest.substr(0, colon);
        v.value = colon == std::string::npos ? "" : rest.substr(colon + 2);
      }
      variables.push_back(v);
    } else if (!variables.empty() && line != "End of MIB") {
      variables.back().value += "\n" + line;
    }
  }
  return variables;
}

// A version 2c walk as snmpwalk prints it: a walk that reaches the end of
// the agent's view prints the endOfMibView that ended it as a last line,
// where pxwalk just ends (as both end a version 1 walk).
std::vector<Variable> ReadNetSnmpWalk(const std::string& output) {
  std::vector<Variable> variables = ReadNetSnmp(output);
  if (!variables.empty() && variables.back().type == "endOfMibView") variables.pop_back();
  return variables;
}

// pxget and pxgetnext: one "name<TAB>value" line per OID.
std::vector<Variable> ReadLines(const std::string& output) {
  std::vector<Variable> variables;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    const std::size_t tab = line.find('\t');
    if (tab != std::string::npos) variables.push_back({line.substr(0, tab), "", line.substr(tab + 1)});
  }
  return variables;
}

// pxwalk: records of a "type" line, first, and a "name<TAB>value" line, each
// record ended by an empty line. A record in another shape fails the test.
std::vector<Variable> ReadPxwalk(const std::string& output) {
  std::vector<Variable> variables;
  std::istringstream in(output);
  std::vector<std::string> record;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) {
      record.push_back(line);
      continue;
    }
    EXPECT_EQ(record.size(), 2u) << testing::PrintToString(record);
    if (record.size() == 2) {
      EXPECT_EQ(record[0].rfind("type\t", 0), 0u) << record[0];  // the type line first, always
      const std::size_t tab = record[1].find('\t');
      variables.push_back({record[1].substr(0, tab), record[0].substr(5), record[1].substr(tab + 1)});
    }
    record.clear();
  }
  EXPECT_TRUE(record.empty()) << "unfinished record " << testing::PrintToString(record);
  return variables;
}

// ---------------------------------------------------------------- comparing

const std::map<std::string, std::string> kTypeNames = {
    {"STRING", "String"},           {"Hex-STRING", "String"},     {"INTEGER", "Integer"},
    {"OID", "Object Identifier"},   {"Timeticks", "TimeTicks"},   {"Counter32", "Counter"},
    {"Gauge32", "Gauge"},           {"IpAddress", "IP Address"},  {"Counter64", "Counter64"},
    {"Opaque", "Arbitrary"},        {"noSuchObject", "noSuchObject"},
    {"noSuchInstance", "noSuchInstance"},                          {"endOfMibView", "endOfMibView"},
};

bool IsExceptionWord(const std::string& word) {
  for (const auto& [sentence, exception] : kExceptions) {
    if (exception == word) return true;
  }
  return false;
}

// Types whose values move on by themselves: compared loosely however they
// changed between two readings.
bool IsLoose(const std::string& type) {
  return type == "Counter32" || type == "Counter64" || type == "Gauge32" || type == "Timeticks";
}

std::string HexDigitsOf(const std::string& text) {
  std::string digits;
  for (char c : text) {
    if (std::isxdigit(static_cast<unsigned char>(c))) digits += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return digits;
}

// Whether ours shows the bytes of hexDigits: in hexadecimal, or as the
// binary digits of BITS, which the proxy shows for a BITS object of its MIB
// ("10100000" for A0) where net-snmp, without MIB files, shows bytes.
bool ShowsBytes(const std::string& ours, const std::string& hexDigits) {
  if (HexDigitsOf(ours) == hexDigits) return true;
  if (ours.empty() || ours.size() % 8 != 0 || ours.find_first_not_of("01") != std::string::npos) return false;
  std::string hex;
  for (std::size_t at = 0; at < ours.size(); at += 8) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02X", static_cast<unsigned>(std::stoul(ours.substr(at, 8), nullptr, 2)));
    hex += pair;
  }
  return hex == hexDigits;
}

// Whether ours shows the dotted address: as it is, or as a name that
// resolves to it (the proxy names 127.0.0.1 "localhost", from /etc/hosts).
bool ShowsAddress(const std::string& ours, const std::string& address) {
  if (ours == address) return true;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  if (getaddrinfo(ours.c_str(), nullptr, &hints, &found) != 0) return false;
  bool same = false;
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr, text, sizeof text);
    same = same || address == text;
  }
  freeaddrinfo(found);
  return same;
}

// net-snmp's quoted string, unquoted and unescaped (line feeds become blanks,
// as the proxy shows them).
std::string TextOf(const std::string& quoted) {
  std::string text;
  const std::size_t last = quoted.size() >= 2 && quoted.front() == '"' ? quoted.size() - 1 : quoted.size();
  for (std::size_t i = quoted.front() == '"' ? 1 : 0; i < last; ++i) {
    if (quoted[i] == '\\' && i + 1 < last) ++i;
    text += quoted[i] == '\n' ? ' ' : quoted[i];
  }
  return text;
}


// net-snmp's UCD float ("Float: 1.249512") in ours: the opaque's bytes in
// hexadecimal, the float type's tag (9F 78), length 4 and the IEEE single.
bool OpaqueFloatMatches(const std::string& ours, const std::string& theirs) {
  const std::string digits = HexDigitsOf(ours);
  if (theirs.rfind("Float: ", 0) != 0 || digits.size() != 14 || digits.rfind("9F7804", 0) != 0) return false;
  const auto bits = static_cast<std::uint32_t>(std::stoul(digits.substr(6), nullptr, 16));
  float value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return std::fabs(value - std::stof(theirs.substr(7))) < 1e-5;
}

// Whether our value shows theirs; node gives enumeration labels. Ours was
// read after theirs, so counters may have grown and time moved on.
testing::AssertionResult SameValue(const std::string& ours, const Variable& theirs, OidNode* node) {
  const std::string& t = theirs.type;
  const std::string& v = theirs.value;
  bool same = false;
  if (t == "STRING") {
    const std::string text = TextOf(v);
    same = ours == (text.empty() ? "\"\"" : text) || ShowsBytes(ours, testkit::Hex(text));
  } else if (t == "Hex-STRING") {
    same = ShowsBytes(ours, HexDigitsOf(v));
  } else if (t == "IpAddress") {
    same = ShowsAddress(ours, v);
  } else if (t == "INTEGER") {
    const char* label = node != nullptr ? node->Enum2Val(std::atoi(v.c_str())) : nullptr;
    same = ours == (label != nullptr ? label : v);
  } else if (t == "OID") {
    same = ours == v.substr(v.rfind('.', 0) == 0 ? 1 : 0);
  } else if (t == "Timeticks") {
    const long long ticks = std::atoll(v.c_str() + v.find('(') + 1);
    same = testkit::TimeTicksHundredths(ours) >= 0 && std::llabs(testkit::TimeTicksHundredths(ours) - ticks) <= 6000;
  } else if (t == "Counter32" || t == "Counter64") {
    same = !ours.empty() && ours.find_first_not_of("0123456789") == std::string::npos &&
           std::strtoull(ours.c_str(), nullptr, 10) >= std::strtoull(v.c_str(), nullptr, 10);
  } else if (IsExceptionWord(t)) {
    same = ours == v;
  } else if (t == "Opaque") {
    same = OpaqueFloatMatches(ours, v);
  } else if (t == "Gauge32") {
    same = !ours.empty() && ours.find_first_not_of("0123456789") == std::string::npos;
  }
  if (same) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "ours [" << ours << "], theirs [" << t << ": " << v << "]";
}

// ---------------------------------------------------------------- fixture

class SideBySide : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!testkit::HaveNetSnmp()) return;
    agent_ = new testkit::SnmpAgent(kAgent, testkit::AgentOptions().View(kView));
    proxy_ = new Proxy();
    int rc = 0;
    tree_ = new OIDTree(&rc, PARLANE_RUN_DIR);
    if (rc != 0) {
      delete tree_;
      tree_ = nullptr;
    }
  }
  static void TearDownTestSuite() {
    delete tree_;
    delete proxy_;
    delete agent_;
    tree_ = nullptr;
    proxy_ = nullptr;
    agent_ = nullptr;
  }
  void SetUp() override {
    if (agent_ == nullptr) GTEST_SKIP() << "net-snmp's snmpd and tools are not installed";
    ASSERT_TRUE(agent_->Ready());
    ASSERT_TRUE(proxy_->Ready()) << proxy_->Log();
    ASSERT_NE(tree_, nullptr);
  }

  // Our tool against this proxy: "pxget", then the arguments.
  static Outcome Ours(const std::string& program, const std::string& arguments) {
    return proxy_->Tool(program + " " + proxy_->Options() + " " + arguments);
  }
  // The symbolic name of a numeric OID, and its node.
  static std::string Symbolic(const std::string& numeric, OidNode** node) {
    std::vector<char> symbolic(kOidTextSize);
    tree_->NumToSymOID(numeric.c_str(), symbolic.data(), nullptr, 0, nullptr, node);
    return symbolic.data();
  }
  // Ours against theirs, variable by variable: names (ours symbolic when the
  // tree knows them), values, and the types where ours has them. With a
  // second reading of theirs, taken after ours, a value that changed between
  // the two is compared by its type only (loosely, for the types that move
  // on by themselves): the agent's memory, dates and loads move meanwhile.
  static void ExpectSameVariables(const std::vector<Variable>& ours, const std::vector<Variable>& theirs,
                                  const std::vector<Variable>* theirsAfter = nullptr) {
    ASSERT_EQ(ours.size(), theirs.size());
    for (std::size_t i = 0; i < ours.size(); ++i) {
      SCOPED_TRACE(theirs[i].name);
      OidNode* node = nullptr;
      EXPECT_EQ(ours[i].name, Symbolic(theirs[i].name, &node));
      const bool changed = theirsAfter != nullptr && (*theirsAfter)[i].value != theirs[i].value;
      if (!changed || IsLoose(theirs[i].type)) {
        EXPECT_TRUE(SameValue(ours[i].value, theirs[i], node));
      }
      if (!ours[i].type.empty()) {
        ASSERT_TRUE(kTypeNames.count(theirs[i].type)) << theirs[i].type;
        EXPECT_EQ(ours[i].type, kTypeNames.at(theirs[i].type));
      }
    }
  }

  static testkit::SnmpAgent* agent_;
  static Proxy* proxy_;
  static OIDTree* tree_;
};

testkit::SnmpAgent* SideBySide::agent_ = nullptr;
Proxy* SideBySide::proxy_ = nullptr;
OIDTree* SideBySide::tree_ = nullptr;

// ---------------------------------------------------------------- options

TEST_F(SideBySide, OptionSpellings) {
  const std::string port = std::to_string(proxy_->Port());
  const Outcome theirs = NetSnmp("snmpget", std::string("-c public ") + kAgent + " 1.3.6.1.2.1.1.5.0");
  ASSERT_TRUE(theirs.Ok()) << theirs.output;
  const std::vector<Variable> expected = ReadNetSnmp(theirs.output);
  // The same get, spelled as the tools always took it and as net-snmp's do.
  const std::string spellings[] = {
      "-h127.0.0.1 -p" + port + " -cpublic -s161 " + kAgent + " sysName.0",
      "-h 127.0.0.1 -p " + port + " -c public -s 161 -v1 " + kAgent + " sysName.0",
      std::string("-v 1 -t 5 ") + kAgent + " -c public sysName.0 -h 127.0.0.1 -p " + port,
      "-h 127.0.0.1 -p " + port + " -- " + kAgent + " sysName.0",
  };
  for (const std::string& arguments : spellings) {
    SCOPED_TRACE(arguments);
    const Outcome ours = proxy_->Tool("pxget " + arguments);
    EXPECT_TRUE(ours.Ok()) << ours.output;
    ExpectSameVariables(ReadLines(ours.output), expected);
  }
  // Help asked for: the usage and success (snmpget's -h is help too).
  for (const char* help : {"--help", "-h"}) {
    const Outcome ours = proxy_->Tool(std::string("pxget ") + help);
    EXPECT_EQ(ours.status, 0) << help;
    EXPECT_NE(ours.output.find("Usage:    ./pxget "), std::string::npos) << ours.output;
  }
  // Version 2c spelled both ways gets the same; a version the tools do not
  // speak is refused, ours by name (net-snmp has no version 4).
  for (const char* version : {"-v2c", "-v 2c"}) {
    const Outcome ours = Ours("pxget", std::string(version) + " " + kAgent + " sysName.0");
    EXPECT_TRUE(ours.Ok()) << ours.output;
    ExpectSameVariables(ReadLines(ours.output), expected);
  }
  const Outcome version = Ours("pxget", std::string("-v 3 ") + kAgent + " sysName.0");
  EXPECT_EQ(version.status, 255);
  EXPECT_NE(version.output.find("'3'"), std::string::npos) << version.output;
  EXPECT_FALSE(NetSnmp("snmpget", std::string("-c public ") + kAgent + " 1.3.6.1.2.1.1.5.0", "4").Ok());
  // A bad port is named; snmpget refuses one too.
  const Outcome badPort = Ours("pxget", std::string("-s abc ") + kAgent + " sysName.0");
  EXPECT_EQ(badPort.status, 255);
  EXPECT_NE(badPort.output.find("-s: 'abc'"), std::string::npos) << badPort.output;
  EXPECT_FALSE(NetSnmp("snmpget", std::string("-c public ") + kAgent + ":abc 1.3.6.1.2.1.1.5.0").Ok());
  // An unknown option: ours names it and goes on, as the tools always did;
  // net-snmp's tools stop. A deliberate difference.
  const Outcome unknown = Ours("pxget", std::string("-K ") + kAgent + " sysName.0");
  EXPECT_EQ(unknown.status, 0);
  EXPECT_EQ(unknown.output.rfind("Unknown option: -K. Ignored.\n", 0), 0u) << unknown.output;
  EXPECT_FALSE(NetSnmp("snmpget", std::string("-K -c public ") + kAgent + " 1.3.6.1.2.1.1.5.0").Ok());
}

// ---------------------------------------------------------------- several OIDs

TEST_F(SideBySide, SeveralOidsInTheOrderGiven) {
  // Ours by name or number, theirs by number; ten of them, more than one
  // request carries.
  const std::vector<std::pair<std::string, std::string>> oids = {
      {"sysName.0", "1.3.6.1.2.1.1.5.0"},       {"1.3.6.1.2.1.1.1.0", "1.3.6.1.2.1.1.1.0"},
      {"sysLocation.0", "1.3.6.1.2.1.1.6.0"},   {"sysObjectID.0", "1.3.6.1.2.1.1.2.0"},
      {"ifNumber.0", "1.3.6.1.2.1.2.1.0"},      {"1.3.6.1.2.1.1.7.0", "1.3.6.1.2.1.1.7.0"},
      {"ifDescr.1", "1.3.6.1.2.1.2.2.1.2.1"},   {"ifType.1", "1.3.6.1.2.1.2.2.1.3.1"},
      {"sysContact.0", "1.3.6.1.2.1.1.4.0"},    {"sysName.0", "1.3.6.1.2.1.1.5.0"},
  };
  std::string ourArguments = kAgent, theirArguments = std::string("-c public ") + kAgent;
  for (const auto& [ours, theirs] : oids) {
    ourArguments += " " + ours;
    theirArguments += " " + theirs;
  }
  const Outcome theirs = NetSnmp("snmpget", theirArguments);
  const Outcome ours = Ours("pxget", ourArguments);
  ASSERT_TRUE(theirs.Ok()) << theirs.output;
  ASSERT_TRUE(ours.Ok()) << ours.output;
  std::vector<Variable> ourLines = ReadLines(ours.output);
  ASSERT_EQ(ourLines.size(), oids.size()) << ours.output;
  for (std::size_t i = 0; i < oids.size(); ++i) {
    EXPECT_EQ(ourLines[i].name, oids[i].first);  // pxget prints the OID as given
    ourLines[i].name = Symbolic(oids[i].second, nullptr);
  }
  ExpectSameVariables(ourLines, ReadNetSnmp(theirs.output));

  // Get-next of several: each the variable after its OID.
  const Outcome theirNext = NetSnmp("snmpgetnext", std::string("-c public ") + kAgent +
                                                   " 1.3.6.1.2.1.1.5.0 1.3.6.1.2.1.1.1.0 1.3.6.1.2.1.2.2.1.1");
  const Outcome ourNext = Ours("pxgetnext", std::string(kAgent) + " sysName.0 sysDescr.0 ifIndex");
  ASSERT_TRUE(theirNext.Ok()) << theirNext.output;
  EXPECT_TRUE(ourNext.Ok()) << ourNext.output;
  ExpectSameVariables(ReadLines(ourNext.output), ReadNetSnmp(theirNext.output));
}

// ---------------------------------------------------------------- walks

TEST_F(SideBySide, SubtreeWalkListsWhatSnmpwalkLists) {
  struct Row {
    std::string ours;    // the subtree as pxwalk is given it
    std::string theirs;  // numeric, for snmpwalk
  };
  const Row rows[] = {
      {"system", "1.3.6.1.2.1.1"},
      {"1.3.6.1.2.1.2.2", "1.3.6.1.2.1.2.2"},
      {".1.3.6.1.2.1.2.2.1.2", "1.3.6.1.2.1.2.2.1.2"},  // a column, with a leading "."
      {"IF-MIB::ifTable", "1.3.6.1.2.1.2.2"},
      {"sysDescr.0", "1.3.6.1.2.1.1.1.0"},  // a variable: just that one, as snmpwalk does
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.ours);
    const Outcome theirs = NetSnmp("snmpwalk", std::string("-c public ") + kAgent + " " + row.theirs);
    const Outcome ours = Ours("pxwalk", std::string(kAgent) + " " + row.ours);
    ASSERT_TRUE(theirs.Ok()) << theirs.output;
    EXPECT_TRUE(ours.Ok()) << ours.output.substr(0, 300);
    const std::vector<Variable> expected = ReadNetSnmp(theirs.output);
    ASSERT_FALSE(expected.empty());
    ExpectSameVariables(ReadPxwalk(ours.output), expected);
  }
}

TEST_F(SideBySide, WholeWalkPrintsTheTypeLineFirst) {
  const Outcome theirs = NetSnmp("snmpwalk", std::string("-c public ") + kAgent + " .1");
  const Outcome ours = Ours("pxwalk", kAgent);
  ASSERT_TRUE(theirs.Ok()) << theirs.output;
  EXPECT_TRUE(ours.Ok()) << ours.output.substr(0, 300);
  ExpectSameVariables(ReadPxwalk(ours.output), ReadNetSnmp(theirs.output));
}

// ---------------------------------------------------------------- names and values that fail

// Rows of commands that both tools must refuse (or both carry out); ours
// must say which argument or object is at fault.
struct FailureRow {
  std::string why;
  std::string ours;      // program and arguments after the proxy options
  std::string theirs;    // tool and arguments after "-v1 -m '' -On"
  std::string named;     // what our message must hold; "" when both succeed
};

void ExpectSameOutcome(const FailureRow& row, const Outcome& ours, const Outcome& theirs) {
  SCOPED_TRACE(row.why + "\nours: " + ours.output + "theirs: " + theirs.output);
  if (row.named.empty()) {
    EXPECT_TRUE(ours.Ok());
    EXPECT_TRUE(theirs.Ok());
    return;
  }
  EXPECT_EQ(ours.status, 255);
  EXPECT_NE(theirs.status, 0);
  EXPECT_NE(ours.output.find(row.named), std::string::npos);
  EXPECT_EQ(ours.output.find("errorOnSend"), std::string::npos);  // a cause, not the bare word
}

TEST_F(SideBySide, UnknownNames) {
  const std::string agent = kAgent;
  const FailureRow rows[] = {
      {"a misspelt name", "pxget " + agent + " sysDescrx.0", "snmpget -c public " + agent + " sysDescrx.0",
       "Unknown object identifier 'sysDescrx.0'"},
      {"a misspelt name among good ones", "pxget " + agent + " sysName.0 sysDescrx.0",
       "snmpget -c public " + agent + " 1.3.6.1.2.1.1.5.0 sysDescrx.0", "Unknown object identifier 'sysDescrx.0'"},
      {"a misspelt subtree", "pxwalk " + agent + " systemx", "snmpwalk -c public " + agent + " systemx",
       "Unknown object identifier 'systemx'"},
      {"a misspelt name after", "pxgetnext " + agent + " IF-MIB::ifDescrx",
       "snmpgetnext -c public " + agent + " IF-MIB::ifDescrx", "Unknown object identifier 'IF-MIB::ifDescrx'"},
      {"a variable the agent does not have", "pxget " + agent + " sysDescr.5",
       "snmpget -c public " + agent + " 1.3.6.1.2.1.1.1.5", "sysDescr.5"},
  };
  for (const FailureRow& row : rows) {
    const std::size_t blank = row.ours.find(' ');
    ExpectSameOutcome(row, Ours(row.ours.substr(0, blank), row.ours.substr(blank + 1)),
                      NetSnmp(row.theirs.substr(0, row.theirs.find(' ')), row.theirs.substr(row.theirs.find(' ') + 1)));
  }
  // Names as users type them from net-snmp's habits are understood.
  const Outcome theirs = NetSnmp("snmpget", "-c public " + agent + " 1.3.6.1.2.1.1.1.0");
  for (const char* name : {"SNMPv2-MIB::sysDescr.0", ".1.3.6.1.2.1.1.1.0"}) {
    SCOPED_TRACE(name);
    const Outcome ours = Ours("pxget", agent + " " + name);
    EXPECT_TRUE(ours.Ok()) << ours.output;
    const std::vector<Variable> lines = ReadLines(ours.output);
    ASSERT_EQ(lines.size(), 1u) << ours.output;
    EXPECT_EQ(lines[0].name, name);
    EXPECT_TRUE(SameValue(lines[0].value, ReadNetSnmp(theirs.output).at(0), nullptr));
  }
}

TEST_F(SideBySide, SetsAndBadValues) {
  const std::string agent = kAgent;
  const std::string contact = "1.3.6.1.2.1.1.4.0";
  const FailureRow rows[] = {
      {"not an integer", "pxset -c private " + agent + " " + contact + " i banana",
       "snmpset -c private " + agent + " " + contact + " i banana", "'banana'"},
      {"not hexadecimal", "pxset -c private " + agent + " " + contact + " x zz",
       "snmpset -c private " + agent + " " + contact + " x zz", "'zz'"},
      {"the wrong type for the variable", "pxset -c private " + agent + " " + contact + " i 5",
       "snmpset -c private " + agent + " " + contact + " i 5", "Exception: "},
      {"a read-only variable", "pxset -c private " + agent + " 1.3.6.1.2.1.1.1.0 s x",
       "snmpset -c private " + agent + " 1.3.6.1.2.1.1.1.0 s x", "Exception: "},
      {"the read-only community", "pxset -c public " + agent + " " + contact + " s x",
       "snmpset -c public " + agent + " " + contact + " s x", "Exception: "},
  };
  for (const FailureRow& row : rows) {
    const std::size_t blank = row.ours.find(' ');
    ExpectSameOutcome(row, Ours(row.ours.substr(0, blank), row.ours.substr(blank + 1)),
                      NetSnmp("snmpset", row.theirs.substr(row.theirs.find(' ') + 1)));
  }

  // Good sets: one tool sets, the other reads back what was set.
  struct SetRow {
    std::string ours;         // pxset arguments after the agent
    std::string theirsGet;    // what snmpget -Ox then prints, in hexadecimal digits
  };
  const SetRow sets[] = {
      {contact + " s 'ops team'", testkit::Hex("ops team")},
      {"-t String " + contact + " 'ops room'", testkit::Hex("ops room")},
      {contact + " x '42 C3 BC 72 6F'", "42C3BC726F"},
      {contact + " d 79.75", testkit::Hex("OK")},
      {"sysContact.0 'by name'", testkit::Hex("by name")},  // the MIB's type
  };
  for (const SetRow& set : sets) {
    SCOPED_TRACE(set.ours);
    const Outcome ours = Ours("pxset", "-c private " + agent + " " + set.ours);
    EXPECT_TRUE(ours.Ok()) << ours.output;
    const Outcome readBack = NetSnmp("snmpget", "-Ox -c public " + agent + " " + contact);
    ASSERT_EQ(ReadNetSnmp(readBack.output).size(), 1u) << readBack.output;
    EXPECT_EQ(HexDigitsOf(ReadNetSnmp(readBack.output)[0].value), set.theirsGet) << readBack.output;
  }
  // And the other way round.
  ASSERT_TRUE(NetSnmp("snmpset", "-c private " + agent + " 1.3.6.1.2.1.1.6.0 s 'lab 2'").Ok());
  EXPECT_EQ(Ours("pxget", agent + " sysLocation.0").output, "sysLocation.0\tlab 2\n");
}

// ---------------------------------------------------------------- version 2c

// Where version 1 fails the whole request, version 2c answers each variable:
// an exception in place of a missing one, as snmpget -v2c prints it.
TEST_F(SideBySide, Version2cGetsPrintTheExceptionsThatSnmpgetPrints) {
  struct Row {
    std::string program;
    std::vector<std::pair<std::string, std::string>> oids;  // ours, theirs (numeric)
  };
  const Row rows[] = {
      {"get",
       {{"sysName.0", "1.3.6.1.2.1.1.5.0"},
        {"sysDescr.5", "1.3.6.1.2.1.1.1.5"},                 // noSuchInstance
        {"1.3.6.1.2.1.1.99.0", "1.3.6.1.2.1.1.99.0"},       // noSuchObject
        {"ifHCInOctets.1", "1.3.6.1.2.1.31.1.1.1.6.1"},      // a Counter64
        {"ifHighSpeed.1", "1.3.6.1.2.1.31.1.1.1.15.1"}}},
      {"getnext",
       {{"ifHCOutOctets.1", "1.3.6.1.2.1.31.1.1.1.10.1"},
        {"1.3.6.1.2.1.31.2", "1.3.6.1.2.1.31.2"}}},  // past the view: endOfMibView
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.program);
    std::string ourArguments = std::string("-v2c ") + kAgent, theirArguments = std::string("-c public ") + kAgent;
    for (const auto& [ours, theirs] : row.oids) {
      ourArguments += " " + ours;
      theirArguments += " " + theirs;
    }
    const Outcome theirs = NetSnmp("snmp" + row.program, theirArguments, "2c");
    const Outcome ours = Ours("px" + row.program, ourArguments);
    ASSERT_TRUE(theirs.Ok()) << theirs.output;
    ASSERT_TRUE(ours.Ok()) << ours.output;
    std::vector<Variable> ourLines = ReadLines(ours.output);
    const std::vector<Variable> theirLines = ReadNetSnmp(theirs.output);
    ASSERT_EQ(ourLines.size(), row.oids.size()) << ours.output;
    if (row.program == "get") {
      for (std::size_t i = 0; i < row.oids.size(); ++i) {
        EXPECT_EQ(ourLines[i].name, row.oids[i].first);  // pxget prints the OID as given
        ourLines[i].name = Symbolic(row.oids[i].second, nullptr);
      }
    }
    ExpectSameVariables(ourLines, theirLines);
  }
  // In version 1 the missing variable fails the get, as snmpget -v1 fails.
  const Outcome v1 = Ours("pxget", std::string(kAgent) + " sysName.0 sysDescr.5");
  EXPECT_EQ(v1.status, 255);
  EXPECT_FALSE(NetSnmp("snmpget", std::string("-c public ") + kAgent + " 1.3.6.1.2.1.1.5.0 1.3.6.1.2.1.1.1.5").Ok());
}

TEST_F(SideBySide, Version2cSetsAndTheirErrorWords) {
  const std::string agent = kAgent;
  struct Row {
    std::string why;
    std::string ours;    // pxset arguments after -v2c
    std::string theirs;  // snmpset arguments after -v2c -m '' -On
    std::string word;    // version 2's error word, in both outputs
  };
  const Row rows[] = {
      {"a read-only variable", "-c private " + agent + " sysDescr.0 x",
       "-c private " + agent + " 1.3.6.1.2.1.1.1.0 s x", "notWritable"},
      {"the read-only community", "-c public " + agent + " sysContact.0 x",
       "-c public " + agent + " 1.3.6.1.2.1.1.4.0 s x", "noAccess"},
      {"the wrong type for the variable", "-c private " + agent + " 1.3.6.1.2.1.1.4.0 i 5",
       "-c private " + agent + " 1.3.6.1.2.1.1.4.0 i 5", "wrongType"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    const Outcome ours = Ours("pxset", "-v2c " + row.ours);
    const Outcome theirs = NetSnmp("snmpset", row.theirs, "2c");
    EXPECT_NE(theirs.status, 0);
    EXPECT_NE(theirs.output.find("Reason: " + row.word), std::string::npos) << theirs.output;
    EXPECT_EQ(ours.status, 255);
    EXPECT_NE(ours.output.find(row.word), std::string::npos) << ours.output;
  }
  // A good set in 2c, read back by snmpget.
  const Outcome ours = Ours("pxset", "-v2c -c private " + agent + " sysLocation.0 'room 2c'");
  EXPECT_TRUE(ours.Ok()) << ours.output;
  const Outcome readBack = NetSnmp("snmpget", "-c public " + agent + " 1.3.6.1.2.1.1.6.0", "2c");
  ASSERT_EQ(ReadNetSnmp(readBack.output).size(), 1u) << readBack.output;
  EXPECT_EQ(TextOf(ReadNetSnmp(readBack.output)[0].value), "room 2c");
}

// The Counter64 columns of ifXTable (ifHCInOctets .. ifHCOutBroadcastPkts),
// one per interface each, among theirs.
std::size_t Counter64Columns(const std::vector<Variable>& theirs) {
  std::size_t count = 0;
  for (const Variable& v : theirs) {
    const bool hc = v.name.rfind("1.3.6.1.2.1.31.1.1.1.", 0) == 0 && v.type == "Counter64";
    if (hc) ++count;
  }
  return count;
}

TEST_F(SideBySide, Version2cWalksListWhatSnmpwalkLists) {
  struct Row {
    std::string ours;    // pxwalk arguments after -v2c and the agent
    std::string theirs;  // numeric subtree, for snmpwalk -v2c
  };
  const Row rows[] = {
      {"system", "1.3.6.1.2.1.1"},
      {"ifXTable", "1.3.6.1.2.1.31.1.1"},
      {"-Cr1 ifXTable", "1.3.6.1.2.1.31.1.1"},  // one variable per get-bulk
      {"-Cr7 1.3.6.1.2.1.31", "1.3.6.1.2.1.31"},  // requests that end inside rows and past the view
      {"-Cr1000 .1.3.6.1.2.1.2.2.1.2", "1.3.6.1.2.1.2.2.1.2"},
      {"sysDescr.0", "1.3.6.1.2.1.1.1.0"},
      {"", ".1"},  // the whole view
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.ours);
    const Outcome theirs = NetSnmp("snmpwalk", std::string("-c public ") + kAgent + " " + row.theirs, "2c");
    const Outcome ours = Ours("pxwalk", std::string("-v2c ") + kAgent + " " + row.ours);
    ASSERT_TRUE(theirs.Ok()) << theirs.output;
    EXPECT_TRUE(ours.Ok()) << ours.output.substr(0, 300);
    const std::vector<Variable> expected = ReadNetSnmpWalk(theirs.output);
    ASSERT_FALSE(expected.empty());
    ExpectSameVariables(ReadPxwalk(ours.output), expected);
    if (row.theirs.rfind("1.3.6.1.2.1.31", 0) == 0 || row.theirs == ".1") {
      EXPECT_GE(Counter64Columns(expected), 8u);  // the eight columns of one interface at least
    }
  }
}

TEST_F(SideBySide, BulkGetListsWhatSnmpbulkgetLists) {
  struct Row {
    std::string flags;   // -C flags, the same for both
    std::string ours;    // the OIDs for pxbulkget
    std::string theirs;  // numeric, for snmpbulkget
  };
  const Row rows[] = {
      {"-Cn1 -Cr5", "sysUpTime ifDescr", "1.3.6.1.2.1.1.3 1.3.6.1.2.1.2.2.1.2"},
      {"-Cn2 -Cr3", "sysName sysUpTime ifHCInOctets ifHighSpeed",
       "1.3.6.1.2.1.1.5 1.3.6.1.2.1.1.3 1.3.6.1.2.1.31.1.1.1.6 1.3.6.1.2.1.31.1.1.1.15"},
      {"", "ifTable", "1.3.6.1.2.1.2.2"},  // snmpbulkget's defaults: -Cn0 -Cr10
      {"-Cr4", "1.3.6.1.2.1.31.1.5", "1.3.6.1.2.1.31.1.5"},  // past the end of the view
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.flags + " " + row.ours);
    const Outcome theirs = NetSnmp("snmpbulkget", row.flags + " -c public " + kAgent + " " + row.theirs, "2c");
    const Outcome ours = Ours("pxbulkget", row.flags + " " + kAgent + " " + row.ours);
    ASSERT_TRUE(theirs.Ok()) << theirs.output;
    EXPECT_TRUE(ours.Ok()) << ours.output.substr(0, 300);
    const std::vector<Variable> expected = ReadNetSnmp(theirs.output);
    ASSERT_FALSE(expected.empty());
    ExpectSameVariables(ReadPxwalk(ours.output), expected);
  }
  // Version 1 has no get-bulk: both refuse.
  EXPECT_EQ(Ours("pxbulkget", std::string("-v1 ") + kAgent + " sysUpTime").status, 255);
  EXPECT_FALSE(NetSnmp("snmpbulkget", std::string("-c public ") + kAgent + " 1.3.6.1.2.1.1.3").Ok());
}

// The whole MIB of a real agent, in both versions: every variable that
// snmpwalk lists, with its type and value, and in 2c every Counter64 of
// ifXTable. Theirs is read before and after ours, and a value that changed
// between the two is compared by its type only. The view leaves out what
// changes by itself while the walks run: the machine's processes
// (hrSWRun, hrSWRunPerf), the walkers' own sockets (the tcp group,
// udpTable, udpEndpointTable), net-snmp's cache table
// and UCD's memory, disk, load and I/O figures.
TEST_F(SideBySide, WholeMibInBothVersions) {
  testkit::SnmpAgent whole(kWholeMibAgent, testkit::AgentOptions().View({"1"}).Config(
                                               "view public excluded .1.3.6.1.2.1.25.4\n"
                                               "view public excluded .1.3.6.1.2.1.25.5\n"
                                               // tcp, the whole group: snmpd steps over an
                                               // excluded connection table row by row, in
                                               // time that grows with the square of the
                                               // machine's connections
                                               "view public excluded .1.3.6.1.2.1.6\n"
                                               "view public excluded .1.3.6.1.2.1.7.5\n"
                                               "view public excluded .1.3.6.1.2.1.7.7\n"
                                               // net-snmp's cache table: entries expire while
                                               // the walks go on
                                               "view public excluded .1.3.6.1.4.1.8072.1.5.3\n"
                                               // the machine's memory, disks, load and I/O:
                                               // sizes typed Counter64 that also go down
                                               "view public excluded .1.3.6.1.4.1.2021.4\n"
                                               "view public excluded .1.3.6.1.4.1.2021.9\n"
                                               "view public excluded .1.3.6.1.4.1.2021.10\n"
                                               "view public excluded .1.3.6.1.4.1.2021.11\n"
                                               "view public excluded .1.3.6.1.4.1.2021.13.15\n"));
  ASSERT_TRUE(whole.Ready());
  for (const std::string version : {"1", "2c"}) {
    SCOPED_TRACE("version " + version);
    const std::string theirArguments = std::string("-c public ") + kWholeMibAgent + " .1";
    const Outcome before = NetSnmp("snmpwalk", theirArguments, version);
    const Outcome ours = Ours("pxwalk", "-v" + version + " " + kWholeMibAgent);
    const Outcome after = NetSnmp("snmpwalk", theirArguments, version);
    ASSERT_TRUE(before.Ok()) << before.output.substr(0, 300);
    ASSERT_TRUE(after.Ok()) << after.output.substr(0, 300);
    EXPECT_TRUE(ours.Ok()) << ours.output.substr(0, 300);
    const std::vector<Variable> theirs = ReadNetSnmpWalk(before.output);
    const std::vector<Variable> theirsAfter = ReadNetSnmpWalk(after.output);
    ASSERT_GT(theirs.size(), 1000u);
    // The premise: the agent listed the same variables both times.
    ASSERT_EQ(theirs.size(), theirsAfter.size());
    for (std::size_t i = 0; i < theirs.size(); ++i) ASSERT_EQ(theirs[i].name, theirsAfter[i].name);
    ExpectSameVariables(ReadPxwalk(ours.output), theirs, &theirsAfter);
    EXPECT_EQ(Counter64Columns(theirs) >= 8, version == "2c");  // version 1 cannot carry them
  }
}

// ---------------------------------------------------------------- time-out

TEST_F(SideBySide, SilentAgentTimesOutNamingTheHost) {
  const std::string silent = kSilent;
  struct Row {
    std::string ours;
    std::string theirs;
    std::string version = "1";
  };
  const Row rows[] = {
      {"pxget -t 1 " + silent + " sysDescr.0", "snmpget -t 1 -r 0 -c public " + silent + " 1.3.6.1.2.1.1.1.0"},
      {"pxgetnext -t 1 " + silent + " sysDescr.0",
       "snmpgetnext -t 1 -r 0 -c public " + silent + " 1.3.6.1.2.1.1.1.0"},
      {"pxwalk -t 1 " + silent + " system", "snmpwalk -t 1 -r 0 -c public " + silent + " 1.3.6.1.2.1.1"},
      {"pxset -t 1 -c private " + silent + " sysContact.0 x",
       "snmpset -t 1 -r 0 -c private " + silent + " 1.3.6.1.2.1.1.4.0 s x"},
      {"pxwalk -v2c -t 1 " + silent + " system", "snmpwalk -t 1 -r 0 -c public " + silent + " 1.3.6.1.2.1.1", "2c"},
      {"pxbulkget -t 1 " + silent + " sysDescr", "snmpbulkget -t 1 -r 0 -c public " + silent + " 1.3.6.1.2.1.1.1",
       "2c"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.ours);
    const Outcome theirs =
        NetSnmp(row.theirs.substr(0, row.theirs.find(' ')), row.theirs.substr(row.theirs.find(' ') + 1), row.version);
    const auto start = std::chrono::steady_clock::now();
    const std::size_t blank = row.ours.find(' ');
    const Outcome ours = Ours(row.ours.substr(0, blank), row.ours.substr(blank + 1));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_NE(theirs.status, 0);
    EXPECT_NE(theirs.output.find(silent), std::string::npos) << theirs.output;  // "Timeout: No Response from ..."
    EXPECT_EQ(ours.status, 255);
    EXPECT_NE(ours.output.find(silent), std::string::npos) << ours.output;
    EXPECT_LT(took, 5s);  // -t 1 is what the proxy waited, not its 10 s
  }
}

// ---------------------------------------------------------------- credentials

// A proxy that protects the batch services: ours only, since net-snmp's tools
// do not talk to it.
TEST(ProtectedProxy, CredentialsFromTheOptionOrTheEnvironment) {
  if (!testkit::HaveNetSnmp()) GTEST_SKIP() << "net-snmp's snmpd and tools are not installed";
  testkit::SnmpAgent agent("127.0.0.151");
  Proxy proxy({{"passwd", "operator s3cret\n"}, {"urlProtection", "/BATCH/SNMP_* operator\n"}});
  ASSERT_TRUE(agent.Ready());
  ASSERT_TRUE(proxy.Ready()) << proxy.Log();
  const std::string hint = "Hint: give the proxy's user and password with -u user:password or PARLANE_AUTH=user:password.\n";
  struct Row {
    std::string arguments;    // after the program and the proxy options
    std::string environment;  // in front of the command
    std::string output;
    int status;
  };
  const Row rows[] = {
      {"127.0.0.151 sysName.0", "", "Exception: Proxy authorization required\n" + hint, 255},
      {"-u operator:s3cret 127.0.0.151 sysName.0", "", "sysName.0\tagent-a\n", 0},
      {"127.0.0.151 sysName.0", "PARLANE_AUTH=operator:s3cret", "sysName.0\tagent-a\n", 0},
      {"-u operator:wrong 127.0.0.151 sysName.0", "",
       "Exception: Proxy authorization required\nHint: check the user:password given with -u or PARLANE_AUTH.\n", 255},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.environment + " " + row.arguments);
    const Outcome run = proxy.Tool("pxget " + proxy.Options() + " " + row.arguments, row.environment);
    EXPECT_EQ(run.output, row.output);
    EXPECT_EQ(run.status, row.status);
  }
}

}  // namespace
