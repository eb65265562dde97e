/*
 * Sending framed messages and the send queue.
 *
 * A message goes out as a 4-byte network-order length and the bytes.  What a
 * non-blocking socket does not take is kept in one process-wide queue, at most one
 * entry per descriptor: later messages for a descriptor with queued data are
 * appended to that entry, so messages leave in the order they were given.  The
 * queue is retried by SendQueuedData at the start of most PTio_ calls.  Data queued
 * for one descriptor is capped (PTIO_MAX_PENDING_BYTES) so that a peer which stops
 * reading cannot make the process buffer without bound.
 */
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <list>
#include <new>
#include <vector>

#include "ptio_impl.h"

namespace parlane::ptio {
namespace {

struct PendingSend {
  int fd = -1;
  std::vector<char> bytes;
  std::size_t pos = 0;  // first byte not yet sent
  std::size_t remaining() const { return bytes.size() - pos; }
};

std::list<PendingSend>& send_queue() {
  static std::list<PendingSend> q;
  return q;
}

std::list<PendingSend>::iterator find_pending(int fd) {
  auto& q = send_queue();
  for (auto it = q.begin(); it != q.end(); ++it) {
    if (it->fd == fd) return it;
  }
  return q.end();
}

bool is_blocked(int err) { return err == EAGAIN || err == EWOULDBLOCK || err == ENOMEM; }

// One non-blocking send; descriptors that are not sockets fall back to write(2).
ssize_t send_once(int fd, const char* p, std::size_t n) {
  ssize_t sent = ::send(fd, p, n, MSG_DONTWAIT | MSG_NOSIGNAL);
  if (sent < 0 && errno == ENOTSOCK) sent = ::write(fd, p, n);
  return sent;
}

// Sends as much of the entry as the descriptor takes; the errno that stopped it, or
// 0 when everything went.
int flush(PendingSend& e) {
  while (e.remaining() > 0) {
    const ssize_t n = send_once(e.fd, e.bytes.data() + e.pos, e.remaining());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    e.pos += static_cast<std::size_t>(n);
  }
  return 0;
}

void append_frame(std::vector<char>& out, const char* data, std::uint32_t length) {
  const std::uint32_t net = htonl(length);
  const char* p = reinterpret_cast<const char*>(&net);
  out.insert(out.end(), p, p + kPrefixLength);
  if (length > 0) out.insert(out.end(), data, data + length);
}

bool over_cap(std::size_t queued, std::uint32_t length) {
  return queued + kPrefixLength + length > PTIO_MAX_PENDING_BYTES;
}

// Appends a frame behind the queued data of an entry (compacting what was sent).
unsigned append_to_entry(PendingSend& e, const char* data, std::uint32_t length) {
  if (over_cap(e.remaining(), length)) return PTIO_NO_MEMORY;
  try {
    e.bytes.erase(e.bytes.begin(), e.bytes.begin() + static_cast<std::ptrdiff_t>(e.pos));
    e.pos = 0;
    append_frame(e.bytes, data, length);
  } catch (const std::bad_alloc&) {
    return PTIO_NO_MEMORY;
  }
  return PTIO_OK;
}

}  // namespace

unsigned send_framed(int fd, const char* data, std::uint32_t length) {
  auto& q = send_queue();
  if (auto it = find_pending(fd); it != q.end()) {
    const int err = flush(*it);
    if (it->remaining() > 0) {
      if (err == 0 || is_blocked(err)) return append_to_entry(*it, data, length);
      std::printf(" the error number is %d\n", err);
      q.erase(it);
      return PTIO_SEND_FAILED;
    }
    q.erase(it);
  }
  if (over_cap(0, length)) return PTIO_NO_MEMORY;
  PendingSend fresh;
  fresh.fd = fd;
  try {
    fresh.bytes.reserve(kPrefixLength + length);
    append_frame(fresh.bytes, data, length);
  } catch (const std::bad_alloc&) {
    return PTIO_NO_MEMORY;
  }
  const int err = flush(fresh);
  if (fresh.remaining() == 0) return PTIO_OK;
  if (err != 0 && !is_blocked(err)) return PTIO_SEND_FAILED;
  q.push_front(std::move(fresh));
  return PTIO_OK;
}

void drop_pending(int fd) {
  send_queue().remove_if([fd](const PendingSend& e) { return e.fd == fd; });
}

std::size_t pending_bytes(int fd) {
  auto it = find_pending(fd);
  return it == send_queue().end() ? 0 : it->remaining();
}

}  // namespace parlane::ptio

extern "C" void SendQueuedData(void) {
  using namespace parlane::ptio;
  auto& q = send_queue();
  for (auto it = q.begin(); it != q.end();) {
    const int err = flush(*it);
    if (it->remaining() == 0 || err == EBADF) {
      it = q.erase(it);
    } else if (err == 0 || is_blocked(err)) {
      ++it;
    } else {
      std::printf(
          "Error in sendQueuedData for errno %d. DECLARING PARTNER DEAD. Is this correct for "
          "this errno?\n",
          err);
      it = q.erase(it);
    }
  }
}
