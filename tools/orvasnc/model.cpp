// Semantic model of a compilation; see model.h.
// Look-ups walk the IMPORTS of a module and then those of the module it
// imports from, as the run time does for re-exported symbols. Chains are
// bounded (64 steps) so that circular imports or definitions end in a
// message instead of a hang. Object identifiers are evaluated to their BER
// contents octets (X.690 8.19), the form the value records store.
#include "model.h"

#include <algorithm>
#include <climits>
#include <set>

#include "meta_layout.h"

namespace orvasnc {
namespace {

// This bounds import chains, reference chains and CHOICE nesting, so a cycle ends in a message
// after 64 steps.
constexpr int kMaxDepth = 64;

using parlane::meta::layout::UniversalType;
using parlane::meta::layout::universal_type;

// The record kind of the types whose kind alone gives their universal tag and
// keyword (the universal types of the metadata layout), or -1.
int universalKind(Type::Kind k) {
  // Only kinds listed here have a fixed universal tag and keyword. The other kinds get -1, which
  // callers pass to universal_type and treat a null result as "none".
  switch (k) {
    case Type::Kind::Boolean: return MK_BOOLEAN;
    case Type::Kind::Integer: return MK_INTEGER;
    case Type::Kind::BitString: return MK_BIT_STRING;
    case Type::Kind::OctetString: return MK_OCTET_STRING;
    case Type::Kind::Null: return MK_NULL;
    case Type::Kind::ObjectId: return MK_OBJECT_IDENTIFIER;
    case Type::Kind::Real: return MK_REAL;
    case Type::Kind::Enumerated: return MK_ENUMERATED;
    case Type::Kind::Sequence: return MK_SEQUENCE_START;
    case Type::Kind::Set: return MK_SET_START;
    case Type::Kind::SequenceOf: return MK_SEQUENCE_OF;
    case Type::Kind::SetOf: return MK_SET_OF;
    case Type::Kind::Any: return MK_ANY;
    case Type::Kind::AnyDefinedBy:
    case Type::Kind::Choice:
    case Type::Kind::Tagged:
    case Type::Kind::CharString:
    case Type::Kind::Reference:
    case Type::Kind::Selection: return -1;
  }
  // This is reached only for a value outside the enumerators.
  return -1;
}

const char* kindKeyword(Type::Kind k) {
  // Kinds with a universal record take their keyword from the layout table, and the switch covers
  // the rest.
  if (const UniversalType* u = universal_type(universalKind(k))) return u->name;
  switch (k) {
    case Type::Kind::Choice: return "CHOICE";
    case Type::Kind::AnyDefinedBy: return "ANY";
    case Type::Kind::Tagged: return parlane::meta::layout::kUnnamedTagName;
    case Type::Kind::CharString: return "character string";
    case Type::Kind::Reference: return "type reference";
    case Type::Kind::Selection: return "selection type";
    default: return "?";
  }
}

const char* evaluatedName(Evaluated::Kind k) {
  switch (k) {
    case Evaluated::Kind::Integer: return "an INTEGER value";
    case Evaluated::Kind::Boolean: return "a BOOLEAN value";
    case Evaluated::Kind::Null: return "a NULL value";
    case Evaluated::Kind::Octets: return "an 'H string value";
    case Evaluated::Kind::Bits: return "a 'B string value";
    case Evaluated::Kind::Oid: return "an OBJECT IDENTIFIER value";
    case Evaluated::Kind::Chars: return "a character string value";
  }
  return "?";
}

// For example, a BOOLEAN given where an integer is needed reports "'x' is a BOOLEAN value, not an
// INTEGER value".
void requireKind(const Evaluated& e, Evaluated::Kind want, const Value& v) {
  if (e.kind != want)
    fail(v.loc, "'" + v.text + "' is " + evaluatedName(e.kind) + ", not " + evaluatedName(want));
}

// n is returned unchanged, so the check can wrap an expression in place; 2147483648 is rejected.
int64_t checkedInt32(int64_t n, const SourceLoc& loc) {
  if (n < INT32_MIN || n > INT32_MAX) fail(loc, "value " + std::to_string(n) + " does not fit in 32 bits");
  return n;
}

// Well-known first and second arcs of object identifiers (X.208 annexes B-D).
bool wellKnownArc(const std::vector<uint64_t>& arcs, const std::string& name, uint64_t& arc) {
  struct Known {
    int parent;  // -1: first arc
    const char* name;
    uint64_t arc;
  };
  static const Known kKnown[] = {
      {-1, "ccitt", 0}, {-1, "itu-t", 0}, {-1, "iso", 1}, {-1, "joint-iso-ccitt", 2}, {-1, "joint-iso-itu-t", 2},
      {1, "standard", 0}, {1, "registration-authority", 1}, {1, "member-body", 2}, {1, "identified-organization", 3},
      {0, "recommendation", 0}, {0, "question", 1}, {0, "administration", 2}, {0, "network-operator", 3},
  };
  // parent is -1 before any arc, the first arc's value after one arc, and -2 (matching no entry)
  // later. In { iso member-body ... }, "iso" gives 1, and then "member-body" under parent 1 gives
  // 2.
  int parent = arcs.empty() ? -1 : arcs.size() == 1 ? static_cast<int>(arcs[0]) : -2;
  for (const auto& k : kKnown) {
    if (k.parent == parent && name == k.name) {
      arc = k.arc;
      return true;
    }
  }
  return false;
}

// Base-128 groups are written most significant first, with 0x80 set on all but the last. For 840,
// tmp holds 0x48 and 0x06, and the output is 0x86 0x48. The do-while writes a single 0x00 for
// zero, and ten groups cover 64 bits.
void appendBase128(std::vector<uint8_t>& out, uint64_t v) {
  uint8_t tmp[10];
  int n = 0;
  do {
    tmp[n++] = static_cast<uint8_t>(v & 0x7F);
    v >>= 7;
  } while (v != 0);
  while (n > 1) out.push_back(static_cast<uint8_t>(tmp[--n] | 0x80));
  out.push_back(tmp[0]);
}

std::vector<uint8_t> encodeOid(const std::vector<uint64_t>& arcs, const SourceLoc& loc) {
  if (arcs.size() < 2) fail(loc, "an object identifier needs at least two components");
  if (arcs[0] > 2) fail(loc, "the first object identifier component must be 0, 1 or 2");
  if (arcs[0] < 2 && arcs[1] > 39) fail(loc, "the second object identifier component must be below 40 under 0 and 1");
  std::vector<uint8_t> out;
  // The first two arcs share one subidentifier, 40*X+Y. For { 1 2 840 } the octets are 2A 86 48.
  // Under arc 2 the second arc may exceed 39, so { 2 100 } gives 180, encoded as 81 34.
  appendBase128(out, arcs[0] * 40 + arcs[1]);
  for (size_t i = 2; i < arcs.size(); ++i) appendBase128(out, arcs[i]);
  if (out.size() > 255) fail(loc, "object identifier is longer than 255 octets when encoded");
  return out;
}

// X.208: an 'H string of odd length is completed with a zero digit, a 'B
// string with zero bits up to the octet boundary.
Evaluated octetsFromHex(const std::string& digits) {
  // Digits arrive validated and upper-cased by the lexer. "ABC" becomes "ABC0" and then 0xAB 0xC0;
  // an empty string gives no octets.
  Evaluated e;
  e.kind = Evaluated::Kind::Octets;
  std::string hex = digits;
  if (hex.size() % 2) hex += '0';
  for (size_t i = 0; i < hex.size(); i += 2)
    e.octets.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return e;
}

// "101" is padded to "10100000", which gives 0xA0.
Evaluated octetsFromBits(const std::string& digits) {
  Evaluated e;
  e.kind = Evaluated::Kind::Octets;
  std::string bits = digits;
  while (bits.size() % 8) bits += '0';
  for (size_t i = 0; i < bits.size(); i += 8)
    e.octets.push_back(static_cast<uint8_t>(std::stoi(bits.substr(i, 8), nullptr, 2)));
  return e;
}

// Only the class and the number are compared.
bool sameTag(const Tag& a, const Tag& b) { return a.cls == b.cls && a.number == b.number; }

// Describes why two tag sets clash, or returns empty when they do not.
std::string tagClash(const TagSet& a, const TagSet& b) {
  // unknown (a type in a module outside the sources) is tested first, so nothing can be judged and
  // no clash is reported even when the other side is ANY. An untagged ANY may carry any tag, so it
  // clashes with everything else.
  if (a.unknown || b.unknown) return "";
  if (a.any || b.any) return "an untagged ANY";
  for (const Tag& x : a.tags)
    for (const Tag& y : b.tags)
      if (sameTag(x, y)) return "tag " + tagText(x);
  return "";
}

}  // namespace

// ---------------------------------------------------------------- helpers

std::string defaultName(const Type& t) {
  // This gives the label of an unnamed component: the referenced name, the selected alternative,
  // the string keyword, or the kind's keyword such as INTEGER.
  switch (t.kind) {
    case Type::Kind::Reference: return t.refName;
    case Type::Kind::Selection: return t.selected;
    case Type::Kind::CharString: return t.keyword;
    default: return kindKeyword(t.kind);
  }
}

// Only explicit Tagged wrappers are stripped; references are not followed.
const Type& untagged(const Type& t) {
  const Type* p = &t;
  while (p->kind == Type::Kind::Tagged) p = p->inner.get();
  return *p;
}

std::string componentLabel(const Component& c) {
  return c.name.empty() ? defaultName(untagged(*c.type)) : c.name;
}

// Each piece is appended to one text; none is put in front of a temporary.
std::string tagText(const Tag& t) {
  // kClass is indexed by the tag class's numeric value. The class with value 0 prints no keyword,
  // so its tag 5 prints as "[5]".
  static const char* kClass[] = {"", "UNIVERSAL ", "APPLICATION ", "PRIVATE "};
  std::string text = "[";
  text += kClass[static_cast<int>(t.cls)];
  text += std::to_string(t.number);
  text += ']';
  return text;
}

// ---------------------------------------------------------------- indexing

Program::Program(const std::vector<Module>& modules) : modules_(modules) {
  // byName_ and index_ hold pointers to the elements of modules_, so that container must stay
  // unchanged after construction.
  for (const Module& m : modules_) {
    // The first module of a name is kept, and a second one is reported with the first one's
    // location.
    auto [it, fresh] = byName_.emplace(m.name, &m);
    if (!fresh)
      fail(m.loc, "module " + m.name + " is defined twice (also at " + it->second->loc.file + ":" +
                      std::to_string(it->second->loc.line) + ")");
    ModuleIndex& idx = index_[&m];
    for (const Assignment& a : m.assignments) {
      const std::string& name = assignmentName(a);
      if (idx.defs.count(name))
        fail(assignmentLoc(a), "'" + name + "' is defined twice in module " + m.name);
      // defs maps each assignment name to its assignment within one module.
      idx.defs[name] = &a;
    }
  }
}

const Module* Program::findModule(const std::string& name) const {
  auto it = byName_.find(name);
  // A null result means the module is not among the sources.
  return it == byName_.end() ? nullptr : it->second;
}

std::string Program::importSource(const Module& m, const std::string& name) const {
  // The first import group that lists the name gives its module; an empty result means the name is
  // not imported.
  for (const ImportGroup& g : m.imports)
    for (const Symbol& s : g.symbols)
      if (s.name == name) return g.module;
  return "";
}

Program::Found Program::lookup(const Module& m, const std::string& name, const std::string& qualifier) const {
  return lookupDepth(m, name, qualifier, 0);
}

Program::Found Program::lookupDepth(const Module& m, const std::string& name, const std::string& qualifier,
                                    int depth) const {
  // Each hop to another module adds one. For example, A importing X from B, which imports it from
  // C, which defines it, uses depths 0, 1 and 2.
  if (depth > kMaxDepth) fail(m.loc, "the imports of '" + name + "' form a circle");
  Found f;
  // A qualifier equal to the module's own name is treated as no qualifier. A qualified look-up
  // searches the named module as if unqualified, and exports are checked elsewhere.
  if (!qualifier.empty() && qualifier != m.name) {
    const Module* target = findModule(qualifier);
    if (!target) {
      f.status = Found::Status::Unavailable;
      f.missingModule = qualifier;
      return f;
    }
    return lookupDepth(*target, name, "", depth + 1);
  }
  const auto& defs = index_.at(&m).defs;
  // Local definitions are searched before imports.
  if (auto it = defs.find(name); it != defs.end()) {
    f.status = Found::Status::Ok;
    f.module = &m;
    f.def = it->second;
    return f;
  }
  std::string source = importSource(m, name);
  // A name that is neither defined nor imported returns f unchanged, and callers compare the
  // result with NotFound.
  if (source.empty()) return f;
  const Module* target = findModule(source);
  // A source module that is not among the sources gives Unavailable, with its name kept for
  // messages.
  if (!target) {
    f.status = Found::Status::Unavailable;
    f.missingModule = source;
    return f;
  }
  return lookupDepth(*target, name, "", depth + 1);
}

// ---------------------------------------------------------------- types

Program::TypeAt Program::followReferences(const Type& t, const Module& m) const { return follow(t, m, false, 0); }

Program::TypeAt Program::resolveBase(const Type& t, const Module& m) const { return follow(t, m, true, 0); }

// The loop replaces cur step by step. mod always names the module that holds cur, so names inside
// a referenced definition are resolved in that definition's module. An empty TypeAt means a module
// outside the sources was reached.
Program::TypeAt Program::follow(const Type& t, const Module& m, bool throughTags, int depth) const {
  const Type* cur = &t;
  const Module* mod = &m;
  for (;; ++depth) {
    if (depth > kMaxDepth) fail(t.loc, "type '" + defaultName(t) + "' is defined in terms of itself");
    // resolveBase passes through tags to the base type; followReferences stops at the first tag.
    if (cur->kind == Type::Kind::Tagged && throughTags) {
      cur = cur->inner.get();
      continue;
    }
    if (cur->kind == Type::Kind::Reference) {
      Found f = lookup(*mod, cur->refName, cur->refModule);
      if (f.status == Found::Status::Unavailable) return {};
      if (f.status == Found::Status::NotFound) fail(cur->loc, "undefined type '" + cur->refName + "'");
      const auto* ta = std::get_if<TypeAssignment>(f.def);
      if (!ta) fail(cur->loc, "'" + cur->refName + "' is not a type");
      cur = ta->type.get();
      mod = f.module;
      continue;
    }
    if (cur->kind == Type::Kind::Selection) {
      // The selected type is followed through tags to its CHOICE. Alternatives are matched by
      // componentLabel, which checkComponents keeps unique within a CHOICE.
      TypeAt choice = follow(*cur->inner, *mod, true, depth + 1);
      if (!choice.type) return {};
      if (choice.type->kind != Type::Kind::Choice)
        fail(cur->loc, "selection type '" + cur->selected + "' does not select from a CHOICE");
      const Component* alt = nullptr;
      for (const Component& c : choice.type->components)
        if (componentLabel(c) == cur->selected) alt = &c;
      if (!alt) fail(cur->loc, "the CHOICE has no alternative '" + cur->selected + "'");
      cur = alt->type.get();
      mod = choice.module;
      continue;
    }
    return {cur, mod};
  }
}

bool Program::tagIsImplicit(const Type& tagged, const Module& m) const {
  TagMode mode = tagged.tagMode;
  // An unmarked tag follows the module's IMPLICIT TAGS setting.
  if (mode == TagMode::Default) mode = m.implicitTags ? TagMode::Implicit : TagMode::Explicit;
  if (mode != TagMode::Implicit) return false;
  TypeAt inner = followReferences(*tagged.inner, m);
  // An inner type that cannot be resolved (module outside the sources) is assumed able to take an
  // implicit tag.
  if (!inner.type) return true;
  Type::Kind k = inner.type->kind;
  // Implicit tagging of a CHOICE or ANY is an error only when IMPLICIT is written. Under the
  // module default, such a tag quietly becomes explicit and false is returned.
  if (k == Type::Kind::Choice || k == Type::Kind::Any || k == Type::Kind::AnyDefinedBy) {
    if (tagged.tagMode == TagMode::Implicit)
      fail(tagged.loc, "IMPLICIT cannot tag a CHOICE or ANY type (its tag is needed to tell the alternatives apart)");
    return false;
  }
  return true;
}

TagSet Program::tagsOf(const Type& t, const Module& m) const { return tagsOfDepth(t, m, 0); }

TagSet Program::tagsOfDepth(const Type& t, const Module& m, int depth) const {
  // Depth grows only through CHOICE members and references, so this catches an untagged CHOICE
  // that reaches itself.
  if (depth > kMaxDepth) fail(t.loc, "an untagged CHOICE contains itself");
  TagSet s;
  auto universal = [&](int n) {
    s.tags.push_back({TagClass::Universal, n});
    return s;
  };
  switch (t.kind) {
    // Only the outermost tag is counted, because it is the one that distinguishes a tagged type.
    case Type::Kind::Tagged: s.tags.push_back({t.tagClass, t.tagNumber}); return s;
    case Type::Kind::Any:
    case Type::Kind::AnyDefinedBy: s.any = true; return s;
    case Type::Kind::Choice:
      // An untagged CHOICE carries the tags of all its alternatives, and the unknown and any flags
      // spread upward. CHOICE { a [0] X, b [1] Y } gives { [0], [1] }.
      for (const Component& c : t.components) {
        TagSet a = tagsOfDepth(*c.type, m, depth + 1);
        s.unknown |= a.unknown;
        s.any |= a.any;
        s.tags.insert(s.tags.end(), a.tags.begin(), a.tags.end());
      }
      return s;
    case Type::Kind::Reference:
    case Type::Kind::Selection: {
      // References are followed without passing tags, so a referenced tagged type contributes its
      // own tag.
      TypeAt target = followReferences(t, m);
      if (!target.type) {
        s.unknown = true;
        return s;
      }
      return tagsOfDepth(*target.type, *target.module, depth + 1);
    }
    // For a string type the universal tag number is held in the type itself.
    case Type::Kind::CharString: return universal(t.universal);
    default:
      if (const UniversalType* u = universal_type(universalKind(t.kind))) return universal(u->tag);
      return s;
  }
}

// ---------------------------------------------------------------- values

Evaluated Program::evaluateRef(const Value& v, const Module& m) const {
  // The look-up runs from the module where the value is written, and the definition is then
  // evaluated in its own module with its declared type.
  Found f = lookup(m, v.text, v.module);
  if (f.status == Found::Status::NotFound) fail(v.loc, "undefined value '" + v.text + "'");
  if (f.status == Found::Status::Unavailable)
    fail(v.loc, "value '" + v.text + "' comes from module " + f.missingModule +
                    ", which is not among the sources, so it cannot be evaluated here");
  const auto* va = std::get_if<ValueAssignment>(f.def);
  if (!va) fail(v.loc, "'" + v.text + "' is not a value");
  // evaluating_ holds the assignments under evaluation, so a = b with b = a fails here instead of
  // recursing without end.
  if (!evaluating_.insert(va).second) fail(v.loc, "value '" + v.text + "' is defined in terms of itself");
  struct Done {
    std::set<const ValueAssignment*>& set;
    const ValueAssignment* va;
    // The entry is erased on every exit, including when fail throws, so a failed evaluation does
    // not block later ones.
    ~Done() { set.erase(va); }
  } done{evaluating_, va};
  return evaluate(va->value, va->type.get(), *f.module);
}

int64_t Program::evaluateInteger(const Value& v, const Type* base, const Module* baseModule, const Module& m) const {
  if (v.form == Value::Form::Number) return v.number;
  if (v.form != Value::Form::Ref) fail(v.loc, "expected an integer value");
  // An unqualified name is first matched against the named numbers of the base type, resolved in
  // the type's own module. For INTEGER { low(1) } the value low gives 1; only then is it tried as
  // a value reference.
  if (base && baseModule && v.module.empty()) {
    for (const NamedNumber& n : base->named)
      if (n.name == v.text) return evaluateInteger(n.value, nullptr, nullptr, *baseModule);
  }
  Evaluated e = evaluateRef(v, m);
  requireKind(e, Evaluated::Kind::Integer, v);
  return e.integer;
}

Evaluated Program::evaluateOid(const Value& v, const Module& m) const {
  if (v.form == Value::Form::Ref) {
    Evaluated e = evaluateRef(v, m);
    requireKind(e, Evaluated::Kind::Oid, v);
    return e;
  }
  if (v.form != Value::Form::Braced) fail(v.loc, "expected an object identifier value such as { iso org(3) 6 }");
  if (v.commas) fail(v.loc, "object identifier components are separated by blanks, not commas");
  std::vector<uint64_t> arcs;
  for (size_t i = 0; i < v.items.size(); ++i) {
    const BraceItem& item = v.items[i];
    Value ref;
    ref.form = Value::Form::Ref;
    ref.text = item.name;
    ref.loc = item.loc;
    int64_t arc = 0;
    uint64_t known = 0;
    // This handles { Module.value ... } as the first item. A defined OID there becomes the prefix,
    // and an integer becomes the first arc.
    if (i == 0 && item.number && item.number->form == Value::Form::Ref && !item.number->module.empty()) {
      Evaluated prefix = evaluateRef(*item.number, m);  // { Module.value 2 }
      if (prefix.kind == Evaluated::Kind::Oid) {
        arcs = prefix.arcs;
        continue;
      }
      requireKind(prefix, Evaluated::Kind::Integer, *item.number);
      arc = prefix.integer;
    } else if (item.number) {
      // A number form is used as written, so org(3) gives 3 and its name is ignored.
      arc = evaluateInteger(*item.number, nullptr, nullptr, m);
    } else if (i == 0 && lookup(m, item.name).status != Found::Status::NotFound) {
      arcs = evaluateOid(ref, m).arcs;  // { internet 2 }: a defined object identifier as prefix
      continue;
    } else if (wellKnownArc(arcs, item.name, known)) {
      arc = static_cast<int64_t>(known);
    } else if (lookup(m, item.name).status != Found::Status::NotFound) {
      arc = evaluateInteger(ref, nullptr, nullptr, m);
    } else {
      fail(item.loc, "unknown object identifier component '" + item.name + "' (write it as " + item.name + "(number))");
    }
    // Arcs are held to 0 .. 2^32-1 before they are encoded. For example, { iso member-body(2) 840
    // } gives arcs 1, 2, 840 and octets 2A 86 48.
    if (arc < 0 || arc > UINT32_MAX)
      fail(item.loc, "object identifier component " + std::to_string(arc) + " is out of range");
    arcs.push_back(static_cast<uint64_t>(arc));
  }
  Evaluated e;
  e.kind = Evaluated::Kind::Oid;
  e.octets = encodeOid(arcs, v.loc);
  e.arcs = std::move(arcs);
  return e;
}

Evaluated Program::evaluateBits(const Value& v, const Type* base) const {
  Evaluated e;
  e.kind = Evaluated::Kind::Bits;
  if (v.form == Value::Form::BString) {
    e.bits = v.text;
    return e;
  }
  // { name, name, ... } with the named bits of the type
  if (!base) fail(v.loc, "named bits need a BIT STRING type with named bits");
  // Each named bit sets its number's position and the string grows with '0' as needed. With a(0)
  // and c(3), { a, c } gives "1001", and { } gives "".
  for (const BraceItem& item : v.items) {
    if (item.number || item.name.empty()) fail(item.loc, "a BIT STRING value in braces lists named bits only");
    const NamedNumber* found = nullptr;
    for (const NamedNumber& n : base->named)
      if (n.name == item.name) found = &n;
    if (!found) fail(item.loc, "'" + item.name + "' is not a named bit of this BIT STRING");
    // Named bits used in values must be literal numbers; references are not followed here.
    if (found->value.form != Value::Form::Number) fail(found->loc, "named bits must be numbers");
    size_t bit = static_cast<size_t>(found->value.number);
    if (e.bits.size() <= bit) e.bits.resize(bit + 1, '0');
    e.bits[bit] = '1';
  }
  return e;
}

Evaluated Program::evaluate(const Value& v, const Type* type, const Module& m) const {
  if (v.form == Value::Form::Min || v.form == Value::Form::Max) fail(v.loc, "MIN and MAX can only bound a range");
  // References and tags are both passed, so [1] MyInt is checked as the INTEGER it names. Without
  // a known base type the value is judged by its form alone.
  TypeAt base = type ? resolveBase(*type, m) : TypeAt{};
  if (!base.type) return evaluateByForm(v, m);
  const Type* b = base.type;
  auto fromRef = [&](Evaluated::Kind want) {
    Evaluated r = evaluateRef(v, m);
    requireKind(r, want, v);
    return r;
  };
  Evaluated e;
  switch (b->kind) {
    case Type::Kind::Boolean:
      if (v.form == Value::Form::Ref) return fromRef(Evaluated::Kind::Boolean);
      if (v.form != Value::Form::Bool) fail(v.loc, "expected TRUE or FALSE");
      return evaluateByForm(v, m);
    case Type::Kind::Null:
      if (v.form == Value::Form::Ref) return fromRef(Evaluated::Kind::Null);
      if (v.form != Value::Form::Null) fail(v.loc, "expected NULL");
      return evaluateByForm(v, m);
    case Type::Kind::Enumerated:
      // ENUMERATED shares the integer path but accepts only names, which are resolved against its
      // named numbers.
      if (v.form == Value::Form::Number) fail(v.loc, "ENUMERATED values are written by name");
      [[fallthrough]];
    case Type::Kind::Integer:
      e.kind = Evaluated::Kind::Integer;
      e.integer = checkedInt32(evaluateInteger(v, b, base.module, m), v.loc);
      return e;
    case Type::Kind::OctetString:
      if (v.form == Value::Form::Ref) return fromRef(Evaluated::Kind::Octets);
      // Values of an OCTET STRING type become octets, with the padding of octetsFromHex and
      // octetsFromBits.
      if (v.form == Value::Form::HString) return octetsFromHex(v.text);
      if (v.form == Value::Form::BString) return octetsFromBits(v.text);
      fail(v.loc, "expected an 'H or 'B string");
    case Type::Kind::BitString:
      // An 'H value of a BIT STRING is kept as octets, so a referenced value may be of kind Octets
      // or Bits.
      if (v.form == Value::Form::HString) return octetsFromHex(v.text);
      if (v.form == Value::Form::Ref) {
        Evaluated r = evaluateRef(v, m);
        if (r.kind != Evaluated::Kind::Octets) requireKind(r, Evaluated::Kind::Bits, v);
        return r;
      }
      if (v.form != Value::Form::BString && v.form != Value::Form::Braced)
        fail(v.loc, "expected a 'B or 'H string or named bits in braces");
      return evaluateBits(v, b);
    case Type::Kind::ObjectId: return evaluateOid(v, m);
    case Type::Kind::CharString:
      if (v.form == Value::Form::Ref) return fromRef(Evaluated::Kind::Chars);
      if (v.form != Value::Form::CString) fail(v.loc, "expected a character string in double quotes");
      return evaluateByForm(v, m);
    case Type::Kind::Real: fail(v.loc, "REAL values are not supported by the metadata format");
    default: fail(v.loc, std::string("values of ") + kindKeyword(b->kind) + " types are not supported");
  }
}

// Values whose type is not known here (it lies in a module outside the
// sources) are judged by how they are written.
Evaluated Program::evaluateByForm(const Value& v, const Module& m) const {
  // A braced value is taken as an object identifier and a 'B string as bits, because no named bits
  // are known without the type.
  Evaluated e;
  switch (v.form) {
    case Value::Form::Number:
      e.kind = Evaluated::Kind::Integer;
      e.integer = checkedInt32(v.number, v.loc);
      return e;
    case Value::Form::Bool:
      e.kind = Evaluated::Kind::Boolean;
      e.boolean = v.boolean;
      return e;
    case Value::Form::Null: e.kind = Evaluated::Kind::Null; return e;
    case Value::Form::CString:
      e.kind = Evaluated::Kind::Chars;
      e.chars = v.text;
      return e;
    case Value::Form::BString: return evaluateBits(v, nullptr);
    case Value::Form::HString: return octetsFromHex(v.text);
    case Value::Form::Braced: return evaluateOid(v, m);
    case Value::Form::Ref: return evaluateRef(v, m);
    default: fail(v.loc, "MIN and MAX can only bound a range");
  }
}

// ---------------------------------------------------------------- checks

Evaluated Program::tableKey(const TableEntry& e, const Module& m) const {
  Evaluated k;
  // A name(integer) key uses its number directly, and the name plays no part in the key.
  if (!e.keyName.empty()) {
    k.kind = Evaluated::Kind::Integer;
    k.integer = checkedInt32(e.key.number, e.key.loc);
    return k;
  }
  // Any other key is judged by its form. Integers and object identifiers are allowed, so a string
  // or a 'B value is rejected.
  k = evaluateByForm(e.key, m);
  if (k.kind != Evaluated::Kind::Integer && k.kind != Evaluated::Kind::Oid)
    fail(e.loc, "a resolution table key must be an integer, name(integer) or an object identifier");
  return k;
}

void Program::check() const {
  // Modules are checked in source order, and the first error ends the check.
  for (const Module& m : modules_) checkModule(m);
}

void Program::checkModule(const Module& m) const {
  // Imports and exports are checked before the assignments; values are type-checked and then
  // evaluated, which reports errors evaluation finds.
  checkImportsExports(m);
  for (const Assignment& a : m.assignments) {
    if (const auto* t = std::get_if<TypeAssignment>(&a)) {
      checkType(*t->type, m, nullptr);
    } else if (const auto* v = std::get_if<ValueAssignment>(&a)) {
      checkType(*v->type, m, nullptr);
      evaluate(v->value, v->type.get(), m);
    } else {
      checkTable(std::get<TableAssignment>(a), m);
    }
  }
}

void Program::checkImportsExports(const Module& m) const {
  const auto& defs = index_.at(&m).defs;
  std::set<std::string> imported;
  for (const ImportGroup& g : m.imports) {
    if (g.module == m.name) fail(g.loc, "module " + m.name + " imports from itself");
    const Module* target = findModule(g.module);
    for (const Symbol& s : g.symbols) {
      // A name may come from only one import group, which keeps importSource unambiguous.
      if (!imported.insert(s.name).second) fail(s.loc, "'" + s.name + "' is imported twice");
      if (defs.count(s.name)) fail(s.loc, "'" + s.name + "' is both imported and defined in module " + m.name);
      if (!target) continue;  // resolved when the metadata files are loaded
      // This look-up also accepts a symbol that the target module itself imports, so re-exported
      // names pass.
      if (lookup(*target, s.name).status == Found::Status::NotFound)
        fail(s.loc, "module " + g.module + " does not define or import '" + s.name + "'");
      // A module without an EXPORTS clause exports everything. An empty EXPORTS list exports
      // nothing, so every import from that module fails here.
      if (target->exports) {
        const auto& ex = *target->exports;
        if (std::none_of(ex.begin(), ex.end(), [&](const Symbol& e) { return e.name == s.name; }))
          fail(s.loc, "module " + g.module + " does not export '" + s.name + "'");
      }
    }
  }
  // Without EXPORTS there is nothing to check.
  if (!m.exports) return;
  std::set<std::string> exported;
  for (const Symbol& s : *m.exports) {
    if (!exported.insert(s.name).second) fail(s.loc, "'" + s.name + "' is exported twice");
    // A module may export a name it only imports.
    if (!defs.count(s.name) && !imported.count(s.name))
      fail(s.loc, "exported symbol '" + s.name + "' is neither defined nor imported in module " + m.name);
  }
}

void Program::checkType(const Type& t, const Module& m, const Type* enclosing) const {
  switch (t.kind) {
    case Type::Kind::Reference: return checkReference(t, m);
    case Type::Kind::Tagged:
      // The call is made for its error on IMPLICIT over a CHOICE or ANY, and its result is not
      // needed.
      tagIsImplicit(t, m);
      return checkType(*t.inner, m, enclosing);
    case Type::Kind::Sequence:
    case Type::Kind::Set:
      checkComponents(t, m);
      // Only SEQUENCE and SET members receive an enclosing type, and a tag passes it on. An ANY
      // DEFINED BY anywhere else is therefore rejected by checkAnyDefinedBy.
      for (const Component& c : t.components) checkType(*c.type, m, &t);
      return;
    case Type::Kind::Choice:
      checkComponents(t, m);
      for (const Component& c : t.components) checkType(*c.type, m, nullptr);
      return;
    case Type::Kind::SequenceOf:
    case Type::Kind::SetOf: return checkType(*t.inner, m, nullptr);
    case Type::Kind::Integer:
    case Type::Kind::Enumerated:
    case Type::Kind::BitString: return checkNamedNumbers(t, m);
    case Type::Kind::AnyDefinedBy: return checkAnyDefinedBy(t, m, enclosing);
    case Type::Kind::Selection: return checkSelection(t, m);
    default: return;
  }
}

void Program::checkReference(const Type& t, const Module& m) const {
  Found f = lookup(m, t.refName, t.refModule);
  // A reference into a module outside the sources is accepted as it stands.
  if (f.status == Found::Status::Unavailable) return;
  if (f.status == Found::Status::NotFound) {
    // When the qualifier names a known module, the message says that module lacks the name.
    if (!t.refModule.empty() && findModule(t.refModule))
      fail(t.loc, "module " + t.refModule + " does not define '" + t.refName + "'");
    fail(t.loc, "undefined type '" + t.refName + "' (neither defined nor imported in module " + m.name + ")");
  }
  if (!std::holds_alternative<TypeAssignment>(*f.def)) fail(t.loc, "'" + t.refName + "' is not a type");
  // Only a qualified reference to another module is checked against that module's exports here;
  // unqualified imported names are checked with the imports.
  const Module* named = t.refModule.empty() ? nullptr : findModule(t.refModule);
  if (named && named != &m && named->exports) {
    const auto& ex = *named->exports;
    if (std::none_of(ex.begin(), ex.end(), [&](const Symbol& e) { return e.name == t.refName; }))
      fail(t.loc, "module " + t.refModule + " does not export '" + t.refName + "'");
  }
}

void Program::checkComponents(const Type& t, const Module& m) const {
  bool labelsSelect = t.kind != Type::Kind::Sequence;  // CHOICE and SET members are told apart by label
  std::set<std::string> names;
  for (const Component& c : t.components) {
    std::string label = componentLabel(c);
    // In a SEQUENCE unnamed members are skipped, but named ones must still be unique. In a SET or
    // CHOICE the default labels also count, so CHOICE { INTEGER, INTEGER } asks for identifiers.
    if (c.name.empty() && !labelsSelect) continue;
    if (!names.insert(label).second)
      fail(c.loc, "two components are called '" + label + "'" +
                      (c.name.empty() ? "; give them identifiers" : ""));
  }
  checkTagClashes(t, m);
}

void Program::checkTagClashes(const Type& t, const Module& m) const {
  std::vector<TagSet> sets;
  for (const Component& c : t.components) sets.push_back(tagsOf(*c.type, m));
  const char* where = t.kind == Type::Kind::Choice ? "CHOICE" : t.kind == Type::Kind::Set ? "SET" : "SEQUENCE";
  // Every pair is compared with the later member j, which is where the error is reported.
  for (size_t j = 0; j < sets.size(); ++j) {
    for (size_t i = 0; i < j; ++i) {
      if (t.kind == Type::Kind::Sequence) {
        // Only an OPTIONAL or DEFAULT element needs a tag distinct from the
        // elements that may follow it, up to the next mandatory one.
        bool reachable = t.components[i].presence != Component::Presence::Mandatory;
        // For a, b, c with a OPTIONAL, b mandatory and c, the pair a and c is skipped because b
        // always stands between them. If b were OPTIONAL too, a [0] and c [0] would clash.
        for (size_t k = i + 1; k < j && reachable; ++k)
          reachable = t.components[k].presence != Component::Presence::Mandatory;
        if (!reachable) continue;
      }
      std::string why = tagClash(sets[i], sets[j]);
      if (why.empty()) continue;
      const std::string later = componentLabel(t.components[j]), earlier = componentLabel(t.components[i]);
      fail(t.components[j].loc, "'" + later + "' and '" + earlier + "' cannot be told apart in this " + where + " (" +
                                    why + "); give them distinct tags");
    }
  }
}

void Program::checkNamedNumbers(const Type& t, const Module& m) const {
  std::set<std::string> names;
  std::set<int64_t> values;
  for (const NamedNumber& n : t.named) {
    if (!names.insert(n.name).second) fail(n.loc, "'" + n.name + "' is named twice");
    // Values are evaluated without a base type, so one named number cannot refer to a sibling's
    // name. Each value must fit in 32 bits.
    int64_t v = checkedInt32(evaluateInteger(n.value, nullptr, nullptr, m), n.loc);
    if (t.kind == Type::Kind::BitString && v < 0) fail(n.loc, "bit numbers cannot be negative");
    if (!values.insert(v).second) fail(n.loc, "the number " + std::to_string(v) + " is named twice");
  }
}

void Program::checkAnyDefinedBy(const Type& t, const Module& m, const Type* enclosing) const {
  if (!enclosing) fail(t.loc, "ANY DEFINED BY must be a member of a SEQUENCE or SET");
  const Component* member = nullptr;
  size_t memberIndex = 0, selfIndex = 0;
  for (size_t i = 0; i < enclosing->components.size(); ++i) {
    const Component& c = enclosing->components[i];
    // A member whose name matches selects the type; the ANY's own position is found by identity
    // after its tags are stripped.
    if (c.name == t.definedBy) member = &c, memberIndex = i;
    if (&untagged(*c.type) == &t) selfIndex = i;
  }
  if (!member) fail(t.loc, "there is no member '" + t.definedBy + "' to define this ANY");
  // In a SEQUENCE the selecting member must come first, because it is read before the ANY. A SET
  // has no order to check.
  if (enclosing->kind == Type::Kind::Sequence && memberIndex >= selfIndex)
    fail(t.loc, "member '" + t.definedBy + "' must come before the ANY DEFINED BY in the SEQUENCE");
  TypeAt mt = resolveBase(*member->type, m);
  // A member type that cannot be resolved (module outside the sources) passes.
  if (mt.type && mt.type->kind != Type::Kind::Integer && mt.type->kind != Type::Kind::ObjectId)
    fail(t.loc, "member '" + t.definedBy + "' must be an INTEGER or OBJECT IDENTIFIER to select a type");
  Found f = lookup(m, t.tableName, t.tableModule);
  if (f.status == Found::Status::Unavailable) return;
  if (f.status == Found::Status::NotFound) fail(t.loc, "undefined resolution table '" + t.tableName + "'");
  const auto* table = std::get_if<TableAssignment>(f.def);
  if (!table) fail(t.loc, "'" + t.tableName + "' is not a resolution table");
  if (!mt.type || table->entries.empty()) return;
  bool wantOid = mt.type->kind == Type::Kind::ObjectId;
  // Only the first key is tested, because checkTable keeps all keys of a table the same kind.
  bool haveOid = tableKey(table->entries.front(), *f.module).kind == Evaluated::Kind::Oid;
  if (wantOid != haveOid)
    fail(t.loc, "table '" + t.tableName + "' has " + (haveOid ? "object identifier" : "integer") + " keys but member '" +
                    t.definedBy + "' is " + (wantOid ? "an OBJECT IDENTIFIER" : "an INTEGER"));
}

void Program::checkSelection(const Type& t, const Module& m) const {
  // Tags are stripped first, so only a reference, possibly tagged, is accepted.
  if (untagged(*t.inner).kind != Type::Kind::Reference)
    fail(t.loc, "a selection type must name a CHOICE type defined in this module");
  TypeAt choice = resolveBase(*t.inner, m);
  // resolveBase follows the reference through tags to the CHOICE; a module outside the sources
  // also gives an error here.
  if (!choice.type || choice.module != &m)
    fail(t.loc, "a selection type can only select from a CHOICE defined in this module");
  // The result is not used; the call runs the alternative and CHOICE checks inside follow.
  followReferences(t, m);  // reports a missing alternative or a non-CHOICE
}

void Program::checkTable(const TableAssignment& a, const Module& m) const {
  // The keys of one table are all integers or all object identifiers, and few: each
  // is compared with the ones before it.
  std::vector<Evaluated> keys;
  for (const TableEntry& e : a.entries) {
    Evaluated k = tableKey(e, m);
    // The first key fixes the kind for the whole table.
    if (!keys.empty() && keys.front().kind != k.kind)
      fail(e.loc, "a resolution table cannot mix integer and object identifier keys");
    auto sameKey = [&k](const Evaluated& seen) {
      // Object identifier keys are compared by their encoded octets, and integers by value.
      return k.kind == Evaluated::Kind::Oid ? seen.octets == k.octets : seen.integer == k.integer;
    };
    if (std::any_of(keys.begin(), keys.end(), sameKey)) fail(e.loc, "this key appears twice in table '" + a.name + "'");
    keys.push_back(std::move(k));
    Found f = lookup(m, e.typeName, e.typeModule);
    if (f.status == Found::Status::NotFound) fail(e.loc, "undefined type '" + e.typeName + "'");
    // A type in a module outside the sources (Unavailable) is accepted as it stands.
    if (f.status == Found::Status::Ok && !std::holds_alternative<TypeAssignment>(*f.def))
      fail(e.loc, "'" + e.typeName + "' is not a type");
  }
}

}  // namespace orvasnc
