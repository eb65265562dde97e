// Fixtures of the batch tests: the proxy in a private runtime directory,
// the client programs run in it, the body of a batch reply, a suite that
// shares one net-snmp agent among its tests, and a fake SNMP
// agent on a loopback address that answers the way a test script says
// (for behaviour a real agent cannot be made to show: delays, silence,
// names going backwards) and records every request it got.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "testkit.h"

namespace batchtest {

// The proxy running in a fresh copy of the runtime directory, with the
// given test droplets added to it and the droplet files named in without
// ("snmpcore.dll") taken out.
class BatchProxy {
 public:
  explicit BatchProxy(const std::vector<std::string>& testDroplets = {},
                      const std::vector<std::string>& without = {});
  ~BatchProxy();
  BatchProxy(const BatchProxy&) = delete;
  BatchProxy& operator=(const BatchProxy&) = delete;

  bool Ready() const { return ready_; }
  int HttpPort() const { return base_ + 2; }
  const std::string& Dir() const { return dir_.path(); }
  const testkit::RunDir& RunDirectory() const { return dir_; }
  testkit::ProxyProcess& Process() { return *process_; }
  std::string Log() const { return process_->Output(); }
  // Sends one request line (a "\n" is added) and returns the reply body,
  // the part after the header; nullopt when no header came back.
  std::optional<std::string> Body(const std::string& requestLine,
                                  std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // Runs a client program of the runtime directory (e.g. "pxget") pointed at
  // this proxy, with more arguments; returns what it printed.
  std::string Tool(const std::string& program, const std::string& arguments, int* status);

 private:
  testkit::RunDir dir_;
  int base_;
  std::unique_ptr<testkit::ProxyProcess> process_;
  bool ready_ = false;
};

// A test suite with one net-snmp agent for all its tests (started by the
// suite's SetUpTestSuite with StartAgent, stopped with StopAgent) and a
// proxy of its own for each test. Without net-snmp the tests are skipped.
class AgentSuite : public testing::Test {
 protected:
  static void StartAgent(const std::string& address, const testkit::AgentOptions& options = {});
  static void StopAgent();
  void SetUp() override;

  BatchProxy proxy_;

 private:
  static std::unique_ptr<testkit::SnmpAgent> agent_;
};

// The configuration lines of a read-only community called name that sees the
// whole MIB without what changes from one moment to the next other than
// counters and time ticks (processes, connections, memory, load, storage,
// dates, the engine's seconds, installed packages after the third), so that
// two whole walks can be compared.
std::string SteadyCommunity(const std::string& name);

// Runs a client program of the directory with the given arguments (stdout
// and stderr); status gets the exit status.
std::string RunProgram(const std::string& dir, const std::string& program, const std::string& arguments,
                       int* status);

// The times text occurs in haystack.
int CountOf(const std::string& haystack, const std::string& text);

// ---------------------------------------------------------------- fake agent

// One request as the fake agent read it.
struct AgentRequest {
  int version = -1;       // 0 (SNMP version 1) or 1 (version 2c)
  std::string pdu;        // "get-request", "get-next-request", "set-request", "get-bulk-request"
  std::string community;  // decoded
  int id = -1;
  int nonRepeaters = -1;    // of a get-bulk-request
  int maxRepetitions = -1;  // of a get-bulk-request
  std::vector<std::string> names;     // numeric, in order
  std::vector<std::string> contents;  // "unSpecified NULL" or "value (integer 72)"
  int sourcePort = 0;                 // the sender's UDP port
};

// What the agent answers: a full value notation text of a message of the
// request's version (MessageV1, or MessageV2c of "SNMPv2c-Message"), or ""
// for no answer. The script may sleep to answer late.
using AgentScript = std::function<std::string(const AgentRequest&)>;

// The get-response text for a request, of the request's version: error
// status and index, and bindings given as (numeric name, "kind value") such
// as {"1.3.6.1.2.1.1.1.0", "string 48656C6C6F"}, or for version 2c also
// (numeric name, exception word) such as {"1.3.6.1.2.1.1.1.5",
// "noSuchInstance"}.
std::string Response(const AgentRequest& request, int errorStatus, int errorIndex,
                     const std::vector<std::pair<std::string, std::string>>& bindings);
// The hexadecimal of text, as the toolkit writes octet strings.
using testkit::Hex;

// A testkit::UdpAgent that reads each request as a message of either version
// and answers as the script says.
class FakeAgent {
 public:
  // Listens on address:port (UDP) until destroyed.
  FakeAgent(const std::string& address, int port, AgentScript script);

  bool Listening() const { return agent_.Listening(); }
  std::vector<AgentRequest> Requests();

 private:
  std::vector<std::string> Answer(const std::string& datagram, int senderPort);

  AgentScript script_;
  std::mutex mutex_;
  std::vector<AgentRequest> requests_;
  testkit::UdpAgent agent_;  // last: its thread stops before the rest goes
};

}  // namespace batchtest
