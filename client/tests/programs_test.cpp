// The programs: the SNMP commands run as child processes (usage texts,
// option handling, output lines, exit statuses, request lines sent to the
// stand-in proxy), and the scenarios of pxtraps and pxdemo run against the
// stand-in proxy in process.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "DemoScenario.h"
#include "ProgramRun.h"
#include "StandInProxy.h"
#include "TrapScenario.h"

namespace {

std::string Usage(const std::string& program) {
  const bool walk = program == "pxwalk";
  const bool set = program == "pxset";
  const bool bulk = program == "pxbulkget";
  std::string description =
      walk                       ? "Returns all the variables contained in a specified MIB"
      : set                      ? "Sets the MIB variable corresponding to the specified OID"
      : bulk                     ? "Returns the variables after each OID, many per request (SNMP version 2c get-bulk)"
      : program == "pxgetnext"   ? "Returns the value of the next MIB variable after the specified OID"
                                 : "Returns the value of the MIB variable corresponding to the specified OID";
  std::string usageTail = walk ? "" : set ? " OID value" : bulk ? " [-Cn<N>] [-Cr<N>] OID" : " OID";
  std::string exampleLead = set ? " -cprivate" : bulk ? " -Cr5" : "";
  std::string exampleTail = walk ? "" : set ? " sysLocation.0 hello" : bulk ? " ifDescr" : " sysDescr.0";
  // The four lines the tools have always printed ...
  std::string usage = "Descr.:   " + description + "\n" + "Usage:    " + program +
                      " [-hParlaneHost] [-pParlanePort] SNMPAgentHost [-sSNMPport] [-ccommunity]" + usageTail + "\n" +
                      "Example:  " + program + exampleLead + " 127.0.0.2" + exampleTail + "\n" +
                      "Defaults: ParlaneHost=localhost, ParlanePort=1998, SNMPport=161, community=public" +
                      (bulk ? ", -Cn0 -Cr10" : "") + "\n";
  // ... then what each command gained ...
  if (walk) {
    usage +=
        "Subtree:  pxwalk 127.0.0.2 system  (or 1.3.6.1.2.1.2.2) walks only that subtree\n"
        "Bulk:     pxwalk -v2c -Cr50 127.0.0.2  walks with get-bulk (SNMP version 2c, 64-bit counters too),\n"
        "          50 variables per request (default 25)\n";
  } else if (bulk) {
    usage +=
        "OIDs:     pxbulkget -Cn1 -Cr5 127.0.0.2 sysUpTime ifDescr  the variable after the first n OIDs,\n"
        "          then r variables after each of the others, in records as pxwalk prints them\n";
  } else if (set) {
    usage +=
        "Types:    pxset 127.0.0.2 1.3.6.1.2.1.1.4.0 s text  with snmpset's letters i u c t a o s x d,\n"
        "          or -t with a type: Integer, String, Counter, Gauge, TimeTicks, IPAddress,\n"
        "          ObjectIdentifier or Arbitrary; an OID given by name takes its MIB type\n";
  } else {
    usage += "OIDs:     " + program + " 127.0.0.2 sysDescr.0 sysName.0  prints one line per OID, in the order given\n";
  }
  // ... and the options they share.
  return usage +
         (bulk ? "Options:  the value may follow its letter after a blank (-c public); -v2c: SNMP version 2c (the only one);\n"
               : "Options:  the value may follow its letter after a blank (-c public); -v1 or -v2c: SNMP version (default 1);\n") +
         "          -t seconds: how long the proxy waits for the agent (default 10);\n"
         "          -u user:password (or PARLANE_AUTH=user:password): for a proxy that asks for them;\n"
         "          -j: print the reply as one JSON object (variables, or \"error\" and its \"detail\");\n"
         "          -h alone or --help: this text\n";
}

ProgramRun RunTool(const std::string& program, std::vector<std::string> arguments,
                   const std::vector<std::string>& environment = {}) {
  arguments.insert(arguments.begin(), program);
  return RunProgram(std::string(PARLANE_RUN_DIR) + "/" + program, arguments, environment);
}

// ------------------------------------------------------------ arguments

TEST(SnmpCommands, UsageAndMissingArguments) {
  struct Row {
    std::string program;
    std::vector<std::string> arguments;
    bool missingLine;  // "Error: Missing mandatory arguments." before the usage text
  };
  const Row rows[] = {
      {"pxwalk", {}, false},
      {"pxget", {}, false},
      {"pxget", {"127.0.0.2"}, false},  // below the smallest count: usage only
      {"pxgetnext", {"127.0.0.2"}, false},
      {"pxset", {"127.0.0.2", "sysContact.0"}, false},
      {"pxget", {"-cprivate", "127.0.0.2"}, true},  // enough words, one of them an option
      {"pxwalk", {"-p2000"}, true},
      {"pxset", {"-h127.0.0.1", "-s161", "127.0.0.2"}, true},
      {"pxgetnext", {"-x", "127.0.0.2"}, true},
      {"pxbulkget", {"127.0.0.2"}, false},
      {"pxbulkget", {"-Cr5", "127.0.0.2"}, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.program + " with " + std::to_string(row.arguments.size()) + " arguments");
    ProgramRun run = RunTool(row.program, row.arguments);
    std::string expected = row.missingLine ? "Error: Missing mandatory arguments.\n" + Usage(row.program) : Usage(row.program);
    if (row.program == "pxgetnext" && row.missingLine) expected = "Unknown option: -x. Ignored.\n" + expected;
    EXPECT_EQ(run.output, expected);
    EXPECT_EQ(run.exitStatus, 255);
  }
}

TEST(SnmpCommands, HelpAskedForPrintsTheUsageAndSucceeds) {
  const std::vector<std::vector<std::string>> asks = {{"--help"}, {"-h"}, {"127.0.0.2", "sysDescr.0", "-h"},
                                                      {"-x", "--help", "-p", "abc"}};
  for (const std::string program : {"pxwalk", "pxget", "pxgetnext", "pxset", "pxbulkget"}) {
    for (const auto& arguments : asks) {
      SCOPED_TRACE(program + " " + testing::PrintToString(arguments));
      ProgramRun run = RunTool(program, arguments);
      EXPECT_EQ(run.output, Usage(program));
      EXPECT_EQ(run.exitStatus, 0);
    }
  }
}

// ------------------------------------------------------------ runs against the stand-in proxy

class SnmpCommandRun : public testing::Test {
 protected:
  // The options that point a command at the stand-in proxy.
  std::string ProxyHost() const { return "-h127.0.0.1"; }
  std::string ProxyPort() const { return "-p" + std::to_string(proxy_.Port()); }

  StandInProxy proxy_;
};

// The OIDs of a batch request line in the order it sends them.
std::vector<std::string> OidsOfRequest(const std::string& request) {
  // "GET /BATCH/<service>/<agent>/<query>" up to a blank or the line end.
  std::string path = request.substr(4, request.find_first_of(" \n", 4) - 4);
  std::string query = path.substr(path.find('/', path.find('/', std::string("/BATCH/").size()) + 1) + 1);
  std::vector<std::string> oids;
  for (std::size_t start = 0; start < query.size();) {
    std::size_t end = std::min(query.find('&', start), query.size());
    std::string name = query.substr(start, query.find('=', start) - start);
    if (name != "community" && name != "agentPort" && name != "responseTimeout" && name != "type" && name != "format") {
      oids.push_back(name);
    }
    start = end + 1;
  }
  return oids;
}

// A reply that answers every OID of the request, in its order, with the
// binding the table gives (as a proxy does, which names variables its own way).
std::string AnswerInOrder(const std::string& request,
                          const std::map<std::string, std::pair<std::string, std::string>>& bindings) {
  std::string body;
  for (const std::string& oid : OidsOfRequest(request)) body += bindings.at(oid).first + "\n" + bindings.at(oid).second + "\n";
  return body + "\n\n";
}

TEST_F(SnmpCommandRun, GetPrintsTheOidAndValue) {
  proxy_.QueueBody("sysDescr.0\nLinux agent-a 6.1\n\n\n");
  ProgramRun run = RunTool("pxget", {ProxyHost(), "127.0.0.2", "-x", ProxyPort(), "sysDescr.0"});
  EXPECT_EQ(run.output, "Unknown option: -x. Ignored.\nsysDescr.0\tLinux agent-a 6.1\n");
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(proxy_.LastRequest(), "GET /BATCH/SNMP_Get/127.0.0.2/agentPort=161&community=public&sysDescr.0=&responseTimeout=10\n");
}

TEST_F(SnmpCommandRun, OptionSpellingsGiveTheSameRequest) {
  const std::string port = std::to_string(proxy_.Port());
  const std::vector<std::vector<std::string>> spellings = {
      {"-s1161", "127.0.0.2", "-cprivate", "sysDescr.0", "-p" + port, "-h127.0.0.1", "-t3"},
      {"-s", "1161", "127.0.0.2", "-c", "private", "sysDescr.0", "-p", port, "-h", "127.0.0.1", "-t", "3"},
      {"-v1", "-h", "127.0.0.1", "-p", port, "-c", "private", "-s", "1161", "-t", "3", "127.0.0.2", "sysDescr.0"},
      {"-v", "1", "-h", "127.0.0.1", "-p", port, "-c", "private", "-s", "1161", "-t", "3", "127.0.0.2", "sysDescr.0"},
  };
  for (const auto& arguments : spellings) {
    SCOPED_TRACE(testing::PrintToString(arguments));
    proxy_.QueueBody("sysDescr.0\nx\n\n\n");
    ProgramRun run = RunTool("pxget", arguments);
    EXPECT_EQ(run.output, "sysDescr.0\tx\n");
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(proxy_.LastRequest(),
              "GET /BATCH/SNMP_Get/127.0.0.2/agentPort=1161&community=private&sysDescr.0=&responseTimeout=3\n");
  }
}

TEST_F(SnmpCommandRun, ArgumentsThatCannotBeUsedSendNothing) {
  struct Row {
    std::string program;
    std::vector<std::string> arguments;
    std::string output;
  };
  const Row rows[] = {
      {"pxget", {"-v3", "127.0.0.2", "sysDescr.0"}, "Error: SNMP version '3' (-v) is not supported: use -v1 or -v2c.\n"},
      {"pxbulkget", {"-v1", "127.0.0.2", "sysDescr.0"},
       "Error: Get-bulk needs SNMP version 2c (-v2c): version 1 has no get-bulk.\n"},
      {"pxwalk", {"-Cr50", "127.0.0.2"},
       "Error: Option -Cr needs SNMP version 2c (-v2c): a version 1 walk asks for one variable at a time.\n"},
      {"pxwalk", {"-p", "x1998", "127.0.0.2"}, "Error: Bad value for -p: 'x1998' is not a port number (1 to 65535).\n"},
      {"pxgetnext", {"-x", "127.0.0.2", "sysDescr.0", "-c"},
       "Unknown option: -x. Ignored.\nError: Option -c needs a value.\n"},
      {"pxset", {"127.0.0.2", "1.3.6.1.2.1.1.4.0", "x", "zz"},
       "Error: Bad value for 1.3.6.1.2.1.1.4.0: 'zz' is not a hexadecimal string (x): give pairs of digits, as "
       "'41 42'.\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.program + " " + testing::PrintToString(row.arguments));
    std::vector<std::string> arguments = row.arguments;
    arguments.push_back(ProxyHost());
    arguments.push_back(ProxyPort());
    ProgramRun run = RunTool(row.program, arguments);
    EXPECT_EQ(run.output, row.output);
    EXPECT_EQ(run.exitStatus, 255);
  }
  EXPECT_TRUE(proxy_.Requests().empty());
}

TEST_F(SnmpCommandRun, WithoutHostOptionTheLocalHostIsUsed) {
  proxy_.QueueBody("sysDescr.0\nx\n\n\n");
  ProgramRun run = RunTool("pxget", {ProxyPort(), "127.0.0.2", "sysDescr.0"});
  EXPECT_EQ(run.output, "sysDescr.0\tx\n");
  EXPECT_EQ(proxy_.Requests().size(), 1u);
}

TEST_F(SnmpCommandRun, GetOfANumericOidNamedSymbolicallyByTheProxy) {
  proxy_.QueueBody("sysDescr.0\nLinux\n\n\n");
  ProgramRun run = RunTool("pxget", {ProxyHost(), ProxyPort(), "127.0.0.2", "1.3.6.1.2.1.1.1.0"});
  EXPECT_EQ(run.output, "1.3.6.1.2.1.1.1.0\tLinux\n");
  EXPECT_EQ(proxy_.LastRequest(),
            "GET /BATCH/SNMP_Get/127.0.0.2/agentPort=161&1.3.6.1.2.1.1.1.0=&community=public&responseTimeout=10\n");
}

// Nine numeric OIDs, given out of order: two requests (eight, then one), and
// one line per OID in the order given, each with its own value although the
// proxy answers under other names and in its query's order.
TEST_F(SnmpCommandRun, SeveralOidsPrintOneLineEachInTheOrderGiven) {
  std::vector<std::string> oids;
  std::map<std::string, std::pair<std::string, std::string>> bindings;
  for (int n : {5, 1, 9, 3, 7, 2, 8, 4, 6}) {
    const std::string oid = "1.3.6.1.2.1.1." + std::to_string(n) + ".0";
    oids.push_back(oid);
    bindings[oid] = {"var" + std::to_string(n) + ".0", "value " + std::to_string(n)};
  }
  std::vector<std::string> arguments = {ProxyHost(), ProxyPort(), "127.0.0.2"};
  arguments.insert(arguments.end(), oids.begin(), oids.end());
  // A first run learns the order of the first request's query (the proxy
  // refuses it); the second is answered in that order.
  RunTool("pxget", arguments);
  const std::string first = proxy_.LastRequest();
  ASSERT_EQ(OidsOfRequest(first).size(), 8u) << first;
  proxy_.QueueBody(AnswerInOrder(first, bindings));
  proxy_.QueueBody(bindings.at(oids[8]).first + "\n" + bindings.at(oids[8]).second + "\n\n\n");
  ProgramRun run = RunTool("pxget", arguments);
  std::string expected;
  for (const std::string& oid : oids) expected += oid + "\t" + bindings.at(oid).second + "\n";
  EXPECT_EQ(run.output, expected);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(proxy_.Requests().size(), 3u);
  EXPECT_EQ(proxy_.Requests()[1], first);
  EXPECT_EQ(proxy_.LastRequest(),
            "GET /BATCH/SNMP_Get/127.0.0.2/agentPort=161&1.3.6.1.2.1.1.6.0=&community=public&responseTimeout=10\n");
  // A failing second request prints no partial list.
  proxy_.QueueBody(AnswerInOrder(first, bindings));
  proxy_.QueueBody("\n\nnoSuchName\n\n");
  run = RunTool("pxget", arguments);
  EXPECT_EQ(run.output, "Exception: noSuchName\n");
  EXPECT_EQ(run.exitStatus, 255);
}

TEST_F(SnmpCommandRun, GetNextPrintsTheNextVariable) {
  proxy_.QueueBody("sysObjectID.0\n1.3.6.1.4.1.8072.3.2.10\n\n\n");
  ProgramRun run = RunTool("pxgetnext", {ProxyHost(), ProxyPort(), "127.0.0.2", "sysDescr.0"});
  EXPECT_EQ(run.output, "sysObjectID.0\t1.3.6.1.4.1.8072.3.2.10\n");
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(proxy_.LastRequest(), "GET /BATCH/SNMP_GetNext/127.0.0.2/agentPort=161&community=public&sysDescr.0=&responseTimeout=10\n");
}

TEST_F(SnmpCommandRun, GetNextOfSeveralOidsFollowsTheOrderGiven) {
  const std::map<std::string, std::pair<std::string, std::string>> bindings = {
      {"sysName.0", {"sysLocation.0", "lab"}},
      {"sysDescr.0", {"sysObjectID.0", "1.3.6.1.4.1.8072.3.2.10"}},
      {"1.3.6.1.2.1.1.4", {"sysContact.0", "admin"}},
  };
  const std::vector<std::string> arguments = {ProxyHost(), ProxyPort(), "127.0.0.2", "sysName.0", "sysDescr.0",
                                              "1.3.6.1.2.1.1.4"};
  RunTool("pxgetnext", arguments);
  proxy_.QueueBody(AnswerInOrder(proxy_.LastRequest(), bindings));
  ProgramRun run = RunTool("pxgetnext", arguments);
  EXPECT_EQ(run.output, "sysLocation.0\tlab\nsysObjectID.0\t1.3.6.1.4.1.8072.3.2.10\nsysContact.0\tadmin\n");
  EXPECT_EQ(run.exitStatus, 0);
}

TEST_F(SnmpCommandRun, SetSendsTheValueAndPrintsTheAnswer) {
  proxy_.QueueBody("sysContact.0\nadmin x\n\n\n");
  ProgramRun run = RunTool("pxset", {ProxyHost(), ProxyPort(), "-cprivate", "127.0.0.2", "sysContact.0", "admin x"});
  EXPECT_EQ(run.output, "sysContact.0\tadmin x\n");
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(proxy_.LastRequest(), "GET /BATCH/SNMP_Set/127.0.0.2/agentPort=161&community=private&sysContact.0=admin%20x&responseTimeout=10\n");
}

TEST_F(SnmpCommandRun, SetOfANumericOidWithItsType) {
  struct Row {
    std::vector<std::string> arguments;  // after the agent
    std::string fields;                  // the type and variable fields of the query
  };
  const Row rows[] = {
      {{"1.3.6.1.2.1.1.4.0", "s", "ops team"}, "type=String&1.3.6.1.2.1.1.4.0=ops%20team"},
      {{"-t", "String", "1.3.6.1.2.1.1.4.0", "ops team"}, "type=String&1.3.6.1.2.1.1.4.0=ops%20team"},
      {{"1.3.6.1.2.1.1.4.0", "x", "48 C3 BC 72 6F"}, "type=String&1.3.6.1.2.1.1.4.0=H%C3%BCro"},
      {{"1.3.6.1.2.1.1.4.0", "d", "72.105"}, "type=String&1.3.6.1.2.1.1.4.0=Hi"},
      {{"1.3.6.1.2.1.1.7.0", "i", "72"}, "type=Integer&1.3.6.1.2.1.1.7.0=72"},
      {{"-tIPAddress", "1.3.6.1.4.1.9.2.1.1.0", "10.0.0.1"}, "type=IP%20Address&1.3.6.1.4.1.9.2.1.1.0=10.0.0.1"},
      {{"sysContact.0", "=", "ops"}, "sysContact.0=ops"},  // the proxy's MIB gives the type
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.arguments));
    std::vector<std::string> arguments = {ProxyHost(), ProxyPort(), "-cprivate", "127.0.0.2"};
    arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
    proxy_.QueueBody("sysContact.0\nanswer\n\n\n");
    ProgramRun run = RunTool("pxset", arguments);
    EXPECT_EQ(run.exitStatus, 0);
    const std::string request = proxy_.LastRequest();
    const std::size_t at = request.find(row.fields + "&");
    ASSERT_NE(at, std::string::npos) << request;
    EXPECT_TRUE(request[at - 1] == '/' || request[at - 1] == '&') << request;  // whole fields
    // The value printed is the one the reply holds for the variable set.
    const std::string oid = row.arguments[row.arguments[0] == "-t" ? 2 : row.arguments[0][0] == '-' ? 1 : 0];
    EXPECT_EQ(run.output, oid + "\tanswer\n");
  }
}

TEST_F(SnmpCommandRun, WalkPrintsTheTypeFirstAndWalksASubtree) {
  // The proxy's order puts the name before the type in the second record.
  proxy_.QueueBody(
      "type\nOCTET STRING\nsysDescr.0\nLinux\n\n"
      "sysUpTime.0\n1 day, 0:00:00.00\ntype\nTimeTicks\n\n\n");
  ProgramRun run = RunTool("pxwalk", {ProxyHost(), ProxyPort(), "127.0.0.2", "system", "extra"});
  EXPECT_EQ(run.output,
            "Too many parameters: 'extra' ignored.\n"
            "type\tOCTET STRING\nsysDescr.0\tLinux\n\n"
            "type\tTimeTicks\nsysUpTime.0\t1 day, 0:00:00.00\n\n");
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(proxy_.LastRequest(),
            "GET /BATCH/SNMP_Walk/127.0.0.2/agentPort=161&subtree=system&community=public&responseTimeout=10\n");
  proxy_.QueueBody("\n\n");
  run = RunTool("pxwalk", {ProxyHost(), ProxyPort(), "127.0.0.2"});
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(proxy_.LastRequest(), "GET /BATCH/SNMP_Walk/127.0.0.2/agentPort=161&community=public&responseTimeout=10\n");
}

// -v2c sends the version field (version 1 sends none: the requests above);
// exceptions print as the words the proxy writes in place of a value, and
// get-bulk prints its records as a walk does.
TEST_F(SnmpCommandRun, Version2cRequestsAndWhatTheyPrint) {
  struct Row {
    std::string program;
    std::vector<std::string> arguments;  // after the proxy options
    std::string body;                    // the proxy's reply
    std::string request;
    std::string output;
    int status;
  };
  const Row rows[] = {
      {"pxget", {"-v2c", "127.0.0.2", "sysDescr.5", "sysName.0"}, "sysDescr.5\nnoSuchInstance\nsysName.0\nagent-a\n\n\n",
       "GET /BATCH/SNMP_Get/127.0.0.2/agentPort=161&version=2c&sysName.0=&sysDescr.5=&community=public&responseTimeout=10\n",
       "sysDescr.5\tnoSuchInstance\nsysName.0\tagent-a\n", 0},
      {"pxgetnext", {"-v", "2c", "127.0.0.2", "1.3.6.1.6.3.99"}, "1.3.6.1.6.3.99\nendOfMibView\n\n\n",
       "GET /BATCH/SNMP_GetNext/127.0.0.2/agentPort=161&version=2c&1.3.6.1.6.3.99=&community=public&responseTimeout=10\n",
       "1.3.6.1.6.3.99\tendOfMibView\n", 0},
      {"pxset", {"-v2c", "-cprivate", "127.0.0.2", "1.3.6.1.2.1.1.1.0", "s", "x"}, "\n\nnotWritable\n",
       "GET /BATCH/SNMP_Set/127.0.0.2/agentPort=161&type=String&1.3.6.1.2.1.1.1.0=x&version=2c&community=private&"
       "responseTimeout=10\n",
       "Exception: notWritable\n", 255},
      {"pxwalk", {"-v2c", "-Cr50", "127.0.0.2", "ifHCInOctets"},
       "type\nCounter64\nifHCInOctets.1\n18446744073709551615\n\ntype\nCounter64\nifHCInOctets.2\n0\n\n\n",
       "GET /BATCH/SNMP_Walk/127.0.0.2/agentPort=161&maxRepetitions=50&version=2c&subtree=ifHCInOctets&community=public&"
       "responseTimeout=10\n",
       "type\tCounter64\nifHCInOctets.1\t18446744073709551615\n\ntype\tCounter64\nifHCInOctets.2\t0\n\n", 0},
      {"pxbulkget", {"-Cn1", "-Cr2", "127.0.0.2", "sysUpTime", "ifDescr"},
       "type\nTimeTicks\nsysUpTime.0\n0:00:01.05\n\ntype\nOCTET STRING\nifDescr.1\nlo\n\n"
       "type\nendOfMibView\nifDescr.1\nendOfMibView\n\n\n",
       "GET /BATCH/SNMP_GetBulk/127.0.0.2/agentPort=161&version=2c&community=public&sysUpTime=&ifDescr=&nonRepeaters=1&"
       "maxRepetitions=2&responseTimeout=10\n",
       "type\tTimeTicks\nsysUpTime.0\t0:00:01.05\n\ntype\tOCTET STRING\nifDescr.1\tlo\n\n"
       "type\tendOfMibView\nifDescr.1\tendOfMibView\n\n",
       0},
      {"pxbulkget", {"127.0.0.2", "ifDescr"}, "\n\n",  // snmpbulkget's numbers when none are given
       "GET /BATCH/SNMP_GetBulk/127.0.0.2/agentPort=161&version=2c&community=public&ifDescr=&nonRepeaters=0&"
       "maxRepetitions=10&responseTimeout=10\n",
       "", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.program + " " + testing::PrintToString(row.arguments));
    std::vector<std::string> arguments = {ProxyHost(), ProxyPort()};
    arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
    proxy_.QueueBody(row.body);
    ProgramRun run = RunTool(row.program, arguments);
    EXPECT_EQ(proxy_.LastRequest(), row.request);
    EXPECT_EQ(run.output, row.output);
    EXPECT_EQ(run.exitStatus, row.status);
  }
}

TEST_F(SnmpCommandRun, ErrorsArePrintedAsExceptions) {
  struct Row {
    std::string program;
    std::string reply;
    std::string output;
  };
  const std::string hint =
      "Hint: give the proxy's user and password with -u user:password or PARLANE_AUTH=user:password.\n";
  const Row rows[] = {
      {"pxget", kOkHeader + std::string("\n\nnoSuchName\n\n"), "Exception: noSuchName\n"},
      {"pxgetnext", kOkHeader + std::string("\n\nnoResponse\n"), "Exception: noResponse\n"},
      {"pxset", kOkHeader + std::string("\n\nreadOnly\n"), "Exception: readOnly\n"},  // no empty line after a set error
      {"pxwalk", kOkHeader + std::string("\n\nerrorOnSend\n"), "Exception: errorOnSend\n"},
      // The proxy's sentence, when it sends one, names the cause instead of the
      // word; an agent's error status keeps its word in front.
      {"pxget", kOkHeader + std::string("\n\nnoResponse\nNo response from 127.0.0.9:161 within 10 s\n"),
       "Exception: No response from 127.0.0.9:161 within 10 s\n"},
      {"pxget", kOkHeader + std::string("\n\nnoSuchName\n\nNo such variable at the agent: sysContact.0\n"),
       "Exception: noSuchName (No such variable at the agent: sysContact.0)\n"},
      {"pxset", kOkHeader + std::string("\n\nnotWritable\nThe agent does not let this variable be set: sysDescr.0\n"),
       "Exception: notWritable (The agent does not let this variable be set: sysDescr.0)\n"},
      {"pxset", kOkHeader + std::string("\n\nError building the SNMP Set\n'x' is not a 32-bit integer\n"),
       "Exception: 'x' is not a 32-bit integer\n"},
      {"pxwalk", kOkHeader + std::string("\n\nerrorOnSend\nUnknown object identifier 'sysContact.0'\n"),
       "Exception: Unknown object identifier 'sysContact.0'\n"},
      {"pxget", "HTTP/1.0 403 Forbidden\r\n\r\n", "Exception: Access Denied\n" + hint},
      {"pxwalk", "HTTP/1.0 401 Unauthorized to access the document\n\n", "Exception: Proxy authorization required\n" + hint},
      {"pxget", "HTTP/1.0 404 Not Found\r\n\r\n", "Exception: Proxy unable to serve request (Droplet missing ?)\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.program + ": " + row.output);
    proxy_.QueueReply(row.reply);
    ProgramRun run = RunTool(row.program, {ProxyHost(), ProxyPort(), "127.0.0.2", "sysContact.0", "x"});
    // pxwalk takes one word after the agent (its subtree); get and get-next take both as OIDs.
    std::string extra = row.program == "pxwalk" ? "Too many parameters: 'x' ignored.\n" : "";
    EXPECT_EQ(run.output, extra + row.output);
    EXPECT_EQ(run.exitStatus, 255);
  }
}

TEST_F(SnmpCommandRun, CredentialsFromTheOptionOrTheEnvironment) {
  const std::string withCredentials =
      "GET /BATCH/SNMP_Get/127.0.0.2/agentPort=161&community=public&sysDescr.0=&responseTimeout=10 HTTP/1.0\r\n"
      "Authorization: Basic b3BlcmF0b3I6czNjcmV0\r\n\r\n";
  proxy_.QueueBody("sysDescr.0\nLinux\n\n\n");
  ProgramRun run = RunTool("pxget", {ProxyHost(), ProxyPort(), "-u", "operator:s3cret", "127.0.0.2", "sysDescr.0"});
  EXPECT_EQ(run.output, "sysDescr.0\tLinux\n");
  EXPECT_EQ(proxy_.LastRequest(), withCredentials);
  proxy_.QueueBody("sysDescr.0\nLinux\n\n\n");
  run = RunTool("pxget", {ProxyHost(), ProxyPort(), "127.0.0.2", "sysDescr.0"}, {"PARLANE_AUTH=operator:s3cret"});
  EXPECT_EQ(run.output, "sysDescr.0\tLinux\n");
  EXPECT_EQ(proxy_.LastRequest(), withCredentials);
  // Refused credentials, and credentials in the wrong form (nothing sent).
  proxy_.QueueReply("HTTP/1.0 401 Unauthorized to access the document\n\n");
  run = RunTool("pxget", {ProxyHost(), ProxyPort(), "-uoperator:wrong", "127.0.0.2", "sysDescr.0"});
  EXPECT_EQ(run.output, "Exception: Proxy authorization required\nHint: check the user:password given with -u or PARLANE_AUTH.\n");
  EXPECT_EQ(run.exitStatus, 255);
  const std::size_t sent = proxy_.Requests().size();
  run = RunTool("pxget", {ProxyHost(), ProxyPort(), "127.0.0.2", "sysDescr.0"}, {"PARLANE_AUTH=operator"});
  EXPECT_EQ(run.output,
            "Exception: Credentials for the proxy must have the form user:password\n"
            "Hint: check the user:password given with -u or PARLANE_AUTH.\n");
  EXPECT_EQ(run.exitStatus, 255);
  EXPECT_EQ(proxy_.Requests().size(), sent);
}

// -j: every command asks for format=json and prints the reply's object on
// one line; an "error" member, a failure without reply and a reply that is
// no JSON exit with 255.
TEST_F(SnmpCommandRun, JsonOption) {
  struct Row {
    std::string program;
    std::vector<std::string> arguments;  // after the agent
    std::string service;
    std::string body;    // of the reply
    std::string output;  // "": the body without its line feed
    int exitStatus;
  };
  const std::string variable = R"({"variables":[{"oid":"1.3.6.1.2.1.1.5.0","name":"sysName.0","type":"String","value":"a"}]})";
  const std::string error = R"({"error":"noSuchName","detail":"No such variable at the agent: sysName.0","errorIndex":1})";
  const std::string stopped = R"({"variables":[],"error":"noResponse","stoppedAfter":null})";
  const Row rows[] = {
      {"pxget", {"sysName.0"}, "SNMP_Get", variable + "\n", "", 0},
      {"pxget", {"sysName.0"}, "SNMP_Get", error + "\n", "", 255},
      {"pxgetnext", {"sysDescr.0"}, "SNMP_GetNext", variable, "", 0},
      {"pxset", {"sysName.0", "a"}, "SNMP_Set", variable + "\n", "", 0},
      {"pxwalk", {"system"}, "SNMP_Walk", variable + "\n", "", 0},
      {"pxwalk", {}, "SNMP_Walk", stopped + "\n", "", 255},
      {"pxbulkget", {"sysName"}, "SNMP_GetBulk", variable + "\n", "", 0},
      {"pxget", {"sysName.0"}, "SNMP_Get", "sysName.0\na\n\n\n", R"({"error":"The proxy's reply is not JSON"})", 255},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.program + " " + row.body);
    proxy_.QueueBody(row.body);
    std::vector<std::string> arguments = {ProxyHost(), ProxyPort(), "-j", "127.0.0.2"};
    arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
    ProgramRun run = RunTool(row.program, arguments);
    const std::string output = row.output.empty() ? row.body.substr(0, row.body.find_last_not_of('\n') + 1) : row.output;
    EXPECT_EQ(run.output, output + "\n");
    EXPECT_EQ(run.exitStatus, row.exitStatus);
    const std::string request = proxy_.LastRequest();
    EXPECT_EQ(request.rfind("GET /BATCH/" + row.service + "/127.0.0.2/", 0), 0u) << request;
    EXPECT_NE(request.find("&format=json&"), std::string::npos) << request;
  }
  RefusingPort refusing;
  ProgramRun run = RunTool("pxwalk", {"-h127.0.0.1", "-p" + std::to_string(refusing.Port()), "-j", "127.0.0.2"});
  EXPECT_EQ(run.output, "{\"error\":\"Unable to connect to Proxy\"}\n");
  EXPECT_EQ(run.exitStatus, 255);
}

// -j with nine OIDs: the variables of both requests in one list, in the
// order the OIDs were given, though each reply follows its query's order.
TEST_F(SnmpCommandRun, JsonOfSeveralRequestsInTheOrderGiven) {
  std::vector<std::string> oids;
  for (int n : {5, 1, 9, 3, 7, 2, 8, 4, 6}) oids.push_back("1.3.6.1.2.1.1." + std::to_string(n) + ".0");
  const auto object = [](const std::string& oid) { return R"({"oid":")" + oid + R"(","name":"n","type":"Integer","value":"1"})"; };
  const auto reply = [&](const std::vector<std::string>& sent) {
    std::string variables;
    for (const std::string& oid : sent) variables += (variables.empty() ? "" : ",") + object(oid);
    return R"({"variables":[)" + variables + "]}\n";
  };
  std::vector<std::string> arguments = {ProxyHost(), ProxyPort(), "-j", "127.0.0.2"};
  arguments.insert(arguments.end(), oids.begin(), oids.end());
  RunTool("pxget", arguments);  // learns the order of the first query
  const std::vector<std::string> first = OidsOfRequest(proxy_.LastRequest());
  ASSERT_EQ(first.size(), 8u);
  proxy_.QueueBody(reply(first));
  proxy_.QueueBody(reply({oids[8]}));
  ProgramRun run = RunTool("pxget", arguments);
  EXPECT_EQ(run.output, reply(oids));
  EXPECT_EQ(run.exitStatus, 0);
  // An error in the second request is the answer.
  proxy_.QueueBody(reply(first));
  proxy_.QueueBody("{\"error\":\"noSuchName\",\"errorIndex\":1}\n");
  run = RunTool("pxget", arguments);
  EXPECT_EQ(run.output, "{\"error\":\"noSuchName\",\"errorIndex\":1}\n");
  EXPECT_EQ(run.exitStatus, 255);
}

TEST(SnmpCommands, RefusedProxy) {
  RefusingPort refusing;
  ProgramRun run = RunTool("pxget", {"-h127.0.0.1", "-p" + std::to_string(refusing.Port()), "127.0.0.2", "sysDescr.0"});
  EXPECT_EQ(run.output, "Exception: Unable to connect to Proxy\n");
  EXPECT_EQ(run.exitStatus, 255);
}

// ------------------------------------------------------------ pxtraps

class TrapScenarioTest : public testing::Test {
 protected:
  // Runs the scenario; its output, and what became of it in *end.
  std::string RunScenario(TrapScenarioEnd* end = nullptr, const std::atomic<bool>* stop = nullptr) {
    TrapScenarioSetup setup{"127.0.0.2", "127.0.0.1", proxy_.Port(), 4096};
    setup.stop = stop;
    testing::internal::CaptureStdout();
    TrapScenarioEnd result = RunTrapScenario(setup);
    if (end != nullptr) *end = result;
    return testing::internal::GetCapturedStdout();
  }

  StandInProxy proxy_;
};

TEST_F(TrapScenarioTest, PrintsThreeTrapsAndDeletesTheListener) {
  proxy_.QueueBody("12\n");
  proxy_.QueueBody("1\n");
  for (int i = 1; i <= 3; ++i) {
    proxy_.QueueBody("enterprise\n1.3.6.1.4.1.8072\nagent-addr\n127.0.0.2\ngeneric-trap\nlinkUp\nspecific-trap\n0\n"
                     "time-stamp\n0:00:0" + std::to_string(i) + ".00\nsysName.0\nhello\n\n\n");
  }
  proxy_.QueueBody("\n");
  std::string expectedTrap = "[agent-addr=127.0.0.2, sysName.0=hello, enterprise=1.3.6.1.4.1.8072, generic-trap=linkUp, "
                             "specific-trap=0, time-stamp=0:00:0";
  TrapScenarioEnd end = TrapScenarioEnd::kFailed;
  EXPECT_EQ(RunScenario(&end), "TrapListener created successfully\n\n# Traps available: 1\n\nWaiting for 3 traps...\n" +
                                   expectedTrap + "1.00]\n" + expectedTrap + "2.00]\n" + expectedTrap + "3.00]\n" +
                                   "Deleting TrapListener....\n\nTrapListener deleted successfully\n");
  EXPECT_EQ(end, TrapScenarioEnd::kDone);
  EXPECT_EQ(proxy_.Requests(), (std::vector<std::string>{
                                   "GET /BATCH/SNMP_Trap/?command=createTrapListener&trapPort=4096\n",
                                   "GET /BATCH/SNMP_Trap/?command=trapsAvailable&socketId=12\n",
                                   "GET /BATCH/SNMP_Trap//?command=waitForTraps&timeout=-1&socketId=12\n",
                                   "GET /BATCH/SNMP_Trap//?command=waitForTraps&timeout=-1&socketId=12\n",
                                   "GET /BATCH/SNMP_Trap//?command=waitForTraps&timeout=-1&socketId=12\n",
                                   "GET /BATCH/SNMP_Trap/?command=deleteTrapListener&socketId=12\n",
                               }));
}

TEST_F(TrapScenarioTest, AWaitWithoutTrapPrintsNothing) {
  proxy_.QueueBody("1\n");
  proxy_.QueueBody("0\n");
  proxy_.QueueBody("\n\n");
  proxy_.QueueBody("\n\n");
  proxy_.QueueBody("a\n1\n\n\n");
  proxy_.QueueBody("\n");
  EXPECT_EQ(RunScenario(), "TrapListener created successfully\n\n# Traps available: 0\n\nWaiting for 3 traps...\n[a=1]\n"
                           "Deleting TrapListener....\n\nTrapListener deleted successfully\n");
}

TEST_F(TrapScenarioTest, ErrorsEndTheScenario) {
  TrapScenarioEnd end = TrapScenarioEnd::kDone;
  proxy_.QueueBody("\n");  // no listener number
  EXPECT_EQ(RunScenario(&end), "Exception: Unable to create trapListener\n");
  EXPECT_EQ(end, TrapScenarioEnd::kFailed);
  EXPECT_EQ(proxy_.Requests().size(), 1u);
  // A protected proxy: the refusal and what to do about it.
  proxy_.QueueReply("HTTP/1.0 401 Unauthorized to access the document\n\n");
  EXPECT_EQ(RunScenario(&end),
            "Exception: Proxy authorization required\n"
            "Hint: give the proxy's user and password as PARLANE_AUTH=user:password.\n");
  EXPECT_EQ(end, TrapScenarioEnd::kFailed);
}

TEST_F(TrapScenarioTest, AnErrorWhileWaitingStillDeletesTheListener) {
  proxy_.QueueBody("4\n");
  proxy_.QueueBody("0\n");
  proxy_.QueueBody("\n\nUnknown socketId\nNo trap listener 4 at the proxy\n");
  proxy_.QueueBody("\n");
  TrapScenarioEnd end = TrapScenarioEnd::kDone;
  EXPECT_EQ(RunScenario(&end), "TrapListener created successfully\n\n# Traps available: 0\n\nWaiting for 3 traps...\n"
                               "Exception: No trap listener 4 at the proxy\n");
  EXPECT_EQ(end, TrapScenarioEnd::kFailed);
  EXPECT_EQ(proxy_.LastRequest(), "GET /BATCH/SNMP_Trap/?command=deleteTrapListener&socketId=4\n");
}

// A signal handler that only returns: the signal interrupts the receive.
extern "C" void IgnoreSignal(int) {}

// Stopped while the proxy holds the wait open: the signal ends the wait, and
// the listener is deleted all the same. This is what pxtraps' handler of
// SIGINT, SIGTERM and SIGHUP sets off.
TEST_F(TrapScenarioTest, AStopEndsTheWaitAndDeletesTheListener) {
  struct sigaction action {};
  struct sigaction previous {};
  action.sa_handler = IgnoreSignal;
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);  // without SA_RESTART
  proxy_.QueueBody("7\n");
  proxy_.QueueBody("0\n");
  proxy_.QueueSilence();  // the wait for traps never ends by itself
  proxy_.QueueBody("0\n");
  std::atomic<bool> stop{false};
  std::string output;
  TrapScenarioEnd end = TrapScenarioEnd::kDone;
  std::thread scenario([&] { output = RunScenario(&end, &stop); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (proxy_.Requests().size() < 3 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(proxy_.Requests().size(), 3u);
  // As the handler of pxtraps does: the flag first, then the signal reaches
  // the thread that waits (before or in its receive, either way it stops).
  stop = true;
  pthread_kill(scenario.native_handle(), SIGUSR1);
  scenario.join();
  sigaction(SIGUSR1, &previous, nullptr);
  EXPECT_EQ(output, "TrapListener created successfully\n\n# Traps available: 0\n\nWaiting for 3 traps...\n"
                    "\nStopped.\nDeleting TrapListener....\n\nTrapListener deleted successfully\n");
  EXPECT_EQ(end, TrapScenarioEnd::kStopped);
  EXPECT_EQ(proxy_.LastRequest(), "GET /BATCH/SNMP_Trap/?command=deleteTrapListener&socketId=7\n");
}

TEST(TrapScenario, RefusedProxy) {
  RefusingPort refusing;
  testing::internal::CaptureStdout();
  TrapScenarioEnd end = RunTrapScenario(TrapScenarioSetup{"127.0.0.2", "127.0.0.1", refusing.Port(), 4096});
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Exception: Unable to connect to Proxy\n");
  EXPECT_EQ(end, TrapScenarioEnd::kFailed);
}

// ------------------------------------------------------------ pxdemo

TEST(DemoScenario, PrintsTheAgentsName) {
  StandInProxy proxy;
  proxy.QueueBody("sysName.0\nagent-a\n\n\n");
  testing::internal::CaptureStdout();
  EXPECT_TRUE(RunDemo("127.0.0.1", proxy.Port(), "127.0.0.2"));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "agent-a\n");
  EXPECT_EQ(proxy.LastRequest(), "GET /BATCH/SNMP_Get/127.0.0.2/agentPort=161&sysName.0=&community=public&responseTimeout=10\n");
}

TEST(DemoScenario, PrintsTheError) {
  struct Row {
    std::string reply;  // "" for a refused connection
    std::string output;
  };
  const Row rows[] = {
      {"", "Error: Unable to connect to Proxy\n"},
      {std::string(kOkHeader) + "\n\nnoSuchName\n\n", "Error: noSuchName\n"},
      {std::string(kOkHeader) + "\n\nnoResponse\nNo response from 127.0.0.2:161 within 10 s\n",
       "Error: No response from 127.0.0.2:161 within 10 s\n"},
      {"HTTP/1.0 401 Unauthorized to access the document\n\n",
       "Error: Proxy authorization required\nHint: give the proxy's user and password as PARLANE_AUTH=user:password.\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.output);
    StandInProxy proxy;
    RefusingPort refusing;
    if (!row.reply.empty()) proxy.QueueReply(row.reply);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(RunDemo("127.0.0.1", row.reply.empty() ? refusing.Port() : proxy.Port(), "127.0.0.2"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), row.output);
  }
}

}  // namespace
