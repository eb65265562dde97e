// http_request.cpp: libFuzzer target of the proxy's HTTP request handling.
//
// The proxy runs in-process in a scratch runtime directory: a Droplets
// directory with the droplet "/FUZZ/Page" (droplets/fuzz_page.cpp), access
// control that protects part of it, a few files to serve, and the standard
// HTTP server on a closed loopback port (forwarding gets the 404 page at
// once). Each input is what a client sends on a connection: it is written
// into one end of a local stream socket pair, which is then shut for writing,
// and Proxy::ProcessRequest serves the other end as an accepted connection.
// The reply is read to the end (the proxy closes its end) by a client thread.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "Proxy.h"
#include "fuzz_fixture.h"

namespace {

// Lets the whole request sit in the socket buffer before it is served.
constexpr size_t kMaxRequest = 16384;

Proxy* Start() {
  const std::string& dir = fuzz::RunDir("http");
  fuzz::MakeDirs(dir + "/Droplets");
  fuzz::MakeDirs(dir + "/docs/sub");
  std::string droplet = fuzz::ProgramDir() + "/droplets/fuzz_page.dll";
  if (symlink(droplet.c_str(), (dir + "/Droplets/fuzz_page.dll").c_str()) != 0) std::abort();
  fuzz::WriteFile(dir + "/passwd", "operator secret\nadmin adminpw\n");
  fuzz::WriteFile(dir + "/urlProtection", "/FUZZ/Page*private operator\n/FUZZ/Page*admin admin\n");
  fuzz::WriteFile(dir + "/docs/index.html", "<HTML><BODY>index</BODY></HTML>\n");
  fuzz::WriteFile(dir + "/docs/sub/pic.gif", std::string("GIF89a\1\0\1\0\0\0\0;", 14));
  if (chdir(dir.c_str()) != 0) std::abort();
  return fuzz::StartProxy();
}

// One client thread for the whole run (a thread per input would cost more
// than the input): reads the socket it is given to the end of the stream.
class ReplyReader {
 public:
  ReplyReader() : thread_([this] { Run(); }) { thread_.detach(); }

  void Start(int socket) {
    std::lock_guard<std::mutex> lock(mutex_);
    socket_ = socket;
    changed_.notify_all();
  }

  // Returns once the reply has been read to its end.
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return socket_ < 0; });
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return socket_ >= 0; });
      int socket = socket_;
      lock.unlock();
      char reply[4096];
      while (recv(socket, reply, sizeof reply, 0) > 0) {
      }
      lock.lock();
      socket_ = -1;
      changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  int socket_ = -1;
  std::thread thread_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Proxy* proxy = Start();
  if (size > kMaxRequest) return 0;
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return 0;
  if (size > 0 && send(ends[0], data, size, MSG_NOSIGNAL) != static_cast<ssize_t>(size)) std::abort();
  shutdown(ends[0], SHUT_WR);
  // The reply is read while it is written (a served file may be larger than
  // the socket buffers). Never destroyed: its thread waits on it until the
  // process ends.
  static ReplyReader* reader = new ReplyReader;
  reader->Start(ends[0]);
  char noDatagram[] = "";
  proxy->ProcessRequest(ends[1], noDatagram);
  reader->Wait();
  close(ends[0]);
  // One access log line per request: keep the file from growing.
  if (truncate("http.log", 0) != 0) std::abort();
  return 0;
}
