// The proxy's host program: builds the one server object and hands the
// thread to its dispatcher loop, which never returns (a shut-down signal ends
// the process from inside it). Run it in the runtime directory: every file the
// proxy opens is relative to the working directory.
#include "Proxy.h"

int main() {
  Proxy* proxy = new Proxy();  // owned by the process; destroyed by the shut-down signal
  proxy->Listen();
}
