// snmpservices.cpp: what the SNMP library asks of the proxy: the SNMP core
// droplet's local services (see snmpservices.h) and the console log.
//
// The library also runs in processes without a proxy (tests, tools); there
// the services count as unavailable and log lines go to standard output in
// the proxy's own format.
#include "snmpservices.h"

#include <cstdio>
#include <utility>

#include "Proxy.h"
#include "snmpdetail.h"
#include "snmpserver.h"

namespace snmp_detail {

void LogProblem(const std::string& message) {
  if (Proxy* proxy = GetProxy()) {
    proxy->LogMsg(message.c_str());
  } else {
    Proxy::WriteLogEntry(stdout, message.c_str());
  }
}

}  // namespace snmp_detail

int CallCore(const char* service, void* input) {
  Proxy* proxy = GetProxy();
  if (proxy == nullptr) return -1;
  return proxy->CallLocalService(service, input, nullptr);
}

OIDTree* CoreOidTree() {
  OIDTree* tree = nullptr;
  if (CallCore("GetOIDTree", &tree) != 0) return nullptr;
  return tree;
}

// ------------------------------------------------------------ EndpointLease

EndpointLease EndpointLease::Borrow() {
  EndpointLease lease;
  SNMPServer* endpoint = nullptr;
  if (CallCore("GetSNMPServer", &endpoint) != 0) {
    // The core hands out nothing when it fails.
    lease.serviceFailed_ = true;
    return lease;
  }
  lease.endpoint_ = endpoint;
  return lease;
}

EndpointLease::EndpointLease(EndpointLease&& other) noexcept
    : endpoint_(std::exchange(other.endpoint_, nullptr)), serviceFailed_(other.serviceFailed_) {}

EndpointLease& EndpointLease::operator=(EndpointLease&& other) noexcept {
  if (this != &other) {
    Release();
    endpoint_ = std::exchange(other.endpoint_, nullptr);
    serviceFailed_ = other.serviceFailed_;
  }
  return *this;
}

void EndpointLease::Release() {
  if (endpoint_ == nullptr) return;
  // The core takes the endpoint back and clears the pointer; when it cannot
  // be reached the pointer is still set and the endpoint is closed here.
  CallCore("ReleaseSNMPServer", &endpoint_);
  delete endpoint_;
  endpoint_ = nullptr;
}
