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

#include "meta_layout.h"

namespace orvasnc {

using namespace parlane::meta::layout;

// Each distinct string is stored once, followed by a NUL byte, and its offset is where its first
// byte sits; e.g. interning "A", "BC", then "A" into an empty pool returns 0, 2, 0 and leaves the
// bytes "A\0BC\0".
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

// Every kind except Integer and Chars is written by emitValue as an unaligned byte-packed record;
// emitConstraint uses this to hold such values back until the word-sized entries are written.
bool isPacked(Evaluated::Kind k) { return k != Evaluated::Kind::Integer && k != Evaluated::Kind::Chars; }

// Writes one module's metatable into mt_. Along the way it records where each definition and each
// type node starts, and it queues the words that point forward. run() moves the bytes out, so one
// Emitter serves one run.
class Emitter {
 public:
  Emitter(const Program& program, const Module& module, StringPool& pool)
      : prog_(program), mod_(module), pool_(pool) {}

  ModuleBlock run() {
    ModuleBlock block;
    block.name = pool_.intern(mod_.name);
    block.attribute = mod_.implicitTags ? kAttributeImplicitTags : 0;
    // Imports from the IMPORTS clauses enter the import table first, in the order written; imports
    // found later through references are appended only if new.
    for (const ImportGroup& g : mod_.imports)
      for (const Symbol& s : g.symbols) addImport(g.module, s.name);
    for (const Assignment& a : mod_.assignments) emitDefinition(a);
    // Padding comes before the patches and the hand-over, so the metatable length is a multiple of
    // kRecordAlignment and every definition and type offset is known when the patches are applied.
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
    while (mt_.size() % kRecordAlignment) mt_.push_back(0);
  }
  size_t here() const { return mt_.size(); }
  // Places a zeroed record whose first byte is its kind and returns its offset; `aligned` false
  // lets a packed value record follow the previous bytes directly.
  size_t record(uint8_t k, size_t size, bool aligned = true) {
    if (aligned) align();
    size_t at = mt_.size();
    mt_.resize(at + size, 0);
    mt_[at] = k;
    return at;
  }
  void word(size_t at, uint32_t v) {
    for (int i = 0; i < kWordSize; ++i) mt_[at + i] = static_cast<uint8_t>(v >> (8 * i));
  }
  // Narrows to 32 bits and stores the two's complement form, so -1 becomes FF FF FF FF.
  void signedWord(size_t at, int64_t v) { word(at, static_cast<uint32_t>(static_cast<int32_t>(v))); }
  void offsetWord(size_t at, size_t offset) { word(at, static_cast<uint32_t>(offset)); }
  void nameWord(size_t at, const std::string& name) { word(at, pool_.intern(name)); }

  // ------------------------------------------------------------ definitions
  void emitDefinition(const Assignment& a) {
    if (const auto* t = std::get_if<TypeAssignment>(&a)) {
      size_t at = record(MK_TYPE_DEFINITION, DefinitionRecord::kSize);
      nameWord(at + RecordHead::kName, t->name);
      // defOffset_ keeps the definition record's offset, which feeds the symbol index, the export
      // table and the local reference patches; the type's records follow directly.
      defOffset_[t->name] = at;
      emitType(*t->type, t->name, nullptr);
    } else if (const auto* v = std::get_if<ValueAssignment>(&a)) {
      Evaluated e = prog_.evaluate(v->value, v->type.get(), mod_);
      size_t at = record(MK_VALUE_DEFINITION, ValueDefinitionRecord::kSize);
      nameWord(at + RecordHead::kName, v->name);
      defOffset_[v->name] = at;
      // The value's records come after the definition record, and its value word points to them.
      offsetWord(at + ValueDefinitionRecord::kValue, emitValue(e, v->value.loc));
    } else {
      emitTable(std::get<TableAssignment>(a));
    }
  }

  void emitTable(const TableAssignment& a) {
    size_t at = record(MK_RESOLUTION_TABLE, TableRecord::kSize);
    nameWord(at + RecordHead::kName, a.name);
    defOffset_[a.name] = at;
    size_t prevNext = 0;
    for (const TableEntry& e : a.entries) {
      size_t entry = record(MK_RESOLUTION_ENTRY, EntryRecord::kSize);
      // Entries form a chain: each entry's next word is filled in once the following entry exists;
      // the last entry's next word points to the aligned end. E.g. entries at 16 and 40 give
      // next(16) = 40 and next(40) = the table end.
      if (prevNext) offsetWord(prevNext, entry);
      prevNext = entry + EntryRecord::kNext;
      Evaluated key = prog_.tableKey(e, mod_);
      // A key written as "name(number)" becomes a named-number record carrying the evaluated
      // number; any other key becomes a value record.
      if (!e.keyName.empty()) {
        size_t k = record(MK_NAMED_NUMBER, NamedNumberRecord::kSize);
        nameWord(k + RecordHead::kName, e.keyName);
        signedWord(k + NamedNumberRecord::kNumber, key.integer);
      } else {
        emitValue(key, e.loc);
      }
      // The reference record takes the name of the type it points to.
      emitReference(e.typeName, e.typeModule, e.typeName, key.kind != Evaluated::Kind::Oid);
    }
    align();
    if (prevNext) offsetWord(prevNext, here());
    offsetWord(at + TableRecord::kEnd, here());
  }

  // ------------------------------------------------------------ types
  // Writes `t` under the record name `name`; `enclosing` is the SEQUENCE or
  // SET whose member this is (for ANY DEFINED BY). Returns its first record.
  size_t emitType(const Type& t, const std::string& name, const Type* enclosing) {
    size_t at = 0;
    switch (t.kind) {
      case Type::Kind::Tagged: at = emitTagged(t, name, enclosing); break;
      case Type::Kind::Reference: at = emitReference(name, t.refModule, t.refName, true); break;
      case Type::Kind::Boolean: at = emitLeaf(MK_BOOLEAN, name); break;
      case Type::Kind::Null: at = emitLeaf(MK_NULL, name); break;
      case Type::Kind::OctetString: at = emitLeaf(MK_OCTET_STRING, name); break;
      case Type::Kind::ObjectId: at = emitLeaf(MK_OBJECT_IDENTIFIER, name); break;
      case Type::Kind::Real: at = emitLeaf(MK_REAL, name); break;
      case Type::Kind::Integer: at = emitNamedLeaf(MK_INTEGER, name, t.named); break;
      case Type::Kind::BitString: at = emitNamedLeaf(MK_BIT_STRING, name, t.named); break;
      case Type::Kind::Enumerated: at = emitNamedLeaf(MK_ENUMERATED, name, t.named); break;
      case Type::Kind::CharString:
        at = record(MK_CHARACTER_STRING, StringRecord::kSize);
        nameWord(at + RecordHead::kName, name);
        word(at + StringRecord::kUniversal, static_cast<uint32_t>(t.universal));
        break;
      case Type::Kind::Sequence: at = emitElements(MK_SEQUENCE_START, t, name); break;
      case Type::Kind::Set: at = emitElements(MK_SET_START, t, name); break;
      case Type::Kind::SequenceOf: at = emitCollection(MK_SEQUENCE_OF, t, name); break;
      case Type::Kind::SetOf: at = emitCollection(MK_SET_OF, t, name); break;
      case Type::Kind::Choice: at = emitChoice(t, name); break;
      case Type::Kind::Any:
        at = record(MK_ANY, AnyRecord::kSize);
        nameWord(at + RecordHead::kName, name);
        break;
      case Type::Kind::AnyDefinedBy: at = emitAnyDefinedBy(t, name, enclosing); break;
      case Type::Kind::Selection: at = emitSelection(t, name); break;
    }
    // Keyed by node address, so selection and ANY DEFINED BY patches can find the first record of
    // any type written in this module; constraint records follow the type's own records.
    typeOffset_[&t] = at;
    if (t.constraint) emitConstraint(*t.constraint, t);
    return at;
  }

  size_t emitTagged(const Type& t, const std::string& name, const Type* enclosing) {
    bool implicit = prog_.tagIsImplicit(t, mod_);
    size_t at = record(implicit ? MK_IMPLICIT_TAG : MK_EXPLICIT_TAG, TagRecord::kSize);
    nameWord(at + RecordHead::kName, name);
    word(at + TagRecord::kClass, static_cast<uint32_t>(t.tagClass));
    mt_[at + TagRecord::kMode] = implicit ? TagRecord::kModeImplicit : TagRecord::kModeExplicit;
    word(at + TagRecord::kNumber, static_cast<uint32_t>(t.tagNumber));
    // An unnamed tag is called kUnnamedTagName; the tagged type then keeps its own name.
    emitType(*t.inner, name == defaultName(t) ? defaultName(*t.inner) : name, enclosing);
    return at;
  }

  // Reference to a definition: kind 23 within this module, kind 24 (with an
  // import entry of the same two name offsets) for another module.
  size_t emitReference(const std::string& name, const std::string& qualifier, const std::string& symbol, bool aligned) {
    Program::Found f = prog_.lookup(mod_, symbol, qualifier);
    // Only a name that resolves to this module gets a local record, whose target word is patched
    // later because the definition may come further down; any other outcome is written as an
    // external symbol.
    if (f.status == Program::Found::Status::Ok && f.module == &mod_) {
      size_t at = record(MK_SYMBOL_REFERENCE, ReferenceRecord::kSize, aligned);
      nameWord(at + RecordHead::kName, name);
      defPatches_.push_back({at + ReferenceRecord::kTarget, symbol});
      return at;
    }
    // For an unqualified name, the source module is looked up through the imports.
    std::string source = qualifier.empty() ? prog_.importSource(mod_, symbol) : qualifier;
    addImport(source, symbol);
    size_t at = record(MK_EXTERNAL_SYMBOL, ExternalRecord::kSize, aligned);
    nameWord(at + RecordHead::kName, name);
    nameWord(at + ExternalRecord::kModuleName, source);
    nameWord(at + ExternalRecord::kSymbolName, symbol);
    return at;
  }

  // BOOLEAN, NULL, OCTET STRING, OBJECT IDENTIFIER, REAL: the end word is
  // where a constraint would stand.
  size_t emitLeaf(uint8_t k, const std::string& name) {
    size_t at = record(k, LeafRecord::kSize);
    nameWord(at + RecordHead::kName, name);
    // A leaf has nothing after it yet, so its end word is the offset just past the record; a
    // constraint, if any, starts there.
    offsetWord(at + LeafRecord::kEnd, here());
    return at;
  }

  // INTEGER, BIT STRING and ENUMERATED: named numbers follow the record and
  // the end word points past them.
  size_t emitNamedLeaf(uint8_t k, const std::string& name, const std::vector<NamedNumber>& named) {
    size_t at = record(k, LeafRecord::kSize);
    nameWord(at + RecordHead::kName, name);
    for (const NamedNumber& n : named) {
      size_t r = record(MK_NAMED_NUMBER, NamedNumberRecord::kSize);
      nameWord(r + RecordHead::kName, n.name);
      // Named numbers are evaluated with no governing type, so each must come out as an integer.
      signedWord(r + NamedNumberRecord::kNumber, prog_.evaluate(n.value, nullptr, mod_).integer);
    }
    offsetWord(at + LeafRecord::kEnd, here());
    return at;
  }

  size_t emitElements(uint8_t k, const Type& t, const std::string& name) {
    size_t at = record(k, CompositeRecord::kSize);
    nameWord(at + RecordHead::kName, name);
    size_t prevNext = 0;
    for (const Component& c : t.components) {
      bool withDefault = c.presence == Component::Presence::Default;
      uint8_t ek = withDefault ? MK_DEFAULT_ELEMENT
                   : c.presence == Component::Presence::Optional ? MK_OPTIONAL_ELEMENT
                                                                  : MK_MANDATORY_ELEMENT;
      // A member with DEFAULT uses the longer record because it carries a value word; the member's
      // type records follow its element record, and the default value follows those.
      size_t el = record(ek, withDefault ? DefaultElementRecord::kSize : ElementRecord::kSize);
      if (prevNext) offsetWord(prevNext, el);
      prevNext = el + (withDefault ? DefaultElementRecord::kNext : ElementRecord::kNext);
      // A member without an identifier is written under its type's default name; `&t` lets an ANY
      // DEFINED BY inside it find its sibling.
      emitType(*c.type, c.name.empty() ? defaultName(*c.type) : c.name, &t);
      if (withDefault)
        offsetWord(el + DefaultElementRecord::kValue,
                   emitValue(prog_.evaluate(*c.defaultValue, c.type.get(), mod_), c.defaultValue->loc));
    }
    size_t end = record(MK_ELEMENTS_END, EndRecord::kSize);
    // The last element's next word points to the end record; with no members, no next word exists
    // and nothing is patched.
    if (prevNext) offsetWord(prevNext, end);
    offsetWord(at + CompositeRecord::kEnd, here());
    return at;
  }

  size_t emitCollection(uint8_t k, const Type& t, const std::string& name) {
    size_t at = record(k, CompositeRecord::kSize);
    nameWord(at + RecordHead::kName, name);
    if (t.sizeOf) {
      // Stand-alone SIZE CONSTRAINT: its end word is also where the element type begins.
      size_t s = record(MK_SIZE_CONSTRAINT, ConstraintRecord::kSize);
      // Only the first alternative of the SIZE part is written: its inner constraint.
      emitSizeEntries(*t.sizeOf->alternatives.front().size);
      offsetWord(s + ConstraintRecord::kEnd, here());
    }
    emitType(*t.inner, defaultName(*t.inner), nullptr);
    // Padding before the end word keeps it on a record boundary even when the element type ended
    // with a packed record.
    align();
    offsetWord(at + CompositeRecord::kEnd, here());
    return at;
  }

  size_t emitChoice(const Type& t, const std::string& name) {
    size_t at = record(MK_CHOICE_START, CompositeRecord::kSize);
    nameWord(at + RecordHead::kName, name);
    size_t prevNext = 0;
    for (const Component& c : t.components) {
      size_t alt = record(MK_CHOICE_ALTERNATIVE, AlternativeRecord::kSize);
      if (prevNext) offsetWord(prevNext, alt);
      prevNext = alt + AlternativeRecord::kNext;
      emitType(*c.type, c.name.empty() ? defaultName(*c.type) : c.name, nullptr);
    }
    size_t end = record(MK_CHOICE_END, EndRecord::kSize);
    // The last alternative's next word points to the end record.
    offsetWord(prevNext, end);
    offsetWord(at + CompositeRecord::kEnd, here());
    return at;
  }

  size_t emitAnyDefinedBy(const Type& t, const std::string& name, const Type* enclosing) {
    size_t at = record(MK_ANY_DEFINED_BY, AnyDefinedByRecord::kSize);
    nameWord(at + RecordHead::kName, name);
    for (const Component& c : enclosing->components)
      if (c.name == t.definedBy) typePatches_.push_back({at + AnyDefinedByRecord::kMember, c.type.get()});
    emitReference(t.tableName, t.tableModule, t.tableName, true);
    return at;
  }

  size_t emitSelection(const Type& t, const std::string& name) {
    size_t at = record(MK_SELECTION, SelectionRecord::kSize);
    nameWord(at + RecordHead::kName, name);
    Program::TypeAt choice = prog_.resolveBase(*t.inner, mod_);
    for (const Component& c : choice.type->components)
      if (componentLabel(c) == t.selected) typePatches_.push_back({at + SelectionRecord::kAlternative, c.type.get()});
    // The end word points just past this record, because a selection holds no records of its own.
    offsetWord(at + SelectionRecord::kEnd, at + SelectionRecord::kSize);
    return at;
  }

  // ------------------------------------------------------------ constraints
  void emitConstraint(const Constraint& c, const Type& t) {
    Program::TypeAt base = prog_.resolveBase(t, mod_);
    // When the base cannot be resolved here, the kind checks below let a range, a SIZE and a
    // single value through.
    Type::Kind k = base.type ? base.type->kind : Type::Kind::Reference;  // Reference: unknown here
    switch (k) {
      case Type::Kind::Sequence: case Type::Kind::Set: case Type::Kind::Choice:
      case Type::Kind::Any: case Type::Kind::AnyDefinedBy:
        fail(c.loc, "constraints on " + defaultName(*base.type) + " types are not supported");
      case Type::Kind::Real: fail(c.loc, "constraints on REAL types are not supported by the toolkit");
      default: break;
    }
    size_t at = record(MK_SUBTYPE, ConstraintRecord::kSize);
    std::vector<const ConstraintElem*> packed;
    // Ranges, SIZE blocks and word-sized single values are written in source order; packed single
    // values wait. E.g. ("a" | '01'H | "b") writes "a", "b", then the hex value.
    for (const ConstraintElem& e : c.alternatives) {
      if (e.kind == ConstraintElem::Kind::Range) {
        if (base.type && k != Type::Kind::Integer && k != Type::Kind::Enumerated)
          fail(e.loc, "a value range applies to INTEGER types only");
        emitRange(e, &t);
      } else if (e.kind == ConstraintElem::Kind::Size) {
        bool sized = k == Type::Kind::BitString || k == Type::Kind::OctetString || k == Type::Kind::CharString ||
                     k == Type::Kind::SequenceOf || k == Type::Kind::SetOf || !base.type;
        if (!sized) fail(e.loc, "a SIZE constraint applies to strings and SEQUENCE OF or SET OF types only");
        size_t s = record(MK_SIZE_CONSTRAINT, ConstraintRecord::kSize);
        emitSizeEntries(*e.size);
        offsetWord(s + ConstraintRecord::kEnd, here());
      } else {
        if (k == Type::Kind::SequenceOf || k == Type::Kind::SetOf)
          fail(e.loc, "single values cannot constrain a SEQUENCE OF or SET OF type");
        Evaluated v = prog_.evaluate(e.value, &t, mod_);
        if (isPacked(v.kind)) packed.push_back(&e);
        else emitValue(v, e.loc);
      }
    }
    // Held-back values are evaluated a second time and written last.
    for (const ConstraintElem* e : packed) emitValue(prog_.evaluate(e->value, &t, mod_), e->loc);
    // The end word points just past the last entry, with no padding after it.
    offsetWord(at + ConstraintRecord::kEnd, here());
  }

  void emitSizeEntries(const Constraint& c) {
    for (const ConstraintElem& e : c.alternatives) {
      if (e.kind == ConstraintElem::Kind::Size) fail(e.loc, "SIZE cannot be nested");
      if (e.kind == ConstraintElem::Kind::Range) {
        emitRange(e, nullptr);
        continue;
      }
      Evaluated v = prog_.evaluate(e.value, nullptr, mod_);
      // Each single size must evaluate to an integer of 0 or more.
      if (v.kind != Evaluated::Kind::Integer || v.integer < 0) fail(e.loc, "a size must be a number of 0 or more");
      emitValue(v, e.loc);
    }
  }

  // A VALUE RANGE; `t` null for a range of sizes.
  void emitRange(const ConstraintElem& e, const Type* t) {
    uint8_t flags = (e.lowOpen ? RangeRecord::kLowOpen : 0) | (e.highOpen ? RangeRecord::kHighOpen : 0);
    // A MIN or MAX bound is written as a flag; the word then holds INT32_MIN or INT32_MAX.
    int64_t low = INT32_MIN, high = INT32_MAX;
    if (e.low.form == Value::Form::Max || e.high.form == Value::Form::Min)
      fail(e.loc, "a range runs from MIN or a value to a value or MAX");
    if (e.low.form == Value::Form::Min) flags |= RangeRecord::kLowMin;
    else low = boundOf(e.low, t);
    if (e.high.form == Value::Form::Max) flags |= RangeRecord::kHighMax;
    else high = boundOf(e.high, t);
    // Open ends narrow the range before the emptiness test: 5<..<6 gives first 6 and last 5 and is
    // refused, while 5..5 is kept.
    int64_t first = low + (e.lowOpen ? 1 : 0), last = high - (e.highOpen ? 1 : 0);
    if (first > last) fail(e.loc, "this range contains no value");
    // For sizes, a finite low bound below 0 is refused; e.g. -3..-1 fails here.
    if (!t && e.low.form != Value::Form::Min && low < 0) fail(e.loc, "a size must be a number of 0 or more");
    size_t at = record(MK_VALUE_RANGE, RangeRecord::kSize);
    mt_[at + RangeRecord::kFlags] = flags;
    signedWord(at + RangeRecord::kLow, low);
    signedWord(at + RangeRecord::kHigh, high);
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
        size_t at = record(MK_VALUE_NUMBER, NumberValueRecord::kSize);
        signedWord(at + NumberValueRecord::kNumber, v.integer);
        return at;
      }
      case Evaluated::Kind::Boolean: {
        size_t at = record(MK_VALUE_BOOLEAN, BooleanValueRecord::kSize, false);
        mt_[at + BooleanValueRecord::kValue] = v.boolean ? 1 : 0;
        return at;
      }
      case Evaluated::Kind::Null: return record(MK_VALUE_NULL, NullValueRecord::kSize, false);
      case Evaluated::Kind::Oid: return emitPacked(MK_VALUE_OID, v.octets, -1, loc);
      case Evaluated::Kind::Octets: return emitPacked(MK_VALUE_HEX, v.octets, 0, loc);
      case Evaluated::Kind::Bits: {
        // Bits are packed first bit highest, so "101" gives one octet 0xA0 with 8 - 3 = 5 unused
        // bits.
        std::vector<uint8_t> octets((v.bits.size() + 7) / 8, 0);
        for (size_t i = 0; i < v.bits.size(); ++i)
          if (v.bits[i] == '1') octets[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
        return emitPacked(MK_VALUE_BITS, octets, static_cast<int>(octets.size() * 8 - v.bits.size()), loc);
      }
      case Evaluated::Kind::Chars: {
        if (v.chars.size() > kMaxValueLength) fail(loc, "character string values are limited to 255 characters");
        // The characters live in the pool, where a NUL marks the end of a string, so the record
        // holds a length byte and a pool offset.
        if (v.chars.find('\0') != std::string::npos) fail(loc, "character string values cannot hold NUL");
        size_t at = record(MK_VALUE_CHARS, CharsValueRecord::kSize);
        mt_[at + CharsValueRecord::kLength] = static_cast<uint8_t>(v.chars.size());
        nameWord(at + CharsValueRecord::kChars, v.chars);
        return at;
      }
    }
    return 0;
  }

  // Byte-packed record: kind, length, [unused bits,] octets. `unused` < 0: none.
  size_t emitPacked(uint8_t k, const std::vector<uint8_t>& octets, int unused, const SourceLoc& loc) {
    static_assert(OidValueRecord::kLength == BitsValueRecord::kLength);
    if (octets.size() > kMaxValueLength) fail(loc, "values are limited to 255 octets");
    size_t head = unused < 0 ? OidValueRecord::kOctets : BitsValueRecord::kOctets;
    size_t at = record(k, head + octets.size(), false);
    mt_[at + OidValueRecord::kLength] = static_cast<uint8_t>(octets.size());
    if (unused >= 0) mt_[at + BitsValueRecord::kUnused] = static_cast<uint8_t>(unused);
    std::copy(octets.begin(), octets.end(), mt_.begin() + static_cast<std::ptrdiff_t>(at + head));
    return at;
  }

  // ------------------------------------------------------------ tables
  void addImport(const std::string& module, const std::string& symbol) {
    std::array<uint32_t, 2> e = {pool_.intern(module), pool_.intern(symbol)};
    // Pairs are compared by their two pool offsets; the linear search keeps the first-seen order.
    if (std::find(imports_.begin(), imports_.end(), e) == imports_.end()) imports_.push_back(e);
  }

  void applyPatches() {
    // Runs after every definition and type is written, so forward targets are known; local
    // reference patches come first, then type patches.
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
      // With an EXPORTS list, names are written in list order, and a name with no local definition
      // is left out; without a list, every assignment is exported in source order.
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
  // Word position of a local reference and the definition name it must point to.
  std::vector<std::pair<size_t, std::string>> defPatches_;
  std::vector<std::pair<size_t, const Type*>> typePatches_;
  // Module and symbol pool offsets of each import, one entry per distinct pair.
  std::vector<std::array<uint32_t, 2>> imports_;
};

}  // namespace

ModuleBlock emitModule(const Program& program, const Module& module, StringPool& pool) {
  // A fresh Emitter per module keeps offsets and patches local to that module's metatable; only
  // the pool is shared.
  return Emitter(program, module, pool).run();
}

}  // namespace orvasnc
