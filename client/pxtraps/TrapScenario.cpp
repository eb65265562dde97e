// pxtraps' scenario (see TrapScenario.h). The SNMPObj is built without agent
// port (160), so no request carries "agentPort"; the trap commands travel with
// an empty target. The object outlives the exception handler, because a
// message raised from the proxy's error line lives in its connection.
#include "TrapScenario.h"

#include <cstdio>
#include <memory>

#include "SNMPObj.h"

namespace {

constexpr int kNoAgentPort = 160;
constexpr int kTrapsToWaitFor = 3;
constexpr int kWaitAsLongAsTheProxyAllows = -1;

void WaitForThreeTraps(SNMPObj& object) {
  std::printf("Waiting for 3 traps...\n");
  std::fflush(stdout);
  for (int i = 0; i < kTrapsToWaitFor; ++i) {
    std::unique_ptr<Information> trap(object.WaitForTraps(kWaitAsLongAsTheProxyAllows));
    if (trap) trap->Print();
    std::fflush(stdout);
  }
}

// After an error: take the listener down if there is one (nothing to report
// when there is none or the proxy cannot be reached).
void DeleteListenerQuietly(SNMPObj& object) {
  try {
    object.DeleteTrapListener();
  } catch (const char*) {
  }
}

}  // namespace

void RunTrapScenario(const TrapScenarioSetup& setup) {
  std::unique_ptr<SNMPObj> object;
  try {
    object = std::make_unique<SNMPObj>(setup.agentHost, kNoAgentPort);
    object->UseProxy(setup.proxyHost, setup.proxyPort);
    object->CreateTrapListener(setup.trapPort);
    std::printf("TrapListener created successfully\n\n");
    std::printf("# Traps available: %d\n\n", object->TrapsAvailable());
    WaitForThreeTraps(*object);
    std::printf("Deleting TrapListener....\n");
    object->DeleteTrapListener();
    std::printf("\nTrapListener deleted successfully\n");
  } catch (const char* message) {
    std::printf("Exception: %s\n", message != nullptr ? message : "");
    if (object) DeleteListenerQuietly(*object);
  }
}
