/*
 * Error reporting of the value notation parser.  Each error is reported once, where it
 * is found: numbers below 8 through pt_msg, the others through pt_error with a short
 * piece of the text as data; then the caller's error hook hears the number and the
 * position, mapped from the parser's private copy back into the caller's own text, and
 * string2tree_failures is counted.  error() gives the texts of the parser's numbers.
 */
#include <cstring>
#include <string>

#include "parse_internal.h"

namespace vnparse {

namespace {

// Longest piece of text, in bytes, that any report passes on as data; report_at also stops its
// scan there, so it never reads more than 64 bytes from a position.
constexpr std::size_t kMaxData = 64;

// The one frame that every position mapping reads; set_text_frame replaces it, and while its
// parse_text is null, positions reach the hook unchanged.
TextFrame current_frame;

struct ErrorText {
  int number;
  const char* text;
};

// Message texts for the parser's own numbers, searched linearly by error(). Numbers absent from
// the table, such as 324, 346 to 353 or 355, have no text here.
constexpr ErrorText kErrorTexts[] = {
    {300, "Type reference not in ASN.1 module"},
    {301, "ASN.1 module not recognized"},
    {302, "No ASN.1 type reference entered"},
    {303, "No ASN.1 module entered"},
    {304, "No value string entered"},
    {305, "No input structure entered"},
    {306, "Invalidly constructed ASN.1 metatable"},
    {307, "Values of this type cannot be written in value notation"},
    {308, "Unknown member encountered"},
    {309, "Unknown choice alternative encountered"},
    {310, "Closing parenthesis expected"},
    {311, "Opening parenthesis expected"},
    {312, "Expecting further values in string"},
    {313, "Parse error occurred"},
    {314, "Encountered illegal CHOICE with implicit tagging"},
    {315, "ANY DEFINED BY cannot be resolved"},
    {316, "Label must be specified at this position"},
    {317, "Mandatory member not present"},
    {318, "Value notation nested too deeply to be processed"},
    {319, "ANY DEFINED BY encountered that is not a member"},
    {320, "Unable to create DistinguishedName"},
    {321, "Distinguished name is not in its short string form"},
    {322, "Unable to find ANY DEFINED BY resolution field"},
    {323, "Input label does not match expected label"},
    {325, "Value specified is not 'true' or 'false'"},
    {326, "Value specified is not an integer"},
    {327, "Value specified is not a real number"},
    {328, "Value specified is not 'null'"},
    {329, "Value specified is not a string of 0's and 1's"},
    {330, "Value specified is not composed of hexadecimal digits"},
    {331, "Value specified does not have even number of digits"},
    {332, "Value specified is not an object identifier"},
    {333, "Time value specified not in proper format"},
    {334, "Value entered is not defined for the enumerated type"},
    {335, "Character not allowed in a PrintableString"},
    {336, "Character not allowed in a NumericString"},
    {337, "Character not allowed in a VisibleString"},
    {338, "Character not allowed in a GraphicString"},
    {339, "Character not allowed in a GeneralString"},
    {340, "Character not allowed in an IA5String"},
    {341, "Multiple occurrences of a SET member encountered"},
    {342, "REAL value must be specified as BER"},
    {343, "Value not specified as a BER buffer"},
    {344, "External type not found in loaded ASN.1 modules"},
    {345, "Did not encounter end of string when parsing completed"},
    {354, "Value does not fall within subtype constraints"},
    {356, "Field should not have been constructed"},
    {357, "Field should have been constructed"},
    {358, "Initial octet of a BIT STRING is not valid"},
    {359, "Value specified is not a single octet"},
    {360, "Value specified failed in OI conversion"},
    {361, "Value has length greater than zero"},
};

// Keeps the first 64 bytes of data, so a 100-byte value is reported by its first 64; shorter data
// is copied whole.
std::string bounded(std::string_view data) { return std::string(data.substr(0, kMaxData)); }

// Every error path ends here, so the failure counter grows once per error even when there is no
// context or no hook.
void call_hook(ParseContext* context, int number, const char* position) {
  if (context != nullptr && context->hook.fn != nullptr) context->hook.fn(context->hook.arg, number, position);
  ++string2tree_failures;
}

}  // namespace

void set_text_frame(const TextFrame& frame) { current_frame = frame; }
const TextFrame& text_frame() { return current_frame; }

// Moves a position in the private copy to the same offset in the caller's text. With parse_text at
// P and length 10, P+4 becomes caller_text+4, and P+10, the end itself, still maps. A null
// position or one outside the copy becomes fallback.
const char* caller_position(const char* position) {
  const TextFrame& f = current_frame;
  if (f.parse_text == nullptr) return position;
  if (position != nullptr && position >= f.parse_text && position <= f.parse_text + f.length) {
    return f.caller_text + (position - f.parse_text);
  }
  return f.fallback;
}

// The bounded copy keeps the data alive and NUL-terminated for the c_str and data calls below.
void report(ParseContext* context, int number, int probe, const char* position, std::string_view data) {
  const std::string text = bounded(data);
  // Numbers below 8 go to pt_msg. The rest go to pt_error, which is given the length and bytes
  // only when there is text, so empty text uses the short form of the call.
  if (number < 8) {
    pt_msg(number, probe, 1, text.c_str());
  } else if (text.empty()) {
    pt_error(number, probe, 0);
  } else {
    pt_error(number, probe, 1, static_cast<int>(text.size()), text.data());
  }
  // The hook hears the position mapped into the caller's text, not the parser's copy.
  call_hook(context, number, caller_position(position));
}

// Leading blanks are skipped first, so both the data and the reported position start at the first
// non-blank character. strnlen stops at 64 bytes, as bounded would, and a null position reports
// empty data.
void report_at(ParseContext* context, int number, int probe, const char* position) {
  while (position != nullptr && vn_is_blank(static_cast<unsigned char>(*position))) ++position;
  std::string_view rest;
  if (position != nullptr) rest = std::string_view(position, strnlen(position, kMaxData));
  report(context, number, probe, position, rest);
}

// Sends nothing to pt_msg or pt_error, but it counts a failure like report does, so calling both
// for one error counts it twice.
void notify(ParseContext* context, int number, const char* position) {
  call_hook(context, number, caller_position(position));
}

// Returns 1 so that a leaf reader can hand the error back in a single return. A null text, or a
// length of zero or less, is reported with empty data.
int value_error(ParseContext* context, int number, int probe, const char* text, int32_t length) {
  const std::string_view data = text == nullptr || length <= 0 ? std::string_view()
                                                                : std::string_view(text, static_cast<std::size_t>(length));
  report(context, number, probe, text, data);
  return 1;
}

}  // namespace vnparse

// C entry with the same data rules as value_error, but it returns nothing and takes its arguments
// in a different order.
extern "C" void string_error(int number, int probe, ParseContext* context, int32_t length, const char* text) {
  const std::string_view data = text == nullptr || length <= 0 ? std::string_view()
                                                                : std::string_view(text, static_cast<std::size_t>(length));
  vnparse::report(context, number, probe, text, data);
}

// Linear search of kErrorTexts. Any number not listed there, including every number below 8, gives
// "UNKNOWN".
const char* error(int number) {
  for (const auto& e : vnparse::kErrorTexts) {
    if (e.number == number) return e.text;
  }
  return "UNKNOWN";
}
