// pxdemo's scenario (see DemoScenario.h): everything goes through the
// plain-function wrapper, as a caller that passes only texts and numbers would.
#include "DemoScenario.h"

#include <cstdio>

#include "ProxyConnection.h"
#include "capi.h"

bool RunDemo(const char* proxyHost, int proxyPort, const char* agentHost) {
  char* value = SNMPGetValue(proxyHost, proxyPort, agentHost, 161, "public", "sysName.0");
  if (value != nullptr) {
    std::printf("%s\n", value);
    return true;
  }
  const char* detail = InfoGetLastErrorDetail();
  std::printf("Error: %s\n", *detail != '\0' ? detail : InfoGetLastError());
  if (IsCredentialsMessage(InfoGetLastError())) {
    std::printf("Hint: give the proxy's user and password as PARLANE_AUTH=user:password.\n");
  }
  return false;
}
