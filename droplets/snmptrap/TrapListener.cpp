// Trap listeners (see TrapListener.h). The receiving thread sleeps in poll
// on the socket and an eventfd; the destructor writes the eventfd and joins.
// Decoding runs on the receiving thread (under the SNMP library's
// encode/decode lock), so a waiting client only picks up finished records.
//
// The socket listens on every local address; IP_PKTINFO tells which one a
// datagram came to, so that an inform's response goes out from that address,
// the one its sender waits on.
#include "TrapListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>

#include "BatchSnmp.h"
#include "oidtree.h"
#include "snmpmessage.h"
#include "snmpserver.h"

namespace {

// The five variables SNMPMessage puts before the bindings of a v1 trap.
constexpr int kTrapFields = 5;
constexpr const char* kAgentAddress = "agent-addr";
// The bindings every v2c notification starts with (RFC 3416).
constexpr const char* kSysUpTime = "1.3.6.1.2.1.1.3.0";
constexpr const char* kSnmpTrapOid = "1.3.6.1.6.3.1.1.4.1.0";
// Longest a Wait sleeps before it asks keepWaiting again.
constexpr std::chrono::milliseconds kWaitSlice{250};

std::string DottedAddress(const char* bytes) {
  if (bytes == nullptr) return "";
  const auto* b = reinterpret_cast<const unsigned char*>(bytes);
  return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." +
         std::to_string(b[3]);
}

// A trap field (no OID name) as FormatValue shows it without a node.
std::string FieldValueOf(const OIDTree& tree, SNMPAttributeValue& variable) {
  if (variable.name != nullptr && std::strcmp(variable.name, kAgentAddress) == 0) return DottedAddress(variable.value);
  std::vector<char> value(kOidTextSize, '\0');
  tree.FormatValue(&variable, value.data(), value.size(), nullptr, 0, 0, nullptr);
  return value.data();
}

std::string ShownValue(std::string value) { return value.empty() ? "\"\"" : value; }

void AddBinding(TrapRecord& record, const OIDTree& tree, SNMPAttributeValue& variable) {
  const DisplayVariable shown = DisplayOf(tree, variable);
  record.emplace_back(shown.name, ShownValue(shown.value));
}

TrapRecord RecordOfV1Trap(SNMPMessage& message, const OIDTree& tree) {
  TrapRecord record;
  SNMPAttributeValue* variables = message.GetAttributes();
  for (int i = 0; i < SNMPMessage::kMaxVariables && variables[i].name != nullptr; ++i) {
    if (i < kTrapFields) {
      record.emplace_back(variables[i].name, ShownValue(FieldValueOf(tree, variables[i])));
    } else {
      AddBinding(record, tree, variables[i]);
    }
  }
  return record;
}

bool Holds(const SNMPAttributeValue& variable, const char* name, const char* type) {
  return variable.name != nullptr && variable.type != nullptr && std::strcmp(variable.name, name) == 0 &&
         std::strcmp(variable.type, type) == 0;
}

// nullopt when the first two bindings are not sysUpTime.0 and snmpTrapOID.0.
std::optional<TrapRecord> RecordOfNotification(SNMPMessage& message, const OIDTree& tree) {
  const int count = message.GetVariableCount();
  SNMPAttributeValue* variables = message.GetAttributes();
  if (count < 2 || !Holds(variables[0], kSysUpTime, "TimeTicks") ||
      !Holds(variables[1], kSnmpTrapOid, "Object Identifier")) {
    return std::nullopt;
  }
  TrapRecord record;
  record.emplace_back("snmpTrapOID", ShownValue(FieldValueOf(tree, variables[1])));
  record.emplace_back("sysUpTime", ShownValue(FieldValueOf(tree, variables[0])));
  for (int i = 2; i < count; ++i) AddBinding(record, tree, variables[i]);
  return record;
}

// One datagram as it came: its length, its sender and the local address it
// was sent to.
struct Arrival {
  int length = 0;
  sockaddr_in sender{};
  in_addr local{};
};

// Reads the next datagram into buffer; nullopt when there is none or it did
// not fit (no SNMP message over UDP is larger than the buffer).
std::optional<Arrival> ReceiveDatagram(int socket, std::vector<char>& buffer) {
  Arrival arrival;
  iovec data{buffer.data(), buffer.size()};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
  msghdr header{};
  header.msg_name = &arrival.sender;
  header.msg_namelen = sizeof arrival.sender;
  header.msg_iov = &data;
  header.msg_iovlen = 1;
  header.msg_control = control;
  header.msg_controllen = sizeof control;
  const ssize_t length = recvmsg(socket, &header, 0);
  if (length <= 0 || (header.msg_flags & MSG_TRUNC) != 0) return std::nullopt;
  arrival.length = static_cast<int>(length);
  for (cmsghdr* c = CMSG_FIRSTHDR(&header); c != nullptr; c = CMSG_NXTHDR(&header, c)) {
    if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
      in_pktinfo info;
      std::memcpy(&info, CMSG_DATA(c), sizeof info);
      arrival.local = info.ipi_addr;
    }
  }
  return arrival;
}

// Sends ber to the sender of arrival, from the address it came to. A reply
// that cannot go out is lost, as a datagram may be.
void Reply(int socket, const buf_pair& ber, const Arrival& arrival) {
  iovec data{ber.data, static_cast<size_t>(ber.length)};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))]{};
  msghdr header{};
  sockaddr_in to = arrival.sender;
  header.msg_name = &to;
  header.msg_namelen = sizeof to;
  header.msg_iov = &data;
  header.msg_iovlen = 1;
  header.msg_control = control;
  header.msg_controllen = sizeof control;
  cmsghdr* c = CMSG_FIRSTHDR(&header);
  c->cmsg_level = IPPROTO_IP;
  c->cmsg_type = IP_PKTINFO;
  c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
  in_pktinfo info{};
  info.ipi_spec_dst = arrival.local;
  std::memcpy(CMSG_DATA(c), &info, sizeof info);
  [[maybe_unused]] const ssize_t sent = sendmsg(socket, &header, 0);
}

}  // namespace

std::optional<TrapRecord> RecordOfTrap(SNMPMessage& message, const OIDTree& tree) {
  switch (message.GetMsgType()) {
    case SNMPMessage::kTrap:
      return RecordOfV1Trap(message, tree);
    case SNMPMessage::kV2Trap:
    case SNMPMessage::kInform:
      return RecordOfNotification(message, tree);
    default:
      return std::nullopt;
  }
}

// ------------------------------------------------------------ TrapListener

std::unique_ptr<TrapListener> TrapListener::Open(int port, const OIDTree* tree, std::string* error) {
  if (port < 1 || port > 65535) {
    *error = "Invalid trap port " + std::to_string(port);
    return nullptr;
  }
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  if (fd >= 0) setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  local.sin_port = htons(static_cast<uint16_t>(port));
  if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    *error = "Unable to open trap port " + std::to_string(port) + " (" + std::strerror(errno) + ")";
    if (fd >= 0) close(fd);
    return nullptr;
  }
  const int wakeup = eventfd(0, EFD_CLOEXEC);
  if (wakeup < 0) {
    *error = std::string("Unable to start trap listener (") + std::strerror(errno) + ")";
    close(fd);
    return nullptr;
  }
  return std::unique_ptr<TrapListener>(new TrapListener(fd, wakeup, tree));
}

TrapListener::TrapListener(int socket, int wakeup, const OIDTree* tree)
    : socket_(socket), wakeup_(wakeup), tree_(tree), thread_([this] { Receive(); }) {}

TrapListener::~TrapListener() {
  Stop();
  thread_.join();
  close(socket_);
  close(wakeup_);
}

void TrapListener::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
  }
  arrived_.notify_all();
  const uint64_t one = 1;
  // One write to a fresh eventfd cannot fail for lack of room.
  [[maybe_unused]] const ssize_t written = write(wakeup_, &one, sizeof one);
}

void TrapListener::Receive() {
  std::vector<char> datagram(SNMPServer::kReceiveBufferSize);
  for (;;) {
    pollfd watched[2] = {{socket_, POLLIN, 0}, {wakeup_, POLLIN, 0}};
    if (poll(watched, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (watched[1].revents != 0) return;
    const std::optional<Arrival> arrival = ReceiveDatagram(socket_, datagram);
    if (!arrival) continue;
    SNMPMessage message(const_cast<OIDTree*>(tree_));
    if (message.SetBer(datagram.data(), arrival->length) != 0) continue;
    std::optional<TrapRecord> record = RecordOfTrap(message, *tree_);
    if (!record) continue;
    if (message.GetMsgType() == SNMPMessage::kInform && message.BuildInformResponse(nullptr) == 0) {
      Reply(socket_, *message.GetEncDecBuf(), *arrival);
    }
    Queue(std::move(*record));
  }
}

void TrapListener::Queue(TrapRecord record) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (queue_.size() >= kMaxQueued) queue_.pop_front();
    queue_.push_back(std::move(record));
  }
  arrived_.notify_all();
}

int TrapListener::Available() {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(queue_.size());
}

std::vector<TrapRecord> TrapListener::TakeAll() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<TrapRecord> taken(std::make_move_iterator(queue_.begin()), std::make_move_iterator(queue_.end()));
  queue_.clear();
  return taken;
}

std::optional<TrapRecord> TrapListener::Wait(std::chrono::milliseconds wait,
                                              const std::function<bool()>& keepWaiting) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (!queue_.empty()) {
      TrapRecord record = std::move(queue_.front());
      queue_.pop_front();
      return record;
    }
    const auto now = std::chrono::steady_clock::now();
    if (stopping_ || now >= deadline) return std::nullopt;
    arrived_.wait_until(lock, std::min(deadline, now + kWaitSlice));
    if (queue_.empty() && !stopping_) {
      lock.unlock();
      const bool keep = keepWaiting();
      lock.lock();
      if (!keep) return std::nullopt;
    }
  }
}
