/*
 * Benchmark of the BER codec on the message the SNMP library decodes most: a
 * get-response of 8 variables of mixed types.  Runs a fixed number of iterations
 * (first argument, default 200000) so that instruction counts under
 * `valgrind --tool=callgrind` repeat from run to run, and prints nanoseconds and
 * messages per second for tree2ber and for ber2tree (each including the release of
 * what it returns).  Second argument: the snmp.dat to load.  Not a test.
 */
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "asn1.h"
#include "ber_codec.h"
#include "vn_parse.h"

namespace {

const char* kResponse =
    "(version 0, community 7075626C6963, data (get-response (request-id 1234, error-status 0, "
    "error-index 0, variable-bindings ("
    "VarBind (name 1.3.6.1.2.1.1.1.0, content (value (string 4C696E7578206167656E742D61))), "
    "VarBind (name 1.3.6.1.2.1.1.2.0, content (value (objectID 1.3.6.1.4.1.8072.3.2.10))), "
    "VarBind (name 1.3.6.1.2.1.1.3.0, content (value (timeticks 123456789))), "
    "VarBind (name 1.3.6.1.2.1.2.1.0, content (value (integer 4))), "
    "VarBind (name 1.3.6.1.2.1.2.2.1.10.2, content (value (counter -1294967296))), "
    "VarBind (name 1.3.6.1.2.1.2.2.1.5.2, content (value (gauge 1000000000))), "
    "VarBind (name 1.3.6.1.2.1.4.20.1.1.127.0.0.1, content (value (ipAddress 7F000001))), "
    "VarBind (name 1.3.6.1.2.1.1.5.0, content (value (string 6167656E742D61)))))))";

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void print_figure(const char* what, long iterations, double seconds) {
  std::printf("%-28s %10.0f ns/message %12.0f messages/s\n", what, seconds * 1e9 / static_cast<double>(iterations),
              static_cast<double>(iterations) / seconds);
}

}  // namespace

int main(int argc, char** argv) {
  const long iterations = argc > 1 ? std::atol(argv[1]) : 200000;
  const char* dat = argc > 2 ? argv[2] : PARLANE_RUN_DIR "/snmp.dat";
  init_parser();
  if (iterations <= 0 || readdatfile(dat) != 0 || resolveallimports() != 0) {
    std::fprintf(stderr, "usage: ber_bench [iterations] [snmp.dat]\n");
    return 2;
  }
  buf_pair text{static_cast<int32_t>(std::strlen(kResponse)), const_cast<char*>(kResponse)};
  ValueNode* tree = string_to_tree(&text, "RFC1157-SNMP", "MessageV1", nullptr);
  buf_pair ber{0, nullptr};
  if (tree == nullptr || tree2ber(tree, &ber) != 0) return 1;
  std::printf("get-response, 8 variables, %d octets, %ld iterations\n", ber.length, iterations);

  auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < iterations; ++i) {
    buf_pair out{0, nullptr};
    if (tree2ber(tree, &out) != 0) return 1;
    std::free(out.data);
  }
  print_figure("encode (tree2ber)", iterations, seconds_since(start));

  start = std::chrono::steady_clock::now();
  for (long i = 0; i < iterations; ++i) {
    ValueNode* decoded = nullptr;
    if (ber2tree(&ber, "RFC1157-SNMP", "MessageV1", &decoded) != 0) return 1;
    free_tree(decoded);
  }
  print_figure("decode (ber2tree)", iterations, seconds_since(start));

  std::free(ber.data);
  free_tree(tree);
  return 0;
}
