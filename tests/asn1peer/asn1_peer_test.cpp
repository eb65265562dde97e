// asn1_peer_test.cpp: our BER codec checked against an independent one,
// net-snmp's library, in both directions.
//
// Requests are built the way the SNMP library builds them (SNMPMessage's
// value notation texts through string_to_tree and tree2ber; a trap from its
// text) and parsed by net-snmp's snmp_parse without a session; net-snmp
// builds responses and traps with snmp_build, and our toolkit decodes and
// prints them, then SNMPMessage reads the printed text back. Both sides are
// compared field by field against the values the row states.
#include <gtest/gtest.h>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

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

// net-snmp's reading of a datagram, or null when it refuses it.
PduPtr NetSnmpParse(const std::string& ber) {
  netsnmp_session session = Session(SNMP_VERSION_1);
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
// decimal, octets as they are, object identifiers dotted), and the type name
// and value text SNMPMessage gives it.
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
    case ASN_OBJECT_ID:
      return Dotted(v->val.objid, v->val_len / sizeof(oid));
    case ASN_NULL:
      return "";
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
  } else {
    snmp_pdu_add_variable(pdu, name.data(), name.size(), var.asnType, var.value.data(), var.value.size());
  }
}

// ---- our side ------------------------------------------------------------------

// SNMPMessage's variables: IP Address values are four bytes, others text.
std::vector<Var> Variables(SNMPMessage& message) {
  std::vector<Var> out;
  SNMPAttributeValue* attributes = message.GetAttributes();
  for (int i = 0; i < SNMPMessage::kMaxVariables && attributes[i].name != nullptr; ++i) {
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
  int command;            // expected net-snmp PDU type
  std::vector<Var> vars;  // asnType ASN_NULL: a get or get-next variable
};

TEST_F(PeerTest, NetSnmpReadsOurRequests) {
  const std::vector<Var> names = {{"1.3.6.1.2.1.1.1.0", ASN_NULL, "", nullptr},
                                  {"1.3.6.1.2.1.2.2.1.2.4294967295", ASN_NULL, "", nullptr},
                                  {"1.3.6.1.4.1.8072.3.2.10", ASN_NULL, "", nullptr}};
  const std::vector<RequestRow> rows = {
      {"get-request", SNMP_MSG_GET, names},
      {"get-next-request", SNMP_MSG_GETNEXT, {names[1]}},
      {"set-request", SNMP_MSG_SET, kEveryKind},
  };
  int requestId = 2147483647;
  for (const RequestRow& row : rows) {
    SCOPED_TRACE(row.what);
    SNMPMessage message(nullptr);
    for (const Var& var : row.vars) {
      const std::string value = SetInput(var);
      ASSERT_EQ(message.AddVariable(var.name.c_str(), var.snmpType ? value.c_str() : nullptr, var.snmpType,
                                    nullptr),
                0);
    }
    const int rc = row.command == SNMP_MSG_SET      ? message.BuildSetMsg(requestId, "public")
                   : row.command == SNMP_MSG_GET    ? message.BuildGetMsg(requestId, "public")
                                                    : message.BuildGetNextMsg(requestId, "public");
    ASSERT_EQ(rc, 0) << message.GetMessageText();
    const buf_pair* ber = message.GetEncDecBuf();
    PduPtr pdu = NetSnmpParse(std::string(ber->data, static_cast<size_t>(ber->length)));
    ASSERT_TRUE(pdu) << message.GetMessageText();
    EXPECT_EQ(pdu->version, SNMP_VERSION_1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(pdu->community), pdu->community_len), "public");
    EXPECT_EQ(pdu->command, row.command);
    EXPECT_EQ(pdu->reqid, requestId);
    EXPECT_EQ(pdu->errstat, 0);
    EXPECT_EQ(pdu->errindex, 0);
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

TEST_F(PeerTest, WeReadNetSnmpResponses) {
  struct Row {
    const char* what;
    long errstat;
    long errindex;
    std::vector<Var> vars;
    const char* printedBindings;  // the bindings as tree2string prints them
    bool sameOctets;              // our encoding of the printed text is net-snmp's
    std::vector<Var> read;        // what SNMPMessage reads (error status 0 only)
  };
  const std::vector<Row> rows = {
      {"every kind", 0, 0, kEveryKind,
       "VarBind (name 1.3.6.1.2.1.1.7.0, content (value (integer -2147483648))), "
       "VarBind (name 1.3.6.1.2.1.1.5.0, content (value (string 6167656E74202861292C202271756F74656422))), "
       "VarBind (name 1.3.6.1.2.1.1.2.0, content (value (objectID 1.3.6.1.4.1.8072.4294967295.0))), "
       "VarBind (name 1.3.6.1.2.1.4.20.1.1.10.0.0.1, content (value (ipAddress 0A00FF01))), "
       "VarBind (name 1.3.6.1.2.1.2.2.1.10.2, content (value (counter -1294967296))), "
       "VarBind (name 1.3.6.1.2.1.2.2.1.5.2, content (value (gauge -294967296))), "
       "VarBind (name 1.3.6.1.2.1.1.3.0, content (value (timeticks -2147483648))), "
       "VarBind (name 1.3.6.1.4.1.2021.99.1, content (value (arbitrary 0102AB00)))",
       false, kEveryKind},
      {"small unsigned and empty string", 0, 0,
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
      {"noSuchName", 2, 1, {{"1.3.6.1.2.1.99.0", ASN_NULL, "", nullptr}},
       "VarBind (name 1.3.6.1.2.1.99.0, content (unSpecified NULL))", true, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    PduPtr pdu(snmp_pdu_create(SNMP_MSG_RESPONSE));
    pdu->reqid = 987654321;
    pdu->errstat = row.errstat;
    pdu->errindex = row.errindex;
    for (const Var& var : row.vars) AddToPdu(pdu.get(), var);
    const std::string ber = NetSnmpBuild(pdu.get(), SNMP_VERSION_1);
    ASSERT_FALSE(ber.empty());

    const std::string printed = BerToText(ber);
    EXPECT_EQ(printed, "MessageV1 (version 0, community 7075626C6963, data (get-response (request-id 987654321, "
                       "error-status " + std::to_string(row.errstat) + ", error-index " +
                           std::to_string(row.errindex) + ", variable-bindings (" + row.printedBindings + "))))");
    // Our encoding of what we printed is net-snmp's octet for octet, except
    // that net-snmp writes unsigned values of 2^31 and more with a leading
    // zero octet (five octets) where ours are four.
    const std::string printedValue = printed.substr(printed.find(' ') + 1);
    if (row.sameOctets) {
      EXPECT_EQ(Hex(TextToBer(printedValue)), Hex(ber));
    }

    SNMPMessage message(nullptr);
    ASSERT_EQ(message.SetBer(ber.data(), static_cast<int>(ber.size())), 0);
    EXPECT_EQ(message.GetMsgType(), SNMPMessage::kGetResponse);
    EXPECT_EQ(message.GetRequestId(), 987654321);
    EXPECT_EQ(message.GetErrStatus(), row.errstat);
    const std::vector<Var> got = Variables(message);
    ASSERT_EQ(got.size(), row.read.size());
    for (size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(row.read[i].name);
      EXPECT_EQ(got[i].name, row.read[i].name);
      EXPECT_STREQ(got[i].snmpType, row.read[i].snmpType);
      EXPECT_EQ(got[i].value, row.read[i].asnType == ASN_OPAQUE ? Hex(row.read[i].value) : row.read[i].value);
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

// Version 2c messages are no MessageV1: the version 1 syntax refuses them.
// The message reads them with the version 2c syntax instead: a get-bulk
// request is no answer, a trap and an inform are notifications.
TEST_F(PeerTest, NetSnmpV2PdusAreReadAsVersion2c) {
  const std::pair<int, int> commands[] = {{SNMP_MSG_GETBULK, SNMPMessage::kOtherPdu},
                                          {SNMP_MSG_TRAP2, SNMPMessage::kV2Trap},
                                          {SNMP_MSG_INFORM, SNMPMessage::kInform}};
  for (const auto& [command, type] : commands) {
    SCOPED_TRACE(command);
    PduPtr pdu(snmp_pdu_create(command));
    if (command == SNMP_MSG_GETBULK) {
      pdu->non_repeaters = 0;
      pdu->max_repetitions = 10;
    }
    AddToPdu(pdu.get(), {"1.3.6.1.2.1.1.3.0", ASN_TIMETICKS, "5", "TimeTicks"});
    const std::string ber = NetSnmpBuild(pdu.get(), SNMP_VERSION_2c);
    ASSERT_FALSE(ber.empty());
    EXPECT_EQ(BerToText(ber), "");
    SNMPMessage message(nullptr);
    EXPECT_EQ(message.SetBer(ber.data(), static_cast<int>(ber.size())), 0);
    EXPECT_EQ(message.GetMsgType(), type);
    EXPECT_EQ(message.GetVariableCount(), type == SNMPMessage::kOtherPdu ? 0 : 1);
  }
}

}  // namespace
