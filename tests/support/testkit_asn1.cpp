// Value notation texts to BER and back for tests (see testkit_asn1.h).
#include "testkit_asn1.h"

#include <cstdlib>
#include <memory>
#include <mutex>

#include "asn1_meta.h"
#include "ber_codec.h"
#include "pt_msg.h"
#include "value_print.h"
#include "vn_parse.h"

namespace testkit {
namespace {

// Held by every public function here for the whole call, since the toolkit is not re-entrant.
std::mutex g_toolkit;

// The caller holds g_toolkit. The static runs once, so a failed load stays failed for the rest of
// the program and is never retried.
bool LoadLocked() {
  static const bool loaded = [] {
    // The error texts load first; when they fail, snmp.dat is never read.
    if (read_error_file(PARLANE_RUN_DIR "/qlerrors.txt") != 0) return false;
    init_parser();
    return readdatfile(PARLANE_RUN_DIR "/snmp.dat") == 0 && resolveallimports() == 0;
  }();
  return loaded;
}

// Frees the tree through the toolkit on every return path, early ones included.
struct TreeDeleter {
  void operator()(ValueNode* tree) const { free_tree(tree); }
};
using Tree = std::unique_ptr<ValueNode, TreeDeleter>;

// The bytes of a buffer the toolkit allocated, which is freed here.
std::string Take(buf_pair& out) {
  // A null buffer gives an empty string; the length, not a terminator, bounds the copy, so zero
  // bytes inside BER survive.
  std::string bytes(out.data != nullptr ? out.data : "", out.data != nullptr ? static_cast<size_t>(out.length) : 0);
  // Freed even when encoding failed, because callers discard the bytes then.
  std::free(out.data);
  return bytes;
}

}  // namespace

bool LoadSnmpSyntax() {
  std::lock_guard<std::mutex> lock(g_toolkit);
  return LoadLocked();
}

std::string TextToBer(const std::string& text, const char* module, const char* type) {
  std::lock_guard<std::mutex> lock(g_toolkit);
  if (!LoadLocked()) return "";
  const buf_pair in{static_cast<int32_t>(text.size()), const_cast<char*>(text.data())};
  int error = 0;
  Tree tree(string_to_tree(&in, module, type, &error));
  if (tree == nullptr) return "";
  buf_pair out{0, nullptr};
  const int rc = tree2ber(tree.get(), &out);
  std::string ber = Take(out);
  // A failed encode yields "" rather than partial bytes.
  return rc == 0 ? ber : "";
}

std::string BerToText(const std::string& ber, const char* module, const char* type) {
  std::lock_guard<std::mutex> lock(g_toolkit);
  if (!LoadLocked()) return "";
  const buf_pair in{static_cast<int32_t>(ber.size()), const_cast<char*>(ber.data())};
  ValueNode* decoded = nullptr;
  if (ber2tree(&in, module, type, &decoded) != 0) return "";  // nothing left allocated
  Tree tree(decoded);
  buf_pair out{0, nullptr};
  const int rc = tree2string(tree.get(), &out);
  std::string text = Take(out);
  return rc == 0 ? text : "";
}

}  // namespace testkit
