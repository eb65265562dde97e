// snmpmessage.cpp: life cycle, variables, encoding and decoding of an
// SNMPMessage, its error texts and the encode/decode lock.
//
// Encoding and decoding are the only places that call the ASN.1 toolkit, and
// both hold the encode/decode lock exactly while they do. The BER encoding is
// either memory that tree2ber allocated with malloc (after a build) or the
// received datagram in encDecBuffer_ (after a decode); ReleaseEncoding is the
// one place that tells the two apart. Building and parsing texts live in
// snmpbuild.cpp and snmpparse.cpp.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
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

const char kModule[] = "RFC1157-SNMP";
const char kType[] = "MessageV1";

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

// ------------------------------------------------------------ life cycle

SNMPMessage::SNMPMessage() {
  Initialize();
  oidTree_ = CoreOidTree();
}

SNMPMessage::SNMPMessage(OIDTree* tree) : oidTree_(tree) { Initialize(); }

void SNMPMessage::Initialize() {
  messageText_.reserve(2048);
  encDecBuffer_.reserve(2048);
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
  SNMPAttributeValue& variable = variables_[variableCount_];
  variable.CleanUp();
  variable.name = snmp_detail::CopyText(name);
  std::string typeText = type != nullptr ? type : "";
  for (char& c : typeText) {
    if (c == '+') c = ' ';
  }
  if (type != nullptr) variable.type = snmp_detail::CopyText(typeText);
  // Address values are read as four bytes (FormatValue), so they never hold
  // fewer, whatever the caller passed.
  const size_t minimum = typeText == "IP Address" ? 5 : 0;
  int number = 0;
  if (value == nullptr) {
    variable.value = nullptr;
  } else if (node != nullptr && node->Val2Enum(value, &number) == 0) {
    variable.value = snmp_detail::CopyText(std::to_string(number), minimum);
  } else {
    variable.value = snmp_detail::CopyText(value, minimum);
  }
  ++variableCount_;
  return 0;
}

// A decoded binding: the value is stored with its exact bytes (an address
// holds four raw bytes, zero bytes among them). A binding beyond the eighth
// is dropped.
bool SNMPMessage::AddDecoded(std::string_view name, std::string_view value, const char* type) {
  if (variableCount_ >= kMaxVariables) return false;
  SNMPAttributeValue& variable = variables_[variableCount_];
  variable.CleanUp();
  variable.name = snmp_detail::CopyText(name);
  variable.value = snmp_detail::CopyText(value);
  variable.type = snmp_detail::CopyText(type);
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
  return variables_;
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
    TreePtr tree(string_to_tree(&text, kModule, kType, &rc));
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
  buf_pair text{0, nullptr};
  int rc = 0;
  {
    MutexGuard guard(snmp_detail::EncDecLock());
    ValueNode* root = nullptr;
    rc = ber2tree(&ber_, kModule, kType, &root);
    TreePtr tree(root);
    if (rc != 0) return rc;
    rc = tree2string(tree.get(), &text);
  }
  if (rc == 0) ParseMsg(&text);
  std::free(text.data);
  return rc;
}

// ------------------------------------------------------------ error texts

namespace {

char kStatusWords[][11] = {"allRight", "tooBig", "noSuchName", "badValue", "readOnly", "genErr"};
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
};

void SendText(int socket, const char* text) {
  if (Proxy* proxy = GetProxy()) {
    proxy->SendString(socket, text);
  } else {
    sendstring(socket, text, static_cast<int>(std::strlen(text)));
  }
}

}  // namespace

char* SNMPMessage::GetErrStatusString() {
  if (errorStatus_ < 0 || errorStatus_ > 5) return kNoWord;
  return kStatusWords[errorStatus_];
}

void SNMPMessage::HandleSNMPError(int socket) {
  SendText(socket, "<H2> <IMG ALIGN=absbottom BORDER=0 SRC=/icons/other/NoAccess.gif> SNMP error: ");
  if (errorStatus_ == 0) SendText(socket, "no error");
  if (errorStatus_ >= 1 && errorStatus_ <= 5) {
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
