// Metatable writer; see emitter.h and the record table in README.md.
// Records start on 4-byte boundaries (zero padding between them), except
// the byte-packed value records (kinds 33 to 37), which readers step over
// by their length bytes and which therefore follow the previous entry
// directly. Inside a constraint block the word-sized entries are written
// first and the packed ones last, so that every word-sized entry stays
// aligned; the only words that can be unaligned are those of the type
// record that follows an object identifier key in a resolution table.
// Forward references (a type used before its definition, the member of an
// ANY DEFINED BY, the alternative of a selection type) are patched once the
// whole module is written.
#include "emitter.h"

#include <algorithm>
#include <climits>

namespace orvasnc {

uint32_t StringPool::intern(const std::string& text) {
  auto it = offsets_.find(text);
  if (it != offsets_.end()) return it->second;
  auto at = static_cast<uint32_t>(bytes_.size());
  bytes_.append(text);
  bytes_.push_back('\0');
  offsets_.emplace(text, at);
  return at;
}

namespace {

constexpr uint8_t kRangeLowOpen = 0x01, kRangeLowMin = 0x02, kRangeHighOpen = 0x04, kRangeHighMax = 0x08;

bool isPacked(Evaluated::Kind k) { return k != Evaluated::Kind::Integer && k != Evaluated::Kind::Chars; }

class Emitter {
 public:
  Emitter(const Program& program, const Module& module, StringPool& pool)
      : prog_(program), mod_(module), pool_(pool) {}

  ModuleBlock run() {
    ModuleBlock block;
    block.name = pool_.intern(mod_.name);
    block.attribute = mod_.implicitTags ? 1 : 0;
    for (const ImportGroup& g : mod_.imports)
      for (const Symbol& s : g.symbols) addImport(g.module, s.name);
    for (const Assignment& a : mod_.assignments) emitDefinition(a);
    align();
    applyPatches();
    block.metatable = std::move(mt_);
    block.symbols = sortedSymbols();
    block.imports = imports_;
    block.exports = exportTable();
    return block;
  }

 private:
  // ------------------------------------------------------------ bytes
  void align() {
    while (mt_.size() % 4) mt_.push_back(0);
  }
  size_t here() const { return mt_.size(); }
  size_t record(uint8_t k, size_t size, bool aligned = true) {
    if (aligned) align();
    size_t at = mt_.size();
    mt_.resize(at + size, 0);
    mt_[at] = k;
    return at;
  }
  void word(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) mt_[at + i] = static_cast<uint8_t>(v >> (8 * i));
  }
  void signedWord(size_t at, int64_t v) { word(at, static_cast<uint32_t>(static_cast<int32_t>(v))); }
  void offsetWord(size_t at, size_t offset) { word(at, static_cast<uint32_t>(offset)); }
  void nameWord(size_t at, const std::string& name) { word(at, pool_.intern(name)); }

  // ------------------------------------------------------------ definitions
  void emitDefinition(const Assignment& a) {
    if (const auto* t = std::get_if<TypeAssignment>(&a)) {
      size_t at = record(kind::TypeDefinition, 8);
      nameWord(at + 4, t->name);
      defOffset_[t->name] = at;
      emitType(*t->type, t->name, nullptr);
    } else if (const auto* v = std::get_if<ValueAssignment>(&a)) {
      Evaluated e = prog_.evaluate(v->value, v->type.get(), mod_);
      size_t at = record(kind::ValueDefinition, 12);
      nameWord(at + 4, v->name);
      defOffset_[v->name] = at;
      offsetWord(at + 8, emitValue(e, v->value.loc));
    } else {
      emitTable(std::get<TableAssignment>(a));
    }
  }

  void emitTable(const TableAssignment& a) {
    size_t at = record(kind::ResolutionTable, 12);
    nameWord(at + 4, a.name);
    defOffset_[a.name] = at;
    size_t prevNext = 0;
    for (const TableEntry& e : a.entries) {
      size_t entry = record(kind::ResolutionEntry, 8);
      if (prevNext) offsetWord(prevNext, entry);
      prevNext = entry + 4;
      Evaluated key = prog_.tableKey(e, mod_);
      if (!e.keyName.empty()) {
        size_t k = record(kind::NamedNumber, 12);
        nameWord(k + 4, e.keyName);
        signedWord(k + 8, key.integer);
      } else {
        emitValue(key, e.loc);
      }
      emitReference(e.typeName, e.typeModule, e.typeName, key.kind != Evaluated::Kind::Oid);
    }
    align();
    if (prevNext) offsetWord(prevNext, here());
    offsetWord(at + 8, here());
  }

  // ------------------------------------------------------------ types
  // Writes `t` under the record name `name`; `enclosing` is the SEQUENCE or
  // SET whose member this is (for ANY DEFINED BY). Returns its first record.
  size_t emitType(const Type& t, const std::string& name, const Type* enclosing) {
    size_t at = 0;
    switch (t.kind) {
      case Type::Kind::Tagged: at = emitTagged(t, name, enclosing); break;
      case Type::Kind::Reference: at = emitReference(name, t.refModule, t.refName, true); break;
      case Type::Kind::Boolean: at = emitLeaf(kind::Boolean, name); break;
      case Type::Kind::Null: at = emitLeaf(kind::Null, name); break;
      case Type::Kind::OctetString: at = emitLeaf(kind::OctetString, name); break;
      case Type::Kind::ObjectId: at = emitLeaf(kind::ObjectIdentifier, name); break;
      case Type::Kind::Real: at = emitLeaf(kind::Real, name); break;
      case Type::Kind::Integer: at = emitNamedLeaf(kind::Integer, name, t.named); break;
      case Type::Kind::BitString: at = emitNamedLeaf(kind::BitString, name, t.named); break;
      case Type::Kind::Enumerated: at = emitNamedLeaf(kind::Enumerated, name, t.named); break;
      case Type::Kind::CharString:
        at = record(kind::CharacterString, 12);
        nameWord(at + 4, name);
        word(at + 8, static_cast<uint32_t>(t.universal));
        break;
      case Type::Kind::Sequence: at = emitElements(kind::SequenceStart, t, name); break;
      case Type::Kind::Set: at = emitElements(kind::SetStart, t, name); break;
      case Type::Kind::SequenceOf: at = emitCollection(kind::SequenceOf, t, name); break;
      case Type::Kind::SetOf: at = emitCollection(kind::SetOf, t, name); break;
      case Type::Kind::Choice: at = emitChoice(t, name); break;
      case Type::Kind::Any:
        at = record(kind::Any, 8);
        nameWord(at + 4, name);
        break;
      case Type::Kind::AnyDefinedBy: at = emitAnyDefinedBy(t, name, enclosing); break;
      case Type::Kind::Selection: at = emitSelection(t, name); break;
    }
    typeOffset_[&t] = at;
    if (t.constraint) emitConstraint(*t.constraint, t);
    return at;
  }

  size_t emitTagged(const Type& t, const std::string& name, const Type* enclosing) {
    bool implicit = prog_.tagIsImplicit(t, mod_);
    size_t at = record(implicit ? kind::ImplicitTag : kind::ExplicitTag, 24);
    nameWord(at + 4, name);
    word(at + 8, static_cast<uint32_t>(t.tagClass));
    mt_[at + 12] = implicit ? 2 : 1;
    word(at + 16, static_cast<uint32_t>(t.tagNumber));
    // An unnamed tag is called "IMPLICIT"; the tagged type then keeps its own name.
    emitType(*t.inner, name == defaultName(t) ? defaultName(*t.inner) : name, enclosing);
    return at;
  }

  // Reference to a definition: kind 23 within this module, kind 24 (with an
  // import entry of the same two name offsets) for another module.
  size_t emitReference(const std::string& name, const std::string& qualifier, const std::string& symbol, bool aligned) {
    Program::Found f = prog_.lookup(mod_, symbol, qualifier);
    if (f.status == Program::Found::Status::Ok && f.module == &mod_) {
      size_t at = record(kind::SymbolReference, 12, aligned);
      nameWord(at + 4, name);
      defPatches_.push_back({at + 8, symbol});
      return at;
    }
    std::string source = qualifier.empty() ? prog_.importSource(mod_, symbol) : qualifier;
    addImport(source, symbol);
    size_t at = record(kind::ExternalSymbol, 16, aligned);
    nameWord(at + 4, name);
    nameWord(at + 8, source);
    nameWord(at + 12, symbol);
    return at;
  }

  // BOOLEAN, NULL, OCTET STRING, OBJECT IDENTIFIER, REAL: the third word
  // is where a constraint would stand.
  size_t emitLeaf(uint8_t k, const std::string& name) {
    size_t at = record(k, 12);
    nameWord(at + 4, name);
    offsetWord(at + 8, here());
    return at;
  }

  // INTEGER, BIT STRING and ENUMERATED: named numbers follow the record and
  // the third word points past them.
  size_t emitNamedLeaf(uint8_t k, const std::string& name, const std::vector<NamedNumber>& named) {
    size_t at = record(k, 12);
    nameWord(at + 4, name);
    for (const NamedNumber& n : named) {
      size_t r = record(kind::NamedNumber, 12);
      nameWord(r + 4, n.name);
      signedWord(r + 8, prog_.evaluate(n.value, nullptr, mod_).integer);
    }
    offsetWord(at + 8, here());
    return at;
  }

  size_t emitElements(uint8_t k, const Type& t, const std::string& name) {
    size_t at = record(k, 12);
    nameWord(at + 4, name);
    size_t prevNext = 0;
    for (const Component& c : t.components) {
      bool withDefault = c.presence == Component::Presence::Default;
      uint8_t ek = withDefault ? kind::DefaultElement
                   : c.presence == Component::Presence::Optional ? kind::OptionalElement
                                                                  : kind::MandatoryElement;
      size_t el = record(ek, withDefault ? 12 : 8);
      if (prevNext) offsetWord(prevNext, el);
      prevNext = el + (withDefault ? 8 : 4);
      emitType(*c.type, c.name.empty() ? defaultName(*c.type) : c.name, &t);
      if (withDefault) offsetWord(el + 4, emitValue(prog_.evaluate(*c.defaultValue, c.type.get(), mod_), c.defaultValue->loc));
    }
    size_t end = record(kind::ElementsEnd, 4);
    if (prevNext) offsetWord(prevNext, end);
    offsetWord(at + 8, here());
    return at;
  }

  size_t emitCollection(uint8_t k, const Type& t, const std::string& name) {
    size_t at = record(k, 12);
    nameWord(at + 4, name);
    if (t.sizeOf) {
      // Stand-alone SIZE CONSTRAINT: its word is also where the element type begins.
      size_t s = record(kind::SizeConstraint, 8);
      emitSizeEntries(*t.sizeOf->alternatives.front().size);
      offsetWord(s + 4, here());
    }
    emitType(*t.inner, defaultName(*t.inner), nullptr);
    align();
    offsetWord(at + 8, here());
    return at;
  }

  size_t emitChoice(const Type& t, const std::string& name) {
    size_t at = record(kind::ChoiceStart, 12);
    nameWord(at + 4, name);
    size_t prevNext = 0;
    for (const Component& c : t.components) {
      size_t alt = record(kind::ChoiceAlternative, 8);
      if (prevNext) offsetWord(prevNext, alt);
      prevNext = alt + 4;
      emitType(*c.type, c.name.empty() ? defaultName(*c.type) : c.name, nullptr);
    }
    size_t end = record(kind::ChoiceEnd, 4);
    offsetWord(prevNext, end);
    offsetWord(at + 8, here());
    return at;
  }

  size_t emitAnyDefinedBy(const Type& t, const std::string& name, const Type* enclosing) {
    size_t at = record(kind::AnyDefinedBy, 12);
    nameWord(at + 4, name);
    for (const Component& c : enclosing->components)
      if (c.name == t.definedBy) typePatches_.push_back({at + 8, c.type.get()});
    emitReference(t.tableName, t.tableModule, t.tableName, true);
    return at;
  }

  size_t emitSelection(const Type& t, const std::string& name) {
    size_t at = record(kind::Selection, 16);
    nameWord(at + 4, name);
    Program::TypeAt choice = prog_.resolveBase(*t.inner, mod_);
    for (const Component& c : choice.type->components)
      if (componentLabel(c) == t.selected) typePatches_.push_back({at + 8, c.type.get()});
    offsetWord(at + 12, at + 16);
    return at;
  }

  // ------------------------------------------------------------ constraints
  void emitConstraint(const Constraint& c, const Type& t) {
    Program::TypeAt base = prog_.resolveBase(t, mod_);
    Type::Kind k = base.type ? base.type->kind : Type::Kind::Reference;  // Reference: unknown here
    switch (k) {
      case Type::Kind::Sequence: case Type::Kind::Set: case Type::Kind::Choice:
      case Type::Kind::Any: case Type::Kind::AnyDefinedBy:
        fail(c.loc, "constraints on " + defaultName(*base.type) + " types are not supported");
      case Type::Kind::Real: fail(c.loc, "constraints on REAL types are not supported by the toolkit");
      default: break;
    }
    size_t at = record(kind::Subtype, 8);
    std::vector<const ConstraintElem*> packed;
    for (const ConstraintElem& e : c.alternatives) {
      if (e.kind == ConstraintElem::Kind::Range) {
        if (base.type && k != Type::Kind::Integer && k != Type::Kind::Enumerated)
          fail(e.loc, "a value range applies to INTEGER types only");
        emitRange(e, &t);
      } else if (e.kind == ConstraintElem::Kind::Size) {
        bool sized = k == Type::Kind::BitString || k == Type::Kind::OctetString || k == Type::Kind::CharString ||
                     k == Type::Kind::SequenceOf || k == Type::Kind::SetOf || !base.type;
        if (!sized) fail(e.loc, "a SIZE constraint applies to strings and SEQUENCE OF or SET OF types only");
        size_t s = record(kind::SizeConstraint, 8);
        emitSizeEntries(*e.size);
        offsetWord(s + 4, here());
      } else {
        if (k == Type::Kind::SequenceOf || k == Type::Kind::SetOf)
          fail(e.loc, "single values cannot constrain a SEQUENCE OF or SET OF type");
        Evaluated v = prog_.evaluate(e.value, &t, mod_);
        if (isPacked(v.kind)) packed.push_back(&e);
        else emitValue(v, e.loc);
      }
    }
    for (const ConstraintElem* e : packed) emitValue(prog_.evaluate(e->value, &t, mod_), e->loc);
    offsetWord(at + 4, here());
  }

  void emitSizeEntries(const Constraint& c) {
    for (const ConstraintElem& e : c.alternatives) {
      if (e.kind == ConstraintElem::Kind::Size) fail(e.loc, "SIZE cannot be nested");
      if (e.kind == ConstraintElem::Kind::Range) {
        emitRange(e, nullptr);
        continue;
      }
      Evaluated v = prog_.evaluate(e.value, nullptr, mod_);
      if (v.kind != Evaluated::Kind::Integer || v.integer < 0) fail(e.loc, "a size must be a number of 0 or more");
      emitValue(v, e.loc);
    }
  }

  // A VALUE RANGE; `t` null for a range of sizes.
  void emitRange(const ConstraintElem& e, const Type* t) {
    uint8_t flags = (e.lowOpen ? kRangeLowOpen : 0) | (e.highOpen ? kRangeHighOpen : 0);
    int64_t low = INT32_MIN, high = INT32_MAX;
    if (e.low.form == Value::Form::Max || e.high.form == Value::Form::Min)
      fail(e.loc, "a range runs from MIN or a value to a value or MAX");
    if (e.low.form == Value::Form::Min) flags |= kRangeLowMin;
    else low = boundOf(e.low, t);
    if (e.high.form == Value::Form::Max) flags |= kRangeHighMax;
    else high = boundOf(e.high, t);
    int64_t first = low + (e.lowOpen ? 1 : 0), last = high - (e.highOpen ? 1 : 0);
    if (first > last) fail(e.loc, "this range contains no value");
    if (!t && e.low.form != Value::Form::Min && low < 0) fail(e.loc, "a size must be a number of 0 or more");
    size_t at = record(kind::ValueRange, 12);
    mt_[at + 1] = flags;
    signedWord(at + 4, low);
    signedWord(at + 8, high);
  }

  int64_t boundOf(const Value& v, const Type* t) {
    Evaluated e = prog_.evaluate(v, t, mod_);
    if (e.kind != Evaluated::Kind::Integer) fail(v.loc, "a range bound must be an integer");
    return e.integer;
  }

  // ------------------------------------------------------------ values
  size_t emitValue(const Evaluated& v, const SourceLoc& loc) {
    switch (v.kind) {
      case Evaluated::Kind::Integer: {
        size_t at = record(kind::NumberValue, 8);
        signedWord(at + 4, v.integer);
        return at;
      }
      case Evaluated::Kind::Boolean: {
        size_t at = record(kind::BooleanValue, 2, false);
        mt_[at + 1] = v.boolean ? 1 : 0;
        return at;
      }
      case Evaluated::Kind::Null: return record(kind::NullValue, 1, false);
      case Evaluated::Kind::Oid: return emitPacked(kind::OidValue, v.octets, -1, loc);
      case Evaluated::Kind::Octets: return emitPacked(kind::HexValue, v.octets, 0, loc);
      case Evaluated::Kind::Bits: {
        std::vector<uint8_t> octets((v.bits.size() + 7) / 8, 0);
        for (size_t i = 0; i < v.bits.size(); ++i)
          if (v.bits[i] == '1') octets[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
        return emitPacked(kind::BitsValue, octets, static_cast<int>(octets.size() * 8 - v.bits.size()), loc);
      }
      case Evaluated::Kind::Chars: {
        if (v.chars.size() > 255) fail(loc, "character string values are limited to 255 characters");
        if (v.chars.find('\0') != std::string::npos) fail(loc, "character string values cannot hold NUL");
        size_t at = record(kind::CharsValue, 8);
        mt_[at + 1] = static_cast<uint8_t>(v.chars.size());
        nameWord(at + 4, v.chars);
        return at;
      }
    }
    return 0;
  }

  // Byte-packed record: kind, length, [unused bits,] octets. `unused` < 0: none.
  size_t emitPacked(uint8_t k, const std::vector<uint8_t>& octets, int unused, const SourceLoc& loc) {
    if (octets.size() > 255) fail(loc, "values are limited to 255 octets");
    size_t head = unused < 0 ? 2 : 3;
    size_t at = record(k, head + octets.size(), false);
    mt_[at + 1] = static_cast<uint8_t>(octets.size());
    if (unused >= 0) mt_[at + 2] = static_cast<uint8_t>(unused);
    std::copy(octets.begin(), octets.end(), mt_.begin() + static_cast<std::ptrdiff_t>(at + head));
    return at;
  }

  // ------------------------------------------------------------ tables
  void addImport(const std::string& module, const std::string& symbol) {
    std::array<uint32_t, 2> e = {pool_.intern(module), pool_.intern(symbol)};
    if (std::find(imports_.begin(), imports_.end(), e) == imports_.end()) imports_.push_back(e);
  }

  void applyPatches() {
    for (const auto& [at, name] : defPatches_) offsetWord(at, defOffset_.at(name));
    for (const auto& [at, type] : typePatches_) offsetWord(at, typeOffset_.at(type));
  }

  // The symbol index in strcmp order of the names: std::map orders its keys
  // with std::string::compare, which compares bytes as unsigned char too.
  std::vector<uint32_t> sortedSymbols() const {
    std::vector<uint32_t> out;
    for (const auto& [name, at] : defOffset_) out.push_back(static_cast<uint32_t>(at));
    return out;
  }

  std::vector<std::array<uint32_t, 2>> exportTable() {
    std::vector<std::array<uint32_t, 2>> out;
    auto add = [&](const std::string& name) {
      if (auto it = defOffset_.find(name); it != defOffset_.end())
        out.push_back({pool_.intern(name), static_cast<uint32_t>(it->second)});
    };
    if (mod_.exports) {
      for (const Symbol& s : *mod_.exports) add(s.name);  // re-exported imports have no local record
    } else {
      for (const Assignment& a : mod_.assignments) add(assignmentName(a));
    }
    return out;
  }

  const Program& prog_;
  const Module& mod_;
  StringPool& pool_;
  std::vector<uint8_t> mt_;
  std::map<std::string, size_t> defOffset_;
  std::map<const Type*, size_t> typeOffset_;
  std::vector<std::pair<size_t, std::string>> defPatches_;
  std::vector<std::pair<size_t, const Type*>> typePatches_;
  std::vector<std::array<uint32_t, 2>> imports_;
};

}  // namespace

ModuleBlock emitModule(const Program& program, const Module& module, StringPool& pool) {
  return Emitter(program, module, pool).run();
}

}  // namespace orvasnc
