/*
 * Private helpers of the value notation printer, shared by its source files:
 * the text of one leaf value, and the time display conversions without the C
 * allocation conventions of utc2str / gtime2str.  Every function only reads the
 * node; a node whose contents cannot be printed yields a reason instead of text,
 * so that the caller reports it once.
 */
#ifndef PARLANE_ASN1_PRINT_INTERNAL_H
#define PARLANE_ASN1_PRINT_INTERNAL_H

#include <optional>
#include <string>
#include <string_view>

#include "value_node.h"

namespace vnprint {

// Appends the value text of a leaf node by base type (step 3 of a node's text,
// without the alternative names around it) to `out`; returns null, or the reason
// (a static text) why the node cannot be printed, `out` then unchanged.
const char* append_leaf(const ValueNode& node, std::string& out);

// Upper-case hexadecimal pairs of the bytes.
void append_hex(std::string& out, const unsigned char* bytes, std::size_t count);

// Appends a character string between double quotes, written as stored except that a
// double quote not already escaped by a backslash, and a lone backslash at the end,
// get a backslash, so that the parser reads back exactly the stored characters.
void append_quoted(std::string& out, std::string_view stored);

// Display forms of BER time texts; nullopt when the text is not such a time in a form
// the display can carry.
std::optional<std::string> utc_display(std::string_view ber);
std::optional<std::string> gtime_display(std::string_view ber);

}  // namespace vnprint

#endif
