/*
 * Display names of the value tree's codes: node status (errstring), base types
 * (asn1type2string), tag classes (tag2string) and flag bits (flags2string).
 * Used by traces, node dumps and error reports; any code without a name is
 * "UNKNOWN".
 */
#include <algorithm>
#include <string>

#include "value_node.h"

namespace {

// Indexed directly by status code: 0 is "no errors" and the last index is 24.
const char* const kStatusNames[] = {
    "no errors",
    "node's value does not meet subtype constraint",
    "node specifies unrecognized abstract type",
    "node specifies unrecognized module",
    "node specified unrecognized tag type",
    "value too big for this machine architecture",
    "cannot encode this type of node",
    "improper character encountered in value",
    "size or value constraint not allowed",
    "function not currently implemented",
    "internal processing error",
    "cannot implicitly tag this node",
    "set or sequence missing a required element",
    "insufficient memory to proceed",
    "cannot resolve this ANY DEFINED BY node",
    "cannot resolve this CHOICE node",
    "value entered is improper for the base type",
    "this node has an improper length specification",
    "this node should not be constructed",
    "this node should not be primitive",
    "parse error during processing of value",
    "unknown error",
    "unrecognized extra information encountered in contents",
    "duplicate member encountered in contents of this node",
    "BIT STRING specified with initial octet out of range",
};

// Pairs a code with its name for code sets that are not used as array indices; lookups scan the
// pairs in order and stop at the first match.
struct CodeName {
  int code;
  const char* name;
};

constexpr CodeName kBaseTypeNames[] = {
    {BT_ENCODED, "(previously encoded string)"}, {BT_BOOLEAN, "BOOLEAN"},
    {BT_INTEGER, "INTEGER"}, {BT_BIT_STRING, "BIT STRING"},
    {BT_OCTET_STRING, "OCTET STRING"}, {BT_NULL, "NULL"},
    {BT_OBJECT_IDENTIFIER, "OBJECT IDENTIFIER"}, {BT_EXTERNAL, "EXTERNAL TYPE"},
    {BT_REAL, "REAL"}, {BT_ENUMERATED, "ENUMERATED"},
    {BT_SEQUENCE, "SEQUENCE"}, {BT_SET, "SET"},
    {BT_NUMERIC_STRING, "NUMERIC STRING"}, {BT_PRINTABLE_STRING, "PRINTABLE STRING"},
    {BT_T61_STRING, "T61 STRING"}, {BT_VIDEOTEX_STRING, "VIDEOTEX STRING"},
    {BT_IA5_STRING, "ASCII (IA5) STRING"}, {BT_UTC_TIME, "UTC TIME"},
    {BT_GENERALIZED_TIME, "GENERALIZED TIME"}, {BT_GRAPHIC_STRING, "GRAPHIC STRING"},
    {BT_VISIBLE_STRING, "VISIBLE STRING"}, {BT_GENERAL_STRING, "GENERAL STRING"},
    {BT_ANY_DEFINED_BY, "ANY DEFINED BY"}, {BT_CHOICE, "CHOICE"},
    {BT_IMPLICIT_TAG, "IMPLICIT TAG"}, {BT_EXPLICIT_TAG, "EXPLICIT TAG"},
    {BT_SEQUENCE_OF, "SEQUENCE OF"}, {BT_SET_OF, "SET OF"},
    {BT_ANY, "ANY"},
};

// Indexed by tag class: 0 context-specific, 1 universal, 2 application, 3 private.
const char* const kTagClassNames[] = {"CONTEXT-SPECIFIC", "UNIVERSAL", "APPLICATION-SPECIFIC",
                                      "PRIVATE"};

// Each flag bit whose mask is set contributes its name followed by one blank.
constexpr CodeName kFlagNames[] = {
    {BER_CONSTRUCTED, "BER_CONSTRUCTED"},         {BER_OPTIONAL, "BER_OPTIONAL"},
    {BER_SUBTYPE, "BER_SUBTYPE"},                 {BER_MULTIPLE, "BER_MULTIPLE"},
    {BER_CONTENTS_POINTER, "BER_CONTENTS_POINTER"}, {BER_SPECIFIED, "BER_SPECIFIED"},
    {BER_CONTENTS_SYMBOLIC, "BER_CONTENTS_SYMBOLIC"},
};

}  // namespace

extern "C" {

// Negative codes and codes from 25 up return "UNKNOWN".
const char* errstring(int status) {
  constexpr int n = sizeof(kStatusNames) / sizeof(kStatusNames[0]);
  return (status >= 0 && status < n) ? kStatusNames[status] : "UNKNOWN";
}

// A linear scan, so codes appearing more than once would always report the earlier name.
const char* asn1type2string(int base_type) {
  for (const CodeName& c : kBaseTypeNames) {
    if (c.code == base_type) return c.name;
  }
  return "UNKNOWN";
}

const char* tag2string(int tag_class) {
  return (tag_class >= 0 && tag_class < 4) ? kTagClassNames[tag_class] : "UNKNOWN";
}

// With no flags set the result is empty. With all seven set, the names total 104 characters plus 7
// blanks, i.e. 111, which stays under the 159-character limit. The static buffer is overwritten by
// the next call.
const char* flags2string(unsigned char flags) {
  static char buffer[160];
  std::string out;
  for (const CodeName& f : kFlagNames) {
    if ((flags & f.code) != 0) {
      out += f.name;
      out += ' ';
    }
  }
  // std::string::copy writes no terminator, so the next line places it after the copied
  // characters.
  out.copy(buffer, sizeof buffer - 1);
  buffer[std::min(out.size(), sizeof buffer - 1)] = '\0';
  return buffer;
}

}  // extern "C"
