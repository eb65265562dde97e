// snmpserver.cpp: the UDP transport of the SNMP library.
//
// One exchange is one datagram out and, within the caller's time-out, the
// datagram that answers it. The wait is measured against one deadline on the
// monotonic clock, so dropping a stray datagram never extends it. There is
// no retransmission: a caller that wants to retry sends again.
#include "snmpserver.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

#include "Metrics.h"
#include "ProxyUtils.h"
#include "snmpmessage.h"
#include "snmpservices.h"

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds from now to deadline, rounded up, never negative.
int MillisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return 0;
  return left > INT32_MAX ? INT32_MAX : static_cast<int>(left);
}

// Waits until the socket is readable: 1 ready, 0 time-out, -1 error.
int WaitReadable(int socket, Clock::time_point deadline) {
  for (;;) {
    pollfd watched{socket, POLLIN, 0};
    const int ready = poll(&watched, 1, MillisecondsLeft(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return ready;
    return 1;
  }
}

// The answer to the request the message holds: a decoded get-response that
// carries the request's id.
bool IsAnswer(int decodeResult, const SNMPMessage& message) {
  return decodeResult == 0 && message.GetMsgType() == SNMPMessage::kGetResponse &&
         message.GetRequestId() == message.GetBuiltRequestId();
}

}  // namespace

SNMPServer::SNMPServer(int* result) : receiveBuffer_(kReceiveBufferSize) {
  socket_ = OpenUDPSocket(0);
  if (result != nullptr) *result = socket_ < 0 ? -1 : 0;
  CallCore("InitOrvSnmp", nullptr);
}

SNMPServer::~SNMPServer() {
  if (socket_ != -1) CloseSocket(socket_);
}

int SNMPServer::OpenUDPSocket(int port) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    std::perror("socket");
    return -1;
  }
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  local.sin_port = htons(static_cast<uint16_t>(port));
  if (port < 0 || port > 65535 || bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    std::perror("bind");
    close(fd);
    return -1;
  }
  return fd;
}

int SNMPServer::GetLocalPort() const {
  sockaddr_in local{};
  socklen_t length = sizeof local;
  if (socket_ < 0 || getsockname(socket_, reinterpret_cast<sockaddr*>(&local), &length) != 0) return -1;
  return ntohs(local.sin_port);
}

int SNMPServer::SendSNMPMsg(const char* address, int port, SNMPMessage* message) {
  if (socket_ < 0 || message == nullptr || address == nullptr || port <= 0 || port > 65535) return -1;
  const buf_pair* ber = message->GetEncDecBuf();
  if (ber == nullptr || ber->data == nullptr || ber->length <= 0) return -1;
  sockaddr_in agent{};
  agent.sin_family = AF_INET;
  agent.sin_port = htons(static_cast<uint16_t>(port));
  if (inet_aton(address, &agent.sin_addr) == 0) return -1;
  for (;;) {
    const ssize_t sent = sendto(socket_, ber->data, static_cast<size_t>(ber->length), 0,
                                reinterpret_cast<const sockaddr*>(&agent), sizeof agent);
    if (sent < 0 && errno == EINTR) continue;
    if (sent != ber->length) Metrics::Get().CountSnmpExchange(SnmpExchangeOutcome::kSendFailed);
    return sent == ber->length ? 0 : -1;
  }
}

int SNMPServer::ReceiveDatagram() {
  for (;;) {
    socklen_t length = sizeof peerAddress_;
    const ssize_t received = recvfrom(socket_, receiveBuffer_.data(), receiveBuffer_.size(), 0,
                                      reinterpret_cast<sockaddr*>(&peerAddress_), &length);
    if (received < 0 && errno == EINTR) continue;
    return received < 0 ? -1 : static_cast<int>(received);
  }
}

int SNMPServer::ReceiveSNMPMsg(int timeout, SNMPMessage* message) {
  if (socket_ < 0 || message == nullptr) return -1;
  if (!message->HasBuiltRequest()) return ReceiveAny(timeout, message);
  const int result = ReceiveAnswer(timeout, message);
  // Every exchange a request started is counted once, by how it ended.
  Metrics::Get().CountSnmpExchange(result != 0                    ? SnmpExchangeOutcome::kTimeout
                                   : message->GetErrStatus() == 0 ? SnmpExchangeOutcome::kAnswer
                                                                  : SnmpExchangeOutcome::kErrorStatus);
  return result;
}

int SNMPServer::ReceiveAny(int timeout, SNMPMessage* message) {
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(timeout > 0 ? timeout : 0);
  if (WaitReadable(socket_, deadline) != 1) return -1;
  const int length = ReceiveDatagram();
  if (length <= 0) return -1;
  return message->SetBer(receiveBuffer_.data(), length);
}

int SNMPServer::ReceiveAnswer(int timeout, SNMPMessage* message) {
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(timeout > 0 ? timeout : 0);
  for (;;) {
    if (WaitReadable(socket_, deadline) != 1) return -1;
    const int length = ReceiveDatagram();
    if (length < 0) return -1;
    if (length > 0 && IsAnswer(message->SetBer(receiveBuffer_.data(), length), *message)) return 0;
    // Dropped; a stream of strays must not hold the caller past the deadline.
    if (Clock::now() >= deadline) return -1;
  }
}
