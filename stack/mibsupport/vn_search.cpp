/*
 * Searches in value notation text that the MIB API needs without parsing a whole
 * message against its type: the parenthesis that closes another, the value of a
 * label anywhere in a text, and the compressed form of a distinguished name.
 * The searches scan characters with the tokenizer's character classes instead of
 * tokenizing, because MIB message texts hold forms the tokenizer refuses on their
 * own ("MIB.GeneralRequest(...)": a dotted value directly followed by "(").
 * Every scan stops at the terminator and at the caller's length bound.
 */
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "dn_string.h"
#include "mibsupport.h"
#include "vn_token.h"

extern "C" {
const char cmip_mod_str[] = "CMIP-1";
const char cmip_invoke_str[] = "CMIP-1.ROIVapdu";
}

namespace {

constexpr int kNullArgument = 8;
constexpr int kNoMemory = 7;

// Position of the quote that closes the one at q (a backslash protects the next
// character), or null when the text ends first.
const char* closing_quote(const char* q, const char* end) {
  const char quote = *q;
  for (const char* p = q + 1; p < end && *p != '\0'; ++p) {
    if (*p == '\\') {
      if (p + 1 >= end || p[1] == '\0') return nullptr;
      ++p;
    } else if (*p == quote) {
      return p;
    }
  }
  return nullptr;
}

const char* closing_paren(const char* open, const char* end) {
  if (open >= end || *open != '(') return nullptr;
  int depth = 0;
  for (const char* p = open; p < end && *p != '\0'; ++p) {
    if (vn_is_quote(*p)) {
      p = closing_quote(p, end);
      if (p == nullptr) return nullptr;
    } else if (*p == '\\') {
      if (p + 1 >= end || p[1] == '\0') return nullptr;
      ++p;
    } else if (*p == '(') {
      ++depth;
    } else if (*p == ')' && --depth == 0) {
      return p;
    }
  }
  return nullptr;
}

const char* skip_blanks(const char* p, const char* end) {
  while (p < end && vn_is_blank(*p)) ++p;
  return p;
}

// Plain value characters from p (a backslash takes the next character along).
const char* scan_plain(const char* p, const char* end) {
  while (p < end && *p != '\0' && vn_is_value_char(*p)) {
    if (*p == '\\' && p + 1 < end && p[1] != '\0') ++p;
    ++p;
  }
  return p;
}

struct Found {
  const char* value = nullptr;
  int length = 0;
};

// The value that starts at v (blanks already skipped); false when there is none.
bool read_value(const char* v, const char* end, Found& out) {
  if (v >= end || *v == '\0') return false;
  if (*v == '(') {
    const char* close = closing_paren(v, end);
    if (close == nullptr) return false;
    out = {v, static_cast<int>(close + 1 - v)};
    return true;
  }
  if (vn_is_quote(*v)) {
    const char* close = closing_quote(v, end);
    if (close == nullptr) return false;
    out = {v + 1, static_cast<int>(close - (v + 1))};
    return true;
  }
  const char* stop = scan_plain(v, end);
  if (stop == v) return false;
  const char* after = skip_blanks(stop, end);
  if (after < end && *after == '(') {  // "alternative (value)"
    if (const char* close = closing_paren(after, end)) stop = close + 1;
  }
  out = {v, static_cast<int>(stop - v)};
  return true;
}

bool may_precede_label(const char* text, const char* p) {
  if (p == text) return true;
  const char c = p[-1];
  return vn_is_blank(c) || c == '(' || c == ',';
}

// 0 found, 236 not found, 232 unterminated quote.
int find_value(const char* text, const char* end, std::string_view label, Found& out) {
  const char* p = text;
  while (p < end && *p != '\0') {
    if (vn_is_quote(*p)) {
      p = closing_quote(p, end);
      if (p == nullptr) return MIB_VALUE_BAD_QUOTE;
      ++p;
      continue;
    }
    if (*p == '\\') {
      p += (p + 1 < end && p[1] != '\0') ? 2 : 1;
      continue;
    }
    if (!vn_is_label_start(*p) || !may_precede_label(text, p)) {
      ++p;
      continue;
    }
    const char* word = p;
    while (p < end && vn_is_label_char(*p)) ++p;
    const bool label_ends = p < end && (vn_is_blank(*p) || *p == '(');
    if (label_ends && std::string_view(word, static_cast<std::size_t>(p - word)) == label &&
        read_value(skip_blanks(p, end), end, out)) {
      return 0;
    }
  }
  return MIB_VALUE_NOT_FOUND;
}

// The short form that dn2str writes ("'a=x;b=y'" then blanks), as "a=x;b=y;".
std::string short_form_with_separator(const char* rewritten, int length) {
  std::string_view s(rewritten, static_cast<std::size_t>(length));
  if (s.size() >= 2 && s.front() == '\'' && s.back() == '\'') s = s.substr(1, s.size() - 2);
  else s = {};  // "()": the name without relative names
  return std::string(s) + ";";
}

}  // namespace

extern "C" {

const char* MIBFindClosingParen(const char* open) {
  if (open == nullptr) return nullptr;
  return closing_paren(open, open + std::strlen(open));
}

int MIBFindValue(const char* text, int textLength, const char* label, const char** value,
                 int* valueLength) {
  if (text == nullptr || label == nullptr || *label == '\0' || value == nullptr ||
      valueLength == nullptr) {
    return MIB_VALUE_NOT_FOUND;
  }
  const std::size_t n = textLength < 0 ? std::strlen(text)
                                       : ::strnlen(text, static_cast<std::size_t>(textLength));
  Found found;
  const int r = find_value(text, text + n, label, found);
  if (r != 0) return r;
  *value = found.value;
  *valueLength = found.length;
  return 0;
}

int MIBCompressDn(const char* dn, char** compressed, int* length) {
  if (compressed != nullptr) *compressed = nullptr;
  if (dn == nullptr || compressed == nullptr || length == nullptr) return kNullArgument;
  try {
    std::string copy(dn);
    int32_t rewritten = 0;
    if (const int r = dn2str(copy.data(), &rewritten); r != 0) return r;
    const std::string out = short_form_with_separator(copy.data(), rewritten);
    char* block = static_cast<char*>(std::malloc(out.size() + 1));
    if (block == nullptr) return kNoMemory;
    std::memcpy(block, out.c_str(), out.size() + 1);
    *compressed = block;
    *length = static_cast<int>(out.size());
    return 0;
  } catch (const std::bad_alloc&) {
    return kNoMemory;
  }
}

}  // extern "C"
