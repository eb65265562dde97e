// codec_bench.cpp: the SNMP codec path of our library beside net-snmp's,
// measured in the same run.
//
// Request: string_to_tree + tree2ber of a get-request with one variable,
// against net-snmp creating the same PDU and encoding it (snmp_build).
// Response: SNMPMessage::SetBer (ber2tree, tree2string and the reading of
// the bindings from the text) of a get-response with 8 variables of mixed
// kinds, against net-snmp parsing the same datagram (snmp_parse) and reading
// its variables. The datagram is net-snmp's own encoding.
//
//   codec_bench [Google Benchmark flags]     ns per operation
//   codec_bench count CASE N                 runs CASE N times, no timing
//                                            (for callgrind instruction counts)
#include <benchmark/benchmark.h>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "asn1.h"
#include "ber_codec.h"
#include "snmpmessage.h"
#include "vn_parse.h"

namespace {

// The text SNMPMessage::BuildGetMsg writes for one variable.
const std::string kGetText =
    "(version 0, community 7075626C6963, data (get-request (request-id 1234, error-status 0, error-index 0, "
    "variable-bindings (VarBind (name 1.3.6.1.2.1.1.1.0, content (unSpecified NULL))))))";

const oid kSysDescr[] = {1, 3, 6, 1, 2, 1, 1, 1, 0};

netsnmp_session Session() {
  netsnmp_session session;
  snmp_sess_init(&session);
  session.version = SNMP_VERSION_1;
  static char community[] = "public";
  session.community = reinterpret_cast<u_char*>(community);
  session.community_len = std::strlen(community);
  return session;
}

// net-snmp's encoding of pdu (released here), or "".
std::string Build(netsnmp_session* session, netsnmp_pdu* pdu) {
  pdu->version = session->version;
  pdu->community = static_cast<u_char*>(netsnmp_memdup(session->community, session->community_len));
  pdu->community_len = session->community_len;
  size_t size = 2048;
  size_t offset = 0;
  u_char* packet = static_cast<u_char*>(std::malloc(size));
  const int rc = snmp_build(&packet, &size, &offset, session, pdu);
  std::string out = rc == 0 ? std::string(reinterpret_cast<char*>(packet + size - offset), offset) : "";
  std::free(packet);
  snmp_free_pdu(pdu);
  return out;
}

void AddNumber(netsnmp_pdu* pdu, std::vector<oid> name, u_char type, long value) {
  snmp_pdu_add_variable(pdu, name.data(), name.size(), type, &value, sizeof value);
}

void AddBytes(netsnmp_pdu* pdu, std::vector<oid> name, u_char type, const std::string& value) {
  snmp_pdu_add_variable(pdu, name.data(), name.size(), type, value.data(), value.size());
}

// A get-response of 8 variables of mixed kinds, as net-snmp encodes it.
std::string ResponseDatagram() {
  netsnmp_session session = Session();
  netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_RESPONSE);
  pdu->reqid = 1234;
  pdu->errstat = 0;
  pdu->errindex = 0;
  AddBytes(pdu, {1, 3, 6, 1, 2, 1, 1, 1, 0}, ASN_OCTET_STR, "Linux agent-a");
  const oid objectId[] = {1, 3, 6, 1, 4, 1, 8072, 3, 2, 10};
  snmp_pdu_add_variable(pdu, std::vector<oid>{1, 3, 6, 1, 2, 1, 1, 2, 0}.data(), 9, ASN_OBJECT_ID, objectId,
                        sizeof objectId);
  AddNumber(pdu, {1, 3, 6, 1, 2, 1, 1, 3, 0}, ASN_TIMETICKS, 123456789);
  AddNumber(pdu, {1, 3, 6, 1, 2, 1, 2, 1, 0}, ASN_INTEGER, 4);
  AddNumber(pdu, {1, 3, 6, 1, 2, 1, 2, 2, 1, 10, 2}, ASN_COUNTER, 3000000000L);
  AddNumber(pdu, {1, 3, 6, 1, 2, 1, 2, 2, 1, 5, 2}, ASN_GAUGE, 1000000000L);
  AddBytes(pdu, {1, 3, 6, 1, 2, 1, 4, 20, 1, 1, 127, 0, 0, 1}, ASN_IPADDRESS, std::string("\x7F\x00\x00\x01", 4));
  AddBytes(pdu, {1, 3, 6, 1, 2, 1, 1, 5, 0}, ASN_OCTET_STR, "agent-a");
  return Build(&session, pdu);
}

bool LoadToolkit() {
  init_parser();
  return read_error_file(PARLANE_RUN_DIR "/qlerrors.txt") == 0 && readdatfile(PARLANE_RUN_DIR "/snmp.dat") == 0 &&
         resolveallimports() == 0;
}

const std::string& Datagram() {
  static const std::string datagram = ResponseDatagram();
  return datagram;
}

// ---- one operation of each case; each returns a value that depends on its work --

long OursRequest() {
  const buf_pair in{static_cast<int32_t>(kGetText.size()), const_cast<char*>(kGetText.data())};
  int error = 0;
  ValueNode* tree = string_to_tree(&in, "RFC1157-SNMP", "MessageV1", &error);
  buf_pair out{0, nullptr};
  if (tree == nullptr || tree2ber(tree, &out) != 0) std::abort();
  free_tree(tree);
  const long length = out.length;
  std::free(out.data);
  return length;
}

long NetSnmpRequest() {
  static netsnmp_session session = Session();
  netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_GET);
  pdu->reqid = 1234;
  snmp_add_null_var(pdu, kSysDescr, sizeof kSysDescr / sizeof kSysDescr[0]);
  const std::string ber = Build(&session, pdu);
  if (ber.empty()) std::abort();
  return static_cast<long>(ber.size());
}

long OursResponse(SNMPMessage* message) {
  const std::string& datagram = Datagram();
  if (message->SetBer(datagram.data(), static_cast<int>(datagram.size())) != 0) std::abort();
  long sum = 0;
  SNMPAttributeValue* attributes = message->GetAttributes();
  for (int i = 0; i < SNMPMessage::kMaxVariables && attributes[i].name != nullptr; ++i) {
    sum += static_cast<long>(std::strlen(attributes[i].value));
  }
  if (sum == 0) std::abort();
  return sum;
}

long NetSnmpResponse() {
  static netsnmp_session session = Session();
  static std::vector<u_char> data(Datagram().begin(), Datagram().end());
  netsnmp_pdu* pdu = snmp_pdu_create(0);
  if (snmp_parse(nullptr, &session, pdu, data.data(), data.size()) != 0) std::abort();
  long sum = 0;
  for (netsnmp_variable_list* v = pdu->variables; v != nullptr; v = v->next_variable) {
    sum += static_cast<long>(v->val_len) + (v->type == ASN_OCTET_STR ? v->val.string[0] : *v->val.integer & 1);
  }
  snmp_free_pdu(pdu);
  return sum;
}

// ---- Google Benchmark ------------------------------------------------------------

void BM_Request_Parlane(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(OursRequest());
}
void BM_Request_NetSnmp(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(NetSnmpRequest());
}
void BM_Response_Parlane(benchmark::State& state) {
  SNMPMessage message(nullptr);
  for (auto _ : state) benchmark::DoNotOptimize(OursResponse(&message));
}
void BM_Response_NetSnmp(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(NetSnmpResponse());
}
BENCHMARK(BM_Request_Parlane);
BENCHMARK(BM_Request_NetSnmp);
BENCHMARK(BM_Response_Parlane);
BENCHMARK(BM_Response_NetSnmp);

// `count CASE N`: CASE run N times, for instruction counts.
int Count(const std::string& name, long iterations) {
  SNMPMessage message(nullptr);
  long sum = 0;
  for (long i = 0; i < iterations; ++i) {
    if (name == "request-parlane") sum += OursRequest();
    else if (name == "request-netsnmp") sum += NetSnmpRequest();
    else if (name == "response-parlane") sum += OursResponse(&message);
    else if (name == "response-netsnmp") sum += NetSnmpResponse();
    else return 2;
  }
  std::printf("%s x %ld: %ld\n", name.c_str(), iterations, sum);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (!LoadToolkit() || Datagram().empty()) {
    std::fprintf(stderr, "codec_bench: cannot load %s/snmp.dat or build the datagram\n", PARLANE_RUN_DIR);
    return 2;
  }
  // Warm both sides up once (static state, first allocations) before any count.
  OursRequest();
  NetSnmpRequest();
  NetSnmpResponse();
  if (argc == 4 && std::strcmp(argv[1], "count") == 0) return Count(argv[2], std::atol(argv[3]));
  std::printf("response datagram: %zu octets, 8 variables\n", Datagram().size());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
