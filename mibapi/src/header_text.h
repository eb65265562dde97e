/*
 * Reading the labelled header text of a type 0 or 2 message ("src-type 1, src S,
 * dest-type 2, dest D, msg ...") with the value notation tokenizer.  One reader
 * serves MIBParseHeader and the receive path, which needs the source of CMIP
 * invokes it records.
 */
#ifndef PARLANE_MIBAPI_HEADER_TEXT_H
#define PARLANE_MIBAPI_HEADER_TEXT_H

#include <optional>
#include <string>

namespace parlane::mibapi {

struct HeaderText {
  std::optional<std::string> src;
  std::optional<std::string> dest;
  const char* message = nullptr;  // just after "msg " (and its blanks)
};

// 0 and the parts; 227 wrong source type, 226 wrong destination type, 228 unknown
// label, or the tokenizer's code (236 when the text ends before "msg").
unsigned read_header_text(const char* text, HeaderText& out);

}  // namespace parlane::mibapi

#endif
