// Helpers for the stack runtime's tests: free loopback ports, a plain BSD-socket
// peer that sends whatever bytes a test wants (including hostile ones), framing,
// reading one message through PTio_access, a temporary log file, and the handlers
// the test programs supply as the stack's host.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "dispatcher.h"
#include "ptio.h"

namespace stacktest {

// A TCP port on 127.0.0.1 that nothing listens on now (never the same twice).
int FreePort();

// 4-byte network-order length followed by the body.
std::string Frame(std::string_view body);
std::string BigEndian32(std::uint32_t v);

// A client socket connected to 127.0.0.1:port; closed by the destructor.
class RawPeer {
 public:
  explicit RawPeer(int port);
  ~RawPeer();
  RawPeer(const RawPeer&) = delete;
  RawPeer& operator=(const RawPeer&) = delete;
  bool connected() const { return fd_ >= 0; }
  // Sends every byte (blocking).
  bool Send(std::string_view bytes);
  void Close();
  // Reads until the other side closes (true) or timeout_ms passes (false).
  bool WaitForEof(int timeout_ms);
  // Reads one framed message (blocking up to timeout_ms).
  bool ReadFrame(std::string& body, int timeout_ms);

 private:
  int fd_ = -1;
};

// Closes a handle when it goes out of scope (a handle the layer already closed is
// recognised as such and ignored).
class HandleGuard {
 public:
  explicit HandleGuard(PTio_device* h = nullptr) : h_(h) {}
  ~HandleGuard() { PTio_close(h_); }
  HandleGuard(const HandleGuard&) = delete;
  HandleGuard& operator=(const HandleGuard&) = delete;
  PTio_device* get() const { return h_; }
  PTio_device** out() { return &h_; }

 private:
  PTio_device* h_;
};

struct ReadResult {
  unsigned code = 0;
  std::string body;
  PTio_owner sender{};
  bool had_buffer = false;
};
// One PTio_access read; frees the buffer.
ReadResult ReadOne(PTio_device* h, int timeout);
// Reads until a message comes, retrying time-outs up to `attempts` times.
ReadResult ReadEventually(PTio_device* h, int attempts = 50);

// A log file of the message facility in a fresh temporary directory; logging is
// switched off and the directory removed again by the destructor.
class TempLog {
 public:
  TempLog();
  ~TempLog();
  std::string Contents() const;
  // The facility's hex dump of bytes, as it appears in the log.
  static std::string Dump(std::string_view bytes);

 private:
  std::string dir_;
  std::string path_;
};

// ------------------------------------------------------------ handlers

struct Handled {
  std::string handler;
  MB_MsgHeader header{};
  std::string payload;
  bool had_payload = false;
};

// Every message given to a handler of the test program, in order.
std::vector<Handled>& HandledMessages();
// Stops the dispatcher (Kill_Stack) once `done` holds after a message was handled.
void StopWhen(std::function<bool(const std::vector<Handled>&)> done);
// Called inside each handler, before the stop check (to look at state mid-dispatch).
void OnHandle(std::function<void(const Handled&)> hook);
void ResetHandlers();
// Records a message (frees the payload) on behalf of a handler.
int RecordMessage(const char* handler, MB_MsgHeader* header, char* payload);

}  // namespace stacktest
