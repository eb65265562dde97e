// Text helpers private to the client library: the copy rule of the shared
// `_strdup` (new[] copies, null for null), the escaping of query text, Base64
// for the credentials of an authorization header, and the reading of a
// decimal number at the start of a reply line.
//
// The client library keeps its own copy helper so that the command-line tools
// need nothing of the proxy library but the HashTable compiled into them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// A new copy of s allocated with new[] (free it with delete[]), or null for null.
char* CopyText(const char* s);

// The text as it travels in a batch query: digits, ASCII letters, '=', ';' and
// '.' stay; every other byte becomes '%' and two upper-case hexadecimal digits
// (" " -> "%20", "-" -> "%2D", byte 0xE9 -> "%E9").
std::string EscapeQueryText(std::string_view text);

// Base64 of bytes (RFC 4648 alphabet, padded with '='), as an HTTP Basic
// authorization header carries "user:password".
std::string EncodeBase64(std::string_view bytes);

// The decimal number (optional blanks and sign first) at the start of text, or
// nothing when text is null or does not start with a number in the int range.
std::optional<int> LeadingNumber(const char* text);
