/*
 * tree2string and its worker node2string: one walk of the value tree into a sink.
 * tree2string writes in one pass into a growing text and copies it into the exact
 * buffer it returns; node2string measures (a counting sink) or writes into the
 * caller's buffer (a bounded sink that refuses to pass its size whatever the tree
 * holds).
 * The walk keeps its own stack of frames instead of recursing, so a very deep tree
 * costs heap, not call stack.  Labels follow the rules the SNMP library and the
 * value notation parser rely on (see value_print.h); a node that cannot be printed is
 * reported and fails the call instead of leaving a silent hole in the text.
 */
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "dn_string.h"
#include "print_internal.h"
#include "pt_msg.h"
#include "value_print.h"

extern "C" {
int seq_shortform = 0;
int dn_shortform = 0;
}

namespace {

const int kProbeNullArgument = PT_PROBE(PT_MOD_EDTS, 1);
const int kProbeMemory = PT_PROBE(PT_MOD_EDTS, 3);
const int kProbeTooLong = PT_PROBE(PT_MOD_EDTS, 4);
const int kProbeMode = PT_PROBE(PT_MOD_EDUO, 1);
const int kProbeNullNode = PT_PROBE(PT_MOD_EDUO, 2);
const int kProbeBadNode = PT_PROBE(PT_MOD_EDUO, 3);
const int kProbeBuffer = PT_PROBE(PT_MOD_EDUO, 4);
const int kProbeShortDn = PT_PROBE(PT_MOD_EDUO, 5);

constexpr int kBadCall = 8;
constexpr int kNoMemory = 7;
const char kDnAlternative[] = "distinguishedName";

void report(int probe, std::string_view text) {
  pt_error(kBadCall, probe, 1, static_cast<int>(text.size()), text.data());
}

void report_no_memory(int probe) { pt_msg(kNoMemory, probe, 0); }

struct Options {
  bool seq_short;
  bool dn_short;
};

Options current_options() { return Options{seq_shortform != 0, dn_shortform != 0}; }

/* ---------------------------------------------------------------- sinks --- */

// Counts characters (measure) or writes them into a bounded buffer (write).
class TextSink {
 public:
  TextSink() = default;
  // `capacity` characters may be written; the buffer holds one more for the NUL.
  TextSink(char* buffer, std::size_t capacity) : buffer_(buffer), capacity_(capacity) {}
  // Writes into `text`, which grows as needed (one pass instead of measure + write).
  explicit TextSink(std::string* text) : text_(text) {}

  void append(std::string_view s) {
    if (text_ != nullptr) {
      text_->append(s);
      return;
    }
    if (buffer_ != nullptr && !overflowed_) {
      if (s.size() > capacity_ - length_) {
        overflowed_ = true;
      } else {
        std::memcpy(buffer_ + length_, s.data(), s.size());
      }
    }
    length_ += s.size();
  }

  // One character: the labels' parentheses and blanks.
  void append(char c) {
    if (text_ != nullptr) {
      text_->push_back(c);
      return;
    }
    append(std::string_view(&c, 1));
  }

  void append_repeated(char c, std::size_t count) {
    if (text_ != nullptr) {
      text_->append(count, c);
      return;
    }
    if (buffer_ == nullptr) {
      length_ += count;
      return;
    }
    append(std::string(count, c));
  }

  bool writing() const { return text_ != nullptr || (buffer_ != nullptr && !overflowed_); }
  bool overflowed() const { return overflowed_; }
  std::size_t length() const { return text_ != nullptr ? text_->size() : length_; }
  char* at(std::size_t position) { return text_ != nullptr ? text_->data() + position : buffer_ + position; }
  // The growing text, or null for a counting or fixed sink.
  std::string* growing() { return text_; }

  // Ends the text at the current length (there is always room for the NUL).
  void terminate() {
    if (text_ == nullptr && writing()) buffer_[length_] = '\0';
  }

  // Forgets what was written after `position` (a rewrite in place made it shorter).
  void cut_to(std::size_t position) {
    if (text_ != nullptr) {
      if (position <= text_->size()) text_->resize(position);
      return;
    }
    if (position <= length_) length_ = position;
  }

 private:
  std::string* text_ = nullptr;
  char* buffer_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t length_ = 0;
  bool overflowed_ = false;
};

/* --------------------------------------------------------------- labels --- */

bool is_constructed_type(int base_type) {
  return base_type == BT_SEQUENCE || base_type == BT_SET || base_type == BT_SEQUENCE_OF ||
         base_type == BT_SET_OF;
}

bool is_list_type(int base_type) { return base_type == BT_SEQUENCE_OF || base_type == BT_SET_OF; }

// Field names that name an unnamed type rather than a component.  kUnnamedTagName
// is what the metadata calls an unnamed tag; it never names a component either.
bool is_unnamed_type(const char* name) {
  using parlane::meta::layout::kUnnamedTagName;
  for (const char* unnamed : {"SEQUENCE", "SET", "SEQUENCE OF", "SET OF", "CHOICE", kUnnamedTagName})
    if (std::strcmp(name, unnamed) == 0) return true;
  return false;
}

// Built-in type names that carry a blank: their label form is hyphenated.
const char* hyphenated_label(const char* name) {
  static const struct { const char* type; const char* label; } kBuiltins[] = {
      {"OCTET STRING", "OCTET-STRING"},
      {"OBJECT IDENTIFIER", "OBJECT-IDENTIFIER"},
      {"BIT STRING", "BIT-STRING"},
  };
  for (const auto& b : kBuiltins)
    if (std::strcmp(name, b.type) == 0) return b.label;
  return nullptr;
}

// Label written before a component of `parent`, or null when it goes without one.
const char* component_label(const ValueNode& component, const ValueNode& parent, const Options& options) {
  const char* name = component.field_name;
  if (name == nullptr || name[0] == '\0') return nullptr;
  if (options.seq_short && parent.base_type == BT_SEQUENCE) return nullptr;
  // Only names that begin with these capitals can be built-in type names.
  switch (name[0]) {
    case 'S': case 'C': case 'I':
      if (is_unnamed_type(name)) return nullptr;
      break;
    case 'O': case 'B':
      if (const char* builtin = hyphenated_label(name)) return is_list_type(parent.base_type) ? nullptr : builtin;
      break;
    default:
      break;
  }
  return name;
}

bool reached_as_dn(const ValueNode& node) {
  for (const AltName* a = node.alt_names; a != nullptr; a = a->next)
    if (a->name != nullptr && std::strcmp(a->name, kDnAlternative) == 0) return true;
  return false;
}

/* -------------------------------------------------------------- printer --- */

// Frames the printer's stack holds before it grows: an SNMP message needs about ten.
constexpr std::size_t kStackStart = 32;

class Printer {
 public:
  Printer(TextSink& sink, Options options, bool report) : sink_(sink), options_(options), report_(report) {
    stack_.reserve(kStackStart);
  }

  // Appends the value text of `root` (alternative names included, no label).
  void print(const ValueNode* root) {
    stack_.push_back(Frame{root});
    while (!stack_.empty()) step();
  }

  int problems() const { return problems_; }
  int dn_failures() const { return dn_failures_; }

 private:
  enum class Stage { kOpen, kComponents, kExplicit, kClose };
  struct Frame {
    const ValueNode* node;
    Stage stage = Stage::kOpen;
    const ValueNode* next = nullptr;  // next component to print
    bool first = true;
    std::size_t value_start = 0;      // where the value text begins (after the openers)
  };

  void step() {
    Frame& f = stack_.back();
    switch (f.stage) {
      case Stage::kOpen:
        open(f);
        return;
      case Stage::kComponents:
        if (const ValueNode* c = next_component(f)) stack_.push_back(Frame{c});
        return;
      case Stage::kExplicit:
        if (const ValueNode* c = f.next) {
          f.next = nullptr;
          stack_.push_back(Frame{c});
        } else {
          f.stage = Stage::kClose;
        }
        return;
      case Stage::kClose:
        close(f);
        stack_.pop_back();
        return;
    }
  }

  // Alternative-name openers, short-form position markers, then the value or the
  // start of the component list.
  void open(Frame& f) {
    const ValueNode& n = *f.node;
    for (const AltName* a = n.alt_names; a != nullptr; a = a->next) {
      sink_.append('(');
      if (a->name != nullptr) sink_.append(std::string_view(a->name));
      sink_.append(' ');
    }
    if (options_.seq_short && n.skipped_optionals > 0)
      sink_.append_repeated(',', static_cast<std::size_t>(n.skipped_optionals));
    f.value_start = sink_.length();
    f.stage = Stage::kClose;
    if (is_constructed_type(n.base_type)) {
      sink_.append('(');
      f.next = n.child;
      f.stage = Stage::kComponents;
    } else if (n.base_type == BT_EXPLICIT_TAG) {
      if (n.child == nullptr || n.child->right != nullptr) return problem(n, "EXPLICIT tag node without exactly one component");
      f.next = n.child;
      f.stage = Stage::kExplicit;
    } else {
      std::string* out = sink_.growing();
      if (out == nullptr) {
        scratch_.clear();
        out = &scratch_;
      }
      if (const char* why = vnprint::append_leaf(n, *out)) return problem(n, why);
      if (out == &scratch_) sink_.append(scratch_);
    }
  }

  // Writes the separator and label of the next component and returns it; after the
  // last one writes ")" and returns null.
  const ValueNode* next_component(Frame& f) {
    const ValueNode* c = f.next;
    if (c == nullptr) {
      sink_.append(')');
      f.stage = Stage::kClose;
      return nullptr;
    }
    f.next = c->right;
    if (!f.first) sink_.append(std::string_view(", "));
    f.first = false;
    if (const char* l = component_label(*c, *f.node, options_)) {
      sink_.append(std::string_view(l));
      sink_.append(' ');
    }
    return c;
  }

  void close(const Frame& f) {
    if (options_.dn_short && sink_.writing() && reached_as_dn(*f.node)) shorten_dn(f.value_start);
    for (const AltName* a = f.node->alt_names; a != nullptr; a = a->next) sink_.append(')');
  }

  // Replaces the value text written from `start` by the distinguished name string
  // form; on failure the long form stays and the failure is reported and counted.
  void shorten_dn(std::size_t start) {
    sink_.terminate();
    int32_t new_length = 0;
    const bool ok = dn2str(sink_.at(start), &new_length) == 0 && new_length >= 0 &&
                    static_cast<std::size_t>(new_length) <= sink_.length() - start;
    if (ok) {
      sink_.cut_to(start + static_cast<std::size_t>(new_length));
      return;
    }
    report_no_memory(kProbeShortDn);
    ++dn_failures_;
  }

  void problem(const ValueNode& n, const char* why) {
    ++problems_;
    if (!report_) return;
    const std::string text = std::string("node2string: ") + why + " (" + label(&n) + ", base type " +
                             std::to_string(n.base_type) + ")";
    report(kProbeBadNode, text);
  }

  TextSink& sink_;
  const Options options_;
  const bool report_;
  std::vector<Frame> stack_;
  std::string scratch_;  // leaf text when the sink does not grow
  int problems_ = 0;
  int dn_failures_ = 0;
};

/* --------------------------------------------------------- tree2string --- */

int fail(buf_pair* out, int result) {
  ++tree2string_failures;
  if (out != nullptr) {
    out->length = 0;
    out->data = nullptr;
  }
  return result;
}

struct FreeDeleter {
  void operator()(char* p) const { std::free(p); }
};

int print_tree(const ValueNode* root, buf_pair* out) {
  const Options options = current_options();
  const std::string_view name = root->field_name != nullptr ? root->field_name : "";
  std::string written;
  written.reserve(1024);
  written.append(name);
  written += ' ';
  TextSink text(&written);
  Printer writer(text, options, true);
  writer.print(root);
  if (writer.problems() > 0) return fail(out, kBadCall);
  tree2string_failures += static_cast<unsigned long>(writer.dn_failures());
  if (written.size() >= static_cast<std::size_t>(INT32_MAX)) {
    report(kProbeTooLong, "Value notation text too long for tree2string()");
    return fail(out, kBadCall);
  }
  std::unique_ptr<char, FreeDeleter> buffer(static_cast<char*>(std::malloc(written.size() + 1)));
  if (!buffer) {
    report_no_memory(kProbeMemory);
    return fail(out, kNoMemory);
  }
  std::memcpy(buffer.get(), written.c_str(), written.size() + 1);
  out->length = static_cast<int32_t>(written.size());
  out->data = buffer.release();
  tree2string_bytes += static_cast<unsigned long>(out->length);
  return 0;
}

int measure_node(const ValueNode* node, int32_t* length) {
  TextSink sink;
  Printer printer(sink, current_options(), true);
  printer.print(node);
  if (printer.problems() > 0) return kBadCall;
  if (sink.length() >= static_cast<std::size_t>(INT32_MAX)) {
    report(kProbeTooLong, "Value notation text too long for node2string()");
    return kBadCall;
  }
  *length = static_cast<int32_t>(sink.length());
  return 0;
}

int write_node(const ValueNode* node, char* buffer, int32_t size, int32_t* length) {
  if (buffer == nullptr || size <= 0) {
    report(kProbeBuffer, "Output buffer too small in node2string()");
    return kBadCall;
  }
  TextSink sink(buffer, static_cast<std::size_t>(size) - 1);
  Printer printer(sink, current_options(), true);
  printer.print(node);
  if (printer.problems() > 0) return kBadCall;
  if (sink.overflowed()) {
    report(kProbeBuffer, "Output buffer too small in node2string()");
    return kBadCall;
  }
  sink.terminate();
  *length = static_cast<int32_t>(sink.length());
  return 0;
}

}  // namespace

extern "C" int tree2string(const ValueNode* root, buf_pair* out) {
  if (root == nullptr || out == nullptr) {
    report(kProbeNullArgument, "NULL pointer entered to tree2string()");
    return fail(out, kBadCall);
  }
  ++tree2string_messages;
  try {
    return print_tree(root, out);
  } catch (const std::bad_alloc&) {
    report_no_memory(kProbeMemory);
    return fail(out, kNoMemory);
  } catch (...) {
    report(kProbeMemory, "Unexpected failure in tree2string()");
    return fail(out, kBadCall);
  }
}

extern "C" int node2string(const ValueNode* node, int mode, char* buffer, int32_t size, int32_t* length) {
  if (mode != NODE2STRING_MEASURE && mode != NODE2STRING_WRITE) {
    report(kProbeMode, "Invalid option entered to node2string()");
    return kBadCall;
  }
  if (node == nullptr) {
    report(kProbeNullNode, "NULL pointer entered to node2string()");
    return kBadCall;
  }
  if (length == nullptr) {
    report(kProbeNullNode, "NULL length pointer entered to node2string()");
    return kBadCall;
  }
  try {
    return mode == NODE2STRING_MEASURE ? measure_node(node, length) : write_node(node, buffer, size, length);
  } catch (const std::bad_alloc&) {
    report_no_memory(kProbeMemory);
    return kNoMemory;
  } catch (...) {
    report(kProbeMemory, "Unexpected failure in node2string()");
    return kBadCall;
  }
}
