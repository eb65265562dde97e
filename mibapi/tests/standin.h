// Test support for the MIB API: free loopback ports and the stand-in stack host
// (mib_standin_host) run as a child process for the length of a test suite.
#ifndef PARLANE_MIBAPI_TESTS_STANDIN_H
#define PARLANE_MIBAPI_TESTS_STANDIN_H

#include <sys/types.h>

#include <string>

#include "mibapi.h"

namespace mibtest {

// A TCP port on which nothing listens at the moment (taken from the system).
int free_port();
// "p1.p2": two free ports, the form an application's own port needs.
std::string free_port_pair();

// The stand-in host process; stopped (SIGTERM, then waited for) on destruction.
class StandInHost {
 public:
  // mibPort: the port the MIB listens on; empty picks a free one.
  explicit StandInHost(const std::string& mibPort = "");
  ~StandInHost();
  StandInHost(const StandInHost&) = delete;
  StandInHost& operator=(const StandInHost&) = delete;
  bool ready() const { return ready_; }
  const std::string& mib_port() const { return mib_port_; }
  // Stops the host now; the exit status, or -1.
  int stop();

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
  std::string mib_port_;
};

// A connection to the stand-in with identifier length 4 and a fresh own port pair.
unsigned connect_to(const StandInHost& host, MibConnection** c, int flags = 0, int table = 256,
                    int id_length = 4);

}  // namespace mibtest

#endif
