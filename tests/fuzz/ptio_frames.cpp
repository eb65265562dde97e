// ptio_frames.cpp: libFuzzer target of the transport layer's frame reader.
//
// One end of a local stream socket pair is wrapped as a read-write connection
// (PTio_open, mode 7); the input arrives on the other end in pieces whose size
// the first input byte chooses (1 to 256 bytes, or all at once for 0). After
// each piece the layer gets one zero-length wait (PTio_select) and every
// message it completed is taken (PTio_access); after the last piece the writer
// hangs up and the rest is read until the layer reports the closed connection.
// Messages must come out whole and in order, so each is checked against a
// frame parse of the input kept here.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

#include "ptio.h"

namespace {

// The messages a well-behaved reader delivers from bytes: each a 4-byte
// network-order length and that many bytes, as long as the input lasts and
// the length is within the layer's limit.
std::deque<std::string> ExpectedMessages(const uint8_t* data, size_t size) {
  std::deque<std::string> out;
  size_t at = 0;
  while (size - at >= 4) {
    uint32_t length = (uint32_t{data[at]} << 24) | (uint32_t{data[at + 1]} << 16) | (uint32_t{data[at + 2]} << 8) |
                      uint32_t{data[at + 3]};
    if (length > PTIO_MAX_MESSAGE_LENGTH || size - at - 4 < length) break;
    out.emplace_back(reinterpret_cast<const char*>(data + at + 4), length);
    at += 4 + length;
  }
  return out;
}

// Takes one delivered message: it must be the next expected one.
void Check(PTio_rdmsg& message, std::deque<std::string>& expected) {
  if (expected.empty() || message.buffer == nullptr || message.length != expected.front().size() ||
      std::memcmp(message.buffer, expected.front().data(), message.length) != 0) {
    std::fprintf(stderr, "fuzz: message %u bytes out of order or altered\n", message.length);
    std::abort();
  }
  expected.pop_front();
  std::free(message.buffer);
}

// Takes the complete messages after a zero-length wait. False once the layer
// has closed the connection (the handle is then gone).
bool TakeReady(PTio_device* handle, std::deque<std::string>& expected) {
  for (;;) {
    PTio_device* ready = nullptr;
    unsigned rc = PTio_select(0, &ready, 1, handle);
    if (rc == 851) return false;
    if (rc != 0 || ready == nullptr) return true;
    PTio_rdmsg message{};
    message.timeout = 0;
    rc = PTio_access(handle, 0, &message);
    if (rc == 851) return false;
    if (rc != 0) return true;
    Check(message, expected);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 65536) return 0;
  static const bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;
  (void)quiet;
  const size_t piece = data[0] == 0 ? size : data[0];
  ++data;
  --size;
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return 0;
  PTio_device* handle = nullptr;
  if (PTio_open(0, reinterpret_cast<const char*>(&ends[1]), nullptr, 7, 0, &handle) != 0) std::abort();
  std::deque<std::string> expected = ExpectedMessages(data, size);
  bool open = true;
  for (size_t at = 0; at < size && open; at += piece) {
    size_t n = size - at < piece ? size - at : piece;
    if (send(ends[0], data + at, n, MSG_NOSIGNAL) != static_cast<ssize_t>(n)) break;
    open = TakeReady(handle, expected);
  }
  shutdown(ends[0], SHUT_WR);
  while (open) {
    PTio_rdmsg message{};
    message.timeout = 1;  // the hang-up keeps the socket readable: no real wait
    unsigned rc = PTio_access(handle, 0, &message);
    if (rc == 851) {
      open = false;
    } else if (rc == 0) {
      Check(message, expected);
    } else {
      break;
    }
  }
  if (open) {
    PTio_close(handle);
  } else if (!expected.empty()) {
    // Closed on the hang-up with whole messages still in the socket.
    std::fprintf(stderr, "fuzz: %zu whole messages lost at the close\n", expected.size());
    std::abort();
  }
  close(ends[0]);
  return 0;
}
