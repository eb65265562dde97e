// Helpers of the SNMP message and transport tests (see snmp_test_support.h).
#include "snmp_test_support.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

#include "asn1_meta.h"
#include "ber_codec.h"
#include "pt_msg.h"
#include "value_print.h"
#include "vn_parse.h"

namespace snmp_test {

void LoadToolkit() {
  static bool loaded = false;
  if (loaded) return;
  ASSERT_EQ(read_error_file(PARLANE_RUN_DIR "/qlerrors.txt"), 0);
  init_parser();
  ASSERT_EQ(readdatfile(PARLANE_RUN_DIR "/snmp.dat"), 0);
  ASSERT_EQ(resolveallimports(), 0);
  loaded = true;
}

std::string EncodeMessage(const std::string& text) {
  const buf_pair in{static_cast<int32_t>(text.size()), const_cast<char*>(text.data())};
  int error = 0;
  ValueNode* tree = string_to_tree(&in, "RFC1157-SNMP", "MessageV1", &error);
  if (tree == nullptr) return "";
  buf_pair out{0, nullptr};
  const int rc = tree2ber(tree, &out);
  free_tree(tree);
  if (rc != 0) return "";
  std::string ber(out.data, static_cast<size_t>(out.length));
  std::free(out.data);
  return ber;
}

std::string PrintMessage(const std::string& ber) {
  const buf_pair in{static_cast<int32_t>(ber.size()), const_cast<char*>(ber.data())};
  ValueNode* tree = nullptr;
  if (ber2tree(&in, "RFC1157-SNMP", "MessageV1", &tree) != 0) return "";
  buf_pair out{0, nullptr};
  const int rc = tree2string(tree, &out);
  free_tree(tree);
  if (rc != 0) return "";
  std::string text(out.data, static_cast<size_t>(out.length));
  std::free(out.data);
  return text;
}

std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

std::string ToHex(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

std::unique_ptr<OIDTree> MakeTestTree() {
  namespace fs = std::filesystem;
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
  fs::remove_all(dir);
  return rc == 0 ? std::move(tree) : nullptr;
}

UdpPeer::UdpPeer(const std::string& address) {
  socket_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  inet_aton(address.c_str(), &local.sin_addr);
  if (socket_ < 0 || bind(socket_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return;
  socklen_t length = sizeof local;
  getsockname(socket_, reinterpret_cast<sockaddr*>(&local), &length);
  port_ = ntohs(local.sin_port);
}

UdpPeer::~UdpPeer() {
  if (socket_ >= 0) close(socket_);
}

std::string UdpPeer::Receive() {
  pollfd watched{socket_, POLLIN, 0};
  if (poll(&watched, 1, 5000) != 1) return "";
  std::string buffer(65536, '\0');
  socklen_t length = sizeof last_;
  const ssize_t n = recvfrom(socket_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&last_), &length);
  buffer.resize(n < 0 ? 0 : static_cast<size_t>(n));
  return buffer;
}

void UdpPeer::Reply(const std::string& bytes) {
  sendto(socket_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&last_), sizeof last_);
}

int RequestIdOf(const std::string& printed) {
  std::smatch match;
  if (!std::regex_search(printed, match, std::regex("request-id (-?[0-9]+)"))) return -1;
  return std::stoi(match[1]);
}

}  // namespace snmp_test
