// BorrowedServer.h: an SNMP endpoint borrowed from the SNMP core droplet for
// the length of one request.
//
// The constructor asks "GetSNMPServer"; the destructor gives the endpoint
// back with "ReleaseSNMPServer" exactly once, whatever path the request took.
// The endpoint stays owned by the core droplet.
#pragma once

#include "Proxy.h"
#include "snmpserver.h"

namespace discovery {

class BorrowedServer {
 public:
  explicit BorrowedServer(Proxy* proxy) : proxy_(proxy) {
    if (proxy_ != nullptr && proxy_->CallLocalService("GetSNMPServer", &server_, nullptr) != 0) server_ = nullptr;
  }
  ~BorrowedServer() {
    if (server_ != nullptr) proxy_->CallLocalService("ReleaseSNMPServer", &server_, nullptr);
    delete server_;  // still set only when the core could not take it back
  }
  BorrowedServer(const BorrowedServer&) = delete;
  BorrowedServer& operator=(const BorrowedServer&) = delete;

  // The endpoint, or null when none could be borrowed.
  SNMPServer* get() const { return server_; }

 private:
  Proxy* proxy_;
  SNMPServer* server_ = nullptr;
};

}  // namespace discovery
