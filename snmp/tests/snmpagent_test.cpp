// SNMPMessage and SNMPServer against a real agent: Debian's snmpd on
// 127.0.0.51:161, started by the fixture, with test objects under
// 1.3.6.1.4.1.99999 (snmpd's "override") for counters and gauges of 2^31 and
// more. net-snmp's command-line tools against the same agent are the
// reference for every value. A v1 trap is sent with snmptrap to the
// endpoint's own port on 127.0.0.57. Version 2c is checked against the same
// agent and snmpget, snmpbulkget, snmptrap and snmpinform of version 2c.
#include <arpa/inet.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "snmp_test_support.h"
#include "snmpmessage.h"
#include "snmpserver.h"
#include "testkit.h"
#include "testkit_asn1.h"

namespace {

// The loopback address snmpd is started on; every request (at port 161) and every reference run of
// the net-snmp tools goes to it.
const char kAgent[] = "127.0.0.51";
// The agent's override lines: 2147483647 is the largest signed 32-bit value, 2147483648 and
// 3000000000 lie above it, the uinteger gives a Gauge of 4000000000, and the integer is negative;
// EveryValueKind expects these texts verbatim.
const char kTestObjects[] =
    "override .1.3.6.1.4.1.99999.1.0 counter 3000000000\n"
    "override .1.3.6.1.4.1.99999.2.0 counter 2147483648\n"
    "override .1.3.6.1.4.1.99999.3.0 counter 2147483647\n"
    "override .1.3.6.1.4.1.99999.4.0 uinteger 4000000000\n"
    "override .1.3.6.1.4.1.99999.5.0 integer -5\n";

// What the tests read: the system group, ipAdEntAddr and the test objects.
const std::vector<std::string> kRead = {"1.3.6.1.2.1.1", "1.3.6.1.2.1.4.20.1.1", "1.3.6.1.4.1.99999",
                                        "1.3.6.1.2.1.31.1.1.1.6"};

// One binding as text; in Exchange an empty value or type is passed to AddVariable as null, and in
// Received a null value or type comes back as an empty string.
struct Variable {
  std::string name, value, type;
};

// One snmpd serves the whole suite, while each test gets a fresh SNMPServer and reuses the one
// message_ for all of its exchanges.
class SnmpAgentTest : public testing::Test {
 protected:
  // The snmp syntax must load before the agent starts; the agent's view is limited to the kRead
  // subtrees and its configuration adds the override objects.
  static void SetUpTestSuite() {
    ASSERT_TRUE(testkit::LoadSnmpSyntax());
    agent_ = new testkit::SnmpAgent(kAgent, testkit::AgentOptions().View(kRead).Config(kTestObjects));
  }
  // Reset to null after deletion, so the static never points to a freed agent.
  static void TearDownTestSuite() {
    delete agent_;
    agent_ = nullptr;
  }

  // Checked in every test rather than once, so a failed snmpd start shows in each test together
  // with the address.
  void SetUp() override {
    ASSERT_TRUE(agent_->Ready()) << "snmpd did not start on " << kAgent;
    int rc = -1;
    // The SNMPServer constructor reports through the out-parameter; any value but 0 ends the test
    // before a send is tried.
    server_ = std::make_unique<SNMPServer>(&rc);
    ASSERT_EQ(rc, 0);
  }

  // One exchange with the agent; the receive result.
  int Exchange(const char* operation, const std::vector<Variable>& variables, const char* community = "public") {
    // message_ is reused by every exchange, so the previous request's or response's bindings are
    // removed first; otherwise they would be sent again.
    message_.RemoveVariables();
    for (const Variable& v : variables) {
      message_.AddVariable(v.name.c_str(), v.value.empty() ? nullptr : v.value.c_str(),
                           v.type.empty() ? nullptr : v.type.c_str(), nullptr);
    }
    // The id is compared with the decoded response's id below, so a late answer to an earlier
    // request fails the check.
    const int id = server_->GetNextRequestId();
    int built = -1;
    // The operation is chosen by its text; an unknown text leaves built at -1, which the EXPECT
    // below reports, and the send is still attempted.
    if (std::strcmp(operation, "get") == 0) built = message_.BuildGetMsg(id, community);
    if (std::strcmp(operation, "getnext") == 0) built = message_.BuildGetNextMsg(id, community);
    if (std::strcmp(operation, "set") == 0) built = message_.BuildSetMsg(id, community);
    // The same 1 and 20 that GetBulkAsSnmpbulkgetReadsIt passes to snmpbulkget as -Cn1 -Cr20, so
    // with two request bindings the answer holds 1 + 20 = 21 bindings.
    if (std::strcmp(operation, "getbulk") == 0) built = message_.BuildGetBulkMsg(id, community, 1, 20);
    EXPECT_EQ(built, 0);
    EXPECT_EQ(server_->SendSNMPMsg(kAgent, 161, &message_), 0);
    // The response is decoded into message_ itself, replacing the request; 5 is the wait passed to
    // the receive.
    const int rc = server_->ReceiveSNMPMsg(5, &message_);
    // The request id is only meaningful when a datagram was decoded, so it is checked only on
    // success.
    if (rc == 0) {
      EXPECT_EQ(message_.GetRequestId(), id);
    }
    return rc;
  }

  // Copies the decoded bindings as strings, so values with zero bytes (addresses) are cut at the
  // first zero; tests that need those bytes read GetAttributes directly.
  std::vector<Variable> Received() {
    std::vector<Variable> out;
    SNMPAttributeValue* v = message_.GetAttributes();
    // Stops at whichever comes first, the variable count or the first entry with a null name.
    for (int i = 0; i < message_.GetVariableCount() && v[i].name != nullptr; ++i) {
      out.push_back({v[i].name, v[i].value != nullptr ? v[i].value : "", v[i].type != nullptr ? v[i].type : ""});
    }
    return out;
  }

  // The value net-snmp's tools read for oid ("-Oqvt": bare value, raw time ticks).
  static std::string Reference(const std::string& tool, const std::string& oid, const char* version = "1") {
    int status = -1;
    std::string out = testkit::RunCommand(tool + " -v" + version + " -c public -t 2 -r 0 -On -Oqvt " +
                                              std::string(kAgent) + " " + oid + " 2>&1",
                                          &status);
    // A failing tool is reported but does not end the test; its output is still cleaned and
    // returned.
    EXPECT_EQ(status, 0) << out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    // Strings are printed in double quotes; the size check keeps a lone quote from being cut to a
    // negative length.
    if (out.size() >= 2 && out.front() == '"' && out.back() == '"') out = out.substr(1, out.size() - 2);
    // -On prints OIDs with a leading dot, e.g. ".1.3.6.1.4.1.8072.3.2.10" becomes
    // "1.3.6.1.4.1.8072.3.2.10", the form SNMPMessage gives.
    if (!out.empty() && out.front() == '.') out.erase(0, 1);
    return out;
  }

  static testkit::SnmpAgent* agent_;
  std::unique_ptr<SNMPServer> server_;
  // Built without an OID tree, so string values are read without any per-object syntax.
  SNMPMessage message_{nullptr};
};

testkit::SnmpAgent* SnmpAgentTest::agent_ = nullptr;

// sysDescr is checked for type String and against snmpget; the non-empty check keeps two empty
// texts from passing as equal.
TEST_F(SnmpAgentTest, GetSysDescrAsSnmpgetReadsIt) {
  ASSERT_EQ(Exchange("get", {{"1.3.6.1.2.1.1.1.0", "", ""}}), 0);
  EXPECT_EQ(message_.GetMsgType(), SNMPMessage::kGetResponse);
  EXPECT_EQ(message_.GetErrStatus(), 0);
  const std::vector<Variable> got = Received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].name, "1.3.6.1.2.1.1.1.0");
  EXPECT_EQ(got[0].type, "String");
  EXPECT_EQ(got[0].value, Reference("snmpget", "1.3.6.1.2.1.1.1.0"));
  EXPECT_FALSE(got[0].value.empty());
}

// A get-next from sysDescr.0 must return the next object in the agent's view, sysObjectID.0, whose
// value snmpgetnext prints.
TEST_F(SnmpAgentTest, GetNextAsSnmpgetnextReadsIt) {
  ASSERT_EQ(Exchange("getnext", {{"1.3.6.1.2.1.1.1.0", "", ""}}), 0);
  const std::vector<Variable> got = Received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].name, "1.3.6.1.2.1.1.2.0");
  EXPECT_EQ(got[0].type, "Object Identifier");
  EXPECT_EQ(got[0].value, Reference("snmpgetnext", "1.3.6.1.2.1.1.1.0"));
}

// A set needs the writing community "private"; the new value is then read back three ways: in the
// set's response, by a get and by snmpget.
TEST_F(SnmpAgentTest, SetSysContactThenGetIt) {
  ASSERT_EQ(Exchange("set", {{"1.3.6.1.2.1.1.4.0", "ops team <ops@example.net>", "String"}}, "private"), 0);
  EXPECT_EQ(message_.GetErrStatus(), 0);
  ASSERT_EQ(Received().size(), 1u);
  // Received rebuilds its vector from message_ on each call, so calling it twice reads the same
  // bindings.
  EXPECT_EQ(Received()[0].value, "ops team <ops@example.net>");
  ASSERT_EQ(Exchange("get", {{"1.3.6.1.2.1.1.4.0", "", ""}}), 0);
  ASSERT_EQ(Received().size(), 1u);
  EXPECT_EQ(Received()[0].value, "ops team <ops@example.net>");
  EXPECT_EQ(Reference("snmpget", "1.3.6.1.2.1.1.4.0"), "ops team <ops@example.net>");
}

// Three ways a version 1 agent answers with error status 2: an unknown object, a get-next past the
// last object, and a set through the read-only community.
TEST_F(SnmpAgentTest, NoSuchName) {
  struct Row {
    const char* operation;
    Variable variable;
    const char* community;
  };
  const Row rows[] = {
      {"get", {"1.3.6.1.2.1.1.99.0", "", ""}, "public"},
      {"getnext", {"1.3.6.1.6.3.99", "", ""}, "public"},                          // past the end of the MIB
      {"set", {"1.3.6.1.2.1.1.4.0", "nobody", "String"}, "public"},               // read-only community
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.variable.name);
    ASSERT_EQ(Exchange(row.operation, {row.variable}, row.community), 0);
    EXPECT_EQ(message_.GetMsgType(), SNMPMessage::kGetResponse);
    EXPECT_EQ(message_.GetErrStatus(), 2);
    EXPECT_STREQ(message_.GetErrStatusString(), "noSuchName");
    // A decoded error response carries no variables, even where the agent echoes the request's
    // bindings.
    EXPECT_TRUE(Received().empty());
  }
}

// Rows with a value are compared with that text and with snmpget; rows without one hold
// host-dependent texts and are compared with snmpget only.
TEST_F(SnmpAgentTest, EveryValueKind) {
  struct Row {
    const char* name;
    const char* type;
    const char* value;  // null: compare with snmpget
  };
  const Row rows[] = {
      {"1.3.6.1.2.1.1.7.0", "Integer", "72"},
      {"1.3.6.1.4.1.99999.5.0", "Integer", "-5"},
      {"1.3.6.1.2.1.1.5.0", "String", nullptr},
      {"1.3.6.1.2.1.1.2.0", "Object Identifier", nullptr},
      {"1.3.6.1.4.1.99999.1.0", "Counter", "3000000000"},
      {"1.3.6.1.4.1.99999.2.0", "Counter", "2147483648"},
      {"1.3.6.1.4.1.99999.3.0", "Counter", "2147483647"},
      {"1.3.6.1.4.1.99999.4.0", "Gauge", "4000000000"},
  };
  // Eight bindings in one request, the most AddVariable accepts in
  // SnmpVariables.AddRemoveAndTheNullName.
  std::vector<Variable> request;
  for (const Row& row : rows) request.push_back({row.name, "", ""});
  ASSERT_EQ(Exchange("get", request), 0);
  const std::vector<Variable> got = Received();
  ASSERT_EQ(got.size(), 8u);
  for (size_t i = 0; i < 8; ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(got[i].name, rows[i].name);
    EXPECT_EQ(got[i].type, rows[i].type);
    EXPECT_EQ(got[i].value, rows[i].value != nullptr ? rows[i].value : Reference("snmpget", rows[i].name));
    if (rows[i].value != nullptr) {
      EXPECT_EQ(Reference("snmpget", rows[i].name), rows[i].value);
    }
  }
  // Addresses arrive as four bytes, time ticks as the unsigned hundredths.
  ASSERT_EQ(Exchange("get", {{"1.3.6.1.2.1.4.20.1.1.127.0.0.1", "", ""}, {"1.3.6.1.2.1.1.3.0", "", ""}}), 0);
  // Read directly because the address value holds zero bytes that Received would cut off.
  SNMPAttributeValue* v = message_.GetAttributes();
  EXPECT_STREQ(v[0].type, "IP Address");
  EXPECT_EQ(std::string(v[0].value, 4), std::string("\x7F\x00\x00\x01", 4));
  EXPECT_STREQ(v[1].type, "TimeTicks");
  // TimeTicks arrive as decimal text of hundredths of a second.
  const long long ticks = std::stoll(v[1].value);
  // The reference is read after the message, so it may only be equal or larger, and by less than
  // 1000 hundredths (10 s).
  const long long reference = std::stoll(Reference("snmpget", "1.3.6.1.2.1.1.3.0"));
  EXPECT_GE(ticks, 0);
  EXPECT_LE(ticks, reference);  // read before the reference
  EXPECT_GT(ticks + 1000, reference);
}

// Three 200-character strings are set first so that the following get's response, with sysDescr
// added, exceeds 512 bytes and the receive path has to read a larger datagram whole.
TEST_F(SnmpAgentTest, ResponseLongerThan512Bytes) {
  const std::string contact(200, 'c'), name(200, 'n'), location(200, 'l');
  ASSERT_EQ(Exchange("set",
                     {{"1.3.6.1.2.1.1.4.0", contact, "String"},
                      {"1.3.6.1.2.1.1.5.0", name, "String"},
                      {"1.3.6.1.2.1.1.6.0", location, "String"}},
                     "private"),
            0);
  ASSERT_EQ(message_.GetErrStatus(), 0);
  ASSERT_EQ(Exchange("get", {{"1.3.6.1.2.1.1.1.0", "", ""},
                             {"1.3.6.1.2.1.1.4.0", "", ""},
                             {"1.3.6.1.2.1.1.5.0", "", ""},
                             {"1.3.6.1.2.1.1.6.0", "", ""}}),
            0);
  // After a receive, the encode/decode buffer holds the received BER.
  EXPECT_GT(message_.GetEncDecBuf()->length, 512);
  const std::vector<Variable> got = Received();
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].value, Reference("snmpget", "1.3.6.1.2.1.1.1.0"));
  EXPECT_EQ(got[1].value, contact);
  EXPECT_EQ(got[2].value, name);
  EXPECT_EQ(got[3].value, location);
}

TEST_F(SnmpAgentTest, TrapFromSnmptrap) {
  const int port = server_->GetLocalPort();
  ASSERT_GT(port, 0);
  int status = -1;
  const std::string out = testkit::RunCommand(
      "snmptrap -v1 -c public -m '' 127.0.0.57:" + std::to_string(port) +
          " 1.3.6.1.4.1.8072.3.2.10 127.0.0.2 3 0 4242 1.3.6.1.2.1.1.5.0 s hello 1.3.6.1.2.1.1.7.0 i 72 2>&1",
      &status);
  ASSERT_EQ(status, 0) << out;
  // A separate message receives the trap, leaving the fixture's message_ untouched.
  SNMPMessage listener(nullptr);
  ASSERT_EQ(server_->ReceiveSNMPMsg(5, &listener), 0);
  EXPECT_EQ(listener.GetMsgType(), SNMPMessage::kTrap);
  SNMPAttributeValue* v = listener.GetAttributes();
  // A version 1 trap is read as its five header fields in order, then its bindings; generic-trap 3
  // is shown as the word "linkUp".
  const std::vector<std::pair<std::string, std::string>> want = {
      {"enterprise", "1.3.6.1.4.1.8072.3.2.10"}, {"agent-addr", std::string("\x7F\x00\x00\x02", 4)},
      {"generic-trap", "linkUp"},              {"specific-trap", "0"},
      {"time-stamp", "4242"},                  {"1.3.6.1.2.1.1.5.0", "hello"},
      {"1.3.6.1.2.1.1.7.0", "72"}};
  const char* types[] = {"Object Identifier", "IP Address", "Integer", "Integer", "TimeTicks", "String", "Integer"};
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(want[i].first);
    ASSERT_NE(v[i].name, nullptr);
    EXPECT_EQ(v[i].name, want[i].first);
    // The address value has zero bytes, so it is read as exactly four bytes; every other value is
    // read as a C string.
    const size_t length = std::strcmp(v[i].type, "IP Address") == 0 ? 4 : std::strlen(v[i].value);
    EXPECT_EQ(std::string(v[i].value, length), want[i].second);
    EXPECT_STREQ(v[i].type, types[i]);
  }
  // The entry after the seventh has a null name, marking the end.
  EXPECT_EQ(v[7].name, nullptr);
}

// ------------------------------------------------------------ version 2c

TEST_F(SnmpAgentTest, Version2cValuesAndExceptions) {
  // The version is kept by message_, so every later Exchange of this test builds version 2c
  // messages.
  message_.SetVersion(SnmpVersion::kV2c);
  // In version 2c a missing instance or object does not set an error status; each such binding
  // comes back with an exception as its type, while the other bindings keep their values.
  ASSERT_EQ(Exchange("get", {{"1.3.6.1.2.1.31.1.1.1.6.1", "", ""},
                             {"1.3.6.1.2.1.1.1.1", "", ""},
                             {"1.3.6.1.2.1.1.99.0", "", ""},
                             {"1.3.6.1.4.1.99999.1.0", "", ""}}),
            0);
  EXPECT_EQ(message_.GetDecodedVersion(), SnmpVersion::kV2c);
  EXPECT_EQ(message_.GetErrStatus(), 0);
  const std::vector<Variable> got = Received();
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].type, "Counter64");  // ifHCInOctets of the loopback interface
  // Read before the reference, so the loopback octet counter may only have grown when snmpget
  // reads it.
  const unsigned long long octets = std::stoull(got[0].value);
  EXPECT_LE(octets, std::stoull(Reference("snmpget", "1.3.6.1.2.1.31.1.1.1.6.1", "2c")));
  // Exceptions where snmpget of version 2c reports them.
  EXPECT_EQ(got[1].type, "noSuchInstance");
  EXPECT_EQ(Reference("snmpget", "1.3.6.1.2.1.1.1.1", "2c"), "No Such Instance currently exists at this OID");
  EXPECT_EQ(got[2].type, "noSuchObject");
  EXPECT_EQ(Reference("snmpget", "1.3.6.1.2.1.1.99.0", "2c"), "No Such Object available on this agent at this OID");
  // Compared as one string so that a mismatch shows name, type and value together.
  EXPECT_EQ(got[3].name + " " + got[3].type + " " + got[3].value, "1.3.6.1.4.1.99999.1.0 Counter 3000000000");
  // Version 2c answers a get-next past the last object with an endOfMibView binding where version
  // 1 gave noSuchName.
  ASSERT_EQ(Exchange("getnext", {{"1.3.6.1.6.3.99", "", ""}}), 0);
  ASSERT_EQ(Received().size(), 1u);
  EXPECT_EQ(Received()[0].type, "endOfMibView");
}

// Setting read-only sysDescr through the writing community gives notWritable with index 1 for the
// first binding; setting a writable object through "public" gives noAccess and no bindings.
TEST_F(SnmpAgentTest, Version2cErrorStatuses) {
  message_.SetVersion(SnmpVersion::kV2c);
  ASSERT_EQ(Exchange("set", {{"1.3.6.1.2.1.1.1.0", "nothing", "String"}}, "private"), 0);
  EXPECT_STREQ(message_.GetErrStatusString(), "notWritable");
  EXPECT_EQ(message_.GetErrorIndex(), 1);
  ASSERT_EQ(Exchange("set", {{"1.3.6.1.2.1.1.4.0", "nobody", "String"}}, "public"), 0);
  EXPECT_STREQ(message_.GetErrStatusString(), "noAccess");
  EXPECT_TRUE(Received().empty());
}

// One get-bulk answers with more bindings than a version 1 message holds,
// the names snmpbulkget reads in the same order.
TEST_F(SnmpAgentTest, GetBulkAsSnmpbulkgetReadsIt) {
  message_.SetVersion(SnmpVersion::kV2c);
  // The first binding is sent once and the second is repeated 20 times, so the answer holds 21
  // bindings.
  ASSERT_EQ(Exchange("getbulk", {{"1.3.6.1.2.1.1.3", "", ""}, {"1.3.6.1.2.1.1", "", ""}}), 0);
  const std::vector<Variable> got = Received();
  ASSERT_EQ(got.size(), 21u);
  int status = -1;
  // cut keeps the first field of each line, the name; -On gives it a leading dot, which is why
  // each name built below is "." + name + "\n".
  const std::string reference = testkit::RunCommand(
      "snmpbulkget -v2c -c public -t 2 -r 0 -On -Oq -Cn1 -Cr20 " + std::string(kAgent) +
          " 1.3.6.1.2.1.1.3 1.3.6.1.2.1.1 2>&1 | cut -d' ' -f1",
      &status);
  ASSERT_EQ(status, 0);
  std::string names;
  for (const Variable& v : got) names += "." + v.name + "\n";
  EXPECT_EQ(names, reference);
}

TEST_F(SnmpAgentTest, Version2cTrapAndInformFromNetSnmp) {
  const int port = server_->GetLocalPort();
  ASSERT_GT(port, 0);
  // Shared by the trap and the inform: community, no MIB files, the server's port, uptime 4242 and
  // the notification OID, followed by each command's own binding.
  const std::string target = " -c public -m '' 127.0.0.57:" + std::to_string(port) + " 4242 1.3.6.1.6.3.1.1.5.4 ";
  int status = -1;
  std::string out = testkit::RunCommand("snmptrap -v 2c" + target + "1.3.6.1.2.1.2.2.1.1.2 i 2 2>&1", &status);
  ASSERT_EQ(status, 0) << out;
  SNMPMessage listener(nullptr);
  ASSERT_EQ(server_->ReceiveSNMPMsg(5, &listener), 0);
  // A version 2c trap puts the uptime and the notification OID from the command line in its first
  // two bindings, before the binding given to snmptrap.
  EXPECT_EQ(listener.GetMsgType(), SNMPMessage::kV2Trap);
  SNMPAttributeValue* v = listener.GetAttributes();
  ASSERT_EQ(listener.GetVariableCount(), 3);
  EXPECT_STREQ(v[0].name, "1.3.6.1.2.1.1.3.0");
  EXPECT_STREQ(v[0].value, "4242");
  EXPECT_STREQ(v[1].name, "1.3.6.1.6.3.1.1.4.1.0");
  EXPECT_STREQ(v[1].value, "1.3.6.1.6.3.1.1.5.4");
  EXPECT_STREQ(v[2].value, "2");

  // The inform's sender waits for the answer: snmpinform succeeds only when
  // it comes back.
  std::string informOut;
  // snmpinform blocks until it gets an answer, so it runs on a thread while this thread receives
  // the inform and replies; status and informOut are only read after join.
  std::thread sender([&] {
    informOut = testkit::RunCommand("snmpinform -v 2c -t 3 -r 0" + target + "1.3.6.1.2.1.1.5.0 s hello 2>&1", &status);
  });
  SNMPMessage inform(nullptr);
  const int received = server_->ReceiveSNMPMsg(5, &inform);
  // A reply is sent only for a decoded inform whose response could be built; in any other case
  // snmpinform times out after its 3 s and the checks below report it.
  if (received == 0 && inform.GetMsgType() == SNMPMessage::kInform && inform.BuildInformResponse(nullptr) == 0) {
    // The sender's address comes from the last receive; it is turned into dotted text because
    // SendSNMPMsg takes the address as text.
    const sockaddr_in& peer = server_->GetPeerAddress();
    char address[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &peer.sin_addr, address, sizeof address);
    EXPECT_EQ(server_->SendSNMPMsg(address, ntohs(peer.sin_port), &inform), 0);
  }
  // Joined before any ASSERT can return, since destroying a joinable std::thread terminates the
  // program.
  sender.join();
  ASSERT_EQ(received, 0);
  EXPECT_EQ(inform.GetMsgType(), SNMPMessage::kInform);
  EXPECT_EQ(status, 0) << informOut;
  ASSERT_EQ(inform.GetVariableCount(), 3);
  EXPECT_STREQ(inform.GetAttributes()[2].value, "hello");
}

}  // namespace
