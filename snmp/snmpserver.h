// snmpserver.h: SNMPServer, one UDP endpoint that sends SNMP messages to
// agents and waits for their answers.
//
// The endpoint owns one datagram socket bound to an ephemeral port and a
// request id counter that runs on across the requests it serves. It knows
// nothing of SNMP beyond handing an SNMPMessage's BER to the network and the
// datagram that comes back to SNMPMessage::SetBer. When the message carries
// a request it built, only a get-response with that request id ends the wait:
// late answers to earlier requests and stray datagrams are dropped within the
// same overall time-out. Any datagram up to the UDP maximum is received whole.
// Used by one thread at a time (the SNMP core droplet's pool lends it out).
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <vector>

class SNMPMessage;

class SNMPServer {
 public:
  // Room for the largest UDP datagram.
  static constexpr int kReceiveBufferSize = 65536;

  // Opens the socket (OpenUDPSocket(0)); *result is 0, or -1 when that failed
  // (the endpoint then cannot send). Asks the SNMP core droplet's local
  // service "InitOrvSnmp" to make sure the toolkit is loaded (when the process
  // has a proxy; its result is not checked).
  explicit SNMPServer(int* result);
  // Closes the socket.
  ~SNMPServer();
  SNMPServer(const SNMPServer&) = delete;
  SNMPServer& operator=(const SNMPServer&) = delete;

  // A datagram socket bound to every local address and port (0: the system
  // chooses). The socket, or -1 after perror("socket") or perror("bind").
  static int OpenUDPSocket(int port);

  // Sends the message's current BER encoding in one datagram to the IPv4
  // address in dotted form and the port. 0 when the whole encoding went out;
  // -1 when the message has no encoding, the address or port is invalid, or
  // the send failed or was short.
  int SendSNMPMsg(const char* address, int port, SNMPMessage* message);

  // Waits up to timeout seconds for the answer and decodes it into message
  // (SNMPMessage::SetBer). When the message holds a request it built, only a
  // get-response that decodes and carries that request id is the answer:
  // 0 then, and -1 when none came within the time-out (everything else that
  // arrived was dropped). A message with no request built (a trap listener)
  // takes the first datagram: SetBer's result, or -1 for an empty datagram.
  // -1 on a socket error or a null message.
  int ReceiveSNMPMsg(int timeout, SNMPMessage* message);

  // The next request id (1 for the first), then counts on; wraps to 1 after
  // the largest 32-bit value.
  int GetNextRequestId() {
    const int32_t id = nextRequestId_;
    nextRequestId_ = id == INT32_MAX ? 1 : id + 1;
    return id;
  }

  int GetSocket() const { return socket_; }
  // The local port of the socket, or -1.
  int GetLocalPort() const;
  // The sender of the last datagram received (zero before the first).
  const sockaddr_in& GetPeerAddress() const { return peerAddress_; }

 private:
  // Receives one datagram into receiveBuffer_: its length, 0 for an empty
  // one, -1 on error.
  int ReceiveDatagram();
  // The first datagram (a listener's wait), and the answer to the request
  // the message built.
  int ReceiveAny(int timeout, SNMPMessage* message);
  int ReceiveAnswer(int timeout, SNMPMessage* message);

  int socket_ = -1;
  int32_t nextRequestId_ = 1;
  std::vector<char> receiveBuffer_;
  sockaddr_in peerAddress_{};
};
