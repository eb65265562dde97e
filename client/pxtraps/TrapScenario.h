// The trap listener demonstration of pxtraps: create a listener at the proxy,
// show how many traps wait, print the next three traps, delete the listener.
// The endpoints are parameters so that the scenario can run against any proxy;
// pxtraps itself uses its fixed ones.
#pragma once

struct TrapScenarioSetup {
  const char* agentHost;  // named in the SNMPObj; the trap commands do not use it
  const char* proxyHost;
  int proxyPort;
  int trapPort;  // UDP port on which the proxy listens for traps
};

// Runs the scenario, printing on standard output. A raised message is printed
// as "Exception: %s" and ends the scenario; a listener created before it is
// deleted at the proxy.
void RunTrapScenario(const TrapScenarioSetup& setup);
