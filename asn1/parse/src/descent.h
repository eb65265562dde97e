/*
 * The type-driven descent of the value notation parser: one step per metatable record,
 * reading the text as the record demands.  A step answers kOk (with a node, or none
 * for a VALUE DEFINITION), kFailed (after one report), or kNoMatch when the text's
 * label names something else; a step that answers kNoMatch leaves the text position
 * where it found it, so optional elements, SET members and CHOICE alternatives can be
 * tried in turn.  Every step counts against VN_MAX_DEPTH, so neither deep text nor a
 * metatable whose references loop can exhaust the stack.
 */
#ifndef PARLANE_VN_PARSE_DESCENT_H
#define PARLANE_VN_PARSE_DESCENT_H

#include <optional>
#include <vector>

#include "parse_internal.h"

namespace vnparse {

enum class Result { kOk, kFailed, kNoMatch };

// CHOICE alternatives on the way to a value, innermost first: each link lives in
// the frame of the CHOICE step that chose it, so steps pass the chain on by pointer.
struct AltChain {
  const char* name = nullptr;
  const AltChain* outer = nullptr;
};

struct TagSpec {
  int32_t tag_class = TAG_UNIVERSAL;
  int32_t number = 0;
};

// What one step is asked to read.
struct Step {
  ModuleDef* module = nullptr;
  int32_t offset = -1;
  std::optional<TagSpec> tag;          // implicit tag that replaces the type's own
  const char* expected = nullptr;      // name to expect and give the node; null: the record's
  const AltChain* alts = nullptr;      // CHOICE alternatives on the way here, innermost first
  int32_t skipped = 0;                 // absent OPTIONAL / DEFAULT elements just before
  ValueNode* container = nullptr;      // SEQUENCE or SET whose members ANY DEFINED BY consults
  bool dn = false;                     // distinguished-name short form allowed
};

class Descent {
 public:
  Descent(ParseContext* context, const char* text) : context_(context), pos_(text) {}

  // Reads the type of `step` at the current position.
  Result read(const Step& step, NodePtr& out);
  const char* position() const { return pos_; }

 private:
  // ---- records that consume no text
  Result read_definition(const Step& s, NodePtr& out);
  Result read_implicit_tag(const Step& s, NodePtr& out);
  Result read_explicit_tag(const Step& s, NodePtr& out);
  Result read_reference(const Step& s, NodePtr& out);
  Result read_external(const Step& s, NodePtr& out);
  Result read_selection(const Step& s, NodePtr& out);
  // ---- values
  // A type of the table of universal types read as a leaf: INTEGER, BOOLEAN, NULL, BIT
  // STRING, OCTET STRING, OBJECT IDENTIFIER, REAL, ENUMERATED, ANY.
  template <int Kind>
  Result read_universal(const Step& s, NodePtr& out);
  Result read_string(const Step& s, NodePtr& out);
  Result read_leaf(const Step& s, int32_t universal, int base_type, NodePtr& out);
  Result read_choice(const Step& s, NodePtr& out);
  Result read_any_defined_by(const Step& s, NodePtr& out);
  Result read_sequence_or_set(const Step& s, int kind, NodePtr& out);
  Result read_elements(const Step& s, ValueNode* node);
  Result read_members(const Step& s, ValueNode* node);
  Result read_collection(const Step& s, int kind, NodePtr& out);
  Result read_list(const Step& s, ValueNode* node, int32_t element);
  Result read_dn_collection(const Step& s, int kind, const Token& token, NodePtr& out);
  Result read_encoded(const Step& s, const char* name, TagSpec tag, const Token& t, NodePtr& out);

  // ---- tokens
  bool take(Token& t);
  int peek(Token& t) const;
  Result open_value(const char* name, Token& t);
  bool absent_here();
  bool expect_close();

  // ---- helpers
  const char* name_of(const Step& s) const;
  NodePtr make_node(const Step& s, const char* name, int base_type, TagSpec tag, unsigned char flags);
  bool check_constraint(ValueNode* node, ModuleDef* module, int32_t constraint, const char* position);
  Result fail(int number, const char* position);
  Result fail(int number, const char* position, std::string_view data);

  ParseContext* context_;
  const char* pos_;
  int depth_ = 0;
};

// Tag of a tag record (kinds 0 and 1), or nullopt when it cannot be read.
std::optional<TagSpec> tag_of(const ModuleDef* module, int32_t offset);
// Name of a tag record, or null when it is unnamed ("IMPLICIT").
const char* tag_record_name(const ModuleDef* module, int32_t offset);

}  // namespace vnparse

#endif
