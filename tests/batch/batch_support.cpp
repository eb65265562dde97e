// Fixtures of the batch tests (see batch_support.h). The fake agent reads
// and writes SNMP messages as value notation texts through the test kit's
// ASN.1 helpers, with the runtime directory's snmp.dat, the same syntax the
// proxy uses.
#include "batch_support.h"

#include <cstdio>
#include <filesystem>
#include <regex>

#include "testkit_asn1.h"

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

std::unique_ptr<testkit::SnmpAgent> AgentSuite::agent_;

void AgentSuite::StartAgent(const std::string& address, const testkit::AgentOptions& options) {
  if (testkit::HaveNetSnmp()) agent_ = std::make_unique<testkit::SnmpAgent>(address, options);
}

void AgentSuite::StopAgent() { agent_.reset(); }

void AgentSuite::SetUp() {
  if (agent_ == nullptr) GTEST_SKIP() << "net-snmp not installed";
  ASSERT_TRUE(agent_->Ready());
  ASSERT_TRUE(proxy_.Ready()) << proxy_.Log();
}

std::string SteadyCommunity(const std::string& name) {
  static const char* const kExcluded[] = {
      "1.3.6.1.2.1.25.1.2",      // hrSystemDate
      "1.3.6.1.2.1.25.2",        // hrStorage
      "1.3.6.1.2.1.25.3.3",      // hrProcessorTable
      "1.3.6.1.2.1.25.4",        // hrSWRun
      "1.3.6.1.2.1.25.5",        // hrSWRunPerf
      "1.3.6.1.2.1.25.6",        // hrSWInstalled: packages come and go
      // tcp, the whole group: its connection tables hold every socket of
      // the machine, thousands in TIME_WAIT while load tests run, and
      // snmpd steps over an excluded table row by row at a cost that
      // grows with the square of its rows (20 s for one get-next past
      // 5000 connections), while an excluded group is skipped at once.
      "1.3.6.1.2.1.6",
      "1.3.6.1.2.1.7.5",         // udpTable
      "1.3.6.1.2.1.7.7",         // udpEndpointTable
      "1.3.6.1.4.1.2021.4",      // memory
      "1.3.6.1.4.1.2021.9",      // disks
      "1.3.6.1.4.1.2021.10",     // load
      "1.3.6.1.4.1.2021.11",     // system statistics
      "1.3.6.1.4.1.2021.13.15",  // diskIOTable: the disks' counters and load averages
      "1.3.6.1.4.1.2021.100.4",  // versionCDate: the time now
      "1.3.6.1.4.1.8072.1.5.3",  // net-snmp's cache table
      "1.3.6.1.6.3.10.2.1.3",    // snmpEngineTime: seconds
  };
  std::string config = "view " + name + " included .1\n";
  for (const char* subtree : kExcluded) config += "view " + name + " excluded ." + subtree + "\n";
  // Of the installed packages rows 1 to 3 stay, every column.
  for (const char* row : {"1", "2", "3"}) config += testkit::ViewLine(name, std::string("1.3.6.1.2.1.25.6.3.1.*.") + row);
  return config + "rocommunity " + name + " 127.0.0.0/8 -V " + name + "\n";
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

// ---------------------------------------------------------------- fake agent

namespace {

constexpr const char* kV2cModule = "SNMPv2c-Message";
constexpr const char* kV2cType = "MessageV2c";

bool IsException(const std::string& content) {
  return content == "noSuchObject" || content == "noSuchInstance" || content == "endOfMibView";
}

AgentRequest ReadRequest(const std::string& printed) {
  AgentRequest request;
  std::smatch m;
  if (std::regex_search(printed, m, std::regex(R"(\(version ([0-9]+))"))) request.version = std::stoi(m[1]);
  if (std::regex_search(printed, m, std::regex(R"(non-repeaters (-?[0-9]+), max-repetitions (-?[0-9]+))"))) {
    request.nonRepeaters = std::stoi(m[1]);
    request.maxRepetitions = std::stoi(m[2]);
  }
  if (std::regex_search(printed, m, std::regex(R"(community ([0-9A-F]*))"))) request.community = testkit::FromHex(m[1]);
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

std::string Response(const AgentRequest& request, int errorStatus, int errorIndex,
                     const std::vector<std::pair<std::string, std::string>>& bindings) {
  const bool v2c = request.version == 1;
  std::string text = std::string(v2c ? "(version 1" : "(version 0") + ", community " + Hex(request.community) +
                     ", data (" + (v2c ? "response" : "get-response") + " (request-id " +
                     std::to_string(request.id) + ", error-status " + std::to_string(errorStatus) +
                     ", error-index " + std::to_string(errorIndex) + ", variable-bindings (";
  for (size_t i = 0; i < bindings.size(); ++i) {
    if (i > 0) text += ", ";
    const std::string& content = bindings[i].second;
    text += "VarBind (name " + bindings[i].first + ", content (" +
            (IsException(content) ? content + " NULL" : "value (" + content + ")") + "))";
  }
  return text + "))))";
}

FakeAgent::FakeAgent(const std::string& address, int port, AgentScript script)
    : script_(std::move(script)),
      agent_(address, port, [this](const std::string& datagram, int senderPort) { return Answer(datagram, senderPort); }) {}

std::vector<AgentRequest> FakeAgent::Requests() {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

std::vector<std::string> FakeAgent::Answer(const std::string& datagram, int senderPort) {
  // The version 2c syntax reads the requests of both versions (a version 1
  // reading of a get-bulk-request would fail, and the toolkit would log
  // it); a version 1 request is then read with its own syntax.
  AgentRequest request = ReadRequest(testkit::BerToText(datagram, kV2cModule, kV2cType));
  const bool v2c = request.version != 0;
  if (!v2c) request = ReadRequest(testkit::BerToText(datagram));
  request.sourcePort = senderPort;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(request);
  }
  const std::string answer = script_(request);
  if (answer.empty()) return {};
  const std::string ber = v2c ? testkit::TextToBer(answer, kV2cModule, kV2cType) : testkit::TextToBer(answer);
  if (ber.empty()) {
    std::fprintf(stderr, "fake agent: cannot encode %s\n", answer.c_str());
    return {};
  }
  return {ber};
}

}  // namespace batchtest
