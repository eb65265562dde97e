/*
 * Type-driven descent, second half: the constructed types.  SEQUENCE reads its
 * elements in order (an OPTIONAL or DEFAULT element is absent when a label names a
 * later one, the list closes, or the position is empty); SET takes labelled members in
 * any order and counts its mandatory ones at the end; SEQUENCE OF and SET OF read
 * elements until the list closes.  "<hex>" in place of "(" gives the contents octets
 * of the whole value.  A distinguished-name type also takes the short string form,
 * converted by dnparse and read from the converted text.
 */
#include <cstdlib>
#include <cstring>

#include "descent.h"
#include "dn_string.h"

namespace vnparse {

using namespace parlane::meta::layout;

namespace {

// One element record of a SEQUENCE or SET.
struct Element {
  int kind = 0;       // 15 mandatory, 16 optional, 17 default
  int32_t type = -1;  // the element's type record
  int64_t next = -1;  // the next element record
};

// The element record at `at`, or nullopt when it is malformed (or the end record).
std::optional<Element> element_at(const ModuleDef* m, int64_t at) {
  const int kind = kind_at(m, at);
  const bool with_default = kind == MK_DEFAULT_ELEMENT;
  if (kind != MK_MANDATORY_ELEMENT && kind != MK_OPTIONAL_ELEMENT && !with_default) return std::nullopt;
  const auto next = word_at(m, at + (with_default ? DefaultElementRecord::kNext : ElementRecord::kNext));
  if (!next || *next <= at) return std::nullopt;
  return Element{kind, offset_plus(at, with_default ? DefaultElementRecord::kSize : ElementRecord::kSize), *next};
}

// Every element of the SEQUENCE or SET at `offset`; nullopt for a malformed list.
std::optional<std::vector<Element>> elements_of(const ModuleDef* m, int32_t offset) {
  std::vector<Element> list;
  int64_t at = int64_t{offset} + CompositeRecord::kSize;
  while (kind_at(m, at) != MK_ELEMENTS_END) {
    const auto e = element_at(m, at);
    if (!e) return std::nullopt;
    list.push_back(*e);
    at = e->next;
  }
  return list;
}

// "Type: member" for the report of a missing element.
std::string missing_text(const ValueNode* node, const ModuleDef* m, int32_t type) {
  const char* member = name_at(m, type);
  return std::string(node->field_name != nullptr ? node->field_name : "") + ": " + (member != nullptr ? member : "");
}

bool same_member(const ValueNode* a, const ValueNode* b) {
  auto eq = [](const char* x, const char* y) { return x == y || (x != nullptr && y != nullptr && std::strcmp(x, y) == 0); };
  return eq(a->module_name, b->module_name) && eq(a->field_name, b->field_name);
}

bool is_ber_text(const Token& t) {
  return t.has_value && !t.quoted && t.value_length >= 2 && t.value[0] == '<' && t.value[t.value_length - 1] == '>';
}

struct FreeText {
  void operator()(char* p) const { std::free(p); }
};

// Restores the text position and the error-position frame when a nested text (a
// converted distinguished name) has been read.
class NestedText {
 public:
  NestedText(const char*& pos, const char* nested, const char* report_at)
      : pos_(pos), saved_pos_(pos), saved_frame_(text_frame()) {
    TextFrame f = saved_frame_;
    f.fallback = caller_position(report_at);
    set_text_frame(f);
    pos_ = nested;
  }
  ~NestedText() {
    pos_ = saved_pos_;
    set_text_frame(saved_frame_);
  }
  NestedText(const NestedText&) = delete;
  NestedText& operator=(const NestedText&) = delete;

 private:
  const char*& pos_;
  const char* saved_pos_;
  TextFrame saved_frame_;
};

}  // namespace

// ---------------------------------------------------------------- SEQUENCE and SET

Result Descent::read_sequence_or_set(const Step& s, int kind, NodePtr& out) {
  constexpr const UniversalType& kSet = universal_row(MK_SET_START);
  constexpr const UniversalType& kSequence = universal_row(MK_SEQUENCE_START);
  const bool is_set = kind == MK_SET_START;
  const char* name = name_of(s);
  const char* start = pos_;
  Token t;
  const Result r = open_value(name, t);
  if (r != Result::kOk) return r;
  const TagSpec tag = s.tag ? *s.tag : TagSpec{TAG_UNIVERSAL, is_set ? kSet.tag : kSequence.tag};
  if (!t.open_paren) {
    if (is_ber_text(t)) return read_encoded(s, name, tag, t, out);
    return fail(311, start);
  }
  NodePtr node = make_node(s, name, is_set ? kSet.base_type : kSequence.base_type, tag, BER_CONSTRUCTED);
  if (node == nullptr) return Result::kFailed;
  const Result body = is_set ? read_members(s, node.get()) : read_elements(s, node.get());
  if (body != Result::kOk) return body;
  out = std::move(node);
  return Result::kOk;
}

Result Descent::read_elements(const Step& s, ValueNode* node) {
  ValueNode* tail = nullptr;
  int32_t skipped = 0;
  int64_t at = int64_t{s.offset} + CompositeRecord::kSize;
  while (kind_at(s.module, at) != MK_ELEMENTS_END) {
    const auto e = element_at(s.module, at);
    if (!e) return fail(306, pos_, "SEQUENCE element");
    at = e->next;
    const bool optional = e->kind != MK_MANDATORY_ELEMENT;
    if (optional && absent_here()) {
      ++skipped;
      continue;
    }
    const char* here = pos_;
    Step es{s.module, e->type, std::nullopt, nullptr, {}, skipped, node, false};
    NodePtr child;
    const Result r = read(es, child);
    if (r == Result::kFailed) return r;
    if (r == Result::kNoMatch) {
      if (!optional) return fail(317, here, missing_text(node, s.module, e->type));
      ++skipped;
      continue;
    }
    if (child == nullptr) continue;
    if (optional) child->flags |= BER_OPTIONAL;
    link_child(node, tail, child.release());
    skipped = 0;
  }
  return expect_close() ? Result::kOk : Result::kFailed;
}

Result Descent::read_members(const Step& s, ValueNode* node) {
  const auto members = elements_of(s.module, s.offset);
  if (!members) return fail(306, pos_, "SET element");
  int mandatory_total = 0;
  for (const Element& e : *members) mandatory_total += e.kind == MK_MANDATORY_ELEMENT ? 1 : 0;
  int mandatory_read = 0;
  ValueNode* tail = nullptr;
  for (;;) {
    const char* here = pos_;
    Token t;
    if (peek(t) != 0) {
      take(t);  // reports what the tokenizer found
      return Result::kFailed;
    }
    if (t.close_paren) {
      take(t);
      break;
    }
    if (!t.has_label) return fail(316, here);
    NodePtr child;
    const Element* matched = nullptr;
    for (const Element& e : *members) {
      pos_ = here;
      Step es{s.module, e.type, std::nullopt, nullptr, {}, 0, node, false};
      const Result r = read(es, child);
      if (r == Result::kFailed) return r;
      if (r == Result::kOk) {
        matched = &e;
        break;
      }
    }
    if (matched == nullptr) {
      pos_ = here;
      return fail(308, here, std::string_view(t.label, static_cast<std::size_t>(t.label_length)));
    }
    if (child == nullptr) continue;
    for (const ValueNode* c = node->child; c != nullptr; c = c->right) {
      if (same_member(c, child.get())) return fail(341, here, child->field_name ? child->field_name : "");
    }
    if (matched->kind != MK_MANDATORY_ELEMENT) child->flags |= BER_OPTIONAL;
    if (matched->kind == MK_MANDATORY_ELEMENT) ++mandatory_read;
    link_child(node, tail, child.release());
  }
  if (mandatory_read < mandatory_total) {
    return fail(317, pos_, std::string(node->module_name ? node->module_name : "") + "." +
                               (node->field_name ? node->field_name : ""));
  }
  return Result::kOk;
}

// ---------------------------------------------------------------- SEQUENCE OF and SET OF

Result Descent::read_collection(const Step& s, int kind, NodePtr& out) {
  constexpr const UniversalType& kSetOf = universal_row(MK_SET_OF);
  constexpr const UniversalType& kSequenceOf = universal_row(MK_SEQUENCE_OF);
  const bool is_set = kind == MK_SET_OF;
  const char* name = name_of(s);
  const char* start = pos_;
  Token t;
  const Result r = open_value(name, t);
  if (r != Result::kOk) return r;
  const TagSpec tag = s.tag ? *s.tag : TagSpec{TAG_UNIVERSAL, is_set ? kSetOf.tag : kSequenceOf.tag};
  if (!t.open_paren) {
    if (is_ber_text(t)) return read_encoded(s, name, tag, t, out);
    if (s.dn) return read_dn_collection(s, kind, t, out);
    return fail(311, start);
  }
  NodePtr node = make_node(s, name, is_set ? kSetOf.base_type : kSequenceOf.base_type, tag, BER_CONSTRUCTED);
  if (node == nullptr) return Result::kFailed;
  int64_t element = int64_t{s.offset} + CompositeRecord::kSize;
  if (kind_at(s.module, element) == MK_SIZE_CONSTRAINT) {
    node->ref_module = s.module;
    node->ref_offset = static_cast<int32_t>(element);
    node->flags |= BER_SUBTYPE;
    // A lone SIZE CONSTRAINT: the element type begins at its end.
    const auto begins = word_at(s.module, element + ConstraintRecord::kEnd);
    if (!begins || *begins <= element) return fail(306, pos_, "SIZE CONSTRAINT");
    element = *begins;
  }
  const Result body = read_list(s, node.get(), static_cast<int32_t>(element));
  if (body != Result::kOk) return body;
  if ((node->flags & BER_SUBTYPE) != 0 && check_subtypes(node.get()) != 0) {
    notify(context_, 354, start);
    return Result::kFailed;
  }
  out = std::move(node);
  return Result::kOk;
}

Result Descent::read_list(const Step& s, ValueNode* node, int32_t element) {
  ValueNode* tail = nullptr;
  for (;;) {
    const char* here = pos_;
    Token t;
    if (peek(t) != 0) {
      take(t);  // reports what the tokenizer found
      return Result::kFailed;
    }
    if (t.close_paren) {
      take(t);
      return Result::kOk;
    }
    Step es{s.module, element, std::nullopt, nullptr, {}, 0, node, false};
    NodePtr child;
    const Result r = read(es, child);
    if (r == Result::kFailed) return r;
    if (r == Result::kNoMatch) return fail(308, here);
    if (child == nullptr) continue;
    child->flags |= BER_MULTIPLE | BER_OPTIONAL;
    link_child(node, tail, child.release());
  }
}

// The short form "cn=router;o=lab" of a distinguished name: converted into value
// notation and read from there as the SEQUENCE OF it stands for.
Result Descent::read_dn_collection(const Step& s, int kind, const Token& token, NodePtr& out) {
  char* converted = nullptr;
  if (dnparse(&token, context_, &converted) != 0 || converted == nullptr) {
    std::free(converted);
    return fail(320, token.value != nullptr ? token.value : pos_,
                std::string_view(token.value != nullptr ? token.value : "", static_cast<std::size_t>(token.value_length)));
  }
  std::unique_ptr<char, FreeText> owned(converted);
  NestedText nested(pos_, owned.get(), token.value);
  Step inner = s;
  inner.dn = false;
  const Result r = read_collection(inner, kind, out);
  if (r != Result::kOk) return r == Result::kNoMatch ? fail(320, pos_) : r;
  Token rest;
  if (peek(rest) != VN_END_OF_TEXT) {
    out.reset();
    return fail(320, pos_);
  }
  return Result::kOk;
}

// "<hex>" in place of a constructed value: its contents octets, under the type's tag.
Result Descent::read_encoded(const Step& s, const char* name, TagSpec tag, const Token& t, NodePtr& out) {
  NodePtr node = make_node(s, name, BT_ENCODED, tag, BER_CONSTRUCTED);
  if (node == nullptr) return Result::kFailed;
  if (input_straight_ber(context_, node.get(), s.module, s.offset, t.value, t.value_length) != 0) {
    return Result::kFailed;
  }
  out = std::move(node);
  return Result::kOk;
}

}  // namespace vnparse
