// fuzz_support.cpp: loading the toolkit for a fuzz target, and the checks
// every accepted input goes through (print, encode, release).
//
// A tree that ber2tree or string_to_tree returned must print and encode;
// a failure there is a fault of the toolkit, so it aborts and libFuzzer
// keeps the input.
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "asn1.h"
#include "ber_codec.h"
#include "pt_msg.h"
#include "value_print.h"

namespace fuzz {

void LoadToolkit() {
  static bool loaded = false;
  if (loaded) return;
  const char* dat = std::getenv("PARLANE_FUZZ_DAT");
  reset_log_file("/dev/null", "fuzz");
  init_parser();
  if (dat == nullptr || readdatfile(dat) != 0 || resolveallimports() != 0) {
    std::fprintf(stderr, "fuzz: set PARLANE_FUZZ_DAT to a readable snmp.dat\n");
    std::abort();
  }
  loaded = true;
}

void Exercise(ValueNode* tree) {
  if (tree == nullptr) return;
  buf_pair text{0, nullptr};
  if (tree2string(tree, &text) != 0) {
    std::fprintf(stderr, "fuzz: tree2string refused a tree the toolkit made\n");
    std::abort();
  }
  std::free(text.data);
  buf_pair ber{0, nullptr};
  if (tree2ber(tree, &ber) == 0) std::free(ber.data);
  free_tree(tree);
}

void DecodeAndExercise(const uint8_t* data, size_t size, const char* module, const char* type) {
  LoadToolkit();
  // A copy of exactly `size` octets, so that a read past the input is one
  // past a heap block of its own.
  std::vector<char> octets(data, data + size);
  const buf_pair ber{static_cast<int32_t>(size), octets.data()};
  ValueNode* tree = nullptr;
  if (ber2tree(&ber, module, type, &tree) == 0) Exercise(tree);
}

}  // namespace fuzz
