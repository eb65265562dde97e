// snmp_setber.cpp: libFuzzer target of SNMPMessage::SetBer, the decoding of a
// received datagram.
//
// Any octets go to SetBer as a datagram from an agent or a notification
// sender, version 1 or 2c. A message it accepts has its variables formatted
// for display against a small OID tree (strings, bit strings, binary strings,
// addresses, enumerations, a table, a Counter64 column), and is then built
// again as a set-request of its version from those variables, as a caller
// that echoes values would. An inform is answered as the trap listener
// answers it, and the answer must decode as a response with the inform's
// request id and bindings. Host names are never resolved: the address
// lookups of the library are replaced by ones that know no host.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <memory>
#include <string>

#include "fuzz_fixture.h"
#include "fuzz_support.h"
#include "oidtree.h"
#include "snmpmessage.h"

namespace {

const char kTree[] =
    "0 iso ROOT 1 1\n"
    "1 org iso 3 1\n"
    "2 dod org 6 1\n"
    "3 internet dod 1 1\n"
    "4 mgmt internet 2 1\n"
    "5 mib-2 mgmt 1 1\n"
    "6 system mib-2 1 16\n"
    "7 sysDescr system 1 2\n"
    "8 sysObjectID system 2 1\n"
    "9 sysUpTime system 3 8\n"
    "10 ifState system 99 3 up(1) down(2) testing(3)\n"
    "11 bits system 98 12\n"
    "12 binary system 97 17\n"
    "13 rawAddress system 96 5\n"
    "14 ifTable mib-2 2 15\n"
    "15 ifEntry ifTable 1 1\n"
    "16 ifInOctets ifEntry 10 6\n"
    "17 ifSpeed ifEntry 5 7\n"
    "18 ifHCInOctets ifEntry 99 11\n";
const char kDescriptions[] = "7\nA textual description of the entity.\n16\nOctets received.\n";

std::string NoHostName(const unsigned char[4]) { return ""; }
bool NoHost(const char*, unsigned char[4]) { return false; }

OIDTree* Tree() {
  static OIDTree* tree = [] {
    const std::string& dir = fuzz::RunDir("snmp");
    fuzz::WriteFile(dir + "/foid.tree", kTree);
    fuzz::WriteFile(dir + "/foid.descr", kDescriptions);
    int rc = -1;
    auto* t = new OIDTree(&rc, dir.c_str());
    if (rc != 0) std::abort();
    SetOidHostNameLookup(NoHostName);
    SetSnmpHostResolver(NoHost);
    InitEncDecSemaphore();
    fuzz::SilenceStdout();
    return t;
  }();
  return tree;
}

void Display(OIDTree* tree, SNMPMessage& message) {
  SNMPAttributeValue* variables = message.GetAttributes();
  char text[kOidTextSize];
  char symbolic[kOidTextSize];
  for (int i = 0; i < message.GetVariableCount() && variables[i].name != nullptr; ++i) {
    OidNode* node = nullptr;
    tree->NumToSymOID(variables[i].name, symbolic, nullptr, 0, nullptr, &node);
    int16_t shown = 0;
    tree->FormatValue(&variables[i], text, &shown, 1, 1, node);
    tree->FormatValue(&variables[i], text, &shown, 0, 0, node);
  }
}

// Builds the response to an inform and reads it back: a response of the
// inform's request id with as many variables.
void Answer(OIDTree* tree, SNMPMessage& inform) {
  if (inform.BuildInformResponse(nullptr) != 0) return;
  const buf_pair* ber = inform.GetEncDecBuf();
  SNMPMessage answer(tree);
  if (answer.SetBer(ber->data, ber->length) != 0 || answer.GetMsgType() != SNMPMessage::kGetResponse ||
      answer.GetRequestId() != inform.GetRequestId() || answer.GetVariableCount() != inform.GetVariableCount()) {
    std::fprintf(stderr, "fuzz: the response to an inform does not read back as its answer\n");
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::LoadToolkit();
  OIDTree* tree = Tree();
  if (size > static_cast<size_t>(SNMPMessage::kMaxDatagram)) return 0;
  // A copy of exactly the datagram, so that a read past it is caught.
  std::unique_ptr<char[]> datagram(new char[size > 0 ? size : 1]);
  std::copy(data, data + size, datagram.get());
  SNMPMessage message(tree);
  if (message.SetBer(datagram.get(), static_cast<int>(size)) != 0) return 0;
  message.GetErrStatusString();
  Display(tree, message);
  if (message.GetMsgType() == SNMPMessage::kInform) Answer(tree, message);
  message.SetVersion(message.GetDecodedVersion());
  message.BuildSetMsg(message.GetRequestId(), "public");
  return 0;
}
