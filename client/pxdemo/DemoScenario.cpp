// pxdemo's scenario (see DemoScenario.h): everything goes through the
// plain-function wrapper, as a caller that passes only texts and numbers would.
#include "DemoScenario.h"

#include <cstdio>

#include "capi.h"

void RunDemo(const char* proxyHost, int proxyPort, const char* agentHost) {
  char* value = SNMPGetValue(proxyHost, proxyPort, agentHost, 161, "public", "sysName.0");
  if (value != nullptr) {
    std::printf("%s\n", value);
  } else {
    std::printf("Error: %s\n", InfoGetLastError());
  }
}
