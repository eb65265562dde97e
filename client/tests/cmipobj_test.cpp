// CMIPObj against the stand-in proxy, which takes the place of the gateway's
// CMIP batch services: paths with the gateway name, escaping, "scope",
// "confirmedRequest", class information, metadata and the EFD commands with
// their unescaped texts.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CMIPObj.h"
#include "StandInProxy.h"
#include "TestRecords.h"

namespace {

// The CMIP object raises these messages as const char*, which RaisedBy turns into strings.
const char* const kNoProxy = "Please specify what Proxy you want to use (UseProxy method)";
const char* const kNotSingle = "Internal error: supposed to receive a single response";

class CmipObjTest : public testing::Test {
 protected:
  // A CMIP object for the gateway "MIBCTL" describing one managed object.
  std::unique_ptr<CMIPObj> Object() {
    // The instance contains a space so the tests can see it sent as %20 in requests.
    auto object = std::make_unique<CMIPObj>("MIBCTL");
    object->UseProxy("127.0.0.1", proxy_.Port());
    object->SetObjectClass("system");
    object->SetObjectInstance("systemId=a b");
    return object;
  }

  StandInProxy proxy_;
};

// ------------------------------------------------------------ single-response operations

TEST_F(CmipObjTest, SingleResponseOperationsNameTheirService) {
  struct Row {
    // A pointer to member lets one loop drive each operation with the same reply and checks.
    void (CMIPObj::*operation)();
    std::string line;
  };
  const Row rows[] = {
      {&CMIPObj::Create, "GET /BATCH/CMIP_Create/MIBCTL/objectInstance=systemId=a%20b&objectClass=system&responseTimeout=10\n"},
      {&CMIPObj::Delete, "GET /BATCH/CMIP_Delete/MIBCTL/objectInstance=systemId=a%20b&objectClass=system&responseTimeout=10\n"},
      {&CMIPObj::Get, "GET /BATCH/CMIP_Get/MIBCTL/objectInstance=systemId=a%20b&objectClass=system&responseTimeout=10\n"},
      {&CMIPObj::Set, "GET /BATCH/CMIP_Set/MIBCTL/objectInstance=systemId=a%20b&objectClass=system&responseTimeout=10\n"},
  };
  for (const Row& row : rows) {
    auto object = Object();
    // After the call, the object's pairs are exactly the reply record's three pairs, including
    // systemTitle, which it did not have before.
    proxy_.QueueBody("objectClass\nsystem\nobjectInstance\nsystemId=a b\nsystemTitle\nlab\n\n\n");
    (object.get()->*row.operation)();
    EXPECT_EQ(proxy_.LastRequest(), row.line);
    EXPECT_EQ(PairsOf(*object), (Pairs{{"objectClass", "system"}, {"objectInstance", "systemId=a b"}, {"systemTitle", "lab"}}));
  }
}

TEST_F(CmipObjTest, GetDropsTheScope) {
  auto object = Object();
  // Get must neither send this scope nor keep it on the object.
  object->AddParameter("scope", "(wholeSubtree)", true);
  proxy_.QueueBody("objectClass\nsystem\n\n\n");
  object->Get();
  EXPECT_EQ(proxy_.LastRequest().find("scope"), std::string::npos);
  EXPECT_EQ(object->GetParameter("scope"), nullptr);
}

TEST_F(CmipObjTest, ConfirmedActionSendsConfirmedRequestOnlyForThatRequest) {
  struct Row {
    bool confirmed;
    std::string body;
    std::string line;
  };
  // The middle row's reply is an error, so Action raises, yet confirmedRequest must still be gone
  // afterwards.
  const Row rows[] = {
      {true, "actionReply\nok\n\n\n",
       "GET /BATCH/CMIP_Action/MIBCTL/objectInstance=systemId=a%20b&confirmedRequest=1&objectClass=system&responseTimeout=10\n"},
      {true, "\n\nnoSuchAction\n",  // a failed request removes it too
       "GET /BATCH/CMIP_Action/MIBCTL/objectInstance=systemId=a%20b&confirmedRequest=1&objectClass=system&responseTimeout=10\n"},
      {false, "actionReply\nok\n\n\n",
       "GET /BATCH/CMIP_Action/MIBCTL/objectInstance=systemId=a%20b&objectClass=system&responseTimeout=10\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.body);
    auto object = Object();
    proxy_.QueueBody(row.body);
    // RaisedBy catches the raised message, so the failing row does not end the loop.
    RaisedBy([&] { object->Action(row.confirmed); });
    EXPECT_EQ(proxy_.LastRequest(), row.line);
    EXPECT_EQ(object->GetParameter("confirmedRequest"), nullptr);
  }
}

TEST_F(CmipObjTest, SingleResponseNeedsExactlyOneRecord) {
  // Two records and zero records both break the one-record rule, and in both cases the object
  // keeps only its own two pairs.
  const char* bodies[] = {"a\n1\n\nb\n2\n\n\n", "\n\n"};
  for (const char* body : bodies) {
    auto object = Object();
    proxy_.QueueBody(body);
    EXPECT_EQ(RaisedBy([&] { object->Set(); }), kNotSingle);
    EXPECT_EQ(PairsOf(*object), (Pairs{{"objectClass", "system"}, {"objectInstance", "systemId=a b"}}));
  }
}

// ------------------------------------------------------------ scoped operations

TEST_F(CmipObjTest, ScopedOperationsDefaultTheScopeAndReturnEveryRecord) {
  auto object = Object();
  // Without a scope, GetScoped sends "(individualLevels 1)", with its parentheses and space
  // percent-encoded, and returns every record.
  proxy_.QueueBody("objectInstance\nsystemId=a b\n\nobjectInstance\nsystemId=a b/eventLogId=1\n\n\n");
  std::vector<Pairs> records = TakeList(object->GetScoped());
  EXPECT_EQ(proxy_.LastRequest(),
            "GET /BATCH/CMIP_Get/MIBCTL/objectInstance=systemId=a%20b&objectClass=system&"
            "scope=%28individualLevels%201%29&responseTimeout=10\n");
  EXPECT_EQ(records, (std::vector<Pairs>{{{"objectInstance", "systemId=a b"}}, {{"objectInstance", "systemId=a b/eventLogId=1"}}}));
  EXPECT_STREQ(object->GetParameter("scope"), "(individualLevels 1)");  // it stays
}

TEST_F(CmipObjTest, ScopedOperationsSendAGivenScope) {
  struct Row {
    Information** (CMIPObj::*operation)();
    std::string service;
  };
  const Row rows[] = {{&CMIPObj::DeleteScoped, "CMIP_Delete"}, {&CMIPObj::GetScoped, "CMIP_Get"}, {&CMIPObj::SetScoped, "CMIP_Set"}};
  for (const Row& row : rows) {
    auto object = Object();
    object->AddParameter("scope", "(baseObject)", true);
    proxy_.QueueBody("\n\n");
    // "\n\n" gives an empty list; TakeList frees it while converting.
    EXPECT_TRUE(TakeList((object.get()->*row.operation)()).empty());
    EXPECT_EQ(proxy_.LastRequest(), "GET /BATCH/" + row.service +
                                        "/MIBCTL/objectInstance=systemId=a%20b&objectClass=system&"
                                        "scope=%28baseObject%29&responseTimeout=10\n");
  }
}

TEST_F(CmipObjTest, ConfirmedScopedAction) {
  auto object = Object();
  proxy_.QueueBody("\n\n");
  // The list is freed through TakeList even though its records are not checked.
  TakeList(object->ActionScoped(true));
  EXPECT_NE(proxy_.LastRequest().find("&confirmedRequest=1&"), std::string::npos);
  EXPECT_EQ(proxy_.LastRequest().rfind("GET /BATCH/CMIP_Action/MIBCTL/", 0), 0u);
  EXPECT_EQ(object->GetParameter("confirmedRequest"), nullptr);
}

// ------------------------------------------------------------ class information and metadata

TEST_F(CmipObjTest, ClassInformationSendsTheObjectClassAsItStands) {
  auto object = Object();
  // The class goes into the path exactly as given, spaces and parentheses unescaped, after the
  // gateway name.
  object->SetObjectClass("(2 9 3 2 3 13)");
  proxy_.QueueBody("action1\nactivate\n\naction2\nreset\n\n\n");
  std::unique_ptr<Information> actions(object->GetActions());
  EXPECT_EQ(proxy_.LastRequest(), "GET /BATCH/Get_Actions/MIBCTL/(2 9 3 2 3 13)\n");
  ASSERT_NE(actions, nullptr);
  EXPECT_EQ(PairsOf(*actions), (Pairs{{"action1", "activate"}, {"action2", "reset"}}));
  proxy_.QueueBody("\n\n");
  // An empty reply gives no name-binding record, so the result is null.
  EXPECT_EQ(object->GetNameBindings(), nullptr);
  EXPECT_EQ(proxy_.LastRequest(), "GET /BATCH/Get_NameBindings/MIBCTL/(2 9 3 2 3 13)\n");
}

TEST_F(CmipObjTest, ClassInformationNeedsAnObjectClass) {
  CMIPObj object("MIBCTL");
  object.UseProxy("127.0.0.1", proxy_.Port());
  // Without an object class the call raises before anything is sent, as the empty request list
  // confirms.
  EXPECT_EQ(RaisedBy([&] { object.GetActions(); }), "Input Missing");
  EXPECT_TRUE(proxy_.Requests().empty());
}

TEST_F(CmipObjTest, MetadataAndOidMapping) {
  auto object = Object();
  proxy_.QueueBody("system ::= SEQUENCE {...}\n");
  // The returned text is taken as caller-owned and released with delete[].
  std::unique_ptr<char[]> metadata(object->ASNMetadata("?type=system"));
  EXPECT_EQ(proxy_.LastRequest(), "GET /BATCH/ASN_Metadata/MIBCTL/?type=system\n");
  EXPECT_STREQ(metadata.get(), "system ::= SEQUENCE {...}");
  proxy_.QueueBody("2.9.3.2.3.13\n");
  std::unique_ptr<char[]> oid(object->OIDMapping("system"));
  EXPECT_EQ(proxy_.LastRequest(), "GET /BATCH/OID_Mapping/MIBCTL/system\n");
  EXPECT_STREQ(oid.get(), "2.9.3.2.3.13");
}

TEST_F(CmipObjTest, GatewayNameIsTheTarget) {
  auto object = Object();
  object->SetDroplet("GW2");
  EXPECT_STREQ(object->GetDroplet(), "GW2");
  proxy_.QueueBody("a\n1\n\n\n");
  object->Get();
  EXPECT_EQ(proxy_.LastRequest().rfind("GET /BATCH/CMIP_Get/GW2/", 0), 0u);
  // A null gateway name falls back to "MIBCTL".
  CMIPObj unnamed(nullptr);
  EXPECT_STREQ(unnamed.GetDroplet(), "MIBCTL");
}

TEST_F(CmipObjTest, WithoutProxyOperationsRaise) {
  CMIPObj object("MIBCTL");
  object.AddParameter("scope", "(baseObject)", true);
  EXPECT_EQ(RaisedBy([&] { object.Get(); }), kNoProxy);
  EXPECT_EQ(RaisedBy([&] { object.GetScoped(); }), kNoProxy);
  EXPECT_EQ(RaisedBy([&] { object.GetActions(); }), kNoProxy);
  EXPECT_EQ(RaisedBy([&] { object.ASNMetadata("x"); }), kNoProxy);
  // The scope is still present, so Get raised before it could drop the scope.
  EXPECT_STREQ(object.GetParameter("scope"), "(baseObject)");  // the proxy is checked first
}

// ------------------------------------------------------------ event forwarding discriminator

TEST_F(CmipObjTest, EfdCommands) {
  {
    auto object = Object();
    // The root DN after "#" comes back in later requests unescaped, comma and space included.
    proxy_.QueueBody("efd-7#o=Parlane, ou=lab\n");
    object->CreateEFD(nullptr, nullptr);
    proxy_.QueueBody("3\n");
    EXPECT_EQ(object->NotificationsAvailable(), 3);
    proxy_.QueueBody("eventType\nobjectCreation\nmanagedObjectInstance\nsystemId=a b\n\n\n");
    // The wait's argument is sent as timeout=5.
    std::unique_ptr<Information> notification(object->WaitForNotifications(5));
    ASSERT_NE(notification, nullptr);
    EXPECT_EQ(PairsOf(*notification), (Pairs{{"eventType", "objectCreation"}, {"managedObjectInstance", "systemId=a b"}}));
    proxy_.QueueBody("\n");
    object->DeleteEFD();
    object->DeleteEFD();  // no EFD any more: nothing is sent
    proxy_.QueueBody("efd-8#o=Parlane\n");
    // The given supInst and filter are sent as typed, with no escaping of the space.
    object->CreateEFD("sup 1", "(eventType=objectCreation)");
    proxy_.QueueBody("\n");
  }  // the destructor deletes the second EFD
  // Six requests in all: the second DeleteEFD sent nothing, and the destructor sent the last line.
  EXPECT_EQ(proxy_.Requests(), (std::vector<std::string>{
                                   "GET /BATCH/CMIP_Evr/MIBCTL/?command=createEFD\n",
                                   "GET /BATCH/CMIP_Evr/MIBCTL/?command=notificationsAvailable&rootDN=o=Parlane, ou=lab\n",
                                   "GET /BATCH/CMIP_Evr/MIBCTL/?command=waitForNotifications&timeout=5&rootDN=o=Parlane, ou=lab\n",
                                   "GET /BATCH/CMIP_Evr/MIBCTL/?command=deleteEFD&supInst=efd-7&rootDN=o=Parlane, ou=lab\n",
                                   "GET /BATCH/CMIP_Evr/MIBCTL/?command=createEFD&supInst=sup 1&filter=(eventType=objectCreation)\n",
                                   "GET /BATCH/CMIP_Evr/MIBCTL/?command=deleteEFD&supInst=efd-8&rootDN=o=Parlane\n",
                               }));
}

TEST_F(CmipObjTest, EfdCreateFormsAndStates) {
  auto object = Object();
  EXPECT_EQ(RaisedBy([&] { object->NotificationsAvailable(); }), "EFD not yet created");
  EXPECT_EQ(RaisedBy([&] { object->WaitForNotifications(1); }), "EFD not yet created");
  proxy_.QueueBody("\n");
  // An empty reply to createEFD raises and leaves the object without an EFD, so the next create is
  // allowed.
  EXPECT_EQ(RaisedBy([&] { object->CreateEFD(nullptr, nullptr); }), "Unable to create EFD");
  proxy_.QueueBody("efd-9\n");  // no "#": the whole line names the EFD, the root DN is empty
  object->CreateEFD(nullptr, "(x)");
  EXPECT_EQ(RaisedBy([&] { object->CreateEFD(nullptr, nullptr); }), "EFD created already");
  proxy_.QueueBody("\n");
  EXPECT_EQ(object->NotificationsAvailable(), -1);  // a reply without a number
  proxy_.QueueBody("\n");
  object->DeleteEFD();
  EXPECT_EQ(proxy_.Requests(), (std::vector<std::string>{
                                   "GET /BATCH/CMIP_Evr/MIBCTL/?command=createEFD\n",
                                   "GET /BATCH/CMIP_Evr/MIBCTL/?command=createEFD&filter=(x)\n",
                                   "GET /BATCH/CMIP_Evr/MIBCTL/?command=notificationsAvailable&rootDN=\n",
                                   "GET /BATCH/CMIP_Evr/MIBCTL/?command=deleteEFD&supInst=efd-9&rootDN=\n",
                               }));
}

TEST_F(CmipObjTest, EfdChecksComeInTheirOrder) {
  // CreateEFD and NotificationsAvailable look at the EFD first, WaitForNotifications at the proxy.
  CMIPObj object("MIBCTL");
  EXPECT_EQ(RaisedBy([&] { object.NotificationsAvailable(); }), "EFD not yet created");
  // WaitForNotifications raises the proxy message before testing for an EFD.
  EXPECT_EQ(RaisedBy([&] { object.WaitForNotifications(1); }), kNoProxy);
  EXPECT_EQ(RaisedBy([&] { object.CreateEFD(nullptr, nullptr); }), kNoProxy);
}

TEST_F(CmipObjTest, ObjectsWithoutEfdSendNothingWhenDestroyed) {
  {
    auto object = Object();
    // Neither the object nor its clone has an EFD, so destroying both sends no request.
    std::unique_ptr<Information> copy(object->Clone());
  }
  EXPECT_TRUE(proxy_.Requests().empty());
}

TEST_F(CmipObjTest, CloneHasTheGatewayParametersAndProxyButNoEfd) {
  auto object = Object();
  object->SetDroplet("GW2");
  proxy_.QueueBody("efd-1#o=x\n");
  // The original holds an EFD, but the clone must not share it.
  object->CreateEFD(nullptr, nullptr);
  std::unique_ptr<Information> copy(object->Clone());
  auto* cmipCopy = dynamic_cast<CMIPObj*>(copy.get());
  ASSERT_NE(cmipCopy, nullptr);
  EXPECT_STREQ(cmipCopy->GetDroplet(), "GW2");
  // The clone's pairs equal the original's.
  EXPECT_EQ(PairsOf(*cmipCopy), PairsOf(*object));
  EXPECT_EQ(RaisedBy([&] { cmipCopy->NotificationsAvailable(); }), "EFD not yet created");
  proxy_.QueueBody("a\n1\n\n\n");
  cmipCopy->Get();
  EXPECT_EQ(proxy_.LastRequest().rfind("GET /BATCH/CMIP_Get/GW2/", 0), 0u);
  proxy_.QueueBody("\n");
  // The original's EFD is deleted with a reply queued for it, so its deleteEFD request is answered
  // from the queue.
  object->DeleteEFD();
}

}  // namespace
