// snmpmessage.h: SNMPMessage, one SNMP message (version 1, or version 2c
// when chosen) in all its forms.
//
// A message holds up to eight variables, the ASN.1 value notation text of the
// whole message and its BER encoding. Requests are written as value notation
// and handed to the ASN.1 toolkit (string_to_tree, tree2ber) against the type
// "MessageV1" of the module "RFC1157-SNMP" (or "MessageV2c" of
// "SNMPv2c-Message"); received datagrams go the other way (ber2tree,
// tree2string, the module chosen by the version field of the datagram) and
// the request id, error status and bindings are read back from the printed
// text. The message never builds BER by hand. Version 1 is the default and
// behaves exactly as it always has; a decoded version 2c message may hold
// more than eight variables (a get-bulk answer), Counter64 values and the
// exceptions noSuchObject, noSuchInstance and endOfMibView.
//
// The toolkit is not re-entrant: every call into it from this library runs
// under one process-wide encode/decode lock. Text, binding and datagram
// buffers grow with what they hold, so a long answer never fails for lack of
// room; what cannot go into one UDP datagram, or a community over 31
// characters, fails the build with -1 and errorStatus 3 and is logged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "oidtree.h"
#include "snmpattribute.h"
#include "value_node.h"

// Creates the encode/decode lock of the process (the SNMP core droplet calls
// it at start-up); ShutDownEncDecSemaphore undoes one InitEncDecSemaphore.
// The lock itself lives for the whole process, so a toolkit call never runs
// unlocked, not even before the first Init or after the last ShutDown.
void InitEncDecSemaphore();
void ShutDownEncDecSemaphore();

// Test seam: replaces the IPv4 resolution BuildSetMsg uses for "IP Address"
// values that are host names (getaddrinfo by default); null restores the
// default. The function fills the four address bytes in network order and
// returns true, or returns false for an unknown host.
using SnmpHostResolver = bool (*)(const char* host, unsigned char address[4]);
void SetSnmpHostResolver(SnmpHostResolver resolver);

// The SNMP versions a message speaks.
enum class SnmpVersion : int8_t { kV1 = 0, kV2c = 1 };
// "1" and "v1" give version 1; "2c", "v2c" and "2" give version 2c; any other
// text nullopt.
std::optional<SnmpVersion> ParseSnmpVersion(std::string_view text);
// "1" or "2c".
const char* SnmpVersionName(SnmpVersion version);

class SNMPMessage {
 public:
  // Values of pduType (GetMsgType).
  static constexpr int kGetResponse = 2;
  static constexpr int kTrap = 4;
  static constexpr int kOtherPdu = 5;
  static constexpr int kInform = 6;   // a version 2c inform-request
  static constexpr int kV2Trap = 7;   // a version 2c snmpV2-trap
  // Most variables a request or a decoded version 1 message holds.
  static constexpr int kMaxVariables = 8;
  // Most variables a decoded version 2c message holds; later bindings are
  // dropped.
  static constexpr int kMaxDecodedVariables = 2048;
  // Largest non-repeaters and max-repetitions of a get-bulk request.
  static constexpr int kMaxRepetitions = 1000;
  // SetBer's result for a version 2c datagram that decodes but carries a
  // value the library refuses (a Counter64 of more than 64 bits).
  static constexpr int kRefusedValue = -2;
  // Longest community (its hexadecimal form must fit 64 bytes).
  static constexpr size_t kMaxCommunity = 31;
  // Largest BER encoding that fits one UDP datagram over IPv4.
  static constexpr int kMaxDatagram = 65507;

  // Empty message; asks the SNMP core droplet for the shared OID tree through
  // the local service "GetOIDTree" (no tree when the service fails or when
  // the process has no proxy).
  SNMPMessage();
  // Empty message that uses tree (may be null) without asking for it.
  explicit SNMPMessage(OIDTree* tree);
  ~SNMPMessage();
  SNMPMessage(const SNMPMessage&) = delete;
  SNMPMessage& operator=(const SNMPMessage&) = delete;

  // Adds a variable: 0, or -1 when eight are held or name is null (nothing
  // is added). name is copied. value: null stays null; with a node, a value
  // that is one of the node's enumeration labels is stored as its number in
  // decimal; otherwise the text is copied unchanged (for "IP Address" too: a
  // dotted address or a host name, read by BuildSetMsg; an address value is
  // zero-padded to at least four bytes). type is copied with every "+"
  // turned into a blank (types arrive from URLs), or stays null.
  int AddVariable(const char* name, const char* value, const char* type, OidNode* node);
  // Releases every held variable; returns how many there were.
  int RemoveVariables();
  // The variables; the entry after the last held one always has a null name,
  // so callers may iterate until a null name (and never past eight).
  SNMPAttributeValue* GetAttributes();

  // Build the request text for the held variables and encode it (see
  // EncodeMsg). 0, or -1 with errorStatus 3 when there is no variable, the
  // community is null or over 31 characters, a name or value is no valid
  // text for its type, a host name is unknown, or the encoding fails or does
  // not fit one datagram. BuildSetMsg returns -1 with errorStatus unchanged
  // for a variable of an unknown type. A failed build leaves no encoding.
  int BuildGetMsg(int requestId, const char* community);
  int BuildGetNextMsg(int requestId, const char* community);
  int Build_Get_GetNext_Msg(int requestId, const char* community, const char* pduName);
  int BuildSetMsg(int requestId, const char* community);
  // A get-bulk request (version 2c only: a version 1 message fails the build
  // with errorStatus 3): the first nonRepeaters variables are asked once, the
  // others up to maxRepetitions times. Both 0..kMaxRepetitions.
  int BuildGetBulkMsg(int requestId, const char* community, int nonRepeaters, int maxRepetitions);
  // After SetBer decoded an inform-request (GetMsgType() == kInform): builds
  // its response, the same request id and bindings with error status 0,
  // ready to be sent back to the sender. community null answers with the
  // inform's own community. 0, or -1 when the last message decoded was no
  // inform.
  int BuildInformResponse(const char* community);

  // The version of the requests built from now on (version 1 until set).
  void SetVersion(SnmpVersion version) { version_ = version; }
  SnmpVersion GetVersion() const { return version_; }
  // The version of the last message decoded (SetBer, ParseMsg); the words
  // of error statuses and the number of variables kept follow it.
  SnmpVersion GetDecodedVersion() const { return decodedVersion_; }

  // Parses the message text and encodes it in BER (held by GetEncDecBuf).
  // 0; -1 and errorStatus 3 when the toolkit refuses the text (logged on
  // standard output as "string_to_tree failed (rc=%d) !") or the encoding,
  // or when the encoding is larger than one datagram.
  int EncodeMsg();
  // The current BER encoding (length 0 and null data when there is none).
  buf_pair* GetEncDecBuf() { return &ber_; }

  // Decodes one received datagram and picks the request id, error status
  // and variables out of its printed form. 0 on success; otherwise the
  // toolkit's non-zero result (-1 for a null buffer or a negative length),
  // the variables then unchanged.
  int SetBer(const char* bytes, int length);
  // Reads a printed message ("MessageV1 (version 0, community ..., data
  // (get-response (...)))" or a trap): sets pduType, and requestId,
  // errorStatus and the variables of a get-response with error status 0, or
  // the five trap variables and the bindings of a trap. Returns 0, or -1 when
  // the text is no get-response or trap it can read (pduType is then 5).
  int ParseMsg(buf_pair* text);
  // Reads the binding list that starts at position of the message text
  // ("(VarBind (name ..., content (value (kind value))), ...)") and adds each
  // binding of a known kind; returns the number of bindings read.
  int ParseVarBind(int position);
  // The bytes of the octet string value of the first binding named name in
  // the message text last built or decoded; nullopt when it has no string
  // binding of that name. A variable's value text shows readable bytes as
  // they are and other bytes in hexadecimal, so "41" may be either; these
  // are always the bytes themselves (zero bytes included).
  std::optional<std::string> GetOctets(const char* name) const;

  int GetMsgType() const { return pduType_; }
  // Number of variables held (more than eight only after decoding a
  // version 2c message).
  int GetVariableCount() const { return variableCount_; }
  // The error index of the last decoded response.
  int GetErrorIndex() const { return errorIndex_; }
  // True for a decoded binding that holds a version 2c exception: its type
  // and value are then the same word, "noSuchObject", "noSuchInstance" or
  // "endOfMibView".
  static bool IsException(const SNMPAttributeValue& variable);
  int GetErrStatus() const { return errorStatus_; }
  // Request id of the last decoded get-response.
  int GetRequestId() const { return requestId_; }
  // Why the last build failed, as one sentence for the user ("'banana' is
  // not a 32-bit integer"); empty after a build that succeeded. Building
  // also logs it.
  const std::string& GetBuildProblem() const { return buildProblem_; }
  // Whether the last build succeeded, and the request id it used: the id an
  // answer must carry.
  bool HasBuiltRequest() const { return hasBuiltRequest_; }
  int GetBuiltRequestId() const { return builtRequestId_; }
  // The value notation text last built or decoded.
  const char* GetMessageText() const { return messageText_.c_str(); }
  OIDTree* GetOIDTree() const { return oidTree_; }

  // "allRight", "tooBig", "noSuchName", "badValue", "readOnly", "genErr" for
  // error status 0..5; for a version 2c message also the words of 6..18
  // ("noAccess" ... "inconsistentName"); "" for any other.
  char* GetErrStatusString();
  // Sends the HTML error block of errorStatus to the client socket.
  void HandleSNMPError(int socket);

  // Text to upper-case hexadecimal, two digits per byte; syntax 12 (bit
  // string) packs "0"/"1" characters eight to a byte, most significant bit
  // first, a short last group padded with zero bits. out must hold
  // 2 * strlen(in) + 1 bytes. Returns the number of digits written, or -1
  // (out "") when in is null or a bit string holds other characters.
  static int Plain2Octet(const char* in, char* out, int syntax);
  // Hexadecimal to text by syntax code: 5 (address) and 17 (binary string)
  // give the raw bytes and a zero byte; 12 gives eight "0"/"1" characters per
  // byte; any other code (-1 too) gives the decoded text when it is readable
  // text, else the hexadecimal unchanged (see the source). out must hold
  // 4 * strlen(in) + 1 bytes for syntax 12, strlen(in) + 1 otherwise.
  // Returns the number of bytes written before the terminating zero.
  static int Octet2Plain(const char* in, char* out, int syntax);
  // "1".."9" give 1..9, "A".."F" 10..15, every other character 0.
  static int hex2int(char c);

 private:
  void Initialize();
  void ReleaseEncoding();
  int BeginRequest(int requestId, const char* community, const char* pduName, std::string* text,
                   const char* fields = nullptr);
  void AppendNames(std::string* text) const;
  int FailBuild(const std::string& why);
  int FinishBuild(int requestId, std::string text);
  bool AddDecoded(std::string_view name, std::string_view value, const char* type);
  int ParseResponse(size_t position, int pduType);
  int ParseTrap(size_t position);
  bool EnsureCapacity(int count);
  int DecodedLimit() const;
  std::string StringValue(std::string_view name, std::string_view hex) const;

  int32_t requestId_ = 0;
  buf_pair ber_{0, nullptr};
  std::string messageText_;       // the text being built or parsed
  std::vector<char> encDecBuffer_;  // the received datagram
  int variableCount_ = 0;
  // Always one entry more than held: the entry after the last is empty.
  // Grows only for decoded version 2c messages.
  std::unique_ptr<SNMPAttributeValue[]> variables_;
  int capacity_ = 0;
  SnmpVersion version_ = SnmpVersion::kV1;
  SnmpVersion decodedVersion_ = SnmpVersion::kV1;
  int32_t errorIndex_ = 0;
  bool refusedValue_ = false;  // the last parse met a value it refuses
  int32_t pduType_ = kOtherPdu;
  int32_t errorStatus_ = 0;
  OIDTree* oidTree_ = nullptr;
  bool hasBuiltRequest_ = false;
  int32_t builtRequestId_ = 0;
  std::string buildProblem_;
};
