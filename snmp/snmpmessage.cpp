// snmpmessage.cpp: life cycle, variables, encoding and decoding of an
// SNMPMessage, its error texts and the encode/decode lock.
//
// Encoding and decoding are the only places that call the ASN.1 toolkit, and
// both hold the encode/decode lock exactly while they do. The BER encoding is
// either memory that tree2ber allocated with malloc (after a build) or the
// received datagram in encDecBuffer_ (after a decode); ReleaseEncoding is the
// one place that tells the two apart. Building and parsing texts live in
// snmpbuild.cpp and snmpparse.cpp.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "Proxy.h"
#include "Sync.h"
#include "ber_codec.h"
#include "snmpdetail.h"
#include "snmpmessage.h"
#include "snmpservices.h"
#include "value_print.h"
#include "vn_parse.h"

namespace {

struct Syntax {
  const char* module;
  const char* type;
};
constexpr Syntax kSyntaxV1{"RFC1157-SNMP", "MessageV1"};
constexpr Syntax kSyntaxV2c{"SNMPv2c-Message", "MessageV2c"};

const Syntax& SyntaxOf(SnmpVersion version) { return version == SnmpVersion::kV2c ? kSyntaxV2c : kSyntaxV1; }

// The version a datagram claims: the first component of its outer SEQUENCE
// is the INTEGER version, 1 for version 2c. Anything else is read as version
// 1, exactly as every datagram was before version 2c was known.
SnmpVersion DatagramVersion(const unsigned char* bytes, size_t length) {
  if (length < 2 || bytes[0] != 0x30) return SnmpVersion::kV1;
  size_t at = 2;
  if (bytes[1] & 0x80) at += bytes[1] & 0x7F;  // long form length
  if (at + 3 > length) return SnmpVersion::kV1;
  const bool v2c = bytes[at] == 0x02 && bytes[at + 1] == 0x01 && bytes[at + 2] == 0x01;
  return v2c ? SnmpVersion::kV2c : SnmpVersion::kV1;
}

int gEncDecUsers = 0;  // InitEncDecSemaphore calls less ShutDownEncDecSemaphore calls

// Owns a value tree and releases it (under the lock the caller holds).
struct TreeDeleter {
  void operator()(ValueNode* tree) const { free_tree(tree); }
};
using TreePtr = std::unique_ptr<ValueNode, TreeDeleter>;

}  // namespace

namespace snmp_detail {

MutexSemaphore& EncDecLock() {
  // Never destroyed: request threads may still encode while the process ends.
  static MutexSemaphore* lock = new MutexSemaphore;
  return *lock;
}

}  // namespace snmp_detail

void InitEncDecSemaphore() {
  MutexGuard guard(snmp_detail::EncDecLock());
  ++gEncDecUsers;
}

void ShutDownEncDecSemaphore() {
  MutexGuard guard(snmp_detail::EncDecLock());
  if (gEncDecUsers > 0) --gEncDecUsers;
}

// ------------------------------------------------------------ versions

std::optional<SnmpVersion> ParseSnmpVersion(std::string_view text) {
  if (text == "1" || text == "v1") return SnmpVersion::kV1;
  if (text == "2c" || text == "v2c" || text == "2") return SnmpVersion::kV2c;
  return std::nullopt;
}

const char* SnmpVersionName(SnmpVersion version) { return version == SnmpVersion::kV2c ? "2c" : "1"; }

// ------------------------------------------------------------ life cycle

SNMPMessage::SNMPMessage() {
  Initialize();
  oidTree_ = CoreOidTree();
}

SNMPMessage::SNMPMessage(OIDTree* tree) : oidTree_(tree) { Initialize(); }

void SNMPMessage::Initialize() {
  messageText_.reserve(2048);
  encDecBuffer_.reserve(2048);
  EnsureCapacity(kMaxVariables);
}

// Room for count variables and the empty entry after them. The texts move
// to the new array by pointer; false (nothing changed) when count is beyond
// what any message holds.
bool SNMPMessage::EnsureCapacity(int count) {
  if (count < capacity_) return true;
  if (count > kMaxDecodedVariables) return false;
  const int capacity = std::max({count + 1, kMaxVariables + 1, std::min(2 * capacity_, kMaxDecodedVariables + 1)});
  auto grown = std::make_unique<SNMPAttributeValue[]>(static_cast<size_t>(capacity));
  for (int i = 0; i < variableCount_; ++i) variables_[i].MoveTo(grown[i]);
  variables_ = std::move(grown);
  capacity_ = capacity;
  return true;
}

int SNMPMessage::DecodedLimit() const {
  return decodedVersion_ == SnmpVersion::kV2c ? kMaxDecodedVariables : kMaxVariables;
}

SNMPMessage::~SNMPMessage() {
  ReleaseEncoding();
  RemoveVariables();
}

void SNMPMessage::ReleaseEncoding() {
  if (ber_.data != nullptr && ber_.data != encDecBuffer_.data()) std::free(ber_.data);
  ber_ = buf_pair{0, nullptr};
}

// ------------------------------------------------------------ variables

int SNMPMessage::AddVariable(const char* name, const char* value, const char* type, OidNode* node) {
  if (variableCount_ >= kMaxVariables || name == nullptr) return -1;
  std::string typeText = type != nullptr ? type : "";
  for (char& c : typeText) {
    if (c == '+') c = ' ';
  }
  const std::optional<std::string_view> typeKept =
      type != nullptr ? std::optional<std::string_view>(typeText) : std::nullopt;
  // Address values are read as four bytes (FormatValue), so they never hold
  // fewer, whatever the caller passed.
  const size_t minimum = typeText == "IP Address" ? 5 : 0;
  SNMPAttributeValue& variable = variables_[variableCount_];
  int number = 0;
  if (value == nullptr) {
    variable.Keep(name, std::nullopt, 0, typeKept);
  } else if (node != nullptr && node->Val2Enum(value, &number) == 0) {
    variable.Keep(name, std::to_string(number), minimum, typeKept);
  } else {
    variable.Keep(name, value, minimum, typeKept);
  }
  ++variableCount_;
  return 0;
}

// A decoded binding: the value is stored with its exact bytes (an address
// holds four raw bytes, zero bytes among them). A binding beyond the eighth
// of a version 1 message, or beyond kMaxDecodedVariables, is dropped.
bool SNMPMessage::AddDecoded(std::string_view name, std::string_view value, const char* type) {
  if (variableCount_ >= DecodedLimit() || !EnsureCapacity(variableCount_ + 1)) return false;
  SNMPAttributeValue& variable = variables_[variableCount_];
  variable.Keep(name, value, 0, type != nullptr ? std::optional<std::string_view>(type) : std::nullopt);
  ++variableCount_;
  return true;
}

int SNMPMessage::RemoveVariables() {
  const int count = variableCount_;
  for (int i = 0; i < count; ++i) variables_[i].CleanUp();
  variableCount_ = 0;
  return count;
}

SNMPAttributeValue* SNMPMessage::GetAttributes() {
  // Entries past the count are kept empty by RemoveVariables; make sure of it.
  variables_[variableCount_].CleanUp();
  return variables_.get();
}

// ------------------------------------------------------------ encoding

int SNMPMessage::EncodeMsg() {
  ReleaseEncoding();
  buildProblem_.clear();
  const auto fail = [this](std::string why) {
    ReleaseEncoding();
    buildProblem_ = std::move(why);
    errorStatus_ = 3;
    return -1;
  };
  if (messageText_.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    return fail("The request text is too long");
  }
  const buf_pair text{static_cast<int32_t>(messageText_.size()), messageText_.data()};
  int rc = 0;
  {
    MutexGuard guard(snmp_detail::EncDecLock());
    const Syntax& syntax = SyntaxOf(version_);
    TreePtr tree(string_to_tree(&text, syntax.module, syntax.type, &rc));
    if (tree == nullptr) {
      std::printf("string_to_tree failed (rc=%d) !\n", rc);
      std::fflush(stdout);
      return fail("The ASN.1 toolkit refused the request text (rc=" + std::to_string(rc) + ")");
    }
    rc = tree2ber(tree.get(), &ber_);
  }
  if (rc != 0) return fail("The ASN.1 toolkit could not encode the request (rc=" + std::to_string(rc) + ")");
  if (ber_.length > kMaxDatagram) {
    snmp_detail::LogProblem("SNMP request of " + std::to_string(ber_.length) +
                            " bytes does not fit one datagram");
    return fail("The request of " + std::to_string(ber_.length) + " bytes does not fit one datagram (at most " +
                std::to_string(kMaxDatagram) + ")");
  }
  return 0;
}

// ------------------------------------------------------------ decoding

int SNMPMessage::SetBer(const char* bytes, int length) {
  if (length < 0 || (bytes == nullptr && length > 0)) return -1;
  ReleaseEncoding();
  encDecBuffer_.assign(bytes, bytes + length);
  encDecBuffer_.push_back('\0');  // keeps data() non-null for an empty datagram
  ber_ = buf_pair{length, encDecBuffer_.data()};
  const SnmpVersion version =
      DatagramVersion(reinterpret_cast<const unsigned char*>(encDecBuffer_.data()), static_cast<size_t>(length));
  const Syntax& syntax = SyntaxOf(version);
  buf_pair text{0, nullptr};
  int rc = 0;
  {
    MutexGuard guard(snmp_detail::EncDecLock());
    ValueNode* root = nullptr;
    rc = ber2tree(&ber_, syntax.module, syntax.type, &root);
    TreePtr tree(root);
    if (rc != 0) return rc;
    rc = tree2string(tree.get(), &text);
  }
  if (rc == 0) {
    ParseMsg(&text);
    if (refusedValue_) rc = kRefusedValue;
  }
  std::free(text.data);
  return rc;
}

// ------------------------------------------------------------ error texts

namespace {

char kStatusWords[][20] = {"allRight",   "tooBig",           "noSuchName",        "badValue",
                           "readOnly",   "genErr",           "noAccess",          "wrongType",
                           "wrongLength", "wrongEncoding",   "wrongValue",        "noCreation",
                           "inconsistentValue", "resourceUnavailable", "commitFailed", "undoFailed",
                           "authorizationError", "notWritable", "inconsistentName"};
constexpr int kLastV1Status = 5;
constexpr int kLastV2Status = 18;
char kNoWord[] = "";

struct ErrorBlock {
  const char* heading;
  const char* problem;
  const char* solution;
};

const ErrorBlock kErrorBlocks[] = {
    {"message too big</H2><H4></H2><H4><hr><br>\n",
     "<li> The message that has been sent is too big for the SNMP agent.\n </ul> <p>",
     "<li> Try to send a smaller value. Please notice that this could be a SNMP agent or transport "
     "failure.\n"},
    {"no such name</H2><H4><hr><br>\n",
     "<li> The SNMP name sent has not been recognized by the SNMP agent.\n </ul> <p>",
     "<li> Re-issue the operation and use a name supported by the SNMP agent or use a different "
     "community name.\n"},
    {"bad value</H2><H4><hr><br>\n",
     "<li> The value has a wrong syntax or value for the corresponding SNMP name.\n </ul> <p>",
     "<li> Re-issue the operation and using an appropriate value.\n"},
    {"attribute read-only</H2><H4><hr><br>\n",
     "<li> The SNMP name cannot be set because is read only.\n </ul> <p>",
     "<li> Please choose a different SNMP name or use a different community name.\n"},
    {"generic error</H2><H4><hr><br>\n", "<li> A generic SNMP error has happened.\n </ul> <p>",
     "<li> Please re-issue the operation or use a different SNMP name.\n"},
    // The statuses of version 2c.
    {"no access</H2><H4><hr><br>\n",
     "<li> The SNMP agent does not let this community access the variable.\n </ul> <p>",
     "<li> Use a community that may access the variable, or choose a different SNMP name.\n"},
    {"wrong type</H2><H4><hr><br>\n",
     "<li> The value is not of the type the variable takes.\n </ul> <p>",
     "<li> Re-issue the operation with a value of the variable's type.\n"},
    {"wrong length</H2><H4><hr><br>\n",
     "<li> The value is longer or shorter than the variable allows.\n </ul> <p>",
     "<li> Re-issue the operation with a value of a length the variable allows.\n"},
    {"wrong encoding</H2><H4><hr><br>\n",
     "<li> The SNMP agent could not decode the value that has been sent.\n </ul> <p>",
     "<li> Re-issue the operation. Please notice that this could be a SNMP agent or transport failure.\n"},
    {"wrong value</H2><H4><hr><br>\n",
     "<li> The variable cannot take this value.\n </ul> <p>",
     "<li> Re-issue the operation with a value in the variable's range.\n"},
    {"no creation</H2><H4><hr><br>\n",
     "<li> The variable does not exist and the SNMP agent cannot create it.\n </ul> <p>",
     "<li> Choose an existing variable, or a row the SNMP agent can create.\n"},
    {"inconsistent value</H2><H4><hr><br>\n",
     "<li> The variable cannot take this value now, given the values of other variables.\n </ul> <p>",
     "<li> Change the related variables first, or re-issue the operation later.\n"},
    {"resource unavailable</H2><H4><hr><br>\n",
     "<li> The SNMP agent lacks the resources to set the value.\n </ul> <p>",
     "<li> Please re-issue the operation later.\n"},
    {"commit failed</H2><H4><hr><br>\n",
     "<li> The SNMP agent could not carry out the set; no variable has been changed.\n </ul> <p>",
     "<li> Please re-issue the operation.\n"},
    {"undo failed</H2><H4><hr><br>\n",
     "<li> The set failed and the SNMP agent could not undo all of it: some variables may have "
     "changed.\n </ul> <p>",
     "<li> Read the variables again and correct them.\n"},
    {"authorization error</H2><H4><hr><br>\n",
     "<li> The SNMP agent does not authorize this community for the operation.\n </ul> <p>",
     "<li> Use a community that is authorized for the operation.\n"},
    {"not writable</H2><H4><hr><br>\n",
     "<li> The SNMP name cannot be set: it is read only or does not exist.\n </ul> <p>",
     "<li> Please choose a different SNMP name or use a different community name.\n"},
    {"inconsistent name</H2><H4><hr><br>\n",
     "<li> The variable does not exist and cannot be created now.\n </ul> <p>",
     "<li> Check the name and the index of the variable.\n"},
};

void SendText(int socket, const char* text) {
  if (Proxy* proxy = GetProxy()) {
    proxy->SendString(socket, text);
  } else {
    sendstring(socket, text, static_cast<int>(std::strlen(text)));
  }
}

int LastStatus(SnmpVersion version) { return version == SnmpVersion::kV2c ? kLastV2Status : kLastV1Status; }

}  // namespace

char* SNMPMessage::GetErrStatusString() {
  if (errorStatus_ < 0 || errorStatus_ > LastStatus(decodedVersion_)) return kNoWord;
  return kStatusWords[errorStatus_];
}

void SNMPMessage::HandleSNMPError(int socket) {
  SendText(socket, "<H2> <IMG ALIGN=absbottom BORDER=0 SRC=/icons/other/NoAccess.gif> SNMP error: ");
  if (errorStatus_ == 0) SendText(socket, "no error");
  if (errorStatus_ >= 1 && errorStatus_ <= LastStatus(decodedVersion_)) {
    const ErrorBlock& block = kErrorBlocks[errorStatus_ - 1];
    SendText(socket, block.heading);
    SendText(socket,
             "<b> <IMG ALIGN=absbottom BORDER=0 SRC=/icons/other/SmilingBomb.gif> Problem: </b>  <ul>\n");
    SendText(socket, block.problem);
    SendText(socket,
             "<br><b> <IMG ALIGN=absbottom BORDER=0 SRC=/icons/other/Remember.gif> Solution: </b> <ul>\n");
    SendText(socket, block.solution);
  }
  SendText(socket, "</ul>\n\n");
}
