// Helpers of the SNMP message and transport tests (see snmp_test_support.h).
#include "snmp_test_support.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>

namespace snmp_test {

// Builds an OIDTree from a freshly written temporary directory and returns nullptr if the
// directory cannot be created or the constructor reports a nonzero rc.
std::unique_ptr<OIDTree> MakeTestTree() {
  namespace fs = std::filesystem;
  // mkdtemp rewrites the trailing XXXXXX in place, so the pattern must be a writable array rather
  // than a string literal.
  char pattern[] = "/tmp/snmp-tree-XXXXXX";
  const char* dir = mkdtemp(pattern);
  if (dir == nullptr) return nullptr;
  std::ofstream(std::string(dir) + "/foid.tree") << "0 iso ROOT 1 1\n"
                                                     "1 org iso 3 1\n"
                                                     "2 dod org 6 1\n"
                                                     "3 internet dod 1 1\n"
                                                     "4 mgmt internet 2 1\n"
                                                     "5 mib-2 mgmt 1 1\n"
                                                     "6 system mib-2 1 16\n"
                                                     "7 sysDescr system 1 2\n"
                                                     "8 sysObjectID system 2 1\n"
                                                     "9 sysContact system 4 2\n"
                                                     "10 ifState system 99 3 up(1) down(2)\n"
                                                     "11 bits system 98 12\n"
                                                     "12 binary system 97 17\n"
                                                     "13 rawAddress system 96 5\n";
  std::ofstream(std::string(dir) + "/foid.descr") << "";
  int rc = -1;
  auto tree = std::make_unique<OIDTree>(&rc, dir);
  // The directory is deleted once the constructor has returned, whether or not it succeeded.
  fs::remove_all(dir);
  return rc == 0 ? std::move(tree) : nullptr;
}

UdpPeer::UdpPeer(const std::string& address) {
  socket_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  // Value-initialising leaves sin_port at 0, so bind lets the kernel choose a free port, which
  // getsockname then reads back.
  sockaddr_in local{};
  local.sin_family = AF_INET;
  inet_aton(address.c_str(), &local.sin_addr);
  // If socket or bind fails, construction stops here and port_ keeps its default; the destructor
  // still closes any socket that was opened.
  if (socket_ < 0 || bind(socket_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return;
  socklen_t length = sizeof local;
  getsockname(socket_, reinterpret_cast<sockaddr*>(&local), &length);
  port_ = ntohs(local.sin_port);
}

UdpPeer::~UdpPeer() {
  if (socket_ >= 0) close(socket_);
}

// Waits up to 5000 ms; a timeout or poll error yields an empty string, and the sender's address is
// stored in last_ for Reply.
std::string UdpPeer::Receive() {
  pollfd watched{socket_, POLLIN, 0};
  if (poll(&watched, 1, 5000) != 1) return "";
  // 65536 bytes holds any UDP payload, so no datagram is truncated.
  std::string buffer(65536, '\0');
  socklen_t length = sizeof last_;
  const ssize_t n = recvfrom(socket_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&last_), &length);
  buffer.resize(n < 0 ? 0 : static_cast<size_t>(n));
  return buffer;
}

// Sends to whichever peer Receive last heard from, so Receive must succeed first.
void UdpPeer::Reply(const std::string& bytes) {
  sendto(socket_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&last_), sizeof last_);
}

// Returns the number after the first "request-id" in the printed text, or -1 when there is none.
int RequestIdOf(const std::string& printed) {
  std::smatch match;
  if (!std::regex_search(printed, match, std::regex("request-id (-?[0-9]+)"))) return -1;
  return std::stoi(match[1]);
}

}  // namespace snmp_test
