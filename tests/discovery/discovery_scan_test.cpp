// discovery_scan_test.cpp: the sweep of one /24 in-process, against UDP
// responders of the test's own on 127.0.1.x:161.
//
// Each responder answers every request in one way: a proper get-response,
// one with another request id, bytes that are no SNMP message, a trap, the
// request itself, an empty datagram, or nothing. Only the proper answer may
// become an agent, each address is reported once, and the second pass goes
// to the silent addresses only (page) or to every address (scene). Agents of
// either SNMP version meet a scan that probes in version 2c as well.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DiscoveryScan.h"
#include "discovery_test_support.h"
#include "snmpserver.h"
#include "testkit.h"
#include "testkit_asn1.h"

namespace {

enum class Reply { kGood, kWrongId, kGarbage, kTrap, kEcho, kEmpty, kSilent };

const char kPublic[] = "7075626C6963";

std::string Response(int id) {
  return std::string("(version 0, community ") + kPublic + ", data (get-response (request-id " + std::to_string(id) +
         ", error-status 0, error-index 0, variable-bindings (VarBind (name 1.3.6.1.2.1.1.5.0, content (value "
         "(string 7072696E746572)))))))";
}

std::string Trap() {
  return std::string("(version 0, community ") + kPublic +
         ", data (trap (enterprise 1.3.6.1.4.1.8072.3.2.10, agent-addr 7F000107, generic-trap 3, specific-trap 0, "
         "time-stamp 5, variable-bindings (VarBind (name 1.3.6.1.2.1.1.5.0, content (value (string 68656C6C6F)))))))";
}

// The answer a responder sends to every request ("" for none or an empty
// one). The toolkit is not re-entrant and the scan uses it, so answers are
// encoded before the scan starts; a fresh endpoint's first request id is 1,
// which is the id the scan uses.
std::string AnswerFor(Reply reply) {
  switch (reply) {
    case Reply::kGood: return testkit::TextToBer(Response(1));
    case Reply::kWrongId: return testkit::TextToBer(Response(2));
    case Reply::kGarbage: return "\x30\x05garbage-that-is-no-message";
    case Reply::kTrap: return testkit::TextToBer(Trap());
    case Reply::kEcho:
    case Reply::kEmpty:
    case Reply::kSilent: return "";
  }
  return "";
}

// A UDP responder on address:161 that answers every request in one way; it
// counts the requests (UdpAgent::Received).
std::unique_ptr<testkit::UdpAgent> Responder(const std::string& address, Reply reply, const std::string& answer) {
  return std::make_unique<testkit::UdpAgent>(address, 161, [reply, answer](const std::string& request, int) {
    if (reply == Reply::kSilent) return std::vector<std::string>{};
    return std::vector<std::string>{reply == Reply::kEcho ? request : answer};
  });
}

bool LabResolver(const in_addr& address, std::string* name) {
  char dotted[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address, dotted, sizeof dotted);
  if (std::string(dotted) != "127.0.1.7") return false;
  *name = "printer.Lab";
  return true;
}

struct Found {
  std::string address, name;
  bool removed;
  SnmpVersion version;
};

// One scan of 127.0.1.* as "Lab"; prints how long it took.
std::vector<Found> ScanLab(bool resendToAnswered, bool probeV2c = false) {
  int result = -1;
  SNMPServer server(&result);
  EXPECT_EQ(result, 0);
  discovery::ScanRequest request;
  request.netName = "Lab";
  request.prefixes = {"127.0.1."};
  request.finalTimeout = 1;
  request.resendToAnswered = resendToAnswered;
  request.probeV2c = probeV2c;
  request.resolver = LabResolver;
  std::vector<Found> found;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(discovery::ScanNetwork(server, request,
                                   [&found](const discovery::FoundAgent& a) {
                                     found.push_back({a.address, a.name, a.suffixRemoved, a.version});
                                     EXPECT_EQ(a.scannedSubnet, 0);
                                   }),
            0);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("scan of one /24 (final time-out 1 s, second pass to %s%s): %.2f s\n",
              resendToAnswered ? "all" : "silent", probeV2c ? ", versions 2c and 1" : "", seconds);
  return found;
}

class DiscoveryScan : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testkit::LoadSnmpSyntax());
    const struct {
      const char* address;
      Reply reply;
    } plan[] = {{"127.0.1.7", Reply::kGood},  {"127.0.1.20", Reply::kWrongId}, {"127.0.1.21", Reply::kGarbage},
                {"127.0.1.22", Reply::kTrap}, {"127.0.1.23", Reply::kEcho},    {"127.0.1.24", Reply::kEmpty},
                {"127.0.1.25", Reply::kSilent}};
    for (const auto& p : plan) {
      const std::string answer = AnswerFor(p.reply);
      const bool answers = p.reply == Reply::kGood || p.reply == Reply::kWrongId || p.reply == Reply::kTrap;
      ASSERT_TRUE(!answers || !answer.empty()) << p.address;
      responders_[p.address] = Responder(p.address, p.reply, answer);
      ASSERT_TRUE(responders_[p.address]->Listening()) << p.address;
    }
  }

  std::map<std::string, std::unique_ptr<testkit::UdpAgent>> responders_;
};

TEST_F(DiscoveryScan, OnlyTrueAnswersAreAgentsAndSilentOnesAreAskedTwice) {
  const std::vector<Found> found = ScanLab(false);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].address, "127.0.1.7");
  EXPECT_EQ(found[0].name, "printer");
  EXPECT_TRUE(found[0].removed);
  EXPECT_EQ(responders_["127.0.1.7"]->Received(), 1);  // answered: not asked again
  for (const char* silent : {"127.0.1.20", "127.0.1.21", "127.0.1.22", "127.0.1.23", "127.0.1.24", "127.0.1.25"}) {
    EXPECT_EQ(responders_[silent]->Received(), 2) << silent;
  }
}

TEST_F(DiscoveryScan, SceneScanAsksEveryAddressTwiceAndReportsOnce) {
  const std::vector<Found> found = ScanLab(true);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].address, "127.0.1.7");
  for (const auto& r : responders_) EXPECT_EQ(r.second->Received(), 2) << r.first;
}

// The SNMP version of a message: the INTEGER that opens its SEQUENCE; -1 for
// bytes that do not begin so. Read from the bytes, as the responders' threads
// must not use the toolkit while the scan does.
int VersionOf(const std::string& datagram) {
  if (datagram.size() < 2 || datagram[0] != '\x30') return -1;
  const auto first = static_cast<unsigned char>(datagram[1]);
  const size_t at = 2 + (first < 0x80 ? 0 : first & 0x7F);
  if (datagram.size() < at + 3 || datagram.compare(at, 2, "\x02\x01") != 0) return -1;
  return static_cast<unsigned char>(datagram[at + 2]);
}

// Agents that answer in version 1, in version 2c, or in both: each is listed
// once with the highest version it answered, and only the addresses that did
// not answer in version 2c are asked again.
TEST(DiscoveryScanVersions, EachAgentIsListedWithTheHighestVersionItAnswered) {
  ASSERT_TRUE(testkit::LoadSnmpSyntax());
  const std::string v1Answer = testkit::TextToBer(Response(1));
  ASSERT_EQ(VersionOf(v1Answer), 0);
  // The get-response of version 2c differs from version 1's only in the
  // version number.
  std::string v2cAnswer = v1Answer;
  v2cAnswer[v2cAnswer.find(std::string("\x02\x01\x00", 3)) + 2] = '\x01';
  ASSERT_EQ(VersionOf(v2cAnswer), 1);
  struct Plan {
    const char* address;
    bool answersV1, answersV2c;
    int requests;  // datagrams it gets in the two passes
  };
  const Plan plans[] = {
      {"127.0.1.30", true, true, 2},
      {"127.0.1.31", true, false, 4},
      {"127.0.1.32", false, true, 2},
      {"127.0.1.33", false, false, 4},
  };
  std::map<std::string, std::unique_ptr<testkit::UdpAgent>> responders;
  for (const Plan& p : plans) {
    responders[p.address] = std::make_unique<testkit::UdpAgent>(
        p.address, 161, [p, v1Answer, v2cAnswer](const std::string& request, int) {
          const int version = VersionOf(request);
          if (version == 0 && p.answersV1) return std::vector<std::string>{v1Answer};
          if (version == 1 && p.answersV2c) return std::vector<std::string>{v2cAnswer};
          return std::vector<std::string>{};
        });
    ASSERT_TRUE(responders[p.address]->Listening()) << p.address;
  }
  const std::vector<Found> found = ScanLab(false, true);
  std::map<std::string, SnmpVersion> versions;
  for (const Found& f : found) EXPECT_TRUE(versions.emplace(f.address, f.version).second) << f.address;
  EXPECT_EQ(versions, (std::map<std::string, SnmpVersion>{{"127.0.1.30", SnmpVersion::kV2c},
                                                          {"127.0.1.31", SnmpVersion::kV1},
                                                          {"127.0.1.32", SnmpVersion::kV2c}}));
  for (const Plan& p : plans) EXPECT_EQ(responders[p.address]->Received(), p.requests) << p.address;
}

TEST(DiscoveryScanRequest, UnusablePrefixesSendNothing) {
  ASSERT_TRUE(testkit::LoadSnmpSyntax());
  int result = -1;
  SNMPServer server(&result);
  ASSERT_EQ(result, 0);
  discovery::ScanRequest request;
  request.netName = "Bad";
  request.prefixes = {"not-an-address."};  // every send fails: each address is skipped
  request.finalTimeout = 1;
  int found = 0;
  EXPECT_EQ(discovery::ScanNetwork(server, request, [&found](const discovery::FoundAgent&) { ++found; }), 0);
  EXPECT_EQ(found, 0);
}

}  // namespace

int main(int argc, char** argv) {
  discoverytest::ReexecInPrivateNetwork(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
