// SNMPServer against a UDP peer of the test's own on loopback (127.0.0.52 to
// 127.0.0.54) that plays the agent: what goes out is the message's encoding,
// answers are matched by request id and everything else is dropped within the
// one time-out, long answers arrive whole, and a listener takes the first
// datagram. Each peer answers only after the request is sent, and the
// endpoint's socket queues the datagrams, so nothing here depends on timing
// except the time-out cases.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "snmp_test_support.h"
#include "snmpmessage.h"
#include "snmpserver.h"
#include "testkit.h"
#include "testkit_asn1.h"

using testkit::BerToText;
using testkit::TextToBer;
using snmp_test::UdpPeer;

namespace {

using Clock = std::chrono::steady_clock;

std::string Answer(int id, const std::string& value) {
  return TextToBer("(version 0, community 7075626C6963, data (get-response (request-id " + std::to_string(id) +
                       ", error-status 0, error-index 0, variable-bindings (VarBind (name 1.3.6.1.2.1.1.1.0, "
                       "content (value (string " +
                       testkit::Hex(value) + ")))))))");
}

class SnmpTransport : public testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(testkit::LoadSnmpSyntax()); }

  void SetUp() override {
    int rc = -1;
    server_ = std::make_unique<SNMPServer>(&rc);
    ASSERT_EQ(rc, 0);
    ASSERT_GT(peer_.port(), 0);
  }

  // Builds a get of sysDescr.0 with the endpoint's next request id and sends it.
  int SendGet(SNMPMessage& message) {
    message.RemoveVariables();
    message.AddVariable("1.3.6.1.2.1.1.1.0", nullptr, nullptr, nullptr);
    const int id = server_->GetNextRequestId();
    EXPECT_EQ(message.BuildGetMsg(id, "public"), 0);
    EXPECT_EQ(server_->SendSNMPMsg("127.0.0.52", peer_.port(), &message), 0);
    return id;
  }

  std::unique_ptr<SNMPServer> server_;
  UdpPeer peer_{"127.0.0.52"};
};

TEST_F(SnmpTransport, SendsExactlyTheEncodingWithCountingRequestIds) {
  SNMPMessage message(nullptr);
  for (int expected = 1; expected <= 2; ++expected) {
    EXPECT_EQ(SendGet(message), expected);
    const buf_pair* ber = message.GetEncDecBuf();
    const std::string sent = peer_.Receive();
    EXPECT_EQ(sent, std::string(ber->data, static_cast<size_t>(ber->length)));
    EXPECT_EQ(snmp_test::RequestIdOf(BerToText(sent)), expected);
  }
}

TEST_F(SnmpTransport, StraysAreDroppedUntilTheAnswer) {
  SNMPMessage message(nullptr);
  const int id = SendGet(message);
  ASSERT_FALSE(peer_.Receive().empty());
  peer_.Reply(Answer(id + 100, "late answer to another request"));
  peer_.Reply("not SNMP at all");
  peer_.Reply("");
  peer_.Reply(TextToBer("(version 0, community 00, data (trap (enterprise 1.3.6.1.4.1.8072, agent-addr "
                            "7F000002, generic-trap 3, specific-trap 0, time-stamp 42, variable-bindings ())))"));
  peer_.Reply(Answer(id, "the answer"));
  ASSERT_EQ(server_->ReceiveSNMPMsg(5, &message), 0);
  EXPECT_EQ(message.GetMsgType(), SNMPMessage::kGetResponse);
  EXPECT_EQ(message.GetRequestId(), id);
  EXPECT_STREQ(message.GetAttributes()[0].value, "the answer");
  EXPECT_EQ(ntohs(server_->GetPeerAddress().sin_port), peer_.port());
}

TEST_F(SnmpTransport, OnlyStraysEndInTimeOut) {
  SNMPMessage message(nullptr);
  const int id = SendGet(message);
  ASSERT_FALSE(peer_.Receive().empty());
  peer_.Reply(Answer(id - 1, "an earlier request's answer"));
  const auto start = Clock::now();
  EXPECT_EQ(server_->ReceiveSNMPMsg(1, &message), -1);
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_GE(elapsed, 0.95);
  EXPECT_LT(elapsed, 3.0);
}

TEST_F(SnmpTransport, AnswerLongerThan512BytesArrivesWhole) {
  SNMPMessage message(nullptr);
  const int id = SendGet(message);
  ASSERT_FALSE(peer_.Receive().empty());
  const std::string value(3000, 'd');
  const std::string answer = Answer(id, value);
  ASSERT_GT(answer.size(), 3000u);
  peer_.Reply(answer);
  ASSERT_EQ(server_->ReceiveSNMPMsg(5, &message), 0);
  EXPECT_EQ(message.GetEncDecBuf()->length, static_cast<int>(answer.size()));
  EXPECT_EQ(std::string(message.GetAttributes()[0].value), value);
}

TEST_F(SnmpTransport, ListenerTakesTheFirstDatagram) {
  SNMPMessage listener(nullptr);  // built nothing: waits for anything
  UdpPeer sender("127.0.0.53");
  // The sender plays a peer that knows the endpoint's port.
  SNMPMessage probe(nullptr);
  probe.AddVariable("1.3.6.1.2.1.1.1.0", nullptr, nullptr, nullptr);
  ASSERT_EQ(probe.BuildGetMsg(1, "public"), 0);
  ASSERT_EQ(server_->SendSNMPMsg("127.0.0.53", sender.port(), &probe), 0);
  ASSERT_FALSE(sender.Receive().empty());
  sender.Reply("garbage first");
  sender.Reply(Answer(77, "second"));
  EXPECT_GT(server_->ReceiveSNMPMsg(5, &listener), 0);  // the toolkit's error for the garbage
  EXPECT_EQ(server_->ReceiveSNMPMsg(5, &listener), 0);
  EXPECT_EQ(listener.GetRequestId(), 77);
}

TEST_F(SnmpTransport, SendFailures) {
  SNMPMessage empty(nullptr);
  EXPECT_EQ(server_->SendSNMPMsg("127.0.0.52", peer_.port(), &empty), -1);  // nothing built
  SNMPMessage message(nullptr);
  message.AddVariable("1.3.6.1.2.1.1.1.0", nullptr, nullptr, nullptr);
  ASSERT_EQ(message.BuildGetMsg(1, "public"), 0);
  EXPECT_EQ(server_->SendSNMPMsg("no address", peer_.port(), &message), -1);
  EXPECT_EQ(server_->SendSNMPMsg(nullptr, peer_.port(), &message), -1);
  EXPECT_EQ(server_->SendSNMPMsg("127.0.0.52", 0, &message), -1);
  EXPECT_EQ(server_->SendSNMPMsg("127.0.0.52", 70000, &message), -1);
  EXPECT_EQ(server_->SendSNMPMsg("127.0.0.52", peer_.port(), nullptr), -1);
  EXPECT_EQ(server_->ReceiveSNMPMsg(1, nullptr), -1);
}

TEST(SnmpTransportTimeOut, NobodyAnswers) {
  ASSERT_TRUE(testkit::LoadSnmpSyntax());
  int rc = -1;
  SNMPServer server(&rc);
  ASSERT_EQ(rc, 0);
  SNMPMessage message(nullptr);
  message.AddVariable("1.3.6.1.2.1.1.1.0", nullptr, nullptr, nullptr);
  ASSERT_EQ(message.BuildGetMsg(server.GetNextRequestId(), "public"), 0);
  ASSERT_EQ(server.SendSNMPMsg("127.0.0.58", 161, &message), 0);
  const auto start = Clock::now();
  EXPECT_EQ(server.ReceiveSNMPMsg(2, &message), -1);
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_GE(elapsed, 1.95);
  EXPECT_LT(elapsed, 4.0);
}

TEST(SnmpTransportSocket, EphemeralPortsAndBindFailure) {
  int rc = -1;
  SNMPServer a(&rc);
  ASSERT_EQ(rc, 0);
  SNMPServer b(&rc);
  ASSERT_EQ(rc, 0);
  EXPECT_GT(a.GetLocalPort(), 0);
  EXPECT_NE(a.GetLocalPort(), b.GetLocalPort());
  EXPECT_EQ(a.GetNextRequestId(), 1);
  EXPECT_EQ(a.GetNextRequestId(), 2);
  EXPECT_EQ(b.GetNextRequestId(), 1);
  // The port a holds cannot be bound a second time.
  EXPECT_EQ(SNMPServer::OpenUDPSocket(a.GetLocalPort()), -1);
}

}  // namespace
