// DiscoveryScan.cpp: the two-pass sysName.0 sweep over a network's subnets.
//
// Many requests are outstanding at once on the one borrowed socket. The
// requests are kept in messages of their own and never used for receiving (a
// decode replaces a message's encoding); a further message built with the
// same request id receives, so SNMPServer drops everything but responses
// that carry that id, of either version. Each address is resolved and
// reported once, however often it answers.
#include "DiscoveryScan.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <map>
#include <vector>

#include "snmpserver.h"

namespace discovery {
namespace {

constexpr char kSysNameOid[] = "1.3.6.1.2.1.1.5.0";
constexpr char kCommunity[] = "public";
constexpr int kFirstHost = 1;
constexpr int kLastHost = 254;
// The first pass pauses this long after every kPacingInterval-th host number.
constexpr int kPacingInterval = 25;
constexpr int kPacingWaitSeconds = 1;

bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The state of one scan: the messages, the addresses heard so far and the
// subnet being swept.
class Sweep {
 public:
  Sweep(SNMPServer& server, const ScanRequest& request, const std::function<void(const FoundAgent&)>& found)
      : server_(server), request_(request), found_(found), outgoingV1_(nullptr), outgoingV2c_(nullptr),
        incoming_(nullptr) {}

  int Run() {
    if (!Prepare()) return -1;
    SendPass(/*first=*/true);
    SendPass(/*first=*/false);
    Collect(request_.finalTimeout);
    Report();
    return 0;
  }

 private:
  // What was heard from one address.
  struct Heard {
    int scannedSubnet;  // the prefix being swept when it first answered
    SnmpVersion version;
  };

  // Builds the requests, and the receiving message with the same id.
  bool Prepare() {
    const int requestId = server_.GetNextRequestId();
    outgoingV2c_.SetVersion(SnmpVersion::kV2c);
    for (SNMPMessage* message : {&outgoingV1_, &outgoingV2c_, &incoming_}) {
      if (message == &outgoingV2c_ && !request_.probeV2c) continue;
      if (message->AddVariable(kSysNameOid, nullptr, nullptr, nullptr) != 0) return false;
      if (message->BuildGetMsg(requestId, kCommunity) != 0) return false;
    }
    return true;
  }

  // The highest version the scan asks in.
  SnmpVersion Best() const { return request_.probeV2c ? SnmpVersion::kV2c : SnmpVersion::kV1; }

  void SendPass(bool first) {
    for (size_t subnet = 0; subnet < request_.prefixes.size(); ++subnet) {
      scannedSubnet_ = static_cast<int>(subnet);
      for (int host = kFirstHost; host <= kLastHost; ++host) {
        const std::string address = request_.prefixes[subnet] + std::to_string(host);
        if (!first && !request_.resendToAnswered && AnsweredIn(address, Best())) continue;
        if (!Send(address)) continue;
        Collect(first && host % kPacingInterval == 0 ? kPacingWaitSeconds : 0);
      }
    }
  }

  // Sends the request in each version asked; false when none went out.
  bool Send(const std::string& address) {
    bool sent = false;
    if (request_.probeV2c) sent = server_.SendSNMPMsg(address.c_str(), request_.port, &outgoingV2c_) == 0;
    return server_.SendSNMPMsg(address.c_str(), request_.port, &outgoingV1_) == 0 || sent;
  }

  bool AnsweredIn(const std::string& address, SnmpVersion version) const {
    const auto heard = heard_.find(address);
    return heard != heard_.end() && heard->second.version == version;
  }

  // Takes the answers that arrive until one wait of `seconds` brings none.
  void Collect(int seconds) {
    while (server_.ReceiveSNMPMsg(seconds, &incoming_) == 0) Record(server_.GetPeerAddress().sin_addr);
  }

  void Record(const in_addr& sender) {
    char dotted[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, &sender, dotted, sizeof dotted) == nullptr) return;
    const SnmpVersion version = incoming_.GetDecodedVersion();
    const auto [heard, added] = heard_.try_emplace(dotted, Heard{scannedSubnet_, version});
    if (version == SnmpVersion::kV2c) heard->second.version = version;
    if (!added) return;
    // A version 1 scan reports each agent as soon as it answers, so the page
    // grows while the sweep goes on; a 2c scan waits for the end, since a
    // 2c answer may still follow a version 1 one.
    if (request_.probeV2c) {
      order_.push_back(dotted);
    } else {
      ReportOne(dotted, heard->second);
    }
  }

  // Resolves and reports every address a 2c scan heard, in the order first
  // heard.
  void Report() {
    for (const std::string& dotted : order_) ReportOne(dotted, heard_.at(dotted));
  }

  void ReportOne(const std::string& dotted, const Heard& heard) {
    in_addr address{};
    inet_pton(AF_INET, dotted.c_str(), &address);
    FoundAgent agent{dotted, "", false, heard.scannedSubnet, heard.version};
    agent.name = AgentName(address, request_.netName, request_.resolver, &agent.suffixRemoved);
    if (!agent.name.empty()) found_(agent);
  }

  SNMPServer& server_;
  const ScanRequest& request_;
  const std::function<void(const FoundAgent&)>& found_;
  SNMPMessage outgoingV1_;
  SNMPMessage outgoingV2c_;
  SNMPMessage incoming_;
  std::map<std::string, Heard> heard_;  // by dotted address
  std::vector<std::string> order_;      // the addresses heard, in the order first heard
  int scannedSubnet_ = 0;
};

}  // namespace

bool SystemReverseResolver(const in_addr& address, std::string* name) {
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_addr = address;
  char host[NI_MAXHOST] = {};
  if (getnameinfo(reinterpret_cast<const sockaddr*>(&peer), sizeof peer, host, sizeof host, nullptr, 0,
                  NI_NAMEREQD) != 0) {
    return false;
  }
  *name = host;
  return true;
}

std::string AgentName(const in_addr& address, const std::string& netName, ReverseResolver resolver,
                      bool* suffixRemoved) {
  *suffixRemoved = false;
  std::string name;
  if (resolver == nullptr || !resolver(address, &name) || name.empty()) {
    char dotted[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, dotted, sizeof dotted);
    return dotted;
  }
  const std::string suffix = "." + netName;
  if (EndsWith(name, suffix)) {
    name.erase(name.size() - suffix.size());
    *suffixRemoved = true;
  }
  return name;
}

int ScanNetwork(SNMPServer& server, const ScanRequest& request,
                const std::function<void(const FoundAgent&)>& found) {
  Sweep sweep(server, request, found);
  return sweep.Run();
}

}  // namespace discovery
