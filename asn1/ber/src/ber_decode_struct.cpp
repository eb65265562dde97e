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
#include <unordered_map>
#include <vector>

#include "ber_codec.h"
#include "ber_decoder.h"
#include "ber_parse_link.h"
#include "meta_internal.h"
#include "pt_msg.h"

namespace parlane::ber {

using namespace parlane::meta::layout;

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
  const int k = fast_kind(module, *at);
  if (k == MK_ELEMENTS_END) return false;
  if (k != MK_MANDATORY_ELEMENT && k != MK_OPTIONAL_ELEMENT && k != MK_DEFAULT_ELEMENT) throw MetatableFault{*at};
  const bool with_default = k == MK_DEFAULT_ELEMENT;
  int32_t next = 0;
  const int32_t next_word = with_default ? DefaultElementRecord::kNext : ElementRecord::kNext;
  if (!fast_word(module, *at + next_word, &next) || next <= *at) throw MetatableFault{*at};
  *m = Member{*at + (with_default ? DefaultElementRecord::kSize : ElementRecord::kSize), k != MK_MANDATORY_ELEMENT};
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

// ---- which alternatives of a CHOICE an element's tag can select
//
// Trying an alternative whose type begins with another tag only walks the
// metatable down to the tag comparison and answers "no match".  For each CHOICE the
// set of tags each alternative can begin with is worked out once (following the
// same records, in the same way, as the steps do) and kept; an alternative whose
// set is known and lacks the element's tag is passed over, which gives the same
// answer without the walk.  An alternative whose walk would report anything, or
// does not end at a definite tag (ANY, a CHOICE under a tag, a broken record), is
// "unknown" and always tried.

struct TagSet {
  static constexpr int kMax = 16;
  bool known = true;
  int count = 0;
  TagHolder tags[kMax];
  void add(const TagHolder& t) {
    if (count == kMax) {
      known = false;
      return;
    }
    tags[count++] = t;
  }
  bool has(const Tag& t) const {
    for (int i = 0; i < count; ++i) {
      if (tags[i].tag_class == t.tag_class && tags[i].number == t.number) return true;
    }
    return false;
  }
};

constexpr int kTagWalkBudget = 48;  // records one set may follow, nested CHOICEs included

// Adds to `set` the tags the type at `offset` can begin with, under `holder`.
void first_tags(ModuleDef* module, int32_t offset, const TagHolder* holder, int* budget, TagSet* set) {
  TagHolder own{};
  while (set->known) {
    if (--*budget < 0 || !record_offset_ok(offset)) break;
    int32_t a = 0, b = 0;
    const int kind = fast_kind(module, offset);
    switch (kind) {
      case MK_TYPE_DEFINITION:
        offset += DefinitionRecord::kSize;
        continue;
      case MK_SYMBOL_REFERENCE:
      case MK_SELECTION: {
        const int32_t target = kind == MK_SELECTION ? SelectionRecord::kAlternative : ReferenceRecord::kTarget;
        if (!fast_word(module, offset + target, &a)) break;
        offset = a;
        continue;
      }
      case MK_EXTERNAL_SYMBOL: {
        if (!fast_word(module, offset + ExternalRecord::kModuleName, &a) ||
            !fast_word(module, offset + ExternalRecord::kSymbolName, &b)) {
          break;
        }
        const ImportEntry* imp = find_import(module, a, b);
        if (imp == nullptr || imp->module == nullptr) break;
        module = imp->module;
        offset = imp->offset;
        continue;
      }
      case MK_IMPLICIT_TAG:
      case MK_EXPLICIT_TAG: {
        if (!fast_word(module, offset + TagRecord::kClass, &a) || !fast_word(module, offset + TagRecord::kNumber, &b)) {
          break;
        }
        if (holder == nullptr) own = TagHolder{a, b};  // an outer tag stays in force
        const TagHolder& tag = holder != nullptr ? *holder : own;
        const bool is_explicit = kind == MK_EXPLICIT_TAG ||
                                 fast_kind(module, offset + TagRecord::kMode) == TagRecord::kModeExplicit ||
                                 resolved_kind(module, offset + TagRecord::kSize) == MK_CHOICE_START;
        if (is_explicit) {
          set->add(tag);
          return;
        }
        holder = &tag;
        offset += TagRecord::kSize;
        continue;
      }
      case MK_CHARACTER_STRING:
        if (!fast_word(module, offset + StringRecord::kUniversal, &a)) break;
        set->add(holder ? *holder : TagHolder{TAG_UNIVERSAL, a});
        return;
      case MK_ANY:  // begins with any tag
        break;
      case MK_CHOICE_START: {
        if (holder != nullptr) break;  // reported by the CHOICE step (314)
        int32_t alt = offset + CompositeRecord::kSize;
        while (set->known && fast_kind(module, alt) == MK_CHOICE_ALTERNATIVE) {
          first_tags(module, alt + AlternativeRecord::kSize, nullptr, budget, set);
          int32_t next = 0;
          if (!fast_word(module, alt + AlternativeRecord::kNext, &next) || next <= alt || !record_offset_ok(next)) {
            set->known = false;
            break;
          }
          alt = next;
        }
        return;
      }
      default:
        if (const UniversalType* u = universal_type(kind)) {
          set->add(holder ? *holder : TagHolder{TAG_UNIVERSAL, u->tag});
          return;
        }
        break;
    }
    break;
  }
  set->known = false;
}

struct ChoiceKey {
  const ModuleDef* module;
  int32_t offset;
  bool operator==(const ChoiceKey&) const = default;
};
struct ChoiceKeyHash {
  std::size_t operator()(const ChoiceKey& k) const {
    return std::hash<const void*>()(k.module) ^ (static_cast<std::size_t>(k.offset) * 0x9E3779B97F4A7C15ull);
  }
};

// One alternative of a CHOICE: the tags it can begin with, its type record and name.
struct Alternative {
  TagSet tags;
  int32_t type;
  const char* name;
};

// The alternatives of a CHOICE in order; `complete` when the whole list could be
// walked (every next word readable and ahead, ending at a record that is no
// alternative), so that the decoder may go through the list without reading it.
struct ChoiceAlternatives {
  std::vector<Alternative> list;
  bool complete = false;
};

// The alternatives of the CHOICE at `offset`; kept until the loaded metadata changes.
const ChoiceAlternatives& alternatives(ModuleDef* module, int32_t offset) {
  static std::unordered_map<ChoiceKey, ChoiceAlternatives, ChoiceKeyHash> cache;
  static unsigned long generation = 0;
  if (generation != parlane::meta::metadata_generation) {
    cache.clear();
    generation = parlane::meta::metadata_generation;
  }
  const auto [it, inserted] = cache.try_emplace(ChoiceKey{module, offset});
  if (!inserted) return it->second;
  ChoiceAlternatives& choice = it->second;
  int32_t alt = offset + CompositeRecord::kSize;
  for (;;) {
    if (!record_offset_ok(alt)) break;
    if (fast_kind(module, alt) != MK_CHOICE_ALTERNATIVE) {
      choice.complete = true;
      break;
    }
    Alternative a{TagSet{}, alt + AlternativeRecord::kSize, fast_record_name(module, alt + AlternativeRecord::kSize)};
    int budget = kTagWalkBudget;
    first_tags(module, a.type, nullptr, &budget, &a.tags);
    choice.list.push_back(a);
    int32_t next = 0;
    if (!fast_word(module, alt + AlternativeRecord::kNext, &next) || next <= alt) break;
    alt = next;
  }
  return choice;
}

}  // namespace

// ------------------------------------------------------------------ SEQUENCE

int Decoder::decode_sequence(const Step& s, Cursor& c, NodePtr* out) {
  trace_step("decode_sequence");
  constexpr const UniversalType& kSequence = universal_row(MK_SEQUENCE_START);
  Element e;
  if (const int r = open_element(s, c, kSequence.tag, &e); r != 0) return r;
  const char* name = text_or_empty(field_name(s));
  if (!e.tag.constructed) return report(357, kProbeSequence, {"SEQUENCE with primitive encoding", name});
  NodePtr node;
  if (const int r = make_node(s, e.tag, kSequence.base_type, BER_CONSTRUCTED, &node); r != 0) return r;
  if (const int r = enter(e); r != 0) return r;
  Cursor& in = e.contents;
  ValueNode* last = nullptr;
  int skipped = 0;
  int r = kDecoded;
  int32_t at = s.offset + CompositeRecord::kSize;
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
  constexpr const UniversalType& kSet = universal_row(MK_SET_START);
  Element e;
  if (const int r = open_element(s, c, kSet.tag, &e); r != 0) return r;
  const char* name = text_or_empty(field_name(s));
  if (!e.tag.constructed) return report(357, kProbeSet, {"SET with primitive encoding", name});
  std::vector<Member> members;
  int32_t at = s.offset + CompositeRecord::kSize;
  for (Member m{}; next_member(s.module, &at, &m);) members.push_back(m);
  std::vector<bool> seen(members.size(), false);
  NodePtr node;
  if (const int r = make_node(s, e.tag, kSet.base_type, BER_CONSTRUCTED, &node); r != 0) return r;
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
  constexpr const UniversalType& kSequenceOf = universal_row(MK_SEQUENCE_OF);
  constexpr const UniversalType& kSetOf = universal_row(MK_SET_OF);
  const bool sequence = kind(s.module, s.offset) == MK_SEQUENCE_OF;
  Element e;
  if (const int r = open_element(s, c, sequence ? kSequenceOf.tag : kSetOf.tag, &e); r != 0) return r;
  const char* name = text_or_empty(field_name(s));
  if (!e.tag.constructed) return report(357, kProbeOf, {"SET/SEQUENCE OF with primitive encoding", name});
  NodePtr node;
  const int base_type = sequence ? kSequenceOf.base_type : kSetOf.base_type;
  if (const int r = make_node(s, e.tag, base_type, BER_CONSTRUCTED, &node); r != 0) return r;
  // SEQUENCE SIZE (...) OF: a stand-alone size record stands before the element type,
  // and its end word is where that type begins.
  const int32_t size_record = constraint_after_type(s.module, s.offset);
  const int32_t element = size_record >= 0
                              ? word(Step{s.module, size_record, nullptr, nullptr, nullptr}, ConstraintRecord::kEnd)
                              : s.offset + CompositeRecord::kSize;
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

// The element decoded as the CHOICE's alternative of type record `type`:
// kDecoded with the alternative's name (alt_name, or read from the record when
// null) in front, kNoMatch when the next alternative is to be tried, or the
// result that ends the CHOICE.
int Decoder::decode_alternative(const Step& s, int32_t type, const char* alt_name, Cursor& c, NodePtr* out) {
  const int r = decode(Step{s.module, type, nullptr, field_name(s), s.parent}, c, out);
  if (r == kDecoded) {
    if (alt_name == nullptr) alt_name = fast_record_name(s.module, type);
    return prepend_alt_name(out->get(), alt_name) == 0 ? kDecoded : kNoMemory;
  }
  if (r == kNoMatch) return kNoMatch;
  out->reset();
  return passes_through_choice(r) ? r : 8;
}

int Decoder::decode_choice(const Step& s, Cursor& c, NodePtr* out) {
  trace_step("decode_choice");
  const char* name = field_name(s);
  if (s.tag != nullptr) return report(314, kProbeChoice, {text_or_empty(name)});
  // The element's tag when it can be read without a report (low tag number form),
  // to pass over the alternatives it cannot select.  Not while tracing (the trace
  // shows every step) or near the step bound (a step there reports instead).
  const ChoiceAlternatives* known = nullptr;
  Tag next_tag;
  if (c.pos < c.end && !parlane::meta::codec_trace_on() && steps_ + kTagWalkBudget + 16 < kMaxSteps) {
    const unsigned char first = reader_.data()[c.pos];
    if ((first & 0x1F) != 0x1F) {
      std::size_t p = c.pos;
      reader_.read_tag(&p, c.end, &next_tag);
      known = &alternatives(s.module, s.offset);
    }
  }
  if (known != nullptr && known->complete) {
    // The list was read before: the alternatives that the element's tag can select
    // are tried in order, the others passed over.
    for (const Alternative& a : known->list) {
      if (a.tags.known && !a.tags.has(next_tag)) continue;
      if (const int r = decode_alternative(s, a.type, a.name, c, out); r != kNoMatch) return r;
    }
    return kNoMatch;
  }
  int32_t alt = s.offset + CompositeRecord::kSize;
  for (std::size_t index = 0; kind(s.module, alt) == MK_CHOICE_ALTERNATIVE; ++index) {
    const int32_t type = alt + AlternativeRecord::kSize;
    if (known != nullptr && index < known->list.size() && known->list[index].tags.known &&
        !known->list[index].tags.has(next_tag)) {
      const int32_t next = word(Step{s.module, alt, nullptr, nullptr, nullptr}, AlternativeRecord::kNext);
      if (next <= alt || !record_offset_ok(next)) throw MetatableFault{alt};
      alt = next;
      continue;
    }
    if (const int r = decode_alternative(s, type, nullptr, c, out); r != kNoMatch) return r;
    const int32_t next = word(Step{s.module, alt, nullptr, nullptr, nullptr}, AlternativeRecord::kNext);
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
  constexpr const UniversalType& kAny = universal_row(MK_ANY);
  Element e;
  if (const int r = open_element(s, c, -1, &e); r != 0) return r;
  Tag tag;
  tag.tag_class = s.tag != nullptr ? s.tag->tag_class : TAG_UNIVERSAL;
  tag.number = s.tag != nullptr ? s.tag->number : kAny.tag;
  NodePtr node;
  if (const int r = make_node(s, tag, kAny.base_type, BER_CONTENTS_POINTER, &node); r != 0) return r;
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
