// The batch droplets against a fake agent of the test's own (FakeAgent),
// which records what the proxy sends and answers as each test says: the
// request each droplet builds, the exact reply lines, the time-out and port
// parameters, how a walk ends (end of MIB, names going backwards, an agent
// falling silent) and the requests of a walk of a subtree.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "SNMPObj.h"
#include "batch_support.h"

namespace {

using namespace std::chrono_literals;
using batchtest::AgentRequest;
using batchtest::BatchProxy;
using batchtest::FakeAgent;
using batchtest::Hex;
using batchtest::Response;

// Port 161 is the agent port used when a request names none.
constexpr const char* kAgent = "127.0.0.61";         // port 161
// The get-next test names this port with agentPort.
constexpr const char* kOtherPortAgent = "127.0.0.62";  // port 1161
// The walk tests use their own address.
constexpr const char* kWalkAgent = "127.0.0.63";

// Numeric names of the system group that the fake agents answer with and that the tests expect in
// requests.
const std::string kSysDescr = "1.3.6.1.2.1.1.1.0";
const std::string kSysObjectId = "1.3.6.1.2.1.1.2.0";
const std::string kSysUpTime = "1.3.6.1.2.1.1.3.0";
const std::string kSysContact = "1.3.6.1.2.1.1.4.0";
const std::string kSysServices = "1.3.6.1.2.1.1.7.0";

// Answers every binding of a request with its own name and a string value.
std::string EchoStrings(const AgentRequest& r) {
  std::vector<std::pair<std::string, std::string>> bindings;
  // The value is "v" followed by the name, hex-encoded for Response, so a get of sysDescr.0 prints
  // "v1.3.6.1.2.1.1.1.0".
  for (const std::string& name : r.names) bindings.emplace_back(name, "string " + Hex("v" + name));
  return Response(r, 0, 0, bindings);
}

class BatchEdge : public testing::Test {
 protected:
  // Every test needs the proxy that proxy_ starts, and stops here with its log when the proxy is
  // not up.
  void SetUp() override { ASSERT_TRUE(proxy_.Ready()) << proxy_.Log(); }

  // Waits up to 30 s by default. A missing reply is recorded and returned as "<no reply>" so that
  // the comparison fails readably.
  std::string Body(const std::string& request, std::chrono::milliseconds timeout = 30s) {
    std::optional<std::string> body = proxy_.Body(request, timeout);
    EXPECT_TRUE(body) << request << "\n" << proxy_.Log();
    return body.value_or("<no reply>");
  }

  BatchProxy proxy_;
};

// ---------------------------------------------------------------- get

TEST_F(BatchEdge, GetSendsTheCommunityAndNumericNameAndWritesNameAndValueLines) {
  FakeAgent agent(kAgent, 161, [](const AgentRequest& r) {
    return Response(r, 0, 0, {{kSysDescr, "string " + Hex("Linux box")}});
  });
  ASSERT_TRUE(agent.Listening());
  // The reply is the name line, the value line and two empty lines.
  EXPECT_EQ(Body(std::string("GET /BATCH/SNMP_Get/") + kAgent + "/sysDescr.0=&community=secret7"),
            "sysDescr.0\nLinux box\n\n\n");
  const std::vector<AgentRequest> seen = agent.Requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].pdu, "get-request");
  EXPECT_EQ(seen[0].community, "secret7");
  EXPECT_EQ(seen[0].names, std::vector<std::string>{kSysDescr});
  // A get sends each name with a NULL value.
  EXPECT_EQ(seen[0].contents, std::vector<std::string>{"unSpecified NULL"});
}

TEST_F(BatchEdge, ReplyHeaderIsUrlEncodedText) {
  // A raw exchange shows the HTTP header, which Body strips. The request names no identifier, so
  // only the header's prefix is checked: rfind at 0 returning 0 means the reply starts with it.
  const std::string reply =
      testkit::HttpExchange(proxy_.HttpPort(), std::string("GET /BATCH/SNMP_Get/") + kAgent + "/community=x\n");
  EXPECT_EQ(reply.rfind("HTTP/1.0 200 OK\nContent-type: text/x-www-form-urlencoded\n", 0), 0u) << reply;
}

TEST_F(BatchEdge, NineObjectIdentifiersSendOnlyTheFirstEight) {
  FakeAgent agent(kAgent, 161, EchoStrings);
  std::string request = std::string("GET /BATCH/SNMP_Get/") + kAgent + "/";
  std::vector<std::string> names;
  // 1.3.6.1.2.1.1.9.1.3.i is sysORDescr.i, for i from 1 to 9.
  for (int i = 1; i <= 9; ++i) {
    names.push_back("1.3.6.1.2.1.1.9.1.3." + std::to_string(i));
    request += names.back() + "=&";
  }
  request += "community=public";
  const std::string body = Body(request);
  const std::vector<AgentRequest> seen = agent.Requests();
  ASSERT_EQ(seen.size(), 1u);
  // Only the first eight names go out. The ninth appears neither in the request nor in the reply.
  EXPECT_EQ(seen[0].names, std::vector<std::string>(names.begin(), names.begin() + 8));
  EXPECT_EQ(batchtest::CountOf(body, "sysORDescr."), 8) << body;
  EXPECT_EQ(body.find("sysORDescr.9"), std::string::npos) << body;
}

TEST_F(BatchEdge, AgentErrorIsTheWordAndTheEndpointGoesBackToThePool) {
  // Error status 2 (noSuchName) at index 1, the first name.
  FakeAgent agent(kAgent, 161, [](const AgentRequest& r) { return Response(r, 2, 1, {{r.names[0], "integer 0"}}); });
  const std::string request = std::string("GET /BATCH/SNMP_Get/") + kAgent + "/sysDescr.5=&community=public";
  EXPECT_EQ(Body(request), "\n\nnoSuchName\n\nNo such variable at the agent: sysDescr.5\n");
  EXPECT_EQ(Body(request), "\n\nnoSuchName\n\nNo such variable at the agent: sysDescr.5\n");
  const std::vector<AgentRequest> seen = agent.Requests();
  ASSERT_EQ(seen.size(), 2u);
  // One endpoint served both: the first went back to the pool and was lent
  // again, with its request id counting on.
  EXPECT_EQ(seen[0].sourcePort, seen[1].sourcePort);
  EXPECT_EQ(seen[1].id, seen[0].id + 1);
}

// Each request waits three seconds in the agent. The agent runs three requests in turn, so the
// test takes at least that long for each.
TEST_F(BatchEdge, ResponseTimeoutZeroOrLessKeepsTenSeconds) {
  // The agent answers after three seconds: in time for a ten-second wait,
  // too late for a one-second one.
  FakeAgent agent(kAgent, 161, [](const AgentRequest& r) {
    std::this_thread::sleep_for(3s);
    return EchoStrings(r);
  });
  const std::string base = std::string("GET /BATCH/SNMP_Get/") + kAgent + "/sysDescr.0=&responseTimeout=";
  // A response timeout of 0 or a negative one keeps the ten-second default, so the reply after 3 s
  // arrives in time.
  EXPECT_EQ(Body(base + "0"), "sysDescr.0\nv" + kSysDescr + "\n\n\n");
  EXPECT_EQ(Body(base + "-3"), "sysDescr.0\nv" + kSysDescr + "\n\n\n");
  EXPECT_EQ(Body(base + "1"), "\n\nnoResponse\nNo response from 127.0.0.61:161 within 1 s\n");
}

TEST_F(BatchEdge, MissingObjectIdentifiers) {
  const std::string host = std::string("/") + kAgent + "/";
  // A field with "=" that is not an identifier is not counted as one. oidFormat is such a field
  // too.
  EXPECT_EQ(Body("GET /BATCH/SNMP_Get" + host + "community=public"), "\n\nNo OID specified\n");
  EXPECT_EQ(Body("GET /BATCH/SNMP_GetNext" + host + "oidFormat=x"), "\n\nNo OID specified\n");
  // A set without a type field and without an identifier fails on the type first. Given a type, it
  // fails on the missing identifier.
  EXPECT_EQ(Body("GET /BATCH/SNMP_Set" + host + "community=private"), "\n\nNo OID type specified\n");
  EXPECT_EQ(Body("GET /BATCH/SNMP_Set" + host + "type=Integer"), "\n\nNo OID specified\n");
  // A field without "=" ends the scan before the object identifier.
  EXPECT_EQ(Body("GET /BATCH/SNMP_Get" + host + "community=public&junk&sysDescr.0="), "\n\nNo OID specified\n");
}

TEST_F(BatchEdge, HostNamesAreResolved) {
  // "localhost" comes from the hosts file: no name server is asked.
  const int port = testkit::FreeBasePort();
  // FreeBasePort gives a port the fake agent can take on 127.0.0.1. The request reaches it only
  // through agentPort.
  FakeAgent agent("127.0.0.1", port, EchoStrings);
  ASSERT_TRUE(agent.Listening());
  EXPECT_EQ(Body("GET /BATCH/SNMP_Get/localhost/sysDescr.0=&agentPort=" + std::to_string(port)),
            "sysDescr.0\nv" + kSysDescr + "\n\n\n");
}

// ---------------------------------------------------------------- get-next

TEST_F(BatchEdge, GetNextGoesToTheAgentPortAndIgnoresOidFormat) {
  // This agent listens only on 1161, so an answer proves the proxy used agentPort.
  FakeAgent agent(kOtherPortAgent, 1161, [](const AgentRequest& r) {
    return Response(r, 0, 0, {{kSysObjectId, "objectID 1.3.6.1.4.1.8072.3.2.10"}});
  });
  ASSERT_TRUE(agent.Listening());
  EXPECT_EQ(Body(std::string("GET /BATCH/SNMP_GetNext/") + kOtherPortAgent +
                 "/sysDescr.0=&agentPort=1161&oidFormat=x&community=public"),
            "sysObjectID.0\n1.3.6.1.4.1.8072.3.2.10\n\n\n");
  const std::vector<AgentRequest> seen = agent.Requests();
  ASSERT_EQ(seen.size(), 1u);
  // Get-next sends the name as asked, and the agent answers with the one after it.
  EXPECT_EQ(seen[0].pdu, "get-next-request");
  EXPECT_EQ(seen[0].names, std::vector<std::string>{kSysDescr});
}

TEST_F(BatchEdge, GetNextAgentErrorAddsAnEmptyLine) {
  // Error status 5 is genErr. Get-next writes an empty line before the detail, which a set does
  // not.
  FakeAgent agent(kAgent, 161, [](const AgentRequest& r) { return Response(r, 5, 1, {}); });
  EXPECT_EQ(Body(std::string("GET /BATCH/SNMP_GetNext/") + kAgent + "/1.3.6.1.9="),
            "\n\ngenErr\n\nThe agent reported a general error: 1.3.6.1.9\n");
}

// ---------------------------------------------------------------- set

TEST_F(BatchEdge, SetWithTypeFieldSendsThatType) {
  FakeAgent agent(kAgent, 161, [](const AgentRequest& r) { return Response(r, 0, 0, {{kSysServices, "integer 72"}}); });
  EXPECT_EQ(Body(std::string("GET /BATCH/SNMP_Set/") + kAgent + "/type=Integer&1.3.6.1.2.1.1.7.0=72&community=private"),
            "sysServices.0\n72\n\n\n");
  const std::vector<AgentRequest> seen = agent.Requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].pdu, "set-request");
  EXPECT_EQ(seen[0].community, "private");
  EXPECT_EQ(seen[0].names, std::vector<std::string>{kSysServices});
  // The Integer type field makes the set send 72 as an integer.
  EXPECT_EQ(seen[0].contents, std::vector<std::string>{"value (integer 72)"});
}

TEST_F(BatchEdge, SetOfSymbolicNameTakesTheTypeFromTheTree) {
  FakeAgent agent(kAgent, 161, [](const AgentRequest& r) {
    return Response(r, 0, 0, {{kSysContact, "string " + Hex("admin")}});
  });
  EXPECT_EQ(Body(std::string("GET /BATCH/SNMP_Set/") + kAgent + "/sysContact.0=admin"), "sysContact.0\nadmin\n\n\n");
  const std::vector<AgentRequest> seen = agent.Requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].names, std::vector<std::string>{kSysContact});
  // With a symbolic name and no type field, the type comes from the tree; for sysContact.0 it is a
  // string.
  EXPECT_EQ(seen[0].contents, std::vector<std::string>{"value (string " + Hex("admin") + ")"});
}

TEST_F(BatchEdge, SetOfNumericNameWithoutTypeFailsToBuild) {
  FakeAgent agent(kAgent, 161, EchoStrings);
  EXPECT_EQ(Body(std::string("GET /BATCH/SNMP_Set/") + kAgent + "/1.3.6.1.2.1.1.4.0=x"),
            "\n\nError building the SNMP Set\n"
            "No type for '1.3.6.1.2.1.1.4.0': a numeric object identifier needs a type field before it\n");
  // The type applies to the next identifier only.
  EXPECT_EQ(Body(std::string("GET /BATCH/SNMP_Set/") + kAgent + "/type=String&1.3.6.1.2.1.1.4.0=a&1.3.6.1.2.1.1.5.0=b"),
            "sysContact.0\nv1.3.6.1.2.1.1.4.0\n\n\n");
  const std::vector<AgentRequest> seen = agent.Requests();
  // The failed build sent nothing, so the only request is the second one.
  ASSERT_EQ(seen.size(), 1u);  // nothing went out for the failed build
  EXPECT_EQ(seen[0].names, std::vector<std::string>{kSysContact});
}

TEST_F(BatchEdge, SetAgentErrorHasNoTrailingEmptyLine) {
  // Error status 4 is readOnly. The detail follows the word directly, with no empty line between.
  FakeAgent agent(kAgent, 161, [](const AgentRequest& r) { return Response(r, 4, 1, {}); });
  EXPECT_EQ(Body(std::string("GET /BATCH/SNMP_Set/") + kAgent + "/sysContact.0=x"),
            "\n\nreadOnly\nThe agent does not let this variable be set: sysContact.0\n");
}

// ---------------------------------------------------------------- walk

// A MIB of three variables: sysDescr.0, sysObjectID.0, sysUpTime.0.
std::string ThreeVariables(const AgentRequest& r) {
  // A get-next chain of three. The start "1.0" gives sysDescr.0, sysDescr.0 gives sysObjectID.0,
  // and sysObjectID.0 gives sysUpTime.0.
  const std::string& asked = r.names.empty() ? "" : r.names[0];
  if (asked == "1.0") return Response(r, 0, 0, {{kSysDescr, "string " + Hex("box")}});
  if (asked == kSysDescr) return Response(r, 0, 0, {{kSysObjectId, "objectID 1.3.6.1.4.1.8072.3.2.10"}});
  if (asked == kSysObjectId) return Response(r, 0, 0, {{kSysUpTime, "timeticks 8640000"}});
  // Anything else, sysUpTime.0 included, gets noSuchName at index 1, which a walk takes as the end
  // of the MIB.
  return Response(r, 2, 1, {{asked, "integer 0"}});  // end of MIB
}

const char* const kThreeRecords =
    "type\nString\nsysDescr.0\nbox\n\n"
    "type\nObject Identifier\nsysObjectID.0\n1.3.6.1.4.1.8072.3.2.10\n\n"
    "type\nTimeTicks\nsysUpTime.0\n1 day, 0:00:00.00\n\n";

TEST_F(BatchEdge, WalkWritesFiveLineRecordsAndUsesTheCommunityInEveryRequest) {
  FakeAgent agent(kWalkAgent, 161, ThreeVariables);
  // A walk ignores the sysDescr.0 field and oidFormat and starts at "1.0".
  EXPECT_EQ(Body(std::string("GET /BATCH/SNMP_Walk/") + kWalkAgent + "/community=walker&sysDescr.0=&oidFormat=x"),
            std::string(kThreeRecords) + "\n");
  const std::vector<AgentRequest> seen = agent.Requests();
  // Three answers and one noSuchName make four requests. Each asks for the name last received, and
  // request ids go up by one over the same endpoint.
  ASSERT_EQ(seen.size(), 4u);
  const std::vector<std::string> asked = {"1.0", kSysDescr, kSysObjectId, kSysUpTime};
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].pdu, "get-next-request");
    EXPECT_EQ(seen[i].community, "walker") << i;
    EXPECT_EQ(seen[i].names, std::vector<std::string>{asked[i]}) << i;
    if (i > 0) {
      EXPECT_EQ(seen[i].id, seen[i - 1].id + 1);
    }
  }
}

TEST_F(BatchEdge, WalkEndsWhenTheAgentGoesBackwards) {
  // A broken agent: after sysUpTime it cycles sysObjectID, sysDescr,
  // sysObjectID, ... Neither name equals the first or the one before, so
  // only the order rule ends the walk.
  FakeAgent agent(kWalkAgent, 161, [](const AgentRequest& r) {
    const std::string& asked = r.names.empty() ? "" : r.names[0];
    // Timeticks 5 prints "0:00:00.05". Asked from sysUpTime.0, the agent answers sysObjectID.0,
    // which is lower, so the walk stops after two requests with one record.
    if (asked == "1.0") return Response(r, 0, 0, {{kSysUpTime, "timeticks 5"}});
    if (asked == kSysUpTime || asked == kSysDescr) return Response(r, 0, 0, {{kSysObjectId, "objectID 1.3"}});
    return Response(r, 0, 0, {{kSysDescr, "string " + Hex("x")}});
  });
  EXPECT_EQ(Body(std::string("GET /BATCH/SNMP_Walk/") + kWalkAgent + "/community=public", 20s),
            "type\nTimeTicks\nsysUpTime.0\n0:00:00.05\n\n\n");
  EXPECT_EQ(agent.Requests().size(), 2u);
}

TEST_F(BatchEdge, WalkEndsWhenTheAgentRepeatsTheName) {
  FakeAgent agent(kWalkAgent, 161, [](const AgentRequest& r) {
    // The same name for every request: the second answer repeats the first and ends the walk after
    // two requests.
    return Response(r, 0, 0, {{kSysDescr, "string " + Hex("again")}});
  });
  EXPECT_EQ(Body(std::string("GET /BATCH/SNMP_Walk/") + kWalkAgent + "/community=public", 20s),
            "type\nString\nsysDescr.0\nagain\n\n\n");
  EXPECT_EQ(agent.Requests().size(), 2u);
}

TEST_F(BatchEdge, WalkThatLosesTheAgentReportsNoResponseToTheClient) {
  FakeAgent agent(kWalkAgent, 161, [](const AgentRequest& r) {
    const std::string answer = ThreeVariables(r);
    // An empty string leaves the request unanswered. Here that is the third request, from
    // sysObjectID.0, and the one-second timeout then ends the walk.
    return r.names.size() == 1 && r.names[0] == kSysObjectId ? std::string() : answer;  // silent on the third
  });
  const std::string base = std::string("GET /BATCH/SNMP_Walk/") + kWalkAgent + "/community=public&responseTimeout=1";
  // The two records received stay in the body, followed by the error word and its detail.
  EXPECT_EQ(Body(base),
            "type\nString\nsysDescr.0\nbox\n\n"
            "type\nObject Identifier\nsysObjectID.0\n1.3.6.1.4.1.8072.3.2.10\n\n"
            "\nnoResponse\nNo response from 127.0.0.63:161 within 1 s\n");

  // The client library sees the error, not a shortened walk.
  SNMPObj walker(kWalkAgent, 160);
  // The client library reaches the agent through the proxy's HTTP port with the same community and
  // timeout.
  walker.UseProxy("127.0.0.1", proxy_.HttpPort());
  walker.SetCommunity("public");
  walker.SetResponseTimeout(1);
  const char* raised = nullptr;
  try {
    // Walk reports the error by throwing the word as a C string. The list is freed only if it
    // returns.
    Information** list = walker.Walk();
    FreeResultList(list);
  } catch (const char* message) {
    raised = message;
  }
  ASSERT_NE(raised, nullptr);
  EXPECT_STREQ(raised, "noResponse");
}

// ---------------------------------------------------------------- walk of a subtree

// The components of a numeric identifier, for ordering.
std::vector<unsigned long> Components(const std::string& oid) {
  // Expects numeric names without a leading dot, because std::stoul throws on any other part.
  // Vectors then compare component by component.
  std::vector<unsigned long> parts;
  std::istringstream in(oid);
  std::string part;
  while (std::getline(in, part, '.')) parts.push_back(std::stoul(part));
  return parts;
}

// The system group's first three variables and ifNumber: get-next gives the
// first one after the name asked, get the one named; noSuchName otherwise.
std::string SmallMib(const AgentRequest& r) {
  // Kept in increasing order, so the first greater entry is the get-next answer.
  static const std::vector<std::pair<std::string, std::string>> kMib = {
      {kSysDescr, "string " + Hex("box")},
      {kSysObjectId, "objectID 1.3.6.1.4.1.8072.3.2.10"},
      {kSysUpTime, "timeticks 8640000"},
      {"1.3.6.1.2.1.2.1.0", "integer 1"},
  };
  const std::string& asked = r.names.empty() ? "" : r.names[0];
  for (const auto& variable : kMib) {
    // A get-request matches only the exact name. Any other PDU takes the first variable after the
    // asked name.
    const bool match = r.pdu == "get-request" ? variable.first == asked
                                              : Components(variable.first) > Components(asked);
    if (match) return Response(r, 0, 0, {variable});
  }
  // No match gives noSuchName at index 1, the end of the MIB for a walk.
  return Response(r, 2, 1, {{asked, "integer 0"}});
}

std::vector<std::pair<std::string, std::string>> PdusAndNames(const std::vector<AgentRequest>& requests) {
  std::vector<std::pair<std::string, std::string>> seen;
  // A request without names is recorded with an empty name.
  for (const AgentRequest& r : requests) seen.emplace_back(r.pdu, r.names.empty() ? "" : r.names[0]);
  return seen;
}

TEST_F(BatchEdge, SubtreeWalkStartsThereAndEndsAtTheFirstNameOutside) {
  FakeAgent agent(kWalkAgent, 161, SmallMib);
  // The walk starts at the subtree's name, 1.3.6.1.2.1.1. The fourth answer, ifNumber.0, lies
  // outside it, ends the walk and is not written.
  EXPECT_EQ(Body(std::string("GET /BATCH/SNMP_Walk/") + kWalkAgent + "/subtree=system&community=public"),
            std::string(kThreeRecords) + "\n");
  // ifNumber.0 ends the walk: no request follows it, and no get either.
  const std::vector<std::pair<std::string, std::string>> expected = {{"get-next-request", "1.3.6.1.2.1.1"},
                                                                     {"get-next-request", kSysDescr},
                                                                     {"get-next-request", kSysObjectId},
                                                                     {"get-next-request", kSysUpTime}};
  EXPECT_EQ(PdusAndNames(agent.Requests()), expected);
}

TEST_F(BatchEdge, SubtreeWithNothingBelowItIsTheVariableItselfOrNothing) {
  FakeAgent agent(kWalkAgent, 161, SmallMib);
  const std::string walk = std::string("GET /BATCH/SNMP_Walk/") + kWalkAgent + "/community=public&subtree=";
  // For a leaf the get-next answer, ifNumber.0, is already outside. A get of the subtree's own
  // name then finds sysUpTime.0, which becomes the walk's single record.
  EXPECT_EQ(Body(walk + "SNMPv2-MIB::sysUpTime.0"), "type\nTimeTicks\nsysUpTime.0\n1 day, 0:00:00.00\n\n\n");
  // Nothing there at all: an empty list.
  EXPECT_EQ(Body(walk + ".1.3.6.1.2.1.1.9"), "\n");
  const std::vector<std::pair<std::string, std::string>> expected = {{"get-next-request", kSysUpTime},
                                                                     {"get-request", kSysUpTime},
                                                                     {"get-next-request", "1.3.6.1.2.1.1.9"},
                                                                     {"get-request", "1.3.6.1.2.1.1.9"}};
  EXPECT_EQ(PdusAndNames(agent.Requests()), expected);
}

TEST_F(BatchEdge, SubtreeWithAnUnknownNameSendsNothing) {
  FakeAgent agent(kWalkAgent, 161, SmallMib);
  // The subtree name cannot be resolved, so the walk fails before anything is sent.
  EXPECT_EQ(Body(std::string("GET /BATCH/SNMP_Walk/") + kWalkAgent + "/subtree=systemx"),
            "\n\nerrorOnSend\nUnknown object identifier 'systemx'\n");
  EXPECT_TRUE(agent.Requests().empty());
}

TEST_F(BatchEdge, WalkWithoutAnAgentIsNoResponse) {
  // Nothing listens at 127.0.0.78. The first request gets no answer within one second, and the
  // body holds no record.
  EXPECT_EQ(Body("GET /BATCH/SNMP_Walk/127.0.0.78/community=public&responseTimeout=1"),
            "\n\nnoResponse\nNo response from 127.0.0.78:161 within 1 s\n");
}

}  // namespace
