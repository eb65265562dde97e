/*
 * The BER decoder's type steps.  A step takes a metatable record (a Step) and a window
 * of the input (a Cursor), reads at most one element, and answers:
 *   0 decoded (the node in *out, not yet linked), 3 the element's tag does not belong
 *   to this type (nothing consumed), 7 no memory, or the number of an error it
 *   reported (1 when the report had no number of its own).
 * Nodes are held by NodePtr until they are linked into their parent, so a failure at
 * any depth releases everything built below it.  Two depth counters bound the
 * recursion: nesting of constructed encodings (BER_MAX_NESTING) and the chain of
 * steps, which also stops a type that refers to itself without consuming octets.
 */
#ifndef PARLANE_BER_DECODER_H
#define PARLANE_BER_DECODER_H

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string_view>

#include "ber_reader.h"
#include "meta_fast.h"
#include "value_node.h"

namespace parlane::ber {

using parlane::meta::fast_kind;
using parlane::meta::fast_record_name;
using parlane::meta::fast_word;

struct TreeDeleter {
  void operator()(ValueNode* node) const {
    if (node != nullptr) free_tree(node);
  }
};
using NodePtr = std::unique_ptr<ValueNode, TreeDeleter>;

inline constexpr int kDecoded = 0;
inline constexpr int kNoMatch = 3;
inline constexpr int kReported = 1;
inline constexpr int kNoMemory = 7;
inline constexpr int kMaxSteps = 1024;

// The tag that an IMPLICIT tag puts in place of the type's own.
struct TagHolder {
  int tag_class;
  int32_t number;
};

struct Step {
  ModuleDef* module;
  int32_t offset;           // the record to decode
  const TagHolder* tag;     // implicit tag in force, or null
  const char* name;         // field name for the node, or null for the record's own
  ValueNode* parent;        // structure whose members an ANY DEFINED BY may refer to
};

struct Cursor {
  std::size_t pos;
  std::size_t end;
};

// A metatable record that cannot be read where a step needs it.
struct MetatableFault {
  int32_t offset;
};

// Record offsets that a step may add its small field offsets to without overflow.
inline bool record_offset_ok(int32_t offset) { return offset >= 0 && offset <= INT32_MAX - 64; }

// A run of type definitions, symbol references and imported symbols, taken as one
// step (ber_decode.cpp): the record it leads to, the name it passes on when the step
// has none, the steps it stands for and the constraints after its references
// (outermost first).
struct Run {
  static constexpr int kMaxChecks = 4;
  struct Check {
    ModuleDef* module;
    int32_t at;
  };
  ModuleDef* module;
  int32_t offset;
  const char* name;
  int hops;
  int check_count;
  Check checks[kMaxChecks];
};

class Decoder {
 public:
  explicit Decoder(Octets data) : reader_(data) {}

  // Runs the step for the record at s.offset.
  int decode(const Step& s, Cursor& c, NodePtr* out);

 private:
  // Element header of one step, and the window of its contents.
  struct Element {
    std::size_t start;  // first identifier octet
    Tag tag;
    Length length;
    std::size_t body;   // first contents octet
    Cursor contents;    // window of the contents, moved along as they are decoded
    std::size_t end() const { return BerReader::element_end(body, length); }
  };
  using Filler = int (Decoder::*)(const Step&, ValueNode*, Octets);

  int dispatch(const Step& s, Cursor& c, NodePtr* out);

  // references and tags (ber_decode.cpp)
  int decode_type_definition(const Step& s, Cursor& c, NodePtr* out);
  int decode_symbol_reference(const Step& s, Cursor& c, NodePtr* out);
  int decode_external(const Step& s, Cursor& c, NodePtr* out);
  int decode_selection(const Step& s, Cursor& c, NodePtr* out);
  int decode_implicit_tag(const Step& s, Cursor& c, NodePtr* out);
  int decode_explicit_tag(const Step& s, Cursor& c, NodePtr* out);
  int constrain(const Step& s, int r, NodePtr* out);
  static const Run* run_at(ModuleDef* module, int32_t offset);
  int decode_run(const Step& s, const Run& run, Cursor& c, NodePtr* out);
  int decode_alternative(const Step& s, int32_t type, const char* alt_name, Cursor& c, NodePtr* out);

  // leaves (ber_decode_leaf.cpp)
  // What a leaf step needs besides the octets: the universal tag it expects (unless an
  // implicit tag is in force), the base type of the node, and the filler of its value.
  struct LeafForm {
    int32_t universal;
    int base_type;
    Filler fill;
  };
  int decode_leaf(const Step& s, Cursor& c, const LeafForm& form, NodePtr* out);
  // The step of a primitive type whose record kind fixes its tag: the name it traces
  // under and the filler of its value.
  struct PrimitiveStep {
    int kind;
    const char* trace;
    Filler fill;
  };
  static constexpr PrimitiveStep primitive_step(int kind);
  // INTEGER, ENUMERATED, BOOLEAN, NULL, BIT STRING, OCTET STRING, OBJECT IDENTIFIER,
  // REAL: everything but the octets is known from `Kind` at compile time.  Defined
  // and instantiated for these kinds in ber_decode_leaf.cpp.
  template <int Kind>
  int decode_primitive(const Step& s, Cursor& c, NodePtr* out);
  int decode_string(const Step& s, Cursor& c, NodePtr* out);
  int fill_integer(const Step& s, ValueNode* n, Octets v);
  int fill_enumerated(const Step& s, ValueNode* n, Octets v);
  int fill_boolean(const Step& s, ValueNode* n, Octets v);
  int fill_null(const Step& s, ValueNode* n, Octets v);
  int fill_bit_string(const Step& s, ValueNode* n, Octets v);
  int fill_octet_string(const Step& s, ValueNode* n, Octets v);
  int fill_oi(const Step& s, ValueNode* n, Octets v);
  int fill_real(const Step& s, ValueNode* n, Octets v);
  int fill_string(const Step& s, ValueNode* n, Octets v);
  int decode_straight_ber(ValueNode* n, Octets v, int status);

  // structures (ber_decode_struct.cpp)
  int decode_sequence(const Step& s, Cursor& c, NodePtr* out);
  int decode_set(const Step& s, Cursor& c, NodePtr* out);
  int decode_set_sequence_of(const Step& s, Cursor& c, NodePtr* out);
  int decode_choice(const Step& s, Cursor& c, NodePtr* out);
  int decode_any(const Step& s, Cursor& c, NodePtr* out);
  int decode_any_defined_by(const Step& s, Cursor& c, NodePtr* out);
  int process_any_defined_by(const Step& s, const ValueNode* member, ModuleDef* table_module, int32_t table,
                             Cursor& c, NodePtr* out);
  int keep_raw(const Step& s, Cursor& c, int status, NodePtr* out);

  // shared helpers (ber_decode.cpp)
  // Reads the element at c.pos when its tag is `expected` (or the implicit tag in
  // force): kNoMatch when it is not, else the header with its contents window.
  int open_element(const Step& s, const Cursor& c, int universal, Element* e);
  int enter(const Element& e);  // nesting check for constructed contents
  void leave() { --nesting_; }
  int make_node(const Step& s, const Tag& tag, int base_type, unsigned char flags, NodePtr* out);
  const char* field_name(const Step& s) const;
  int32_t word(const Step& s, int32_t at) const;
  int kind(ModuleDef* module, int32_t at) const;
  void trace_step(const char* step) const {
    if (parlane::meta::codec_trace_on()) trace_now(step);
  }
  void trace_now(const char* step) const;

  BerReader reader_;
  int steps_ = 0;
  int nesting_ = 0;
};

// The import entry of `module` with these name offsets, or null.
const ImportEntry* find_import(const ModuleDef* module, int32_t mod_name, int32_t sym_name);
// Kind of the record that defines the type at `offset`, following definitions,
// references, selections and resolved imports; -1 when the chain breaks.
int resolved_kind(ModuleDef* module, int32_t offset);

// Reports `number` with data items (texts): pt_msg for message numbers (below 43),
// pt_error otherwise.  Returns the number.
int report(int number, int probe, std::initializer_list<std::string_view> items);

// Appends `child` as the last child of `parent`.
void link_last(ValueNode* parent, ValueNode** last, NodePtr child);

}  // namespace parlane::ber

#endif
