// snmpservices.cpp: what the SNMP library asks of the proxy: the SNMP core
// droplet's local services and the console log.
//
// The library also runs in processes without a proxy (tests, tools); there
// the services count as unavailable and log lines go to standard output in
// the proxy's own format.
#include <cstdio>

#include "Proxy.h"
#include "snmpdetail.h"

namespace snmp_detail {

void LogProblem(const std::string& message) {
  if (Proxy* proxy = GetProxy()) {
    proxy->LogMsg(message.c_str());
  } else {
    Proxy::WriteLogEntry(stdout, message.c_str());
  }
}

int CallCoreService(const char* name, void* input) {
  Proxy* proxy = GetProxy();
  if (proxy == nullptr) return -1;
  return proxy->CallLocalService(name, input, nullptr);
}

}  // namespace snmp_detail
