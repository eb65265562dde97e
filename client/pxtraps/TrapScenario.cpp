// pxtraps' scenario (see TrapScenario.h). The SNMPObj is built without agent
// port (160), so no request carries "agentPort"; the trap commands travel with
// an empty target. The object outlives the exception handler, because a
// message raised from the proxy's error line lives in its connection.
//
// A stop request reaches a wait in progress through the connection's
// interrupt flag (the signal that set it interrupts the receive); it is also
// checked between the waits. The flag is taken off the connection before the
// listener is deleted, so that the deletion itself is not interrupted.
#include "TrapScenario.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "ProxyConnection.h"
#include "SNMPObj.h"

namespace {

constexpr int kNoAgentPort = 160;
constexpr int kTrapsToWaitFor = 3;
constexpr int kWaitAsLongAsTheProxyAllows = -1;

bool Stopped(const TrapScenarioSetup& setup) { return setup.stop != nullptr && setup.stop->load(); }

// False when stopped before the three traps came.
bool WaitForThreeTraps(SNMPObj& object, const TrapScenarioSetup& setup) {
  std::printf("Waiting for 3 traps...\n");
  std::fflush(stdout);
  for (int i = 0; i < kTrapsToWaitFor; ++i) {
    if (Stopped(setup)) return false;
    std::unique_ptr<Information> trap(object.WaitForTraps(kWaitAsLongAsTheProxyAllows));
    if (trap) trap->Print();
    std::fflush(stdout);
  }
  return !Stopped(setup);
}

void DeleteListener(SNMPObj& object) {
  std::printf("Deleting TrapListener....\n");
  object.DeleteTrapListener();
  std::printf("\nTrapListener deleted successfully\n");
}

// After a stop: the deletion as in a run to the end, or why it failed.
void DeleteListenerReporting(SNMPObj& object) {
  try {
    DeleteListener(object);
  } catch (const char* message) {
    std::printf("Exception: %s\n", message != nullptr ? message : "");
  }
}

// After an error: take the listener down (nothing to report when the proxy
// cannot be reached).
void DeleteListenerQuietly(SNMPObj& object) {
  try {
    object.DeleteTrapListener();
  } catch (const char*) {
  }
}

}  // namespace

TrapScenarioEnd RunTrapScenario(const TrapScenarioSetup& setup) {
  auto object = std::make_unique<SNMPObj>(setup.agentHost, kNoAgentPort);
  object->UseProxy(setup.proxyHost, setup.proxyPort);
  object->SetInterruptFlag(setup.stop);
  bool created = false;
  try {
    object->CreateTrapListener(setup.trapPort);
    created = true;
    std::printf("TrapListener created successfully\n\n");
    std::printf("# Traps available: %d\n\n", object->TrapsAvailable());
    if (!WaitForThreeTraps(*object, setup)) throw kRequestInterrupted;
    DeleteListener(*object);
    return TrapScenarioEnd::kDone;
  } catch (const char* message) {
    object->SetInterruptFlag(nullptr);
    if (message != nullptr && std::strcmp(message, kRequestInterrupted) == 0) {
      std::printf("\nStopped.\n");
      if (created) DeleteListenerReporting(*object);
      return TrapScenarioEnd::kStopped;
    }
    const char* detail = object->GetErrorDetail();
    std::printf("Exception: %s\n", detail != nullptr ? detail : message != nullptr ? message : "");
    if (IsCredentialsMessage(message)) {
      std::printf("Hint: give the proxy's user and password as PARLANE_AUTH=user:password.\n");
    }
    if (created) DeleteListenerQuietly(*object);
    return TrapScenarioEnd::kFailed;
  }
}
