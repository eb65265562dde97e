// CMIPObj and the wrapper's CMIP functions through the real proxy, against
// the stand-in gateway droplets (cmip_standin_droplet.cpp). The droplets log
// each request as the proxy handed it over ("<service>\t<subPath>\t<query>"),
// so these tests check exactly what the client sent: the gateway name in the
// path, escaping, "scope", "confirmedRequest", the EFD commands with their
// unescaped texts; and that the replies come back through the proxy intact.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CMIPObj.h"
#include "TestRecords.h"
#include "batch_support.h"
#include "capi.h"

namespace {

using batchtest::BatchProxy;

// The stand-in droplet file names, one per service.
std::vector<std::string> StandInDroplets() {
  std::istringstream in(CMIP_SERVICES);
  std::vector<std::string> names;
  for (std::string service; in >> service;) names.push_back("cmipstandin_" + service);
  return names;
}

// One logged request.
struct Logged {
  std::string service;
  std::string subPath;
  std::string query;
  bool operator==(const Logged&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Logged& l) {
  return out << "{" << l.service << " | " << l.subPath << " | " << l.query << "}";
}

// The "name=value" fields of an escaped parameter query, sorted (the client
// sends them in its table's order, which is no concern of the gateway).
std::vector<std::string> SortedFields(const std::string& text) {
  std::vector<std::string> fields;
  std::istringstream in(text);
  for (std::string f; std::getline(in, f, '&');) fields.push_back(f);
  std::sort(fields.begin(), fields.end());
  return fields;
}

class CmipGateway : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(proxy_.Ready()) << proxy_.Log(); }

  // A CMIP object for "MIBCTL" describing one managed object of class system.
  std::unique_ptr<CMIPObj> Object() {
    auto object = std::make_unique<CMIPObj>("MIBCTL");
    object->UseProxy("127.0.0.1", proxy_.HttpPort());
    object->SetObjectClass("system");
    object->SetObjectInstance("systemId=lab 1");
    return object;
  }

  // The requests logged since the last call.
  std::vector<Logged> TakeRequests() {
    const std::string log = proxy_.RunDirectory().read("cmip-requests.log");
    std::vector<Logged> requests;
    std::istringstream in(log.substr(std::min(consumed_, log.size())));
    consumed_ = log.size();
    for (std::string line; std::getline(in, line);) {
      Logged l;
      std::istringstream fields(line);
      std::getline(fields, l.service, '\t');
      std::getline(fields, l.subPath, '\t');
      std::getline(fields, l.query);
      requests.push_back(l);
    }
    return requests;
  }

  // The one request logged since the last call; its sub-path must begin with
  // "MIBCTL/" and its query be empty. Returns the sorted fields after that.
  std::vector<std::string> OneParameterRequest(const std::string& service) {
    const std::vector<Logged> requests = TakeRequests();
    if (requests.size() != 1) {
      ADD_FAILURE() << "expected one request, got " << requests.size();
      return {};
    }
    EXPECT_EQ(requests[0].service, service);
    EXPECT_EQ(requests[0].subPath.rfind("MIBCTL/", 0), 0u) << requests[0];
    EXPECT_EQ(requests[0].query, "");
    // The timeout always closes the query.
    EXPECT_TRUE(requests[0].subPath.ends_with("&responseTimeout=10")) << requests[0];
    return SortedFields(requests[0].subPath.substr(7));
  }

  BatchProxy proxy_{StandInDroplets()};
  size_t consumed_ = 0;
};

// ------------------------------------------------------------ single-response operations

TEST_F(CmipGateway, SingleResponseOperationsSendEscapedParametersAndTakeTheReply) {
  struct Row {
    const char* service;
    void (*run)(CMIPObj&);
    std::vector<std::string> extraFields;  // besides class, instance, attribute and timeout
    Pairs extraReply;
  };
  const Row rows[] = {
      {"CMIP_Create", [](CMIPObj& o) { o.Create(); }, {}, {}},
      {"CMIP_Delete", [](CMIPObj& o) { o.Delete(); }, {}, {}},
      {"CMIP_Get", [](CMIPObj& o) { o.Get(); }, {}, {}},
      {"CMIP_Set", [](CMIPObj& o) { o.Set(); }, {}, {}},
      {"CMIP_Action", [](CMIPObj& o) { o.Action(false); }, {}, {{"actionResult", "unconfirmed"}}},
      {"CMIP_Action", [](CMIPObj& o) { o.Action(true); }, {"confirmedRequest=1"}, {{"actionResult", "confirmed"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.service);
    auto object = Object();
    object->AddParameter("systemTitle", "a&b c_d-e;f=g", true);
    row.run(*object);
    std::vector<std::string> want = {"objectClass=system", "objectInstance=systemId=lab%201",
                                     "responseTimeout=10", "systemTitle=a%26b%20c%5Fd%2De;f=g"};
    want.insert(want.end(), row.extraFields.begin(), row.extraFields.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(OneParameterRequest(row.service), want);
    // The reply replaced the parameters; "confirmedRequest" is gone again.
    Pairs reply = {{"objectClass", "system"}, {"objectInstance", "systemId=lab 1"}, {"systemTitle", "a&b c_d-e;f=g"}};
    reply.insert(row.extraReply.begin(), row.extraReply.end());
    EXPECT_EQ(PairsOf(*object), reply);
  }
}

TEST_F(CmipGateway, SingleResponseDropsTheScope) {
  auto object = Object();
  object->AddParameter("scope", "(wholeSubtree)", true);
  object->Get();
  const std::vector<std::string> fields = OneParameterRequest("CMIP_Get");
  EXPECT_EQ(fields, (std::vector<std::string>{"objectClass=system", "objectInstance=systemId=lab%201",
                                              "responseTimeout=10"}));
  EXPECT_EQ(object->GetParameter("scope"), nullptr);
}

TEST_F(CmipGateway, GatewayErrorsAreRaisedAndLeaveTheParameters) {
  struct Row {
    const char* gateway;
    const char* objectClass;
    const char* error;
    const char* path;  // start of the logged sub-path
  };
  const Row rows[] = {
      {"MIBCTL", "noSuchClass", "noSuchObjectClass", "MIBCTL/"},
      {"OTHER", "system", "Unknown gateway OTHER", "OTHER/"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.error);
    auto object = Object();
    object->SetDroplet(row.gateway);
    object->SetObjectClass(row.objectClass);
    const Pairs before = PairsOf(*object);
    EXPECT_EQ(RaisedBy([&] { object->Action(true); }), row.error);
    EXPECT_EQ(PairsOf(*object), before);
    const std::vector<Logged> requests = TakeRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].subPath.rfind(row.path, 0), 0u) << requests[0];
    EXPECT_NE(requests[0].subPath.find("confirmedRequest=1"), std::string::npos) << requests[0];
  }
}

// ------------------------------------------------------------ scoped operations

TEST_F(CmipGateway, ScopedOperationsSendTheScopeAndReturnEveryObject) {
  struct Row {
    const char* service;
    Information** (*run)(CMIPObj&);
    const char* scope;  // null: none set, the default is sent
    std::vector<std::string> scopeFields;
    std::vector<std::string> instances;
  };
  const std::vector<std::string> members = {"systemId=lab 1/member=1", "systemId=lab 1/member=2"};
  const Row rows[] = {
      {"CMIP_Get", [](CMIPObj& o) { return o.GetScoped(); }, nullptr, {"scope=%28individualLevels%201%29"}, members},
      {"CMIP_Get", [](CMIPObj& o) { return o.GetScoped(); }, "(baseObject)", {"scope=%28baseObject%29"},
       {"systemId=lab 1"}},
      {"CMIP_Delete", [](CMIPObj& o) { return o.DeleteScoped(); }, nullptr, {"scope=%28individualLevels%201%29"},
       members},
      {"CMIP_Set", [](CMIPObj& o) { return o.SetScoped(); }, nullptr, {"scope=%28individualLevels%201%29"}, members},
      {"CMIP_Action", [](CMIPObj& o) { return o.ActionScoped(true); }, nullptr,
       {"confirmedRequest=1", "scope=%28individualLevels%201%29"}, members},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.service) + " " + (row.scope != nullptr ? row.scope : "default"));
    auto object = Object();
    if (row.scope != nullptr) object->AddParameter("scope", row.scope, true);
    const std::vector<Pairs> records = TakeList(row.run(*object));
    std::vector<std::string> want = {"objectClass=system", "objectInstance=systemId=lab%201", "responseTimeout=10"};
    want.insert(want.end(), row.scopeFields.begin(), row.scopeFields.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(OneParameterRequest(row.service), want);
    ASSERT_EQ(records.size(), row.instances.size());
    for (size_t i = 0; i < records.size(); ++i) {
      EXPECT_EQ(records[i].at("objectInstance"), row.instances[i]);
      EXPECT_EQ(records[i].at("objectClass"), "system");
    }
    // The scope stays; the parameters are not replaced; no confirmedRequest.
    EXPECT_STREQ(object->GetParameter("scope"), row.scope != nullptr ? row.scope : "(individualLevels 1)");
    EXPECT_EQ(object->GetParameter("confirmedRequest"), nullptr);
    EXPECT_STREQ(object->GetObjectInstance(), "systemId=lab 1");
  }
}

// ------------------------------------------------------------ class information and metadata

TEST_F(CmipGateway, ClassInformationSendsTheClassAsItStands) {
  auto object = Object();
  std::unique_ptr<Information> actions(object->GetActions());
  ASSERT_NE(actions, nullptr);
  EXPECT_EQ(PairsOf(*actions), (Pairs{{"objectClass", "system"}, {"actions", "reset test"}}));
  object->SetObjectClass("log");
  std::unique_ptr<Information> bindings(object->GetNameBindings());
  ASSERT_NE(bindings, nullptr);
  EXPECT_EQ(PairsOf(*bindings), (Pairs{{"objectClass", "log"}, {"nameBindings", "log-system"}}));
  // An empty value travels as two quotes and stays that text.
  object->SetObjectClass("eventForwardingDiscriminator");
  std::unique_ptr<Information> none(object->GetActions());
  ASSERT_NE(none, nullptr);
  EXPECT_STREQ(none->GetParameter("actions"), "\"\"");
  // A class the gateway does not know: a reply without pairs.
  object->SetObjectClass("unknownClass");
  EXPECT_EQ(std::unique_ptr<Information>(object->GetNameBindings()), nullptr);
  EXPECT_EQ(TakeRequests(), (std::vector<Logged>{{"Get_Actions", "MIBCTL/system", ""},
                                                 {"Get_NameBindings", "MIBCTL/log", ""},
                                                 {"Get_Actions", "MIBCTL/eventForwardingDiscriminator", ""},
                                                 {"Get_NameBindings", "MIBCTL/unknownClass", ""}}));
  // Without a class nothing is sent.
  object->RemoveParameter("objectClass");
  EXPECT_EQ(RaisedBy([&] { object->GetActions(); }), "Input Missing");
  EXPECT_TRUE(TakeRequests().empty());
}

TEST_F(CmipGateway, MetadataQueriesTravelAsGiven) {
  struct Row {
    const char* service;
    const char* query;
    const char* line;  // null: raises error
    const char* error;
    Logged logged;
  };
  const Row rows[] = {
      {"OID_Mapping", "system", "2.9.3.2.3.13", nullptr, {"OID_Mapping", "MIBCTL/system", ""}},
      {"OID_Mapping", "?2.9.3.2.3.6", "log", nullptr, {"OID_Mapping", "MIBCTL/", "2.9.3.2.3.6"}},
      {"OID_Mapping", "top", nullptr, "Unknown object class top", {"OID_Mapping", "MIBCTL/top", ""}},
      {"ASN_Metadata", "OperationalState", "OperationalState ::= ENUMERATED { disabled(0), enabled(1) }", nullptr,
       {"ASN_Metadata", "MIBCTL/OperationalState", ""}},
      {"ASN_Metadata", "Other Type", nullptr, "Unknown type Other Type", {"ASN_Metadata", "MIBCTL/Other Type", ""}},
  };
  auto object = Object();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.query);
    std::unique_ptr<char[]> line;
    const std::optional<std::string> raised = RaisedBy([&] {
      line.reset(std::string(row.service) == "OID_Mapping" ? object->OIDMapping(row.query)
                                                           : object->ASNMetadata(row.query));
    });
    if (row.line != nullptr) {
      EXPECT_EQ(raised, std::nullopt);
      ASSERT_NE(line, nullptr);
      EXPECT_STREQ(line.get(), row.line);
    } else {
      EXPECT_EQ(raised, row.error);
    }
    EXPECT_EQ(TakeRequests(), std::vector<Logged>{row.logged});
  }
}

// ------------------------------------------------------------ event forwarding discriminators

TEST_F(CmipGateway, EfdForwardsTheNotificationsItsFilterPasses) {
  const std::string rootDN = "systemId=MIBCTL/discriminatorId=7";
  {
    auto listener = Object();
    listener->CreateEFD("discriminatorId=7", "objectCreation objectDeletion");
    EXPECT_EQ(listener->NotificationsAvailable(), 0);
    auto managed = Object();
    managed->Create();
    managed = Object();
    managed->Set();  // attributeValueChange: filtered out
    managed = Object();
    managed->Delete();
    EXPECT_EQ(listener->NotificationsAvailable(), 2);
    std::unique_ptr<Information> first(listener->WaitForNotifications(5));
    std::unique_ptr<Information> second(listener->WaitForNotifications(5));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(PairsOf(*first), (Pairs{{"eventType", "objectCreation"}, {"objectClass", "system"},
                                      {"objectInstance", "systemId=lab 1"}, {"supInst", "discriminatorId=7"}}));
    EXPECT_STREQ(second->GetParameter("eventType"), "objectDeletion");
    EXPECT_EQ(std::unique_ptr<Information>(listener->WaitForNotifications(0)), nullptr);
    TakeRequests();
    // Destroying the object deletes its EFD at the gateway.
  }
  EXPECT_EQ(TakeRequests(),
            (std::vector<Logged>{{"CMIP_Evr", "MIBCTL/", "command=deleteEFD&supInst=discriminatorId=7&rootDN=" + rootDN}}));
  EXPECT_EQ(proxy_.Body("GET /BATCH/CMIP_Evr/MIBCTL/?command=notificationsAvailable&rootDN=" + rootDN),
            "\nUnknown EFD " + rootDN + "\n");
}

TEST_F(CmipGateway, EfdCommandsCarryTheirTextsUnescaped) {
  auto object = Object();
  object->CreateEFD("discriminatorId=a b", "objectCreation");
  const std::string rootDN = "systemId=MIBCTL/discriminatorId=a b";
  EXPECT_EQ(object->NotificationsAvailable(), 0);
  std::unique_ptr<Information> none(object->WaitForNotifications(0));
  EXPECT_EQ(none, nullptr);
  object->DeleteEFD();
  object->DeleteEFD();  // without EFD: nothing is sent
  EXPECT_EQ(TakeRequests(),
            (std::vector<Logged>{
                {"CMIP_Evr", "MIBCTL/", "command=createEFD&supInst=discriminatorId=a b&filter=objectCreation"},
                {"CMIP_Evr", "MIBCTL/", "command=notificationsAvailable&rootDN=" + rootDN},
                {"CMIP_Evr", "MIBCTL/", "command=waitForNotifications&timeout=0&rootDN=" + rootDN},
                {"CMIP_Evr", "MIBCTL/", "command=deleteEFD&supInst=discriminatorId=a b&rootDN=" + rootDN},
            }));
  EXPECT_EQ(RaisedBy([&] { object->NotificationsAvailable(); }), "EFD not yet created");
}

TEST_F(CmipGateway, EfdWithoutNameOrFilterGetsOneFromTheGatewayAndSeesEverything) {
  auto object = Object();
  object->CreateEFD(nullptr, nullptr);
  const std::vector<Logged> created = TakeRequests();
  EXPECT_EQ(created, (std::vector<Logged>{{"CMIP_Evr", "MIBCTL/", "command=createEFD"}}));
  EXPECT_EQ(RaisedBy([&] { object->CreateEFD(nullptr, nullptr); }), "EFD created already");
  EXPECT_TRUE(TakeRequests().empty());
  auto managed = Object();
  managed->Set();
  std::unique_ptr<Information> change(object->WaitForNotifications(5));
  ASSERT_NE(change, nullptr);
  EXPECT_STREQ(change->GetParameter("eventType"), "attributeValueChange");
  EXPECT_STREQ(change->GetParameter("supInst"), "discriminatorId=1");
}

TEST_F(CmipGateway, AWaitingClientGetsTheNotificationWhenItComes) {
  auto object = Object();
  object->CreateEFD("discriminatorId=w", nullptr);
  std::unique_ptr<Information> created;
  // The object is created once this thread waits for the notification.
  const pid_t waiting = testkit::ThreadId();
  std::thread creator([this, waiting] {
    EXPECT_TRUE(testkit::WaitUntilBlocked(waiting));
    auto managed = Object();
    managed->SetObjectInstance("systemId=late");
    managed->Create();
  });
  created.reset(object->WaitForNotifications(-1));
  creator.join();
  ASSERT_NE(created, nullptr);
  EXPECT_STREQ(created->GetParameter("objectInstance"), "systemId=late");
}

// ------------------------------------------------------------ the wrapper

TEST_F(CmipGateway, WrapperFunctionsReachTheGateway) {
  char* handle = CMIPCreate("MIBCTL");
  ASSERT_NE(handle, nullptr);
  InfoUseProxy(handle, "127.0.0.1", proxy_.HttpPort());
  CMIPSetObjectClass(handle, "system");
  CMIPSetObjectInstance(handle, "systemId=w 1");
  EXPECT_EQ(CMIPAction(handle, 1), 0) << InfoGetLastError();
  EXPECT_STREQ(InfoGetParameter(handle, "actionResult"), "confirmed");
  char* list = CMIPGetScoped(handle);
  ASSERT_NE(list, nullptr) << InfoGetLastError();
  std::vector<std::string> instances;
  while (char* record = InfoNextRecord(list)) {
    const char* instance = InfoGetParameter(record, "objectInstance");
    instances.push_back(instance != nullptr ? instance : "<none>");
  }
  EXPECT_EQ(instances, (std::vector<std::string>{"systemId=w 1/member=1", "systemId=w 1/member=2"}));
  EXPECT_STREQ(CMIPOIDMapping(handle, "log"), "2.9.3.2.3.6");
  EXPECT_EQ(CMIPCreateEFD(handle, "discriminatorId=h", nullptr), 0);
  EXPECT_EQ(CMIPNotificationsAvailable(handle), 0);
  CMIPSetObjectClass(handle, "noSuchClass");
  EXPECT_EQ(CMIPGet(handle), -1);
  EXPECT_STREQ(InfoGetLastError(), "noSuchObjectClass");
  InfoTerm();  // deletes the object, and with it the EFD at the gateway
  const std::vector<Logged> requests = TakeRequests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back(),
            (Logged{"CMIP_Evr", "MIBCTL/", "command=deleteEFD&supInst=discriminatorId=h&rootDN=systemId=MIBCTL/discriminatorId=h"}));
}

}  // namespace
