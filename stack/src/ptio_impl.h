/*
 * Private parts of the transport I/O layer, shared by its source files and tests.
 *
 * The device record behind `PTio_device`, the receive state of one stream
 * connection (framing), descriptor bookkeeping (connection table, open-descriptor
 * set), the send queue and port specifications.  One rule holds throughout: a
 * descriptor is closed only through release_fd, which also frees its table entry
 * and drops data still queued for it, so a reused descriptor number never inherits
 * anything from the connection that had it before.
 */
#ifndef PARLANE_STACK_PTIO_IMPL_H
#define PARLANE_STACK_PTIO_IMPL_H

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "malloc_buffer.h"
#include "ptio.h"

namespace parlane::ptio {

using stack::MallocBuffer;

inline constexpr std::uint32_t kHandleMarker = 0x55555555u;
inline constexpr std::size_t kPrefixLength = 4;

// Classes 0, 2 and 4 are socket devices (class 6 is the loop-back device).
inline bool is_socket_class(unsigned dev_class) {
  return dev_class == 0 || dev_class == 2 || dev_class == 4;
}

// "The local host": 127.0.0.1.
inline in_addr local_host() {
  in_addr a{};
  a.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// ---------------------------------------------------------------- descriptors

// Creates the connection table on first use (maxNumberOfConnections entries).
void ensure_connection_table();
// Takes the first free table entry for fd and fills owner: 0, or 989 when full.
unsigned register_fd(int fd, PTio_owner& owner);
// Adds fd to the open-descriptor set.
void track_fd(int fd);
// Closes fd, removes it from the set and the table and drops its queued sends.
// Does nothing for a negative fd.
void release_fd(int fd);
// True while the table holds owner.fd under owner.generation.
bool owner_registered(const PTio_owner& owner);
// Descriptor of the entry registered last, or -1.
int last_registered_fd();
// Descriptors of the open-descriptor set numbered 0..max.
std::vector<int> tracked_fds_upto(int max);

// ---------------------------------------------------------------- sending

// Sends length prefix and message on a stream descriptor, after whatever is still
// queued for it; the rest is queued.  0, 7 or 978.
unsigned send_framed(int fd, const char* data, std::uint32_t length);
// Drops the queued data of fd (its descriptor is going away).
void drop_pending(int fd);
// Bytes still queued for fd (for tests).
std::size_t pending_bytes(int fd);

// ---------------------------------------------------------------- receiving

// A complete message and the connection it came from.
struct Message {
  MallocBuffer body;
  std::uint32_t length = 0;
  PTio_owner sender{};
};

// Receive state of one stream connection: the length prefix is consumed as it
// arrives (so a peer that stops or hangs up inside the prefix is noticed), and the
// body grows with the bytes actually received, never with the length claimed.
struct RxState {
  int fd = -1;
  PTio_owner owner{};
  unsigned char prefix[kPrefixLength] = {};
  std::size_t prefix_have = 0;
  bool in_body = false;
  std::uint32_t total = 0;    // length of the message being received
  std::uint32_t missing = 0;  // bytes of it not yet received
  MallocBuffer body;

  bool complete() const { return in_body && missing == 0; }
  // Hands over the complete message and starts afresh.
  Message take();
};

enum class Receive { kComplete, kPartial, kClosed, kNoMemory };
// Reads at most one message's worth from rx.fd without blocking.  kClosed: the peer
// hung up, a receive failed, or the length prefix is above PTIO_MAX_MESSAGE_LENGTH.
Receive receive_frame(RxState& rx);

// ---------------------------------------------------------------- devices

struct ConnectionDev {  // modes 1 to 5 and wrapped descriptors
  RxState rx;
};
struct RawDev {  // PTio_make_device
  int fd = -1;
};
struct ListenerDev {  // mode 0
  int fd = -1;
  std::vector<RxState> conns;   // accepted connections, oldest first
  std::deque<Message> waiting;  // complete messages not yet handed out
};
struct ServerDev {  // mode 6
  int fd = -1;
  sockaddr_in peer{};
  int accepted = -1;
};
struct LoopbackDev {  // class 6: written into write_end, read from read_end
  RxState read_end;
  RxState write_end;
};
using DeviceState = std::variant<ConnectionDev, RawDev, ListenerDev, ServerDev, LoopbackDev>;

}  // namespace parlane::ptio

struct PTio_device {
  std::uint32_t marker = parlane::ptio::kHandleMarker;
  unsigned dev_class = 0;
  parlane::ptio::DeviceState state;
  PTio_owner owner{};
  PTio_owner owner2{};
  unsigned mode = 0;
  unsigned variant = 0;
};

namespace parlane::ptio {

// The handle when it is a live device of this layer, else null.  Never reads
// through a pointer that is not one of the live handles.
PTio_device* live_device(PTio_device* handle);
// Releases every descriptor of the device and frees it.
void destroy_device(PTio_device* dev);

// Calls fn(int&) for every descriptor slot the device holds (slots may be -1).
template <class Fn>
void for_each_fd(PTio_device& dev, Fn&& fn) {
  std::visit(
      [&](auto& state) {
        using T = std::decay_t<decltype(state)>;
        if constexpr (std::is_same_v<T, ConnectionDev>) {
          fn(state.rx.fd);
        } else if constexpr (std::is_same_v<T, RawDev>) {
          fn(state.fd);
        } else if constexpr (std::is_same_v<T, ListenerDev>) {
          fn(state.fd);
          for (auto& c : state.conns) fn(c.fd);
        } else if constexpr (std::is_same_v<T, ServerDev>) {
          fn(state.fd);
          fn(state.accepted);
        } else {
          fn(state.read_end.fd);
          fn(state.write_end.fd);
        }
      },
      dev.state);
}
// Every live device (PTio_cleanup detaches descriptors from them).
std::vector<PTio_device*> live_devices();

// kFailed: accept(2) failed for a reason other than "nothing pending" (printed).
enum class AcceptResult { kAccepted, kNone, kFailed };
// Accepts one pending connection on a listener as a new, registered, non-blocking
// entry (a full connection table refuses it: kNone).
AcceptResult accept_into_listener(ListenerDev& listener);
// Accepts one pending connection on a connection server.
AcceptResult accept_into_server(ServerDev& server);

// Waits as PTio_select does, over a span of handles.
unsigned wait_for_input(int timeout, std::span<PTio_device* const> handles, PTio_device** ready);

// ---------------------------------------------------------------- ports

struct PortSpec {
  in_addr address{};
  std::uint16_t port = 0;  // host order
};
// Resolves a port specification for a variant: 0, 990, 991 or 992.
unsigned resolve_port(const char* portSpec, unsigned variant, PortSpec& out);
// Address of a host name (a leading digit means a dotted address); false when unknown.
bool lookup_host(std::string_view name, in_addr& out);

}  // namespace parlane::ptio

#endif
