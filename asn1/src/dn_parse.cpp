/*
 * dnparse: distinguished name short form -> value notation of an RDNSequence.
 * "a=x;2.5.4.3='y'" becomes "(RelativeDistinguishedName ( AttributeValueAssertion
 * (a,x)), RelativeDistinguishedName ( AttributeValueAssertion (2.5.4.3,'y')))".
 * A state machine over the characters; each state names its own errors (375..393),
 * reported with a text and, for a character error, the character.  Output is built in
 * a string and refused (320) once it would not fit the caller's 2048-byte buffer.
 */
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "dn_string.h"
#include "pt_msg.h"

namespace {

// Each RDN opens with this text after the type's first character is reached; for "a=x" the output
// becomes "(RelativeDistinguishedName ( AttributeValueAssertion (a,x)))", where the leading "("
// comes from name_start.
constexpr const char* kRdnOpen = "RelativeDistinguishedName ( AttributeValueAssertion (";
// Closes the assertion and the RDN and separates it from the next one; it is written only when a
// character follows a ';'.
constexpr const char* kRdnSeparator = ")), ";
// Closes the last assertion, its RDN and the whole name.
constexpr const char* kNameClose = ")))";

enum class State {
  kNameStart, kRdnStart, kNumericFirst, kNumericMore, kSymbolic,
  kValueStart, kQuoted, kAfterQuote, kPlain, kAfterSeparator
};

// with_char set means the offending character is reported as a second, one-byte data item after
// the text.
struct DnError {
  int number;
  const char* text;
  bool with_char;
  char c;
};

// Blank counts as printable, so a plain or quoted value may contain spaces.
bool is_printable(unsigned char c) { return c >= 0x20 && c < 0x7F; }
bool is_blank(unsigned char c) { return vn_is_blank(c) != 0; }
bool is_digit(unsigned char c) { return std::isdigit(c) != 0; }
bool is_letter(unsigned char c) { return std::isalpha(c) != 0; }

// Releases the text returned by the MIB resolver with free once it has been converted.
struct FreeDeleter {
  void operator()(char* p) const { std::free(p); }
};

DnError char_error(int number, const char* text, char c) { return DnError{number, text, true, c}; }

// Errors of a state that starts a name or an RDN, by the class of the character.
struct StartErrors {
  DnError separator, equals, blank, other;
  // The test order is ';', '=', blank, then anything else, and the character is stored in the
  // chosen error.
  DnError pick(char c) const {
    DnError e = c == ';' ? separator : c == '=' ? equals : is_blank(static_cast<unsigned char>(c)) ? blank : other;
    e.c = c;
    return e;
  }
};

// The c fields are filled in by pick, so the 0 here is never reported.
const StartErrors kNameStartErrors = {
    {375, "RDN separator found at the begining of a DN", true, 0},
    {376, "AVA separator found at the begining of a DN", true, 0},
    {377, "Space character found at the begining of a DN", true, 0},
    {378, "Invalid character found at the begining of a DN", true, 0}};
const StartErrors kRdnStartErrors = {
    {379, "RDN separator at begining of RDN", true, 0},
    {380, "AVA separator at begining of RDN", true, 0},
    {381, "Invalid whitespace at begining of RDN", true, 0},
    {382, "Invalid character at begining of RDN", true, 0}};

class DnConverter {
 public:
  explicit DnConverter(std::string_view in) : in_(in) {}

  // Runs the machine; false with error_ set on failure.
  bool run() {
    // name_start and after_separator change state without consuming, so the same character is read
    // again by rdn_start, which either consumes it or fails; the loop therefore always advances or
    // stops.
    while (i_ < in_.size()) {
      if (!step(static_cast<unsigned char>(in_[i_]))) return false;
      // Output reaching DN_BUFFER_SIZE is refused, so the copy in convert always leaves the last
      // byte of the zeroed buffer as the terminator.
      if (out_.size() >= DN_BUFFER_SIZE) return overflow();
    }
    if (!finish_at_end()) return false;
    // The closing ")))" can push the output to the limit, so the size is checked once more.
    return out_.size() < DN_BUFFER_SIZE || overflow();
  }

  const std::string& output() const { return out_; }
  const DnError& error() const { return error_; }

 private:
  bool fail(DnError e) {
    error_ = e;
    return false;
  }
  bool overflow() { return fail(DnError{DN_ERR_CREATE, "Distinguished name too long", false, 0}); }
  void copy(unsigned char c) {
    out_ += static_cast<char>(c);
    ++i_;
  }
  void go(State s) { state_ = s; }
  // Copies the character and moves to state s.
  bool take(unsigned char c, State s) {
    copy(c);
    go(s);
    return true;
  }
  // Consumes an RDN separator.
  bool separator() {
    // The ';' itself is not copied; its separator text waits for the next character, so a trailing
    // ';' ends in kAfterSeparator and fails.
    ++i_;
    go(State::kAfterSeparator);
    return true;
  }

  // A backslash and the character after it are taken as they are.
  bool copy_escape() {
    // A backslash as the last character has nothing to pair with and fails with 392.
    if (i_ + 1 >= in_.size()) return fail(DnError{392, "Premature termination of string", false, 0});
    out_ += in_[i_];
    out_ += in_[i_ + 1];
    i_ += 2;
    return true;
  }

  bool step(unsigned char c) {
    switch (state_) {
      case State::kNameStart: return name_start(c);
      case State::kRdnStart: return rdn_start(c);
      case State::kNumericFirst: return numeric_first(c);
      case State::kNumericMore: return numeric_more(c);
      case State::kSymbolic: return symbolic(c);
      case State::kValueStart: return value_start(c);
      case State::kQuoted: return quoted(c);
      case State::kAfterQuote: return after_quote(c);
      case State::kPlain: return plain(c);
      case State::kAfterSeparator: return after_separator(c);
    }
    // Reached only for a state value outside the enumeration; it fails with error_ still empty.
    return false;
  }

  bool name_start(unsigned char c) {
    if (is_digit(c) || is_letter(c)) {
      out_ += '(';
      go(State::kRdnStart);  // the character starts the first RDN
      return true;
    }
    return fail(kNameStartErrors.pick(static_cast<char>(c)));
  }

  // A digit starts a numeric object identifier type, a letter a symbolic type.
  bool rdn_start(unsigned char c) {
    if (is_digit(c) || is_letter(c)) {
      out_ += kRdnOpen;
      copy(c);
      go(is_digit(c) ? State::kNumericFirst : State::kSymbolic);
      return true;
    }
    return fail(kRdnStartErrors.pick(static_cast<char>(c)));
  }

  // The '=' between type and value is written as ',' and consumed.
  bool type_end() {
    out_ += ',';
    ++i_;
    go(State::kValueStart);
    return true;
  }

  // Only digits may come before the first dot; a letter there is error 383 rather than the general
  // 385.
  bool numeric_first(unsigned char c) {
    if (is_digit(c)) return take(c, State::kNumericFirst);
    if (c == '.') return take(c, State::kNumericMore);
    if (c == '=') return type_end();
    if (is_letter(c)) return fail(char_error(383, "Invalid alphabetic in integer value", static_cast<char>(c)));
    if (is_blank(c)) return fail(char_error(384, "Invalid whitespace in integer value", static_cast<char>(c)));
    return fail(char_error(385, "Invalid character in integer value", static_cast<char>(c)));
  }

  bool numeric_more(unsigned char c) {
    if (is_digit(c) || c == '.') return take(c, State::kNumericMore);
    if (c == '=') return type_end();
    if (is_blank(c)) return fail(char_error(386, "Invalid whitespace in OI value", static_cast<char>(c)));
    return fail(char_error(387, "Invalid character in OI value", static_cast<char>(c)));
  }

  // Only letters and digits are allowed, so a hyphenated type name fails with 389.
  bool symbolic(unsigned char c) {
    if (is_digit(c) || is_letter(c)) return take(c, State::kSymbolic);
    if (c == '=') return type_end();
    if (is_blank(c)) return fail(char_error(388, "Invalid whitespace in symbolic value", static_cast<char>(c)));
    return fail(char_error(389, "Invalid character in symbolic value", static_cast<char>(c)));
  }

  bool bad_value_char(unsigned char c) {
    return fail(char_error(390, "Invalid character in attribute value", static_cast<char>(c)));
  }

  // The opening quote is remembered so that only the same kind closes the value, and it is kept in
  // the output.
  bool value_start(unsigned char c) {
    if (c == '\'' || c == '"') {
      quote_ = static_cast<char>(c);
      copy(c);
      go(State::kQuoted);
      return true;
    }
    if (!is_printable(c)) return bad_value_char(c);
    go(State::kPlain);
    if (c == '\\') return copy_escape();
    // For "a=;b=c" the ';' becomes the value, and the text that follows becomes part of that value
    // rather than a new RDN.
    copy(c);  // any printable character, ";" included, begins a plain value
    return true;
  }

  // An escape pair is copied whole, so a backslashed quote does not end the value.
  bool quoted(unsigned char c) {
    if (c == static_cast<unsigned char>(quote_)) return take(c, State::kAfterQuote);
    if (c == '\\') return copy_escape();
    if (!is_printable(c)) return bad_value_char(c);
    copy(c);
    return true;
  }

  // Only ';' may follow a closing quote; "'x'y" fails with 390 and "'x' ;" with 391.
  bool after_quote(unsigned char c) {
    if (c == ';') return separator();
    if (is_blank(c)) return fail(char_error(391, "Invalid whitespace in attribute value", static_cast<char>(c)));
    return bad_value_char(c);
  }

  // A plain value runs to the next unescaped ';' and keeps any blanks inside or at its end.
  bool plain(unsigned char c) {
    if (c == ';') return separator();
    if (c == '\\') return copy_escape();
    if (!is_printable(c)) return bad_value_char(c);
    copy(c);
    return true;
  }

  // A blank after ';' is refused; anything else is left for rdn_start to accept or reject.
  bool after_separator(unsigned char c) {
    if (is_blank(c)) return fail(char_error(393, "Invalid whitespace at end of RDN", static_cast<char>(c)));
    out_ += kRdnSeparator;
    go(State::kRdnStart);  // the character starts the next RDN
    return true;
  }

  // Only a finished value can end the name; "a=" at the end stops in kValueStart and fails with
  // 392.
  bool finish_at_end() {
    if (state_ == State::kPlain || state_ == State::kAfterQuote) {
      out_ += kNameClose;
      return true;
    }
    if (state_ == State::kAfterSeparator) return fail(DnError{392, "Premature end of DN", false, 0});
    return fail(DnError{392, "Premature termination of string", false, 0});
  }

  // A view only: the converted text must outlive the converter.
  std::string_view in_;
  std::size_t i_ = 0;
  State state_ = State::kNameStart;
  char quote_ = 0;
  std::string out_;
  DnError error_{};
};

const int kProbeError = PT_PROBE(PT_MOD_EDBD, 1);
const int kProbeMib = PT_PROBE(PT_MOD_EDBD, 2);
const int kProbeMemory = PT_PROBE(PT_MOD_EDBD, 3);

// Returns the error number so that callers can return the report directly.
int report(int number, const char* text, int probe) {
  pt_error(number, probe, 1, static_cast<int>(std::strlen(text)), text);
  return number;
}

int report(const DnError& e) {
  if (!e.with_char) return report(e.number, e.text, kProbeError);
  pt_error(e.number, kProbeError, 2, static_cast<int>(std::strlen(e.text)), e.text, 1, &e.c);
  return e.number;
}

// On any failure *out keeps the null that dnparse set.
int convert(std::string_view text, char** out) {
  if (text.empty()) return report(DN_ERR_CREATE, "Empty distinguished name", kProbeError);
  DnConverter converter(text);
  if (!converter.run()) return report(converter.error());
  char* buffer = static_cast<char*>(std::calloc(DN_BUFFER_SIZE, 1));
  if (buffer == nullptr) {
    pt_msg(7, kProbeMemory, 0);
    return 7;
  }
  // Size stays below DN_BUFFER_SIZE (checked in run), so at least one zero byte from calloc
  // follows the copy.
  std::memcpy(buffer, converter.output().data(), converter.output().size());
  *out = buffer;
  return 0;
}

}  // namespace

extern "C" int dnparse(const Token* token, ParseContext* context, char** out) {
  // out is checked before it is written, so every later return leaves *out null or set.
  if (out == nullptr) return report(DN_ERR_CREATE, "No place for the distinguished name", kProbeError);
  *out = nullptr;
  try {
    if (token == nullptr || token->value == nullptr || token->value_length <= 0)
      return report(DN_ERR_CREATE, "Empty distinguished name", kProbeError);
    const std::string_view text(token->value, static_cast<std::size_t>(token->value_length));
    // A text starting with '&' names a MIB variable; the whole token, '&' included, goes to the
    // resolver.
    if (text.front() != '&') return convert(text, out);
    if (context == nullptr || context->mib_resolver == nullptr)
      return report(8, "No context for Mib Variable", kProbeMib);
    std::unique_ptr<char, FreeDeleter> replacement(
        context->mib_resolver(context->mib_context, token->value, token->value_length));
    if (replacement == nullptr) return report(8, "Value not returned for MIB variable", kProbeMib);
    // The replacement is read up to its NUL, and a leading '&' in it gets no further resolution.
    return convert(replacement.get(), out);
  } catch (const std::bad_alloc&) {
    pt_msg(7, kProbeMemory, 0);
    return 7;
  }
}
