// Tokenizer for ASN.1 module text; see lexer.h. Follows the lexical items of
// X.208 clause 8: words of letters, digits and single hyphens (never ending
// in a hyphen), numbers, "cstrings" with "" for a quote, 'bstring'B and
// 'hstring'H, and the punctuation of the notation. White space is allowed
// inside bstrings and hstrings; a cstring may not span lines.
#include "lexer.h"

#include <cctype>
#include <cstdio>

namespace orvasnc {
namespace {

// The cast to unsigned char keeps bytes above 0x7F out of the negative range, which std::isalpha
// does not accept.
bool isLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
// Hyphens count as word characters here; readWord itself stops a word before "--" and rejects a
// word that ends in one.
bool isWordChar(char c) { return isLetter(c) || isDigit(c) || c == '-'; }

// Visible ASCII characters are shown in quotes and anything else in hex, so a tab is reported as
// 0x09 instead of as an invisible character.
std::string printable(char c) {
  if (c >= 0x21 && c <= 0x7E) return std::string("'") + c + "'";
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%02X", static_cast<unsigned char>(c));
  return buf;
}

class Lexer {
 public:
  // text_ is a reference, so the Lexer must not outlive the string it scans; tokenize builds one
  // and runs it at once. Line numbers start at 1.
  Lexer(const std::string& file, const std::string& text) : text_(text) { loc_.file = file; loc_.line = 1; }

  // The location is copied after the blanks are skipped, so each token carries the line of its
  // first character. At the end one default Token (kind End) is pushed, which gives the promised
  // single terminator.
  std::vector<Token> run() {
    std::vector<Token> out;
    for (;;) {
      skipBlanksAndComments();
      Token t;
      t.loc = loc_;
      if (pos_ >= text_.size()) {
        out.push_back(t);
        return out;
      }
      readToken(t);
      out.push_back(std::move(t));
    }
  }

 private:
  char peek(size_t ahead = 0) const {
    return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0';
  }
  bool atEnd() const { return pos_ >= text_.size(); }
  void advance() {
    // Only advance counts lines. The places that move pos_ directly skip characters that are known
    // not to be '\n'.
    if (text_[pos_] == '\n') ++loc_.line;
    ++pos_;
  }

  // A comment runs from "--" to the next "--" or the end of the line.
  void skipBlanksAndComments() {
    while (!atEnd()) {
      char c = peek();
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
        advance();
      } else if (c == '-' && peek(1) == '-') {
        // The inner loop stops before a '\n' and leaves it to the outer loop, which counts it
        // through advance. A closing "--" ends the comment early, so in "-- a -- b" the word b is
        // still read.
        pos_ += 2;
        while (!atEnd() && peek() != '\n') {
          if (peek() == '-' && peek(1) == '-') {
            pos_ += 2;
            break;
          }
          ++pos_;
        }
      } else {
        return;
      }
    }
  }

  void readToken(Token& t) {
    char c = peek();
    if (isLetter(c)) return readWord(t);
    if (isDigit(c)) return readNumber(t);
    if (c == '"') return readCString(t);
    if (c == '\'') return readQuotedBits(t);
    readPunctuation(t);
  }

  // Words stop before "--" (a comment may follow a word directly).
  void readWord(Token& t) {
    size_t start = pos_;
    while (!atEnd() && isWordChar(peek())) {
      // For "abc--x" this gives the word abc, and the "--" then starts a comment.
      if (peek() == '-' && peek(1) == '-') break;
      ++pos_;
    }
    t.text = text_.substr(start, pos_ - start);
    // text cannot be empty because the first character is a letter. Both "a-" and "a- b" are
    // rejected here.
    if (t.text.back() == '-') fail(t.loc, "word '" + t.text + "' ends with a hyphen");
    // The case of the first letter is the only thing that sets Upper or Lower; the parser uses it
    // to tell type names from value names.
    t.kind = std::isupper(static_cast<unsigned char>(t.text[0])) ? Tok::Upper : Tok::Lower;
  }

  void readNumber(Token& t) {
    size_t start = pos_;
    while (!atEnd() && isDigit(peek())) ++pos_;
    // "12ab" is rejected instead of being split into a number and a word.
    if (!atEnd() && isLetter(peek())) fail(t.loc, "a number may not run into a word");
    t.kind = Tok::Number;
    t.text = text_.substr(start, pos_ - start);
  }

  void readCString(Token& t) {
    advance();  // opening quote
    for (;;) {
      // This is checked before each character is read, so end of file or a line end is reported at
      // the opening quote's location.
      if (atEnd() || peek() == '\n') fail(t.loc, "unterminated character string (strings may not span lines)");
      char c = peek();
      advance();
      if (c == '"') {
        // A doubled quote keeps one quote and the scan goes on, so "a""b" yields a"b; a single
        // quote ends the string without being added.
        if (peek() != '"') break;
        advance();
      }
      t.text += c;
    }
    t.kind = Tok::CString;
  }

  // 'digits'B or 'digits'H; blanks and line ends inside are ignored.
  void readQuotedBits(Token& t) {
    advance();  // opening quote
    std::string digits;
    for (;;) {
      if (atEnd()) fail(t.loc, "unterminated 'string'B or 'string'H");
      char c = peek();
      advance();
      if (c == '\'') break;
      // Blanks are dropped from the digits, but line ends were already counted by advance.
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
      digits += c;
    }
    // At end of file peek returns '\0', which fails the B/H test below.
    char form = peek();
    if (form != 'B' && form != 'H') fail(t.loc, "a quoted string must end in 'B or 'H");
    advance();
    // For example '01'Bx is rejected instead of becoming a string followed by a word.
    if (!atEnd() && isWordChar(peek())) fail(t.loc, "unexpected text after a quoted 'B or 'H string");
    for (char& d : digits) {
      bool ok = form == 'B' ? (d == '0' || d == '1') : std::isxdigit(static_cast<unsigned char>(d)) != 0;
      if (!ok) fail(t.loc, std::string("character ") + printable(d) + " is not allowed in a '" + form + "' string");
      // The digits are upper-cased, so 'ab'H is stored as "AB" as lexer.h states; '0'/'1' are
      // unchanged.
      d = static_cast<char>(std::toupper(static_cast<unsigned char>(d)));
    }
    t.kind = form == 'B' ? Tok::BString : Tok::HString;
    t.text = digits;
  }

  void readPunctuation(Token& t) {
    char c = peek();
    auto single = [&](Tok k) {
      t.kind = k;
      t.text = std::string(1, c);
      ++pos_;
    };
    switch (c) {
      case '{': return single(Tok::LBrace);
      case '}': return single(Tok::RBrace);
      case '(': return single(Tok::LParen);
      case ')': return single(Tok::RParen);
      case '[': return single(Tok::LBracket);
      case ']': return single(Tok::RBracket);
      case ',': return single(Tok::Comma);
      case ';': return single(Tok::Semicolon);
      case '<': return single(Tok::Less);
      case '|': return single(Tok::Bar);
      // A lone hyphen: "--" was already taken as a comment and inner hyphens as part of a word, so
      // "-5" gives Minus and then Number.
      case '-': return single(Tok::Minus);
      case ':':
        // "::" without '=' gives two Colon tokens.
        if (peek(1) == ':' && peek(2) == '=') {
          t.kind = Tok::Assign;
          t.text = "::=";
          pos_ += 3;
          return;
        }
        return single(Tok::Colon);
      case '.':
        // The longest form is tried first: "..." gives Ellipsis, ".." gives Range, and "." gives
        // Dot.
        if (peek(1) == '.' && peek(2) == '.') {
          t.kind = Tok::Ellipsis;
          t.text = "...";
          pos_ += 3;
          return;
        }
        if (peek(1) == '.') {
          t.kind = Tok::Range;
          t.text = "..";
          pos_ += 2;
          return;
        }
        return single(Tok::Dot);
      default:
        fail(t.loc, "unexpected character " + printable(c));
    }
  }

  const std::string& text_;
  size_t pos_ = 0;
  SourceLoc loc_;
};

}  // namespace

std::vector<Token> tokenize(const std::string& file, const std::string& text) {
  // The temporary Lexer lives only while run executes, so its reference to text stays valid.
  return Lexer(file, text).run();
}

std::string describe(const Token& t) {
  switch (t.kind) {
    case Tok::End: return "end of file";
    case Tok::Upper:
    case Tok::Lower: return "word '" + t.text + "'";
    case Tok::Number: return "number " + t.text;
    // The string's characters are left out of the description.
    case Tok::CString: return "character string";
    case Tok::BString: return "'B string";
    case Tok::HString: return "'H string";
    default: return "'" + t.text + "'";
  }
}

}  // namespace orvasnc
