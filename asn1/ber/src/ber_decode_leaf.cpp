/*
 * BER decoder, primitive types: one step per leaf kind, each a tag check (the
 * implicit tag in force or the universal tag of the type), a refusal of constructed
 * encodings, then a filler that turns the contents octets into the node's value as
 * the value notation parser would store it.  Values that cannot be represented are
 * kept as previously encoded contents (base type 0) with a status code on the node
 * instead of failing: INTEGER and ENUMERATED beyond 32 bits (status 5), REAL with a
 * long exponent (5) or in decimal or special form (9).
 */
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "ber_codec.h"
#include "ber_decoder.h"
#include "ber_parse_link.h"
#include "pt_msg.h"

namespace parlane::ber {

using namespace parlane::meta::layout;

namespace {

const int kProbeLeaf = PT_PROBE(PT_MOD_EDDC2, 1);
const int kProbeValue = PT_PROBE(PT_MOD_EDDC2, 2);

// A malloc'd copy of the octets with a NUL after them (contents that free_tree
// releases).  Throws std::bad_alloc when memory runs out.
char* copy_octets(Octets v) {
  auto* p = static_cast<char*>(std::malloc(v.size() + 1));
  if (p == nullptr) throw std::bad_alloc();
  if (!v.empty()) std::memcpy(p, v.data(), v.size());
  p[v.size()] = '\0';
  return p;
}

void set_contents(ValueNode* n, char* data, std::size_t length) {
  n->value = reinterpret_cast<intptr_t>(data);
  n->length = static_cast<int32_t>(length);
  n->flags |= BER_CONTENTS_POINTER;
}

std::string_view as_text(Octets v) { return std::string_view(reinterpret_cast<const char*>(v.data()), v.size()); }

struct StringRule {
  int base_type;
  const char* step;  // name under which the step traces
  int error;         // 0: every octet accepted
};

constexpr StringRule kStringRules[] = {
    {BT_NUMERIC_STRING, "decode_numeric_string", 336},
    {BT_PRINTABLE_STRING, "decode_printable_string", 335},
    {BT_IA5_STRING, "decode_ia5_string", 340},
    {BT_VISIBLE_STRING, "decode_visible_string", 337},
    {BT_UTC_TIME, "decode_utc_time", 333},
    {BT_GENERALIZED_TIME, "decode_generalized_time", 333},
};

const StringRule* string_rule(int base_type) {
  for (const StringRule& r : kStringRules) {
    if (r.base_type == base_type) return &r;
  }
  return nullptr;
}

bool string_acceptable(int base_type, std::string_view text) {
  if (base_type == BT_UTC_TIME) return is_utc_time(text);
  if (base_type == BT_GENERALIZED_TIME) return is_generalized_time(text);
  for (char ch : text) {
    if (!char_allowed(base_type, static_cast<unsigned char>(ch))) return false;
  }
  return true;
}

}  // namespace

int Decoder::decode_leaf(const Step& s, Cursor& c, const LeafForm& form, NodePtr* out) {
  Element e;
  if (const int r = open_element(s, c, form.universal, &e); r != 0) return r;
  const char* name = field_name(s);
  if (e.tag.constructed) return report(356, kProbeLeaf, {name != nullptr ? name : ""});
  NodePtr node;
  if (const int r = make_node(s, e.tag, form.base_type, 0, &node); r != 0) return r;
  const Octets v = reader_.data().subspan(e.body, e.length.contents);
  if (const int r = (this->*form.fill)(s, node.get(), v); r != 0) return r;
  *out = std::move(node);
  if (const int r = constrain(s, kDecoded, out); r != 0) return r;
  c.pos = e.end();
  return kDecoded;
}

// Keeps the contents octets as previously encoded contents, with `status`.
int Decoder::decode_straight_ber(ValueNode* n, Octets v, int status) {
  trace_step("decode_straight_ber");
  while (n->child != nullptr) free_tree(n->child);
  if ((n->flags & (BER_CONTENTS_POINTER | BER_CONTENTS_SYMBOLIC)) != 0 && n->value != 0) std::free(VN_POINTER(n));
  n->flags = static_cast<unsigned char>((n->flags & ~BER_CONTENTS_SYMBOLIC) | BER_CONTENTS_POINTER);
  n->base_type = BT_ENCODED;
  n->value = 0;
  n->length = 0;
  n->status = status;
  if (v.empty()) return kDecoded;
  auto* p = static_cast<char*>(std::malloc(v.size()));
  if (p == nullptr) {
    n->status = NS_NO_MEMORY;
    return kDecoded;
  }
  std::memcpy(p, v.data(), v.size());
  n->value = reinterpret_cast<intptr_t>(p);
  n->length = static_cast<int32_t>(v.size());
  return kDecoded;
}

// ------------------------------------------------------------------- steps

// The primitive kinds that dispatch hands to decode_primitive, with the name each
// traces under and the filler of its value.  A kind missing here does not compile.
constexpr Decoder::PrimitiveStep Decoder::primitive_step(int kind) {
  constexpr PrimitiveStep kSteps[] = {
      {MK_INTEGER, "decode_integer", &Decoder::fill_integer},
      {MK_ENUMERATED, "decode_enumerated", &Decoder::fill_enumerated},
      {MK_BOOLEAN, "decode_boolean", &Decoder::fill_boolean},
      {MK_NULL, "decode_null", &Decoder::fill_null},
      {MK_BIT_STRING, "decode_bit_string", &Decoder::fill_bit_string},
      {MK_OCTET_STRING, "decode_octet_string", &Decoder::fill_octet_string},
      {MK_OBJECT_IDENTIFIER, "decode_oi", &Decoder::fill_oi},
      {MK_REAL, "decode_real", &Decoder::fill_real},
  };
  for (const PrimitiveStep& p : kSteps) {
    if (p.kind == kind) return p;
  }
  throw "no primitive step for this record kind";
}

// Tag and base type from the table of universal types, trace name and filler from
// primitive_step: all constants, as if written out for each kind.
template <int Kind>
int Decoder::decode_primitive(const Step& s, Cursor& c, NodePtr* out) {
  static constexpr PrimitiveStep kStep = primitive_step(Kind);
  static constexpr const UniversalType& kType = universal_row(Kind);
  static constexpr LeafForm kForm{kType.tag, kType.base_type, kStep.fill};
  trace_step(kStep.trace);
  return decode_leaf(s, c, kForm, out);
}

template int Decoder::decode_primitive<MK_INTEGER>(const Step&, Cursor&, NodePtr*);
template int Decoder::decode_primitive<MK_ENUMERATED>(const Step&, Cursor&, NodePtr*);
template int Decoder::decode_primitive<MK_BOOLEAN>(const Step&, Cursor&, NodePtr*);
template int Decoder::decode_primitive<MK_NULL>(const Step&, Cursor&, NodePtr*);
template int Decoder::decode_primitive<MK_BIT_STRING>(const Step&, Cursor&, NodePtr*);
template int Decoder::decode_primitive<MK_OCTET_STRING>(const Step&, Cursor&, NodePtr*);
template int Decoder::decode_primitive<MK_OBJECT_IDENTIFIER>(const Step&, Cursor&, NodePtr*);
template int Decoder::decode_primitive<MK_REAL>(const Step&, Cursor&, NodePtr*);

// Character strings and times: the record carries the universal type number, which
// is also the node's base type.
int Decoder::decode_string(const Step& s, Cursor& c, NodePtr* out) {
  const int number = word(s, StringRecord::kUniversal);
  const StringRule* rule = string_rule(number);
  trace_step(rule != nullptr ? rule->step : "decode_string");
  return decode_leaf(s, c, LeafForm{number, number, &Decoder::fill_string}, out);
}

// ----------------------------------------------------------------- fillers

int Decoder::fill_integer(const Step&, ValueNode* n, Octets v) {
  int32_t value = 0;
  switch (read_integer(v, &value)) {
    case IntegerFit::kEmpty:
      return report(362, kProbeValue, {"INTEGER contents length is zero"});
    case IntegerFit::kTooBig:
      return decode_straight_ber(n, v, NS_TOO_BIG);
    case IntegerFit::kFits:
      break;
  }
  n->value = value;
  n->length = 4;
  return kDecoded;
}

int Decoder::fill_enumerated(const Step& s, ValueNode* n, Octets v) {
  int32_t value = 0;
  switch (read_integer(v, &value)) {
    case IntegerFit::kEmpty:
      return report(362, kProbeValue, {"ENUMERATED contents length is zero"});
    case IntegerFit::kTooBig:
      return decode_straight_ber(n, v, NS_TOO_BIG);
    case IntegerFit::kFits:
      break;
  }
  // Named numbers stand from the end of the ENUMERATED record to its end word.
  const int64_t end = word(s, LeafRecord::kEnd);
  constexpr int32_t kStep = NamedNumberRecord::kSize;
  for (int64_t at = int64_t{s.offset} + LeafRecord::kSize;
       at + kStep <= end && kind(s.module, static_cast<int32_t>(at)) == MK_NAMED_NUMBER; at += kStep) {
    int32_t number = 0;
    const auto number_at = static_cast<int32_t>(at + NamedNumberRecord::kNumber);
    if (!fast_word(s.module, number_at, &number) || number != value) continue;
    auto* e = static_cast<EnumValue*>(std::malloc(sizeof(EnumValue)));
    if (e == nullptr) throw std::bad_alloc();
    e->number = value;
    e->name = fast_record_name(s.module, static_cast<int32_t>(at));
    n->value = reinterpret_cast<intptr_t>(e);
    n->length = 8;
    n->flags |= BER_CONTENTS_SYMBOLIC;
    return kDecoded;
  }
  return report(334, kProbeValue, {std::to_string(value), field_name(s) ? field_name(s) : ""});
}

int Decoder::fill_boolean(const Step&, ValueNode* n, Octets v) {
  if (v.size() != 1) return report(359, kProbeValue, {"BOOLEAN contents length is not 1"});
  n->value = v[0] != 0 ? 1 : 0;
  n->length = 4;
  return kDecoded;
}

int Decoder::fill_null(const Step&, ValueNode*, Octets v) {
  if (!v.empty()) return report(361, kProbeValue, {"NULL with contents"});
  return kDecoded;
}

int Decoder::fill_bit_string(const Step&, ValueNode* n, Octets v) {
  if (v.empty()) return report(362, kProbeValue, {"BIT STRING contents length is zero"});
  const int unused = v[0];
  if (unused > 7 || (v.size() == 1 && unused != 0)) {
    return report(358, kProbeValue, {"Unused bits " + std::to_string(unused)});
  }
  const std::size_t octets = v.size() - 1;
  const std::size_t full = unused == 0 ? octets : octets - 1;
  const std::string bits = bits_text(v.subspan(1), full, unused == 0 ? 0 : 8 - unused);
  set_contents(n, copy_octets(Octets(reinterpret_cast<const unsigned char*>(bits.data()), bits.size())), bits.size());
  return kDecoded;
}

int Decoder::fill_octet_string(const Step&, ValueNode* n, Octets v) {
  n->flags |= BER_CONTENTS_POINTER;
  if (!v.empty()) set_contents(n, copy_octets(v), v.size());
  return kDecoded;
}

int Decoder::fill_oi(const Step&, ValueNode* n, Octets v) {
  char text[kMaxOidText + 1];
  const std::size_t length = oid_text_into(v, text);
  if (length == 0) return report(360, kProbeValue, {"OBJECT IDENTIFIER contents not convertible"});
  set_contents(n, copy_octets(Octets(reinterpret_cast<const unsigned char*>(text), length)), length);
  return kDecoded;
}

int Decoder::fill_real(const Step&, ValueNode* n, Octets v) {
  std::array<unsigned char, 8> ieee{};
  switch (read_real(v, &ieee)) {
    case RealFit::kTooBig:
      return decode_straight_ber(n, v, NS_TOO_BIG);
    case RealFit::kNotBinary:
      return decode_straight_ber(n, v, NS_NOT_IMPLEMENTED);
    case RealFit::kBadLength:
      return report(362, kProbeValue, {"REAL contents too short"});
    case RealFit::kFits:
      break;
  }
  auto* p = static_cast<char*>(std::malloc(8));
  if (p == nullptr) throw std::bad_alloc();
  std::memcpy(p, ieee.data(), 8);
  set_contents(n, p, 8);
  return kDecoded;
}

int Decoder::fill_string(const Step& s, ValueNode* n, Octets v) {
  const StringRule* rule = string_rule(n->base_type);
  if (rule != nullptr && !string_acceptable(n->base_type, as_text(v))) {
    return report(rule->error, kProbeValue, {as_text(v), field_name(s) ? field_name(s) : ""});
  }
  set_contents(n, copy_octets(v), v.size());
  return kDecoded;
}

}  // namespace parlane::ber

// ------------------------------------------------------- shared conversions

using namespace parlane::ber;

extern "C" char* hex2oi(const unsigned char* contents, int32_t length) {
  if (contents == nullptr || length <= 0) return nullptr;
  const std::optional<std::string> text = oid_text(Octets(contents, static_cast<std::size_t>(length)));
  if (!text) return nullptr;
  auto* p = static_cast<char*>(std::malloc(text->size() + 1));
  if (p != nullptr) std::memcpy(p, text->c_str(), text->size() + 1);
  return p;
}

extern "C" char* bits2string(const unsigned char* octets, int32_t full_octets, int32_t last_bits) {
  if (full_octets < 0 || last_bits < 0 || last_bits > 8) return nullptr;
  const std::size_t count = static_cast<std::size_t>(full_octets) + (last_bits > 0 ? 1 : 0);
  if (count > 0 && octets == nullptr) return nullptr;
  const std::string text = bits_text(Octets(octets, count), static_cast<std::size_t>(full_octets), last_bits);
  auto* p = static_cast<char*>(std::malloc(text.size() + 1));
  if (p != nullptr) std::memcpy(p, text.c_str(), text.size() + 1);
  return p;
}
