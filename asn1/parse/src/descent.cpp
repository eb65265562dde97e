/*
 * Type-driven descent, first half: the dispatch on record kinds, the records that
 * consume no text (definitions, references, imports, tags, selections), leaf values,
 * CHOICE and ANY DEFINED BY.  A CHOICE makes no node of its own: the alternative's
 * node stands in its place, named after the element that holds the CHOICE, with the
 * alternative names appended to its list (this is the shape the printer writes back
 * as "data (get-request (...))").  Token handling shared by all steps is here too.
 */
#include <cstring>
#include <iterator>

#include "descent.h"

namespace vnparse {

using namespace parlane::meta::layout;

namespace {

// Raises the descent depth for as long as the guard lives, so every return path out of read lowers
// it again. Copying is deleted because a copy would lower the depth a second time.
struct DepthGuard {
  explicit DepthGuard(int& depth) : depth_(depth) { ++depth_; }
  ~DepthGuard() { --depth_; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
  int& depth_;
};

// True only when the record is one of the two definitions that DN_entry recorded for this very
// module, at dn_offset or rdn_offset. A null module never matches, even if DN_entry.module is also
// null.
bool is_dn_definition(const ModuleDef* module, int32_t offset) {
  return module != nullptr && DN_entry.module == module &&
         (offset == DN_entry.dn_offset || offset == DN_entry.rdn_offset);
}

// Name of a CHOICE alternative's type record; an unnamed tag defers to its type.
const char* alternative_name(const ModuleDef* m, int32_t type) {
  // An alternative whose type record is a tag named "IMPLICIT" takes the name of the type after
  // the tag. For example, a tag record at 100 is named by the record at 100 + 24 = 124.
  const int kind = kind_at(m, type);
  if (kind == MK_IMPLICIT_TAG || kind == MK_EXPLICIT_TAG) {
    const char* n = tag_record_name(m, type);
    return n != nullptr ? n : name_at(m, int64_t{type} + TagRecord::kSize);
  }
  return name_at(m, type);
}

// Only an unquoted value of at least two characters that starts with '<' and ends with '>' counts,
// so "<>" qualifies. A quoted value never does.
bool is_ber_text(const Token& t) {
  return t.has_value && !t.quoted && t.value_length >= 2 && t.value[0] == '<' && t.value[t.value_length - 1] == '>';
}

}  // namespace

// Reads the class word at +8 and the number word at +16; the mode byte at +12 is not consulted.
// The result is empty if either word is unreadable, the class lies outside 0..3, or the number is
// negative.
std::optional<TagSpec> tag_of(const ModuleDef* module, int32_t offset) {
  const auto cls = word_at(module, int64_t{offset} + TagRecord::kClass);
  const auto number = word_at(module, int64_t{offset} + TagRecord::kNumber);
  if (!cls || !number || *cls < TAG_CONTEXT || *cls > TAG_PRIVATE || *number < 0) return std::nullopt;
  return TagSpec{*cls, *number};
}

// Maps the placeholder name of an unnamed tag to null, so callers fall back to another name.
const char* tag_record_name(const ModuleDef* module, int32_t offset) {
  const char* n = name_at(module, offset);
  return n != nullptr && std::strcmp(n, kUnnamedTagName) == 0 ? nullptr : n;
}

// ---------------------------------------------------------------- dispatch

// Tag and base type come from the table of universal types, at compile time.
template <int Kind>
Result Descent::read_universal(const Step& s, NodePtr& out) {
  // universal_row throws for a kind without a row, so a wrong Kind stops compilation. MK_INTEGER,
  // for example, gives tag 2 and base type BT_INTEGER.
  constexpr const UniversalType& kType = universal_row(Kind);
  return read_leaf(s, kType.tag, kType.base_type, out);
}

// Every record passes through here, so the guard bounds recursion through chains of references and
// tags. The depth is raised before the test, so the call at depth VN_MAX_DEPTH + 1 fails with 318.
Result Descent::read(const Step& s, NodePtr& out) {
  DepthGuard guard(depth_);
  if (depth_ > VN_MAX_DEPTH) return fail(318, pos_);
  const int kind = kind_at(s.module, s.offset);
  switch (kind) {
    case MK_TYPE_DEFINITION: return read_definition(s, out);
    case MK_IMPLICIT_TAG: return read_implicit_tag(s, out);
    case MK_EXPLICIT_TAG: return read_explicit_tag(s, out);
    case MK_SYMBOL_REFERENCE: return read_reference(s, out);
    case MK_EXTERNAL_SYMBOL: return read_external(s, out);
    case MK_SELECTION: return read_selection(s, out);
    case MK_INTEGER: return read_universal<MK_INTEGER>(s, out);
    case MK_BOOLEAN: return read_universal<MK_BOOLEAN>(s, out);
    case MK_NULL: return read_universal<MK_NULL>(s, out);
    case MK_BIT_STRING: return read_universal<MK_BIT_STRING>(s, out);
    case MK_OCTET_STRING: return read_universal<MK_OCTET_STRING>(s, out);
    case MK_OBJECT_IDENTIFIER: return read_universal<MK_OBJECT_IDENTIFIER>(s, out);
    case MK_REAL: return read_universal<MK_REAL>(s, out);
    case MK_ENUMERATED: return read_universal<MK_ENUMERATED>(s, out);
    case MK_ANY: return read_universal<MK_ANY>(s, out);
    case MK_CHARACTER_STRING: return read_string(s, out);
    case MK_SEQUENCE_START:
    case MK_SET_START: return read_sequence_or_set(s, kind, out);
    case MK_SEQUENCE_OF:
    case MK_SET_OF: return read_collection(s, kind, out);
    case MK_CHOICE_START: return read_choice(s, out);
    case MK_ANY_DEFINED_BY: return read_any_defined_by(s, out);
    // A value definition consumes no text and makes no node; out is left as it was.
    case MK_VALUE_DEFINITION: return Result::kOk;
    // An unknown kind is reported as 306 with the kind's printed name.
    default: return fail(306, pos_, metakind2string(kind));
  }
}

// ---------------------------------------------------------------- records without text

Result Descent::read_definition(const Step& s, NodePtr& out) {
  // The type starts 8 bytes after the definition record. The definition's own name is used only
  // when no outer name was chosen, so an element's name wins over its type's name.
  Step inner = s;
  inner.offset = offset_plus(s.offset, DefinitionRecord::kSize);
  if (inner.expected == nullptr) inner.expected = name_at(s.module, s.offset);
  // The DN flag, once set, rides down through inner steps until a CHOICE or ANY DEFINED BY clears
  // it.
  if (is_dn_definition(s.module, s.offset)) inner.dn = true;
  return read(inner, out);
}

// A tag already pending in s.tag came from an outer IMPLICIT tag and replaces this record's tag.
Result Descent::read_implicit_tag(const Step& s, NodePtr& out) {
  const int32_t tagged = offset_plus(s.offset, TagRecord::kSize);
  const TypeAt form = resolve_form(s.module, tagged);
  // Implicit tagging of a CHOICE is turned into explicit tagging, because a CHOICE has no tag of
  // its own to replace.
  if (form.module != nullptr && kind_at(form.module, form.offset) == MK_CHOICE_START) {
    return read_explicit_tag(s, out);  // a CHOICE cannot lose its own tag
  }
  Step inner = s;
  inner.offset = tagged;
  if (!inner.tag) {
    inner.tag = tag_of(s.module, s.offset);
    if (!inner.tag) return fail(306, pos_, "IMPLICIT TAG");
  }
  if (inner.expected == nullptr) inner.expected = tag_record_name(s.module, s.offset);
  return read(inner, out);
}

// The node is constructed and has base type BT_EXPLICIT_TAG. Its tag is the pending outer tag if
// there is one, otherwise this record's tag.
Result Descent::read_explicit_tag(const Step& s, NodePtr& out) {
  const auto tag = s.tag ? s.tag : tag_of(s.module, s.offset);
  if (!tag) return fail(306, pos_, "EXPLICIT TAG");
  const char* name = s.expected != nullptr ? s.expected : tag_record_name(s.module, s.offset);
  NodePtr node = make_node(s, name, BT_EXPLICIT_TAG, *tag, BER_CONSTRUCTED);
  if (node == nullptr) return Result::kFailed;
  // The inner step carries no tag, so the tagged type keeps its own universal tag. Its alternative
  // chain and skipped count are empty because these stay on the wrapping node; the name, container
  // and DN flag pass through.
  Step inner{s.module, offset_plus(s.offset, TagRecord::kSize), std::nullopt, name, {}, 0, s.container, s.dn};
  NodePtr child;
  const Result r = read(inner, child);
  if (r != Result::kOk) return r;
  // An Ok result with no child, as a value definition gives, cannot fill the tag and is reported
  // as 306.
  if (child == nullptr) return fail(306, pos_, "EXPLICIT TAG");
  ValueNode* tail = nullptr;
  link_child(node.get(), tail, child.release());
  out = std::move(node);
  return Result::kOk;
}

// The target is an offset in the same module. A constraint written after the reference is checked
// against the node the target produced, and a failure is reported at the value's start.
Result Descent::read_reference(const Step& s, NodePtr& out) {
  const auto target = word_at(s.module, int64_t{s.offset} + ReferenceRecord::kTarget);
  if (!target) return fail(306, pos_, "SYMBOL REFERENCE");
  const char* start = pos_;
  Step inner = s;
  inner.offset = *target;
  if (inner.expected == nullptr) inner.expected = name_at(s.module, s.offset);
  const Result r = read(inner, out);
  // When no node is produced, the constraint check is skipped.
  if (r != Result::kOk || out == nullptr) return r;
  if (!check_constraint(out.get(), s.module, constraint_after_type(s.module, s.offset), start)) {
    out.reset();
    return Result::kFailed;
  }
  return Result::kOk;
}

Result Descent::read_external(const Step& s, NodePtr& out) {
  // A failed import lookup is reported as 344 with the symbol's pool name, or an empty name if
  // that cannot be read.
  const TypeAt at = resolve_external(s.module, s.offset);
  if (at.module == nullptr) {
    const auto symbol = word_at(s.module, int64_t{s.offset} + ExternalRecord::kSymbolName);
    const char* name = symbol ? pool_name(s.module, *symbol) : nullptr;
    return fail(344, pos_, name != nullptr ? name : "");
  }
  const char* start = pos_;
  Step inner = s;
  inner.module = at.module;
  inner.offset = at.offset;
  if (inner.expected == nullptr) inner.expected = name_at(s.module, s.offset);
  const Result r = read(inner, out);
  if (r != Result::kOk || out == nullptr) return r;
  // The constraint is looked up in the referencing module at the reference record, not in the
  // module that defines the type.
  if (!check_constraint(out.get(), s.module, constraint_after_type(s.module, s.offset), start)) {
    out.reset();
    return Result::kFailed;
  }
  return Result::kOk;
}

Result Descent::read_selection(const Step& s, NodePtr& out) {
  const auto target = word_at(s.module, int64_t{s.offset} + SelectionRecord::kAlternative);
  if (!target) return fail(306, pos_, "selection type");
  Step inner = s;
  inner.offset = *target;
  if (inner.expected == nullptr) inner.expected = name_at(s.module, s.offset);
  return read(inner, out);
}

// ---------------------------------------------------------------- leaves

// Character strings and times: the record carries the universal tag number, which is
// also the node's base type.
Result Descent::read_string(const Step& s, NodePtr& out) {
  // Only universal numbers 18..27 are accepted; each serves as both the tag and the base type. For
  // example, 19 gives a PrintableString node with universal tag 19.
  const auto n = word_at(s.module, int64_t{s.offset} + StringRecord::kUniversal);
  if (!n || *n < BT_NUMERIC_STRING || *n > BT_GENERAL_STRING) {
    return fail(306, pos_, metakind2string(MK_CHARACTER_STRING));
  }
  return read_leaf(s, *n, *n, out);
}

// A leaf value is a single token. An opening parenthesis in that token is refused with 313, while
// a no-match from open_value goes back to the caller unchanged.
Result Descent::read_leaf(const Step& s, int32_t universal, int base_type, NodePtr& out) {
  const char* name = name_of(s);
  const char* start = pos_;
  Token t;
  const Result r = open_value(name, t);
  if (r != Result::kOk) return r;
  if (t.open_paren) return fail(313, start);
  const TagSpec tag = s.tag ? *s.tag : TagSpec{TAG_UNIVERSAL, universal};
  NodePtr node = make_node(s, name, base_type, tag, 0);
  if (node == nullptr) return Result::kFailed;
  // input_value turns the token's text into the node's value and reports its own errors; node is
  // released on that path.
  if (input_value(context_, node.get(), s.module, s.offset, t.value, t.value_length, t.quoted) != 0) {
    return Result::kFailed;
  }
  if (!check_constraint(node.get(), s.module, constraint_after_type(s.module, s.offset), t.value)) {
    return Result::kFailed;
  }
  out = std::move(node);
  return Result::kOk;
}

// ---------------------------------------------------------------- CHOICE

Result Descent::read_choice(const Step& s, NodePtr& out) {
  // A CHOICE reached with a tag still pending is refused with 314. It needs an opening parenthesis
  // (311) and then a labelled token (316) that names the alternative.
  if (s.tag) return fail(314, pos_);
  const char* name = name_of(s);
  const char* start = pos_;
  Token t;
  Result r = open_value(name, t);
  if (r != Result::kOk) return r;
  if (!t.open_paren) return fail(311, start);
  const char* here = pos_;
  Token a;
  if (!take(a)) return Result::kFailed;
  if (!a.has_label) return fail(316, here);

  // Alternatives are walked through their next words. Each next must lie strictly beyond the
  // current record, otherwise the result is 306, which rules out loops. The walk stops at the
  // first record that is not an alternative.
  int64_t at = int64_t{s.offset} + CompositeRecord::kSize;
  int32_t type = -1;
  while (kind_at(s.module, at) == MK_CHOICE_ALTERNATIVE) {
    const int32_t candidate = offset_plus(at, AlternativeRecord::kSize);
    if (same_name(alternative_name(s.module, candidate), a.label, a.label_length)) {
      type = candidate;
      break;
    }
    const auto next = word_at(s.module, at + AlternativeRecord::kNext);
    if (!next || *next <= at) return fail(306, here, "CHOICE (alternative)");
    at = *next;
  }
  if (type < 0) {
    // Without a match, the walk must have stopped on the end record; an unknown label is then
    // reported as 309 with the label text.
    if (kind_at(s.module, at) != MK_CHOICE_END) return fail(306, here, "CHOICE (end)");
    return fail(309, a.label, std::string_view(a.label, static_cast<std::size_t>(a.label_length)));
  }

  // take consumed the label's whole token. Rewinding to just past the label lets the alternative's
  // type read its value as an unlabelled token.
  pos_ = a.label + a.label_length;  // the alternative's value follows its label
  // The chain entry lives on this frame and links to the outer chain. make_node copies the names
  // out before the read returns.
  const AltChain chosen{alternative_name(s.module, type), s.alts};
  const Step inner{s.module, type, std::nullopt, name, &chosen, s.skipped, s.container, false};
  r = read(inner, out);
  // A no-match here means the label had no value after it, which is reported as 323.
  if (r == Result::kNoMatch) return fail(323, pos_);
  if (r != Result::kOk) return r;
  if (!expect_close()) {
    out.reset();
    return Result::kFailed;
  }
  return Result::kOk;
}

// ---------------------------------------------------------------- ANY DEFINED BY

Result Descent::read_any_defined_by(const Step& s, NodePtr& out) {
  // A "<...>" value is taken as raw BER into an ANY node with universal tag 19, or with the
  // pending tag.
  const char* name = name_of(s);
  const char* start = pos_;
  Token t;
  const Result r = open_value(name, t);
  if (r != Result::kOk) return r;
  if (is_ber_text(t)) {
    constexpr const UniversalType& kAny = universal_row(MK_ANY);
    NodePtr node = make_node(s, name, kAny.base_type, s.tag ? *s.tag : TagSpec{TAG_UNIVERSAL, kAny.tag}, 0);
    if (node == nullptr) return Result::kFailed;
    if (input_straight_ber(context_, node.get(), s.module, s.offset, t.value, t.value_length) != 0) {
      return Result::kFailed;
    }
    out = std::move(node);
    return Result::kOk;
  }
  // Rewinding to start lets the resolved type read the value again, label and all.
  pos_ = start;  // the resolved type reads the value, label and all

  // The key is a sibling element, so a containing SEQUENCE or SET node is required; without one
  // the result is 319.
  if (s.container == nullptr) return fail(319, start, name != nullptr ? name : "");
  const char* member = nullptr;
  ModuleDef* table_module = nullptr;
  int32_t table = -1;
  const int found = any_defined_by_table(s.module, s.offset, &member, &table_module, &table);
  // A nonzero result from the table lookup is itself the error number that gets reported.
  if (found != 0) return fail(found, start, name != nullptr ? name : "");

  const ValueNode* key = nullptr;
  // Only elements already read are searched, so the key member must come before this element.
  // Explicit tag wrappers around the key are stripped through their child.
  for (const ValueNode* c = s.container->child; c != nullptr; c = c->right) {
    if (c->field_name != nullptr && std::strcmp(c->field_name, member) == 0) {
      key = c;
      break;
    }
  }
  while (key != nullptr && key->base_type == BT_EXPLICIT_TAG) key = key->child;
  if (key == nullptr) return fail(322, start, member);

  int32_t type = -1;
  // resolved starts at 322. Any other base type, an ENUMERATED or OID key without a value, or
  // unreadable OID contents therefore fail with 322.
  int resolved = 322;
  if (key->base_type == BT_INTEGER) {
    resolved = type_for_int(table_module, table, static_cast<int32_t>(key->value), &type);
  } else if (key->base_type == BT_ENUMERATED && key->value != 0) {
    resolved = type_for_int(table_module, table, static_cast<const EnumValue*>(VN_POINTER(key))->number, &type);
  } else if (key->base_type == BT_OBJECT_IDENTIFIER && key->value != 0) {
    const auto contents = oid_contents(static_cast<const char*>(VN_POINTER(key)));
    if (contents) {
      resolved = type_for_oi(table_module, table, reinterpret_cast<const unsigned char*>(contents->data()),
                             static_cast<int32_t>(contents->size()), &type);
    }
  }
  if (resolved != 0) return fail(resolved, start, member);
  // The resolved type is read in the table's module, keeping the pending tag and the alternative
  // chain.
  Step inner{table_module, type, s.tag, name, s.alts, s.skipped, s.container, false};
  return read(inner, out);
}

// ---------------------------------------------------------------- tokens

bool Descent::take(Token& t) {
  // pos_ advances even when the token fails. The end of the text is reported as 312; any other
  // tokenizer error is reported as 313.
  const int rc = MIBGetNextLabelValue(&pos_, &t);
  if (rc == 0) return true;
  fail(rc == VN_END_OF_TEXT ? 312 : 313, pos_);
  return false;
}

// Reads from a copy of the position, so pos_ stays put; the raw tokenizer code is returned.
int Descent::peek(Token& t) const {
  const char* p = pos_;
  return MIBGetNextLabelValue(&p, &t);
}

// The token that opens a value, read with the label rule: a label must be `name`.
// A closing parenthesis, an empty position (",,") or another label is no match.
Result Descent::open_value(const char* name, Token& t) {
  // On no match the position is restored, so the caller may treat the element as absent.
  const char* start = pos_;
  if (!take(t)) return Result::kFailed;
  const bool empty = !t.has_label && !t.has_value && !t.parenthesis;
  if (t.close_paren || empty || (t.has_label && !same_name(name, t.label, t.label_length))) {
    pos_ = start;
    return Result::kNoMatch;
  }
  return Result::kOk;
}

// An OPTIONAL or DEFAULT element is absent when the list closes here or the position
// is empty (",," as the printer's short form writes it; the empty position is used up).
bool Descent::absent_here() {
  // A closing parenthesis is left for the caller to consume, while an empty position is used up. A
  // tokenizer error counts as present, so the read that follows reports it.
  Token t;
  const char* p = pos_;
  if (MIBGetNextLabelValue(&p, &t) != 0) return false;
  if (t.close_paren) return true;
  if (t.has_label || t.has_value || t.parenthesis) return false;
  pos_ = p;
  return true;
}

// Consumes one token, which must be ")"; anything else is reported as 310 at the position before
// it.
bool Descent::expect_close() {
  const char* here = pos_;
  Token t;
  if (!take(t)) return false;
  if (t.close_paren) return true;
  fail(310, here);
  return false;
}

// ---------------------------------------------------------------- helpers

const char* Descent::name_of(const Step& s) const {
  return s.expected != nullptr ? s.expected : name_at(s.module, s.offset);
}

// An allocation failure has already been reported by new_node; 7 is sent only as a notification.
NodePtr Descent::make_node(const Step& s, const char* name, int base_type, TagSpec tag, unsigned char flags) {
  NodePtr node(new_node(s.module->name, name, tag.tag_class, tag.number, flags, 0, 0));
  if (node == nullptr) {
    notify(context_, 7, pos_);  // new_node reported it
    return nullptr;
  }
  node->base_type = base_type;
  node->skipped_optionals = s.skipped;
  // The node's list runs outermost first: the chain is read back to front.
  const char* names[VN_MAX_DEPTH + 1];
  // The chain runs innermost first and is copied front to back, then appended back to front. For
  // c→b→a, the names are stored as [c,b,a] and appended a, b, c. A chain longer than the array
  // loses its outermost names.
  std::size_t count = 0;
  for (const AltChain* a = s.alts; a != nullptr && count < std::size(names); a = a->outer) names[count++] = a->name;
  while (count > 0) {
    if (append_alt_name(node.get(), names[--count]) != 0) {
      notify(context_, 7, pos_);
      return nullptr;
    }
  }
  return node;
}

bool Descent::check_constraint(ValueNode* node, ModuleDef* module, int32_t constraint, const char* position) {
  // A negative offset means there is no constraint.
  if (constraint < 0 || check_for_subtypes(node, module, constraint) == 0) return true;
  notify(context_, 354, position);  // check_subtypes reported it with the value
  return false;
}

namespace {

// The probe of a report names the kind of step that found it.
int probe_for(int number) {
  // Numbers not listed here are reported under the structure probe.
  switch (number) {
    case 306: return kProbeMetatable;
    case 312:
    case 313: return kProbeToken;
    case 309:
    case 314:
    case 316: return kProbeChoice;
    case 315:
    case 319:
    case 322: return kProbeAny;
    case 318: return kProbeDepth;
    default: return kProbeStructure;
  }
}

}  // namespace

Result Descent::fail(int number, const char* position) {
  report_at(context_, number, probe_for(number), position);
  return Result::kFailed;
}

Result Descent::fail(int number, const char* position, std::string_view data) {
  while (position != nullptr && vn_is_blank(static_cast<unsigned char>(*position))) ++position;
  report(context_, number, probe_for(number), position, data);
  return Result::kFailed;
}

}  // namespace vnparse
