/*
 * Receiving length-framed messages on stream connections.
 *
 * A message is a 4-byte network-order length and that many bytes.  Reads never
 * block (MSG_DONTWAIT) and take at most one message, so data behind it stays in the
 * socket and keeps it readable.  Hostile input is bounded: the prefix is consumed as
 * it arrives (a peer that hangs up inside it is seen at once instead of leaving a
 * short prefix that keeps the socket readable forever), a length above
 * PTIO_MAX_MESSAGE_LENGTH closes the connection, the body buffer grows only with
 * bytes actually received (at most kChunk ahead), and a length of 0 is an empty
 * message that never issues a zero-byte receive.
 */
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "ptio_impl.h"

namespace parlane::ptio {
namespace {

constexpr std::size_t kChunk = 64 * 1024;

// One non-blocking receive; descriptors that are not sockets fall back to read(2).
// Returns bytes read, 0 for end of stream, -1 with errno otherwise.
ssize_t receive_once(int fd, void* p, std::size_t n) {
  for (;;) {
    ssize_t got = ::recv(fd, p, n, MSG_DONTWAIT);
    if (got < 0 && errno == ENOTSOCK) got = ::read(fd, p, n);
    if (got < 0 && errno == EINTR) continue;
    return got;
  }
}

bool would_block(int err) { return err == EAGAIN || err == EWOULDBLOCK; }

// Outcome of one receive that did not deliver bytes.
Receive stalled(ssize_t got) {
  if (got == 0) return Receive::kClosed;
  return would_block(errno) ? Receive::kPartial : Receive::kClosed;
}

Receive read_prefix(RxState& rx) {
  while (rx.prefix_have < kPrefixLength) {
    const ssize_t got =
        receive_once(rx.fd, rx.prefix + rx.prefix_have, kPrefixLength - rx.prefix_have);
    if (got <= 0) return stalled(got);
    rx.prefix_have += static_cast<std::size_t>(got);
  }
  std::uint32_t net = 0;
  std::memcpy(&net, rx.prefix, sizeof net);
  const std::uint32_t length = ntohl(net);
  if (length > PTIO_MAX_MESSAGE_LENGTH) {
    std::printf("Message length %u on descriptor %d is above %u; connection closed\n", length,
                rx.fd, PTIO_MAX_MESSAGE_LENGTH);
    return Receive::kClosed;
  }
  rx.in_body = true;
  rx.total = length;
  rx.missing = length;
  rx.body.clear();
  return Receive::kPartial;
}

Receive read_body(RxState& rx) {
  while (rx.missing > 0) {
    const std::size_t have = rx.body.size();
    const std::size_t chunk = std::min<std::size_t>(rx.missing, kChunk);
    if (!rx.body.resize(have + chunk)) return Receive::kNoMemory;
    const ssize_t got = receive_once(rx.fd, rx.body.data() + have, chunk);
    if (got <= 0) {
      const int saved = errno;
      rx.body.resize(have);
      errno = saved;
      return stalled(got);
    }
    rx.body.resize(have + static_cast<std::size_t>(got));
    rx.missing -= static_cast<std::uint32_t>(got);
  }
  return Receive::kComplete;
}

}  // namespace

Message RxState::take() {
  Message m;
  m.length = total;
  m.body = std::move(body);
  m.sender = owner;
  prefix_have = 0;
  in_body = false;
  total = 0;
  missing = 0;
  body.clear();
  return m;
}

Receive receive_frame(RxState& rx) {
  if (rx.complete()) return Receive::kComplete;
  if (!rx.in_body) {
    const Receive r = read_prefix(rx);
    if (r != Receive::kPartial || !rx.in_body) return r;
  }
  return read_body(rx);
}

}  // namespace parlane::ptio
