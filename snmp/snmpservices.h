// snmpservices.h: the SNMP core droplet ("Orv SNMP") as the other SNMP
// droplets and this library reach it: its local services, the shared OID
// tree, and EndpointLease, one endpoint of its pool borrowed for a request.
//
// The core owns the tree and the endpoints. A lease gives its endpoint back
// ("ReleaseSNMPServer") exactly once, on every path. When the core cannot
// take it back (its droplet is being reloaded, or the process has no proxy)
// the lease closes the endpoint itself, so that the socket is never lost.
#pragma once

class OIDTree;
class SNMPServer;

// Proxy::CallLocalService(service, input, null): the service's result, or -1
// when it is not available or the process has no proxy. The core's services
// exchange their object through input, the address of the caller's pointer.
int CallCore(const char* service, void* input);

// The shared tree from "GetOIDTree"; null when the service failed or the
// core has no tree.
OIDTree* CoreOidTree();

// One endpoint borrowed from the core's pool. Move-only; the lease that holds
// the endpoint gives it back when it ends.
class EndpointLease {
 public:
  // Holds nothing.
  EndpointLease() = default;
  // Asks "GetSNMPServer". The lease is empty when the service failed
  // (ServiceFailed) or answered without an endpoint.
  static EndpointLease Borrow();

  ~EndpointLease() { Release(); }
  EndpointLease(EndpointLease&& other) noexcept;
  // Gives back what this lease held, then takes over other's endpoint.
  EndpointLease& operator=(EndpointLease&& other) noexcept;
  EndpointLease(const EndpointLease&) = delete;
  EndpointLease& operator=(const EndpointLease&) = delete;

  SNMPServer* get() const { return endpoint_; }
  SNMPServer& operator*() const { return *endpoint_; }
  SNMPServer* operator->() const { return endpoint_; }
  explicit operator bool() const { return endpoint_ != nullptr; }
  // True when Borrow's call of "GetSNMPServer" failed (the service was not
  // available or returned non-zero).
  bool ServiceFailed() const { return serviceFailed_; }

  // Gives the endpoint back now: to the core's pool, or closed when the core
  // cannot take it. Later calls (and the destructor) do nothing.
  void Release();

 private:
  SNMPServer* endpoint_ = nullptr;
  bool serviceFailed_ = false;
};
