/*
 * Value notation tokenizer (MIBGetNextLabelValue) and its character classes.
 * One call reads one step of a text such as "(version 0, data (get-request (...)))":
 * an optional label, then a value, a quoted value or a parenthesis, and the "," or
 * ")" that ends it.  A word followed by "(" is a label opening a parenthesis; a word
 * directly followed by ")" "," or the end is a value; a word followed by blanks and
 * more text is a label.  The reader stops at the NUL terminator, also after a
 * backslash, so it never reads past the text.
 */
#include <array>
#include <cstring>

#include "vn_token.h"

namespace {

enum CharClass : unsigned char {
  kBlank = 1, kLabelStart = 2, kLabel = 4, kValue = 8, kQuote = 16
};

constexpr std::array<unsigned char, 256> make_classes() {
  std::array<unsigned char, 256> t{};
  for (const char c : {'\t', '\n', '\v', '\f', '\r', ' '}) t[static_cast<unsigned char>(c)] |= kBlank;
  for (int c = 'A'; c <= 'Z'; ++c) t[c] |= kLabelStart | kLabel | kValue;
  for (int c = 'a'; c <= 'z'; ++c) t[c] |= kLabelStart | kLabel | kValue;
  for (int c = '0'; c <= '9'; ++c) t[c] |= kLabel | kValue;
  t['-'] |= kLabel;
  for (const char c : {'!', '#', '$', '%', '&', '*', '+', '-', '.', '/', ':', ';', '<', '=', '>', '@',
                       '\\', '^', '_', '`', '|', '~'})
    t[static_cast<unsigned char>(c)] |= kValue;
  t['\''] |= kQuote;
  t['"'] |= kQuote;
  return t;
}

constexpr std::array<unsigned char, 256> kClasses = make_classes();

bool has_class(int c, CharClass k) { return (kClasses[static_cast<unsigned char>(c)] & k) != 0; }

const char* skip_blanks(const char* p) {
  while (has_class(*p, kBlank)) ++p;
  return p;
}

// Unquoted value characters; a backslash takes the next character with it.
const char* scan_plain_value(const char* p) {
  while (has_class(*p, kValue)) {
    if (*p == '\\' && p[1] != '\0') ++p;
    ++p;
  }
  return p;
}

// Characters up to the closing quote (a backslash protects the next one).
// Returns the closing quote, or null when the text ends first.
const char* scan_quoted_value(const char* p, char quote) {
  while (*p != '\0' && *p != quote) {
    if (*p == '\\' && p[1] != '\0') ++p;
    ++p;
  }
  return *p == quote ? p : nullptr;
}

int finish(const char** position, const char* p, Token* token) {
  *position = p;
  token->done = 1;
  return 0;
}

// Leaves the position where the problem was found and returns its code.
int fail(const char** position, const char* p, Token* token, int code) {
  *position = p;
  token->done = 0;
  return code;
}

// Steps 3 to 5: the value (plain or quoted) and what ends it.
int read_value(const char** position, const char* p, Token* token) {
  p = skip_blanks(p);
  const char* start = p;
  p = scan_plain_value(p);
  if (p != start) {
    token->value = start;
    token->value_length = static_cast<int32_t>(p - start);
    token->has_value = 1;
  } else if (has_class(*p, kQuote)) {
    const char* close = scan_quoted_value(p + 1, *p);
    if (close == nullptr) return fail(position, start, token, VN_UNTERMINATED_QUOTE);
    token->value = p + 1;
    token->value_length = static_cast<int32_t>(close - (p + 1));
    token->has_value = 1;
    token->quoted = 1;
    p = close + 1;
  }
  p = skip_blanks(p);
  switch (*p) {
    case ')':
      if (token->has_value) return finish(position, p, token);
      token->close_paren = token->parenthesis = 1;
      p = skip_blanks(p + 1);
      if (*p == ',') return finish(position, p + 1, token);
      if (*p == ')' || *p == '\0') return finish(position, p, token);
      return fail(position, p, token, VN_BAD_AFTER_CLOSE);
    case '(':
      if (token->has_value) return fail(position, p, token, VN_UNEXPECTED_CHAR);
      token->open_paren = token->parenthesis = 1;
      return finish(position, p + 1, token);
    case ',':
      return finish(position, p + 1, token);
    case '\0':
      if (!token->has_value) return fail(position, p, token, VN_END_AFTER_LABEL);
      return finish(position, p, token);
    default:
      return fail(position, p, token, VN_UNEXPECTED_CHAR);
  }
}

}  // namespace

extern "C" {

int vn_is_blank(int c) { return has_class(c, kBlank); }
int vn_is_label_start(int c) { return has_class(c, kLabelStart); }
int vn_is_label_char(int c) { return has_class(c, kLabel); }
int vn_is_value_char(int c) { return has_class(c, kValue); }
int vn_is_quote(int c) { return has_class(c, kQuote); }

int MIBGetNextLabelValue(const char** position, Token* token) {
  if (position == nullptr || *position == nullptr || token == nullptr) return VN_END_OF_TEXT;
  *token = Token{};
  const char* p = skip_blanks(*position);
  if (*p == '\0') return fail(position, p, token, VN_END_OF_TEXT);
  if (!has_class(*p, kLabelStart)) return read_value(position, p, token);

  const char* word = p;
  while (has_class(*p, kLabel)) ++p;
  const char* word_end = p;
  p = skip_blanks(p);
  const bool blanks = p != word_end;
  if (*p == ')' || *p == ',' || *p == '\0' || (!blanks && *p != '(')) {
    return read_value(position, word, token);  // the word was a value
  }
  token->label = word;
  token->label_length = static_cast<int32_t>(word_end - word);
  token->has_label = 1;
  token->blank_after_label = blanks ? 1 : 0;
  if (*p == '(') {
    token->open_paren = token->parenthesis = 1;
    return finish(position, p + 1, token);
  }
  return read_value(position, p, token);
}

}  // extern "C"
