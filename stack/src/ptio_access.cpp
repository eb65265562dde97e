/*
 * Reading and writing one message through a handle (PTio_access).
 *
 * Reads hand over a complete message if one is already buffered, otherwise they
 * wait on the handle alone through the same wait as PTio_select, so a time-out of 0
 * still takes what has already arrived.  The buffer handed out is malloc'd and
 * belongs to the caller.  Writes frame the message on stream devices (queueing
 * what the socket does not take) and pass bytes through unchanged on raw devices.
 */
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <new>

#include "ptio_impl.h"

namespace parlane::ptio {
namespace {

constexpr std::size_t kRawReadSize = 4095;
constexpr std::size_t kServerRecordSize = sizeof(int) + sizeof(sockaddr_in);  // 20 bytes

unsigned hand_over(Message&& m, PTio_rdmsg& out) {
  char* buffer = m.body.release();
  if (buffer == nullptr) return PTIO_NO_MEMORY;
  out.buffer = buffer;
  out.length = m.length;
  out.sender = m.sender;
  return PTIO_OK;
}

unsigned wait_on(PTio_device* dev, int timeout) {
  PTio_device* handles[] = {dev};
  PTio_device* ready = nullptr;
  return wait_for_input(timeout, handles, &ready);
}

unsigned read_listener(PTio_device* dev, int timeout, PTio_rdmsg& out) {
  if (std::get<ListenerDev>(dev->state).waiting.empty()) {
    if (const unsigned r = wait_on(dev, timeout); r != PTIO_OK) return r;
  }
  auto& waiting = std::get<ListenerDev>(dev->state).waiting;
  const unsigned r = hand_over(std::move(waiting.front()), out);
  waiting.pop_front();
  return r;
}

// Connections and the loop-back device; 851 leaves the handle closed.
unsigned read_stream(PTio_device* dev, int timeout, RxState& rx, PTio_rdmsg& out) {
  if (!rx.complete()) {
    if (const unsigned r = wait_on(dev, timeout); r != PTIO_OK) return r;
  }
  return hand_over(rx.take(), out);
}

// The accepted descriptor and the peer's address; the descriptor becomes the caller's.
unsigned read_server(PTio_device* dev, int timeout, PTio_rdmsg& out) {
  if (std::get<ServerDev>(dev->state).accepted < 0) {
    if (const unsigned r = wait_on(dev, timeout); r != PTIO_OK) return r;
  }
  auto& s = std::get<ServerDev>(dev->state);
  Message m;
  if (!m.body.resize(kServerRecordSize)) return PTIO_NO_MEMORY;
  std::memcpy(m.body.data(), &s.accepted, sizeof(int));
  std::memcpy(m.body.data() + sizeof(int), &s.peer, sizeof(sockaddr_in));
  m.length = kServerRecordSize;
  m.sender = dev->owner;
  s.accepted = -1;
  return hand_over(std::move(m), out);
}

unsigned read_raw(PTio_device* dev, int timeout, PTio_rdmsg& out) {
  if (const unsigned r = wait_on(dev, timeout); r != PTIO_OK) return r;
  std::array<char, kRawReadSize> chunk;
  ssize_t got;
  do {
    got = ::read(std::get<RawDev>(dev->state).fd, chunk.data(), chunk.size());
  } while (got < 0 && errno == EINTR);
  if (got == 0 || (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))) return PTIO_NOTHING;
  if (got < 0) return PTIO_PEER_CLOSED;
  Message m;
  if (!m.body.resize(static_cast<std::size_t>(got))) return PTIO_NO_MEMORY;
  std::memcpy(m.body.data(), chunk.data(), static_cast<std::size_t>(got));
  m.length = static_cast<std::uint32_t>(got);
  m.sender = dev->owner;
  return hand_over(std::move(m), out);
}

unsigned read_message(PTio_device* dev, PTio_rdmsg& out) {
  out.length = 0;
  out.buffer = nullptr;
  out.flags = 0;
  if (dev->mode != PTIO_MODE_LISTENER && dev->mode != PTIO_MODE_READ_WRITE &&
      dev->mode != PTIO_MODE_SERVER) {
    return PTIO_BAD_MODE;
  }
  const int timeout = out.timeout < 0 ? -1 : out.timeout;
  unsigned r = PTIO_OK;
  if (std::holds_alternative<ListenerDev>(dev->state)) {
    r = read_listener(dev, timeout, out);
  } else if (auto* c = std::get_if<ConnectionDev>(&dev->state)) {
    r = read_stream(dev, timeout, c->rx, out);
  } else if (auto* l = std::get_if<LoopbackDev>(&dev->state)) {
    r = read_stream(dev, timeout, l->read_end, out);
  } else if (std::holds_alternative<ServerDev>(dev->state)) {
    r = read_server(dev, timeout, out);
  } else {
    r = read_raw(dev, timeout, out);
  }
  SendQueuedData();
  return r;
}

unsigned write_raw(int fd, const char* data, std::uint32_t length) {
  ssize_t sent;
  do {
    sent = ::send(fd, data, length, MSG_NOSIGNAL);
    if (sent < 0 && errno == ENOTSOCK) sent = ::write(fd, data, length);
  } while (sent < 0 && errno == EINTR);
  return sent == static_cast<ssize_t>(length) ? PTIO_OK : PTIO_SHORT_WRITE;
}

unsigned write_message(PTio_device* dev, const PTio_wrmsg& in) {
  if (dev->mode != PTIO_MODE_WRITE && dev->mode != PTIO_MODE_READ_WRITE) return PTIO_BAD_MODE;
  if (in.length > 0 && in.data == nullptr) return PTIO_UNSUPPORTED;
  if (auto* r = std::get_if<RawDev>(&dev->state)) return write_raw(r->fd, in.data, in.length);
  if (auto* l = std::get_if<LoopbackDev>(&dev->state)) {
    return send_framed(l->write_end.fd, in.data, in.length);
  }
  if (auto* c = std::get_if<ConnectionDev>(&dev->state))
    return send_framed(c->rx.fd, in.data, in.length);
  return PTIO_BAD_MODE;
}

}  // namespace
}  // namespace parlane::ptio

extern "C" unsigned PTio_access(PTio_device* handle, int operation, void* msg) {
  using namespace parlane::ptio;
  try {
    PTio_device* dev = live_device(handle);
    if (dev == nullptr) return PTIO_BAD_MODE;
    if (operation == PTIO_NOP) return PTIO_OK;
    if (operation != PTIO_READ && operation != PTIO_WRITE) return PTIO_UNSUPPORTED;
    if (msg == nullptr) return PTIO_UNSUPPORTED;
    if (operation == PTIO_READ) return read_message(dev, *static_cast<PTio_rdmsg*>(msg));
    return write_message(dev, *static_cast<const PTio_wrmsg*>(msg));
  } catch (const std::bad_alloc&) {
    return PTIO_NO_MEMORY;
  }
}
