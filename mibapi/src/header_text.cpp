/*
 * The header text reader (see header_text.h) and MIBParseHeader.
 * "msg" ends the header: what follows is a message in value notation, which the
 * tokenizer need not be able to read on its own ("MIB.X(...)"), so "msg" is
 * recognised before each token is read.  Values are copied, never written into
 * the caller's text.
 */
#include "header_text.h"

#include <cstring>
#include <string_view>

#include "mibapi.h"
#include "mibsupport.h"
#include "pt_msg.h"
#include "vn_token.h"

namespace parlane::mibapi {
namespace {

constexpr int kModHeader = 213;

unsigned refuse(unsigned code, int site) {
  pt_error(static_cast<int>(code), PT_PROBE(kModHeader, site), 0);
  return code;
}

const char* skip_blanks(const char* p) {
  while (vn_is_blank(*p)) ++p;
  return p;
}

// The message when the header ends at p ("msg" and a blank or the end), else null.
const char* message_after(const char* p) {
  p = skip_blanks(p);
  if (std::strncmp(p, "msg", 3) != 0 || (!vn_is_blank(p[3]) && p[3] != '\0')) return nullptr;
  return skip_blanks(p + 3);
}

// The value of a token: a parenthesised value whole (the position moves past its
// closing parenthesis and a following ","), otherwise the token's value.
std::optional<std::string> token_value(const Token& t, const char*& pos) {
  if (t.open_paren) {
    const char* open = pos - 1;
    const char* close = MIBFindClosingParen(open);
    if (close == nullptr) return std::nullopt;
    pos = skip_blanks(close + 1);
    if (*pos == ',') ++pos;
    return std::string(open, close + 1);
  }
  if (!t.has_value) return std::nullopt;
  return std::string(t.value, static_cast<std::size_t>(t.value_length));
}

bool is_label(const Token& t, std::string_view name) {
  return t.has_label && std::string_view(t.label, static_cast<std::size_t>(t.label_length)) == name;
}

}  // namespace

unsigned read_header_text(const char* text, HeaderText& out) {
  const char* pos = text;
  for (;;) {
    if (const char* message = message_after(pos)) {
      out.message = message;
      return MIBAPI_OK;
    }
    Token t{};
    if (const int r = MIBGetNextLabelValue(&pos, &t); r != 0) return static_cast<unsigned>(r);
    const auto value = token_value(t, pos);
    if (!value) return MIBAPI_UNKNOWN_LABEL;
    if (is_label(t, "src-type")) {
      if (*value != "1" && *value != "assoc-handle") return MIBAPI_WRONG_SRC_TYPE;
    } else if (is_label(t, "src")) {
      out.src = *value;
    } else if (is_label(t, "dest-type")) {
      if (*value != "2" && *value != "full-dn") return MIBAPI_WRONG_DEST_TYPE;
    } else if (is_label(t, "dest")) {
      out.dest = *value;
    } else {
      return MIBAPI_UNKNOWN_LABEL;
    }
  }
}

}  // namespace parlane::mibapi

using namespace parlane::mibapi;

extern "C" unsigned MIBParseHeader(char** text, char** dest, char** src, char* scratch) {
  if (text == nullptr || *text == nullptr) return refuse(MIBAPI_PH_NO_TEXT, 1);
  if (dest == nullptr || src == nullptr || scratch == nullptr) return refuse(MIBAPI_PH_NO_RESULT, 2);
  if (static_cast<void*>(dest) == static_cast<void*>(src) || scratch == *text) {
    return refuse(MIBAPI_PH_SAME_PLACE, 3);
  }
  try {
    HeaderText h;
    if (const unsigned r = read_header_text(*text, h); r != 0) return refuse(r, 4);
    // src and dest are parts of the header, so together with their terminators
    // they fit in strlen(*text) + 1 bytes.
    char* p = scratch;
    const auto place = [&](const std::optional<std::string>& v) -> char* {
      if (!v) return nullptr;
      char* start = p;
      std::memcpy(p, v->c_str(), v->size() + 1);
      p += v->size() + 1;
      return start;
    };
    *src = place(h.src);
    *dest = place(h.dest);
    *text = const_cast<char*>(h.message);
    return MIBAPI_OK;
  } catch (const std::bad_alloc&) {
    return MIBAPI_NO_MEMORY;
  } catch (...) {
    return MIBAPI_UNKNOWN_LABEL;
  }
}
