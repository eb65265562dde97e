// The SNMP side of the batch droplets (see BatchSnmp.h).
//
// Host names are resolved with getaddrinfo, which, unlike gethostbyname, is
// safe while other workers resolve at the same time. Values are formatted
// into a buffer large enough for the longest value one datagram can carry,
// shown in hexadecimal.
#include "BatchSnmp.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <system_error>
#include <vector>

#include "oidtree.h"
#include "snmpmessage.h"
#include "snmpserver.h"
#include "snmpservices.h"

namespace {

constexpr const char* kConfigurationError = "Proxy Configuration Error";
constexpr const char* kNoEndpoint = "Unable to create SNMPServer";
// Room for a formatted value: a datagram's bytes as hexadecimal, and more.
constexpr size_t kValueBufferSize = 2 * SNMPServer::kReceiveBufferSize + 1;

// The components of a dotted numeric identifier (into parts, unless it is
// null: then the text is only checked); false for anything else.
bool SplitNumericOid(std::string_view text, std::vector<unsigned long>* parts) {
  if (text.empty()) return false;
  size_t start = 0;
  for (;;) {
    const size_t dot = text.find('.', start);
    // With no dot left, the count npos makes substr take the rest of the text; for "1.3.6", the
    // first pass finds the dot at 1 and takes "1".
    const std::string_view part = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
    // An empty component rejects the whole text, so a leading, trailing or doubled dot fails, as
    // in "1..3" or ".1.3".
    if (part.empty() || part.size() > 10) return false;
    unsigned long value = 0;
    for (char c : part) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return false;
      value = value * 10 + static_cast<unsigned long>(c - '0');  // at most 10 digits: no overflow
    }
    // Components are appended as they are read, so parts may already hold some values when a later
    // component makes the call return false.
    if (parts != nullptr) parts->push_back(value);
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

}  // namespace

// Only the result -1 counts as failure; any other answer from the service is taken as started.
bool StartSnmpCore() { return CallCore("InitOrvSnmp", nullptr) != -1; }

// ------------------------------------------------------------ CoreLease

CoreLease::CoreLease() {
  // Without a tree no endpoint is borrowed, so a lease that fails here holds nothing to give back.
  tree_ = CoreOidTree();
  if (tree_ == nullptr) {
    problem_ = kConfigurationError;
    return;
  }
  endpoint_ = EndpointLease::Borrow();
  // A failed service is checked before an empty endpoint, so it reports the configuration error
  // rather than the missing endpoint.
  if (endpoint_.ServiceFailed()) {
    problem_ = kConfigurationError;
  } else if (!endpoint_) {
    problem_ = kNoEndpoint;
  }
}

bool LeaseUsable(const CoreLease& lease, BatchReply& reply) {
  if (lease.Problem() == nullptr) return true;
  reply.RecordError(lease.Problem());
  return false;
}

// ------------------------------------------------------------ protocol fields

std::optional<SnmpVersion> VersionOrReply(const std::vector<BatchField>& fields, SnmpVersion fallback,
                                          BatchReply& reply) {
  // An absent field gives the fallback without any parsing; a present but empty value still goes
  // through ParseSnmpVersion.
  const std::optional<std::string> text = FieldValue(fields, "version");
  if (!text) return fallback;
  const std::optional<SnmpVersion> version = ParseSnmpVersion(*text);
  if (!version) {
    reply.RecordError("Unsupported SNMP version");
    reply.Detail("SNMP version '" + *text + "' is not supported: use 1 or 2c");
  }
  return version;
}

ReplyFormat ReplyFormatOf(const std::vector<BatchField>& fields) {
  // Comparing the optional with "json" is false when the field is absent, so any missing or
  // unknown format gives text. FormatKnownOrReply's error is therefore written in text.
  return FieldValue(fields, "format") == "json" ? ReplyFormat::kJson : ReplyFormat::kText;
}

bool FormatKnownOrReply(const std::vector<BatchField>& fields, BatchReply& reply) {
  const std::optional<std::string> text = FieldValue(fields, "format");
  // Absence is accepted here because ReplyFormatOf already defaults it to text.
  if (!text || *text == "json" || *text == "text") return true;
  reply.RecordError("Unsupported format");
  reply.Detail("Reply format '" + *text + "' is not supported: use json or text");
  return false;
}

std::optional<int> CountOrReply(const std::vector<BatchField>& fields, const std::string& name, int fallback,
                                int least, int most, BatchReply& reply) {
  const std::optional<std::string> text = FieldValue(fields, name);
  if (!text) return fallback;
  const std::optional<int> count = WholeNumber(*text, least, most);
  if (!count) {
    // The error word carries the field name, e.g. "Invalid maxRepetitions" for the value "abc"
    // with least 0.
    reply.RecordError("Invalid " + name);
    reply.Detail(name + " '" + *text + "' is not a whole number from " + std::to_string(least) + " to " +
                 std::to_string(most));
  }
  return count;
}

std::optional<TreeQuery> ReadTreeQuery(const char* subPath, const char* query, BatchReply& reply) {
  OIDTree* tree = CoreOidTree();
  if (tree == nullptr) {
    // One-line services answer with a line error rather than the record error that batch requests
    // use.
    reply.LineError(kConfigurationError);
    return std::nullopt;
  }
  std::string object = LineServiceObject(subPath, query);
  if (object.empty()) {
    reply.LineError("No OID specified");
    return std::nullopt;
  }
  return TreeQuery{tree, std::move(object)};
}

// ------------------------------------------------------------ exchange

std::optional<std::string> ResolveAgentAddress(const std::string& host, std::string* problem) {
  // A host that begins with a digit skips resolution and is not checked here. SendFailureDetail
  // later reports one that inet_aton rejects, such as "1host".
  if (!host.empty() && std::isdigit(static_cast<unsigned char>(host[0]))) return host;
  const auto fail = [&](const std::string& why) -> std::optional<std::string> {
    if (problem != nullptr) *problem = why;
    return std::nullopt;
  };
  if (host.empty()) return fail("No agent host given");
  addrinfo hints{};
  // Only IPv4 is asked for, since the address is formatted with AF_INET and an INET_ADDRSTRLEN
  // buffer; the first result is used.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (rc != 0 || found == nullptr) {
    return fail("Cannot find the address of '" + host + "': " + (rc != 0 ? gai_strerror(rc) : "no address"));
  }
  char text[INET_ADDRSTRLEN] = {};
  const auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  inet_ntop(AF_INET, &address->sin_addr, text, sizeof text);
  // The list is freed only after inet_ntop, because address points into it.
  freeaddrinfo(found);
  return std::string(text);
}

std::optional<AgentTarget> AgentTargetOrReply(const std::string& host, const AgentParameters& parameters,
                                              CoreLease& lease, BatchReply& reply) {
  std::string problem;
  std::optional<std::string> address = ResolveAgentAddress(host, &problem);
  if (!address) {
    // The endpoint goes back to the pool before the error is written, instead of waiting for the
    // lease to end.
    lease.Release();
    reply.RecordError("Unknown host address");
    reply.Detail(problem);
    return std::nullopt;
  }
  return AgentTarget{host, *address, parameters};
}

ExchangeResult Exchange(SNMPServer& endpoint, SNMPMessage& message, const AgentTarget& agent) {
  // errno is cleared first so that a send failure which sets no errno yields a detail without a
  // system reason, since SendFailureDetail adds one only for a non-zero error.
  errno = 0;
  if (endpoint.SendSNMPMsg(agent.address.c_str(), agent.parameters.port, &message) != 0) {
    return {ExchangeStatus::kSendFailed, SendFailureDetail(message, agent, errno)};
  }
  // The answer is received into the same message, so its variables and status replace those of the
  // request.
  if (endpoint.ReceiveSNMPMsg(agent.parameters.timeout, &message) != 0) {
    return {ExchangeStatus::kNoResponse, NoResponseDetail(agent)};
  }
  // The message type is checked before the error status, so an answer that is not a get-response
  // is never reported as an agent error.
  if (message.GetMsgType() != SNMPMessage::kGetResponse) return {ExchangeStatus::kNotResponse, ""};
  if (message.GetErrStatus() != 0) return {ExchangeStatus::kAgentError, ""};
  return {ExchangeStatus::kAnswered, ""};
}

// ------------------------------------------------------------ why it failed

namespace {

// "host:port", and " (address)" when the host was a name.
std::string AgentShown(const AgentTarget& agent) {
  std::string shown = agent.host + ":" + std::to_string(agent.parameters.port);
  if (agent.address != agent.host) shown += " (" + agent.address + ")";
  return shown;
}

}  // namespace

std::string NoResponseDetail(const AgentTarget& agent) {
  return "No response from " + AgentShown(agent) + " within " + std::to_string(agent.parameters.timeout) + " s";
}

std::string SendFailureDetail(SNMPMessage& message, const AgentTarget& agent, int error) {
  const buf_pair* ber = message.GetEncDecBuf();
  // Without an encoding the build failed, so the build problem explains it, or a general sentence
  // when the message left none.
  if (ber == nullptr || ber->data == nullptr || ber->length <= 0) {
    return message.GetBuildProblem().empty() ? "The request could not be built" : message.GetBuildProblem();
  }
  const int port = agent.parameters.port;
  // The port is judged before the address, so a request with both wrong reports the port.
  if (port <= 0 || port > 65535) return "Agent port " + std::to_string(port) + " is not a UDP port (1 to 65535)";
  in_addr parsed{};
  if (inet_aton(agent.address.c_str(), &parsed) == 0) return "'" + agent.address + "' is not an IPv4 address";
  std::string why = "Sending to " + AgentShown(agent) + " failed";
  if (error != 0) why += ": " + std::generic_category().message(error);
  return why;
}

// ------------------------------------------------------------ names

RequestOid TranslateOid(const OIDTree& tree, const std::string& typed) {
  RequestOid oid;
  // A numeric name goes into the message unchecked; the message judges its form.
  const std::string name = OidAsTreeReadsIt(typed);
  if (IsNumericOid(name)) {
    oid.numeric = name;
    return oid;
  }
  oid.symbolic = true;
  // The buffer starts zeroed, so if SymToNumOID writes nothing the text is empty and
  // SplitNumericOid marks the name unknown.
  std::vector<char> numeric(kOidTextSize, '\0');
  oid.syntax = tree.SymToNumOID(name.c_str(), numeric.data(), &oid.node);
  oid.numeric = numeric.data();
  oid.known = SplitNumericOid(oid.numeric, nullptr);
  // An unknown name keeps the typed text as its numeric form, so the message built from it fails
  // instead of using a partial translation.
  if (!oid.known) oid.numeric = name;
  return oid;
}

std::string UnknownOidDetail(const std::string& typed) { return "Unknown object identifier '" + typed + "'"; }

// ------------------------------------------------------------ display

DisplayVariable DisplayOf(const OIDTree& tree, SNMPAttributeValue& variable) {
  DisplayVariable shown;
  std::vector<char> symbolic(kOidTextSize, '\0');
  OidNode* node = nullptr;
  // The node found here is passed to FormatValue, so the tree's knowledge of the object can shape
  // how its value is shown.
  tree.NumToSymOID(variable.name, symbolic.data(), nullptr, 0, nullptr, &node);
  // A name the tree cannot translate (over-long) keeps its numeric form, so
  // that the name line is never empty.
  shown.name = symbolic[0] != '\0' ? symbolic.data() : (variable.name != nullptr ? variable.name : "");
  // FormatValue always writes a terminated text, so the large buffer is not
  // cleared first (clearing it cost more than all the rest of a get).
  std::unique_ptr<char[]> value = std::make_unique_for_overwrite<char[]>(kValueBufferSize);
  // Only the first byte is cleared, so the value reads as empty text even if FormatValue writes
  // nothing.
  value[0] = '\0';
  const char* type = tree.FormatValue(&variable, value.get(), kValueBufferSize, nullptr, 0, 0, node);
  shown.type = type != nullptr ? type : "";
  shown.value = value.get();
  return shown;
}

namespace {

// The decoder gives an empty octet string as two double quotes, the form
// the text reply shows; in JSON it is the empty string.
constexpr std::string_view kEmptyOctets = "\"\"";

JsonVariable JsonOf(DisplayVariable shown, const SNMPAttributeValue& variable) {
  JsonVariable json{variable.name != nullptr ? variable.name : "", std::move(shown.name), std::move(shown.type),
                    std::move(shown.value), std::nullopt};
  // For an exception the type word is also copied into the exception field, so JSON readers can
  // tell it apart from an ordinary value.
  if (SNMPMessage::IsException(variable)) json.exception = json.type;
  // Only a value that is exactly two double quotes is emptied; any longer quoted text stays as it
  // is.
  if (json.value == kEmptyOctets) json.value.clear();
  return json;
}

}  // namespace

void WritePair(BatchReply& reply, const OIDTree& tree, SNMPAttributeValue& variable) {
  DisplayVariable shown = DisplayOf(tree, variable);
  // In a JSON reply the variable is written as one object and the text lines below are skipped.
  if (reply.Json()) return reply.Variable(JsonOf(std::move(shown), variable));
  reply.Pair(shown.name, shown.value);
}

void WriteRecord(BatchReply& reply, const OIDTree& tree, SNMPAttributeValue& variable) {
  DisplayVariable shown = DisplayOf(tree, variable);
  if (reply.Json()) return reply.Variable(JsonOf(std::move(shown), variable));
  reply.Line("type");
  reply.Line(shown.type);
  reply.Pair(shown.name, shown.value);
  reply.EmptyLine();
}

bool OidGreater(const std::string& a, const std::string& b) {
  std::vector<unsigned long> left, right;
  // If either identifier fails to parse the answer is false, so such identifiers are never
  // reported as greater.
  if (!SplitNumericOid(a, &left) || !SplitNumericOid(b, &right)) return false;
  return right < left;  // lexicographic by component; a prefix sorts first
}

bool OidWithin(const std::string& name, const std::string& subtree) {
  std::vector<unsigned long> below, top;
  if (!SplitNumericOid(name, &below) || !SplitNumericOid(subtree, &top)) return false;
  return below.size() > top.size() && std::equal(top.begin(), top.end(), below.begin());
}
