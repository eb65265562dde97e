// ProxyConnection: one client object's link to the proxy's batch interface.
//
// Each request opens a new TCP connection and sends one line, "GET /BATCH/"
// service "/" target "/" query and "\n" (no HTTP version, no header lines),
// checks the status line, skips the header and reads the body as lines ended by
// "\n". With credentials (SetCredentials, or PARLANE_AUTH in the environment)
// the request line names HTTP/1.0 and carries an Authorization header instead.
// The socket stays open after the reply until the next request or the
// destruction of the connection. Every failure is raised as a `const char*`
// message text; an error line sent by the proxy, and the sentence that may
// follow it (GetErrorDetail), are kept in the connection and stay valid until
// the next request on it or its destruction.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Information.h"

// Messages of requests that the proxy refused or that could not carry the
// credentials given, for programs that add advice about credentials to them.
inline constexpr const char* kProxyAuthorizationRequired = "Proxy authorization required";  // status 401
inline constexpr const char* kProxyAccessDenied = "Access Denied";                          // status 403
inline constexpr const char* kBadProxyCredentials = "Credentials for the proxy must have the form user:password";
// True for one of the three messages above.
bool IsCredentialsMessage(const char* message);

// Raised when the interrupt flag of a connection stopped a request.
inline constexpr const char* kRequestInterrupted = "Interrupted";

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
  // Sends the prepared query and returns the records of the reply in order,
  // each with its pairs in order, read as RequestRecords reads them (so the
  // proxy's error line is raised the same way). For callers that must match
  // the bindings of a reply with the variables of the request.
  std::vector<ReplyRecord> RequestReply(const char* service, const char* target, const char* query);
  // Sends the prepared query and returns the whole body of the reply, byte
  // for byte (a JSON reply, say).
  std::string RequestBody(const char* service, const char* target, const char* query);
  // Sends text and "\n" on the open socket of the last request; raises
  // "Socket is not connected" when there is none.
  void SendLine(const char* text);

  // "user:password" for the proxy's Basic authentication, or null/"" for
  // none given here, in which case a non-empty PARLANE_AUTH of the
  // environment is used at each request. Credentials without ':' make a
  // request raise kBadProxyCredentials before anything is sent.
  void SetCredentials(const char* userAndPassword);
  // The credentials set here (not those of the environment), or null.
  const char* GetCredentials() const { return credentials_.empty() ? nullptr : credentials_.c_str(); }

  // A flag that, once set (by a signal handler, say), makes a request that
  // waits for the proxy give up with kRequestInterrupted. It is checked
  // before each receive, whenever a signal interrupts one and every 200 ms
  // of a wait, so a handler installed without SA_RESTART ends a wait at once
  // and one that came just before the wait ends it within 200 ms. Null for
  // none.
  void SetInterruptFlag(const std::atomic<bool>* flag) { interrupt_ = flag; }

  // The sentence that followed the proxy's error line in the last reply (the
  // cause in words, such as "No response from 127.0.0.9:161 within 10 s"),
  // or null when there was none. Cleared at each request.
  const char* GetErrorDetail() const { return errorDetail_.empty() ? nullptr : errorDetail_.c_str(); }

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

  std::string BuildRequest(const char* service, const char* target, const char* query, bool alwaysThree) const;
  void Send(const std::string& request);
  void CloseSocket();
  void Connect();
  void ReadStatusLine();
  void SkipHeader();
  void RaiseIfInterrupted() const;
  void WaitReadable() const;
  bool FillReceived();
  RawLine ReadRawLine();
  std::optional<std::string> ReadLine();
  std::vector<ReplyRecord> ReadRecords(bool oneRecord);
  void RaiseIfErrorLine();

  int socket_ = -1;
  int port_;
  int responseTimeout_ = 10;
  std::unique_ptr<char[]> host_;
  std::string credentials_;
  const std::atomic<bool>* interrupt_ = nullptr;
  char errorText_[512] = {};
  std::string errorDetail_;
  // Bytes received from the socket: those in [receivedPos_, receivedEnd_)
  // are not yet handed out. The buffer keeps its size from reply to reply.
  std::vector<char> received_;
  std::size_t receivedPos_ = 0;
  std::size_t receivedEnd_ = 0;
};
