// ProxyConnection against the stand-in proxy: request lines byte for byte,
// credentials, status lines and headers, the three reply readers, the
// proxy's error line and the sentence after it, interruption, and connection
// errors.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "Information.h"
#include "ProxyConnection.h"
#include "StandInProxy.h"
#include "TestRecords.h"

namespace {

const char* const kNotServed = "Proxy unable to serve request (Droplet missing ?)";

class ConnectionTest : public testing::Test {
 protected:
  StandInProxy proxy_;
  ProxyConnection connection_{"127.0.0.1", proxy_.Port()};
};

// ------------------------------------------------------------ RequestRecords

struct RecordsCase {
  const char* why;
  std::string body;
  std::vector<Pairs> records;
  std::optional<std::string> error;
  std::optional<std::string> detail = {};  // the sentence after the error line
};

const std::string k600(600, 'e');

const RecordsCase kRecordsCases[] = {
    {"one record, two pairs", "name1\nvalue1\nname2\nvalue2\n\n\n", {{{"name1", "value1"}, {"name2", "value2"}}}, {}},
    {"no records", "\n\n", {}, {}},
    {"two records", "name1\nvalue1\n\nname1\nvalue2\n\n\n", {{{"name1", "value1"}}, {{"name1", "value2"}}}, {}},
    {"stream ends at once", "", {}, {}},
    {"stream ends after a pair", "n\nv\n", {{{"n", "v"}}}, {}},
    {"a pending name takes the next non-empty line", "n\n\nv\n\n\n", {{{"n", "v"}}}, {}},
    {"walk records",
     "type\nOCTET STRING\nsysDescr.0\nLinux\n\ntype\nTimeTicks\nsysUpTime.0\n1 day, 0:00:00.00\n\n\n",
     {{{"type", "OCTET STRING"}, {"sysDescr.0", "Linux"}}, {{"type", "TimeTicks"}, {"sysUpTime.0", "1 day, 0:00:00.00"}}},
     {}},
    {"an empty value arrives as two quotes", "n\n\"\"\n\n\n", {{{"n", "\"\""}}}, {}},
    {"carriage returns are kept", "n\r\nv\r\n\n\n", {{{"n\r", "v\r"}}}, {}},
    {"only the line right after the end counts", "n1\nv1\n\n\n\nlate\n", {{{"n1", "v1"}}}, {}},
    {"a long value is kept whole", "n\n" + std::string(3000, 'x') + "\n\n\n", {{{"n", std::string(3000, 'x')}}}, {}},
    // Rows that raise: the line after the two empty lines is the error text.
    {"error after records", "n1\nv1\n\n\nnoSuchName\n", {}, "noSuchName"},
    {"SNMP error of a get", "\n\nnoSuchName\n\n", {}, "noSuchName"},
    {"proxy error", "\n\nProxy Configuration Error\n", {}, "Proxy Configuration Error"},
    {"an error line is cut to 511 characters", "\n\n" + k600 + "\n", {}, k600.substr(0, 511)},
    // The sentence naming the cause: the first non-empty line after the error line.
    {"unknown name", "\n\nerrorOnSend\nUnknown object identifier 'sysDescrx.0'\n", {}, "errorOnSend",
     "Unknown object identifier 'sysDescrx.0'"},
    {"time-out", "\n\nnoResponse\nNo response from 127.0.0.9:161 within 10 s\n", {}, "noResponse",
     "No response from 127.0.0.9:161 within 10 s"},
    {"set that cannot be built", "\n\nError building the SNMP Set\n'banana' is not a 32-bit integer\n", {},
     "Error building the SNMP Set", "'banana' is not a 32-bit integer"},
    {"get error: word, empty line, sentence", "\n\nnoSuchName\n\nNo such variable at the agent: sysDescr.5\n", {},
     "noSuchName", "No such variable at the agent: sysDescr.5"},
    {"a sentence without its line end", "\n\nnoResponse\nNo response", {}, "noResponse", "No response"},
    {"empty lines before it", "\n\ngenErr\n\n\n\nlate\nlater\n", {}, "genErr", "late"},
    {"error after records, with a sentence", "n1\nv1\n\n\nnoSuchName\n\ncause\n", {}, "noSuchName", "cause"},
};

TEST_F(ConnectionTest, RequestRecordsReadsTheReply) {
  for (const RecordsCase& c : kRecordsCases) {
    SCOPED_TRACE(c.why);
    proxy_.QueueBody(c.body);
    Information info;
    info.AddParameter("sysDescr.0", nullptr, true);
    Information** list = nullptr;
    std::optional<std::string> error = RaisedBy([&] { list = connection_.RequestRecords("SNMP_Get", "agent", &info); });
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(TakeList(list), c.records);
    const char* detail = connection_.GetErrorDetail();
    EXPECT_EQ(detail != nullptr ? std::optional<std::string>(detail) : std::nullopt, c.detail);
    EXPECT_EQ(proxy_.LastRequest(), "GET /BATCH/SNMP_Get/agent/sysDescr.0=&responseTimeout=10\n");
  }
}

TEST_F(ConnectionTest, TheSentenceIsClearedAtTheNextRequest) {
  proxy_.QueueBody("\n\nnoResponse\nNo response from 127.0.0.9:161 within 10 s\n");
  proxy_.QueueBody("\nerr\ncause of err\n");
  proxy_.QueueBody("a\n1\n\n\n");
  Information info;
  EXPECT_EQ(RaisedBy([&] { TakeList(connection_.RequestRecords("SNMP_Get", "agent", &info)); }), "noResponse");
  EXPECT_STREQ(connection_.GetErrorDetail(), "No response from 127.0.0.9:161 within 10 s");
  // The line services read it the same way.
  EXPECT_EQ(RaisedBy([&] { connection_.RequestLine("SNMP_OID_Map", "", "x"); }), "err");
  EXPECT_STREQ(connection_.GetErrorDetail(), "cause of err");
  TakeList(connection_.RequestRecords("SNMP_Get", "agent", &info));
  EXPECT_EQ(connection_.GetErrorDetail(), nullptr);
}

TEST_F(ConnectionTest, RequestReplyKeepsTheOrderOfRecordsAndPairs) {
  // Names out of alphabetical and hash order, and one name twice.
  proxy_.QueueBody("z\n1\na\n2\nz\n3\n\nm\n4\n\n\n");
  std::vector<ReplyRecord> reply = connection_.RequestReply("SNMP_Get", "agent", "q");
  EXPECT_EQ(proxy_.LastRequest(), "GET /BATCH/SNMP_Get/agent/q\n");
  EXPECT_EQ(reply, (std::vector<ReplyRecord>{{{"z", "1"}, {"a", "2"}, {"z", "3"}}, {{"m", "4"}}}));
}

TEST_F(ConnectionTest, RequestRecordsWithoutTargetUsesTwoSegments) {
  proxy_.QueueBody("\n\n");
  Information info;
  TakeList(connection_.RequestRecords("SNMP_Walk", "", &info));
  proxy_.QueueBody("\n\n");
  TakeList(connection_.RequestRecords("SNMP_Walk", nullptr, &info));
  EXPECT_EQ(proxy_.Requests(), (std::vector<std::string>{"GET /BATCH/SNMP_Walk/&responseTimeout=10\n",
                                                         "GET /BATCH/SNMP_Walk/&responseTimeout=10\n"}));
}

// ------------------------------------------------------------ status line and header

struct StatusCase {
  std::string head;
  std::optional<std::string> error;
};

const StatusCase kStatusCases[] = {
    {"HTTP/1.0 200 OK\r\n\r\n", {}},
    {"HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nServer: x\r\n\r\n", {}},
    {"HTTP/1.0 200 Document follows\nContent-Type: application/x-www-form-urlencoded\n\n", {}},
    {"XYZ 200\n\n", {}},  // the word before the blank is not checked
    {"HTTP/1.0 403 Forbidden\r\n\r\n", "Access Denied"},
    {"HTTP/1.0 401 Unauthorized to access the document\nServer: Orv Parlane\nContent-Type: text/html\n\n",
     "Proxy authorization required"},
    {"HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"Parlane\"\r\n\r\n", "Proxy authorization required"},
    {"HTTP/1.0 404 Not Found\r\n\r\n", kNotServed},
    {"HTTP/1.0 500 Internal Error\n\n", kNotServed},
    {"HTTP/1.0 2000 OK\n\n", kNotServed},
    {"garbage\n\n", kNotServed},  // no blank, no status
    {"", kNotServed},             // closed before a status line
};

TEST_F(ConnectionTest, StatusLineAndHeader) {
  for (const StatusCase& c : kStatusCases) {
    SCOPED_TRACE(c.head);
    proxy_.QueueReply(c.head + "a\n1\n\n\n");
    Information info;
    Information** list = nullptr;
    EXPECT_EQ(RaisedBy([&] { list = connection_.RequestRecords("SNMP_Get", "agent", &info); }), c.error);
    if (!c.error) {
      EXPECT_EQ(TakeList(list), (std::vector<Pairs>{{{"a", "1"}}}));
    }
  }
}

// ------------------------------------------------------------ RequestLine and RequestRecord

struct LineCase {
  std::string body;
  std::optional<std::string> line;
  std::optional<std::string> error;
};

const LineCase kLineCases[] = {
    {"42\n", "42", {}},
    {"v\n\n", "v", {}},
    {"4 with words\n", "4 with words", {}},
    {"\n", {}, {}},
    {"", {}, {}},
    {"\n\nnot read\n", {}, {}},  // first line empty, second empty: nothing more is read
    {"a\nerr\n", {}, "err"},
    {"\nerr\n", {}, "err"},
};

TEST_F(ConnectionTest, RequestLineReadsOneLineAndAnErrorLine) {
  for (const LineCase& c : kLineCases) {
    SCOPED_TRACE(c.body);
    proxy_.QueueBody(c.body);
    std::unique_ptr<char[]> line;
    EXPECT_EQ(RaisedBy([&] { line.reset(connection_.RequestLine("SNMP_OID_Map", "", "sysDescr")); }), c.error);
    EXPECT_EQ(line ? std::optional<std::string>(line.get()) : std::nullopt, c.line);
  }
}

struct RecordCase {
  std::string body;
  std::optional<Pairs> record;
  std::optional<std::string> error;
};

const RecordCase kRecordCases[] = {
    {"a\n1\n\nb\n2\n\n\n", Pairs{{"a", "1"}, {"b", "2"}}, {}},  // one empty line does not split
    {"a\n1\n", Pairs{{"a", "1"}}, {}},
    {"\n\n", {}, {}},
    {"", {}, {}},
    {"a\n1\n\n\nerr\n", {}, "err"},
};

TEST_F(ConnectionTest, RequestRecordPutsAllPairsInOneRecord) {
  for (const RecordCase& c : kRecordCases) {
    SCOPED_TRACE(c.body);
    proxy_.QueueBody(c.body);
    std::unique_ptr<Information> record;
    EXPECT_EQ(RaisedBy([&] { record.reset(connection_.RequestRecord("SNMP_Trap", "", "?command=x")); }), c.error);
    EXPECT_EQ(record ? std::optional<Pairs>(PairsOf(*record)) : std::nullopt, c.record);
  }
}

TEST_F(ConnectionTest, PreparedQueriesTravelAsGiven) {
  struct Row {
    bool record;
    const char* service;
    const char* target;
    const char* query;
    std::string line;
  };
  const Row rows[] = {
      {false, "SNMP_OID_Map", "", "sysDescr", "GET /BATCH/SNMP_OID_Map/sysDescr\n"},
      {false, "SNMP_OID_Map", nullptr, "q", "GET /BATCH/SNMP_OID_Map/q\n"},
      {false, "Binding_Vers", nullptr, "", "GET /BATCH/Binding_Vers/\n"},
      {false, "ASN_Metadata", "MIBCTL", "q x&%", "GET /BATCH/ASN_Metadata/MIBCTL/q x&%\n"},
      {true, "SNMP_Trap", "", "?command=waitForTraps", "GET /BATCH/SNMP_Trap//?command=waitForTraps\n"},
      {true, "SNMP_Trap", nullptr, "?c", "GET /BATCH/SNMP_Trap//?c\n"},
      {true, "Get_Actions", "MIBCTL", "system", "GET /BATCH/Get_Actions/MIBCTL/system\n"},
  };
  for (const Row& row : rows) {
    proxy_.QueueBody("\n\n");
    if (row.record) {
      delete connection_.RequestRecord(row.service, row.target, row.query);
    } else {
      delete[] connection_.RequestLine(row.service, row.target, row.query);
    }
    EXPECT_EQ(proxy_.LastRequest(), row.line);
  }
}

TEST_F(ConnectionTest, MissingPreparedQueryIsNotSent) {
  EXPECT_EQ(RaisedBy([&] { connection_.RequestLine("SNMP_OID_Map", "", nullptr); }), "Input Missing");
  EXPECT_EQ(RaisedBy([&] { connection_.RequestRecord("Get_Actions", "MIBCTL", nullptr); }), "Input Missing");
  EXPECT_TRUE(proxy_.Requests().empty());
}

// ------------------------------------------------------------ credentials

// The request bytes with credentials: HTTP/1.0 and one Authorization header
// ("operator:s3cret x" in Base64: the blank and any byte travel inside it).
const char* const kWithCredentials =
    "GET /BATCH/SNMP_Get/agent/sysDescr.0=&responseTimeout=10 HTTP/1.0\r\n"
    "Authorization: Basic b3BlcmF0b3I6czNjcmV0IHg=\r\n\r\n";

TEST_F(ConnectionTest, CredentialsTravelInAnAuthorizationHeader) {
  Information info;
  info.AddParameter("sysDescr.0", nullptr, true);
  connection_.SetCredentials("operator:s3cret x");
  proxy_.QueueBody("a\n1\n\n\n");
  TakeList(connection_.RequestRecords("SNMP_Get", "agent", &info));
  EXPECT_EQ(proxy_.LastRequest(), kWithCredentials);
  // The prepared forms carry them too, the two-slash path of RequestRecord included.
  proxy_.QueueBody("\n\n");
  delete connection_.RequestRecord("SNMP_Trap", "", "?command=waitForTraps");
  EXPECT_EQ(proxy_.LastRequest(),
            "GET /BATCH/SNMP_Trap//?command=waitForTraps HTTP/1.0\r\nAuthorization: Basic b3BlcmF0b3I6czNjcmV0IHg=\r\n\r\n");
  // Cleared, the request is the bare line again.
  connection_.SetCredentials("");
  proxy_.QueueBody("a\n1\n\n\n");
  TakeList(connection_.RequestRecords("SNMP_Get", "agent", &info));
  EXPECT_EQ(proxy_.LastRequest(), "GET /BATCH/SNMP_Get/agent/sysDescr.0=&responseTimeout=10\n");
}

TEST_F(ConnectionTest, CredentialsFromTheEnvironment) {
  Information info;
  info.AddParameter("sysDescr.0", nullptr, true);
  ASSERT_EQ(setenv("PARLANE_AUTH", "operator:s3cret x", 1), 0);
  proxy_.QueueBody("a\n1\n\n\n");
  TakeList(connection_.RequestRecords("SNMP_Get", "agent", &info));
  EXPECT_EQ(proxy_.LastRequest(), kWithCredentials);
  // Credentials set on the connection win over the environment.
  connection_.SetCredentials("a:b");
  proxy_.QueueBody("a\n1\n\n\n");
  TakeList(connection_.RequestRecords("SNMP_Get", "agent", &info));
  EXPECT_NE(proxy_.LastRequest().find("Authorization: Basic YTpi\r\n"), std::string::npos) << proxy_.LastRequest();
  connection_.SetCredentials(nullptr);
  // Empty means none.
  ASSERT_EQ(setenv("PARLANE_AUTH", "", 1), 0);
  proxy_.QueueBody("a\n1\n\n\n");
  TakeList(connection_.RequestRecords("SNMP_Get", "agent", &info));
  EXPECT_EQ(proxy_.LastRequest(), "GET /BATCH/SNMP_Get/agent/sysDescr.0=&responseTimeout=10\n");
  ASSERT_EQ(unsetenv("PARLANE_AUTH"), 0);
}

TEST_F(ConnectionTest, CredentialsWithoutColonAreNotSent) {
  Information info;
  connection_.SetCredentials("operator");
  EXPECT_EQ(RaisedBy([&] { connection_.RequestRecords("SNMP_Get", "agent", &info); }),
            "Credentials for the proxy must have the form user:password");
  EXPECT_TRUE(proxy_.Requests().empty());
}

// ------------------------------------------------------------ interruption

TEST_F(ConnectionTest, AnInterruptFlagStopsTheWaitForTheReply) {
  std::atomic<bool> stop{true};
  connection_.SetInterruptFlag(&stop);
  proxy_.QueueSilence();  // the proxy would never answer
  EXPECT_EQ(RaisedBy([&] { connection_.RequestLine("SNMP_Trap", "", "?command=waitForTraps"); }), "Interrupted");
  // Cleared, the next request goes through.
  stop = false;
  proxy_.QueueBody("7\n");
  std::unique_ptr<char[]> line(connection_.RequestLine("SNMP_Trap", "", "?command=trapsAvailable"));
  EXPECT_STREQ(line.get(), "7");
  EXPECT_EQ(proxy_.Requests().size(), 2u);
}

// ------------------------------------------------------------ connecting

TEST_F(ConnectionTest, EveryRequestHasItsOwnConnection) {
  proxy_.QueueBody("1\n");
  proxy_.QueueBody("2\n");
  std::unique_ptr<char[]> first(connection_.RequestLine("Binding_Vers", nullptr, ""));
  std::unique_ptr<char[]> second(connection_.RequestLine("Binding_Vers", nullptr, ""));
  EXPECT_STREQ(first.get(), "1");
  EXPECT_STREQ(second.get(), "2");
  EXPECT_EQ(proxy_.Requests().size(), 2u);
}

TEST(Connection, HostAndPortForms) {
  StandInProxy proxy;
  struct Row {
    const char* host;
    int port;
  };
  // No host means 0.0.0.0, which reaches the local host; only the low 16 bits
  // of the port count.
  const Row rows[] = {{"127.0.0.1", proxy.Port()}, {"", proxy.Port()}, {nullptr, proxy.Port()},
                      {"localhost", proxy.Port()}, {"127.0.0.1", proxy.Port() + 65536}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.host != nullptr ? row.host : "<null>");
    proxy.QueueBody("ok\n");
    ProxyConnection connection(row.host, row.port);
    std::unique_ptr<char[]> line(connection.RequestLine("Binding_Vers", nullptr, ""));
    EXPECT_STREQ(line.get(), "ok");
  }
}

TEST(Connection, FailuresToConnect) {
  RefusingPort refusing;
  ProxyConnection refused("127.0.0.1", refusing.Port());
  EXPECT_EQ(RaisedBy([&] { refused.RequestLine("Binding_Vers", nullptr, ""); }), "Unable to connect to Proxy");
  // Empty labels make the resolver fail without asking any name server.
  ProxyConnection unknown("a..b", 1998);
  EXPECT_EQ(RaisedBy([&] { unknown.RequestLine("Binding_Vers", nullptr, ""); }), "Unable to find specified host");
}

TEST(Connection, SendLineNeedsAnOpenSocket) {
  ProxyConnection connection("127.0.0.1", 1998);
  EXPECT_EQ(RaisedBy([&] { connection.SendLine("text"); }), "Socket is not connected");
}

}  // namespace
