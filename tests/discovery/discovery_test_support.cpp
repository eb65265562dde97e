// discovery_test_support.cpp: namespace re-execution, proxy start and reply
// splitting for the discovery proxy tests.
//
// The re-execution replaces the process (unshare without --fork, then sh's
// exec), so CTest still watches the same process id and its time-out and
// kill reach the test itself.
#include "discovery_test_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace discoverytest {
namespace {

constexpr char kMarker[] = "PARLANE_DISCOVERY_PRIVATE_NET";
// Set by the test's environment to run where it is (under valgrind, which
// would lose the program at the re-execution).
constexpr char kStayHere[] = "PARLANE_DISCOVERY_STAY";
constexpr char kReady[] = "Proxy ready to serve requests.";

}  // namespace

void ReexecInPrivateNetwork(int argc, char** argv) {
  if (InPrivateNetwork()) {
    std::printf("running in a private network namespace (loopback only)\n");
    return;
  }
  if (geteuid() != 0 || std::getenv(kStayHere) != nullptr) return;
  int status = -1;
  testkit::RunCommand("unshare -n sh -c 'ip link set lo up' >/dev/null 2>&1", &status);
  if (status != 0) return;
  char self[4096] = {};
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return;
  setenv(kMarker, "1", 1);
  std::vector<char*> args = {const_cast<char*>("unshare"), const_cast<char*>("-n"), const_cast<char*>("sh"),
                             const_cast<char*>("-c"),
                             const_cast<char*>("ip link set lo up && exec \"$0\" \"$@\""), self};
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  execvp("unshare", args.data());
  unsetenv(kMarker);  // exec failed: run here
}

bool InPrivateNetwork() { return std::getenv(kMarker) != nullptr; }

std::string Body(const std::string& reply) {
  const size_t end = reply.find("\n\n");
  return end == std::string::npos ? "" : reply.substr(end + 2);
}

std::string Head(const std::string& reply) {
  const size_t end = reply.find("\n\n");
  return end == std::string::npos ? reply : reply.substr(0, end + 1);
}

RunningProxy::RunningProxy(const testkit::RunDir& dir) : base_(testkit::FreeBasePort()) {
  process_ = std::make_unique<testkit::ProxyProcess>(dir.path(),
                                                     std::map<std::string, std::string>{
                                                         {"BASE_PORT", std::to_string(base_)}});
  ready_ = process_->WaitForLog(kReady);
}

std::string RunningProxy::Get(const std::string& path, double* seconds, std::chrono::milliseconds timeout) {
  const auto start = std::chrono::steady_clock::now();
  std::string reply = testkit::HttpExchange(base_ + 2, "GET " + path + " HTTP/1.0\r\n\r\n", timeout);
  if (seconds != nullptr) *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return reply;
}

}  // namespace discoverytest
