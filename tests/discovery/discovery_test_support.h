// discovery_test_support.h: what the proxy tests of the discovery droplets
// share: a private network namespace for the whole test program, the proxy
// in a runtime directory of the test's own, and the pieces of a reply.
//
// A scan of a prefix such as '127.0.0.' reaches every agent on that prefix,
// including agents other tests start. Inside a new network namespace only
// the test's own agents exist, so "exactly these agents" can be checked.
#pragma once


#include <chrono>
#include <memory>
#include <string>

#include "testkit.h"

namespace discoverytest {

// Runs the program again under `unshare -n` with loopback up, when this
// process runs as root, is not inside yet, PARLANE_DISCOVERY_STAY is not set
// and the probe works; otherwise returns and the tests run where they are.
// Call first thing in main.
void ReexecInPrivateNetwork(int argc, char** argv);

// True when this process runs in the namespace ReexecInPrivateNetwork made.
bool InPrivateNetwork();

// The body of an HTTP reply (after the first empty line); "" when none.
std::string Body(const std::string& reply);
// The header of an HTTP reply (up to the empty line).
std::string Head(const std::string& reply);

// The proxy started in dir on a free base port, ready to serve.
class RunningProxy {
 public:
  explicit RunningProxy(const testkit::RunDir& dir);
  bool ready() const { return ready_; }
  testkit::ProxyProcess& process() { return *process_; }
  // GET path and the whole reply; *seconds gets how long it took.
  std::string Get(const std::string& path, double* seconds = nullptr,
                  std::chrono::milliseconds timeout = std::chrono::seconds(120));

 private:
  int base_ = 0;
  std::unique_ptr<testkit::ProxyProcess> process_;
  bool ready_ = false;
};

}  // namespace discoverytest
