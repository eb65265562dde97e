// Shared helpers of the SNMP message and transport tests: a small OID tree
// written by the test, and a UDP peer on a loopback address of the test's own
// that plays an agent one datagram at a time. Messages are written and read
// as value notation texts with the test kit (testkit_asn1.h).
#pragma once

#include <netinet/in.h>

#include <memory>
#include <string>

#include "oidtree.h"

namespace snmp_test {

// An OID tree read from files the test writes: the mib-2 system group with
// sysDescr (2), sysObjectID (1), sysContact (4, String), and test leaves
// ifState (system.99, Integer with up(1) down(2)), bits (system.98, BitString),
// binary (system.97, binary String) and rawAddress (system.96, code 5).
std::unique_ptr<OIDTree> MakeTestTree();

// A UDP socket on address (a loopback address) and an ephemeral port.
class UdpPeer {
 public:
  explicit UdpPeer(const std::string& address);
  ~UdpPeer();
  UdpPeer(const UdpPeer&) = delete;
  UdpPeer& operator=(const UdpPeer&) = delete;

  int port() const { return port_; }
  // The next datagram (waits up to 5 s; empty on time-out); its sender is
  // remembered for Reply.
  std::string Receive();
  // Sends bytes to the sender of the last datagram received.
  void Reply(const std::string& bytes);

 private:
  int socket_ = -1;
  int port_ = 0;
  sockaddr_in last_{};
};

// The request id of a printed request or response ("request-id N"), or -1.
int RequestIdOf(const std::string& printed);

}  // namespace snmp_test
