// StandInProxy: a stand-in for the proxy's batch interface in client tests.
//
// A thread accepts TCP connections on a free port of 127.0.0.1, reads one
// request per connection (the request line up to its "\n"; when that line
// names an HTTP version, the header lines up to the empty line too), records
// it byte for byte, answers with the next queued reply and closes the
// connection. Replies are whole HTTP responses, so tests can send any status
// line, header and body; without a queued reply it answers "HTTP/1.0 404 Not
// Found". The request is recorded before the reply is sent, so it is visible
// once the client call that sent it has returned.
#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class StandInProxy {
 public:
  StandInProxy();
  ~StandInProxy();
  StandInProxy(const StandInProxy&) = delete;
  StandInProxy& operator=(const StandInProxy&) = delete;

  int Port() const { return port_; }

  // Queues a whole reply (status line, header, body) for the next request.
  void QueueReply(std::string reply);
  // Queues a 200 reply with a header ended by "\n\n" and then body.
  void QueueBody(std::string body);
  // Queues no reply at all: the next request is recorded and then held open,
  // unanswered, until the client closes its end (a proxy that waits long).
  void QueueSilence();

  // The requests received so far, byte for byte, in arrival order.
  std::vector<std::string> Requests() const;
  // The last request line, or "" when none came.
  std::string LastRequest() const;

 private:
  void Serve();
  void Answer(int connection);
  void HoldUntilClientCloses(int connection);

  int listener_ = -1;
  int stopPipe_[2] = {-1, -1};
  int port_ = 0;
  mutable std::mutex mutex_;
  std::deque<std::optional<std::string>> replies_;  // nullopt: silence
  std::vector<std::string> requests_;
  std::thread thread_;
};

// A port on 127.0.0.1 that refuses connections for as long as this lives: the
// socket is bound but never listens.
class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  int Port() const { return port_; }

 private:
  int socket_ = -1;
  int port_ = 0;
};

// The 200 status line and header that the stand-in puts before a body.
extern const char* const kOkHeader;
