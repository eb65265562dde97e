// pxtraps: demonstrates the trap listener of SNMPObj against the local proxy
// of ./run.sh (port 1998): the proxy listens for traps (SNMPv1 traps, SNMPv2c
// traps and informs) on UDP port 4096 and pxtraps prints the next three.
// Takes no arguments; exits with 0 after the three traps, -1 after an error.
//
// SIGINT (Ctrl-C), SIGTERM and SIGHUP stop the wait and have the listener
// deleted at the proxy before the program ends by that signal; otherwise the
// proxy would keep the trap port taken. The handler only sets a flag (it is
// installed without SA_RESTART, so that the signal also interrupts the wait);
// SA_RESETHAND lets the same signal a second time end the program at once.
#include <csignal>
#include <cstdio>

#include "TrapScenario.h"

namespace {

std::atomic<bool> gStop{false};
volatile std::sig_atomic_t gStopSignal = 0;
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnStopSignal(int signal) {
  gStopSignal = signal;
  gStop.store(true);
}

void CatchStopSignals() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

}  // namespace

int main() {
  CatchStopSignals();
  TrapScenarioSetup setup{"127.0.0.2", "localhost", 1998, 4096};
  setup.stop = &gStop;
  TrapScenarioEnd end = RunTrapScenario(setup);
  if (end == TrapScenarioEnd::kStopped) {
    std::fflush(stdout);  // the signal's default action does not flush
    std::signal(gStopSignal, SIG_DFL);
    std::raise(gStopSignal);
  }
  return end == TrapScenarioEnd::kDone ? 0 : -1;
}
