// pxtraps: demonstrates the trap listener of SNMPObj against the local proxy
// of ./run.sh (port 1998): the proxy listens for SNMPv1 traps on UDP port 4096
// and pxtraps prints the next three. Takes no arguments; exits with 0.
#include "TrapScenario.h"

int main() {
  RunTrapScenario(TrapScenarioSetup{"127.0.0.2", "localhost", 1998, 4096});
  return 0;
}
