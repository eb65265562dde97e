// Trap listeners (see TrapListener.h). The receiving thread sleeps in poll
// on the socket and an eventfd; the destructor writes the eventfd and joins.
// Decoding runs on the receiving thread (under the SNMP library's
// encode/decode lock), so a waiting client only picks up finished records.
#include "TrapListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "BatchSnmp.h"
#include "oidtree.h"
#include "snmpmessage.h"
#include "snmpserver.h"

namespace {

// The five variables SNMPMessage puts before the bindings of a trap.
constexpr int kTrapFields = 5;
constexpr const char* kAgentAddress = "agent-addr";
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

}  // namespace

TrapRecord RecordOfTrap(SNMPMessage& message, const OIDTree& tree) {
  TrapRecord record;
  SNMPAttributeValue* variables = message.GetAttributes();
  for (int i = 0; i < SNMPMessage::kMaxVariables && variables[i].name != nullptr; ++i) {
    if (i < kTrapFields) {
      record.emplace_back(variables[i].name, ShownValue(FieldValueOf(tree, variables[i])));
    } else {
      const DisplayVariable shown = DisplayOf(tree, variables[i]);
      record.emplace_back(shown.name, ShownValue(shown.value));
    }
  }
  return record;
}

// ------------------------------------------------------------ TrapListener

std::unique_ptr<TrapListener> TrapListener::Open(int port, const OIDTree* tree, std::string* error) {
  if (port < 1 || port > 65535) {
    *error = "Invalid trap port " + std::to_string(port);
    return nullptr;
  }
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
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
    const ssize_t length = recv(socket_, datagram.data(), datagram.size(), 0);
    if (length <= 0) continue;
    SNMPMessage message(const_cast<OIDTree*>(tree_));
    if (message.SetBer(datagram.data(), static_cast<int>(length)) != 0) continue;
    if (message.GetMsgType() != SNMPMessage::kTrap) continue;
    Queue(RecordOfTrap(message, *tree_));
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
