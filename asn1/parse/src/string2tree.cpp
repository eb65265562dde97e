/*
 * Entry points of the value notation parser: string2tree and its two wrappers
 * (string_to_tree keeps the first error number for the caller; MIB_string_to_tree
 * reports to the MIB layer and lets it resolve "&" values).  The caller's text is
 * copied, up to its length or an earlier NUL, into a terminated private buffer: the
 * tokenizer reads until a NUL, and this way it can never run past what the caller
 * gave, whether or not the caller terminated it.
 */
#include <cstring>
#include <string>

#include "descent.h"

using namespace vnparse;

namespace {

asn1_error_fn mib_error_setter = nullptr;
mib_resolver_fn mib_resolver = nullptr;

void trace(const char* text) {
  if (!pt_trace_enabled(PT_CAT_ENCODE_DECODE)) return;
  pt_trace(PT_CAT_ENCODE_DECODE, kProbeEntry, 1, static_cast<int>(std::strlen(text)), text);
}

// Makes `frame` the error-position frame for the lifetime of the object.
class FrameScope {
 public:
  explicit FrameScope(const TextFrame& frame) : saved_(text_frame()) { set_text_frame(frame); }
  ~FrameScope() { set_text_frame(saved_); }
  FrameScope(const FrameScope&) = delete;
  FrameScope& operator=(const FrameScope&) = delete;

 private:
  TextFrame saved_;
};

ValueNode* fail(ParseContext& context, int number, int probe, const char* position, std::string_view data) {
  report(&context, number, probe, position, data);
  return nullptr;
}

ValueNode* parse_text(const buf_pair* text, const char* module_name, const char* type_name, ParseContext& context) {
  if (text == nullptr) return fail(context, 305, kProbeArguments, nullptr, "");
  if (text->data == nullptr || text->length < 0) return fail(context, 304, kProbeArguments, text->data, "");
  if (module_name == nullptr) return fail(context, 303, kProbeArguments, text->data, "");
  if (type_name == nullptr) return fail(context, 302, kProbeArguments, text->data, "");
  ++string2tree_messages;
  string2tree_bytes += static_cast<unsigned long>(text->length);

  const std::string copy(text->data, strnlen(text->data, static_cast<std::size_t>(text->length)));
  FrameScope frame(TextFrame{copy.c_str(), copy.size(), text->data, text->data});
  ModuleDef* module = findmodule(module_name);
  if (module == nullptr) return fail(context, 301, kProbeLookup, copy.c_str(), module_name);
  int32_t offset = 0;
  if (findtype(module, type_name, &offset) != 0) return fail(context, 300, kProbeLookup, copy.c_str(), type_name);

  Descent descent(&context, copy.c_str());
  Step top;
  top.module = module;
  top.offset = offset;
  NodePtr root;
  const Result r = descent.read(top, root);
  if (r == Result::kNoMatch) return fail(context, 323, kProbeEnd, descent.position(), type_name);
  if (r == Result::kFailed) return nullptr;
  if (root == nullptr) return fail(context, 306, kProbeEnd, descent.position(), type_name);
  const char* rest = descent.position();
  Token t;
  if (MIBGetNextLabelValue(&rest, &t) != VN_END_OF_TEXT) {
    report_at(&context, 345, kProbeEnd, descent.position());
    return nullptr;
  }
  return root.release();
}

ValueNode* parse_traced(const buf_pair* text, const char* module_name, const char* type_name, ParseContext& context) {
  trace("Entering string2tree");
  ValueNode* root = parse_text(text, module_name, type_name, context);
  trace("Leaving string2tree");
  return root;
}

void keep_first_error(void* arg, int number, const char*) {
  auto* error = static_cast<int*>(arg);
  if (error != nullptr && *error == 0) *error = number;
}

}  // namespace

extern "C" {

ValueNode* string2tree(const buf_pair* text, const char* module_name, const char* type_name, const ErrorHook* hook) {
  ParseContext context{};
  if (hook != nullptr) context.hook = *hook;
  return parse_traced(text, module_name, type_name, context);
}

ValueNode* string_to_tree(const buf_pair* text, const char* module_name, const char* type_name, int* error) {
  if (error != nullptr) *error = 0;
  const ErrorHook hook{keep_first_error, error};
  return string2tree(text, module_name, type_name, &hook);
}

ValueNode* MIB_string_to_tree(const buf_pair* text, const char* module_name, const char* type_name,
                              void* mib_context) {
  ParseContext context{};
  context.hook = ErrorHook{mib_error_setter, mib_context};
  context.mib_resolver = mib_resolver;
  context.mib_context = mib_context;
  return parse_traced(text, module_name, type_name, context);
}

void set_mib_parse_hooks(asn1_error_fn error_setter, mib_resolver_fn resolver) {
  mib_error_setter = error_setter;
  mib_resolver = resolver;
}

}  // extern "C"
