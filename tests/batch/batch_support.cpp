// Fixtures of the batch tests (see batch_support.h). The fake agent reads
// and writes SNMP messages through the ASN.1 toolkit with the runtime
// directory's snmp.dat, the same syntax the proxy uses; the toolkit is not
// re-entrant, so every call into it here is under one lock.
#include "batch_support.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <stdexcept>

#include "asn1_meta.h"
#include "ber_codec.h"
#include "pt_msg.h"
#include "value_print.h"
#include "vn_parse.h"

namespace batchtest {

using namespace std::chrono_literals;

// ---------------------------------------------------------------- proxy

BatchProxy::BatchProxy(const std::vector<std::string>& testDroplets, const std::vector<std::string>& without)
    : base_(testkit::FreeBasePort()) {
  for (const std::string& name : testDroplets) dir_.addTestDroplet(name);
  for (const std::string& file : without) std::filesystem::remove(std::filesystem::path(dir_.path()) / "Droplets" / file);
  const int closed = testkit::FreeBasePort();  // nothing listens there: no forwarding
  process_ = std::make_unique<testkit::ProxyProcess>(
      dir_.path(), std::map<std::string, std::string>{{"BASE_PORT", std::to_string(base_)},
                                                      {"HTTP_SRVR_PORT", std::to_string(closed)}});
  ready_ = process_->WaitForLog("Proxy ready to serve requests.");
}

BatchProxy::~BatchProxy() { process_->Stop(); }

std::optional<std::string> BatchProxy::Body(const std::string& requestLine, std::chrono::milliseconds timeout) {
  const std::string reply = testkit::HttpExchange(HttpPort(), requestLine + "\n", timeout);
  const size_t end = reply.find("\n\n");
  if (reply.rfind("HTTP/1.0 200 OK\n", 0) != 0 || end == std::string::npos) return std::nullopt;
  return reply.substr(end + 2);
}

std::string BatchProxy::Tool(const std::string& program, const std::string& arguments, int* status) {
  return RunProgram(dir_.path(), program,
                    "-h127.0.0.1 -p" + std::to_string(HttpPort()) + " " + arguments, status);
}

std::string RunProgram(const std::string& dir, const std::string& program, const std::string& arguments,
                       int* status) {
  return testkit::RunCommand("cd '" + dir + "' && ./" + program + " " + arguments + " 2>&1", status);
}

int CountOf(const std::string& haystack, const std::string& text) {
  int count = 0;
  for (size_t at = haystack.find(text); at != std::string::npos; at = haystack.find(text, at + text.size())) ++count;
  return count;
}

// ---------------------------------------------------------------- toolkit

namespace {

std::mutex g_toolkitMutex;

void LoadToolkitLocked() {
  static bool loaded = false;
  if (loaded) return;
  if (read_error_file(PARLANE_RUN_DIR "/qlerrors.txt") != 0) throw std::runtime_error("qlerrors.txt");
  init_parser();
  if (readdatfile(PARLANE_RUN_DIR "/snmp.dat") != 0 || resolveallimports() != 0) {
    throw std::runtime_error("snmp.dat");
  }
  loaded = true;
}

// The printed MessageV1 of a datagram; "" when it does not decode.
std::string PrintDatagram(const std::string& ber) {
  std::lock_guard<std::mutex> lock(g_toolkitMutex);
  LoadToolkitLocked();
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

// The BER of a MessageV1 value notation text; "" when it does not encode.
std::string EncodeText(const std::string& text) {
  std::lock_guard<std::mutex> lock(g_toolkitMutex);
  LoadToolkitLocked();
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

std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

AgentRequest ReadRequest(const std::string& printed) {
  AgentRequest request;
  std::smatch m;
  if (std::regex_search(printed, m, std::regex(R"(community ([0-9A-F]*))"))) request.community = FromHex(m[1]);
  if (std::regex_search(printed, m, std::regex(R"(data \(([a-z-]+) \(request-id (-?[0-9]+))"))) {
    request.pdu = m[1];
    request.id = std::stoi(m[2]);
  }
  const std::regex binding(R"(VarBind \(name ([0-9.]+), content \(((?:[^()]|\([^()]*\))*)\)\))");
  for (auto it = std::sregex_iterator(printed.begin(), printed.end(), binding); it != std::sregex_iterator(); ++it) {
    request.names.push_back((*it)[1]);
    request.contents.push_back((*it)[2]);
  }
  return request;
}

}  // namespace

std::string Hex(const std::string& text) {
  std::string hex;
  char digits[3];
  for (unsigned char c : text) {
    std::snprintf(digits, sizeof digits, "%02X", c);
    hex += digits;
  }
  return hex;
}

std::string Response(const AgentRequest& request, int errorStatus, int errorIndex,
                     const std::vector<std::pair<std::string, std::string>>& bindings) {
  std::string text = "(version 0, community " + Hex(request.community) + ", data (get-response (request-id " +
                     std::to_string(request.id) + ", error-status " + std::to_string(errorStatus) +
                     ", error-index " + std::to_string(errorIndex) + ", variable-bindings (";
  for (size_t i = 0; i < bindings.size(); ++i) {
    if (i > 0) text += ", ";
    text += "VarBind (name " + bindings[i].first + ", content (value (" + bindings[i].second + ")))";
  }
  return text + "))))";
}

// ---------------------------------------------------------------- fake agent

FakeAgent::FakeAgent(const std::string& address, int port, AgentScript script) : script_(std::move(script)) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, address.c_str(), &local.sin_addr);
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    close(fd);
    fd = -1;
  }
  socket_ = fd;
  stop_ = eventfd(0, EFD_CLOEXEC);
  if (socket_ >= 0) thread_ = std::thread([this] { Serve(); });
}

FakeAgent::~FakeAgent() {
  const uint64_t one = 1;
  if (write(stop_, &one, sizeof one) != sizeof one) std::perror("eventfd");
  if (thread_.joinable()) thread_.join();
  if (socket_ >= 0) close(socket_);
  close(stop_);
}

std::vector<AgentRequest> FakeAgent::Requests() {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

void FakeAgent::Serve() {
  std::vector<char> buffer(65536);
  for (;;) {
    pollfd watched[2] = {{socket_, POLLIN, 0}, {stop_, POLLIN, 0}};
    if (poll(watched, 2, -1) <= 0 || watched[1].revents != 0) return;
    sockaddr_in peer{};
    socklen_t peerLength = sizeof peer;
    const ssize_t n = recvfrom(socket_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&peer), &peerLength);
    if (n <= 0) continue;
    AgentRequest request = ReadRequest(PrintDatagram(std::string(buffer.data(), static_cast<size_t>(n))));
    request.sourcePort = ntohs(peer.sin_port);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(request);
    }
    const std::string answer = script_(request);
    if (answer.empty()) continue;
    const std::string ber = EncodeText(answer);
    if (ber.empty()) {
      std::fprintf(stderr, "fake agent: cannot encode %s\n", answer.c_str());
      continue;
    }
    sendto(socket_, ber.data(), ber.size(), 0, reinterpret_cast<sockaddr*>(&peer), peerLength);
  }
}

}  // namespace batchtest
