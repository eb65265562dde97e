/*
 * BER encoder (X.690 clause 8, definite lengths only): tree2ber and the display
 * lengths.  The tree is walked in post-order with an explicit stack, last sibling
 * first, and each node is written in front of what is already written: contents,
 * then length, then identifier.  The walk keeps no recursion, so neither a long
 * sibling list nor a deep tree can exhaust the stack.  A failing node stops the walk;
 * nothing is returned then.  The display lengths run the same encoder quietly into a
 * scratch buffer, so that they can never disagree with what tree2ber writes.
 */
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "ber_codec.h"
#include "ber_parse_link.h"
#include "ber_values.h"
#include "ber_writer.h"
#include "meta_fast.h"
#include "pt_msg.h"

namespace parlane::ber {
namespace {

const int kProbeArgs = PT_PROBE(PT_MOD_EDEN, 1);
const int kProbeMemory = PT_PROBE(PT_MOD_EDEN, 2);
const int kProbeValue = PT_PROBE(PT_MOD_EDEN, 4);
const int kProbeSubtype = PT_PROBE(PT_MOD_EDEN, 5);
const int kProbeResult = PT_PROBE(PT_MOD_EDEN, 6);
const int kProbeTraceIn = PT_PROBE(PT_MOD_EDEN2, 1);
const int kProbeTraceOut = PT_PROBE(PT_MOD_EDEN2, 2);

constexpr int kFailed = 8;

bool is_constructed_type(int base_type) {
  switch (base_type) {
    case BT_SEQUENCE: case BT_SET: case BT_SEQUENCE_OF: case BT_SET_OF: case BT_EXPLICIT_TAG:
      return true;
    default:
      return false;
  }
}

// Contents of a node whose value points at `length` octets (OCTET STRING, previously
// encoded contents, ANY); null only when empty.
bool stored_octets(const ValueNode* n, Octets* out) {
  if (n->length < 0) return false;
  if (n->length == 0) {
    *out = Octets();
    return true;
  }
  if (n->value == 0) return false;
  *out = Octets(static_cast<const unsigned char*>(VN_POINTER(n)), static_cast<std::size_t>(n->length));
  return true;
}

// A NUL-terminated text of at most `length` characters (null: empty).
std::string_view stored_text(const ValueNode* n) {
  if (n->value == 0 || n->length <= 0) return {};
  const char* p = static_cast<const char*>(VN_POINTER(n));
  return std::string_view(p, strnlen(p, static_cast<std::size_t>(n->length)));
}

class Encoder {
 public:
  Encoder(BackwardWriter& writer, bool quiet) : w_(writer), quiet_(quiet) {}

  // Encodes `first` with its subtree, and its right siblings with theirs when
  // `siblings` is set.  0, or 8 after a report.
  int encode_traverse(ValueNode* first, bool siblings);

  // Contents octets of the node encoded last.
  std::size_t last_contents() const { return last_contents_; }

 private:
  using Writer = int (Encoder::*)(ValueNode*, std::string*);
  enum class Shape { kLeaf, kHeader, kEncoded, kAny };
  struct TypeEntry {
    int base_type;
    const char* name;  // the writer's name, as in "Failed subtype check in encode_integer"
    Shape shape;
    Writer writer;
  };
  static const TypeEntry* entry_for(int base_type);

  int encode_node(ValueNode* node, std::size_t contents);
  int finish(ValueNode* node, Octets contents, std::size_t children, bool header);
  int encode_tag(const ValueNode* node, bool constructed);
  int fail(const char* text);
  int refuse_type(ValueNode* node);
  void trace_in(const ValueNode* node);
  void trace_out(std::size_t octets);

  int encode_boolean(ValueNode* n, std::string* out);
  int encode_integer(ValueNode* n, std::string* out);
  int encode_enumerated(ValueNode* n, std::string* out);
  int encode_real(ValueNode* n, std::string* out);
  int encode_null(ValueNode* n, std::string* out);
  int encode_bit_string(ValueNode* n, std::string* out);
  int encode_oi(ValueNode* n, std::string* out);
  int encode_octet_string(ValueNode* n, std::string* out);
  int encode_string(ValueNode* n, std::string* out, const char* complaint);
  int encode_numeric_string(ValueNode* n, std::string* out);
  int encode_printable_string(ValueNode* n, std::string* out);
  int encode_visible_string(ValueNode* n, std::string* out);
  int encode_ia5_string(ValueNode* n, std::string* out);
  int encode_time(ValueNode* n, std::string* out);

  static const TypeEntry kTypes[];

  BackwardWriter& w_;
  bool quiet_;
  std::string scratch_;
  std::size_t last_contents_ = 0;
};

const Encoder::TypeEntry Encoder::kTypes[] = {
    {BT_ENCODED, "encode_encoded", Shape::kEncoded, nullptr},
    {BT_BOOLEAN, "encode_boolean", Shape::kLeaf, &Encoder::encode_boolean},
    {BT_INTEGER, "encode_integer", Shape::kLeaf, &Encoder::encode_integer},
    {BT_BIT_STRING, "encode_bit_string", Shape::kLeaf, &Encoder::encode_bit_string},
    {BT_OCTET_STRING, "encode_octet_string", Shape::kLeaf, &Encoder::encode_octet_string},
    {BT_NULL, "encode_null", Shape::kLeaf, &Encoder::encode_null},
    {BT_OBJECT_IDENTIFIER, "encode_oi", Shape::kLeaf, &Encoder::encode_oi},
    {BT_REAL, "encode_real", Shape::kLeaf, &Encoder::encode_real},
    {BT_ENUMERATED, "encode_enumerated", Shape::kLeaf, &Encoder::encode_enumerated},
    {BT_SEQUENCE, "encode_sequence", Shape::kHeader, nullptr},
    {BT_SET, "encode_set", Shape::kHeader, nullptr},
    {BT_NUMERIC_STRING, "encode_numeric_string", Shape::kLeaf, &Encoder::encode_numeric_string},
    {BT_PRINTABLE_STRING, "encode_printable_string", Shape::kLeaf, &Encoder::encode_printable_string},
    {BT_IA5_STRING, "encode_ia5_string", Shape::kLeaf, &Encoder::encode_ia5_string},
    {BT_GRAPHIC_STRING, "encode_ia5_string", Shape::kLeaf, &Encoder::encode_ia5_string},
    {BT_GENERAL_STRING, "encode_ia5_string", Shape::kLeaf, &Encoder::encode_ia5_string},
    {BT_UTC_TIME, "encode_utc_time", Shape::kLeaf, &Encoder::encode_time},
    {BT_GENERALIZED_TIME, "encode_generalized_time", Shape::kLeaf, &Encoder::encode_time},
    {BT_VISIBLE_STRING, "encode_visible_string", Shape::kLeaf, &Encoder::encode_visible_string},
    {BT_EXPLICIT_TAG, "encode_explicit_tag", Shape::kHeader, nullptr},
    {BT_SEQUENCE_OF, "encode_sequence_of", Shape::kHeader, nullptr},
    {BT_SET_OF, "encode_set_of", Shape::kHeader, nullptr},
    {BT_ANY, "encode_any", Shape::kAny, nullptr},
};

const Encoder::TypeEntry* Encoder::entry_for(int base_type) {
  for (const TypeEntry& e : kTypes) {
    if (e.base_type == base_type) return &e;
  }
  return nullptr;
}

int Encoder::fail(const char* text) {
  if (!quiet_) pt_msg(8, kProbeValue, 1, text);
  return kFailed;
}

void Encoder::trace_in(const ValueNode* node) {
  if (quiet_ || !parlane::meta::codec_trace_on()) return;
  const std::string text = std::string("encode_node ") + label(node);
  pt_trace(PT_CAT_ENCODE_DECODE, kProbeTraceIn, 1, static_cast<int>(text.size()), text.c_str());
}

void Encoder::trace_out(std::size_t octets) {
  if (quiet_ || !parlane::meta::codec_trace_on()) return;
  pt_trace(PT_CAT_ENCODE_DECODE, kProbeTraceOut, 1, static_cast<int>(octets), w_.octets().data());
}

// Frames the walk's stack holds before it grows: an SNMP message needs about twenty.
constexpr std::size_t kStackStart = 32;

int Encoder::encode_traverse(ValueNode* first, bool siblings) {
  struct Frame {
    ValueNode* node;
    std::size_t mark;  // octets written before the node's children
    bool open;
  };
  std::vector<Frame> stack;
  stack.reserve(kStackStart);
  auto push_list = [&stack](ValueNode* n, bool whole_list) {
    for (; n != nullptr; n = whole_list ? n->right : nullptr) stack.push_back({n, 0, false});
  };
  push_list(first, siblings);
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (!top.open) {
      top.open = true;
      top.mark = w_.written();
      ValueNode* children = is_constructed_type(top.node->base_type) ? top.node->child : nullptr;
      push_list(children, true);
      continue;
    }
    ValueNode* node = top.node;
    const std::size_t contents = w_.written() - top.mark;
    stack.pop_back();
    if (const int r = encode_node(node, contents); r != 0) return r;
  }
  return 0;
}

int Encoder::refuse_type(ValueNode* node) {
  node->status = NS_CANNOT_ENCODE;
  switch (node->base_type) {
    case BT_EXTERNAL: return fail("Attempting to encode an unresolved EXTERNAL");
    case BT_CHOICE: return fail("Attempting to encode an unresolved CHOICE");
    case BT_IMPLICIT_TAG: return fail("Attempting to encode an IMPLICIT tag");
    default: return fail("Unknown type encountered during encoding");
  }
}

int Encoder::encode_node(ValueNode* node, std::size_t children) {
  if (node == nullptr) return fail("Null param passed to encode_node");
  trace_in(node);
  const TypeEntry* type = entry_for(node->base_type);
  if (type == nullptr) return refuse_type(node);
  if (!quiet_ && (node->flags & BER_SUBTYPE) != 0 && node->base_type != BT_ENCODED &&
      check_subtypes(node) != 0) {
    const std::string text = std::string("Failed subtype check in ") + type->name;
    pt_error(354, kProbeSubtype, 1, static_cast<int>(text.size()), text.c_str());
    return kFailed;
  }
  const std::size_t before = w_.written() - children;
  int r = 0;
  switch (type->shape) {
    case Shape::kLeaf:
      scratch_.clear();
      if ((r = (this->*type->writer)(node, &scratch_)) != 0) return r;
      r = finish(node, Octets(reinterpret_cast<const unsigned char*>(scratch_.data()), scratch_.size()), 0, true);
      break;
    case Shape::kHeader:
      r = finish(node, Octets(), children, true);
      break;
    case Shape::kEncoded:
    case Shape::kAny: {
      Octets stored;
      if (!stored_octets(node, &stored)) return fail("Encoded contents missing in node");
      r = finish(node, stored, 0, type->shape == Shape::kEncoded);
      break;
    }
  }
  if (r == 0) trace_out(w_.written() - before);
  return r;
}

// Writes contents (unless they are the children already written), then the length
// and the identifier when `header` is set.
int Encoder::finish(ValueNode* node, Octets contents, std::size_t children, bool header) {
  w_.make_room(contents.size());
  w_.put(contents);
  last_contents_ = contents.size() + children;
  if (!header) return 0;
  w_.put_length(last_contents_);
  const bool constructed = (node->flags & BER_CONSTRUCTED) != 0 || is_constructed_type(node->base_type);
  return encode_tag(node, constructed);
}

int Encoder::encode_tag(const ValueNode* node, bool constructed) {
  if (node->tag_class < TAG_CONTEXT || node->tag_class > TAG_PRIVATE || node->tag_number < 0) {
    return fail("Unknown Tag Type Encountered");
  }
  w_.put_tag(node->tag_class, static_cast<uint32_t>(node->tag_number), constructed);
  return 0;
}

// ------------------------------------------------------------ leaf writers

int Encoder::encode_boolean(ValueNode* n, std::string* out) {
  out->push_back(n->value != 0 ? '\x01' : '\x00');
  return 0;
}

int Encoder::encode_integer(ValueNode* n, std::string* out) {
  const auto word = static_cast<int32_t>(n->value);
  if (word < 0 && n->tag_class == TAG_APPLICATION) {
    // The application INTEGERs of RFC 1155 (Counter, Gauge, TimeTicks) are
    // unsigned 32-bit: a word with its top bit set is a value of 2^31 or more
    // and needs a leading zero octet to stay positive (X.690 8.3.2), as the
    // decoder reads five-octet values back into the word.
    const auto u = static_cast<uint32_t>(word);
    const char contents[5] = {0, static_cast<char>(u >> 24), static_cast<char>(u >> 16), static_cast<char>(u >> 8),
                              static_cast<char>(u)};
    out->assign(contents, sizeof contents);
    return 0;
  }
  const SmallOctets o = integer_contents(word);
  out->assign(reinterpret_cast<const char*>(o.bytes.data()), static_cast<std::size_t>(o.count));
  return 0;
}

int Encoder::encode_enumerated(ValueNode* n, std::string* out) {
  if (n->value == 0) return 0;  // no value record: no contents
  const auto* e = static_cast<const EnumValue*>(VN_POINTER(n));
  const SmallOctets o = enumerated_contents(static_cast<uint32_t>(e->number));
  out->assign(reinterpret_cast<const char*>(o.bytes.data()), static_cast<std::size_t>(o.count));
  return 0;
}

int Encoder::encode_real(ValueNode* n, std::string* out) {
  if (n->value == 0 || n->length != 8) return fail("Improper REAL value in node");
  real_contents(static_cast<const unsigned char*>(VN_POINTER(n)), out);
  return 0;
}

int Encoder::encode_null(ValueNode*, std::string*) { return 0; }

int Encoder::encode_bit_string(ValueNode* n, std::string* out) {
  bool bad = false;
  bit_string_contents(stored_text(n), out, &bad);
  if (bad) fail("Invalid char in Bitstring");  // reported; the character counts as 0
  return 0;
}

int Encoder::encode_oi(ValueNode* n, std::string* out) {
  const std::string_view text = stored_text(n);
  if (text.find('.') == std::string_view::npos) {
    if (!quiet_) pt_error(332, kProbeValue, 1, static_cast<int>(text.size()), text.data());
    return kFailed;
  }
  // Each arc of d digits and its dot give at most d + 1 octets, so the text length
  // bounds the encoding.
  out->resize(text.size() + 8);
  const int32_t n_octets = oi_text_to_contents(text.data(), static_cast<int32_t>(text.size()),
                                               reinterpret_cast<unsigned char*>(out->data()),
                                               static_cast<int32_t>(out->size()));
  if (n_octets < 0) return fail("Improper OI specification");
  out->resize(static_cast<std::size_t>(n_octets));
  if (out->size() > kMaxOidOctets) return fail("OI encoding longer than 300 octets");
  return 0;
}

int Encoder::encode_octet_string(ValueNode* n, std::string* out) {
  Octets stored;
  if (!stored_octets(n, &stored)) return fail("OCTET STRING contents missing in node");
  out->assign(reinterpret_cast<const char*>(stored.data()), stored.size());
  return 0;
}

int Encoder::encode_string(ValueNode* n, std::string* out, const char* complaint) {
  bool bad = false;
  unescape_string(stored_text(n), n->base_type, out, &bad);
  if (bad) fail(complaint);  // reported; the character is written as '.'
  return 0;
}

int Encoder::encode_numeric_string(ValueNode* n, std::string* out) {
  return encode_string(n, out, "Invalid char in NumericString");
}
int Encoder::encode_printable_string(ValueNode* n, std::string* out) {
  return encode_string(n, out, "Invalid char in PrintableString");
}
int Encoder::encode_visible_string(ValueNode* n, std::string* out) {
  return encode_string(n, out, "Invalid char in VisibleString");
}
int Encoder::encode_ia5_string(ValueNode* n, std::string* out) {
  return encode_string(n, out, "Invalid char in IA5String");
}

int Encoder::encode_time(ValueNode* n, std::string* out) {
  out->assign(stored_text(n));
  return 0;
}

// Runs the encoder quietly over one node (and its siblings when asked).
// -1 when something under it cannot be encoded.
int32_t measure(const ValueNode* node, bool siblings, bool contents_only) {
  if (node == nullptr) return -1;
  try {
    BackwardWriter w;
    Encoder e(w, true);
    // The quiet encoder only reads the tree (it runs no subtype check).
    if (e.encode_traverse(const_cast<ValueNode*>(node), siblings) != 0) return -1;
    const std::size_t n = contents_only ? e.last_contents() : w.written();
    return n > INT32_MAX ? -1 : static_cast<int32_t>(n);
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

void report_text(int number, int probe, const char* text) {
  pt_error(number, probe, 1, static_cast<int>(std::strlen(text)), text);
}

}  // namespace
}  // namespace parlane::ber

using namespace parlane::ber;

extern "C" {

int tree2ber(ValueNode* root, buf_pair* out) {
  if (out == nullptr || root == nullptr) {
    report_text(363, kProbeArgs, out == nullptr ? "null return_value parameter passed to tree2ber"
                                                : "null PDU pointer parameter passed to tree2ber");
    ++tree2ber_failures;
    return 363;
  }
  ++tree2ber_messages;
  int r = 0;
  char* copy = nullptr;
  std::size_t length = 0;
  try {
    BackwardWriter w;
    Encoder e(w, false);
    r = e.encode_traverse(root, false);
    if (r == 0 && w.written() > INT32_MAX) {
      pt_msg(8, kProbeResult, 1, "encoding longer than a buf_pair can hold");
      r = kFailed;
    }
    if (r == 0) {
      length = w.written();
      copy = static_cast<char*>(std::malloc(length == 0 ? 1 : length));
      if (copy == nullptr) throw std::bad_alloc();
      if (length != 0) std::memcpy(copy, w.octets().data(), length);
    }
  } catch (const std::bad_alloc&) {
    pt_msg(7, kProbeMemory, 0);
    ++tree2ber_failures;
    return 7;
  }
  if (r != 0) {
    pt_msg(8, kProbeResult, 1, "encoding error in tree2ber");
    ++tree2ber_failures;
    return r;
  }
  out->length = static_cast<int32_t>(length);
  out->data = copy;
  tree2ber_bytes += length;
  return 0;
}

int integer_length(int32_t value) { return integer_contents(value).count; }

int32_t stripped_length(const char* text) {
  if (text == nullptr) return 0;
  std::string out;
  bool bad = false;
  unescape_string(text, BT_GENERAL_STRING, &out, &bad);
  return static_cast<int32_t>(out.size());
}

int32_t calculate_value_length(const ValueNode* node) { return measure(node, false, true); }
int32_t hypothetical_length(const ValueNode* node) { return measure(node, false, false); }
int32_t calculate_total_length(const ValueNode* node) { return measure(node, true, false); }

}  // extern "C"
