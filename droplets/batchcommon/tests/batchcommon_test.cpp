// The text rules the batch droplets share: splitting the sub-path into host
// and fields, the agent parameters, the input of the line services, names
// as users type them (with the runtime directory's OID tree), the detail
// lines that name the cause of an error, the object identifier order
// that ends a walk, and the JSON text of a variable.
#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "BatchReply.h"
#include "BatchRequest.h"
#include "BatchSnmp.h"
#include "BatchVariables.h"
#include "oidtree.h"
#include "snmpmessage.h"
#include "testkit_asn1.h"

namespace {

struct SplitCase {
  const char* subPath;
  std::string host;
  std::vector<std::pair<std::string, std::string>> fields;
};

const SplitCase kSplitCases[] = {
    {"127.0.0.1/sysDescr.0=&community=abc&agentPort=161&responseTimeout=10",
     "127.0.0.1",
     {{"sysDescr.0", ""}, {"community", "abc"}, {"agentPort", "161"}, {"responseTimeout", "10"}}},
    {"agent/a=1&b=x%3Dy", "agent", {{"a", "1"}, {"b", "x=y"}}},  // decoded before splitting
    {"agent/type=IP+Address&1.3.6=10.0.0.1", "agent", {{"type", "IP Address"}, {"1.3.6", "10.0.0.1"}}},
    {"agent/a=1&bare&c=3", "agent", {{"a", "1"}}},             // a field without "=" ends the scan
    {"agent/a=1&=2&c=3", "agent", {{"a", "1"}}},               // so does an empty name
    {"agent/&responseTimeout=5", "agent", {}},                 // a leading "&" is an empty field
    {"agent/x=a=b", "agent", {{"x", "a=b"}}},                  // the value runs to the next "&"
    {"agent", "agent", {}},                                    // no "/": all host
    {"/agent/a=1", "/agent", {{"a", "1"}}},                    // the "/" is searched from the 2nd character
    {"", "", {}},
};

TEST(BatchRequest, SplitsHostAndFields) {
  for (const SplitCase& c : kSplitCases) {
    SCOPED_TRACE(c.subPath);
    const BatchRequest request = ParseBatchSubPath(c.subPath);
    EXPECT_EQ(request.host, c.host);
    std::vector<std::pair<std::string, std::string>> got;
    for (const BatchField& f : request.fields) got.emplace_back(f.name, f.value);
    EXPECT_EQ(got, c.fields);
  }
}

struct AgentCase {
  std::vector<BatchField> fields;
  std::string community;
  int timeout;
  int port;
};

TEST(BatchRequest, AgentParameters) {
  const AgentCase cases[] = {
      {{}, "public", 10, 161},
      {{{"community", "private"}, {"agentPort", "1161"}, {"responseTimeout", "3"}}, "private", 3, 1161},
      {{{"responseTimeout", "0"}}, "public", 10, 161},    // 0 keeps ten seconds
      {{{"responseTimeout", "-4"}}, "public", 10, 161},   // as does a negative time-out
      {{{"responseTimeout", "abc"}}, "public", 10, 161},  // and no number at all
      {{{"responseTimeout", "99999999999"}}, "public", 2147483647, 161},
  };
  for (const AgentCase& c : cases) {
    AgentParameters agent;
    for (const BatchField& f : c.fields) EXPECT_TRUE(ApplyAgentField(f, agent)) << f.name;
    EXPECT_EQ(agent.community, c.community);
    EXPECT_EQ(agent.timeout, c.timeout);
    EXPECT_EQ(agent.port, c.port);
  }
  AgentParameters agent;
  EXPECT_FALSE(ApplyAgentField({"oidFormat", "x"}, agent));
  EXPECT_FALSE(ApplyAgentField({"sysDescr.0", ""}, agent));
}

TEST(BatchRequest, LineServiceInputPrefersTheQuery) {
  EXPECT_EQ(LineServiceInput("", "command=trapsAvailable&socketId=3"), "command=trapsAvailable&socketId=3");
  EXPECT_EQ(LineServiceInput("/", "command=waitForTraps"), "command=waitForTraps");
  EXPECT_EQ(LineServiceInput("sysDescr", ""), "sysDescr");
  EXPECT_EQ(LineServiceInput("sys%44escr", nullptr), "sysDescr");
  EXPECT_EQ(LineServiceInput(nullptr, nullptr), "");
}

TEST(BatchRequest, LineServiceObject) {
  EXPECT_EQ(LineServiceObject("sysDescr", ""), "sysDescr");
  EXPECT_EQ(LineServiceObject("", "name=sysDescr.0"), "sysDescr.0");
  EXPECT_EQ(LineServiceObject("", "oid=1.3.6.1.2.1.1&x=y"), "1.3.6.1.2.1.1");
  EXPECT_EQ(LineServiceObject("", "=x"), "");  // no field to take a value from
  EXPECT_EQ(LineServiceObject("", ""), "");
}

TEST(BatchRequest, LeadingInt) {
  EXPECT_EQ(LeadingInt("42"), 42);
  EXPECT_EQ(LeadingInt("-1"), -1);
  EXPECT_EQ(LeadingInt("7 traps"), 7);
  EXPECT_EQ(LeadingInt("x7"), std::nullopt);
  EXPECT_EQ(LeadingInt(""), std::nullopt);
}

TEST(BatchRequest, WholeNumberInRange) {
  struct Case {
    const char* text;
    std::optional<int> number;  // from 1 to 1000
  };
  const Case cases[] = {
      {"1", 1},           {"1000", 1000},          {"025", 25},  // leading zeros are still decimal
      {"0", std::nullopt}, {"1001", std::nullopt},  {"-5", std::nullopt}, {"+5", std::nullopt},
      {"5x", std::nullopt}, {" 5", std::nullopt},   {"", std::nullopt},   {"99999999999", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(WholeNumber(c.text, 1, 1000), c.number) << c.text;
  EXPECT_EQ(WholeNumber("2147483647", 0, 2147483647), 2147483647);
  EXPECT_EQ(WholeNumber("2147483648", 0, 2147483647), std::nullopt);
}

// ---------------------------------------------------------------- names

struct NameCase {
  const char* typed;
  const char* read;  // what the tree is given
};

const NameCase kNameCases[] = {
    {"sysDescr.0", "sysDescr.0"},
    {"SNMPv2-MIB::sysDescr.0", "sysDescr.0"},
    {"IF-MIB::ifDescr.2", "ifDescr.2"},
    {".1.3.6.1.2.1.1.1.0", "1.3.6.1.2.1.1.1.0"},
    {"SNMPv2-MIB::.1.3.6.1.2.1.1", "1.3.6.1.2.1.1"},
    {"1.3.6.1", "1.3.6.1"},
    {".sysDescr.0", ".sysDescr.0"},  // a dot only goes in front of numbers
    {".", "."},
    {"SNMPv2-MIB::", ""},
    {"", ""},
};

TEST(OidNames, AsTheTreeReadsThem) {
  for (const NameCase& c : kNameCases) EXPECT_EQ(OidAsTreeReadsIt(c.typed), c.read) << c.typed;
}

struct TranslateCase {
  const char* typed;
  const char* numeric;
  bool symbolic;
  bool known;
};

const TranslateCase kTranslateCases[] = {
    {"sysDescr.0", "1.3.6.1.2.1.1.1.0", true, true},
    {"SNMPv2-MIB::sysDescr.0", "1.3.6.1.2.1.1.1.0", true, true},
    {"IF-MIB::ifDescr.2", "1.3.6.1.2.1.2.2.1.2.2", true, true},
    {"ifTable", "1.3.6.1.2.1.2.2", true, true},
    {"system", "1.3.6.1.2.1.1", true, true},
    {".1.3.6.1.2.1.2.2", "1.3.6.1.2.1.2.2", false, true},
    {"1.3.6.1.2.1.1.5.0", "1.3.6.1.2.1.1.5.0", false, true},
    // Numeric forms are for the message to judge.
    {"1..3", "1..3", false, true},
    // Unknown names keep their text, so that a message built from them fails.
    {"sysDescrx.0", "sysDescrx.0", true, false},
    {"SNMPv2-MIB::sysDescrx.0", "sysDescrx.0", true, false},
    {"sysDescr.x", "sysDescr.x", true, false},
    {"sysDescr.", "sysDescr.", true, false},
    {".sysDescr.0", ".sysDescr.0", true, false},
};

TEST(OidNames, TranslatedWithTheTree) {
  int rc = -1;
  OIDTree tree(&rc, PARLANE_RUN_DIR);
  ASSERT_EQ(rc, 0);
  for (const TranslateCase& c : kTranslateCases) {
    SCOPED_TRACE(c.typed);
    const RequestOid oid = TranslateOid(tree, c.typed);
    EXPECT_EQ(oid.numeric, c.numeric);
    EXPECT_EQ(oid.symbolic, c.symbolic);
    EXPECT_EQ(oid.known, c.known);
  }
  // A symbolic name brings its node and syntax, which a set takes its type from.
  const RequestOid contact = TranslateOid(tree, "SNMPv2-MIB::sysContact.0");
  ASSERT_NE(contact.node, nullptr);
  EXPECT_STREQ(contact.node->GetName(), "sysContact");
  EXPECT_STREQ(GetNumToSymTypeName(contact.syntax), "String");
}

// ---------------------------------------------------------------- detail lines

struct AgentErrorCase {
  VariableOperation operation;
  int status;
  const char* name;
  const char* detail;
};

const AgentErrorCase kAgentErrorCases[] = {
    {VariableOperation::kGet, 2, "sysDescr.5", "No such variable at the agent: sysDescr.5"},
    {VariableOperation::kGetNext, 2, "1.3.6.1.2.1.2.3",
     "No variable follows this one at the agent (end of its MIB): 1.3.6.1.2.1.2.3"},
    {VariableOperation::kSet, 2, "sysContact.0",
     "No such variable at the agent, or not writable with this community: sysContact.0"},
    {VariableOperation::kSet, 3, "sysContact.0",
     "The agent refused the value (wrong type, length or range): sysContact.0"},
    {VariableOperation::kGet, 3, "x.0", "The agent reported a bad value: x.0"},
    {VariableOperation::kSet, 4, "sysDescr.0", "The agent does not let this variable be set: sysDescr.0"},
    {VariableOperation::kGetNext, 5, "", "The agent reported a general error"},  // error index 0
    {VariableOperation::kGet, 1, "sysDescr.0", "The agent's answer would not fit one message; ask for fewer variables"},
    {VariableOperation::kGetBulk, 1, "",
     "The agent's answer would not fit one message; ask for fewer variables or repetitions"},
    {VariableOperation::kGetBulk, 2, "1.3.6.1.9", "No variable follows this one at the agent (end of its MIB): 1.3.6.1.9"},
    {VariableOperation::kGet, 0, "sysDescr.0", ""},
    {VariableOperation::kGet, -1, "sysDescr.0", ""},
};

TEST(BatchDetail, AgentErrorStatus) {
  // Version 1 and 2c alike.
  for (const SnmpVersion version : {SnmpVersion::kV1, SnmpVersion::kV2c}) {
    for (const AgentErrorCase& c : kAgentErrorCases) {
      EXPECT_EQ(AgentErrorDetail(c.operation, version, c.status, c.name), c.detail) << c.status << " " << c.name;
    }
  }
}

// Statuses of version 2: the first and last of them, and one past.
const AgentErrorCase kVersion2ErrorCases[] = {
    {VariableOperation::kSet, 6, "sysContact.0",
     "The agent does not give access to this variable with this community: sysContact.0"},
    {VariableOperation::kSet, 17, "sysDescr.0", "The agent does not let this variable be set: sysDescr.0"},
    {VariableOperation::kSet, 18, "", "The agent cannot create a variable of this name"},
    {VariableOperation::kSet, 19, "sysDescr.0", ""},
};

TEST(BatchDetail, AgentErrorStatusOfVersion2) {
  for (const AgentErrorCase& c : kVersion2ErrorCases) {
    EXPECT_EQ(AgentErrorDetail(c.operation, SnmpVersion::kV2c, c.status, c.name), c.detail) << c.status;
    // A version 1 agent has no such status: no sentence, as before.
    EXPECT_EQ(AgentErrorDetail(c.operation, SnmpVersion::kV1, c.status, c.name), "") << c.status;
  }
}

TEST(BatchDetail, NoResponseNamesTheHostAsGivenAndItsAddress) {
  EXPECT_EQ(NoResponseDetail({"127.0.0.9", "127.0.0.9", {"public", 10, 161}}),
            "No response from 127.0.0.9:161 within 10 s");
  EXPECT_EQ(NoResponseDetail({"localhost", "127.0.0.1", {"public", 1, 1161}}),
            "No response from localhost:1161 (127.0.0.1) within 1 s");
}

TEST(BatchDetail, SendFailureSaysWhyNothingWentOut) {
  ASSERT_TRUE(testkit::LoadSnmpSyntax());
  const AgentTarget agent{"127.0.0.9", "127.0.0.9", {"public", 10, 161}};
  SNMPMessage message(nullptr);
  message.AddVariable("1.3.6.1.2.1.1.1.0", nullptr, nullptr, nullptr);
  // Not built: the message's reason.
  ASSERT_NE(message.BuildGetMsg(1, std::string(32, 'c').c_str()), 0);
  EXPECT_EQ(SendFailureDetail(message, agent, 0), "The community is longer than 31 characters");
  // Built: what the endpoint cannot send to, or the system's reason.
  ASSERT_EQ(message.BuildGetMsg(2, "public"), 0);
  EXPECT_EQ(SendFailureDetail(message, {"127.0.0.9", "127.0.0.9", {"public", 10, 0}}, 0),
            "Agent port 0 is not a UDP port (1 to 65535)");
  EXPECT_EQ(SendFailureDetail(message, {"127.0.0.9", "127.0.0.9", {"public", 10, 70000}}, 0),
            "Agent port 70000 is not a UDP port (1 to 65535)");
  EXPECT_EQ(SendFailureDetail(message, {"127.0.0.300", "127.0.0.300", {"public", 10, 161}}, 0),
            "'127.0.0.300' is not an IPv4 address");
  EXPECT_EQ(SendFailureDetail(message, agent, ENETUNREACH),
            "Sending to 127.0.0.9:161 failed: " + std::generic_category().message(ENETUNREACH));
  EXPECT_EQ(SendFailureDetail(message, agent, 0), "Sending to 127.0.0.9:161 failed");
}

// A name that does not resolve is in the integration test, which runs where
// no name server can be reached.
TEST(BatchDetail, AgentAddress) {
  std::string problem;
  EXPECT_EQ(ResolveAgentAddress("", &problem), std::nullopt);
  EXPECT_EQ(problem, "No agent host given");
  EXPECT_EQ(ResolveAgentAddress("localhost"), "127.0.0.1");  // from the hosts file
  EXPECT_EQ(ResolveAgentAddress("127.0.0.300"), "127.0.0.300");  // digits are the sender's to judge
}

// ---------------------------------------------------------------- order

struct OrderCase {
  const char* a;
  const char* b;
  bool greater;  // a after b
};

const OrderCase kOrderCases[] = {
    {"1.3.6.1.2.1.1.1.0", "1.0", true},
    {"1.3.6.1.2.1.1.2.0", "1.3.6.1.2.1.1.1.0", true},
    {"1.3.6.1.2.1.1.10.0", "1.3.6.1.2.1.1.9.0", true},   // numeric, not text order
    {"1.3.6.1.2.1.1.9.0", "1.3.6.1.2.1.1.10.0", false},
    {"1.3.6.1.2.1.1.1", "1.3.6.1.2.1.1.1.0", false},     // a prefix comes first
    {"1.3.6.1.2.1.1.1.0", "1.3.6.1.2.1.1.1", true},
    {"1.3.6.1.2.1.1.1.0", "1.3.6.1.2.1.1.1.0", false},   // equal is not greater
    {"1.3.6.1.2.1.1.1.0", "1.3.6.1.2.1.2.1.0", false},   // an agent going back
    {"4294967295.1", "4294967294.9", true},
    {"1.3.x", "1.0", false},                              // not numeric
    {"", "1.0", false},
    {"1..3", "1.0", false},
};

TEST(OidOrder, ComponentByComponent) {
  for (const OrderCase& c : kOrderCases) {
    EXPECT_EQ(OidGreater(c.a, c.b), c.greater) << c.a << " after " << c.b;
  }
}

struct WithinCase {
  const char* name;
  const char* subtree;
  bool within;
};

const WithinCase kWithinCases[] = {
    {"1.3.6.1.2.1.2.2.1.1.1", "1.3.6.1.2.1.2.2", true},
    {"1.3.6.1.2.1.1.1.0", "1.3.6.1.2.1.1", true},
    {"1.3.6.1.2.1.1.1.0", "1.3.6.1.2.1.1.1.0", false},  // the identifier itself is not below it
    {"1.3.6.1.2.1.2.20.1", "1.3.6.1.2.1.2.2", false},   // by component, not by text
    {"1.3.6.1.2.1.3.1", "1.3.6.1.2.1.2", false},
    {"1.3.6.1.2.1", "1.3.6.1.2.1.2", false},            // above it
    {"1.3.6.1.2.1.2.2.1", "1.3.x", false},               // not numeric
};

TEST(OidOrder, WithinASubtree) {
  for (const WithinCase& c : kWithinCases) {
    EXPECT_EQ(OidWithin(c.name, c.subtree), c.within) << c.name << " below " << c.subtree;
  }
}

struct JsonCase {
  JsonVariable variable;
  std::string text;
};

const JsonCase kJsonCases[] = {
    {{"1.3.6.1.2.1.1.5.0", "sysName.0", "String", "agent-a", std::nullopt},
     R"({"oid":"1.3.6.1.2.1.1.5.0","name":"sysName.0","type":"String","value":"agent-a"})"},
    {{"1.3.6.1.2.1.1.6.0", "sysLocation.0", "String", "", std::nullopt},
     R"({"oid":"1.3.6.1.2.1.1.6.0","name":"sysLocation.0","type":"String","value":""})"},
    // quotes, backslashes and control characters escaped, UTF-8 kept
    {{"1.3", "x", "String", "a\"b\\c\n\x01 Z\xC3\xBCrich", std::nullopt},
     R"({"oid":"1.3","name":"x","type":"String","value":"a\"b\\c\n\u0001 Z)" "\xC3\xBC" R"(rich"})"},
    // bytes that are not UTF-8: hexadecimal, said so
    {{"1.3", "x", "String", "\x80\xFF" "A", std::nullopt},
     R"({"oid":"1.3","name":"x","type":"String","value":"80FF41","encoding":"hex"})"},
    {{"1.3", "x", "String", "\xC3", std::nullopt},  // a sequence cut short
     R"({"oid":"1.3","name":"x","type":"String","value":"C3","encoding":"hex"})"},
    // an exception replaces type and value
    {{"1.3.6.1.2.1.1.1.5", "sysDescr.5", "noSuchInstance", "noSuchInstance", "noSuchInstance"},
     R"({"oid":"1.3.6.1.2.1.1.1.5","name":"sysDescr.5","error":"noSuchInstance"})"},
    // any other text: stray bytes replaced, never invalid JSON
    {{"1.3", "na\xFFme", "String", "v", std::nullopt},
     R"({"oid":"1.3","name":"na)" "\xEF\xBF\xBD" R"(me","type":"String","value":"v"})"},
};

TEST(BatchJson, VariableText) {
  for (const JsonCase& c : kJsonCases) {
    SCOPED_TRACE(c.text);
    const std::string text = JsonVariableText(c.variable);
    EXPECT_EQ(text, c.text);
    EXPECT_TRUE(nlohmann::json::accept(text));
  }
}

}  // namespace
