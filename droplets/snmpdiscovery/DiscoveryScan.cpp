// DiscoveryScan.cpp: the two-pass sysName.0 sweep over a network's subnets.
//
// Many requests are outstanding at once on the one borrowed socket. The
// request is kept in its own message and never used for receiving (a decode
// replaces a message's encoding); a second message built with the same
// request id receives, so SNMPServer drops everything but get-responses that
// carry that id. Each address is resolved and reported once, however often
// it answers.
#include "DiscoveryScan.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <set>

#include "snmpmessage.h"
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
      : server_(server), request_(request), found_(found), outgoing_(nullptr), incoming_(nullptr) {}

  int Run() {
    if (!Prepare()) return -1;
    SendPass(/*first=*/true);
    SendPass(/*first=*/false);
    Collect(request_.finalTimeout);
    return 0;
  }

 private:
  // Builds the request, and the receiving message with the same id.
  bool Prepare() {
    const int requestId = server_.GetNextRequestId();
    for (SNMPMessage* message : {&outgoing_, &incoming_}) {
      if (message->AddVariable(kSysNameOid, nullptr, nullptr, nullptr) != 0) return false;
      if (message->BuildGetMsg(requestId, kCommunity) != 0) return false;
    }
    return true;
  }

  void SendPass(bool first) {
    for (size_t subnet = 0; subnet < request_.prefixes.size(); ++subnet) {
      scannedSubnet_ = static_cast<int>(subnet);
      for (int host = kFirstHost; host <= kLastHost; ++host) {
        const std::string address = request_.prefixes[subnet] + std::to_string(host);
        if (!first && !request_.resendToAnswered && heard_.count(address) != 0) continue;
        if (server_.SendSNMPMsg(address.c_str(), request_.port, &outgoing_) != 0) continue;
        Collect(first && host % kPacingInterval == 0 ? kPacingWaitSeconds : 0);
      }
    }
  }

  // Takes the answers that arrive until one wait of `seconds` brings none.
  void Collect(int seconds) {
    while (server_.ReceiveSNMPMsg(seconds, &incoming_) == 0) Record(server_.GetPeerAddress().sin_addr);
  }

  void Record(const in_addr& sender) {
    char dotted[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, &sender, dotted, sizeof dotted) == nullptr) return;
    if (!heard_.insert(dotted).second) return;
    FoundAgent agent{dotted, "", false, scannedSubnet_};
    agent.name = AgentName(sender, request_.netName, request_.resolver, &agent.suffixRemoved);
    if (!agent.name.empty()) found_(agent);
  }

  SNMPServer& server_;
  const ScanRequest& request_;
  const std::function<void(const FoundAgent&)>& found_;
  SNMPMessage outgoing_;
  SNMPMessage incoming_;
  std::set<std::string> heard_;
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
