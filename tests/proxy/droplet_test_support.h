// Shared by the droplet and RPC process tests: a proxy run in its own runtime
// directory with chosen test droplets, atomic drops and touches of droplet
// files, and a raw TCP connection for the RPC port.
#pragma once

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "testkit.h"

namespace droplettest {

using namespace std::chrono_literals;

inline int CountOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The page sent when a URL is neither a droplet nor a file and no standard
// HTTP server answers; after a status line and header when the request named
// an HTTP version.
inline bool IsNotFoundPage(const std::string& reply, bool withStatus) {
  const std::string head = withStatus ? "HTTP/1.0 404 Not Found\nContent-Type: text/html\n\n" : "";
  return reply.rfind(head + "<HEAD><TITLE>404 Not Found</TITLE></HEAD>\n", 0) == 0 && reply.size() > 100 &&
         reply.compare(reply.size() - 8, 8, "</BODY>\n") == 0;
}

// A proxy process in a fresh runtime directory. Requests the proxy cannot
// serve go to a standard HTTP server port where nothing listens.
class DropletProxy {
 public:
  explicit DropletProxy(const std::vector<std::string>& droplets, bool watcher = false) {
    for (const std::string& d : droplets) dir_.addTestDroplet(d);
    base_ = testkit::FreeBasePort();
    closedPort_ = testkit::FreeBasePort();  // a range nobody listens on
    std::map<std::string, std::string> env{{"BASE_PORT", std::to_string(base_)},
                                           {"HTTP_SRVR_PORT", std::to_string(closedPort_)}};
    if (watcher) env.emplace("DROPLET_RELOAD", "1");
    process_ = std::make_unique<testkit::ProxyProcess>(dir_.path(), env);
    ready_ = process_->WaitForLog("Proxy ready to serve requests.");
  }

  bool ready() const { return ready_; }
  testkit::ProxyProcess& process() { return *process_; }
  const testkit::RunDir& dir() const { return dir_; }
  std::string Log() const { return process_->Output(); }
  int base() const { return base_; }
  int http() const { return base_ + 2; }
  int rpc() const { return base_ + 1; }
  int closedPort() const { return closedPort_; }
  std::string Get(const std::string& request) { return testkit::HttpExchange(http(), request); }
  std::filesystem::path DropletPath(const std::string& file) const {
    return std::filesystem::path(dir_.path()) / "Droplets" / file;
  }

  // Puts a test droplet into Droplets/ under fileName in one step (written
  // under a hidden name first, then renamed), as a careful operator would.
  void Drop(const std::string& droplet, const std::string& fileName) const {
    std::filesystem::path hidden = DropletPath("." + fileName + ".part");
    std::filesystem::copy_file(std::filesystem::path(PARLANE_TEST_DROPLET_DIR) / (droplet + ".dll"), hidden,
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::rename(hidden, DropletPath(fileName));
    MakeNewer(fileName);
  }
  // Gives a droplet file a modification time later than any index written
  // so far (file times have whole seconds).
  void MakeNewer(const std::string& fileName) const {
    std::filesystem::last_write_time(DropletPath(fileName),
                                     std::filesystem::file_time_type::clock::now() + std::chrono::seconds(++touches_ + 1));
  }

 private:
  testkit::RunDir dir_{testkit::RunDir::Droplets::none};
  int base_ = 0;
  int closedPort_ = 0;
  mutable int touches_ = 0;
  std::unique_ptr<testkit::ProxyProcess> process_;
  bool ready_ = false;
};

// A TCP connection to 127.0.0.1:port that stays open across exchanges.
class Connection {
 public:
  explicit Connection(int port) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~Connection() {
    if (fd_ >= 0) close(fd_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool open() const { return fd_ >= 0; }
  bool Send(const std::string& bytes) {
    return send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  // Reads until want bytes arrived, the peer closed, or the time-out.
  std::string Receive(size_t want, std::chrono::milliseconds timeout = 10s) {
    std::string out;
    auto end = std::chrono::steady_clock::now() + timeout;
    char buf[4096];
    while (out.size() < want) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      pollfd p{fd_, POLLIN, 0};
      if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      ssize_t n = recv(fd_, buf, std::min(sizeof buf, want - out.size()), 0);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }
  // One RPC exchange: the request bytes, then one reply entry.
  std::string Exchange(const std::string& request) {
    if (!Send(request)) return "<send failed>";
    std::string header = Receive(6);
    if (header.size() < 6) return header;
    return header + Receive(static_cast<size_t>(std::stoul(header)));
  }

 private:
  int fd_;
};

// "000003abc" for "abc".
inline std::string Entry(const std::string& payload) {
  char header[8];
  std::snprintf(header, sizeof header, "%06zu", payload.size());
  return header + payload;
}

}  // namespace droplettest
