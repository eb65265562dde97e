// The line after the error word that names the cause, and names as users
// type them, against net-snmp's snmpd: a table of requests and the exact
// reply bodies, get, get-next, set and walk side by side. The words and
// empty lines before the detail are those the clients have always read.
// The agent's community "public" reads the system and interfaces groups,
// "private" writes the system group.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "batch_support.h"

namespace {

constexpr const char* kAgentAddress = "127.0.0.68";
constexpr const char* kSilentAddress = "127.0.0.77";  // nothing listens there

struct DetailCase {
  std::string request;  // after "GET /BATCH/"
  std::string body;
};

const std::string kSettable =
    "is not a type that can be set (Integer, String, Object Identifier, IP Address, Counter, Gauge, TimeTicks, "
    "Arbitrary)";

std::vector<DetailCase> DetailCases() {
  const std::string get = std::string("SNMP_Get/") + kAgentAddress + "/";
  const std::string next = std::string("SNMP_GetNext/") + kAgentAddress + "/";
  const std::string set = std::string("SNMP_Set/") + kAgentAddress + "/community=private&";
  const std::string walk = std::string("SNMP_Walk/") + kAgentAddress + "/";
  const std::string numericType = "\n\nError building the SNMP Set\n'";
  const int closedPort = testkit::FreeBasePort();  // nothing listens there
  return {
      // Names as users type them.
      {get + "SNMPv2-MIB::sysName.0=", "sysName.0\nagent-a\n\n\n"},
      {get + ".1.3.6.1.2.1.1.5.0=", "sysName.0\nagent-a\n\n\n"},
      {next + "IF-MIB::ifDescr=", "ifDescr.1\nlo\n\n\n"},
      {next + ".1.3.6.1.2.1.2.2.1.2=", "ifDescr.1\nlo\n\n\n"},
      // Names nobody knows: the word of a request that could not go out.
      {get + "sysDescrx.0=", "\n\nerrorOnSend\nUnknown object identifier 'sysDescrx.0'\n"},
      {get + "sysName.0=&SNMPv2-MIB::sysDescrx.0=",
       "\n\nerrorOnSend\nUnknown object identifier 'SNMPv2-MIB::sysDescrx.0'\n"},
      {next + "IF-MIB::ifDescrx=", "\n\nnoResponse\nUnknown object identifier 'IF-MIB::ifDescrx'\n"},
      {set + "sysContactx.0=x", "\n\nError building the SNMP Set\nUnknown object identifier 'sysContactx.0'\n"},
      {walk + "subtree=IF-MIB::ifTablex", "\n\nerrorOnSend\nUnknown object identifier 'IF-MIB::ifTablex'\n"},
      // The agent's error status and the variable at its error index.
      {get + "sysDescr.5=", "\n\nnoSuchName\n\nNo such variable at the agent: sysDescr.5\n"},
      {get + "sysName.0=&.1.3.6.1.2.1.1.5.7=",
       "\n\nnoSuchName\n\nNo such variable at the agent: .1.3.6.1.2.1.1.5.7\n"},
      {next + "1.3.6.1.2.1.2.3=",
       "\n\nnoSuchName\n\nNo variable follows this one at the agent (end of its MIB): 1.3.6.1.2.1.2.3\n"},
      {std::string("SNMP_Set/") + kAgentAddress + "/sysContact.0=x",  // read-only community
       "\n\nnoSuchName\nNo such variable at the agent, or not writable with this community: sysContact.0\n"},
      {set + "type=Integer&1.3.6.1.2.1.1.4.0=5",
       "\n\nbadValue\nThe agent refused the value (wrong type, length or range): 1.3.6.1.2.1.1.4.0\n"},
      // Values that cannot be built: nothing goes out.
      {set + "type=Integer&1.3.6.1.2.1.1.7.0=banana", numericType + "banana' is not a 32-bit integer\n"},
      {set + "sysServices.0=2147483648", numericType + "2147483648' is not a 32-bit integer\n"},
      {set + "type=Counter&1.3.6.1.2.1.1.4.0=4294967296",
       numericType + "4294967296' is not a counter (0 to 4294967295)\n"},
      {set + "type=Gauge&1.3.6.1.2.1.1.4.0=-",
       numericType + "-' is not a gauge (0 to 4294967295)\n"},
      {set + "type=TimeTicks&1.3.6.1.2.1.1.4.0=1s",
       numericType + "1s' is not a time in hundredths of a second (0 to 4294967295)\n"},
      {set + "type=IP+Address&1.3.6.1.2.1.1.4.0=10.0.0.256", numericType + "10.0.0.256' is not an IPv4 address\n"},
      {set + "type=Object+Identifier&1.3.6.1.2.1.1.4.0=1.3.x",
       numericType + "1.3.x' is not a numeric object identifier\n"},
      {set + "type=Arbitrary&1.3.6.1.2.1.1.4.0=0G",
       numericType + "0G' is not hexadecimal (pairs of the digits 0-9, A-F)\n"},
      {set + "type=Float&1.3.6.1.2.1.1.4.0=1", numericType + "Float' " + kSettable + "\n"},
      {set + ".1.3.6.1.2.1.1.4.0=x",
       "\n\nError building the SNMP Set\n"
       "No type for '.1.3.6.1.2.1.1.4.0': a numeric object identifier needs a type field before it\n"},
      // No answer: the host as given, and its address when it was a name.
      {std::string("SNMP_Get/") + kSilentAddress + "/sysDescr.0=&responseTimeout=1",
       std::string("\n\nnoResponse\nNo response from ") + kSilentAddress + ":161 within 1 s\n"},
      {"SNMP_GetNext/localhost/sysDescr.0=&responseTimeout=1&agentPort=" + std::to_string(closedPort),
       "\n\nnoResponse\nNo response from localhost:" + std::to_string(closedPort) + " (127.0.0.1) within 1 s\n"},
      {std::string("SNMP_Walk/") + kSilentAddress + "/subtree=system&responseTimeout=1",
       std::string("\n\nnoResponse\nNo response from ") + kSilentAddress + ":161 within 1 s\n"},
      // Requests that could not go out.
      {get + "sysDescr.0=&agentPort=0", "\n\nerrorOnSend\nAgent port 0 is not a UDP port (1 to 65535)\n"},
      {set + "sysContact.0=x&agentPort=70000", "\n\nnoResponse\nAgent port 70000 is not a UDP port (1 to 65535)\n"},
      {"SNMP_Get/127.0.0.300/sysDescr.0=", "\n\nerrorOnSend\n'127.0.0.300' is not an IPv4 address\n"},
      {walk + "community=" + std::string(32, 'c'), "\n\nerrorOnSend\nThe community is longer than 31 characters\n"},
      // A line feed in a name cannot add a line to the reply.
      {get + "sys%0ADescr.0=", "\n\nerrorOnSend\nUnknown object identifier 'sys?Descr.0'\n"},
  };
}

class BatchDetail : public batchtest::AgentSuite {
 protected:
  static void SetUpTestSuite() { StartAgent(kAgentAddress); }
  static void TearDownTestSuite() { StopAgent(); }
};

TEST_F(BatchDetail, RepliesNameTheCause) {
  for (const DetailCase& c : DetailCases()) {
    EXPECT_EQ(proxy_.Body("GET /BATCH/" + c.request).value_or("<no reply>"), c.body) << c.request;
  }
  // None of the refused sets changed the agent.
  EXPECT_EQ(testkit::RunCommand(std::string("snmpget -v1 -Oqv -m '' -c public ") + kAgentAddress +
                                " 1.3.6.1.2.1.1.4.0"),
            "\"admin@example.org\"\n");
}

TEST_F(BatchDetail, SetsTakeNamesAsUsersTypeThem) {
  const std::string set = std::string("GET /BATCH/SNMP_Set/") + kAgentAddress + "/community=private&";
  EXPECT_EQ(proxy_.Body(set + "SNMPv2-MIB::sysLocation.0=room+5"), "sysLocation.0\nroom 5\n\n\n");
  EXPECT_EQ(testkit::RunCommand(std::string("snmpget -v1 -Oqv -m '' -c public ") + kAgentAddress +
                                " 1.3.6.1.2.1.1.6.0"),
            "\"room 5\"\n");
  EXPECT_EQ(proxy_.Body(set + "type=String&.1.3.6.1.2.1.1.6.0=lab"), "sysLocation.0\nlab\n\n\n");
  EXPECT_EQ(testkit::RunCommand(std::string("snmpget -v1 -Oqv -m '' -c public ") + kAgentAddress +
                                " 1.3.6.1.2.1.1.6.0"),
            "\"lab\"\n");
}

TEST_F(BatchDetail, UnknownHostSaysWhich) {
  // Runs in a private network namespace: the lookup fails at once.
  const std::string body =
      proxy_.Body("GET /BATCH/SNMP_Get/no-such-host.invalid/sysDescr.0=").value_or("<no reply>");
  EXPECT_EQ(body.rfind("\n\nUnknown host address\nCannot find the address of 'no-such-host.invalid': ", 0), 0u)
      << body;
  EXPECT_EQ(batchtest::CountOf(body, "\n"), 4) << body;
}

}  // namespace
