// The programs: the four SNMP commands run as child processes (usage texts,
// option handling, output lines, exit statuses, request lines sent to the
// stand-in proxy), and the scenarios of pxtraps and pxdemo run against the
// stand-in proxy in process.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DemoScenario.h"
#include "ProgramRun.h"
#include "StandInProxy.h"
#include "TrapScenario.h"

namespace {

std::string Usage(const std::string& program) {
  const bool walk = program == "pxwalk";
  const bool set = program == "pxset";
  std::string description =
      walk                       ? "Returns all the variables contained in a specified MIB"
      : set                      ? "Sets the MIB variable corresponding to the specified OID"
      : program == "pxgetnext"   ? "Returns the value of the next MIB variable after the specified OID"
                                 : "Returns the value of the MIB variable corresponding to the specified OID";
  std::string usageTail = walk ? "" : set ? " OID value" : " OID";
  std::string exampleTail = walk ? "" : set ? " sysDescr.0 hello" : " sysDescr.0";
  return "Descr.:   " + description + "\n" + "Usage:    " + program +
         " [-hParlaneHost] [-pParlanePort] SNMPAgentHost [-sSNMPport] [-ccommunity]" + usageTail + "\n" +
         "Example:  " + program + " 127.0.0.2" + exampleTail + "\n" +
         "Defaults: ParlaneHost=localhost, ParlanePort=1998, SNMPport=161, community=public\n";
}

ProgramRun RunTool(const std::string& program, std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), program);
  return RunProgram(std::string(PARLANE_RUN_DIR) + "/" + program, arguments);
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

// ------------------------------------------------------------ runs against the stand-in proxy

class SnmpCommandRun : public testing::Test {
 protected:
  // The options that point a command at the stand-in proxy.
  std::string ProxyHost() const { return "-h127.0.0.1"; }
  std::string ProxyPort() const { return "-p" + std::to_string(proxy_.Port()); }

  StandInProxy proxy_;
};

TEST_F(SnmpCommandRun, GetPrintsTheOidAndValue) {
  proxy_.QueueBody("sysDescr.0\nLinux agent-a 6.1\n\n\n");
  ProgramRun run = RunTool("pxget", {ProxyHost(), "127.0.0.2", "-x", ProxyPort(), "sysDescr.0"});
  EXPECT_EQ(run.output, "Unknown option: -x. Ignored.\nsysDescr.0\tLinux agent-a 6.1\n");
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(proxy_.LastRequest(), "GET /BATCH/SNMP_Get/127.0.0.2/agentPort=161&community=public&sysDescr.0=&responseTimeout=10\n");
}

TEST_F(SnmpCommandRun, AgentPortAndCommunityOptions) {
  proxy_.QueueBody("sysDescr.0\nx\n\n\n");
  ProgramRun run = RunTool("pxget", {"-s1161", "127.0.0.2", "-cprivate", "sysDescr.0", ProxyPort(), ProxyHost()});
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(proxy_.LastRequest(), "GET /BATCH/SNMP_Get/127.0.0.2/agentPort=1161&community=private&sysDescr.0=&responseTimeout=10\n");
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

TEST_F(SnmpCommandRun, GetNextPrintsTheNextVariable) {
  proxy_.QueueBody("sysObjectID.0\n1.3.6.1.4.1.8072.3.2.10\n\n\n");
  ProgramRun run = RunTool("pxgetnext", {ProxyHost(), ProxyPort(), "127.0.0.2", "sysDescr.0"});
  EXPECT_EQ(run.output, "sysObjectID.0\t1.3.6.1.4.1.8072.3.2.10\n");
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(proxy_.LastRequest(), "GET /BATCH/SNMP_GetNext/127.0.0.2/agentPort=161&community=public&sysDescr.0=&responseTimeout=10\n");
}

TEST_F(SnmpCommandRun, SetSendsTheValueAndPrintsTheAnswer) {
  proxy_.QueueBody("sysContact.0\nadmin x\n\n\n");
  ProgramRun run = RunTool("pxset", {ProxyHost(), ProxyPort(), "-cprivate", "127.0.0.2", "sysContact.0", "admin x"});
  EXPECT_EQ(run.output, "sysContact.0\tadmin x\n");
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(proxy_.LastRequest(), "GET /BATCH/SNMP_Set/127.0.0.2/agentPort=161&community=private&sysContact.0=admin%20x&responseTimeout=10\n");
}

TEST_F(SnmpCommandRun, WalkPrintsEveryRecordAndIgnoresExtraWords) {
  proxy_.QueueBody(
      "type\nOCTET STRING\nsysDescr.0\nLinux\n\n"
      "type\nTimeTicks\nsysUpTime.0\n1 day, 0:00:00.00\n\n\n");
  ProgramRun run = RunTool("pxwalk", {ProxyHost(), ProxyPort(), "127.0.0.2", "extra"});
  EXPECT_EQ(run.output,
            "Too many parameters: 'extra' ignored.\n"
            "type\tOCTET STRING\nsysDescr.0\tLinux\n\n"
            "type\tTimeTicks\nsysUpTime.0\t1 day, 0:00:00.00\n\n");
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(proxy_.LastRequest(), "GET /BATCH/SNMP_Walk/127.0.0.2/agentPort=161&community=public&responseTimeout=10\n");
}

TEST_F(SnmpCommandRun, ErrorsArePrintedAsExceptions) {
  struct Row {
    std::string program;
    std::string reply;
    std::string output;
  };
  const Row rows[] = {
      {"pxget", kOkHeader + std::string("\n\nnoSuchName\n\n"), "Exception: noSuchName\n"},
      {"pxgetnext", kOkHeader + std::string("\n\nnoResponse\n"), "Exception: noResponse\n"},
      {"pxset", kOkHeader + std::string("\n\nreadOnly\n"), "Exception: readOnly\n"},  // no empty line after a set error
      {"pxwalk", kOkHeader + std::string("\n\nerrorOnSend\n"), "Exception: errorOnSend\n"},
      {"pxget", "HTTP/1.0 403 Forbidden\r\n\r\n", "Exception: Access Denied\n"},
      {"pxget", "HTTP/1.0 404 Not Found\r\n\r\n", "Exception: Proxy unable to serve request (Droplet missing ?)\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.program + ": " + row.output);
    proxy_.QueueReply(row.reply);
    ProgramRun run = RunTool(row.program, {ProxyHost(), ProxyPort(), "127.0.0.2", "sysContact.0", "x"});
    // Words beyond the positional slots are reported first.
    std::string extra = row.program == "pxwalk" ? "Too many parameters: 'sysContact.0' ignored.\nToo many parameters: 'x' ignored.\n"
                        : row.program == "pxset" ? ""
                                                 : "Too many parameters: 'x' ignored.\n";
    EXPECT_EQ(run.output, extra + row.output);
    EXPECT_EQ(run.exitStatus, 255);
  }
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
  std::string RunScenario() {
    testing::internal::CaptureStdout();
    RunTrapScenario(TrapScenarioSetup{"127.0.0.2", "127.0.0.1", proxy_.Port(), 4096});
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
  EXPECT_EQ(RunScenario(), "TrapListener created successfully\n\n# Traps available: 1\n\nWaiting for 3 traps...\n" +
                               expectedTrap + "1.00]\n" + expectedTrap + "2.00]\n" + expectedTrap + "3.00]\n" +
                               "Deleting TrapListener....\n\nTrapListener deleted successfully\n");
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
  proxy_.QueueBody("\n");  // no listener number
  EXPECT_EQ(RunScenario(), "Exception: Unable to create trapListener\n");
  EXPECT_EQ(proxy_.Requests().size(), 1u);
}

TEST_F(TrapScenarioTest, AnErrorWhileWaitingStillDeletesTheListener) {
  proxy_.QueueBody("4\n");
  proxy_.QueueBody("0\n");
  proxy_.QueueBody("\n\nUnknown socketId\n");
  proxy_.QueueBody("\n");
  EXPECT_EQ(RunScenario(),
            "TrapListener created successfully\n\n# Traps available: 0\n\nWaiting for 3 traps...\nException: Unknown socketId\n");
  EXPECT_EQ(proxy_.LastRequest(), "GET /BATCH/SNMP_Trap/?command=deleteTrapListener&socketId=4\n");
}

TEST(TrapScenario, RefusedProxy) {
  RefusingPort refusing;
  testing::internal::CaptureStdout();
  RunTrapScenario(TrapScenarioSetup{"127.0.0.2", "127.0.0.1", refusing.Port(), 4096});
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Exception: Unable to connect to Proxy\n");
}

// ------------------------------------------------------------ pxdemo

TEST(DemoScenario, PrintsTheAgentsName) {
  StandInProxy proxy;
  proxy.QueueBody("sysName.0\nagent-a\n\n\n");
  testing::internal::CaptureStdout();
  RunDemo("127.0.0.1", proxy.Port(), "127.0.0.2");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "agent-a\n");
  EXPECT_EQ(proxy.LastRequest(), "GET /BATCH/SNMP_Get/127.0.0.2/agentPort=161&sysName.0=&community=public&responseTimeout=10\n");
}

TEST(DemoScenario, PrintsTheError) {
  RefusingPort refusing;
  testing::internal::CaptureStdout();
  RunDemo("127.0.0.1", refusing.Port(), "127.0.0.2");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error: Unable to connect to Proxy\n");
  StandInProxy proxy;
  proxy.QueueBody("\n\nnoSuchName\n\n");
  testing::internal::CaptureStdout();
  RunDemo("127.0.0.1", proxy.Port(), "127.0.0.2");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error: noSuchName\n");
}

}  // namespace
