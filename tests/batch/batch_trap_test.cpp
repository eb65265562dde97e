// The services the client library calls besides the variable requests:
// the trap listener (SNMP_Trap) fed by net-snmp's snmptrap and snmpinform,
// versions 1 and 2c (and dropped once its client has gone), the OID map,
// attribute information and the binding version, all through SNMPObj and
// Information against the real proxy.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "SNMPObj.h"
#include "batch_support.h"
#include "testkit_asn1.h"

namespace {

using namespace std::chrono_literals;
using batchtest::BatchProxy;

// Runs f and returns the message it raised, or "" when it raised nothing.
template <typename F>
std::string RaisedBy(F f) {
  try {
    f();
  } catch (const char* message) {
    return message != nullptr ? message : "(null)";
  }
  return "";
}

// Runs one of net-snmp's sending tools, which must succeed (snmpinform only
// does once its inform has been answered).
void RunSender(const std::string& command) {
  int status = -1;
  const std::string output = testkit::RunCommand(command + " 2>&1", &status);
  EXPECT_EQ(status, 0) << command << "\n" << output;
}

// Sends one SNMPv1 trap to the listener's port on the loopback address.
void SendTrap(int port, const std::string& rest) {
  RunSender("snmptrap -v1 -m '' -c public 127.0.0.1:" + std::to_string(port) + " " + rest);
}

// A version 2c message in value notation, as BER.
std::string V2cBer(const std::string& text) {
  EXPECT_TRUE(testkit::LoadSnmpSyntax());
  const std::string ber = testkit::TextToBer(text, "SNMPv2c-Message", "MessageV2c");
  EXPECT_FALSE(ber.empty()) << text;
  return ber;
}

// A UDP socket connected to address:port, as a manager's socket connected to
// its target: it hears only datagrams that come from exactly there.
class ConnectedPeer {
 public:
  ConnectedPeer(const char* address, int port) : fd_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, address, &to.sin_addr);
    EXPECT_EQ(connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  }
  ~ConnectedPeer() { close(fd_); }
  ConnectedPeer(const ConnectedPeer&) = delete;
  ConnectedPeer& operator=(const ConnectedPeer&) = delete;

  void Send(const std::string& bytes) { EXPECT_EQ(send(fd_, bytes.data(), bytes.size(), 0), ssize_t(bytes.size())); }
  // The next datagram that comes within timeout; "" when none does.
  std::string Receive(std::chrono::milliseconds timeout) {
    pollfd readable{fd_, POLLIN, 0};
    if (poll(&readable, 1, static_cast<int>(timeout.count())) != 1) return "";
    std::string datagram(65536, '\0');
    const ssize_t length = recv(fd_, datagram.data(), datagram.size(), 0);
    return length > 0 ? datagram.substr(0, static_cast<size_t>(length)) : "";
  }

 private:
  int fd_;
};

// Environment variables for the proxy a fixture starts (it inherits the
// test's environment), removed again at the end.
class ProxyEnvironment {
 public:
  using Variables = std::vector<std::pair<std::string, std::string>>;
  explicit ProxyEnvironment(Variables variables) : variables_(std::move(variables)) {
    for (const auto& [name, value] : variables_) setenv(name.c_str(), value.c_str(), 1);
  }
  ~ProxyEnvironment() {
    for (const auto& [name, value] : variables_) unsetenv(name.c_str());
  }
  ProxyEnvironment(const ProxyEnvironment&) = delete;
  ProxyEnvironment& operator=(const ProxyEnvironment&) = delete;

 private:
  Variables variables_;
};

class BatchTrap : public testing::Test {
 protected:
  BatchTrap() : BatchTrap(ProxyEnvironment::Variables{}) {}
  explicit BatchTrap(ProxyEnvironment::Variables environment) : environment_(std::move(environment)) {}
  void SetUp() override {
    if (!testkit::HaveNetSnmp()) GTEST_SKIP() << "net-snmp tools not installed";
    ASSERT_TRUE(proxy_.Ready()) << proxy_.Log();
    client_.UseProxy("127.0.0.1", proxy_.HttpPort());
  }
  // A client waiting as long as it may for a trap of listener 1, once the
  // reply's header has come (the droplet has taken the request then, and its
  // wait counts).
  std::unique_ptr<testkit::TcpConnection> StartWaiting() {
    auto waiter = std::make_unique<testkit::TcpConnection>(proxy_.HttpPort());
    EXPECT_TRUE(waiter->Send("GET /BATCH/SNMP_Trap//?command=waitForTraps&timeout=-1&socketId=1\n"));
    const std::string header = waiter->Read("\n\n");
    EXPECT_EQ(header.rfind("HTTP/1.0 200 OK\n", 0), 0u) << header;
    return waiter;
  }

  const ProxyEnvironment environment_;  // set before the proxy starts
  BatchProxy proxy_;
  SNMPObj client_;
  const int trapPort_ = testkit::FreeBasePort();
};

// The proxy's pool kept at its eight workers, which waits that went on
// would all hold.
class BatchTrapEightWorkers : public BatchTrap {
 protected:
  BatchTrapEightWorkers() : BatchTrap({{"PARLANE_MAX_WORKERS", "8"}}) {}
};

// A trap service that takes a listener for abandoned after one second
// without a command naming it.
class AbandonedTrapListener : public BatchTrap {
 protected:
  AbandonedTrapListener() : BatchTrap({{"PARLANE_TRAP_STALE_SECONDS", "1"}}) {}
};

// A v1 trap shows its fields, a version 2c trap and an inform snmpTrapOID
// and sysUpTime in their place; then all the bindings (a v2c notification
// more than the three a v1 trap keeps, a Counter64 among them). snmpinform
// exits 0 only once the listener has answered.
TEST_F(BatchTrap, TrapsAndInformsComeBackWithAllTheirFields) {
  struct Row {
    std::string sender;
    std::vector<std::pair<const char*, const char*>> want;
  };
  const std::string to = " -m '' -c public 127.0.0.1:" + std::to_string(trapPort_);
  const std::string v2 = " 4523 1.3.6.1.6.3.1.1.5.4 1.3.6.1.2.1.2.2.1.1.2 i 2 1.3.6.1.2.1.31.1.1.1.6.2 C "
                         "18446744073709551615 1.3.6.1.2.1.1.5.0 s hello 1.3.6.1.2.1.1.7.0 i 72";
  const std::vector<std::pair<const char*, const char*>> v2Want = {
      {"snmpTrapOID", "1.3.6.1.6.3.1.1.5.4"}, {"sysUpTime", "0:00:45.23"},
      {"ifIndex.2", "2"},                     {"ifHCInOctets.2", "18446744073709551615"},
      {"sysName.0", "hello"},                 {"sysServices.0", "72"},
  };
  const Row rows[] = {
      {"snmptrap -v1" + to + " 1.3.6.1.4.1.8072.9 127.0.0.65 3 17 4523 1.3.6.1.2.1.1.5.0 s hello 1.3.6.1.2.1.1.7.0 i 72",
       {{"enterprise", "1.3.6.1.4.1.8072.9"}, {"agent-addr", "127.0.0.65"}, {"generic-trap", "linkUp"},
        {"specific-trap", "17"}, {"time-stamp", "0:00:45.23"}, {"sysName.0", "hello"}, {"sysServices.0", "72"}}},
      {"snmptrap -v 2c" + to + v2, v2Want},
      {"snmpinform -v 2c -r 0 -t 10" + to + v2, v2Want},
  };
  client_.CreateTrapListener(trapPort_);
  EXPECT_EQ(client_.TrapsAvailable(), 0);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.sender);
    RunSender(row.sender);
    std::unique_ptr<Information> trap(client_.WaitForTraps(10));
    ASSERT_NE(trap, nullptr) << proxy_.Log();
    for (const auto& [name, value] : row.want) EXPECT_STREQ(trap->GetParameter(name), value) << name;
    int pairs = 0;
    for (char** names = trap->GetParameterNames(); *names != nullptr; ++names) ++pairs;
    EXPECT_EQ(pairs, static_cast<int>(row.want.size()));
    EXPECT_EQ(client_.TrapsAvailable(), 0);
  }
  client_.DeleteTrapListener();
}

// The response to an inform carries its request id and bindings and comes
// from the address the inform was sent to, so a manager whose socket is
// connected there hears it. Notifications that do not start with
// sysUpTime.0 and snmpTrapOID.0 are dropped (an inform unanswered), and so
// is any other version 2c message.
TEST_F(BatchTrap, InformsAreAnsweredFromTheirAddressAndBrokenNotificationsDropped) {
  client_.CreateTrapListener(trapPort_);
  const std::string upTime = "VarBind (name 1.3.6.1.2.1.1.3.0, content (value (timeticks 300)))";
  const std::string trapOid = "VarBind (name 1.3.6.1.6.3.1.1.4.1.0, content (value (objectID 1.3.6.1.6.3.1.1.5.3)))";
  const std::string name = "VarBind (name 1.3.6.1.2.1.1.5.0, content (value (string 68656C6C6F)))";
  const auto message = [](const std::string& pdu, int requestId, const std::string& bindings) {
    return "(version 1, community 7075626C6963, data (" + pdu + " (request-id " + std::to_string(requestId) +
           ", error-status 0, error-index 0, variable-bindings (" + bindings + "))))";
  };
  ConnectedPeer manager("127.0.0.74", trapPort_);
  for (const std::string& dropped : {message("inform-request", 1, trapOid + ", " + upTime + ", " + name),
                                     message("inform-request", 2, name),
                                     message("snmpV2-trap", 3, trapOid + ", " + name),
                                     message("response", 4, upTime + ", " + trapOid)}) {
    manager.Send(V2cBer(dropped));
  }
  manager.Send(V2cBer(message("inform-request", 5, upTime + ", " + trapOid + ", " + name)));
  // The first answer is the last inform's: the broken ones went unanswered.
  const std::string answer = manager.Receive(10s);
  EXPECT_EQ(testkit::BerToText(answer, "SNMPv2c-Message", "MessageV2c"),
            "MessageV2c " + message("response", 5, upTime + ", " + trapOid + ", " + name));
  std::unique_ptr<Information> trap(client_.WaitForTraps(10));
  ASSERT_NE(trap, nullptr) << proxy_.Log();
  EXPECT_STREQ(trap->GetParameter("snmpTrapOID"), "1.3.6.1.6.3.1.1.5.3");
  EXPECT_STREQ(trap->GetParameter("sysUpTime"), "0:00:03.00");
  EXPECT_STREQ(trap->GetParameter("sysName.0"), "hello");
  EXPECT_EQ(client_.TrapsAvailable(), 0);
  client_.DeleteTrapListener();
}

TEST_F(BatchTrap, TrapsQueueInOrderAndAZeroWaitDoesNotWait) {
  client_.CreateTrapListener(trapPort_);
  std::unique_ptr<Information> none(client_.WaitForTraps(0));
  EXPECT_EQ(none, nullptr);
  SendTrap(trapPort_, "'' 127.0.0.66 6 1 0");
  SendTrap(trapPort_, "'' 127.0.0.66 6 2 0");
  EXPECT_TRUE(testkit::WaitUntil([&] { return client_.TrapsAvailable() >= 2; }));
  EXPECT_EQ(client_.TrapsAvailable(), 2);
  std::unique_ptr<Information> first(client_.WaitForTraps(0));
  std::unique_ptr<Information> second(client_.WaitForTraps(0));
  ASSERT_TRUE(first && second);
  EXPECT_STREQ(first->GetParameter("generic-trap"), "enterpriseSpecific");
  EXPECT_STREQ(first->GetParameter("specific-trap"), "1");
  EXPECT_STREQ(second->GetParameter("specific-trap"), "2");
  EXPECT_EQ(client_.TrapsAvailable(), 0);
  client_.DeleteTrapListener();
}

TEST_F(BatchTrap, WaitForeverReturnsWhenATrapArrives) {
  client_.CreateTrapListener(trapPort_);
  // The trap goes out once this thread waits for the proxy's reply.
  const pid_t waiting = testkit::ThreadId();
  std::thread sender([this, waiting] {
    EXPECT_TRUE(testkit::WaitUntilBlocked(waiting));
    SendTrap(trapPort_, "'' 127.0.0.67 0 0 1");
  });
  const auto start = std::chrono::steady_clock::now();
  std::unique_ptr<Information> trap(client_.WaitForTraps(-1));
  sender.join();
  ASSERT_NE(trap, nullptr);
  EXPECT_STREQ(trap->GetParameter("generic-trap"), "coldStart");
  EXPECT_STREQ(trap->GetParameter("agent-addr"), "127.0.0.67");
  // It returned for the trap, not at the end of the longest wait.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
  client_.DeleteTrapListener();
}

TEST_F(BatchTrapEightWorkers, ClientsThatHangUpDoNotHoldTheWorkers) {
  client_.CreateTrapListener(trapPort_);
  const std::string wait = "GET /BATCH/SNMP_Trap//?command=waitForTraps&timeout=-1&socketId=1\n";
  // More waiting clients than the proxy has workers; each gives up after a
  // second. If their waits went on, nothing else would be served for a minute.
  std::vector<std::thread> waiters;
  for (int i = 0; i < 10; ++i) {
    waiters.emplace_back([this, &wait] { testkit::HttpExchange(proxy_.HttpPort(), wait, 1s); });
  }
  for (auto& t : waiters) t.join();
  const std::optional<std::string> version = proxy_.Body("GET /BATCH/Binding_Vers/", 10s);
  ASSERT_TRUE(version) << proxy_.Log();
  EXPECT_EQ(*version, "1\n");
  client_.DeleteTrapListener();
}

TEST_F(BatchTrap, DeletingAListenerEndsItsWaitAndFreesThePort) {
  client_.CreateTrapListener(trapPort_);
  const std::unique_ptr<testkit::TcpConnection> waiter = StartWaiting();
  // Once every thread of the proxy sleeps, the request has reached its wait.
  EXPECT_TRUE(testkit::WaitUntilIdle(proxy_.Process().pid()));
  const auto start = std::chrono::steady_clock::now();
  client_.DeleteTrapListener();
  const std::string reply = waiter->Read();
  EXPECT_EQ(reply.substr(reply.find("\n\n") + 2), "\n\n");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  SNMPObj again;
  again.UseProxy("127.0.0.1", proxy_.HttpPort());
  EXPECT_EQ(RaisedBy([&] { again.CreateTrapListener(trapPort_); }), "");
}

TEST_F(BatchTrap, ListenerStatesAndErrors) {
  EXPECT_EQ(RaisedBy([&] { client_.CreateTrapListener(0); }), "Invalid trap port 0");
  client_.CreateTrapListener(trapPort_);
  SNMPObj other;
  other.UseProxy("127.0.0.1", proxy_.HttpPort());
  // The refusal names the listener that holds the port and when it is given up.
  const std::string refused = RaisedBy([&] { other.CreateTrapListener(trapPort_); });
  EXPECT_TRUE(refused.starts_with("Unable to open trap port " + std::to_string(trapPort_) +
                                  " (Address already in use): trap listener ") &&
              refused.find(" holds it, given up after 60 s without requests (idle for ") != std::string::npos)
      << refused;
  client_.DeleteTrapListener();
  // The port is free again once the listener is gone.
  other.CreateTrapListener(trapPort_);
  other.DeleteTrapListener();

  EXPECT_EQ(proxy_.Body("GET /BATCH/SNMP_Trap/?command=trapsAvailable&socketId=99"),
            "\nUnknown trap listener 99\n");
  EXPECT_EQ(proxy_.Body("GET /BATCH/SNMP_Trap//?command=waitForTraps&timeout=0&socketId=99"),
            "\n\nUnknown trap listener 99\n");
  EXPECT_EQ(proxy_.Body("GET /BATCH/SNMP_Trap/?command=deleteTrapListener&socketId=99"),
            "\nUnknown trap listener 99\n");
  EXPECT_EQ(proxy_.Body("GET /BATCH/SNMP_Trap/?command=listen"), "\nUnknown trap command listen\n");
}

// What the live trap page reads: takeTraps gives every queued trap at once,
// oldest first, as JSON with the notification's symbolic name (a v1 trap's
// by RFC 3584's mapping) and the fields as the text replies show them,
// strings escaped; then the queue is empty. trapListenerCount follows
// creation and deletion.
TEST_F(BatchTrap, TakeTrapsGivesTheQueueAsJsonAndTheCountFollowsTheListeners) {
  const std::string count = "GET /BATCH/SNMP_Trap?command=trapListenerCount";
  EXPECT_EQ(proxy_.Body(count), "0\n");
  client_.CreateTrapListener(trapPort_);
  EXPECT_EQ(proxy_.Body(count), "1\n");
  const std::string to = " -m '' -c public 127.0.0.1:" + std::to_string(trapPort_);
  RunSender("snmptrap -v1" + to + " 1.3.6.1.4.1.8072.9 127.0.0.65 6 17 4523 1.3.6.1.2.1.1.5.0 s 'say \"hi\" \\ ok'");
  RunSender("snmptrap -v 2c" + to + " 300 1.3.6.1.6.3.1.1.5.4 1.3.6.1.2.1.2.2.1.1.2 i 2");
  ASSERT_TRUE(testkit::WaitUntil([&] { return client_.TrapsAvailable() == 2; }));

  const std::string take = "GET /BATCH/SNMP_Trap?command=takeTraps&socketId=1";
  EXPECT_EQ(proxy_.Body(take),
            "{\"traps\":["
            "{\"version\":\"1\",\"trap\":\"netSnmp.9.0.17\",\"fields\":["
            "{\"name\":\"enterprise\",\"value\":\"1.3.6.1.4.1.8072.9\"},"
            "{\"name\":\"agent-addr\",\"value\":\"127.0.0.65\"},"
            "{\"name\":\"generic-trap\",\"value\":\"enterpriseSpecific\"},"
            "{\"name\":\"specific-trap\",\"value\":\"17\"},"
            "{\"name\":\"time-stamp\",\"value\":\"0:00:45.23\"},"
            "{\"name\":\"sysName.0\",\"value\":\"say \\\"hi\\\" \\\\ ok\"}]},"
            "{\"version\":\"2c\",\"trap\":\"linkUp\",\"fields\":["
            "{\"name\":\"snmpTrapOID\",\"value\":\"1.3.6.1.6.3.1.1.5.4\"},"
            "{\"name\":\"sysUpTime\",\"value\":\"0:00:03.00\"},"
            "{\"name\":\"ifIndex.2\",\"value\":\"2\"}]}]}\n");
  EXPECT_EQ(client_.TrapsAvailable(), 0);
  EXPECT_EQ(proxy_.Body(take), "{\"traps\":[]}\n");
  EXPECT_EQ(proxy_.Body("GET /BATCH/SNMP_Trap?command=takeTraps&socketId=99"),
            "{\"error\":\"Unknown trap listener 99\"}\n");
  EXPECT_EQ(proxy_.Body("GET /BATCH/SNMP_Trap?command=takeTraps"), "{\"error\":\"Missing socketId\"}\n");

  client_.DeleteTrapListener();
  EXPECT_EQ(proxy_.Body(count), "0\n");
}

TEST_F(AbandonedTrapListener, ItsPortGoesToTheNextClient) {
  client_.CreateTrapListener(trapPort_);  // and its client goes away without deleting it
  SNMPObj newcomer;
  newcomer.UseProxy("127.0.0.1", proxy_.HttpPort());
  // Refused while the listener is fresh; once it has gone a second without a
  // command, the next one on its port replaces it.
  std::string raised;
  EXPECT_TRUE(testkit::WaitUntil([&] {
    raised = RaisedBy([&] { newcomer.CreateTrapListener(trapPort_); });
    return raised.empty();
  })) << raised;
  EXPECT_TRUE(proxy_.Process().WaitForLog("] Dropped trap listener 1 on port " + std::to_string(trapPort_) +
                                          ": not asked about for 1 s\n"))
      << proxy_.Log();
  EXPECT_EQ(RaisedBy([&] { client_.TrapsAvailable(); }), "Unknown trap listener 1");
  SendTrap(trapPort_, "'' 127.0.0.68 6 5 0");
  std::unique_ptr<Information> trap(newcomer.WaitForTraps(10));
  ASSERT_NE(trap, nullptr) << proxy_.Log();
  EXPECT_STREQ(trap->GetParameter("specific-trap"), "5");
  newcomer.DeleteTrapListener();
}

TEST_F(AbandonedTrapListener, AWaitingClientKeepsItsListener) {
  client_.CreateTrapListener(trapPort_);
  const std::unique_ptr<testkit::TcpConnection> waiter = StartWaiting();
  // However long past the second the wait has lasted, its listener stays.
  std::this_thread::sleep_for(2s);
  SNMPObj newcomer;
  newcomer.UseProxy("127.0.0.1", proxy_.HttpPort());
  EXPECT_EQ(RaisedBy([&] { newcomer.CreateTrapListener(trapPort_); }),
            "Unable to open trap port " + std::to_string(trapPort_) +
                " (Address already in use): trap listener 1 holds it");
  SendTrap(trapPort_, "'' 127.0.0.69 6 7 0");
  const std::string reply = waiter->Read();
  EXPECT_NE(reply.find("\nspecific-trap\n7\n"), std::string::npos) << reply;
  client_.DeleteTrapListener();
}

// ---------------------------------------------------------------- line services

TEST_F(BatchTrap, OidMapBothWays) {
  struct Row {
    const char* query;
    const char* mapped;  // null: raises error
    const char* error;
  };
  const Row rows[] = {
      {"sysDescr.0", "1.3.6.1.2.1.1.1.0", nullptr},
      {"?name=sysDescr.0", "1.3.6.1.2.1.1.1.0", nullptr},
      {"1.3.6.1.2.1.1.5.0", "sysName.0", nullptr},
      {"?oid=1.3.6.1.2.1.1", "system", nullptr},
      {"ifDescr.3", "1.3.6.1.2.1.2.2.1.2.3", nullptr},
      {"nosuchname.1", nullptr, "Unknown object name"},
      {"?name=", nullptr, "No OID specified"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.query);
    std::unique_ptr<char[]> line;
    const std::string raised = RaisedBy([&] { line.reset(client_.OIDMap(row.query)); });
    if (row.mapped != nullptr) {
      EXPECT_EQ(raised, "");
      ASSERT_NE(line, nullptr);
      EXPECT_STREQ(line.get(), row.mapped);
    } else {
      EXPECT_EQ(raised, row.error);
    }
  }
}

TEST_F(BatchTrap, AttrInfoGivesTypeAndDescription) {
  std::unique_ptr<char[]> descr(client_.AttrInfo("sysDescr"));
  ASSERT_NE(descr, nullptr);
  EXPECT_EQ(std::string(descr.get()).rfind("String: A textual description of the entity.", 0), 0u) << descr.get();
  std::unique_ptr<char[]> upTime(client_.AttrInfo("1.3.6.1.2.1.1.3.0"));
  ASSERT_NE(upTime, nullptr);
  EXPECT_EQ(std::string(upTime.get()).rfind("TimeTicks: ", 0), 0u) << upTime.get();
  std::unique_ptr<char[]> status(client_.AttrInfo("?name=ifOperStatus.1"));
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(std::string(status.get()).rfind("Integer: ", 0), 0u) << status.get();
  EXPECT_EQ(RaisedBy([&] { client_.AttrInfo("nosuchname"); }), "Unknown object");
}

TEST_F(BatchTrap, BindingVersionIsOne) { EXPECT_EQ(client_.GetBindingVersion(), 1); }

}  // namespace
