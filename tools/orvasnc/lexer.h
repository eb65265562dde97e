// Tokenizer for ASN.1 module text (the X.208 subset that orvasnc accepts).
// It turns a whole source file into a token vector up front, so the parser
// can look ahead freely. Comments ("--" to the next "--" or the end of the
// line) and white space are dropped; every token keeps its line for
// diagnostics. Reserved words are ordinary words here: the parser decides
// what a word means in its position.
#pragma once

#include <string>
#include <vector>

#include "diag.h"

namespace orvasnc {

enum class Tok {
  End,        // end of the file
  Upper,      // word that starts with an upper-case letter
  Lower,      // word that starts with a lower-case letter
  Number,     // decimal digits
  CString,    // "text" (text holds the characters, "" already folded)
  BString,    // 'bits'B (text holds the 0/1 digits)
  HString,    // 'hex'H (text holds the hexadecimal digits, upper case)
  Assign,     // ::=
  LBrace, RBrace, LParen, RParen, LBracket, RBracket,
  Comma, Semicolon, Dot, Range /* .. */, Ellipsis /* ... */,
  Less, Bar, Colon, Minus,
};

struct Token {
  Tok kind = Tok::End;
  std::string text;
  SourceLoc loc;
};

// Splits `text` (the contents of the file `file`) into tokens. The result
// always ends with one Tok::End token. Throws CompileError on a character
// that cannot start a token, an unterminated string or a malformed word.
std::vector<Token> tokenize(const std::string& file, const std::string& text);

// A short printable description of a token for messages ("'::='", "word 'BEGIN'").
std::string describe(const Token& t);

}  // namespace orvasnc
