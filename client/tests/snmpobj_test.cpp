// SNMPObj against the stand-in proxy: the requests of get, get-next, set,
// walk and get-bulk byte for byte (agentPort, community, type, subtree,
// version, repetitions), the single-record rule, the bindings of a reply matched with the OIDs sent, the raw services
// and the trap listener's commands and states.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "SNMPObj.h"
#include "StandInProxy.h"
#include "TestRecords.h"

namespace {

// The message the object raises when a request is attempted before UseProxy; RaisedBy's result is
// compared with this text.
const char* const kNoProxy = "Please specify what Proxy you want to use (UseProxy method)";
// Raised by Get when the reply holds no record or more than one. A record is a run of name/value
// lines ended by an empty line, and a second empty line ends the list, so "a\n1\n\nb\n2\n\n\n"
// holds two records.
const char* const kNotSingle = "Internal error: supposed to receive a single response";

// Each test gets its own proxy_, so queued bodies and recorded requests start empty in every test.
class SnmpObjTest : public testing::Test {
 protected:
  // An object for agent and port, using the stand-in proxy.
  std::unique_ptr<SNMPObj> Object(const char* agent, int port) {
    // Agent and port go to the constructor; port 160 produces no agentPort field in any request
    // shown below.
    auto object = std::make_unique<SNMPObj>(agent, port);
    // UseProxy has to come before any request, or the request raises kNoProxy; the object is
    // pointed at proxy_'s port on the loopback address.
    object->UseProxy("127.0.0.1", proxy_.Port());
    return object;
  }

  // Answers the object's next request with the body queued by QueueBody and records each request
  // line, read back through LastRequest and Requests.
  StandInProxy proxy_;
};

// ------------------------------------------------------------ get, get-next, set

TEST_F(SnmpObjTest, GetSendsAgentPortCommunityAndOid) {
  struct Row {
    int port;
    std::string line;
  };
  // Ports 161 and 1161 are sent as agentPort right after the agent in the path, while 160 leaves
  // the field out altogether. Every query ends with responseTimeout=10.
  const Row rows[] = {
      {161, "GET /BATCH/SNMP_Get/127.0.0.2/agentPort=161&community=public&sysDescr.0=&responseTimeout=10\n"},
      {1161, "GET /BATCH/SNMP_Get/127.0.0.2/agentPort=1161&community=public&sysDescr.0=&responseTimeout=10\n"},
      {160, "GET /BATCH/SNMP_Get/127.0.0.2/community=public&sysDescr.0=&responseTimeout=10\n"},  // no port given
  };
  // A fresh object per row, but one proxy_ for all rows, so each body is queued right before its
  // Get.
  for (const Row& row : rows) {
    auto object = Object("127.0.0.2", row.port);
    object->SetCommunity("public");
    object->AddParameter("sysDescr.0", nullptr, true);
    // One record with one binding, then the empty line that closes the list.
    proxy_.QueueBody("sysDescr.0\nLinux agent-a 6.1\n\n\n");
    object->Get();
    // After a successful Get the parameters are replaced by the reply's bindings, so community no
    // longer shows among them.
    EXPECT_EQ(proxy_.LastRequest(), row.line);
    // The parameters are now exactly the reply's bindings.
    EXPECT_EQ(PairsOf(*object), (Pairs{{"sysDescr.0", "Linux agent-a 6.1"}}));
  }
}

TEST_F(SnmpObjTest, DefaultObjectNamesTheWildcardAgentWithoutPort) {
  SNMPObj object;
  object.UseProxy("127.0.0.1", proxy_.Port());
  object.SetCommunity("public");
  object.AddParameter("sysDescr.0", nullptr, true);
  proxy_.QueueBody("sysDescr.0\nx\n\n\n");
  object.Get();
  EXPECT_EQ(proxy_.LastRequest(), "GET /BATCH/SNMP_Get/0.0.0.0/community=public&sysDescr.0=&responseTimeout=10\n");
}

// A parameter named "type" is left out of get and get-next queries and sent after the OID for set.
// In every case the reply's bindings then replace the parameters, so "type" is gone afterwards.
TEST_F(SnmpObjTest, GetAndGetNextDropTheTypeAndSetSendsIt) {
  struct Row {
    // A pointer to member, so each row runs the same setup through a different operation.
    void (SNMPObj::*operation)();
    std::string line;
  };
  const Row rows[] = {
      {&SNMPObj::Get, "GET /BATCH/SNMP_Get/agent/1.3.6.1.2.1.1.7.0=72&community=public&responseTimeout=10\n"},
      {&SNMPObj::GetNext, "GET /BATCH/SNMP_GetNext/agent/1.3.6.1.2.1.1.7.0=72&community=public&responseTimeout=10\n"},
      {&SNMPObj::Set, "GET /BATCH/SNMP_Set/agent/1.3.6.1.2.1.1.7.0=72&type=Integer&community=public&responseTimeout=10\n"},
  };
  for (const Row& row : rows) {
    auto object = Object("agent", 160);
    object->SetCommunity("public");
    object->AddParameter("type", "Integer", true);
    object->AddParameter("1.3.6.1.2.1.1.7.0", "72", true);
    proxy_.QueueBody("sysServices.0\n72\n\n\n");
    (object.get()->*row.operation)();
    EXPECT_EQ(proxy_.LastRequest(), row.line);
    // Holds for Set too, even though Set sent the type.
    EXPECT_EQ(object->GetParameter("type"), nullptr);
  }
}

// GetNext on the column name sysDescr replaces that name with the instance the reply names,
// sysDescr.0. The name that was sent is not kept.
TEST_F(SnmpObjTest, GetNextLeavesTheNextVariable) {
  auto object = Object("127.0.0.2", 161);
  object->SetCommunity("public");
  object->AddParameter("sysDescr", nullptr, true);
  proxy_.QueueBody("sysDescr.0\nLinux\n\n\n");
  object->GetNext();
  EXPECT_EQ(proxy_.LastRequest(), "GET /BATCH/SNMP_GetNext/127.0.0.2/agentPort=161&community=public&sysDescr=&responseTimeout=10\n");
  EXPECT_EQ(PairsOf(*object), (Pairs{{"sysDescr.0", "Linux"}}));
}

// In the expected query, space becomes %20, < %3C, @ %40 and > %3E, while letters and dots pass as
// they are. The parameter read back afterwards holds the reply's unescaped text.
TEST_F(SnmpObjTest, SetEscapesTheValue) {
  auto object = Object("127.0.0.2", 161);
  object->SetCommunity("private");
  object->AddParameter("sysContact.0", "Admin <admin@example.org>", true);
  proxy_.QueueBody("sysContact.0\nAdmin <admin@example.org>\n\n\n");
  object->Set();
  EXPECT_EQ(proxy_.LastRequest(),
            "GET /BATCH/SNMP_Set/127.0.0.2/agentPort=161&community=private&"
            "sysContact.0=Admin%20%3Cadmin%40example.org%3E&responseTimeout=10\n");
  EXPECT_STREQ(object->GetParameter("sysContact.0"), "Admin <admin@example.org>");
}

// With two records or none, Get raises kNotSingle. An error line after an empty record list is
// raised as the message. An error line after a single valid record is still raised, so one good
// record does not hide a proxy error.
TEST_F(SnmpObjTest, OperationsWithoutOneRecordRaiseAndKeepTheParameters) {
  struct Row {
    std::string body;
    std::string error;
  };
  const Row rows[] = {
      {"a\n1\n\nb\n2\n\n\n", kNotSingle},  // two records
      {"\n\n", kNotSingle},                // none
      {"\n\nnoSuchName\n\n", "noSuchName"},
      {"\n\nnoResponse\n", "noResponse"},
      {"sysDescr.0\nx\n\n\nProxy Internal Error\n", "Proxy Internal Error"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.body);
    auto object = Object("agent", 160);
    object->SetCommunity("public");
    object->AddParameter("sysDescr.0", nullptr, true);
    proxy_.QueueBody(row.body);
    EXPECT_EQ(RaisedBy([&] { object->Get(); }), row.error);
    EXPECT_EQ(PairsOf(*object), (Pairs{{"community", "public"}, {"sysDescr.0", "<null>"}}));
  }
}

// Get, Walk and OIDMap each raise before anything is sent; the community set earlier stays the
// only parameter.
TEST_F(SnmpObjTest, WithoutProxyNothingChanges) {
  SNMPObj object("agent", 161);
  object.SetCommunity("public");
  EXPECT_EQ(RaisedBy([&] { object.Get(); }), kNoProxy);
  EXPECT_EQ(RaisedBy([&] { object.Walk(); }), kNoProxy);
  EXPECT_EQ(RaisedBy([&] { object.OIDMap("sysDescr"); }), kNoProxy);
  EXPECT_EQ(PairsOf(object), (Pairs{{"community", "public"}}));
}

// The rows cover a value found by its exact name, and a numeric OID whose single binding the proxy
// names symbolically. With two bindings it cannot be known which one answers the numeric OID, so
// the value is null. A value of two quote characters comes back as those two characters.
TEST_F(SnmpObjTest, VariableValueAfterGet) {
  struct Row {
    const char* oid;
    std::string body;
    // Null means GetVariableValue has to return nullptr.
    const char* value;  // null: no value
  };
  const Row rows[] = {
      {"sysDescr.0", "sysDescr.0\nLinux\n\n\n", "Linux"},
      {"1.3.6.1.2.1.1.1.0", "sysDescr.0\nLinux\n\n\n", "Linux"},  // named by the proxy
      {"1.3.6.1.2.1.1.1.0", "sysDescr.0\nLinux\nsysName.0\na\n\n\n", nullptr},  // which one is not known
      {"sysName.0", "sysName.0\n\"\"\n\n\n", "\"\""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.body);
    auto object = Object("agent", 160);
    object->AddParameter(row.oid, nullptr, true);
    proxy_.QueueBody(row.body);
    object->Get();
    const char* value = object->GetVariableValue(row.oid);
    // Both sides are wrapped in optional, so a null pointer is compared and printed as nullopt
    // instead of being read as a string.
    EXPECT_EQ(value != nullptr ? std::optional<std::string>(value) : std::nullopt,
              row.value != nullptr ? std::optional<std::string>(row.value) : std::nullopt);
  }
}

// The OIDs of a query in the order it carries them.
std::vector<std::string> OidsInQuery(SNMPObj& object) {
  // The test owns the query buffer and frees it with delete[] through unique_ptr<char[]>.
  std::unique_ptr<char[]> query(object.BuildQuery());
  std::vector<std::string> oids;
  std::string text = query.get();
  for (std::size_t start = 0; start < text.size();) {
    // For the last field find returns npos, which min turns into the text's size; start then steps
    // past the end and the loop stops.
    std::size_t end = std::min(text.find('&', start), text.size());
    std::string name = text.substr(start, text.find('=', start) - start);
    // Setting fields and empty names are skipped, so "a=&community=x&b=1" yields a and b in that
    // order.
    if (name != "community" && name != "agentPort" && name != "responseTimeout" && name != "type" && !name.empty()) {
      oids.push_back(name);
    }
    start = end + 1;
  }
  return oids;
}

// How the stand-in agent names and answers each OID (the proxy names a
// numeric OID that it knows by its symbolic name).
const std::map<std::string, std::pair<std::string, std::string>> kAnswers = {
    {"1.3.6.1.2.1.1.5.0", {"sysName.0", "agent-a"}},
    {"sysDescr.0", {"sysDescr.0", "Linux"}},
    {"1.3.6.1.2.1.1.3.0", {"sysUpTime.0", "1:00:00.00"}},
    {"sysContact.0", {"sysName.0", "agent-a"}},  // get-next of sysContact.0
    {"1.3.6.1.2.1.1.1", {"sysDescr.0", "Linux"}},  // get-next of the column
};

// A reply that answers the OIDs in the order the query carries them.
std::string ReplyInQueryOrder(SNMPObj& object) {
  std::string body;
  // at() throws std::out_of_range for an OID missing from kAnswers, so callers may only add OIDs
  // that appear in the map.
  for (const std::string& oid : OidsInQuery(object)) body += kAnswers.at(oid).first + "\n" + kAnswers.at(oid).second + "\n";
  // One record, closed by an empty line, then the empty line that ends the list, as in
  // "sysDescr.0\nLinux\n\n\n".
  return body + "\n\n";
}

// Two numeric OIDs come back under symbolic names, so ReplyBindingFor can pair the OIDs sent with
// the reply's bindings only by position in the query.
TEST_F(SnmpObjTest, EachOidSentFindsItsBindingInTheReply) {
  const std::vector<std::string> given = {"1.3.6.1.2.1.1.5.0", "sysDescr.0", "1.3.6.1.2.1.1.3.0"};
  auto object = Object("agent", 160);
  for (const std::string& oid : given) object->AddParameter(oid.c_str(), nullptr, true);
  // The query's order is the parameter table's, not the order given: that is
  // what the matching has to undo.
  ASSERT_NE(OidsInQuery(*object), given);
  proxy_.QueueBody(ReplyInQueryOrder(*object));
  object->Get();
  for (const std::string& oid : given) {
    SCOPED_TRACE(oid);
    // The result is a pointer to a name/value pair, or null when no binding belongs to the OID.
    const auto* binding = object->ReplyBindingFor(oid.c_str());
    ASSERT_NE(binding, nullptr);
    EXPECT_EQ(*binding, kAnswers.at(oid));
    EXPECT_STREQ(object->GetVariableValue(oid.c_str()), kAnswers.at(oid).second.c_str());
  }
  EXPECT_EQ(object->ReplyBindingFor("sysLocation.0"), nullptr);  // not sent
}

// A get-next reply names the following variable, not the one sent: sysContact.0 comes back as
// sysName.0 and the column 1.3.6.1.2.1.1.1 as sysDescr.0. Only the query's order ties each binding
// to its OID.
TEST_F(SnmpObjTest, GetNextBindingsFollowTheirOids) {
  auto object = Object("agent", 160);
  object->AddParameter("sysContact.0", nullptr, true);
  object->AddParameter("1.3.6.1.2.1.1.1", nullptr, true);
  proxy_.QueueBody(ReplyInQueryOrder(*object));
  object->GetNext();
  EXPECT_EQ(*object->ReplyBindingFor("sysContact.0"), kAnswers.at("sysContact.0"));
  EXPECT_EQ(*object->ReplyBindingFor("1.3.6.1.2.1.1.1"), kAnswers.at("1.3.6.1.2.1.1.1"));
}

// Two OIDs are sent and a single binding comes back. Because the counts differ, no OID gets a
// binding, not even sysDescr.0, whose name does match.
TEST_F(SnmpObjTest, AReplyThatDoesNotAnswerEveryOidMatchesNone) {
  auto object = Object("agent", 160);
  object->AddParameter("1.3.6.1.2.1.1.5.0", nullptr, true);
  object->AddParameter("sysDescr.0", nullptr, true);
  proxy_.QueueBody("sysDescr.0\nLinux\n\n\n");
  object->Get();
  EXPECT_EQ(object->ReplyBindingFor("1.3.6.1.2.1.1.5.0"), nullptr);
  EXPECT_EQ(object->ReplyBindingFor("sysDescr.0"), nullptr);
  // GetVariableValue falls back on the name in the parameters, which the Get replaced with the
  // reply's binding.
  EXPECT_STREQ(object->GetVariableValue("sysDescr.0"), "Linux");  // found by its name
  EXPECT_EQ(object->GetVariableValue("1.3.6.1.2.1.1.5.0"), nullptr);
  // A failed request leaves no bindings of the one before.
  proxy_.QueueBody(ReplyInQueryOrder(*object));
  object->AddParameter("sysDescr.0", nullptr, true);
  object->Get();
  ASSERT_NE(object->ReplyBindingFor("sysDescr.0"), nullptr);
  proxy_.QueueBody("\n\nnoResponse\n");
  object->AddParameter("sysDescr.0", nullptr, true);
  EXPECT_EQ(RaisedBy([&] { object->Get(); }), "noResponse");
  EXPECT_EQ(object->ReplyBindingFor("sysDescr.0"), nullptr);
}

// ------------------------------------------------------------ set with types

TEST_F(SnmpObjTest, ATypeTravelsRightBeforeItsVariable) {
  auto object = Object("127.0.0.2", 161);
  object->SetCommunity("private");
  object->AddParameter("1.3.6.1.2.1.1.4.0", "ops", true);
  object->SetVariableType("1.3.6.1.2.1.1.4.0", "String");
  proxy_.QueueBody("sysContact.0\nops\n\n\n");
  object->Set();
  EXPECT_EQ(proxy_.LastRequest(),
            "GET /BATCH/SNMP_Set/127.0.0.2/agentPort=161&type=String&1.3.6.1.2.1.1.4.0=ops&community=private&"
            "responseTimeout=10\n");
  EXPECT_STREQ(object->GetVariableValue("1.3.6.1.2.1.1.4.0"), "ops");
  // Forgotten after the set: the same variable again goes without a type.
  object->AddParameter("1.3.6.1.2.1.1.4.0", "ops", true);
  proxy_.QueueBody("sysContact.0\nops\n\n\n");
  object->Set();
  EXPECT_EQ(proxy_.LastRequest().find("type="), std::string::npos) << proxy_.LastRequest();
}

// Each of the three numeric OIDs carries its own type field right before it. The variable added by
// name gets none, so exactly three type fields are sent.
TEST_F(SnmpObjTest, EveryTypedVariableHasItsOwnTypeField) {
  const std::map<std::string, std::string> types = {
      {"1.3.6.1.2.1.1.4.0", "String"}, {"1.3.6.1.2.1.1.7.0", "Integer"}, {"1.3.6.1.4.1.9.2.1.1.0", "IP Address"}};
  auto object = Object("agent", 160);
  for (const auto& [oid, type] : types) {
    object->AddParameter(oid.c_str(), "1", true);
    object->SetVariableType(oid.c_str(), type.c_str());
  }
  object->AddParameter("sysName.0", "n", true);  // by name: no type of its own
  proxy_.QueueBody("a\n1\n\n\n");
  object->Set();
  std::string request = proxy_.LastRequest();
  for (const auto& [oid, type] : types) {
    // The space in "IP Address" is expected escaped, as any value is.
    std::string typeField = "type=" + std::string(type == "IP Address" ? "IP%20Address" : type);
    EXPECT_NE(request.find(typeField + "&" + oid + "=1"), std::string::npos) << request;
  }
  std::size_t fields = 0;
  // Each search restarts one character after the previous hit, so every "type=" is counted once.
  for (std::size_t at = request.find("type="); at != std::string::npos; at = request.find("type=", at + 1)) ++fields;
  EXPECT_EQ(fields, types.size()) << request;
  // Get and get-next send no type.
  object = Object("agent", 160);
  object->AddParameter("1.3.6.1.2.1.1.4.0", nullptr, true);
  object->SetVariableType("1.3.6.1.2.1.1.4.0", "String");
  proxy_.QueueBody("sysContact.0\nops\n\n\n");
  object->Get();
  // No type, and with no community set, no community field either; port 160 leaves agentPort out.
  EXPECT_EQ(proxy_.LastRequest(), "GET /BATCH/SNMP_Get/agent/1.3.6.1.2.1.1.4.0=&responseTimeout=10\n");
}

// ------------------------------------------------------------ walk

TEST_F(SnmpObjTest, WalkReturnsOneRecordPerVariable) {
  auto object = Object("127.0.0.2", 161);
  object->SetCommunity("private");
  proxy_.QueueBody(
      "type\nOCTET STRING\nsysDescr.0\nLinux\n\n"
      "type\nOBJECT IDENTIFIER\nsysObjectID.0\n1.3.6.1.4.1.8072.3.2.10\n\n\n");
  std::vector<Pairs> records = TakeList(object->Walk());
  EXPECT_EQ(proxy_.LastRequest(), "GET /BATCH/SNMP_Walk/127.0.0.2/agentPort=161&community=private&responseTimeout=10\n");
  EXPECT_EQ(records, (std::vector<Pairs>{{{"type", "OCTET STRING"}, {"sysDescr.0", "Linux"}},
                                         {{"type", "OBJECT IDENTIFIER"}, {"sysObjectID.0", "1.3.6.1.4.1.8072.3.2.10"}}}));
  // The parameters are not replaced by a walk.
  EXPECT_EQ(PairsOf(*object), (Pairs{{"community", "private"}, {"agentPort", "161"}}));
  proxy_.QueueBody("\n\n");
  // A body of two empty lines means no record, so the list is empty.
  EXPECT_TRUE(TakeList(object->Walk()).empty());
}

// The subtree is sent after agentPort for that walk only. A failing walk raises the error line,
// and GetErrorDetail returns the line that follows it. Either way the subtree is removed from the
// parameters afterwards.
TEST_F(SnmpObjTest, WalkOfASubtreeSendsItForThatWalkOnly) {
  auto object = Object("127.0.0.2", 161);
  object->SetCommunity("public");
  proxy_.QueueBody("type\nInteger\nifIndex.1\n1\n\n\n");
  EXPECT_EQ(TakeList(object->Walk("1.3.6.1.2.1.2.2")), (std::vector<Pairs>{{{"type", "Integer"}, {"ifIndex.1", "1"}}}));
  EXPECT_EQ(proxy_.LastRequest(),
            "GET /BATCH/SNMP_Walk/127.0.0.2/agentPort=161&subtree=1.3.6.1.2.1.2.2&community=public&responseTimeout=10\n");
  // Escaped like any value; gone from the parameters afterwards, also after an error.
  proxy_.QueueBody("\n\nerrorOnSend\nUnknown object identifier 'IF-MIB::ifTablex'\n");
  EXPECT_EQ(RaisedBy([&] { object->Walk("IF-MIB::ifTablex"); }), "errorOnSend");
  // '-' is expected as %2D and ':' as %3A.
  EXPECT_NE(proxy_.LastRequest().find("subtree=IF%2DMIB%3A%3AifTablex&"), std::string::npos) << proxy_.LastRequest();
  EXPECT_STREQ(object->GetErrorDetail(), "Unknown object identifier 'IF-MIB::ifTablex'");
  EXPECT_EQ(PairsOf(*object), (Pairs{{"community", "public"}, {"agentPort", "161"}}));
  // No subtree: the request of the whole walk.
  for (const char* none : {static_cast<const char*>(nullptr), ""}) {
    proxy_.QueueBody("\n\n");
    TakeList(object->Walk(none));
    EXPECT_EQ(proxy_.LastRequest(), "GET /BATCH/SNMP_Walk/127.0.0.2/agentPort=161&community=public&responseTimeout=10\n");
  }
}

// ------------------------------------------------------------ SNMP version 2c

TEST_F(SnmpObjTest, Version2cAddsItsFieldToEveryRequestAndVersion1SendsNone) {
  struct Row {
    // Walk's result is passed to FreeResultList, since the lambda keeps nothing.
    std::function<void(SNMPObj&)> request;
    std::string v1;   // as version 1 always sent it
    std::string v2c;
  };
  const Row rows[] = {
      {[](SNMPObj& o) { o.Get(); },
       "GET /BATCH/SNMP_Get/127.0.0.2/agentPort=161&community=public&sysDescr.0=&responseTimeout=10\n",
       "GET /BATCH/SNMP_Get/127.0.0.2/agentPort=161&version=2c&community=public&sysDescr.0=&responseTimeout=10\n"},
      {[](SNMPObj& o) { o.GetNext(); },
       "GET /BATCH/SNMP_GetNext/127.0.0.2/agentPort=161&community=public&sysDescr.0=&responseTimeout=10\n",
       "GET /BATCH/SNMP_GetNext/127.0.0.2/agentPort=161&version=2c&community=public&sysDescr.0=&responseTimeout=10\n"},
      {[](SNMPObj& o) { o.Set(); },
       "GET /BATCH/SNMP_Set/127.0.0.2/agentPort=161&community=public&sysDescr.0=&responseTimeout=10\n",
       "GET /BATCH/SNMP_Set/127.0.0.2/agentPort=161&version=2c&community=public&sysDescr.0=&responseTimeout=10\n"},
      {[](SNMPObj& o) { FreeResultList(o.Walk()); },
       "GET /BATCH/SNMP_Walk/127.0.0.2/agentPort=161&community=public&sysDescr.0=&responseTimeout=10\n",
       "GET /BATCH/SNMP_Walk/127.0.0.2/agentPort=161&version=2c&community=public&sysDescr.0=&responseTimeout=10\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.v1);
    auto object = Object("127.0.0.2", 161);
    // Community and OID are added again every round, because each Get replaces the parameters with
    // the reply's bindings.
    for (auto version : {SNMPObj::Version::kV1, SNMPObj::Version::kV2c, SNMPObj::Version::kV1}) {
      object->SetVersion(version);
      object->SetCommunity("public");
      object->AddParameter("sysDescr.0", nullptr, true);
      proxy_.QueueBody("sysDescr.0\nnoSuchInstance\n\n\n");
      row.request(*object);
      EXPECT_EQ(proxy_.LastRequest(), version == SNMPObj::Version::kV1 ? row.v1 : row.v2c);
    }
  }
  // A copy speaks the version of its original.
  auto object = Object("127.0.0.2", 161);
  object->SetVersion(SNMPObj::Version::kV2c);
  std::unique_ptr<Information> copy(object->Clone());
  // Clone returns an Information; the reference dynamic_cast throws std::bad_cast if the copy is
  // not an SNMPObj.
  EXPECT_EQ(dynamic_cast<SNMPObj&>(*copy).GetVersion(), SNMPObj::Version::kV2c);
}

// A maximum of 50 is set but not sent while the object speaks version 1. Under 2c the walk sends
// maxRepetitions, version and subtree in that order. The largest 64-bit counter comes back
// unchanged as text.
TEST_F(SnmpObjTest, MaxRepetitionsGoWithVersion2cWalksOnly) {
  auto object = Object("127.0.0.2", 161);
  object->SetCommunity("public");
  object->SetMaxRepetitions(50);
  proxy_.QueueBody("\n\n");
  TakeList(object->Walk("system"));  // version 1: no get-bulk, no repetitions
  EXPECT_EQ(proxy_.LastRequest(),
            "GET /BATCH/SNMP_Walk/127.0.0.2/agentPort=161&subtree=system&community=public&responseTimeout=10\n");
  object->SetVersion(SNMPObj::Version::kV2c);
  proxy_.QueueBody("type\nCounter64\nifHCInOctets.1\n18446744073709551615\n\n\n");
  EXPECT_EQ(TakeList(object->Walk("system")),
            (std::vector<Pairs>{{{"type", "Counter64"}, {"ifHCInOctets.1", "18446744073709551615"}}}));
  EXPECT_EQ(proxy_.LastRequest(),
            "GET /BATCH/SNMP_Walk/127.0.0.2/agentPort=161&maxRepetitions=50&version=2c&subtree=system&"
            "community=public&responseTimeout=10\n");
  // The walk's own fields do not stay among the parameters.
  EXPECT_EQ(PairsOf(*object), (Pairs{{"community", "public"}, {"agentPort", "161"}, {"version", "2c"}}));
  // Zero sends no maxRepetitions field, so the proxy picks the number.
  object->SetMaxRepetitions(0);  // the proxy's number
  proxy_.QueueBody("\n\n");
  TakeList(object->Walk());
  EXPECT_EQ(proxy_.LastRequest(),
            "GET /BATCH/SNMP_Walk/127.0.0.2/agentPort=161&version=2c&community=public&responseTimeout=10\n");
}

// GetBulk always sends version=2c, then the OIDs in the order given (duplicates and escaping
// included), then nonRepeaters and maxRepetitions. It drops "type", and leaves other parameters
// unsent but still in place. Its reply has the walk's record format.
TEST_F(SnmpObjTest, GetBulkSendsTheOidsInTheOrderGivenAndReadsWalkRecords) {
  auto object = Object("127.0.0.2", 161);  // version 1: get-bulk speaks 2c all the same
  object->SetCommunity("public");
  object->AddParameter("type", "Integer", true);
  object->AddParameter("sysName.0", "left over", true);  // a parameter that is not a setting stays home
  proxy_.QueueBody(
      "type\nTimeTicks\nsysUpTime.0\n1:00:00.00\n\n"
      "type\nOCTET STRING\nifDescr.1\nlo\n\n"
      "type\nendOfMibView\nifDescr.1\nendOfMibView\n\n\n");
  std::vector<Pairs> records = TakeList(object->GetBulk({"sysUpTime", "ifDescr", "IF-MIB::ifDescr", "ifDescr"}, 1, 5));
  EXPECT_EQ(proxy_.LastRequest(),
            "GET /BATCH/SNMP_GetBulk/127.0.0.2/agentPort=161&version=2c&community=public&sysUpTime=&ifDescr=&"
            "IF%2DMIB%3A%3AifDescr=&ifDescr=&nonRepeaters=1&maxRepetitions=5&responseTimeout=10\n");
  EXPECT_EQ(records, (std::vector<Pairs>{{{"type", "TimeTicks"}, {"sysUpTime.0", "1:00:00.00"}},
                                         {{"type", "OCTET STRING"}, {"ifDescr.1", "lo"}},
                                         {{"type", "endOfMibView"}, {"ifDescr.1", "endOfMibView"}}}));
  EXPECT_EQ(object->GetParameter("type"), nullptr);
  EXPECT_STREQ(object->GetParameter("sysName.0"), "left over");
  // The proxy's refusal is raised, with its cause.
  proxy_.QueueBody("\n\nInvalid maxRepetitions\nmaxRepetitions '5000' is not a number from 0 to 1000\n");
  EXPECT_EQ(RaisedBy([&] { object->GetBulk({"ifDescr"}, 0, 5000); }), "Invalid maxRepetitions");
  EXPECT_STREQ(object->GetErrorDetail(), "maxRepetitions '5000' is not a number from 0 to 1000");
  // The version field does not outlive the get-bulk for a version 1 object.
  proxy_.QueueBody("sysName.0\nagent-a\n\n\n");
  object->Get();
  // The next Get of this version 1 object carries no version field.
  EXPECT_EQ(proxy_.LastRequest().find("version"), std::string::npos) << proxy_.LastRequest();
}

// ------------------------------------------------------------ raw services

TEST_F(SnmpObjTest, AttrInfoAndOidMapSendPreparedQueries) {
  auto object = Object("127.0.0.2", 161);
  proxy_.QueueBody("DisplayString A textual description\n");
  std::unique_ptr<char[]> info(object->AttrInfo("sysDescr"));
  EXPECT_EQ(proxy_.LastRequest(), "GET /BATCH/SNMP_Attr_Info/sysDescr\n");
  EXPECT_STREQ(info.get(), "DisplayString A textual description");
  proxy_.QueueBody("1.3.6.1.2.1.1.1\n");
  std::unique_ptr<char[]> map(object->OIDMap("?name=sysDescr"));
  EXPECT_EQ(proxy_.LastRequest(), "GET /BATCH/SNMP_OID_Map/?name=sysDescr\n");
  EXPECT_STREQ(map.get(), "1.3.6.1.2.1.1.1");
  proxy_.QueueBody("\n");
  // A reply made of one empty line yields no result.
  EXPECT_EQ(object->OIDMap("x"), nullptr);
}

// ------------------------------------------------------------ trap listener

TEST_F(SnmpObjTest, TrapListenerCommands) {
  auto object = Object("127.0.0.2", 160);
  proxy_.QueueBody("7\n");
  object->CreateTrapListener(4096);
  proxy_.QueueBody("2\n");
  EXPECT_EQ(object->TrapsAvailable(), 2);
  proxy_.QueueBody(
      "enterprise\n1.3.6.1.4.1.8072.3.2.10\nagent-addr\n127.0.0.2\ngeneric-trap\nlinkUp\n"
      "specific-trap\n0\ntime-stamp\n0:00:01.00\nsysName.0\nhello\n\n\n");
  std::unique_ptr<Information> trap(object->WaitForTraps(-1));
  proxy_.QueueBody("\n\n");
  std::unique_ptr<Information> none(object->WaitForTraps(5));
  proxy_.QueueBody("\n");
  object->DeleteTrapListener();
  // The exact line list shows that trap commands carry neither agent nor community, and that
  // waitForTraps has a path of its own.
  EXPECT_EQ(proxy_.Requests(), (std::vector<std::string>{
                                   "GET /BATCH/SNMP_Trap/?command=createTrapListener&trapPort=4096\n",
                                   "GET /BATCH/SNMP_Trap/?command=trapsAvailable&socketId=7\n",
                                   "GET /BATCH/SNMP_Trap//?command=waitForTraps&timeout=-1&socketId=7\n",
                                   "GET /BATCH/SNMP_Trap//?command=waitForTraps&timeout=5&socketId=7\n",
                                   "GET /BATCH/SNMP_Trap/?command=deleteTrapListener&socketId=7\n",
                               }));
  ASSERT_NE(trap, nullptr);
  EXPECT_EQ(PairsOf(*trap), (Pairs{{"enterprise", "1.3.6.1.4.1.8072.3.2.10"},
                                   {"agent-addr", "127.0.0.2"},
                                   {"generic-trap", "linkUp"},
                                   {"specific-trap", "0"},
                                   {"time-stamp", "0:00:01.00"},
                                   {"sysName.0", "hello"}}));
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(RaisedBy([&] { object->TrapsAvailable(); }), "trapListener not yet created");
}

// Before create, the three other commands raise without sending anything. Create raises on an
// empty or non-numeric reply. The count of three requests is the two failed creates plus the one
// that succeeded.
TEST_F(SnmpObjTest, TrapListenerStates) {
  auto object = Object("127.0.0.2", 160);
  EXPECT_EQ(RaisedBy([&] { object->TrapsAvailable(); }), "trapListener not yet created");
  EXPECT_EQ(RaisedBy([&] { object->WaitForTraps(1); }), "trapListener not yet created");
  EXPECT_EQ(RaisedBy([&] { object->DeleteTrapListener(); }), "trapListener not yet created");
  EXPECT_TRUE(proxy_.Requests().empty());
  proxy_.QueueBody("\n");  // no reply line
  EXPECT_EQ(RaisedBy([&] { object->CreateTrapListener(4096); }), "Unable to create trapListener");
  proxy_.QueueBody("no number\n");
  EXPECT_EQ(RaisedBy([&] { object->CreateTrapListener(4096); }), "Unable to create trapListener");
  proxy_.QueueBody("3\n");
  object->CreateTrapListener(4096);
  EXPECT_EQ(RaisedBy([&] { object->CreateTrapListener(4097); }), "trapListener created already");
  EXPECT_EQ(proxy_.Requests().size(), 3u);  // the refused create sent nothing
  proxy_.QueueBody("\n");
  // A reply without a number makes TrapsAvailable return -1 instead of raising.
  EXPECT_EQ(object->TrapsAvailable(), -1);  // a reply without a number
}

TEST_F(SnmpObjTest, TrapChecksComeInTheirOrder) {
  // WaitForTraps asks for the proxy first, the other commands for the listener.
  SNMPObj object("127.0.0.2", 160);
  EXPECT_EQ(RaisedBy([&] { object.WaitForTraps(-1); }), kNoProxy);
  EXPECT_EQ(RaisedBy([&] { object.TrapsAvailable(); }), "trapListener not yet created");
  // Here the proxy check comes first, because no listener exists yet.
  EXPECT_EQ(RaisedBy([&] { object.CreateTrapListener(4096); }), kNoProxy);
}

// ------------------------------------------------------------ clone and agent

TEST_F(SnmpObjTest, CloneCopiesAgentParametersAndProxyButNotTheListener) {
  auto object = Object("127.0.0.2", 161);
  object->SetCommunity("private");
  object->AddParameter("sysName.0", nullptr, true);
  proxy_.QueueBody("5\n");
  object->CreateTrapListener(4096);
  std::unique_ptr<Information> copy(object->Clone());
  auto* snmpCopy = dynamic_cast<SNMPObj*>(copy.get());
  ASSERT_NE(snmpCopy, nullptr);
  EXPECT_EQ(PairsOf(*snmpCopy), PairsOf(*object));
  EXPECT_EQ(RaisedBy([&] { snmpCopy->TrapsAvailable(); }), "trapListener not yet created");
  proxy_.QueueBody("sysName.0\nagent-a\n\n\n");
  snmpCopy->Get();
  EXPECT_EQ(proxy_.LastRequest(), "GET /BATCH/SNMP_Get/127.0.0.2/agentPort=161&sysName.0=&community=private&responseTimeout=10\n");
}

// SetAgent replaces the host in the path, and port 160 drops agentPort, including the agentPort
// parameter set for 161. With no community the expected query holds only the timeout field.
TEST_F(SnmpObjTest, SetAgentChangesTargetAndPort) {
  auto object = Object("127.0.0.2", 161);
  object->SetAgent("127.0.0.9", 160);
  proxy_.QueueBody("\n\n");
  TakeList(object->Walk());
  EXPECT_EQ(proxy_.LastRequest(), "GET /BATCH/SNMP_Walk/127.0.0.9/&responseTimeout=10\n");
}

}  // namespace
