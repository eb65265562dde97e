// SNMP version 2c through the batch droplets against a fake agent of the
// test's own (FakeAgent), for what a real agent cannot be made to show: the
// get-bulk-requests of a walk and how it goes on, repetitions halved on
// tooBig, names that do not increase, an agent that stops short; the
// request and reply of the get-bulk service (a Counter64 at its largest, an
// exception); and the version each request goes out with, version 1 ones
// unchanged by the field that names version 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "batch_support.h"

namespace {

using namespace std::chrono_literals;
using batchtest::AgentRequest;
using batchtest::FakeAgent;
using batchtest::Hex;
using batchtest::Response;

// Every fake agent in this file listens at this address on port 161, which is the agent port the
// proxy uses when a request names none; kWalk and the get-bulk requests name it as the host.
constexpr const char* kAgent = "127.0.0.71";

using Binding = std::pair<std::string, std::string>;

// A small MIB: four variables of the system group, then ifNumber.
const std::vector<Binding> kMib = {
    {"1.3.6.1.2.1.1.1.0", "string " + Hex("box")},
    {"1.3.6.1.2.1.1.2.0", "objectID 1.3.6.1.4.1.8072.3.2.10"},
    {"1.3.6.1.2.1.1.3.0", "timeticks 8640000"},
    {"1.3.6.1.2.1.1.5.0", "string " + Hex("agent-f")},
    {"1.3.6.1.2.1.2.1.0", "integer 1"},
};

// The reply records of kMib as the walk writes them: "type", the type's name, the symbolic name
// and the value, then an empty line. Timeticks count hundredths of a second, so 8640000 is 86400
// s, printed as "1 day, 0:00:00.00".
const std::string kMibRecords =
    "type\nString\nsysDescr.0\nbox\n\n"
    "type\nObject Identifier\nsysObjectID.0\n1.3.6.1.4.1.8072.3.2.10\n\n"
    "type\nTimeTicks\nsysUpTime.0\n1 day, 0:00:00.00\n\n"
    "type\nString\nsysName.0\nagent-f\n\n"
    "type\nInteger\nifNumber.0\n1\n\n";

// Splits a dotted numeric name into numbers so that vectors compare component by component:
// 1.3.6.1.2.1.2.1.0 is greater than 1.3.6.1.2.1.1.5.0 because 2 > 1 at the seventh place. Each
// part must be digits, because std::stoul throws on anything else, including an empty part before
// a leading dot.
std::vector<unsigned long> Components(const std::string& oid) {
  std::vector<unsigned long> parts;
  std::istringstream in(oid);
  for (std::string part; std::getline(in, part, '.');) parts.push_back(std::stoul(part));
  return parts;
}

// The get-bulk answer of kMib for one name and no non-repeaters: up to
// maxRepetitions variables after the name, and endOfMibView (named as the
// last one) when the MIB ends first.
std::string BulkAnswer(const AgentRequest& r) {
  std::vector<Binding> bindings;
  // Only the first name is looked at, so this answers correctly only when nonRepeaters is 0 and
  // one name is asked, as in every walk here.
  const std::vector<unsigned long> asked = Components(r.names.at(0));
  // kMib is in increasing order, so the first variables greater than the asked name are its
  // successors. For example, asked "1.0" with 2 repetitions gives sysDescr.0 and sysObjectID.0,
  // and asked sysName.0 gives ifNumber.0 and then runs out.
  for (const Binding& variable : kMib) {
    // A maxRepetitions of 0 breaks at once, and the test below is then false too, so the answer is
    // empty.
    if (static_cast<int>(bindings.size()) == r.maxRepetitions) break;
    if (Components(variable.first) > asked) bindings.push_back(variable);
  }
  if (static_cast<int>(bindings.size()) < r.maxRepetitions) {
    // When the MIB ends first, endOfMibView is bound to the last name returned, or to the asked
    // name when nothing followed it. In the example above it is bound to ifNumber.0.
    bindings.emplace_back(bindings.empty() ? r.names[0] : bindings.back().first, "endOfMibView");
  }
  // The error status and error index are both 0.
  return Response(r, 0, 0, bindings);
}

// (first name asked, max-repetitions) of each request.
std::vector<std::pair<std::string, int>> Asked(const std::vector<AgentRequest>& requests) {
  std::vector<std::pair<std::string, int>> asked;
  // A request without names is recorded with an empty first name, so a comparison still shows its
  // position.
  for (const AgentRequest& r : requests) asked.emplace_back(r.names.empty() ? "" : r.names[0], r.maxRepetitions);
  return asked;
}

class BatchBulk : public testing::Test {
 protected:
  // Each test needs the proxy that proxy_ starts. If it is not up, the test stops here with the
  // proxy's log.
  void SetUp() override { ASSERT_TRUE(proxy_.Ready()) << proxy_.Log(); }

  std::string Body(const std::string& request) {
    // Waits up to 20 s for the reply body. When none comes, the failure is recorded and "<no
    // reply>" is returned, so that the comparison fails with readable text.
    std::optional<std::string> body = proxy_.Body("GET /BATCH/" + request, 20s);
    EXPECT_TRUE(body) << request << "\n" << proxy_.Log();
    return body.value_or("<no reply>");
  }

  batchtest::BatchProxy proxy_;
};

// version=2c makes the walk use get-bulk-requests, and the community "bulky" is what each test
// checks the agent received.
const std::string kWalk = std::string("SNMP_Walk/") + kAgent + "/version=2c&community=bulky";

// ---------------------------------------------------------------- walk

TEST_F(BatchBulk, WalkAsksForRepetitionsAndGoesOnAfterTheLastName) {
  FakeAgent agent(kAgent, 161, BulkAnswer);
  ASSERT_TRUE(agent.Listening());
  // A walk body is its records followed by one more empty line.
  EXPECT_EQ(Body(kWalk + "&maxRepetitions=2"), kMibRecords + "\n");
  const std::vector<AgentRequest> seen = agent.Requests();
  // With no subtree the walk starts at "1.0", and each later request starts from the last name of
  // the previous answer. The answers are sysDescr/sysObjectID, then sysUpTime/sysName, then
  // ifNumber and endOfMibView, which ends the walk.
  const std::vector<std::pair<std::string, int>> expected = {
      {"1.0", 2}, {"1.3.6.1.2.1.1.2.0", 2}, {"1.3.6.1.2.1.1.5.0", 2}};
  EXPECT_EQ(Asked(seen), expected);
  for (const AgentRequest& r : seen) {
    // SNMP's version field is 0 for version 1 and 1 for version 2c.
    EXPECT_EQ(r.version, 1);
    EXPECT_EQ(r.pdu, "get-bulk-request");
    EXPECT_EQ(r.community, "bulky");
    EXPECT_EQ(r.nonRepeaters, 0);
    EXPECT_EQ(r.names.size(), 1u);
  }
}

TEST_F(BatchBulk, WalkWithoutTheFieldAsksFor50) {
  FakeAgent agent(kAgent, 161, BulkAnswer);
  EXPECT_EQ(Body(kWalk), kMibRecords + "\n");
  // Without the field a walk asks for 50 repetitions. BulkAnswer then returns all five variables
  // and endOfMibView at once, so one request suffices.
  EXPECT_EQ(Asked(agent.Requests()), (std::vector<std::pair<std::string, int>>{{"1.0", 50}}));
}

TEST_F(BatchBulk, SubtreeWalkEndsAtTheFirstNameOutside) {
  FakeAgent agent(kAgent, 161, BulkAnswer);
  // The walk starts at the subtree's own name, 1.3.6.1.2.1.1. The first answer holds the first
  // three variables. The second, asked from sysUpTime.0, brings sysName.0 and then ifNumber.0,
  // which is outside the subtree and ends the walk.
  EXPECT_EQ(Body(kWalk + "&maxRepetitions=3&subtree=system"),
            kMibRecords.substr(0, kMibRecords.find("type\nInteger")) + "\n");
  // ifNumber.0 came in the second answer: no third request.
  const std::vector<std::pair<std::string, int>> expected = {{"1.3.6.1.2.1.1", 3}, {"1.3.6.1.2.1.1.3.0", 3}};
  EXPECT_EQ(Asked(agent.Requests()), expected);
}

TEST_F(BatchBulk, TooBigHalvesTheRepetitions) {
  // An agent whose answers fit only three variables.
  FakeAgent agent(kAgent, 161, [](const AgentRequest& r) {
    // Error status 1 is tooBig, returned with no bindings whenever more than three repetitions are
    // asked.
    return r.maxRepetitions > 3 ? Response(r, 1, 0, {}) : BulkAnswer(r);
  });
  EXPECT_EQ(Body(kWalk), kMibRecords + "\n");
  // 50, 25, 12, 6 were too many; the walk goes on with 3.
  const std::vector<std::pair<std::string, int>> expected = {
      {"1.0", 50}, {"1.0", 25}, {"1.0", 12}, {"1.0", 6}, {"1.0", 3}, {"1.3.6.1.2.1.1.3.0", 3}};
  // Each tooBig repeats the same name with half the repetitions, using integer halving: 50, 25,
  // 12, 6, 3. The walk keeps 3 for the request after the answer that fitted instead of going back
  // up.
  EXPECT_EQ(Asked(agent.Requests()), expected);
}

TEST_F(BatchBulk, TooBigForOneVariableEndsTheWalkWithTheError) {
  FakeAgent agent(kAgent, 161, [](const AgentRequest& r) {
    // tooBig for every request starting at sysObjectID.0, whatever its repetitions.
    return r.names.at(0) == "1.3.6.1.2.1.1.2.0" ? Response(r, 1, 0, {}) : BulkAnswer(r);
  });
  EXPECT_EQ(Body(kWalk + "&maxRepetitions=2"),
            kMibRecords.substr(0, kMibRecords.find("type\nTimeTicks")) +
                "\ntooBig\nThe agent's answer would not fit one message, not even for one variable: "
                "1.3.6.1.2.1.1.2.0\n");
  const std::vector<std::pair<std::string, int>> expected = {{"1.0", 2}, {"1.3.6.1.2.1.1.2.0", 2},
                                                             {"1.3.6.1.2.1.1.2.0", 1}};
  // The request from sysObjectID.0 is halved from 2 to 1, and tooBig for a single variable ends
  // the walk. The records already received stay in the body, ahead of the error word and its
  // detail.
  EXPECT_EQ(Asked(agent.Requests()), expected);
}

TEST_F(BatchBulk, NameThatDoesNotIncreaseEndsTheWalkWithTheError) {
  struct Case {
    const char* what;
    // The fake agent gives these answers in turn. After the last one it returns an empty string,
    // which leaves that request unanswered.
    std::vector<std::vector<Binding>> answers;  // one per request, in turn
    std::string body;
  };
  const std::string descr = kMibRecords.substr(0, kMibRecords.find("type\nObject"));
  // In the first case sysUpTime.0 is written before sysObjectID.0 is found to be lower, so the
  // body holds two records. In the third case the walk starts at "1.0" and 0.1 is below it, so no
  // record comes before the error.
  const std::vector<Case> cases = {
      {"back within one answer",
       {{kMib[0], kMib[2], kMib[1]}},
       descr + "type\nTimeTicks\nsysUpTime.0\n1 day, 0:00:00.00\n\n"
               "\nOID not increasing\nThe agent answered 1.3.6.1.2.1.1.2.0 after 1.3.6.1.2.1.1.3.0: the names of "
               "a walk must increase\n"},
      {"the same name again in the next answer",
       {{kMib[0]}, {kMib[0]}},
       descr + "\nOID not increasing\nThe agent answered 1.3.6.1.2.1.1.1.0 after 1.3.6.1.2.1.1.1.0: the names of "
               "a walk must increase\n"},
      {"before the start of the walk",
       {{{"0.1", "integer 1"}}},
       "\n\nOID not increasing\nThe agent answered 0.1 after 1.0: the names of a walk must increase\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    size_t next = 0;
    // next is captured by reference and counts the answers already given, so a fresh agent and
    // counter serve each case.
    FakeAgent agent(kAgent, 161, [&](const AgentRequest& r) {
      return next < c.answers.size() ? Response(r, 0, 0, c.answers[next++]) : std::string();
    });
    // A one-second response timeout keeps any further, unanswered request short, and the count of
    // requests below would show it.
    EXPECT_EQ(Body(kWalk + "&responseTimeout=1"), c.body);
    // As many requests as answers: the walk stopped at the bad name without asking again.
    EXPECT_EQ(agent.Requests().size(), c.answers.size());
  }
}

TEST_F(BatchBulk, AnswerWithoutBindingsEndsTheWalk) {
  FakeAgent agent(kAgent, 161, [](const AgentRequest& r) {
    // An error-free answer with no bindings ends the walk without an error word, after the record
    // from the first answer.
    return r.names.at(0) == "1.0" ? Response(r, 0, 0, {kMib[0]}) : Response(r, 0, 0, {});
  });
  EXPECT_EQ(Body(kWalk), kMibRecords.substr(0, kMibRecords.find("type\nObject")) + "\n");
  EXPECT_EQ(agent.Requests().size(), 2u);
}

TEST_F(BatchBulk, AgentErrorStatusAfterTheFirstAnswer) {
  const std::string descr = kMibRecords.substr(0, kMibRecords.find("type\nObject"));
  // Error statuses 16 (authorizationError) and 5 (genErr) end the walk with a word and a detail.
  // Status 2, noSuchName, is taken as the end of the MIB and adds nothing. Error index 1 names the
  // one name asked, sysDescr.0.
  const std::pair<int, std::string> cases[] = {
      {16, descr + "\nauthorizationError\nThe agent refused the request for this community: 1.3.6.1.2.1.1.1.0\n"},
      {5, descr + "\ngenErr\nThe agent reported a general error: 1.3.6.1.2.1.1.1.0\n"},
      // The end of the MIB as a version 1 agent says it.
      {2, descr + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    const int status = c.first;
    FakeAgent agent(kAgent, 161, [status](const AgentRequest& r) {
      // Only the first request, from "1.0", gets a variable, and the second always gets the case's
      // status.
      return r.names.at(0) == "1.0" ? Response(r, 0, 0, {kMib[0]}) : Response(r, status, 1, {});
    });
    EXPECT_EQ(Body(kWalk), c.second);
    EXPECT_EQ(agent.Requests().size(), 2u);
  }
}

// ---------------------------------------------------------------- get-bulk

TEST_F(BatchBulk, GetBulkSendsItsCountsAndWritesEveryBindingAsARecord) {
  FakeAgent agent(kAgent, 161, [](const AgentRequest& r) {
    // Timeticks 100 is one second, printed "0:00:01.00". The Counter64 is the largest 64-bit
    // value, printed as 18446744073709551615.
    return Response(r, 0, 0,
                    {{"1.3.6.1.2.1.1.3.0", "timeticks 100"},
                     {"1.3.6.1.2.1.31.1.1.1.6.1", "counter64 00FFFFFFFFFFFFFFFF"},
                     {"1.3.6.1.2.1.2.2.1.2.1", "string " + Hex("lo")},
                     {"1.3.6.1.2.1.31.1.1.1.6.2", "noSuchInstance"},
                     {"1.3.6.1.2.1.2.2.1.2.2", "endOfMibView"}});
  });
  // Names with an empty value are those to ask for. With nonRepeaters=1 only sysDescr.0 is a
  // non-repeater, whose single successor comes first. The two repeated columns follow, interleaved
  // for 2 repetitions. Each binding, exceptions included, becomes a record.
  EXPECT_EQ(Body(std::string("SNMP_GetBulk/") + kAgent +
                 "/sysDescr.0=&ifHCInOctets=&ifDescr=&nonRepeaters=1&maxRepetitions=2&community=bulky"),
            "type\nTimeTicks\nsysUpTime.0\n0:00:01.00\n\n"
            "type\nCounter64\nifHCInOctets.1\n18446744073709551615\n\n"
            "type\nString\nifDescr.1\nlo\n\n"
            "type\nnoSuchInstance\nifHCInOctets.2\nnoSuchInstance\n\n"
            "type\nendOfMibView\nifDescr.2\nendOfMibView\n\n"
            "\n");
  const std::vector<AgentRequest> seen = agent.Requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].version, 1);
  EXPECT_EQ(seen[0].pdu, "get-bulk-request");
  EXPECT_EQ(seen[0].community, "bulky");
  EXPECT_EQ(seen[0].nonRepeaters, 1);
  EXPECT_EQ(seen[0].maxRepetitions, 2);
  // Names go out numeric and as typed, so column names carry no instance suffix.
  EXPECT_EQ(seen[0].names,
            (std::vector<std::string>{"1.3.6.1.2.1.1.1.0", "1.3.6.1.2.1.31.1.1.1.6", "1.3.6.1.2.1.2.2.1.2"}));
}

TEST_F(BatchBulk, GetBulkErrorNamesTheVariable) {
  FakeAgent agent(kAgent, 161, [](const AgentRequest& r) { return Response(r, 5, 2, {}); });
  const std::string request = std::string("SNMP_GetBulk/") + kAgent + "/sysDescr.0=&ifDescr=";
  // Error index 2 is counted from 1 and names the second variable, ifDescr. No record comes before
  // the error.
  EXPECT_EQ(Body(request), "\n\ngenErr\nThe agent reported a general error: ifDescr\n");
  const std::vector<AgentRequest> seen = agent.Requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].nonRepeaters, 0);
  // Without the fields the get-bulk service sends 0 non-repeaters and 10 repetitions.
  EXPECT_EQ(seen[0].maxRepetitions, 10);
}

// ---------------------------------------------------------------- versions

TEST_F(BatchBulk, EachRequestGoesOutInTheVersionItNames) {
  // Every request gets sysName.0 back, so the three services print the same record.
  FakeAgent agent(kAgent, 161, [](const AgentRequest& r) { return Response(r, 0, 0, {kMib[3]}); });
  const std::string host = std::string("/") + kAgent + "/";
  const std::vector<std::string> requests = {
      "SNMP_Get" + host + "sysName.0=",
      "SNMP_GetNext" + host + "sysUpTime.0=",
      "SNMP_Set" + host + "community=private&sysName.0=agent-f",
  };
  for (const std::string& request : requests) {
    SCOPED_TRACE(request);
    // Answered the same in both versions.
    EXPECT_EQ(Body(request), "sysName.0\nagent-f\n\n\n");
    EXPECT_EQ(Body(request + "&version=1"), "sysName.0\nagent-f\n\n\n");
    EXPECT_EQ(Body(request + "&version=2c"), "sysName.0\nagent-f\n\n\n");
  }
  const std::vector<AgentRequest> seen = agent.Requests();
  // Each request goes out three times, in order: without the field, with version=1 and with
  // version=2c.
  ASSERT_EQ(seen.size(), 3 * requests.size());
  for (size_t i = 0; i < seen.size(); i += 3) {
    const AgentRequest &plain = seen[i], &one = seen[i + 1], &two = seen[i + 2];
    // Without the field a request goes out as version 1, on the wire value 0.
    EXPECT_EQ(plain.version, 0);
    EXPECT_EQ(one.version, 0);
    EXPECT_EQ(two.version, 1);
    // Nothing else differs.
    for (const AgentRequest* other : {&one, &two}) {
      EXPECT_EQ(other->pdu, plain.pdu);
      EXPECT_EQ(other->community, plain.community);
      EXPECT_EQ(other->names, plain.names);
      // contents also compares the values sent, such as the set's new value.
      EXPECT_EQ(other->contents, plain.contents);
    }
  }
}

}  // namespace
