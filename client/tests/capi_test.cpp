// The plain-function wrapper: wrong handles and kinds, many handles, the
// iterators, record handles of lists, the one-shot functions and the CMIP
// family, against the stand-in proxy. The handle table is process-wide, so
// each test deletes what it creates or ends with InfoTerm.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "StandInProxy.h"
#include "capi.h"

namespace {

// The text is copied into a std::string so that EXPECT_EQ compares contents, not pointers.
std::string LastError() { return InfoGetLastError(); }

class CapiTest : public testing::Test {
 protected:
  // A successful call does not clear the last error, so each test starts from an empty one.
  void SetUp() override { InfoClearError(); }
  // The handle table is process-wide, so dropping every handle here keeps tests from seeing each
  // other's objects.
  void TearDown() override { InfoTerm(); }

  // An SNMP handle for agent 127.0.0.2:161 that uses the stand-in proxy.
  char* Snmp() {
    // The agent address only appears in request paths. Every request goes to proxy_, so nothing is
    // sent to 127.0.0.2.
    char* handle = SNMPCreate("127.0.0.2", 161);
    InfoUseProxy(handle, "127.0.0.1", proxy_.Port());
    return handle;
  }

  char* Cmip() {
    char* handle = CMIPCreate("MIBCTL");
    InfoUseProxy(handle, "127.0.0.1", proxy_.Port());
    return handle;
  }

  StandInProxy proxy_;
};

// ------------------------------------------------------------ handles

TEST_F(CapiTest, WrongHandlesGiveTheirMessage) {
  char* snmp = Snmp();
  char* cmip = Cmip();
  // "\n\n" gives a walk with no records that still succeeds, so list is a valid handle of the list
  // kind for the rows below.
  proxy_.QueueBody("\n\n");
  char* list = SNMPWalk(snmp);
  ASSERT_NE(list, nullptr);
  struct Row {
    const char* why;
    std::function<bool()> failed;  // true when the call gave its error result
    std::string message;           // "" for calls that must succeed
  };
  // The name in brackets depends on the function family: snmpObj, cmipObj, object or infoObj. Rows
  // with "" are calls that must succeed on a handle of an accepted kind.
  const Row rows[] = {
      {"handle not in the table", [] { return SNMPGet("@0") == -1; }, "Wrong parameter [snmpObj]"},
      {"null handle", [] { return SNMPGet(nullptr) == -1; }, "Wrong parameter [snmpObj]"},
      {"no @", [] { return SNMPWalk("0x1234") == nullptr; }, "Wrong parameter [snmpObj]"},
      {"CMIP handle to SNMP", [&] { return SNMPGetNext(cmip) == -1; }, "Wrong parameter [snmpObj]"},
      {"SNMP handle to CMIP", [&] { return CMIPGet(snmp) == -1; }, "Wrong parameter [cmipObj]"},
      {"list handle to CMIP", [&] { return CMIPGetScoped(list) == nullptr; }, "Wrong parameter [cmipObj]"},
      {"list handle to Info", [&] { return InfoGetParameter(list, "a") == nullptr; }, "Wrong parameter [object]"},
      {"SNMP handle as list", [&] { return InfoNextRecord(snmp) == nullptr; }, "Wrong parameter [object]"},
      {"unknown handle to Info", [] { InfoAddParameter("@1", "a", "b"); return true; }, "Wrong parameter [object]"},
      {"null handle to delete", [] { InfoDeleteObject(nullptr); return true; }, "Wrong parameter [infoObj]"},
      {"no @ to delete", [] { InfoDeleteObject("abc"); return true; }, "Wrong parameter [infoObj]"},
      {"unknown handle to delete is ignored", [] { InfoDeleteObject("@0"); return false; }, ""},
      {"SNMP handle to Info", [&] { InfoAddParameter(snmp, "a", "1"); return false; }, ""},
      {"CMIP handle to Info", [&] { return InfoGetParameter(cmip, "missing") != nullptr; }, ""},
      {"CMIP handle to CMIP", [&] { return CMIPGetObjectClass(cmip) != nullptr; }, ""},
  };
  // The error is cleared before each row, because a message left by an earlier row would otherwise
  // be read as this row's.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    InfoClearError();
    // failed() must be true exactly when a message is expected. Void calls encode this by
    // returning true for error rows and false for success rows.
    EXPECT_EQ(row.failed(), !row.message.empty());
    EXPECT_EQ(LastError(), row.message);
  }
}

TEST_F(CapiTest, HandlesNameTheObjectAddress) {
  char* handle = SNMPCreate("agent", 161);
  ASSERT_NE(handle, nullptr);
  void* address = nullptr;
  // The address is parsed with %p and printed again. An equal string shows the handle is "@" plus
  // the printed address, with nothing else in it.
  ASSERT_EQ(std::sscanf(handle, "@%p", &address), 1);
  char expected[32];
  std::snprintf(expected, sizeof expected, "@%p", address);
  EXPECT_STREQ(handle, expected);
}

TEST_F(CapiTest, MoreThan256HandlesStayValid) {
  std::vector<std::string> handles;
  // The 600 handles alternate between SNMP and CMIP objects, past 256. Each stores its own index
  // as "n", so a handle that resolved to the wrong object would show a wrong value.
  for (int i = 0; i < 600; ++i) {
    char* handle = (i % 2 == 0) ? SNMPCreate("agent", 161) : CMIPCreate("MIBCTL");
    ASSERT_NE(handle, nullptr);
    InfoAddParameter(handle, "n", std::to_string(i).c_str());
    handles.push_back(handle);
  }
  // The set removes duplicates, so equal sizes mean every handle text is distinct.
  EXPECT_EQ(std::set<std::string>(handles.begin(), handles.end()).size(), handles.size());
  for (int i = 0; i < 600; ++i) {
    char* value = InfoGetParameter(handles[i].c_str(), "n");
    ASSERT_NE(value, nullptr) << i;
    EXPECT_EQ(std::string(value), std::to_string(i));
  }
  for (const std::string& handle : handles) InfoDeleteObject(handle.c_str());
  EXPECT_EQ(LastError(), "");
  // After deletion, an old handle is rejected with the Info family's message instead of reaching a
  // freed object.
  EXPECT_EQ(InfoGetParameter(handles[0].c_str(), "n"), nullptr);
  EXPECT_EQ(LastError(), "Wrong parameter [object]");
}

TEST_F(CapiTest, HandlesCreatedInSeveralThreadsAllStayValid) {
  std::vector<std::vector<std::string>> kept(4);
  std::vector<std::thread> threads;
  // Each of 4 threads creates 300 handles and deletes every third one (i % 3 == 0), which keeps
  // 200 per thread and 800 in all. Deleting while other threads create also exercises the table's
  // locking.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &kept] {
      for (int i = 0; i < 300; ++i) {
        std::string handle = SNMPCreate("agent", 161);
        if (i % 3 == 0) {
          InfoDeleteObject(handle.c_str());
        } else {
          kept[t].push_back(handle);
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const auto& handles : kept) {
    for (const std::string& handle : handles) {
      InfoClearError();
      InfoAddParameter(handle.c_str(), "a", "1");
      // ASSERT stops at the first kept handle that is rejected, and the streamed handle names it.
      ASSERT_EQ(LastError(), "") << handle;
    }
  }
}

TEST_F(CapiTest, TermInvalidatesEveryHandle) {
  std::string handle = SNMPCreate("agent", 161);
  // InfoTerm empties the table, so the saved handle text no longer resolves.
  InfoTerm();
  EXPECT_EQ(SNMPGet(handle.c_str()), -1);
  EXPECT_EQ(LastError(), "Wrong parameter [snmpObj]");
  InfoInit();
  InfoInit();  // a second call keeps the table
  char* fresh = SNMPCreate("agent", 161);
  InfoAddParameter(fresh, "a", "1");
  // A third InfoInit shows again that a repeated call leaves existing handles working.
  InfoInit();
  EXPECT_STREQ(InfoGetParameter(fresh, "a"), "1");
}

// ------------------------------------------------------------ iteration

TEST_F(CapiTest, ParameterIteratorEndsWithNullsAndRestarts) {
  char* handle = SNMPCreate("agent", 161);
  InfoAddParameter(handle, "x", "1");
  InfoAddParameter(handle, "y", "2");
  InfoAddParameter(handle, "z", "3");
  std::vector<std::pair<std::string, std::string>> seen;
  char* name = nullptr;
  char* value = nullptr;
  // The iterator yields parameters in the order they were added.
  for (int i = 0; i < 3; ++i) {
    InfoNextParameter(handle, &name, &value);
    ASSERT_NE(name, nullptr);
    seen.emplace_back(name, value);
  }
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::string>>{{"x", "1"}, {"y", "2"}, {"z", "3"}}));
  // Both outputs are set to non-null values first, so the test shows that the call writes nulls at
  // the end instead of leaving them unchanged.
  name = value = reinterpret_cast<char*>(1);
  InfoNextParameter(handle, &name, &value);
  EXPECT_EQ(name, nullptr);
  EXPECT_EQ(value, nullptr);
  InfoResetIterator(handle);
  InfoNextParameter(handle, &name, &value);
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "x");
  // Removing the parameters does not reset the cursor, which now points past the empty list.
  InfoRemoveAllParameters(handle);
  InfoNextParameter(handle, &name, &value);  // cursor beyond the (now empty) list
  EXPECT_EQ(name, nullptr);
  EXPECT_EQ(LastError(), "");
}

TEST_F(CapiTest, RecordHandlesOfAWalk) {
  char* snmp = Snmp();
  // The body holds two records of two name/value line pairs each, separated by an empty line, with
  // a final empty line ending the list.
  proxy_.QueueBody("type\nOCTET STRING\nsysDescr.0\nLinux\n\ntype\nTimeTicks\nsysUpTime.0\n0:00:01.00\n\n\n");
  char* list = SNMPWalk(snmp);
  ASSERT_NE(list, nullptr);
  // Record handles are copied into strings so they can be compared and used after later calls.
  std::string first = InfoNextRecord(list);
  std::string second = InfoNextRecord(list);
  // A third call past the two records gives null.
  EXPECT_EQ(InfoNextRecord(list), nullptr);
  EXPECT_STREQ(InfoGetParameter(first.c_str(), "sysDescr.0"), "Linux");
  EXPECT_STREQ(InfoGetParameter(second.c_str(), "type"), "TimeTicks");
  InfoDeleteObject(first.c_str());  // not owning: the list keeps its record
  // The list handle text is copied before deletion, because the returned text may not outlive its
  // handle.
  std::string listHandle = list;
  InfoDeleteObject(listHandle.c_str());
  EXPECT_EQ(LastError(), "");
  // The list took its records with it, and their handles are gone too.
  EXPECT_EQ(InfoGetParameter(second.c_str(), "type"), nullptr);
  EXPECT_EQ(LastError(), "Wrong parameter [object]");
  // The deleted list handle is no longer recognised, so no record comes back.
  EXPECT_EQ(InfoNextRecord(listHandle.c_str()), nullptr);
}

// ------------------------------------------------------------ SNMP objects

TEST_F(CapiTest, SnmpOperationsReportErrorsAndKeepTheLastOne) {
  char* snmp = Snmp();
  InfoAddParameter(snmp, "community", "public");
  InfoAddParameter(snmp, "sysDescr.0", nullptr);
  // A body that opens with two empty lines carries an error word on its next line, and that word
  // becomes the last error.
  proxy_.QueueBody("\n\nnoSuchName\n\n");
  EXPECT_EQ(SNMPGet(snmp), -1);
  EXPECT_EQ(LastError(), "noSuchName");
  proxy_.QueueBody("sysDescr.0\nLinux\n\n\n");
  EXPECT_EQ(SNMPGet(snmp), 0);
  EXPECT_EQ(LastError(), "noSuchName");  // successful calls do not clear it
  EXPECT_STREQ(InfoGetParameter(snmp, "sysDescr.0"), "Linux");
  // After clearing, InfoClearError returns the now empty error text.
  EXPECT_STREQ(InfoClearError(), "");
  proxy_.QueueBody("sysContact.0\nme\n\n\n");
  InfoAddParameter(snmp, "sysContact.0", "me");
  EXPECT_EQ(SNMPSet(snmp), 0);
  proxy_.QueueBody("sysName.0\nagent-a\n\n\n");
  EXPECT_EQ(SNMPGetNext(snmp), 0);
  EXPECT_STREQ(InfoGetParameter(snmp, "sysName.0"), "agent-a");
  // The new agent is checked through the walk's path; rfind(..., 0) == 0 tests that the request
  // starts with that prefix.
  SNMPSetAgent(snmp, "127.0.0.9", 160);
  proxy_.QueueBody("\n\n");
  char* list = SNMPWalk(snmp);
  EXPECT_NE(list, nullptr);
  EXPECT_EQ(proxy_.LastRequest().rfind("GET /BATCH/SNMP_Walk/127.0.0.9/", 0), 0u);
}

TEST_F(CapiTest, TextsOfAHandleStayValidUntilItIsDeleted) {
  char* snmp = Snmp();
  // Single-line bodies come back without their "\n". Both texts are read only after the second
  // call, so the first must still be valid then.
  proxy_.QueueBody("first\n");
  char* one = SNMPAttrInfo(snmp, "sysDescr");
  proxy_.QueueBody("second\n");
  char* two = SNMPOIDMap(snmp, "sysName");
  EXPECT_STREQ(one, "first");
  EXPECT_STREQ(two, "second");
  EXPECT_EQ(proxy_.Requests(), (std::vector<std::string>{"GET /BATCH/SNMP_Attr_Info/sysDescr\n", "GET /BATCH/SNMP_OID_Map/sysName\n"}));
  proxy_.QueueBody("\n");
  // An empty body gives null without setting an error.
  EXPECT_EQ(SNMPOIDMap(snmp, "x"), nullptr);
  EXPECT_EQ(LastError(), "");
}

TEST_F(CapiTest, TheProxysSentenceAboutAnErrorComesWithIt) {
  char* snmp = Snmp();
  InfoAddParameter(snmp, "sysDescrx.0", nullptr);
  // The line after the error word is kept as the detail sentence.
  proxy_.QueueBody("\n\nerrorOnSend\nUnknown object identifier 'sysDescrx.0'\n");
  EXPECT_EQ(SNMPGet(snmp), -1);
  EXPECT_EQ(LastError(), "errorOnSend");  // the word stays what callers compare
  EXPECT_STREQ(InfoGetLastErrorDetail(), "Unknown object identifier 'sysDescrx.0'");
  // An error without a sentence, or of the wrapper itself, leaves none behind.
  proxy_.QueueBody("\n\nnoSuchName\n\n");
  EXPECT_EQ(SNMPGet(snmp), -1);
  EXPECT_STREQ(InfoGetLastErrorDetail(), "");
  // A detail line is found even after an empty line that follows the error word.
  proxy_.QueueBody("\n\ngenErr\n\ncause\n");
  EXPECT_EQ(SNMPGetNext(snmp), -1);
  EXPECT_STREQ(InfoGetLastErrorDetail(), "cause");
  EXPECT_EQ(SNMPGet("@0"), -1);
  EXPECT_EQ(LastError(), "Wrong parameter [snmpObj]");
  EXPECT_STREQ(InfoGetLastErrorDetail(), "");
  // The one-shot functions keep it after their object is gone; clearing empties it.
  proxy_.QueueBody("\n\nnoResponse\nNo response from 127.0.0.2:161 within 10 s\n");
  // The one-shot function takes the proxy address directly and creates no handle, yet the error
  // and its detail stay readable after it returns.
  EXPECT_EQ(SNMPGetValue("127.0.0.1", proxy_.Port(), "127.0.0.2", 161, "public", "sysName.0"), nullptr);
  EXPECT_EQ(LastError(), "noResponse");
  EXPECT_STREQ(InfoGetLastErrorDetail(), "No response from 127.0.0.2:161 within 10 s");
  InfoClearError();
  EXPECT_STREQ(InfoGetLastErrorDetail(), "");
}

// ------------------------------------------------------------ one-shot functions

TEST_F(CapiTest, GetValueThroughTheProxy) {
  proxy_.QueueBody("sysName.0\nagent-a\n\n\n");
  char* value = SNMPGetValue("127.0.0.1", proxy_.Port(), "127.0.0.2", 161, "public", "sysName.0");
  ASSERT_NE(value, nullptr);
  EXPECT_STREQ(value, "agent-a");
  // The exact line pins the parameter order and the default responseTimeout of 10 that the
  // one-shot function sends.
  EXPECT_EQ(proxy_.LastRequest(), "GET /BATCH/SNMP_Get/127.0.0.2/agentPort=161&sysName.0=&community=public&responseTimeout=10\n");
}

TEST_F(CapiTest, GetValueOfANumericOidTheProxyNamesSymbolically) {
  proxy_.QueueBody("sysName.0\nagent-a\n\n\n");
  char* value = SNMPGetValue("127.0.0.1", proxy_.Port(), "127.0.0.2", 161, "public", "1.3.6.1.2.1.1.5.0");
  ASSERT_NE(value, nullptr);
  EXPECT_STREQ(value, "agent-a");
  EXPECT_EQ(proxy_.LastRequest(),
            "GET /BATCH/SNMP_Get/127.0.0.2/1.3.6.1.2.1.1.5.0=&agentPort=161&community=public&responseTimeout=10\n");
}

TEST_F(CapiTest, GetValueFailures) {
  // Connecting to a bound port that is not listening is refused, which produces the connection
  // message.
  RefusingPort refusing;
  EXPECT_EQ(SNMPGetValue("127.0.0.1", refusing.Port(), "127.0.0.2", 161, "public", "sysName.0"), nullptr);
  EXPECT_EQ(LastError(), "Unable to connect to Proxy");
  // An error line lives in the temporary object's connection; it is copied first.
  proxy_.QueueBody("\n\nnoResponse\n");
  EXPECT_EQ(SNMPGetValue("127.0.0.1", proxy_.Port(), "127.0.0.2", 161, "public", "sysName.0"), nullptr);
  EXPECT_EQ(LastError(), "noResponse");
  // A 1500-character error word is kept only up to its first 511 characters.
  const std::string longError(1500, 'e');
  proxy_.QueueBody("\n\n" + longError + "\n");
  EXPECT_EQ(SNMPGetValue("127.0.0.1", proxy_.Port(), "127.0.0.2", 161, "public", "sysName.0"), nullptr);
  EXPECT_EQ(LastError(), longError.substr(0, 511));
}

TEST_F(CapiTest, LongValuesAreCutToTheBuffers) {
  // The value is cut to 4095 characters and the name to 511.
  const std::string longValue(5000, 'v');
  const std::string longName(700, 'n');
  proxy_.QueueBody("sysDescr.0\n" + longValue + "\n\n\n");
  EXPECT_EQ(std::string(SNMPGetValue("127.0.0.1", proxy_.Port(), "a", 161, "public", "sysDescr.0")), longValue.substr(0, 4095));
  proxy_.QueueBody(longName + "\n" + longValue + "\n\n\n");
  char* name = nullptr;
  char* value = SNMPGetNextValue("127.0.0.1", proxy_.Port(), "a", 161, "public", "sysDescr", &name);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(std::string(value), longValue.substr(0, 4095));
  EXPECT_EQ(std::string(name), longName.substr(0, 511));
}

TEST_F(CapiTest, GetNextValueGivesNameAndValue) {
  proxy_.QueueBody("sysObjectID.0\n1.3.6.1.4.1.8072.3.2.10\n\n\n");
  char* name = nullptr;
  char* value = SNMPGetNextValue("127.0.0.1", proxy_.Port(), "127.0.0.2", 161, "public", "sysDescr.0", &name);
  ASSERT_NE(value, nullptr);
  EXPECT_STREQ(value, "1.3.6.1.4.1.8072.3.2.10");
  EXPECT_STREQ(name, "sysObjectID.0");
  EXPECT_EQ(proxy_.LastRequest(), "GET /BATCH/SNMP_GetNext/127.0.0.2/agentPort=161&community=public&sysDescr.0=&responseTimeout=10\n");
}

TEST_F(CapiTest, MapOid) {
  proxy_.QueueBody("1.3.6.1.2.1.1.1\n");
  EXPECT_STREQ(SNMPMapOID("127.0.0.1", proxy_.Port(), "sysDescr"), "1.3.6.1.2.1.1.1");
  EXPECT_EQ(proxy_.LastRequest(), "GET /BATCH/SNMP_OID_Map/sysDescr\n");
  proxy_.QueueBody("\n");
  EXPECT_STREQ(SNMPMapOID("127.0.0.1", proxy_.Port(), "unknown"), "");
  // A null name is rejected with "Input Missing", while an empty reply earlier gave "" and not
  // null.
  EXPECT_EQ(SNMPMapOID("127.0.0.1", proxy_.Port(), nullptr), nullptr);
  EXPECT_EQ(LastError(), "Input Missing");
}

// ------------------------------------------------------------ CMIP objects

TEST_F(CapiTest, CmipFamily) {
  char* cmip = Cmip();
  CMIPSetObjectClass(cmip, "system");
  CMIPSetObjectInstance(cmip, "systemId=a");
  EXPECT_STREQ(CMIPGetObjectClass(cmip), "system");
  EXPECT_STREQ(CMIPGetObjectInstance(cmip), "systemId=a");
  // SetDroplet returns the new gateway name, and later CMIP paths use it, as the deleteEFD line
  // below shows.
  EXPECT_STREQ(CMIPSetDroplet(cmip, "GW2"), "GW2");

  proxy_.QueueBody("objectInstance\nsystemId=a\n\nobjectInstance\nsystemId=a/logId=1\n\n\n");
  char* list = CMIPGetScoped(cmip);
  ASSERT_NE(list, nullptr);
  EXPECT_STREQ(InfoGetParameter(InfoNextRecord(list), "objectInstance"), "systemId=a");
  // GetScoped without a scope stores the default "(individualLevels 1)" on the object.
  EXPECT_STREQ(InfoGetParameter(cmip, "scope"), "(individualLevels 1)");

  proxy_.QueueBody("actionReply\nok\n\n\n");
  EXPECT_EQ(CMIPAction(cmip, 1), 0);
  // Passing 1 sends confirmedRequest=1 for that request only; it is not left on the object
  // afterwards.
  EXPECT_NE(proxy_.LastRequest().find("confirmedRequest=1"), std::string::npos);
  EXPECT_EQ(InfoGetParameter(cmip, "confirmedRequest"), nullptr);

  CMIPSetObjectClass(cmip, "system");
  proxy_.QueueBody("action\nreset\n\n\n");
  char* actionsHandle = CMIPGetActions(cmip);
  ASSERT_NE(actionsHandle, nullptr);
  const std::string actions = actionsHandle;  // the handle text dies with the handle
  EXPECT_STREQ(InfoGetParameter(actions.c_str(), "action"), "reset");
  InfoDeleteObject(actions.c_str());  // owning: the record goes with it
  EXPECT_EQ(InfoGetParameter(actions.c_str(), "action"), nullptr);
  // Reading the deleted handle set an error, which is cleared here so it does not mix with later
  // checks.
  InfoClearError();

  // The text before "#" names the EFD and the text after it is the root DN, as the deleteEFD
  // request below shows with supInst=efd-1 and rootDN=o=x.
  proxy_.QueueBody("efd-1#o=x\n");
  EXPECT_EQ(CMIPCreateEFD(cmip, nullptr, nullptr), 0);
  // The second create fails at once and consumes no queued reply.
  EXPECT_EQ(CMIPCreateEFD(cmip, nullptr, nullptr), -1);
  EXPECT_EQ(LastError(), "EFD created already");
  proxy_.QueueBody("4\n");
  // The one-line reply "4" is returned as the count.
  EXPECT_EQ(CMIPNotificationsAvailable(cmip), 4);
  proxy_.QueueBody("eventType\nx\n\n\n");
  char* notification = CMIPWaitForNotifications(cmip, 1);
  ASSERT_NE(notification, nullptr);
  EXPECT_STREQ(InfoGetParameter(notification, "eventType"), "x");
  proxy_.QueueBody("\n");
  CMIPDeleteEFD(cmip);
  EXPECT_EQ(proxy_.LastRequest(), "GET /BATCH/CMIP_Evr/GW2/?command=deleteEFD&supInst=efd-1&rootDN=o=x\n");
  EXPECT_EQ(CMIPNotificationsAvailable(cmip), -1);
  EXPECT_EQ(LastError(), "EFD not yet created");

  proxy_.QueueBody("meta\n");
  EXPECT_STREQ(CMIPASNMetadata(cmip, "system"), "meta");
  proxy_.QueueBody("2.9.3\n");
  EXPECT_STREQ(CMIPOIDMapping(cmip, "system"), "2.9.3");
  // Two records in reply to a single-response Get make it fail with the single-response message.
  proxy_.QueueBody("a\n1\n\nb\n2\n\n\n");
  EXPECT_EQ(CMIPGet(cmip), -1);
  EXPECT_EQ(LastError(), "Internal error: supposed to receive a single response");
}

}  // namespace
