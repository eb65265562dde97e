/*
 * BER decoder, structured types: SEQUENCE (elements in metatable order, absent
 * OPTIONAL and DEFAULT elements counted on the next present one), SET (members in
 * any order, each at most once, every mandatory one present), SEQUENCE OF and SET OF,
 * CHOICE (first alternative whose tag fits; the alternative's name goes in front of
 * the node's list, so the outermost CHOICE stands first), ANY (the whole element kept
 * as it came), and ANY DEFINED BY (the type chosen through a resolution table by a
 * member decoded before it; kept like ANY, with status 14, when it cannot be chosen).
 * Each step decodes its contents inside the window of its element, so an element can
 * never claim octets of its neighbours.
 */
#include <cstring>
#include <string>
#include <vector>

#include "ber_codec.h"
#include "ber_decoder.h"
#include "ber_parse_link.h"
#include "pt_msg.h"

namespace parlane::ber {
namespace {

const int kProbeSequence = PT_PROBE(PT_MOD_EDDC, 20);
const int kProbeSet = PT_PROBE(PT_MOD_EDDC, 21);
const int kProbeOf = PT_PROBE(PT_MOD_EDDC, 22);
const int kProbeChoice = PT_PROBE(PT_MOD_EDDC, 23);
const int kProbeAny = PT_PROBE(PT_MOD_EDDC, 24);

const char* text_or_empty(const char* t) { return t != nullptr ? t : ""; }

// Failures that a CHOICE passes on unchanged; any other failure of the chosen
// alternative becomes error 8.  These are damaged framing (lengths, tags, nesting,
// object identifiers that cannot be converted), damaged metadata and memory, which
// say more about the input than "the alternative failed".
bool passes_through_choice(int r) {
  return r == kNoMemory || r == 306 || r == 346 || r == 360 || r == 362 ||
         (r >= BER_ERR_PAST_END && r <= BER_ERR_BIG_TAG);
}

// One element record of a SEQUENCE or SET.
struct Member {
  int32_t type;     // offset of the element's type
  bool optional;    // OPTIONAL or DEFAULT
};

// Reads the element record at *at and moves *at to the next one; false at the end
// record (kind 18).
bool next_member(ModuleDef* module, int32_t* at, Member* m) {
  if (!record_offset_ok(*at)) throw MetatableFault{*at};
  const int k = meta_kind(module, *at);
  if (k == MK_ELEMENTS_END) return false;
  if (k != MK_MANDATORY_ELEMENT && k != MK_OPTIONAL_ELEMENT && k != MK_DEFAULT_ELEMENT) throw MetatableFault{*at};
  const bool with_default = k == MK_DEFAULT_ELEMENT;
  int32_t next = 0;
  if (meta_word(module, *at + (with_default ? 8 : 4), &next) != 0 || next <= *at) throw MetatableFault{*at};
  *m = Member{*at + (with_default ? 12 : 8), k != MK_MANDATORY_ELEMENT};
  *at = next;
  return true;
}

// The node that holds a member's value: explicit tags around it are stepped through.
const ValueNode* unwrap_explicit(const ValueNode* n) {
  while (n != nullptr && n->base_type == BT_EXPLICIT_TAG) n = n->child;
  return n;
}

const ValueNode* find_member(const ValueNode* parent, const char* name) {
  for (const ValueNode* c = parent->child; c != nullptr; c = c->right) {
    if (c->field_name != nullptr && std::strcmp(c->field_name, name) == 0) return unwrap_explicit(c);
  }
  return nullptr;
}

}  // namespace

// ------------------------------------------------------------------ SEQUENCE

int Decoder::decode_sequence(const Step& s, Cursor& c, NodePtr* out) {
  trace_step("decode_sequence");
  Element e;
  if (const int r = open_element(s, c, 16, &e); r != 0) return r;
  const char* name = text_or_empty(field_name(s));
  if (!e.tag.constructed) return report(357, kProbeSequence, {"SEQUENCE with primitive encoding", name});
  NodePtr node;
  if (const int r = make_node(s, e.tag, BT_SEQUENCE, BER_CONSTRUCTED, &node); r != 0) return r;
  if (const int r = enter(e); r != 0) return r;
  Cursor& in = e.contents;
  ValueNode* last = nullptr;
  int skipped = 0;
  int r = kDecoded;
  int32_t at = s.offset + 12;
  for (Member m{}; next_member(s.module, &at, &m);) {
    if (in.pos == in.end) {
      if (m.optional) {
        ++skipped;
        continue;
      }
      r = report(317, kProbeSequence, {"Mandatory element missing", s.module->name, name});
      break;
    }
    NodePtr child;
    r = decode(Step{s.module, m.type, nullptr, nullptr, node.get()}, in, &child);
    if (r == kNoMatch && m.optional) {
      ++skipped;
      r = kDecoded;
      continue;
    }
    if (r == kNoMatch) {
      r = report(317, kProbeSequence, {"Mandatory element missing", s.module->name, name});
      break;
    }
    if (r != kDecoded) {
      node->status = NS_UNKNOWN_ERROR;
      break;
    }
    if (m.optional) child->flags |= BER_OPTIONAL;
    child->skipped_optionals = skipped;
    skipped = 0;
    link_last(node.get(), &last, std::move(child));
  }
  leave();
  if (r != kDecoded) return r;
  if (in.pos != in.end) return report(345, kProbeSequence, {"Did not decode entire SEQUENCE contents", name});
  c.pos = e.end();
  *out = std::move(node);
  return kDecoded;
}

// ----------------------------------------------------------------------- SET

int Decoder::decode_set(const Step& s, Cursor& c, NodePtr* out) {
  trace_step("decode_set");
  Element e;
  if (const int r = open_element(s, c, 17, &e); r != 0) return r;
  const char* name = text_or_empty(field_name(s));
  if (!e.tag.constructed) return report(357, kProbeSet, {"SET with primitive encoding", name});
  std::vector<Member> members;
  int32_t at = s.offset + 12;
  for (Member m{}; next_member(s.module, &at, &m);) members.push_back(m);
  std::vector<bool> seen(members.size(), false);
  NodePtr node;
  if (const int r = make_node(s, e.tag, BT_SET, BER_CONSTRUCTED, &node); r != 0) return r;
  if (const int r = enter(e); r != 0) return r;
  Cursor& in = e.contents;
  ValueNode* last = nullptr;
  int r = kDecoded;
  while (r == kDecoded && in.pos < in.end) {
    std::size_t i = 0;
    NodePtr child;
    for (; i < members.size(); ++i) {
      r = decode(Step{s.module, members[i].type, nullptr, nullptr, node.get()}, in, &child);
      if (r != kNoMatch) break;
    }
    if (i == members.size()) {
      r = report(308, kProbeSet, {"Unexpected tag encountered in SET", name});
    } else if (r != kDecoded) {
      node->status = NS_UNKNOWN_ERROR;
    } else if (seen[i]) {
      r = report(341, kProbeSet, {"Duplicate member (1) in SET (2)", text_or_empty(child->field_name), name});
    } else {
      seen[i] = true;
      if (members[i].optional) child->flags |= BER_OPTIONAL;
      link_last(node.get(), &last, std::move(child));
    }
  }
  leave();
  if (r != kDecoded) return r;
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (!members[i].optional && !seen[i]) {
      return report(317, kProbeSet, {"Mandatory member missing in SET", s.module->name, name});
    }
  }
  c.pos = e.end();
  *out = std::move(node);
  return kDecoded;
}

// ------------------------------------------------------ SEQUENCE OF, SET OF

int Decoder::decode_set_sequence_of(const Step& s, Cursor& c, NodePtr* out) {
  trace_step("decode_set_sequence_of");
  const bool sequence = kind(s.module, s.offset) == MK_SEQUENCE_OF;
  Element e;
  if (const int r = open_element(s, c, sequence ? 16 : 17, &e); r != 0) return r;
  const char* name = text_or_empty(field_name(s));
  if (!e.tag.constructed) return report(357, kProbeOf, {"SET/SEQUENCE OF with primitive encoding", name});
  NodePtr node;
  if (const int r = make_node(s, e.tag, sequence ? BT_SEQUENCE_OF : BT_SET_OF, BER_CONSTRUCTED, &node); r != 0) {
    return r;
  }
  // SEQUENCE SIZE (...) OF: a stand-alone size record stands before the element type,
  // and its word is where that type begins.
  const int32_t size_record = constraint_after_type(s.module, s.offset);
  const int32_t element =
      size_record >= 0 ? word(Step{s.module, size_record, nullptr, nullptr, nullptr}, 4) : s.offset + 12;
  if (const int r = enter(e); r != 0) return r;
  Cursor& in = e.contents;
  ValueNode* last = nullptr;
  int r = kDecoded;
  while (in.pos < in.end) {
    NodePtr child;
    r = decode(Step{s.module, element, nullptr, nullptr, node.get()}, in, &child);
    if (r == kNoMatch) r = report(313, kProbeOf, {"Did not decode entire SET/SEQUENCE OF", name});
    if (r != kDecoded) break;
    child->flags |= BER_MULTIPLE | BER_OPTIONAL;
    link_last(node.get(), &last, std::move(child));
  }
  leave();
  if (r != kDecoded) return r;
  if (size_record >= 0 && check_for_subtypes(node.get(), s.module, size_record) != 0) return 354;
  c.pos = e.end();
  *out = std::move(node);
  return kDecoded;
}

// -------------------------------------------------------------------- CHOICE

int Decoder::decode_choice(const Step& s, Cursor& c, NodePtr* out) {
  trace_step("decode_choice");
  const char* name = field_name(s);
  if (s.tag != nullptr) return report(314, kProbeChoice, {text_or_empty(name)});
  int32_t alt = s.offset + 12;
  while (kind(s.module, alt) == MK_CHOICE_ALTERNATIVE) {
    const int32_t type = alt + 8;
    const int r = decode(Step{s.module, type, nullptr, name, s.parent}, c, out);
    if (r == kDecoded) return prepend_alt_name(out->get(), meta_record_name(s.module, type)) == 0 ? kDecoded : kNoMemory;
    if (r != kNoMatch) {
      out->reset();
      return passes_through_choice(r) ? r : 8;
    }
    const int32_t next = word(Step{s.module, alt, nullptr, nullptr, nullptr}, 4);
    if (next <= alt || !record_offset_ok(next)) throw MetatableFault{alt};
    alt = next;
  }
  return kNoMatch;
}

// ----------------------------------------------------------------------- ANY

// The whole element (identifier, length, contents and any end-of-contents octets) as
// a base type 35 node.  Its tag is the one the value notation parser gives an ANY
// (the implicit tag in force, else universal 19); the element's own identifier
// stays in the stored octets.
int Decoder::keep_raw(const Step& s, Cursor& c, int status, NodePtr* out) {
  Element e;
  if (const int r = open_element(s, c, -1, &e); r != 0) return r;
  Tag tag;
  tag.tag_class = s.tag != nullptr ? s.tag->tag_class : TAG_UNIVERSAL;
  tag.number = s.tag != nullptr ? s.tag->number : 19;
  NodePtr node;
  if (const int r = make_node(s, tag, BT_ANY, BER_CONTENTS_POINTER, &node); r != 0) return r;
  const Octets whole = reader_.data().subspan(e.start, e.end() - e.start);
  auto* p = static_cast<char*>(std::malloc(whole.size() == 0 ? 1 : whole.size()));
  if (p == nullptr) throw std::bad_alloc();
  std::memcpy(p, whole.data(), whole.size());
  node->value = reinterpret_cast<intptr_t>(p);
  node->length = static_cast<int32_t>(whole.size());
  node->status = status;
  c.pos = e.end();
  *out = std::move(node);
  return kDecoded;
}

int Decoder::decode_any(const Step& s, Cursor& c, NodePtr* out) {
  trace_step("decode_any");
  return keep_raw(s, c, NS_OK, out);
}

// ------------------------------------------------------------ ANY DEFINED BY

int Decoder::decode_any_defined_by(const Step& s, Cursor& c, NodePtr* out) {
  trace_step("decode_any_defined_by");
  if (s.parent == nullptr) return report(319, kProbeAny, {"ANY DEFINED BY without parent structure"});
  const char* member_name = nullptr;
  ModuleDef* table_module = nullptr;
  int32_t table = 0;
  const int r = any_defined_by_table(s.module, s.offset, &member_name, &table_module, &table);
  if (r == 306) throw MetatableFault{s.offset};
  const ValueNode* member = member_name != nullptr ? find_member(s.parent, member_name) : nullptr;
  if (member == nullptr) {
    report(322, kProbeAny, {"Cannot find resolution field in parent (1)", text_or_empty(member_name)});
    return keep_raw(s, c, NS_ANY_UNRESOLVED, out);
  }
  if (r != 0) {
    report(322, kProbeAny, {"Resolution table not found", text_or_empty(field_name(s))});
    return keep_raw(s, c, NS_ANY_UNRESOLVED, out);
  }
  return process_any_defined_by(s, member, table_module, table, c, out);
}

// Decodes the element as the type that the member's value selects in the table.
int Decoder::process_any_defined_by(const Step& s, const ValueNode* member, ModuleDef* table_module,
                                    int32_t table, Cursor& c, NodePtr* out) {
  trace_step("process_any_defined_by");
  int32_t type = -1;
  int found = 315;
  if (member->base_type == BT_INTEGER) {
    found = type_for_int(table_module, table, static_cast<int32_t>(member->value), &type);
  } else if (member->base_type == BT_ENUMERATED && member->value != 0) {
    found = type_for_int(table_module, table, static_cast<const EnumValue*>(VN_POINTER(member))->number, &type);
  } else if (member->base_type == BT_OBJECT_IDENTIFIER && member->value != 0) {
    const char* dotted = static_cast<const char*>(VN_POINTER(member));
    unsigned char key[kMaxOidOctets + 8];
    const int32_t n = oi_text_to_contents(dotted, member->length, key, static_cast<int32_t>(sizeof key));
    if (n >= 0) found = type_for_oi(table_module, table, key, n, &type);
  }
  if (found == 306) throw MetatableFault{table};
  if (found != 0) {
    report(315, kProbeAny, {"No resolution table entry for the value of", text_or_empty(member->field_name)});
    return keep_raw(s, c, NS_ANY_UNRESOLVED, out);
  }
  const int r = decode(Step{table_module, type, s.tag, field_name(s), s.parent}, c, out);
  if (r == kNoMatch) return keep_raw(s, c, NS_ANY_UNRESOLVED, out);
  return r;
}

}  // namespace parlane::ber
