// pxdemo: prints the sysName.0 of the demo agent of ./run.sh (127.0.0.2:161)
// through the local proxy (port 1998), using the plain-function wrapper.
// Takes no arguments; exits with 0 after printing the name, -1 after an error.
#include "DemoScenario.h"

int main() { return RunDemo("localhost", 1998, "127.0.0.2") ? 0 : -1; }
