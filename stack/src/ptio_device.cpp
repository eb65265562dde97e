/*
 * Handles of the transport layer: opening, closing and inspecting devices.
 *
 * Every handle handed out is recorded in a set of live handles, and every call
 * checks that set before it reads the handle, so a closed handle (or one closed by
 * the layer after its peer went away) is recognised as invalid without touching
 * freed memory.  Each device owns its descriptors and gives them back only through
 * release_fd.  Listening sockets are non-blocking, so a connection that vanishes
 * between the wait and the accept cannot stall the caller.
 */
#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_set>

#include "ptio_impl.h"

extern "C" {
// Read by publish when each handle is made, so changing it later does not touch handles that
// already exist.
unsigned int PTio_process_owner = 0;
}

namespace parlane::ptio {
namespace {

constexpr int kListenBacklog = 128;

// A function-local static, built on first call; it holds every published device until
// destroy_device erases it, and live_device checks it before any handle is dereferenced.
std::unordered_set<PTio_device*>& live_set() {
  static std::unordered_set<PTio_device*> s;
  return s;
}

// SO_REUSEADDR lets a listener bind a port still in TIME_WAIT, and TCP_NODELAY sends small framed
// messages without Nagle delay; failures are ignored and leave the defaults in place.
void set_stream_options(int fd) {
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// FIONBIO with a non-zero argument makes the descriptor non-blocking; true means ioctl succeeded.
bool set_nonblocking(int fd) {
  int on = 1;
  return ::ioctl(fd, FIONBIO, &on) == 0;
}

// A new TCP socket, already in the open-descriptor set; -1 after printing `what`.
int open_tcp_socket(const char* what) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) {
    std::perror(what);
    return -1;
  }
  // Tracked before any later step, so release_fd on a failure path both forgets and closes it.
  track_fd(fd);
  set_stream_options(fd);
  return fd;
}

// Registers fd under owner; on a full table the descriptor is given back.
unsigned register_or_release(int fd, PTio_owner& owner) {
  const unsigned r = register_fd(fd, owner);
  if (r != PTIO_OK) release_fd(fd);
  return r;
}

// Steps run as resolve port, socket, bind, listen, non-blocking, register, and each failure after
// socket releases the descriptor. Listener and server modes differ only in which state is stored,
// and the registration goes straight into dev.owner.
unsigned open_listening(unsigned mode, const char* portSpec, unsigned variant, PTio_device& dev) {
  PortSpec ps;
  if (const unsigned r = resolve_port(portSpec, variant, ps); r != PTIO_OK) return r;
  const bool server = mode == PTIO_MODE_SERVER;
  const int fd = open_tcp_socket("Socket()");
  if (fd < 0) return PTIO_SOCKET_FAILED;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // Binds every local interface; ps.port is in host order, hence htons.
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  addr.sin_port = htons(ps.port);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    std::perror(server ? "Bind(server)" : "Bind(read_only)");
    release_fd(fd);
    return PTIO_SOCKET_FAILED;
  }
  if (::listen(fd, kListenBacklog) != 0) {
    std::perror(server ? "Listen(server)" : "Listen(read_only)");
    release_fd(fd);
    return PTIO_SOCKET_FAILED;
  }
  // The result is ignored here, so a failure leaves the listening socket blocking.
  set_nonblocking(fd);
  if (const unsigned r = register_or_release(fd, dev.owner); r != PTIO_OK) return r;
  if (server) {
    ServerDev s;
    s.fd = fd;
    dev.state = std::move(s);
  } else {
    ListenerDev l;
    l.fd = fd;
    dev.state = std::move(l);
  }
  return PTIO_OK;
}

// A null host means the local host, and a name that cannot be found also falls back to the local
// host after a message rather than failing the open.
in_addr connect_address(const char* host) {
  if (host == nullptr) return local_host();
  in_addr a{};
  if (lookup_host(host, a)) return a;
  std::printf("Unable to locate host '%s'. Local host is used instead\n", host);
  return local_host();
}

unsigned open_connection(const char* portSpec, const char* host, unsigned variant, PTio_device& dev) {
  PortSpec ps;
  if (const unsigned r = resolve_port(portSpec, variant, ps); r != PTIO_OK) return r;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr = connect_address(host);
  addr.sin_port = htons(ps.port);
  const int fd = open_tcp_socket("Socket(connection)");
  if (fd < 0) return PTIO_SOCKET_FAILED;
  // connect runs while the socket still blocks, so the open waits for the handshake; non-blocking
  // mode is set only afterwards.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    std::perror("Connect(to somone else)");
    release_fd(fd);
    return PTIO_SOCKET_FAILED;
  }
  if (!set_nonblocking(fd)) std::puts("ioctl call in open_socket_connection failed");
  ConnectionDev conn;
  conn.rx.fd = fd;
  // Registered into the receive state and then copied to dev.owner, so the device and its rx name
  // the same descriptor and generation.
  if (const unsigned r = register_or_release(fd, conn.rx.owner); r != PTIO_OK) return r;
  dev.owner = conn.rx.owner;
  dev.state = std::move(conn);
  return PTIO_OK;
}

// The port argument holds the raw bytes of an int descriptor (the caller passes the address of an
// int cast to const char*), so at least sizeof(int) bytes must be readable; the mode becomes
// read-write whatever was asked.
unsigned wrap_descriptor(const char* port, PTio_device& dev) {
  int fd = -1;
  if (port != nullptr) std::memcpy(&fd, port, sizeof fd);
  if (fd < 0) return PTIO_UNSUPPORTED;
  ConnectionDev conn;
  conn.rx.fd = fd;
  // Until it is registered the descriptor stays the caller's (not closed on failure).
  if (const unsigned r = register_fd(fd, conn.rx.owner); r != PTIO_OK) return r;
  // Tracked only after registration succeeds, so a full table leaves the layer owning nothing.
  track_fd(fd);
  set_nonblocking(fd);
  dev.owner = conn.rx.owner;
  dev.state = std::move(conn);
  dev.mode = PTIO_MODE_READ_WRITE;
  return PTIO_OK;
}

// ends[0] is the read end and ends[1] the write end; only the write end is made non-blocking.
unsigned open_loopback(PTio_device& dev) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) {
    std::perror("Socket()");
    return PTIO_SOCKET_FAILED;
  }
  track_fd(ends[0]);
  track_fd(ends[1]);
  if (!set_nonblocking(ends[1])) std::puts("ioctl call in open_socket_internal failed");
  LoopbackDev loop;
  loop.read_end.fd = ends[0];
  loop.write_end.fd = ends[1];
  unsigned r = register_fd(ends[0], loop.read_end.owner);
  // The second registration is tried only when the first succeeded; on failure both ends are
  // released, and release_fd clears whichever table entry was taken.
  if (r == PTIO_OK) r = register_fd(ends[1], loop.write_end.owner);
  if (r != PTIO_OK) {
    release_fd(ends[0]);
    release_fd(ends[1]);
    return r;
  }
  dev.owner = loop.read_end.owner;
  dev.state = std::move(loop);
  return PTIO_OK;
}

unsigned open_socket_device(const char* port, const char* host, PTio_device& dev) {
  switch (dev.mode) {
    case PTIO_MODE_LISTENER:
    case PTIO_MODE_SERVER:
      return open_listening(dev.mode, port, dev.variant, dev);
    case PTIO_MODE_WRAP:
      return wrap_descriptor(port, dev);
    default:
      // Every other mode, write included, opens an outgoing connection.
      return open_connection(port, host, dev.variant, dev);
  }
}

unsigned open_device(unsigned dev_class, const char* port, const char* host, PTio_device& dev) {
  if (is_socket_class(dev_class)) {
    // Socket classes accept only variants 0 and 2.
    if (dev.variant != 0 && dev.variant != 2) return PTIO_UNSUPPORTED;
    return open_socket_device(port, host, dev);
  }
  if (dev_class == PTIO_CLASS_LOOPBACK && dev.mode == PTIO_MODE_READ_WRITE)
    return open_loopback(dev);
  return PTIO_UNSUPPORTED;
}

// Each descriptor is set to -1 after release, so a second pass cannot close a number the system
// has since reused.
void release_all_fds(PTio_device& dev) {
  for_each_fd(dev, [](int& fd) {
    release_fd(fd);
    fd = -1;
  });
}

// Makes a new device record live and stores it for the caller.
void publish(std::unique_ptr<PTio_device> dev, PTio_device** handle) {
  // owner2 carries the marker and the process owner with a zero descriptor.
  dev->owner2 = PTio_owner{PTIO_OWNER_MARKER, 0, PTio_process_owner};
  // If insertion throws, the descriptors are released before the unique_ptr deletes the record,
  // then the exception reaches PTio_open, which returns PTIO_NO_MEMORY.
  try {
    live_set().insert(dev.get());
  } catch (const std::bad_alloc&) {
    release_all_fds(*dev);
    throw;
  }
  *handle = dev.release();
}

}  // namespace

// Set membership is checked before the marker is read, so a handle already deleted is rejected
// without being dereferenced.
PTio_device* live_device(PTio_device* handle) {
  if (handle == nullptr || live_set().count(handle) == 0) return nullptr;
  return handle->marker == kHandleMarker ? handle : nullptr;
}

// A copy, so callers may destroy devices while walking it.
std::vector<PTio_device*> live_devices() { return {live_set().begin(), live_set().end()}; }

// Erased and unmarked before the descriptors are released and the record deleted.
void destroy_device(PTio_device* dev) {
  live_set().erase(dev);
  dev->marker = 0;
  release_all_fds(*dev);
  delete dev;
}

namespace {

// accept(2) failed only because the connection is no longer there to take.
bool nothing_to_accept(int err) {
  // EAGAIN and EWOULDBLOCK follow from the non-blocking listener; ECONNABORTED means the peer
  // reset before accept.
  return err == EAGAIN || err == EWOULDBLOCK || err == EINTR || err == ECONNABORTED;
}

}  // namespace

// Appends each new connection to listener.conns; a full table closes it and reports kNone, so the
// caller sees no new connection rather than an error. The peer address is not kept.
AcceptResult accept_into_listener(ListenerDev& listener) {
  sockaddr_in peer{};
  socklen_t len = sizeof peer;
  const int fd = ::accept(listener.fd, reinterpret_cast<sockaddr*>(&peer), &len);
  if (fd < 0) {
    if (nothing_to_accept(errno)) return AcceptResult::kNone;
    std::perror("Accept failed for read sock ()");
    std::printf("the socket was %d\n", listener.fd);
    return AcceptResult::kFailed;
  }
  track_fd(fd);
  set_stream_options(fd);
  if (!set_nonblocking(fd)) std::puts("ioctl failed in AddSocketToRead");
  RxState rx;
  rx.fd = fd;
  if (register_or_release(fd, rx.owner) != PTIO_OK) {
    std::printf("Connection table full: connection on descriptor %d refused\n", fd);
    return AcceptResult::kNone;
  }
  try {
    listener.conns.push_back(std::move(rx));
  } catch (const std::bad_alloc&) {
    release_fd(fd);
    throw;
  }
  return AcceptResult::kAccepted;
}

// The accepted descriptor is tracked but not registered, and stays in server.accepted with the
// peer address until read_server hands both to the caller.
AcceptResult accept_into_server(ServerDev& server) {
  sockaddr_in peer{};
  socklen_t len = sizeof peer;
  const int fd = ::accept(server.fd, reinterpret_cast<sockaddr*>(&peer), &len);
  if (fd < 0) {
    if (nothing_to_accept(errno)) return AcceptResult::kNone;
    std::perror("accept for a server socket failed");
    return AcceptResult::kFailed;
  }
  track_fd(fd);
  server.accepted = fd;
  server.peer = peer;
  return AcceptResult::kAccepted;
}

}  // namespace parlane::ptio

using namespace parlane::ptio;

extern "C" {

// Queued data is flushed first; on failure the unique_ptr deletes the record, whose descriptors
// the open paths have already released.
unsigned PTio_open(unsigned dev_class, const char* port, const char* host, unsigned mode,
                   unsigned variant, PTio_device** handle) {
  try {
    SendQueuedData();
    if (handle == nullptr) return PTIO_UNSUPPORTED;
    ensure_connection_table();
    auto dev = std::make_unique<PTio_device>();
    dev->dev_class = dev_class;
    dev->mode = mode;
    dev->variant = variant;
    if (const unsigned r = open_device(dev_class, port, host, *dev); r != PTIO_OK) return r;
    publish(std::move(dev), handle);
    return PTIO_OK;
  } catch (const std::bad_alloc&) {
    return PTIO_NO_MEMORY;
  }
}

unsigned PTio_make_device(int fd, PTio_device** handle) {
  try {
    SendQueuedData();
    if (handle == nullptr || fd < 0) return PTIO_UNSUPPORTED;
    ensure_connection_table();
    auto dev = std::make_unique<PTio_device>();
    dev->dev_class = PTIO_CLASS_RAW;
    dev->mode = PTIO_MODE_READ_WRITE;
    // Registered before tracking, so on a full table the caller's descriptor is left untouched.
    if (const unsigned r = register_fd(fd, dev->owner); r != PTIO_OK) return r;
    track_fd(fd);
    RawDev raw;
    raw.fd = fd;
    dev->state = raw;
    publish(std::move(dev), handle);
    return PTIO_OK;
  } catch (const std::bad_alloc&) {
    return PTIO_NO_MEMORY;
  }
}

unsigned PTio_close(PTio_device* handle) {
  SendQueuedData();
  PTio_device* dev = live_device(handle);
  // Unknown or closed handles give PTIO_BAD_HANDLE here, while PTio_access reports them as
  // PTIO_BAD_MODE.
  if (dev == nullptr) return PTIO_BAD_HANDLE;
  destroy_device(dev);
  return PTIO_OK;
}

// 0 for an invalid handle; a listener reports its first accepted connection, not the listening
// socket, or 0 when none is queued.
int PTio_getfd(PTio_device* handle) {
  PTio_device* dev = live_device(handle);
  if (dev == nullptr) return 0;
  struct Visitor {
    int operator()(const ConnectionDev& c) const { return c.rx.fd; }
    int operator()(const RawDev& r) const { return r.fd; }
    int operator()(const ListenerDev& l) const { return l.conns.empty() ? 0 : l.conns.front().fd; }
    int operator()(const ServerDev& s) const { return s.fd; }
    int operator()(const LoopbackDev& l) const { return l.read_end.fd; }
  };
  return std::visit(Visitor{}, dev->state);
}

void PTio_getowner(PTio_device* handle, PTio_owner* owner) {
  SendQueuedData();
  PTio_device* dev = live_device(handle);
  if (dev != nullptr && owner != nullptr) *owner = dev->owner;
}

int PTio_task_active(const PTio_owner* owner) {
  // The generation must match the table entry, so a reused descriptor number under a new
  // registration gives 0 for the old owner.
  if (owner == nullptr || !owner_registered(*owner)) return 0;
  // A registered connection whose peer has hung up is no longer active, even before
  // a read has noticed it (write-only connections are never read).
  pollfd p{owner->fd, POLLRDHUP, 0};
  // A zero timeout makes this a non-blocking check; POLLHUP, POLLERR and POLLNVAL are reported
  // even though only POLLRDHUP is requested.
  if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLRDHUP | POLLERR | POLLNVAL)) != 0) {
    return 0;
  }
  return 1;
}

void PTio_wait(int seconds) {
  if (seconds > 0) ::sleep(static_cast<unsigned>(seconds));
}

int PTio_cleanup(void) {
  constexpr int kHighestClosed = 128;
  try {
    // open_fds is ordered, so the walk stops at the first number above 128: tracked {3, 7, 200}
    // gives {3, 7}, and 200 stays open.
    const std::vector<int> fds = tracked_fds_upto(kHighestClosed);
    const std::unordered_set<int> closing(fds.begin(), fds.end());
    // Handles stop holding the numbers first, so a later PTio_close cannot close a
    // descriptor that by then belongs to someone else.
    for (PTio_device* dev : live_devices()) {
      for_each_fd(*dev, [&](int& fd) {
        if (closing.count(fd) != 0) fd = -1;
      });
    }
    // release_fd also drops queued data for the descriptor and frees its table entry.
    for (int fd : fds) release_fd(fd);
  } catch (const std::bad_alloc&) {
    return static_cast<int>(PTIO_NO_MEMORY);
  }
  return 0;
}

char* GetLastConnectedPeerAddr(void) {
  static char text[32];
  const int fd = last_registered_fd();
  if (fd < 0) return nullptr;
  sockaddr_in peer{};
  socklen_t len = sizeof peer;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0 ||
      peer.sin_family != AF_INET) {
    return nullptr;
  }
  unsigned char b[4];
  std::memcpy(b, &peer.sin_addr.s_addr, sizeof b);
  std::snprintf(text, sizeof text, "%hd.%hd.%hd.%hd", static_cast<short>(b[0]),
                static_cast<short>(b[1]), static_cast<short>(b[2]), static_cast<short>(b[3]));
  return text;
}

}  // extern "C"
