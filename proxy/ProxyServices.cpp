// Services: local calls between droplets, remote services behind the RPC
// port, calls to another proxy's RPC port, and the Message that carries a
// request and its reply.
//
// Wire format (TCP, RPC port = base port + 1): every item is a length-prefixed
// entry, six zero-padded decimal digits and that many bytes. A request is two
// entries (service name, input); the reply is one entry, "000000" when the
// service is unknown or gave no reply. A connection carries any number of
// exchanges. A provider's droplet is locked for the length of each call, and
// the registration is looked up again once it is locked, so a droplet that
// expired or was replaced while the caller waited is never called through a
// stale record.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "Proxy.h"
#include "ProxyInternal.h"

namespace {

constexpr int kDefaultRpcPort = 1997;
constexpr int kRpcReplyTimeoutMillis = 15000;
// Longest service name a remote request may carry.
constexpr int kMaxServiceNameLength = 63;
const char kEncodedAmpersand[] = "%26";

// A new terminated copy of length bytes of text (length -1: the whole text;
// null text: empty).
char* CopyBytes(const char* text, int length, int* copied) {
  if (text == nullptr) length = 0;
  if (length < 0) length = static_cast<int>(std::strlen(text));
  char* copy = new char[static_cast<size_t>(length) + 1];
  if (length > 0) std::memcpy(copy, text, static_cast<size_t>(length));
  copy[length] = '\0';
  *copied = length;
  return copy;
}

int TextLength(const char* text, int length) {
  if (text == nullptr) return 0;
  return length < 0 ? static_cast<int>(std::strlen(text)) : length;
}

// Replaces an owned text of a request or reply block.
void ReplaceText(char*& field, int& fieldLength, char* text, int length) {
  delete[] field;
  field = text;
  fieldLength = length;
}

// Sends one length-prefixed entry of length bytes: 0, or -1 when the entry
// cannot be announced in six digits or the send fails.
int SendEntry(int socket, const char* data, int length) {
  if (length < 0 || length > kMaxEntryLength) return -1;
  char header[kEntryHeaderLength + 1];
  std::snprintf(header, sizeof header, "%06d", length);
  std::string entry(header, kEntryHeaderLength);
  if (length > 0) entry.append(data, static_cast<size_t>(length));
  return SendAllBytes(socket, entry.data(), entry.size());
}

// Receives one length-prefixed entry (each part until complete, the end of
// the stream or an error); false when the header did not arrive whole.
bool ReceiveEntry(int socket, std::string& payload) {
  char header[kEntryHeaderLength];
  payload.clear();
  if (ReceiveBytes(socket, header, sizeof header) < sizeof header) return false;
  payload.resize(static_cast<size_t>(ParseEntryLength(header)));
  payload.resize(ReceiveBytes(socket, payload.data(), payload.size()));
  return true;
}

// The IPv4 address of host: a name when it starts with a letter, else a
// dotted address. False when it cannot be resolved.
bool ResolveHost(const char* host, in_addr* address) {
  if (std::isalpha(static_cast<unsigned char>(host[0])) == 0) return inet_pton(AF_INET, host, address) == 1;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr) return false;
  *address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
  freeaddrinfo(found);
  return true;
}

// A TCP connection to address:port, or -1.
int ConnectTo(const in_addr& address, int port) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(static_cast<uint16_t>(port));
  peer.sin_addr = address;
  if (connect(s, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) {
    CloseSocket(s);
    return -1;
  }
  return s;
}

// '&' written as "%26", and back.
std::string EncodeBytes(const char* text, int length) {
  int n = TextLength(text, length);
  std::string out;
  for (int i = 0; i < n; ++i) {
    if (text[i] == '&') {
      out += kEncodedAmpersand;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string DecodeBytes(const char* text, int length) {
  int n = TextLength(text, length);
  std::string out;
  for (int i = 0; i < n; ++i) {
    if (n - i >= 3 && std::memcmp(text + i, kEncodedAmpersand, 3) == 0) {
      out += '&';
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

char* CopyString(const std::string& text) {
  int copied = 0;
  return CopyBytes(text.data(), static_cast<int>(text.size()), &copied);
}

bool WaitReadable(int socket, int millis) {
  pollfd p{socket, POLLIN, 0};
  int rc;
  do {
    rc = poll(&p, 1, millis);
  } while (rc < 0 && errno == EINTR);
  return rc == 1;
}

// Finds the registration of name with lookup (GetLocalService or
// GetRemoteService) and locks the droplet that provides it. Once locked, the
// registration is looked up again: the droplet may have expired or been
// replaced while we waited, and only the current record may be called.
// Returns the function, with *locked the droplet to unlock after the call
// (null for a service without a droplet); null when unavailable (nothing
// stays locked then).
template <typename Lookup>
auto LockService(ToolMgr& tools, const char* name, Lookup lookup, ToolInfo** locked)
    -> decltype(lookup(name)->service->function) {
  *locked = nullptr;
  auto* entry = lookup(name);
  if (entry == nullptr) return nullptr;
  if (entry->tool == nullptr) return entry->service->function;
  ToolInfo* tool = tools.LockTool(entry->tool);
  if (tool == nullptr) return nullptr;
  auto* current = lookup(name);
  if (current == nullptr || current->tool != tool || current->service->function == nullptr) {
    tools.UnlockTool(tool);
    return nullptr;
  }
  *locked = tool;
  return current->service->function;
}

}  // namespace

// ============================================================ Message

Message::Message() = default;

Message::~Message() {
  delete[] input_.serviceName;
  delete[] input_.input;
  delete[] output_.data;
  delete[] result_;
}

char* Message::EncodeString(const char* text, int length) { return CopyString(EncodeBytes(text, length)); }

char* Message::DecodeString(const char* text, int length) { return CopyString(DecodeBytes(text, length)); }

void Message::SetServiceName(const char* name, int length) {
  int n = 0;
  char* copy = CopyBytes(name, length, &n);
  ReplaceText(input_.serviceName, input_.serviceNameLength, copy, n);
}

void Message::SetInput(const char* text, int length, int encode) {
  if (encode != 0) {
    std::string encoded = EncodeBytes(text, length);
    ReplaceText(input_.input, input_.inputLength, CopyString(encoded), static_cast<int>(encoded.size()));
    return;
  }
  int n = 0;
  char* copy = CopyBytes(text, length, &n);
  ReplaceText(input_.input, input_.inputLength, copy, n);
}

void Message::AddElementToInput(const char* text, int length) {
  std::string joined;
  if (input_.inputLength > 0) {
    joined.assign(input_.input, static_cast<size_t>(input_.inputLength));
    joined += '&';
  }
  joined += EncodeBytes(text, length);
  ReplaceText(input_.input, input_.inputLength, CopyString(joined), static_cast<int>(joined.size()));
}

void Message::SetOutput(OutParam* reply) {
  if (reply == nullptr || reply->length <= 0 || reply->data == nullptr) {
    ResetOutput();
    return;
  }
  SetOutput(reply->data, reply->length);
}

void Message::SetOutput(const char* text, int length) {
  int n = 0;
  char* copy = CopyBytes(text, length, &n);
  ReplaceText(output_.data, output_.length, copy, n);
  decoded_ = 0;
  scanPosition_ = -1;
}

void Message::ResetOutput() {
  ReplaceText(output_.data, output_.length, nullptr, 0);
  decoded_ = 0;
  scanPosition_ = -1;
}

void Message::ReserveResult(int size) {
  if (resultCapacity_ > size) return;
  delete[] result_;
  resultCapacity_ = size + 1;
  result_ = new char[static_cast<size_t>(resultCapacity_)];
  result_[0] = '\0';
}

void Message::StoreResult(const std::string& text) {
  ReserveResult(static_cast<int>(text.size()));
  std::memcpy(result_, text.data(), text.size());
  result_[text.size()] = '\0';
}

void Message::DecodeOutput() {
  if (decoded_ != 0) return;
  StoreResult(DecodeBytes(output_.data, output_.length));
  decoded_ = 1;
}

char* Message::GetFullOutput() {
  DecodeOutput();
  return result_;
}

void Message::ResetOutputScan() { scanPosition_ = 0; }

char* Message::GetNextOutputElement() {
  if (scanPosition_ < 0) scanPosition_ = 0;
  if (output_.data == nullptr || scanPosition_ >= output_.length) return nullptr;
  char* start = output_.data + scanPosition_;
  int left = output_.length - scanPosition_;
  char* amp = static_cast<char*>(std::memchr(start, '&', static_cast<size_t>(left)));
  int elementLength = amp != nullptr ? static_cast<int>(amp - start) : left;
  if (amp != nullptr) *amp = '\0';
  StoreResult(DecodeBytes(start, elementLength));
  scanPosition_ += elementLength + 1;
  return result_;
}

// ============================================================ local services

int Proxy::CallLocalService(const char* name, void* input, void* output) {
  ToolInfo* locked = nullptr;
  LocalServiceProc function =
      LockService(toolMgr_, name, [this](const char* n) { return toolMgr_.GetLocalService(n); }, &locked);
  if (function == nullptr) {
    ProxyLogF("Warning: service %s not available", name != nullptr ? name : "");
    return -1;
  }
  int rc = function(input, output);
  toolMgr_.UnlockTool(locked);
  return rc;
}

void Proxy::ProvideLocalService(LocalService* service) { toolMgr_.AddLocalService(service); }

void Proxy::ProvideRemoteService(RemoteService* service) { toolMgr_.AddRemoteService(service); }

// ============================================================ remote services

void Proxy::HandleRemoteServiceCall(InParam* in, OutParam* out, int socket) {
  out->length = 0;
  if (in == nullptr || in->serviceName == nullptr || in->serviceNameLength <= 0 ||
      in->serviceNameLength > kMaxServiceNameLength)
    return;
  std::string name(in->serviceName, static_cast<size_t>(in->serviceNameLength));
  ToolInfo* locked = nullptr;
  RemoteServiceProc function = LockService(
      toolMgr_, name.c_str(), [this](const char* n) { return toolMgr_.GetRemoteService(n); }, &locked);
  if (function == nullptr) return;
  function(in, out, socket);
  toolMgr_.UnlockTool(locked);
}

int Proxy::CallService(Message* message, const char* host, int port, int socket) {
  if (message == nullptr) return PX_UNKNOWN_SERVICE;
  message->ResetOutput();
  if (host == nullptr) {
    OutParam reply{0, nullptr};
    HandleRemoteServiceCall(message->GetInput(), &reply, socket);
    int rc = PX_UNKNOWN_SERVICE;
    if (reply.length > 0 && reply.data != nullptr) {
      message->SetOutput(&reply);
      rc = PX_NO_ERROR;
    }
    delete[] reply.data;  // made with FillResponse
    return rc;
  }
  in_addr address{};
  if (!ResolveHost(host, &address)) return PX_UNEXISTING_PEER;
  int peer = ConnectTo(address, port != 0 ? port : kDefaultRpcPort);
  if (peer < 0) return PX_UNEXISTING_PEER;
  InParam* request = message->GetInput();
  SendEntry(peer, request->serviceName, request->serviceNameLength);
  SendEntry(peer, request->input, request->inputLength);
  if (!WaitReadable(peer, kRpcReplyTimeoutMillis)) {
    CloseSocket(peer);
    return PX_RPC_TIMEOUT;
  }
  std::string reply;
  bool answered = ReceiveEntry(peer, reply);
  CloseSocket(peer);
  if (!answered) return PX_RPC_CALL_FAILED;  // closed before any reply
  message->SetOutput(reply.data(), static_cast<int>(reply.size()));
  return PX_NO_ERROR;
}

void Proxy::ProcessRPCRequest(int socket) {
  std::string serviceName;
  std::string input;
  if (!ReceiveEntry(socket, serviceName) || !ReceiveEntry(socket, input)) return;
  Message message;
  message.SetServiceName(serviceName.data(), static_cast<int>(serviceName.size()));
  message.SetInput(input.data(), static_cast<int>(input.size()), 0);
  OutParam* reply = message.GetOutput();
  if (CallService(&message, nullptr, 0, socket) != PX_NO_ERROR) {
    SendAllBytes(socket, "000000", kEntryHeaderLength);
  } else if (reply->length > kMaxEntryLength) {
    // Six digits cannot announce it; the client gets the empty reply.
    ProxyLogF("RPC reply of service %s too long (%d bytes)", serviceName.c_str(), reply->length);
    SendAllBytes(socket, "000000", kEntryHeaderLength);
  } else {
    SendEntry(socket, reply->data, reply->length);
  }
}
