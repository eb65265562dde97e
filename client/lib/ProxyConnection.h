// ProxyConnection: one client object's link to the proxy's batch interface.
//
// Each request opens a new TCP connection and sends one line, "GET /BATCH/"
// service "/" target "/" query and "\n" (no HTTP version, no header lines),
// checks the status line, skips the header and reads the body as lines ended by
// "\n". The socket stays open after the reply until the next request or the
// destruction of the connection. Every failure is raised as a `const char*`
// message text; an error line sent by the proxy is kept in the connection and
// stays valid until the next request on it or its destruction.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

class Information;

class ProxyConnection {
 public:
  // A connection to the proxy at host (null or "" means the local host, as
  // the address 0.0.0.0) and TCP port (low 16 bits used). Nothing is sent yet.
  ProxyConnection(const char* host, int port);
  // Closes the socket of the last request if it is still open.
  ~ProxyConnection();
  ProxyConnection(const ProxyConnection&) = delete;
  ProxyConnection& operator=(const ProxyConnection&) = delete;

  // Sends info's parameters (Information::BuildQuery) to service at target and
  // returns the result records: a new array closed by a null pointer; the
  // caller owns it and every record (FreeResultList). Raises the proxy's error
  // line when one follows the records.
  Information** RequestRecords(const char* service, const char* target, Information* info);
  // Sends the prepared query (as given, not escaped) and returns all pairs of
  // the reply as one new record owned by the caller, or null when the reply
  // holds none. Always uses the three-segment path, so an empty target gives
  // two consecutive slashes. Raises "Input Missing" for a null query.
  Information* RequestRecord(const char* service, const char* target, const char* query);
  // Sends the prepared query and returns the first reply line as a new[] text
  // owned by the caller, or null when that line is empty. A second line is the
  // proxy's error line and is raised. Raises "Input Missing" for a null query.
  char* RequestLine(const char* service, const char* target, const char* query);
  // Sends text and "\n" on the open socket of the last request; raises
  // "Socket is not connected" when there is none.
  void SendLine(const char* text);

  void SetResponseTimeout(unsigned short seconds) { responseTimeout_ = seconds; }
  int GetResponseTimeout() const { return responseTimeout_; }
  // The proxy host as given (null when none was given) and the port.
  const char* GetHost() const { return host_.get(); }
  int GetPort() const { return port_; }

 private:
  // One raw line of the reply: its bytes (without the "\n") and whether any
  // byte, the "\n" included, was received before the stream ended.
  struct RawLine {
    std::string text;
    bool received = false;
  };

  void Send(const std::string& requestLine);
  void CloseSocket();
  void Connect();
  void ReadStatusLine();
  void SkipHeader();
  bool ReceiveByte(char* byte);
  RawLine ReadRawLine();
  std::optional<std::string> ReadLine();
  std::vector<std::unique_ptr<Information>> ReadRecords(bool oneRecord);
  void RaiseIfErrorLine();

  int socket_ = -1;
  int port_;
  int responseTimeout_ = 10;
  std::unique_ptr<char[]> host_;
  char errorText_[512] = {};
  // Bytes received from the socket and not yet handed out as lines.
  std::vector<char> received_;
  std::size_t receivedPos_ = 0;
};
