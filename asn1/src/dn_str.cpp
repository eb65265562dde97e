/*
 * dn2str: printed value notation of a distinguished name -> short string form, in
 * place.  "(RelativeDistinguishedName (AttributeValueAssertion (cn, "x")), ...)"
 * becomes "'cn="x";...'" followed by blanks up to the old closing parenthesis, so
 * text after the name is untouched.  The text is read with the value notation
 * tokenizer; labels are optional.  Anything of another shape (an RDN with several
 * assertions, a missing parenthesis) leaves the text as it was.
 */
#include <cstring>
#include <optional>
#include <string>

#include "dn_string.h"
#include "pt_msg.h"

namespace {

const int kProbeShape = PT_PROBE(PT_MOD_EDPD, 1);

const char* skip_blanks(const char* p) {
  while (vn_is_blank(*p)) ++p;
  return p;
}

// Position just past the parenthesis that closes the one before `p`, skipping
// quoted texts; null when the text ends first.
const char* matching_close(const char* p) {
  int depth = 1;
  while (*p != '\0') {
    if (vn_is_quote(*p)) {
      const char quote = *p++;
      while (*p != '\0' && *p != quote) p += (*p == '\\' && p[1] != '\0') ? 2 : 1;
      if (*p == '\0') return nullptr;
    } else if (*p == '(') {
      ++depth;
    } else if (*p == ')' && --depth == 0) {
      return p + 1;
    }
    ++p;
  }
  return nullptr;
}

class DnReader {
 public:
  explicit DnReader(const char* text) : p_(text) {}

  // Collects "type=value;" per RDN up to the name's closing parenthesis.
  bool read(std::string& collected) {
    if (!open_paren()) return false;
    for (;;) {
      p_ = skip_blanks(p_);
      if (*p_ == ')') {
        end_ = p_ + 1;
        return true;
      }
      if (!read_rdn(collected)) return false;
    }
  }

  const char* end() const { return end_; }

 private:
  bool next() { return MIBGetNextLabelValue(&p_, &token_) == 0; }
  bool open_paren() { return next() && token_.open_paren; }
  bool close_paren() { return next() && token_.close_paren; }

  std::optional<std::string> value_text() {
    if (!next()) return std::nullopt;
    if (token_.open_paren) {  // a parenthesised value is copied whole
      const char* start = p_ - 1;
      const char* stop = matching_close(p_);
      if (stop == nullptr) return std::nullopt;
      p_ = stop;
      return std::string(start, stop);
    }
    if (!token_.has_value) return std::nullopt;
    if (token_.quoted && token_.value_length == 0) return std::string("\"\"");
    std::string v(token_.value, static_cast<std::size_t>(token_.value_length));
    if (token_.quoted) v = token_.value[-1] + v + token_.value[-1];
    return v;
  }

  bool read_rdn(std::string& collected) {
    if (!open_paren() || !open_paren()) return false;  // RDN, then its assertion
    if (!next() || !token_.has_value || token_.parenthesis) return false;
    std::string type(token_.value, static_cast<std::size_t>(token_.value_length));
    if (token_.quoted) type = token_.value[-1] + type + token_.value[-1];
    const std::optional<std::string> value = value_text();
    if (!value) return false;
    if (!close_paren() || !close_paren()) return false;  // assertion, then RDN
    collected += type + "=" + *value + ";";
    return true;
  }

  const char* p_;
  const char* end_ = nullptr;
  Token token_{};
};

int refuse(int32_t* out_length, const char* why) {
  if (out_length != nullptr) *out_length = 1;
  pt_error(DN_ERR_CREATE, kProbeShape, 1, static_cast<int>(std::strlen(why)), why);
  return DN_ERR_CREATE;
}

}  // namespace

extern "C" int dn2str(char* text, int32_t* out_length) {
  try {
    if (text == nullptr || *skip_blanks(text) != '(') return refuse(out_length, "Distinguished name must begin with (");
    std::string collected;
    DnReader reader(text);
    if (!reader.read(collected)) return refuse(out_length, "Distinguished name not in the expected form");
    const std::size_t old_length = static_cast<std::size_t>(reader.end() - text);
    if (collected.empty()) {  // "()" has no short form; it stays as written
      if (out_length != nullptr) *out_length = static_cast<int32_t>(old_length);
      return 0;
    }
    collected.back() = '\'';
    const std::string short_form = "'" + collected;
    if (short_form.size() > old_length) return refuse(out_length, "Distinguished name short form too long");
    std::memcpy(text, short_form.data(), short_form.size());
    std::memset(text + short_form.size(), ' ', old_length - short_form.size());
    if (out_length != nullptr) *out_length = static_cast<int32_t>(short_form.size());
    return 0;
  } catch (...) {
    return refuse(out_length, "Out of memory");
  }
}
