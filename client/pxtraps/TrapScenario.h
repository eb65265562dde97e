// The trap listener demonstration of pxtraps: create a listener at the proxy,
// show how many traps wait, print the next three traps, delete the listener.
// The endpoints are parameters so that the scenario can run against any proxy;
// pxtraps itself uses its fixed ones.
#pragma once

#include <atomic>

struct TrapScenarioSetup {
  const char* agentHost;  // named in the SNMPObj; the trap commands do not use it
  const char* proxyHost;
  int proxyPort;
  int trapPort;  // UDP port on which the proxy listens for traps
  // Set (by a signal handler) to stop the scenario: a wait for traps gives
  // up, and the listener is deleted at the proxy. Null: never stopped.
  const std::atomic<bool>* stop = nullptr;
};

// What became of a run.
enum class TrapScenarioEnd { kDone, kFailed, kStopped };

// Runs the scenario, printing on standard output. A raised message is printed
// as "Exception: %s" (the proxy's sentence about the cause when it sent one)
// and ends the scenario; so does the stop flag. Either way a listener created
// before is deleted at the proxy.
TrapScenarioEnd RunTrapScenario(const TrapScenarioSetup& setup);
