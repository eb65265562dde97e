// Helpers for the stack runtime's tests (see stack_test_util.h).
#include "stack_test_util.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "pt_msg.h"

namespace stacktest {

int FreePort() {
  static std::set<int> handed_out;
  for (;;) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = -1;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
      port = ntohs(a.sin_port);
    }
    ::close(fd);
    if (port > 0 && handed_out.insert(port).second) return port;
  }
}

// htonl gives network byte order, and the four bytes are copied as they lie in memory, so 10
// becomes 00 00 00 0A.
std::string BigEndian32(std::uint32_t v) {
  const std::uint32_t net = htonl(v);
  return std::string(reinterpret_cast<const char*>(&net), 4);
}

// Frame("hello") is 9 bytes: 00 00 00 05, then the five body bytes.
std::string Frame(std::string_view body) {
  return BigEndian32(static_cast<std::uint32_t>(body.size())) + std::string(body);
}

RawPeer::RawPeer(int port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  // After a failed connect the socket is closed and fd_ set to -1, so connected() returns false.
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) Close();
}

RawPeer::~RawPeer() { Close(); }

bool RawPeer::Send(std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // send may take only part of the bytes, so the loop resends the rest. MSG_NOSIGNAL makes a
    // closed peer give an error instead of raising SIGPIPE. On 0 or an error the method returns
    // false, and bytes already sent stay sent.
    const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

void RawPeer::Close() {
  // Guarded by fd_ >= 0 and then reset to -1, so a repeated Close, including the destructor's,
  // does nothing.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// Bytes received before the close are thrown away. Each poll waits up to timeout_ms afresh, so the
// total wait can be longer. A reset connection also counts as closed.
bool RawPeer::WaitForEof(int timeout_ms) {
  char buf[4096];
  for (;;) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) return false;
    const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n == 0) return true;
    if (n < 0) return errno == ECONNRESET;
  }
}

bool RawPeer::ReadFrame(std::string& body, int timeout_ms) {
  // Reads until exactly n bytes have come. It returns false if a poll times out or recv reports
  // the close or an error.
  auto read_exact = [&](char* p, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
      pollfd pf{fd_, POLLIN, 0};
      if (::poll(&pf, 1, timeout_ms) <= 0) return false;
      const ssize_t r = ::recv(fd_, p + got, n - got, 0);
      if (r <= 0) return false;
      got += static_cast<std::size_t>(r);
    }
    return true;
  };
  std::uint32_t net = 0;
  if (!read_exact(reinterpret_cast<char*>(&net), 4)) return false;
  // A zero length gives an empty body, and the second read_exact then returns true at once.
  body.assign(ntohl(net), '\0');
  return read_exact(body.data(), body.size());
}

ReadResult ReadOne(PTio_device* h, int timeout) {
  PTio_rdmsg m{};
  m.timeout = timeout;
  ReadResult r;
  r.code = PTio_access(h, PTIO_READ, &m);
  r.had_buffer = m.buffer != nullptr;
  // The layer allocates the buffer; its m.length bytes are copied before free. had_buffer tells an
  // empty message apart from no message.
  if (m.buffer != nullptr) r.body.assign(m.buffer, m.length);
  r.sender = m.sender;
  std::free(m.buffer);
  return r;
}

ReadResult ReadEventually(PTio_device* h, int attempts) {
  ReadResult r;
  for (int i = 0; i < attempts; ++i) {
    r = ReadOne(h, 1);
    // Any code other than PTIO_NOTHING, errors included, ends the loop. After attempts time-outs,
    // the last PTIO_NOTHING result is returned.
    if (r.code != PTIO_NOTHING) break;
  }
  return r;
}

TempLog::TempLog() {
  char tmpl[] = "/tmp/stacklogXXXXXX";
  // mkdtemp replaces the XXXXXX in tmpl and creates the directory; the log file goes inside it.
  dir_ = ::mkdtemp(tmpl);
  path_ = dir_ + "/stack.log";
  reset_log_file(path_.c_str(), "stacktest");
}

TempLog::~TempLog() {
  // Logging is switched off before the directory is removed. The error_code overload keeps a
  // failed removal from throwing.
  reset_log_file(nullptr, "stacktest");
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

std::string TempLog::Contents() const {
  std::ifstream in(path_);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string TempLog::Dump(std::string_view bytes) {
  char* text = nullptr;
  std::size_t size = 0;
  // pt_hexdump writes into a memory stream; fclose sets text and size, and the text is copied out
  // and then freed.
  FILE* f = ::open_memstream(&text, &size);
  pt_hexdump(f, bytes.data(), static_cast<int>(bytes.size()));
  std::fclose(f);
  std::string out(text, size);
  std::free(text);
  return out;
}

// ------------------------------------------------------------ handlers

namespace {
// Set by StopWhen and OnHandle and cleared by ResetHandlers; while empty, RecordMessage skips it.
std::function<bool(const std::vector<Handled>&)> g_done;
std::function<void(const Handled&)> g_hook;
}  // namespace

std::vector<Handled>& HandledMessages() {
  static std::vector<Handled> v;
  return v;
}

void StopWhen(std::function<bool(const std::vector<Handled>&)> done) { g_done = std::move(done); }
void OnHandle(std::function<void(const Handled&)> hook) { g_hook = std::move(hook); }

void ResetHandlers() {
  HandledMessages().clear();
  g_done = nullptr;
  g_hook = nullptr;
}

// The header is copied if present, and header->length payload bytes only when both pointers are
// non-null. The payload is freed in every case. The hook sees the message before it is recorded,
// while the stop check sees the list including it and then sets Kill_Stack to 1.
int RecordMessage(const char* handler, MB_MsgHeader* header, char* payload) {
  Handled h;
  h.handler = handler;
  if (header != nullptr) h.header = *header;
  h.had_payload = payload != nullptr;
  if (payload != nullptr && header != nullptr) h.payload.assign(payload, header->length);
  std::free(payload);
  if (g_hook) g_hook(h);
  HandledMessages().push_back(h);
  if (g_done && g_done(HandledMessages())) Kill_Stack = 1;
  return 0;
}

}  // namespace stacktest
