// SNMP version 2c through the batch services, against net-snmp's snmpd with
// net-snmp's own tools (snmpget, snmpbulkget, snmpwalk -v2c -On) as the
// reference: the exceptions in place of values, the version 2 error words,
// Counter64 values, get-bulk walks of subtrees and of the whole MIB, the
// get-bulk service, the fields that are refused; and version 1 replies that
// stay the same whether the request names version 1 or not.
//
// One agent serves every test, with a community per purpose:
//   public  the system, interfaces and ifMIB groups (Counter64 columns);
//   private writes the system group;
//   fixed   values that do not change between two requests (the system
//           group without sysUpTime, some interface columns, sysORTable), so
//           that two walks can be compared byte for byte;
//   steady  the whole MIB without what changes from one moment to the next
//           other than counters and time ticks (batchtest::SteadyCommunity),
//           so that a whole walk can be compared with snmpwalk's.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "batch_support.h"
#include "oidtree.h"
#include "walk_compare.h"

namespace {

using batchtest::WalkedVariable;

constexpr const char* kAgentAddress = "127.0.0.70";

const std::string kCommunities =
    // fixed
    "view fixed included .1.3.6.1.2.1.1\n"
    "view fixed excluded .1.3.6.1.2.1.1.3\n"
    "view fixed included .1.3.6.1.2.1.2.2.1.2\n"
    "view fixed included .1.3.6.1.2.1.2.2.1.3\n"
    "view fixed included .1.3.6.1.2.1.2.2.1.4\n"
    "rocommunity fixed 127.0.0.0/8 -V fixed\n" +
    batchtest::SteadyCommunity("steady");

class BatchV2c : public batchtest::AgentSuite {
 protected:
  static void SetUpTestSuite() {
    testkit::AgentOptions options;
    options.view.push_back("1.3.6.1.2.1.31");  // public reads the ifMIB group too
    StartAgent(kAgentAddress, options.Config(kCommunities));
  }
  static void TearDownTestSuite() { StopAgent(); }

  std::string Body(const std::string& request) {
    return proxy_.Body("GET /BATCH/" + request).value_or("<no reply>");
  }

  // What net-snmp's tool prints, run against the agent.
  static std::string NetSnmp(const std::string& tool, const std::string& arguments) {
    return testkit::RunCommand(tool + " -v2c -On -m '' " + arguments + " 2>&1");
  }

  static OIDTree& Tree() {
    static int rc = -1;
    static OIDTree tree(&rc, PARLANE_RUN_DIR);
    EXPECT_EQ(rc, 0);
    return tree;
  }
};

const std::string kAgent = std::string(kAgentAddress) + "/";

std::vector<std::string> Lines(const std::string& body) {
  std::vector<std::string> lines;
  std::istringstream in(body);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// ---------------------------------------------------------------- exact replies

struct ReplyCase {
  std::string request;  // after "GET /BATCH/"
  std::string body;
};

TEST_F(BatchV2c, RepliesOfVersion2c) {
  const std::string get = "SNMP_Get/" + kAgent + "version=2c&";
  const std::string next = "SNMP_GetNext/" + kAgent + "version=2c&";
  const std::string set = "SNMP_Set/" + kAgent + "version=2c&community=private&";
  const std::string walk = "SNMP_Walk/" + kAgent + "version=2c&";
  const std::string bulk = "SNMP_GetBulk/" + kAgent;
  const std::string unsupported = "\n\nUnsupported SNMP version\nSNMP version '3' is not supported: use 1 or 2c\n";
  const std::vector<ReplyCase> cases = {
      {get + "sysName.0=", "sysName.0\nagent-a\n\n\n"},
      // An exception in place of the value; the other variable is answered.
      {get + "sysDescr.5=&sysName.0=", "sysDescr.5\nnoSuchInstance\nsysName.0\nagent-a\n\n\n"},
      {get + "1.3.6.1.2.1.1.99.0=", "system.99.0\nnoSuchObject\n\n\n"},
      // The end of what the community may read.
      {next + "1.3.6.1.2.1.31.2=", "ifConformance\nendOfMibView\n\n\n"},
      // The version 2 error words and their details.
      {set + "sysDescr.0=x", "\n\nnotWritable\nThe agent does not let this variable be set: sysDescr.0\n"},
      {"SNMP_Set/" + kAgent + "version=2c&sysContact.0=x",
       "\n\nnoAccess\nThe agent does not give access to this variable with this community: sysContact.0\n"},
      {set + "type=Integer&1.3.6.1.2.1.1.4.0=5",
       "\n\nwrongType\nThe agent refused the type of the value: 1.3.6.1.2.1.1.4.0\n"},
      // get-bulk: one non-repeater, then a row of two columns, each the
      // variable after the name asked.
      {bulk + "sysContact.0=&ifDescr=&ifType=&nonRepeaters=1&maxRepetitions=1",
       "type\nString\nsysName.0\nagent-a\n\n"
       "type\nString\nifDescr.1\nlo\n\n"
       "type\nInteger\nifType.1\nsoftwareLoopback\n\n\n"},
      // Fields that are refused.
      {"SNMP_Get/" + kAgent + "version=3&sysName.0=", unsupported},
      {"SNMP_Set/" + kAgent + "version=&sysName.0=x",
       "\n\nUnsupported SNMP version\nSNMP version '' is not supported: use 1 or 2c\n"},
      {"SNMP_Walk/" + kAgent + "version=3", unsupported},
      {bulk + "version=3&sysName.0=", unsupported},
      {bulk + "version=1&sysName.0=", "\n\nUnsupported SNMP version\nget-bulk needs SNMP version 2c\n"},
      {walk + "maxRepetitions=0", "\n\nInvalid maxRepetitions\nmaxRepetitions '0' is not a whole number from 1 to 1000\n"},
      {walk + "maxRepetitions=1001",
       "\n\nInvalid maxRepetitions\nmaxRepetitions '1001' is not a whole number from 1 to 1000\n"},
      {bulk + "sysName.0=&maxRepetitions=ten",
       "\n\nInvalid maxRepetitions\nmaxRepetitions 'ten' is not a whole number from 0 to 1000\n"},
      {bulk + "sysName.0=&nonRepeaters=-1",
       "\n\nInvalid nonRepeaters\nnonRepeaters '-1' is not a whole number from 0 to 1000\n"},
      {bulk + "community=public", "\n\nNo OID specified\n"},
  };
  for (const ReplyCase& c : cases) EXPECT_EQ(Body(c.request), c.body) << c.request;
}

// ---------------------------------------------------------------- as net-snmp sees it

// The words net-snmp's tools print for the three exceptions.
const std::map<std::string, std::string> kExceptionSentences = {
    {"noSuchObject", "No Such Object available on this agent at this OID"},
    {"noSuchInstance", "No Such Instance currently exists at this OID"},
    {"endOfMibView", "No more variables left in this MIB View (It is past the end of the MIB tree)"},
};

TEST_F(BatchV2c, ExceptionsWhereSnmpgetHasThem) {
  const std::vector<std::string> names = {"1.3.6.1.2.1.1.5.0", "1.3.6.1.2.1.1.1.5", "1.3.6.1.2.1.1.99.0",
                                          "1.3.6.1.2.1.2.2.1.2.999", "1.3.6.1.2.1.25.1.1.0"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string theirs = NetSnmp("snmpget", "-Oqv -c public " + std::string(kAgentAddress) + " " + name);
    const std::string body = Body("SNMP_Get/" + kAgent + "version=2c&" + name + "=");
    const std::vector<std::string> lines = Lines(body);
    ASSERT_EQ(lines.size(), 4u) << body;
    const auto exception = kExceptionSentences.find(lines[1]);
    if (exception != kExceptionSentences.end()) {
      EXPECT_EQ(theirs, exception->second + "\n");
    } else {
      EXPECT_EQ(batchtest::Unquoted(theirs.substr(0, theirs.find_last_not_of('\n') + 1)), lines[1]);
    }
  }
}

TEST_F(BatchV2c, Counter64AsSnmpgetShowsIt) {
  const std::string name = "1.3.6.1.2.1.31.1.1.1.6.1";  // ifHCInOctets of the loopback
  const std::string theirs = NetSnmp("snmpget", "-c public " + std::string(kAgentAddress) + " " + name);
  ASSERT_NE(theirs.find("Counter64: "), std::string::npos) << theirs;
  const unsigned long long before = std::stoull(theirs.substr(theirs.find("Counter64: ") + 11));
  const std::string body = Body("SNMP_GetBulk/" + kAgent + "ifHCInOctets=&maxRepetitions=1");
  const std::vector<std::string> lines = Lines(body);
  ASSERT_EQ(lines.size(), 6u) << body;
  EXPECT_EQ(lines[1], "Counter64");
  EXPECT_EQ(lines[2], "ifHCInOctets.1");
  // Read later: never smaller.
  EXPECT_GE(std::stoull(lines[3]), before);
}

TEST_F(BatchV2c, SetChangesWhatSnmpgetReads) {
  const std::string set = "SNMP_Set/" + kAgent + "version=2c&community=private&";
  EXPECT_EQ(Body(set + "sysLocation.0=rack+7"), "sysLocation.0\nrack 7\n\n\n");
  EXPECT_EQ(NetSnmp("snmpget", "-Oqv -c public " + std::string(kAgentAddress) + " 1.3.6.1.2.1.1.6.0"), "\"rack 7\"\n");
  EXPECT_EQ(Body(set + "sysLocation.0=lab"), "sysLocation.0\nlab\n\n\n");
}

TEST_F(BatchV2c, GetBulkListsWhatSnmpbulkgetLists) {
  const std::vector<WalkedVariable> theirs = batchtest::ReadSnmpwalk(NetSnmp(
      "snmpbulkget", "-Cn1 -Cr5 -c public " + std::string(kAgentAddress) + " 1.3.6.1.2.1.1.1 1.3.6.1.2.1.2.2.1.1 "
                                                                          "1.3.6.1.2.1.31.1.1.1.6"));
  const std::vector<WalkedVariable> ours = batchtest::ReadWalkBody(
      Body("SNMP_GetBulk/" + kAgent + "sysDescr=&ifIndex=&ifHCInOctets=&nonRepeaters=1&maxRepetitions=5"));
  ASSERT_GE(theirs.size(), 3u);
  EXPECT_TRUE(batchtest::SameWalk(ours, theirs, Tree()));
}

// ---------------------------------------------------------------- walks

TEST_F(BatchV2c, SubtreeWalksListWhatSnmpwalkLists) {
  struct Case {
    const char* subtree;
    const char* numeric;
    const char* maxRepetitions;  // "" for the default
  };
  const Case cases[] = {
      {"ifXTable", "1.3.6.1.2.1.31.1.1", ""},  // every Counter64 column
      {"ifTable", "1.3.6.1.2.1.2.2", "7"},
      {"system", "1.3.6.1.2.1.1", "1"},
      {"sysDescr.0", "1.3.6.1.2.1.1.1.0", ""},  // a scalar instance: the variable itself
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subtree);
    const std::vector<WalkedVariable> theirs = batchtest::ReadSnmpwalk(
        NetSnmp("snmpwalk", "-c public " + std::string(kAgentAddress) + " " + c.numeric));
    std::string request = "SNMP_Walk/" + kAgent + "version=2c&subtree=" + c.subtree;
    if (*c.maxRepetitions != '\0') request += std::string("&maxRepetitions=") + c.maxRepetitions;
    const std::string body = Body(request);
    const std::vector<WalkedVariable> ours = batchtest::ReadWalkBody(body);
    ASSERT_FALSE(theirs.empty());
    EXPECT_TRUE(batchtest::SameWalk(ours, theirs, Tree()));
    EXPECT_EQ(body.substr(body.size() - 2), "\n\n");  // the last record's empty line and the walk's
  }
  // Nothing below it and no such instance: an empty walk.
  EXPECT_EQ(Body("SNMP_Walk/" + kAgent + "version=2c&subtree=sysORTable.99"), "\n");
}

TEST_F(BatchV2c, WholeWalkListsWhatSnmpwalkLists) {
  const std::vector<WalkedVariable> theirs =
      batchtest::ReadSnmpwalk(NetSnmp("snmpwalk", "-c steady " + std::string(kAgentAddress) + " .1"));
  const std::string body = Body("SNMP_Walk/" + kAgent + "version=2c&community=steady");
  const std::vector<WalkedVariable> ours = batchtest::ReadWalkBody(body);
  ASSERT_GT(theirs.size(), 1000u);
  size_t counter64 = 0;
  for (const WalkedVariable& v : ours) counter64 += v.type == "Counter64" ? 1 : 0;
  EXPECT_GT(counter64, 10u);  // the ifXTable columns at least
  EXPECT_TRUE(batchtest::SameWalk(ours, theirs, Tree()));
}

// ---------------------------------------------------------------- version 1 as before

TEST_F(BatchV2c, Version1FieldChangesNoReply) {
  const std::string fixed = "community=fixed&";
  const std::vector<std::string> requests = {
      "SNMP_Get/" + kAgent + "sysName.0=&sysDescr.0=",
      "SNMP_Get/" + kAgent + "sysDescr.5=",
      "SNMP_Get/" + kAgent + "sysDescrx.0=",
      "SNMP_GetNext/" + kAgent + "ifDescr=&sysContact.0=",
      "SNMP_GetNext/" + kAgent + "1.3.6.1.2.1.31.2=",
      "SNMP_Set/" + kAgent + "community=private&sysLocation.0=lab",
      "SNMP_Set/" + kAgent + "community=private&sysDescr.0=x",
      "SNMP_Set/" + kAgent + "sysContact.0=x",
      "SNMP_Walk/" + kAgent + fixed,
      "SNMP_Walk/" + kAgent + fixed + "subtree=ifTable",
      "SNMP_Walk/" + kAgent + fixed + "subtree=sysORTable.99",
      "SNMP_Walk/" + kAgent + fixed + "maxRepetitions=0",  // version 1 does not read it
  };
  for (const std::string& request : requests) {
    SCOPED_TRACE(request);
    const std::string without = Body(request);
    EXPECT_EQ(Body(request + "&version=1"), without);
    EXPECT_EQ(Body(request + "&version=v1"), without);
  }
  // The fixed walk is long enough to mean something.
  EXPECT_GT(batchtest::ReadWalkBody(Body("SNMP_Walk/" + kAgent + fixed)).size(), 15u);
}

}  // namespace
