// OctetText: how the pages show the bytes of an octet string value, and how
// the set form carries them back.
//
// A page knows the bytes an agent sent (SNMPMessage::GetOctets). Bytes that
// are valid UTF-8 are shown as text, any others in hexadecimal. The set form
// can carry text back unchanged only when it holds no control character (a
// text field drops line breaks, the form decoding drops carriage returns), so
// other values go into the form in hexadecimal with a field that says so, and
// the page turns that hexadecimal into the same bytes again. A submitted
// form therefore sets exactly the bytes it showed.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace snmppages {

// True for well-formed UTF-8 (no overlong forms, no surrogates, nothing
// above U+10FFFF). The empty text is UTF-8.
bool IsUtf8(std::string_view bytes);

// Shown as text: UTF-8 whose only control characters are the white space
// characters tab, line feed, vertical tab, form feed and carriage return.
bool ShowsAsText(std::string_view bytes);

// Carried by the form as text: UTF-8 without any control character (C0,
// DEL or C1).
bool FormKeepsText(std::string_view bytes);

// Upper-case hexadecimal, two digits per byte ("42C3BC").
std::string HexOfBytes(std::string_view bytes);

// The bytes of hexadecimal text as a user may type it: digits of either
// case, pairs optionally separated by blanks or colons ("42 c3:bc").
// nullopt for any other character or a pair cut in half.
std::optional<std::string> BytesOfHex(std::string_view text);

}  // namespace snmppages
