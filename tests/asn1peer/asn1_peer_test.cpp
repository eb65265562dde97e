// asn1_peer_test.cpp: our BER codec checked against an independent one,
// net-snmp's library, in both directions, for SNMP versions 1 and 2c.
//
// Requests are built the way the SNMP library builds them (SNMPMessage's
// value notation texts through string_to_tree and tree2ber; a trap from its
// text; the response to an inform) and parsed by net-snmp's snmp_parse
// without a session; net-snmp builds responses, traps and informs with
// snmp_build, and our toolkit decodes and prints them, then SNMPMessage reads
// the printed text back. Both sides are compared field by field against the
// values the row states.
#include <gtest/gtest.h>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "asn1.h"
#include "snmpmessage.h"
#include "testkit.h"
#include "testkit_asn1.h"

namespace {

using testkit::BerToText;
using testkit::Hex;
using testkit::TextToBer;

constexpr const char* kV2cModule = "SNMPv2c-Message";
constexpr const char* kV2cType = "MessageV2c";

// ---- net-snmp side -----------------------------------------------------------

struct PduDeleter {
  void operator()(netsnmp_pdu* pdu) const { snmp_free_pdu(pdu); }
};
using PduPtr = std::unique_ptr<netsnmp_pdu, PduDeleter>;

// A v1 or v2c session record for snmp_build and snmp_parse; never opened.
netsnmp_session Session(long version) {
  netsnmp_session session;
  snmp_sess_init(&session);
  session.version = version;
  static char community[] = "public";
  session.community = reinterpret_cast<u_char*>(community);
  session.community_len = std::strlen(community);
  return session;
}

// net-snmp's reading of a datagram of the given version, or null when it
// refuses it.
PduPtr NetSnmpParse(const std::string& ber, long version = SNMP_VERSION_1) {
  netsnmp_session session = Session(version);
  PduPtr pdu(snmp_pdu_create(0));
  std::vector<u_char> data(ber.begin(), ber.end());
  if (snmp_parse(nullptr, &session, pdu.get(), data.data(), data.size()) != 0) return nullptr;
  return pdu;
}

// net-snmp's encoding of pdu for a session of the given version.
std::string NetSnmpBuild(netsnmp_pdu* pdu, long version) {
  netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_REVERSE_ENCODE, 1);
  netsnmp_session session = Session(version);
  pdu->version = version;
  if (pdu->community == nullptr) {
    pdu->community = static_cast<u_char*>(netsnmp_memdup(session.community, session.community_len));
    pdu->community_len = session.community_len;
  }
  size_t size = 4096;
  size_t offset = 0;
  u_char* packet = static_cast<u_char*>(std::malloc(size));
  const int rc = snmp_build(&packet, &size, &offset, &session, pdu);
  if (rc != 0) ADD_FAILURE() << "snmp_build: " << snmp_api_errstring(session.s_snmp_errno);
  // Reverse encoding writes backwards: the message ends at the buffer's end.
  std::string out = rc == 0 ? std::string(reinterpret_cast<char*>(packet + size - offset), offset) : "";
  std::free(packet);
  return out;
}

std::vector<oid> Oid(const std::string& dotted) {
  std::vector<oid> arcs;
  size_t at = 0;
  while (at < dotted.size()) {
    size_t end = dotted.find('.', at);
    if (end == std::string::npos) end = dotted.size();
    arcs.push_back(std::stoul(dotted.substr(at, end - at)));
    at = end + 1;
  }
  return arcs;
}

std::string Dotted(const oid* arcs, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) out.append(i ? "." : "").append(std::to_string(arcs[i]));
  return out;
}

// One variable as both sides see it: the net-snmp type and value (numbers in
// decimal, octets as they are, object identifiers dotted, an exception as
// its word), and the type name and value text SNMPMessage gives it.
struct Var {
  std::string name;
  u_char asnType;
  std::string value;
  const char* snmpType;
};

// net-snmp's value of one variable in the form of Var::value.
std::string NetSnmpValue(const netsnmp_variable_list* v) {
  switch (v->type) {
    case ASN_INTEGER:
      return std::to_string(*v->val.integer);
    case ASN_COUNTER:
    case ASN_GAUGE:
    case ASN_TIMETICKS:
      return std::to_string(static_cast<unsigned long>(*v->val.integer) & 0xFFFFFFFFul);
    case ASN_COUNTER64:
      return std::to_string(static_cast<uint64_t>(v->val.counter64->high) << 32 | v->val.counter64->low);
    case ASN_OBJECT_ID:
      return Dotted(v->val.objid, v->val_len / sizeof(oid));
    case ASN_NULL:
      return "";
    case SNMP_NOSUCHOBJECT:
      return "noSuchObject";
    case SNMP_NOSUCHINSTANCE:
      return "noSuchInstance";
    case SNMP_ENDOFMIBVIEW:
      return "endOfMibView";
    default:
      return std::string(reinterpret_cast<const char*>(v->val.string), v->val_len);
  }
}

void AddToPdu(netsnmp_pdu* pdu, const Var& var) {
  const std::vector<oid> name = Oid(var.name);
  if (var.asnType == ASN_OBJECT_ID) {
    const std::vector<oid> value = Oid(var.value);
    snmp_pdu_add_variable(pdu, name.data(), name.size(), ASN_OBJECT_ID, value.data(), value.size() * sizeof(oid));
  } else if (var.asnType == ASN_INTEGER || var.asnType == ASN_COUNTER || var.asnType == ASN_GAUGE ||
             var.asnType == ASN_TIMETICKS) {
    const long number = std::stol(var.value);
    snmp_pdu_add_variable(pdu, name.data(), name.size(), var.asnType, &number, sizeof number);
  } else if (var.asnType == ASN_COUNTER64) {
    const uint64_t number = std::stoull(var.value);
    const counter64 value{static_cast<u_long>(number >> 32), static_cast<u_long>(number & 0xFFFFFFFFu)};
    snmp_pdu_add_variable(pdu, name.data(), name.size(), ASN_COUNTER64, &value, sizeof value);
  } else if (var.asnType == SNMP_NOSUCHOBJECT || var.asnType == SNMP_NOSUCHINSTANCE ||
             var.asnType == SNMP_ENDOFMIBVIEW) {
    snmp_pdu_add_variable(pdu, name.data(), name.size(), var.asnType, nullptr, 0);
  } else {
    snmp_pdu_add_variable(pdu, name.data(), name.size(), var.asnType, var.value.data(), var.value.size());
  }
}

// ---- our side ------------------------------------------------------------------

// SNMPMessage's variables: IP Address values are four bytes, others text.
std::vector<Var> Variables(SNMPMessage& message) {
  std::vector<Var> out;
  SNMPAttributeValue* attributes = message.GetAttributes();
  for (int i = 0; i < message.GetVariableCount() && attributes[i].name != nullptr; ++i) {
    const SNMPAttributeValue& a = attributes[i];
    const bool address = a.type != nullptr && std::strcmp(a.type, "IP Address") == 0;
    std::string value = a.value == nullptr ? "" : address ? std::string(a.value, 4) : std::string(a.value);
    out.push_back(Var{a.name, 0, value, a.type});
  }
  return out;
}

// The eight kinds of ObjectSyntax, with values at the edges of their ranges.
const std::vector<Var> kEveryKind = {
    {"1.3.6.1.2.1.1.7.0", ASN_INTEGER, "-2147483648", "Integer"},
    {"1.3.6.1.2.1.1.5.0", ASN_OCTET_STR, "agent (a), \"quoted\"", "String"},
    {"1.3.6.1.2.1.1.2.0", ASN_OBJECT_ID, "1.3.6.1.4.1.8072.4294967295.0", "Object Identifier"},
    {"1.3.6.1.2.1.4.20.1.1.10.0.0.1", ASN_IPADDRESS, std::string("\x0A\x00\xFF\x01", 4), "IP Address"},
    {"1.3.6.1.2.1.2.2.1.10.2", ASN_COUNTER, "3000000000", "Counter"},
    {"1.3.6.1.2.1.2.2.1.5.2", ASN_GAUGE, "4000000000", "Gauge"},
    {"1.3.6.1.2.1.1.3.0", ASN_TIMETICKS, "2147483648", "TimeTicks"},
    {"1.3.6.1.4.1.2021.99.1", ASN_OPAQUE, std::string("\x01\x02\xAB\x00", 4), "Arbitrary"},
};

// Counter64 values of version 2c at the edges of their octet counts: 0 is
// one octet, 2^63 and more nine with a leading zero.
const std::vector<Var> kCounter64s = {
    {"1.3.6.1.2.1.31.1.1.1.6.1", ASN_COUNTER64, "0", "Counter64"},
    {"1.3.6.1.2.1.31.1.1.1.6.2", ASN_COUNTER64, "4294967296", "Counter64"},
    {"1.3.6.1.2.1.31.1.1.1.6.3", ASN_COUNTER64, "9223372036854775808", "Counter64"},
    {"1.3.6.1.2.1.31.1.1.1.10.1", ASN_COUNTER64, "18446744073709551615", "Counter64"},
};

template <typename T>
std::vector<T> Joined(std::vector<T> a, const std::vector<T>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The name of a version for traces.
const char* VersionName(long version) { return version == SNMP_VERSION_2c ? "2c" : "1"; }

// How SNMPMessage is given a variable of a set (IP Address as a dotted
// address, Arbitrary as hexadecimal).
std::string SetInput(const Var& var) {
  if (var.asnType == ASN_IPADDRESS) {
    std::string dotted;
    for (unsigned char c : var.value) dotted.append(dotted.empty() ? "" : ".").append(std::to_string(c));
    return dotted;
  }
  return var.asnType == ASN_OPAQUE ? Hex(var.value) : var.value;
}

class PeerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(testkit::LoadSnmpSyntax()); }
};

// ---- our encoder, net-snmp's decoder ---------------------------------------------

struct RequestRow {
  const char* what;
  long version;
  int command;            // expected net-snmp PDU type
  std::vector<Var> vars;  // asnType ASN_NULL: a get, get-next or get-bulk variable
  int nonRepeaters = 0;   // get-bulk only
  int maxRepetitions = 0;
};

// Builds the row's request with SNMPMessage; 0 or the build's result.
int BuildRequest(SNMPMessage& message, const RequestRow& row, int requestId) {
  message.SetVersion(row.version == SNMP_VERSION_2c ? SnmpVersion::kV2c : SnmpVersion::kV1);
  switch (row.command) {
    case SNMP_MSG_SET:
      return message.BuildSetMsg(requestId, "public");
    case SNMP_MSG_GET:
      return message.BuildGetMsg(requestId, "public");
    case SNMP_MSG_GETNEXT:
      return message.BuildGetNextMsg(requestId, "public");
    default:
      return message.BuildGetBulkMsg(requestId, "public", row.nonRepeaters, row.maxRepetitions);
  }
}

TEST_F(PeerTest, NetSnmpReadsOurRequests) {
  const std::vector<Var> names = {{"1.3.6.1.2.1.1.1.0", ASN_NULL, "", nullptr},
                                  {"1.3.6.1.2.1.2.2.1.2.4294967295", ASN_NULL, "", nullptr},
                                  {"1.3.6.1.4.1.8072.3.2.10", ASN_NULL, "", nullptr}};
  const std::vector<RequestRow> rows = {
      {"get-request", SNMP_VERSION_1, SNMP_MSG_GET, names},
      {"get-next-request", SNMP_VERSION_1, SNMP_MSG_GETNEXT, {names[1]}},
      {"set-request", SNMP_VERSION_1, SNMP_MSG_SET, kEveryKind},
      {"get-request", SNMP_VERSION_2c, SNMP_MSG_GET, names},
      {"get-next-request", SNMP_VERSION_2c, SNMP_MSG_GETNEXT, {names[1]}},
      {"get-bulk-request", SNMP_VERSION_2c, SNMP_MSG_GETBULK, names, 1, 25},
      {"get-bulk-request, largest counts", SNMP_VERSION_2c, SNMP_MSG_GETBULK, names, SNMPMessage::kMaxRepetitions,
       SNMPMessage::kMaxRepetitions},
      {"set-request", SNMP_VERSION_2c, SNMP_MSG_SET, kEveryKind},
      {"set-request of Counter64s", SNMP_VERSION_2c, SNMP_MSG_SET, kCounter64s},
  };
  int requestId = 2147483647;
  for (const RequestRow& row : rows) {
    SCOPED_TRACE(std::string(row.what) + ", version " + VersionName(row.version));
    SNMPMessage message(nullptr);
    for (const Var& var : row.vars) {
      const std::string value = SetInput(var);
      ASSERT_EQ(message.AddVariable(var.name.c_str(), var.snmpType ? value.c_str() : nullptr, var.snmpType,
                                    nullptr),
                0);
    }
    ASSERT_EQ(BuildRequest(message, row, requestId), 0) << message.GetBuildProblem() << message.GetMessageText();
    const buf_pair* ber = message.GetEncDecBuf();
    PduPtr pdu = NetSnmpParse(std::string(ber->data, static_cast<size_t>(ber->length)), row.version);
    ASSERT_TRUE(pdu) << message.GetMessageText();
    EXPECT_EQ(pdu->version, row.version);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(pdu->community), pdu->community_len), "public");
    EXPECT_EQ(pdu->command, row.command);
    EXPECT_EQ(pdu->reqid, requestId);
    // A get-bulk carries its two counts where other requests have the
    // error status and index.
    EXPECT_EQ(pdu->errstat, row.nonRepeaters);
    EXPECT_EQ(pdu->errindex, row.maxRepetitions);
    size_t i = 0;
    for (netsnmp_variable_list* v = pdu->variables; v != nullptr; v = v->next_variable, ++i) {
      ASSERT_LT(i, row.vars.size());
      const Var& want = row.vars[i];
      SCOPED_TRACE(want.name);
      EXPECT_EQ(Dotted(v->name, v->name_length), want.name);
      EXPECT_EQ(v->type, want.asnType);
      EXPECT_EQ(NetSnmpValue(v), want.value);
    }
    EXPECT_EQ(i, row.vars.size());
    requestId = -requestId;
  }
}

TEST_F(PeerTest, NetSnmpReadsOurTrap) {
  const std::string ber =
      TextToBer("(version 0, community 7075626C6963, data (trap (enterprise 1.3.6.1.4.1.8072.3.2.10, "
             "agent-addr 7F000102, generic-trap 6, specific-trap 17, time-stamp -1294967296, variable-bindings ("
             "VarBind (name 1.3.6.1.2.1.2.2.1.1.2, content (value (integer 2))), "
             "VarBind (name 1.3.6.1.2.1.1.5.0, content (value (string 68656C6C6F)))))))");
  ASSERT_FALSE(ber.empty());
  PduPtr pdu = NetSnmpParse(ber);
  ASSERT_TRUE(pdu);
  EXPECT_EQ(pdu->command, SNMP_MSG_TRAP);
  EXPECT_EQ(Dotted(pdu->enterprise, pdu->enterprise_length), "1.3.6.1.4.1.8072.3.2.10");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(pdu->agent_addr), 4), std::string("\x7F\x00\x01\x02", 4));
  EXPECT_EQ(pdu->trap_type, 6);
  EXPECT_EQ(pdu->specific_type, 17);
  EXPECT_EQ(pdu->time, 3000000000ul);
  ASSERT_NE(pdu->variables, nullptr);
  EXPECT_EQ(Dotted(pdu->variables->name, pdu->variables->name_length), "1.3.6.1.2.1.2.2.1.1.2");
  EXPECT_EQ(NetSnmpValue(pdu->variables), "2");
  ASSERT_NE(pdu->variables->next_variable, nullptr);
  EXPECT_EQ(pdu->variables->next_variable->type, ASN_OCTET_STR);
  EXPECT_EQ(NetSnmpValue(pdu->variables->next_variable), "hello");
  EXPECT_EQ(pdu->variables->next_variable->next_variable, nullptr);
}

// Counter, Gauge and TimeTicks of 2^32 - 2^23 and more are written signed
// (4294967295 as "-1") and encoded as the shortest signed INTEGER, one to
// three octets with the sign bit set; a peer reads those contents unsigned
// (0xFF is 255). BER needs a leading zero octet there, as net-snmp writes.
// Fails until the encoder writes such values with five contents octets.
TEST_F(PeerTest, NetSnmpReadsOurLargeUnsignedValues) {
  const std::vector<Var> vars = {
      {"1.3.6.1.2.1.2.2.1.10.2", ASN_COUNTER, "4294967295", "Counter"},
      {"1.3.6.1.2.1.2.2.1.5.2", ASN_GAUGE, "4286578688", "Gauge"},
      {"1.3.6.1.2.1.1.3.0", ASN_TIMETICKS, "4294934528", "TimeTicks"},
  };
  SNMPMessage message(nullptr);
  for (const Var& var : vars) ASSERT_EQ(message.AddVariable(var.name.c_str(), var.value.c_str(), var.snmpType, nullptr), 0);
  ASSERT_EQ(message.BuildSetMsg(1, "public"), 0);
  const buf_pair* ber = message.GetEncDecBuf();
  PduPtr pdu = NetSnmpParse(std::string(ber->data, static_cast<size_t>(ber->length)));
  ASSERT_TRUE(pdu);
  size_t i = 0;
  for (netsnmp_variable_list* v = pdu->variables; v != nullptr && i < vars.size(); v = v->next_variable, ++i) {
    EXPECT_EQ(NetSnmpValue(v), vars[i].value) << vars[i].name;
  }
  EXPECT_EQ(i, vars.size());
}

// ---- net-snmp's encoder, our decoder -------------------------------------------

// The bindings of kEveryKind as tree2string prints them, in either version.
const char kEveryKindPrinted[] =
    "VarBind (name 1.3.6.1.2.1.1.7.0, content (value (integer -2147483648))), "
    "VarBind (name 1.3.6.1.2.1.1.5.0, content (value (string 6167656E74202861292C202271756F74656422))), "
    "VarBind (name 1.3.6.1.2.1.1.2.0, content (value (objectID 1.3.6.1.4.1.8072.4294967295.0))), "
    "VarBind (name 1.3.6.1.2.1.4.20.1.1.10.0.0.1, content (value (ipAddress 0A00FF01))), "
    "VarBind (name 1.3.6.1.2.1.2.2.1.10.2, content (value (counter -1294967296))), "
    "VarBind (name 1.3.6.1.2.1.2.2.1.5.2, content (value (gauge -294967296))), "
    "VarBind (name 1.3.6.1.2.1.1.3.0, content (value (timeticks -2147483648))), "
    "VarBind (name 1.3.6.1.4.1.2021.99.1, content (value (arbitrary 0102AB00)))";

// The three exceptions of version 2c: net-snmp's types, and SNMPMessage's
// type and value, both the word.
const std::vector<Var> kExceptions = {
    {"1.3.6.1.2.1.99.1.0", SNMP_NOSUCHOBJECT, "noSuchObject", "noSuchObject"},
    {"1.3.6.1.2.1.1.5.1", SNMP_NOSUCHINSTANCE, "noSuchInstance", "noSuchInstance"},
    {"1.3.6.1.6.3.99", SNMP_ENDOFMIBVIEW, "endOfMibView", "endOfMibView"},
};

// A printed response of the version up to its request id; BER of the
// version printed, and value notation of it encoded, by our toolkit.
std::string PrintedResponseStart(long version) {
  return version == SNMP_VERSION_2c ? "MessageV2c (version 1, community 7075626C6963, data (response (request-id "
                                    : "MessageV1 (version 0, community 7075626C6963, data (get-response (request-id ";
}
std::string PrintedOf(const std::string& ber, long version) {
  return version == SNMP_VERSION_2c ? BerToText(ber, kV2cModule, kV2cType) : BerToText(ber);
}
std::string EncodedOf(const std::string& text, long version) {
  return version == SNMP_VERSION_2c ? TextToBer(text, kV2cModule, kV2cType) : TextToBer(text);
}

// SNMPMessage's variables against the row's (Arbitrary values in
// hexadecimal), the exceptions known for what they are.
void ExpectVariables(SNMPMessage& message, const std::vector<Var>& want) {
  const std::vector<Var> got = Variables(message);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(want[i].name);
    EXPECT_EQ(got[i].name, want[i].name);
    EXPECT_STREQ(got[i].snmpType, want[i].snmpType);
    EXPECT_EQ(got[i].value, want[i].asnType == ASN_OPAQUE ? Hex(want[i].value) : want[i].value);
    const bool exception = want[i].asnType >= SNMP_NOSUCHOBJECT && want[i].asnType <= SNMP_ENDOFMIBVIEW;
    EXPECT_EQ(SNMPMessage::IsException(message.GetAttributes()[i]), exception);
  }
}

TEST_F(PeerTest, WeReadNetSnmpResponses) {
  struct Row {
    const char* what;
    long version;
    long errstat;
    long errindex;
    std::vector<Var> vars;
    std::string printedBindings;  // the bindings as tree2string prints them
    bool sameOctets;              // our encoding of the printed text is net-snmp's
    std::vector<Var> read;        // what SNMPMessage reads (error status 0 only)
  };
  const std::vector<Row> rows = {
      {"every kind", SNMP_VERSION_1, 0, 0, kEveryKind, kEveryKindPrinted, false, kEveryKind},
      {"small unsigned and empty string", SNMP_VERSION_1, 0, 0,
       {{"1.3.6.1.2.1.2.2.1.10.1", ASN_COUNTER, "0", "Counter"},
        {"1.3.6.1.2.1.1.3.0", ASN_TIMETICKS, "2147483647", "TimeTicks"},
        {"1.3.6.1.2.1.1.4.0", ASN_OCTET_STR, "", "String"}},
       "VarBind (name 1.3.6.1.2.1.2.2.1.10.1, content (value (counter 0))), "
       "VarBind (name 1.3.6.1.2.1.1.3.0, content (value (timeticks 2147483647))), "
       "VarBind (name 1.3.6.1.2.1.1.4.0, content (value (string \"\")))",
       true,
       {{"1.3.6.1.2.1.2.2.1.10.1", 0, "0", "Counter"},
        {"1.3.6.1.2.1.1.3.0", 0, "2147483647", "TimeTicks"},
        {"1.3.6.1.2.1.1.4.0", 0, "\"\"", "String"}}},
      {"noSuchName", SNMP_VERSION_1, 2, 1, {{"1.3.6.1.2.1.99.0", ASN_NULL, "", nullptr}},
       "VarBind (name 1.3.6.1.2.1.99.0, content (unSpecified NULL))", true, {}},
      {"every kind", SNMP_VERSION_2c, 0, 0, kEveryKind, kEveryKindPrinted, false, kEveryKind},
      {"Counter64s and the exceptions", SNMP_VERSION_2c, 0, 0, Joined(kCounter64s, kExceptions),
       "VarBind (name 1.3.6.1.2.1.31.1.1.1.6.1, content (value (counter64 00))), "
       "VarBind (name 1.3.6.1.2.1.31.1.1.1.6.2, content (value (counter64 0100000000))), "
       "VarBind (name 1.3.6.1.2.1.31.1.1.1.6.3, content (value (counter64 008000000000000000))), "
       "VarBind (name 1.3.6.1.2.1.31.1.1.1.10.1, content (value (counter64 00FFFFFFFFFFFFFFFF))), "
       "VarBind (name 1.3.6.1.2.1.99.1.0, content (noSuchObject NULL)), "
       "VarBind (name 1.3.6.1.2.1.1.5.1, content (noSuchInstance NULL)), "
       "VarBind (name 1.3.6.1.6.3.99, content (endOfMibView NULL))",
       true, Joined(kCounter64s, kExceptions)},
      {"notWritable", SNMP_VERSION_2c, 17, 1, {{"1.3.6.1.2.1.1.1.0", ASN_OCTET_STR, "x", "String"}},
       "VarBind (name 1.3.6.1.2.1.1.1.0, content (value (string 78)))", true, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.what) + ", version " + VersionName(row.version));
    PduPtr pdu(snmp_pdu_create(SNMP_MSG_RESPONSE));
    pdu->reqid = 987654321;
    pdu->errstat = row.errstat;
    pdu->errindex = row.errindex;
    for (const Var& var : row.vars) AddToPdu(pdu.get(), var);
    const std::string ber = NetSnmpBuild(pdu.get(), row.version);
    ASSERT_FALSE(ber.empty());

    const std::string printed = PrintedOf(ber, row.version);
    EXPECT_EQ(printed, PrintedResponseStart(row.version) + "987654321, error-status " +
                           std::to_string(row.errstat) + ", error-index " + std::to_string(row.errindex) +
                           ", variable-bindings (" + row.printedBindings + "))))");
    // Our encoding of what we printed is net-snmp's octet for octet, except
    // that net-snmp writes unsigned values of 2^31 and more with a leading
    // zero octet (five octets) where ours are four.
    const std::string printedValue = printed.substr(printed.find(' ') + 1);
    if (row.sameOctets) {
      EXPECT_EQ(Hex(EncodedOf(printedValue, row.version)), Hex(ber));
    }

    SNMPMessage message(nullptr);
    ASSERT_EQ(message.SetBer(ber.data(), static_cast<int>(ber.size())), 0);
    EXPECT_EQ(message.GetDecodedVersion(), row.version == SNMP_VERSION_2c ? SnmpVersion::kV2c : SnmpVersion::kV1);
    EXPECT_EQ(message.GetMsgType(), SNMPMessage::kGetResponse);
    EXPECT_EQ(message.GetRequestId(), 987654321);
    EXPECT_EQ(message.GetErrStatus(), row.errstat);
    EXPECT_EQ(message.GetErrorIndex(), row.errindex);
    ExpectVariables(message, row.read);
  }
}

// Every error status a response may carry, read from net-snmp's responses,
// with its word: version 1 knows 0 to 5, version 2c 0 to 18.
TEST_F(PeerTest, WeReadEveryErrorStatus) {
  const char* const words[] = {"allRight",           "tooBig",          "noSuchName",  "badValue",
                               "readOnly",           "genErr",          "noAccess",    "wrongType",
                               "wrongLength",        "wrongEncoding",   "wrongValue",  "noCreation",
                               "inconsistentValue",  "resourceUnavailable", "commitFailed", "undoFailed",
                               "authorizationError", "notWritable",     "inconsistentName"};
  for (long version : {SNMP_VERSION_1, SNMP_VERSION_2c}) {
    const long last = version == SNMP_VERSION_2c ? 18 : 5;
    for (long status = 0; status <= 19; ++status) {
      SCOPED_TRACE("version " + std::string(VersionName(version)) + ", error status " + std::to_string(status));
      PduPtr pdu(snmp_pdu_create(SNMP_MSG_RESPONSE));
      pdu->reqid = 5;
      pdu->errstat = status;
      pdu->errindex = status == 0 ? 0 : 1;
      AddToPdu(pdu.get(), {"1.3.6.1.2.1.1.5.0", ASN_OCTET_STR, "x", "String"});
      const std::string ber = NetSnmpBuild(pdu.get(), version);
      SNMPMessage message(nullptr);
      ASSERT_EQ(message.SetBer(ber.data(), static_cast<int>(ber.size())), 0);
      EXPECT_EQ(message.GetErrStatus(), status);
      EXPECT_EQ(message.GetErrorIndex(), pdu->errindex);
      EXPECT_STREQ(message.GetErrStatusString(), status <= last ? words[status] : "");
    }
  }
}

TEST_F(PeerTest, WeReadNetSnmpTrap) {
  PduPtr pdu(snmp_pdu_create(SNMP_MSG_TRAP));
  const std::vector<oid> enterprise = Oid("1.3.6.1.4.1.8072.3.2.10");
  pdu->enterprise = static_cast<oid*>(netsnmp_memdup(enterprise.data(), enterprise.size() * sizeof(oid)));
  pdu->enterprise_length = enterprise.size();
  std::memcpy(pdu->agent_addr, "\x7F\x00\x00\x02", 4);
  pdu->trap_type = SNMP_TRAP_LINKDOWN;
  pdu->specific_type = 0;
  pdu->time = 3000000000ul;
  AddToPdu(pdu.get(), {"1.3.6.1.2.1.2.2.1.1.2", ASN_INTEGER, "2", "Integer"});
  AddToPdu(pdu.get(), {"1.3.6.1.2.1.1.5.0", ASN_OCTET_STR, "hello", "String"});
  const std::string ber = NetSnmpBuild(pdu.get(), SNMP_VERSION_1);
  ASSERT_FALSE(ber.empty());

  const std::string printed = BerToText(ber);
  EXPECT_EQ(printed,
            "MessageV1 (version 0, community 7075626C6963, data (trap (enterprise 1.3.6.1.4.1.8072.3.2.10, "
            "agent-addr 7F000002, generic-trap 2, specific-trap 0, time-stamp -1294967296, variable-bindings ("
            "VarBind (name 1.3.6.1.2.1.2.2.1.1.2, content (value (integer 2))), "
            "VarBind (name 1.3.6.1.2.1.1.5.0, content (value (string 68656C6C6F)))))))");

  SNMPMessage message(nullptr);
  ASSERT_EQ(message.SetBer(ber.data(), static_cast<int>(ber.size())), 0);
  EXPECT_EQ(message.GetMsgType(), SNMPMessage::kTrap);
  const std::vector<Var> want = {{"enterprise", 0, "1.3.6.1.4.1.8072.3.2.10", "Object Identifier"},
                                 {"agent-addr", 0, std::string("\x7F\x00\x00\x02", 4), "IP Address"},
                                 {"generic-trap", 0, "linkDown", "Integer"},
                                 {"specific-trap", 0, "0", "Integer"},
                                 {"time-stamp", 0, "3000000000", "TimeTicks"},
                                 {"1.3.6.1.2.1.2.2.1.1.2", 0, "2", "Integer"},
                                 {"1.3.6.1.2.1.1.5.0", 0, "hello", "String"}};
  const std::vector<Var> got = Variables(message);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].name, want[i].name);
    EXPECT_EQ(got[i].value, want[i].value) << want[i].name;
    EXPECT_STREQ(got[i].snmpType, want[i].snmpType);
  }
}

// The bindings every version 2c notification starts with, then two more.
const std::vector<Var> kNotificationBindings = {
    {"1.3.6.1.2.1.1.3.0", ASN_TIMETICKS, "4523", "TimeTicks"},
    {"1.3.6.1.6.3.1.1.4.1.0", ASN_OBJECT_ID, "1.3.6.1.6.3.1.1.5.4", "Object Identifier"},
    {"1.3.6.1.2.1.2.2.1.1.2", ASN_INTEGER, "2", "Integer"},
    {"1.3.6.1.2.1.31.1.1.1.6.2", ASN_COUNTER64, "18446744073709551615", "Counter64"},
};

// net-snmp's snmpV2-trap and inform-request, with a community of their own:
// printed, read, and only the inform answered. net-snmp reads the answer as
// the response to its inform, and it is the response net-snmp itself would
// send (as snmptrapd does), octet for octet.
TEST_F(PeerTest, WeReadAndAnswerNetSnmpNotifications) {
  struct Row {
    int command;
    const char* pdu;  // as printed
    int msgType;
  };
  const Row rows[] = {{SNMP_MSG_TRAP2, "snmpV2-trap", SNMPMessage::kV2Trap},
                      {SNMP_MSG_INFORM, "inform-request", SNMPMessage::kInform}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.pdu);
    PduPtr pdu(snmp_pdu_create(row.command));
    pdu->reqid = 1234567;
    pdu->community = static_cast<u_char*>(netsnmp_memdup("traps", 5));
    pdu->community_len = 5;
    for (const Var& var : kNotificationBindings) AddToPdu(pdu.get(), var);
    const std::string ber = NetSnmpBuild(pdu.get(), SNMP_VERSION_2c);
    ASSERT_FALSE(ber.empty());
    EXPECT_EQ(BerToText(ber, kV2cModule, kV2cType),
              "MessageV2c (version 1, community 7472617073, data (" + std::string(row.pdu) +
                  " (request-id 1234567, error-status 0, error-index 0, variable-bindings ("
                  "VarBind (name 1.3.6.1.2.1.1.3.0, content (value (timeticks 4523))), "
                  "VarBind (name 1.3.6.1.6.3.1.1.4.1.0, content (value (objectID 1.3.6.1.6.3.1.1.5.4))), "
                  "VarBind (name 1.3.6.1.2.1.2.2.1.1.2, content (value (integer 2))), "
                  "VarBind (name 1.3.6.1.2.1.31.1.1.1.6.2, content (value (counter64 00FFFFFFFFFFFFFFFF)))))))");

    SNMPMessage message(nullptr);
    ASSERT_EQ(message.SetBer(ber.data(), static_cast<int>(ber.size())), 0);
    EXPECT_EQ(message.GetMsgType(), row.msgType);
    EXPECT_EQ(message.GetRequestId(), 1234567);
    ExpectVariables(message, kNotificationBindings);
    if (row.command != SNMP_MSG_INFORM) {
      EXPECT_NE(message.BuildInformResponse(nullptr), 0);
      continue;
    }
    ASSERT_EQ(message.BuildInformResponse(nullptr), 0) << message.GetBuildProblem();
    const buf_pair* answer = message.GetEncDecBuf();
    const std::string ours(answer->data, static_cast<size_t>(answer->length));
    PduPtr read = NetSnmpParse(ours, SNMP_VERSION_2c);
    ASSERT_TRUE(read) << message.GetMessageText();
    EXPECT_EQ(read->command, SNMP_MSG_RESPONSE);
    EXPECT_EQ(read->reqid, 1234567);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(read->community), read->community_len), "traps");
    EXPECT_EQ(read->errstat, 0);
    EXPECT_EQ(read->errindex, 0);
    size_t i = 0;
    for (netsnmp_variable_list* v = read->variables; v != nullptr; v = v->next_variable, ++i) {
      ASSERT_LT(i, kNotificationBindings.size());
      EXPECT_EQ(Dotted(v->name, v->name_length), kNotificationBindings[i].name);
      EXPECT_EQ(v->type, kNotificationBindings[i].asnType);
      EXPECT_EQ(NetSnmpValue(v), kNotificationBindings[i].value);
    }
    EXPECT_EQ(i, kNotificationBindings.size());
    PduPtr theirs(snmp_clone_pdu(pdu.get()));
    theirs->command = SNMP_MSG_RESPONSE;
    EXPECT_EQ(Hex(ours), Hex(NetSnmpBuild(theirs.get(), SNMP_VERSION_2c)));
  }
}

// Version 2c requests are no answer: the version 2c syntax reads them, and
// SNMPMessage takes none of them for an answer or a notification (a
// get-bulk is no MessageV1 at all: its tag is none of the five
// alternatives). A message whose version does not match its PDU (a get-bulk
// of version 1, a v1 trap of version 2c) is refused.
TEST_F(PeerTest, WeTakeNoRequestForAnAnswer) {
  for (int command : {SNMP_MSG_GET, SNMP_MSG_GETNEXT, SNMP_MSG_GETBULK, SNMP_MSG_SET}) {
    SCOPED_TRACE(command);
    PduPtr pdu(snmp_pdu_create(command));
    if (command == SNMP_MSG_GETBULK) {
      pdu->non_repeaters = 0;
      pdu->max_repetitions = 10;
    }
    AddToPdu(pdu.get(), {"1.3.6.1.2.1.1.3.0", ASN_TIMETICKS, "5", "TimeTicks"});
    const std::string ber = NetSnmpBuild(pdu.get(), SNMP_VERSION_2c);
    ASSERT_FALSE(ber.empty());
    EXPECT_EQ(BerToText(ber).empty(), command == SNMP_MSG_GETBULK);
    EXPECT_NE(BerToText(ber, kV2cModule, kV2cType), "");
    SNMPMessage message(nullptr);
    EXPECT_EQ(message.SetBer(ber.data(), static_cast<int>(ber.size())), 0);
    EXPECT_EQ(message.GetMsgType(), SNMPMessage::kOtherPdu);
    EXPECT_EQ(message.GetVariableCount(), 0);
  }

  PduPtr bulk(snmp_pdu_create(SNMP_MSG_GETBULK));
  bulk->non_repeaters = 0;
  bulk->max_repetitions = 10;
  AddToPdu(bulk.get(), {"1.3.6.1.2.1.1.3.0", ASN_NULL, "", nullptr});
  PduPtr trap(snmp_pdu_create(SNMP_MSG_TRAP));
  const std::vector<oid> enterprise = Oid("1.3.6.1.4.1.8072");
  trap->enterprise = static_cast<oid*>(netsnmp_memdup(enterprise.data(), enterprise.size() * sizeof(oid)));
  trap->enterprise_length = enterprise.size();
  const std::pair<std::string, char> mismatched[] = {{NetSnmpBuild(bulk.get(), SNMP_VERSION_2c), 0},
                                                     {NetSnmpBuild(trap.get(), SNMP_VERSION_1), 1}};
  for (auto [ber, version] : mismatched) {
    SCOPED_TRACE(Hex(ber));
    ASSERT_GT(ber.size(), 5u);
    ASSERT_EQ(ber.substr(2, 3), std::string("\x02\x01", 2) + static_cast<char>(1 - version));
    ber[4] = version;
    SNMPMessage message(nullptr);
    EXPECT_NE(message.SetBer(ber.data(), static_cast<int>(ber.size())), 0);
    EXPECT_EQ(message.GetMsgType(), SNMPMessage::kOtherPdu);
  }
}

// Counter64 contents as a peer may send them: up to eight octets of value,
// nine with a leading zero. More is refused by net-snmp and by us; what both
// read, both read as the same number.
TEST_F(PeerTest, Counter64OfNineOctetsWithALeadingZeroAndNoMore) {
  struct Row {
    const char* octets;
    const char* value;  // null: refused
  };
  const Row rows[] = {
      {"00", "0"},
      {"FF", "255"},                  // no leading zero: still unsigned
      {"80", "128"},
      {"FFFFFFFFFFFFFFFF", "18446744073709551615"},
      {"7FFFFFFFFFFFFFFF", "9223372036854775807"},
      {"008000000000000000", "9223372036854775808"},
      {"00FFFFFFFFFFFFFFFF", "18446744073709551615"},
      {"01FFFFFFFFFFFFFFFF", nullptr},
      {"0000FFFFFFFFFFFFFFFF", nullptr},
      {"000000000000000000000001", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.octets);
    const std::string ber = TextToBer(
        "(version 1, community 7075626C6963, data (response (request-id 7, error-status 0, error-index 0, "
        "variable-bindings (VarBind (name 1.3.6.1.2.1.31.1.1.1.6.1, content (value (counter64 " +
            std::string(row.octets) + ")))))))",
        kV2cModule, kV2cType);
    ASSERT_FALSE(ber.empty());
    PduPtr theirs = NetSnmpParse(ber, SNMP_VERSION_2c);
    SNMPMessage message(nullptr);
    const int rc = message.SetBer(ber.data(), static_cast<int>(ber.size()));
    if (row.value == nullptr) {
      EXPECT_FALSE(theirs);
      EXPECT_NE(rc, 0);
      EXPECT_EQ(message.GetVariableCount(), 0);
      continue;
    }
    ASSERT_TRUE(theirs);
    EXPECT_EQ(NetSnmpValue(theirs->variables), row.value);
    ASSERT_EQ(rc, 0);
    ExpectVariables(message, {{"1.3.6.1.2.1.31.1.1.1.6.1", ASN_COUNTER64, row.value, "Counter64"}});
  }
}

// A get-bulk answer of more bindings than a decoded message keeps and larger
// than any datagram: the first kMaxDecodedVariables are read, the rest
// dropped. Cut where a datagram would end, it is refused whole.
TEST_F(PeerTest, AGetBulkAnswerLargerThanADatagram) {
  constexpr int kBindings = SNMPMessage::kMaxDecodedVariables + 100;
  const std::string description(30, 'd');
  PduPtr pdu(snmp_pdu_create(SNMP_MSG_RESPONSE));
  pdu->reqid = 77;
  for (int i = 1; i <= kBindings; ++i) {
    AddToPdu(pdu.get(), {"1.3.6.1.2.1.2.2.1.2." + std::to_string(i), ASN_OCTET_STR, description, "String"});
  }
  const std::string ber = NetSnmpBuild(pdu.get(), SNMP_VERSION_2c);
  ASSERT_GT(ber.size(), static_cast<size_t>(SNMPMessage::kMaxDatagram));

  SNMPMessage whole(nullptr);
  ASSERT_EQ(whole.SetBer(ber.data(), static_cast<int>(ber.size())), 0);
  EXPECT_EQ(whole.GetMsgType(), SNMPMessage::kGetResponse);
  ASSERT_EQ(whole.GetVariableCount(), SNMPMessage::kMaxDecodedVariables);
  const std::vector<Var> got = Variables(whole);
  EXPECT_EQ(got.front().name, "1.3.6.1.2.1.2.2.1.2.1");
  EXPECT_EQ(got.back().name, "1.3.6.1.2.1.2.2.1.2." + std::to_string(SNMPMessage::kMaxDecodedVariables));
  EXPECT_EQ(got.back().value, description);

  for (size_t cut : {static_cast<size_t>(SNMPMessage::kMaxDatagram), ber.size() / 2, ber.size() - 1}) {
    SCOPED_TRACE(cut);
    SNMPMessage part(nullptr);
    EXPECT_NE(part.SetBer(ber.data(), static_cast<int>(cut)), 0);
    EXPECT_EQ(part.GetMsgType(), SNMPMessage::kOtherPdu);
    EXPECT_EQ(part.GetVariableCount(), 0);
  }
}

}  // namespace
