/*
 * BER decoder, entry and plumbing: ber2tree, the step dispatcher with its depth
 * bound, and the steps that only move in the metatable (type definitions, symbol
 * references, imported symbols, selection types) or wrap a tag around a type
 * (IMPLICIT and EXPLICIT tags).  The metatable is read through the bounds-checked
 * accessors of asn1_meta.h; a record that cannot be read ends the decode with 306.
 */
#include <cstring>
#include <deque>
#include <new>
#include <string>
#include <vector>

#include "ber_codec.h"
#include "ber_decoder.h"
#include "ber_parse_link.h"
#include "meta_internal.h"
#include "pt_msg.h"

namespace parlane::ber {

using namespace parlane::meta::layout;

namespace {

const int kProbeArgs = PT_PROBE(PT_MOD_EDDC, 1);
const int kProbeLookup = PT_PROBE(PT_MOD_EDDC, 2);
const int kProbeResult = PT_PROBE(PT_MOD_EDDC, 3);
const int kProbeMeta = PT_PROBE(PT_MOD_EDDC, 4);
const int kProbeTag = PT_PROBE(PT_MOD_EDDC, 5);
const int kProbeTrace = PT_PROBE(PT_MOD_EDDC, 6);

bool tag_matches(const Tag& t, int tag_class, int32_t number) {
  return t.tag_class == tag_class && t.number == number;
}

// The name of a tag record, unless it is the placeholder of an unnamed tag.
const char* tag_name(ModuleDef* module, int32_t offset) {
  const char* n = fast_record_name(module, offset);
  return (n != nullptr && std::strcmp(n, kUnnamedTagName) == 0) ? nullptr : n;
}

// Keeps the step depth counter balanced on every return path.
class StepDepth {
 public:
  explicit StepDepth(int* depth, int steps = 1) : depth_(depth), steps_(steps) { *depth_ += steps_; }
  ~StepDepth() { *depth_ -= steps_; }
  StepDepth(const StepDepth&) = delete;
  StepDepth& operator=(const StepDepth&) = delete;
  bool exceeded() const { return *depth_ > kMaxSteps; }

 private:
  int* depth_;
  int steps_;
};

}  // namespace

const ImportEntry* find_import(const ModuleDef* module, int32_t mod_name, int32_t sym_name) {
  for (int32_t i = 0; i < module->import_count; ++i) {
    const ImportEntry& imp = module->imports[i];
    if (imp.module_name == mod_name && imp.symbol_name == sym_name) return &imp;
  }
  return nullptr;
}

// Follows references from `offset` to the record that defines the type.
int resolved_kind(ModuleDef* module, int32_t offset) {
  for (int hops = 0; hops < kMaxSteps && record_offset_ok(offset); ++hops) {
    int32_t next = 0;
    const int kind = fast_kind(module, offset);
    switch (kind) {
      case MK_TYPE_DEFINITION:
        offset += DefinitionRecord::kSize;
        continue;
      case MK_SELECTION:
      case MK_SYMBOL_REFERENCE: {
        const int32_t target = kind == MK_SELECTION ? SelectionRecord::kAlternative : ReferenceRecord::kTarget;
        if (!fast_word(module, offset + target, &next)) return -1;
        offset = next;
        continue;
      }
      case MK_EXTERNAL_SYMBOL: {
        int32_t mod_name = 0, sym_name = 0;
        if (!fast_word(module, offset + ExternalRecord::kModuleName, &mod_name) ||
            !fast_word(module, offset + ExternalRecord::kSymbolName, &sym_name)) {
          return -1;
        }
        const ImportEntry* hit = find_import(module, mod_name, sym_name);
        if (hit == nullptr || hit->module == nullptr) return -1;
        module = hit->module;
        offset = hit->offset;
        continue;
      }
      default:
        return kind;
    }
  }
  return -1;
}

// ------------------------------------------------------------------ helpers

int report(int number, int probe, std::initializer_list<std::string_view> items) {
  std::vector<std::string> texts(items.begin(), items.end());
  if (number <= PT_LAST_MESSAGE) {
    const char* a[3] = {nullptr, nullptr, nullptr};
    for (std::size_t i = 0; i < texts.size() && i < 3; ++i) a[i] = texts[i].c_str();
    pt_msg(number, probe, static_cast<int>(texts.size() < 3 ? texts.size() : 3), a[0], a[1], a[2]);
    return number;
  }
  std::vector<pt_item> list;
  for (const std::string& t : texts) list.push_back({static_cast<int>(t.size()), t.data()});
  pt_error_items(number, probe, static_cast<int>(list.size()), list.data());
  return number;
}

void link_last(ValueNode* parent, ValueNode** last, NodePtr child) {
  ValueNode* c = child.release();
  c->parent = parent;
  c->right = nullptr;
  if (*last == nullptr) {
    parent->child = c;
  } else {
    (*last)->right = c;
  }
  *last = c;
}

const char* Decoder::field_name(const Step& s) const {
  return s.name != nullptr ? s.name : fast_record_name(s.module, s.offset);
}

int32_t Decoder::word(const Step& s, int32_t at) const {
  int32_t v = 0;
  const int64_t where = static_cast<int64_t>(s.offset) + at;
  if (where > INT32_MAX || !fast_word(s.module, static_cast<int32_t>(where), &v)) {
    throw MetatableFault{s.offset};
  }
  return v;
}

int Decoder::kind(ModuleDef* module, int32_t at) const { return fast_kind(module, at); }

void Decoder::trace_now(const char* step) const {
  pt_trace(PT_CAT_ENCODE_DECODE, kProbeTrace, 1, static_cast<int>(std::strlen(step)), step);
}

int Decoder::open_element(const Step& s, const Cursor& c, int universal, Element* e) {
  std::size_t p = c.pos;
  e->start = c.pos;
  if (const int r = reader_.read_tag(&p, c.end, &e->tag); r != 0) return r;
  if (s.tag != nullptr) {
    if (!tag_matches(e->tag, s.tag->tag_class, s.tag->number)) return kNoMatch;
  } else if (universal >= 0 && !tag_matches(e->tag, TAG_UNIVERSAL, universal)) {
    return kNoMatch;
  }
  if (const int r = reader_.read_length(&p, c.end, e->tag.constructed, nesting_, &e->length); r != 0) return r;
  e->body = p;
  e->contents = Cursor{p, p + e->length.contents};
  return 0;
}

int Decoder::enter(const Element& e) {
  if (++nesting_ > BER_MAX_NESTING) {
    --nesting_;
    return report_framing(BER_ERR_TOO_DEEP, "Encodings nested too deeply", e.start);
  }
  return 0;
}

int Decoder::make_node(const Step& s, const Tag& tag, int base_type, unsigned char flags, NodePtr* out) {
  ValueNode* n = new_node(s.module->name, field_name(s), tag.tag_class, tag.number, flags, 0, 0);
  if (n == nullptr) return kNoMemory;
  n->base_type = base_type;
  out->reset(n);
  return 0;
}

// Checks the constraint that may follow the type record of `s` once its value is
// decoded (354, reported by the check, releases the node).
int Decoder::constrain(const Step& s, int r, NodePtr* out) {
  if (r != kDecoded) return r;
  const int32_t at = constraint_after_type(s.module, s.offset);
  if (at >= 0 && check_for_subtypes(out->get(), s.module, at) != 0) {
    out->reset();
    return 354;
  }
  return kDecoded;
}

// ------------------------------------------------------------ runs of references
//
// Type definitions, symbol references and imported symbols only lead to another
// record: the steps for them pass the name on, and a reference checks the constraint
// after it once the value is decoded.  For each record that starts such a run the
// record it leads to, the name it passes on, the number of steps and the constraints
// are worked out once and kept until the loaded metadata changes; the decoder then
// takes the run in one step.  A run stops before a record that the step for it would
// report on (a word outside the metatable, an unresolved import), so that record is
// still met, and reported, by its own step.

namespace {

constexpr int kRunHops = 16;        // records one run may take
constexpr int32_t kRunTableLimit = 1 << 20;  // metatables beyond this size go without (4 MiB of slots)
constexpr int32_t kUnknown = -1;
constexpr int32_t kNoRun = -2;

bool leads_on(int kind) {
  return kind == MK_TYPE_DEFINITION || kind == MK_SYMBOL_REFERENCE || kind == MK_EXTERNAL_SYMBOL;
}

// The run of records that starts at `offset` (hops 0 when the first record cannot
// be taken).
Run follow_run(ModuleDef* module, int32_t offset) {
  Run run{};
  run.module = module;
  run.offset = offset;
  while (run.hops < kRunHops && record_offset_ok(run.offset)) {
    const int kind = fast_kind(run.module, run.offset);
    ModuleDef* next_module = run.module;
    int32_t next = 0;
    if (kind == MK_TYPE_DEFINITION) {
      next = run.offset + DefinitionRecord::kSize;
    } else if (kind == MK_SYMBOL_REFERENCE) {
      if (!fast_word(run.module, run.offset + ReferenceRecord::kTarget, &next)) break;
    } else if (kind == MK_EXTERNAL_SYMBOL) {
      int32_t mod_name = 0, sym_name = 0;
      if (!fast_word(run.module, run.offset + ExternalRecord::kModuleName, &mod_name) ||
          !fast_word(run.module, run.offset + ExternalRecord::kSymbolName, &sym_name)) {
        break;
      }
      const ImportEntry* imp = find_import(run.module, mod_name, sym_name);
      if (imp == nullptr || imp->module == nullptr) break;
      next_module = imp->module;
      next = imp->offset;
    } else {
      break;
    }
    if (kind != MK_TYPE_DEFINITION) {
      const int32_t at = constraint_after_type(run.module, run.offset);
      if (at >= 0) {
        if (run.check_count == Run::kMaxChecks) break;
        run.checks[run.check_count++] = Run::Check{run.module, at};
      }
    }
    if (run.name == nullptr) run.name = fast_record_name(run.module, run.offset);
    run.module = next_module;
    run.offset = next;
    ++run.hops;
  }
  return run;
}

// The runs worked out so far, per module a slot per metatable offset (an index into
// `runs`, kUnknown or kNoRun).  A deque, so that a run stays where it is while the
// steps under it add more.
struct RunCache {
  struct Table {
    const ModuleDef* module;
    std::vector<int32_t> slots;
  };
  unsigned long generation = 0;
  std::vector<Table> tables;
  std::deque<Run> runs;
};

RunCache& run_cache() {
  static RunCache cache;
  if (cache.generation != parlane::meta::metadata_generation) {
    cache.tables.clear();
    cache.runs.clear();
    cache.generation = parlane::meta::metadata_generation;
  }
  return cache;
}

}  // namespace

const Run* Decoder::run_at(ModuleDef* module, int32_t offset) {
  if (module->metatable_size > kRunTableLimit || offset < 0 || offset >= module->metatable_size) return nullptr;
  RunCache& cache = run_cache();
  RunCache::Table* table = nullptr;
  for (RunCache::Table& t : cache.tables) {
    if (t.module == module) {
      table = &t;
      break;
    }
  }
  if (table == nullptr) {
    cache.tables.push_back(
        RunCache::Table{module, std::vector<int32_t>(static_cast<std::size_t>(module->metatable_size), kUnknown)});
    table = &cache.tables.back();
  }
  int32_t& slot = table->slots[static_cast<std::size_t>(offset)];
  if (slot == kUnknown) {
    const Run run = follow_run(module, offset);
    if (run.hops == 0) {
      slot = kNoRun;
    } else {
      cache.runs.push_back(run);
      slot = static_cast<int32_t>(cache.runs.size() - 1);
    }
  }
  return slot == kNoRun ? nullptr : &cache.runs[static_cast<std::size_t>(slot)];
}

// The steps of the run in one: the record it leads to is decoded at the depth the
// steps would have reached, then the constraints are checked innermost first, as the
// references' steps do on their way back.
int Decoder::decode_run(const Step& s, const Run& run, Cursor& c, NodePtr* out) {
  const Step inner{run.module, run.offset, s.tag, s.name != nullptr ? s.name : run.name, s.parent};
  int r = 0;
  {
    StepDepth depth(&steps_, run.hops);
    r = dispatch(inner, c, out);
  }
  for (int i = run.check_count - 1; i >= 0 && r == kDecoded; --i) {
    if (check_for_subtypes(out->get(), run.checks[i].module, run.checks[i].at) != 0) {
      out->reset();
      r = 354;
    }
  }
  return r;
}

// ------------------------------------------------------------ dispatcher

int Decoder::decode(const Step& s, Cursor& c, NodePtr* out) {
  StepDepth depth(&steps_);
  if (depth.exceeded()) {
    return report(346, kProbeMeta, {"Type steps nested too deeply", field_name(s) ? field_name(s) : ""});
  }
  // While tracing, every step is taken (and shown) on its own.
  if (leads_on(kind(s.module, s.offset)) && !parlane::meta::codec_trace_on()) {
    const Run* run = run_at(s.module, s.offset);
    if (run != nullptr && steps_ + run->hops <= kMaxSteps) return decode_run(s, *run, c, out);
  }
  return dispatch(s, c, out);
}

int Decoder::dispatch(const Step& s, Cursor& c, NodePtr* out) {
  if (!record_offset_ok(s.offset)) throw MetatableFault{s.offset};
  switch (kind(s.module, s.offset)) {
    case MK_TYPE_DEFINITION: return decode_type_definition(s, c, out);
    case MK_SYMBOL_REFERENCE: return decode_symbol_reference(s, c, out);
    case MK_EXTERNAL_SYMBOL: return decode_external(s, c, out);
    case MK_SELECTION: return decode_selection(s, c, out);
    case MK_IMPLICIT_TAG: return decode_implicit_tag(s, c, out);
    case MK_EXPLICIT_TAG: return decode_explicit_tag(s, c, out);
    case MK_INTEGER: return decode_primitive<MK_INTEGER>(s, c, out);
    case MK_ENUMERATED: return decode_primitive<MK_ENUMERATED>(s, c, out);
    case MK_BOOLEAN: return decode_primitive<MK_BOOLEAN>(s, c, out);
    case MK_NULL: return decode_primitive<MK_NULL>(s, c, out);
    case MK_BIT_STRING: return decode_primitive<MK_BIT_STRING>(s, c, out);
    case MK_OCTET_STRING: return decode_primitive<MK_OCTET_STRING>(s, c, out);
    case MK_OBJECT_IDENTIFIER: return decode_primitive<MK_OBJECT_IDENTIFIER>(s, c, out);
    case MK_REAL: return decode_primitive<MK_REAL>(s, c, out);
    case MK_CHARACTER_STRING: return decode_string(s, c, out);
    case MK_ANY: return decode_any(s, c, out);
    case MK_ANY_DEFINED_BY: return decode_any_defined_by(s, c, out);
    case MK_SEQUENCE_START: return decode_sequence(s, c, out);
    case MK_SET_START: return decode_set(s, c, out);
    case MK_SEQUENCE_OF:
    case MK_SET_OF: return decode_set_sequence_of(s, c, out);
    case MK_CHOICE_START: return decode_choice(s, c, out);
    default: {
      const std::string where = "record at offset " + std::to_string(s.offset);
      return report(306, kProbeMeta, {where});
    }
  }
}

// ------------------------------------------------- references and tags

int Decoder::decode_type_definition(const Step& s, Cursor& c, NodePtr* out) {
  Step inner = s;
  inner.offset = s.offset + DefinitionRecord::kSize;
  inner.name = field_name(s);
  return decode(inner, c, out);
}

int Decoder::decode_symbol_reference(const Step& s, Cursor& c, NodePtr* out) {
  Step inner = s;
  inner.offset = word(s, ReferenceRecord::kTarget);
  inner.name = field_name(s);
  return constrain(s, decode(inner, c, out), out);
}

int Decoder::decode_external(const Step& s, Cursor& c, NodePtr* out) {
  trace_step("decode_external");
  const ImportEntry* imp =
      find_import(s.module, word(s, ExternalRecord::kModuleName), word(s, ExternalRecord::kSymbolName));
  if (imp == nullptr || imp->module == nullptr) {
    const char* sym = imp != nullptr ? pool_name(s.module, imp->symbol_name) : nullptr;
    return report(344, kProbeLookup, {sym != nullptr ? sym : "", s.module->name});
  }
  Step inner = s;
  inner.module = imp->module;
  inner.offset = imp->offset;
  inner.name = field_name(s);
  return constrain(s, decode(inner, c, out), out);
}

int Decoder::decode_selection(const Step& s, Cursor& c, NodePtr* out) {
  trace_step("decode_selection");
  Step inner = s;
  inner.offset = word(s, SelectionRecord::kAlternative);
  inner.name = field_name(s);
  return decode(inner, c, out);
}

int Decoder::decode_implicit_tag(const Step& s, Cursor& c, NodePtr* out) {
  trace_step("decode_implicit_tag");
  unsigned char mode = 0;
  meta_byte(s.module, s.offset + TagRecord::kMode, &mode);
  // A CHOICE (or a tag record marked explicit) cannot take an implicit tag: the tag
  // then wraps the value as an explicit one.
  if (mode == TagRecord::kModeExplicit || resolved_kind(s.module, s.offset + TagRecord::kSize) == MK_CHOICE_START) {
    return decode_explicit_tag(s, c, out);
  }
  const TagHolder own{word(s, TagRecord::kClass), word(s, TagRecord::kNumber)};
  Step inner = s;
  inner.offset = s.offset + TagRecord::kSize;
  inner.tag = s.tag != nullptr ? s.tag : &own;
  inner.name = s.name != nullptr ? s.name : tag_name(s.module, s.offset);
  return decode(inner, c, out);
}

int Decoder::decode_explicit_tag(const Step& s, Cursor& c, NodePtr* out) {
  trace_step("decode_explicit_tag");
  const TagHolder own{word(s, TagRecord::kClass), word(s, TagRecord::kNumber)};
  Step outer = s;
  outer.tag = s.tag != nullptr ? s.tag : &own;
  Element e;
  if (const int r = open_element(outer, c, -1, &e); r != 0) return r;
  if (!e.tag.constructed) {
    return report(357, kProbeTag, {"EXPLICIT tag with primitive encoding encountered", field_name(s) ? field_name(s) : ""});
  }
  Step inner{s.module, s.offset + TagRecord::kSize, nullptr, nullptr, s.parent};
  inner.name = s.name != nullptr ? s.name : tag_name(s.module, s.offset);
  if (inner.name == nullptr) inner.name = fast_record_name(s.module, inner.offset);
  Step named = s;
  named.name = inner.name;
  NodePtr node;
  if (const int r = make_node(named, e.tag, BT_EXPLICIT_TAG, BER_CONSTRUCTED, &node); r != 0) return r;
  if (const int r = enter(e); r != 0) return r;
  NodePtr child;
  int r = decode(inner, e.contents, &child);
  leave();
  if (r == kNoMatch) {
    report(3, kProbeTag, {"Contents of an EXPLICIT tag do not match its type"});
    r = kReported;
  }
  if (r != kDecoded) return r;
  ValueNode* last = nullptr;
  link_last(node.get(), &last, std::move(child));
  if (e.contents.pos != e.contents.end) return report(313, kProbeTag, {"Did not decode entire EXPLICIT tag contents"});
  c.pos = e.end();
  *out = std::move(node);
  return kDecoded;
}

}  // namespace parlane::ber

// ------------------------------------------------------------------ ber2tree

using namespace parlane::ber;

namespace {

int refuse_argument(const char* text, ValueNode** root) {
  report(363, kProbeArgs, {text});
  if (root != nullptr) *root = nullptr;
  ++ber2tree_failures;
  return 363;
}

void trace_entry(const buf_pair* ber, const char* module_name, const char* type_name) {
  if (!pt_trace_enabled(PT_CAT_ENCODE_DECODE)) return;
  const char* entering = "entering ber2tree";
  pt_trace(PT_CAT_ENCODE_DECODE, kProbeTrace, 1, static_cast<int>(std::strlen(entering)), entering);
  const char* names = "ASN.1 module (1) and type (2) to be decoded";
  pt_trace(PT_CAT_ENCODE_DECODE, kProbeTrace, 3, static_cast<int>(std::strlen(names)), names,
           static_cast<int>(std::strlen(module_name)), module_name, static_cast<int>(std::strlen(type_name)),
           type_name);
  const char* buffer = "BER buffer to be decoded";
  pt_trace(PT_CAT_ENCODE_DECODE, kProbeTrace, 2, static_cast<int>(std::strlen(buffer)), buffer,
           static_cast<int>(ber->length), ber->data);
}

void trace_exit() {
  if (!pt_trace_enabled(PT_CAT_ENCODE_DECODE)) return;
  const char* leaving = "leaving ber2tree";
  pt_trace(PT_CAT_ENCODE_DECODE, kProbeTrace, 1, static_cast<int>(std::strlen(leaving)), leaving);
}

int run_decoder(ModuleDef* module, int32_t offset, const buf_pair* ber, NodePtr* tree) {
  try {
    Decoder d(Octets(reinterpret_cast<const unsigned char*>(ber->data), static_cast<std::size_t>(ber->length)));
    Cursor c{0, static_cast<std::size_t>(ber->length)};
    return d.decode(Step{module, offset, nullptr, nullptr, nullptr}, c, tree);
  } catch (const std::bad_alloc&) {
    pt_msg(7, kProbeResult, 0);
    return kNoMemory;
  } catch (const MetatableFault& f) {
    const std::string where = "record at offset " + std::to_string(f.offset);
    return report(306, kProbeMeta, {where});
  }
}

}  // namespace

extern "C" int ber2tree(const buf_pair* ber, const char* module_name, const char* type_name, ValueNode** root) {
  if (ber == nullptr) return refuse_argument("NULL pointer to BER data structure in ber2tree()", root);
  if (ber->data == nullptr) return refuse_argument("NULL pointer to BER buffer in ber2tree()", root);
  if (module_name == nullptr) return refuse_argument("NULL pointer to ASN.1 module in ber2tree()", root);
  if (type_name == nullptr) return refuse_argument("NULL pointer to ASN.1 type in ber2tree()", root);
  if (root == nullptr) return refuse_argument("NULL pointer to result tree in ber2tree()", root);
  if (ber->length < 0) return refuse_argument("Negative length of BER buffer in ber2tree()", root);
  *root = nullptr;
  ++ber2tree_messages;
  ber2tree_bytes += static_cast<unsigned long>(ber->length);
  trace_entry(ber, module_name, type_name);
  int r = 0;
  ModuleDef* module = findmodule(module_name);
  int32_t offset = 0;
  NodePtr tree;
  if (module == nullptr) {
    r = report(301, kProbeLookup, {module_name});
  } else if (findtype(module, type_name, &offset) != 0) {
    r = report(300, kProbeLookup, {type_name, module_name});
  } else {
    r = run_decoder(module, offset, ber, &tree);
    if (r == kNoMatch) report(3, kProbeResult, {"Initial tag in BER buffer did not match type"});
    if (r == kReported) r = 8;
  }
  trace_exit();
  if (r != 0) {
    ++ber2tree_failures;
    return r & 0xFFFF;
  }
  *root = tree.release();
  return 0;
}
