/*
 * Tests of the value notation tokenizer: label/value decisions, quoting, escapes,
 * parentheses and the result codes for malformed text.  Each row lists the tokens
 * one text yields, ending with the result that stops the reading.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vn_token.h"

namespace {

// A token in short form: "L:label", "V:value", "Q:value" (quoted), "(" or ")";
// "L:label (" for a label with an opening parenthesis, "L:label V:value" for both.
std::string describe(const Token& t) {
  // Parts are joined with single spaces, and "(" gets a leading space only when a label or value
  // comes before it: a label x with an opening parenthesis gives "L:x (". A token with none of
  // these set gives an empty string, which the ", , 5" case uses for absent components.
  std::string s;
  if (t.has_label) s += "L:" + std::string(t.label, static_cast<std::size_t>(t.label_length));
  if (t.has_value) {
    if (!s.empty()) s += " ";
    s += (t.quoted ? "Q:" : "V:") + std::string(t.value, static_cast<std::size_t>(t.value_length));
  }
  if (t.open_paren) s += s.empty() ? "(" : " (";
  if (t.close_paren) s += ")";
  return s;
}

struct TokenCase {
  const char* text;
  std::vector<std::string> tokens;
  int final_result;
};

TEST(Tokenizer, Sequences) {
  // The rows show the label rule. A word becomes a label only when a value or parenthesis follows
  // it in the same token, as in "abc(def"; a lone word, or one followed by a comma, is a value. A
  // label must start with a letter, so "1(" and "1 2" stop at an unexpected character.
  const std::vector<TokenCase> cases = {
      {"(version 0, community 00)", {"(", "L:version V:0", "L:community V:00", ")"}, VN_END_OF_TEXT},
      {"MessageV1 (version 0)", {"L:MessageV1 (", "L:version V:0", ")"}, VN_END_OF_TEXT},
      {"x(", {"L:x ("}, VN_END_OF_TEXT},
      {"name 1.3.6.1.2.1.1.1.0, next", {"L:name V:1.3.6.1.2.1.1.1.0", "V:next"}, VN_END_OF_TEXT},
      {"a.b", {"V:a.b"}, VN_END_OF_TEXT},
      {"host:port", {"V:host:port"}, VN_END_OF_TEXT},
      {"word", {"V:word"}, VN_END_OF_TEXT},
      {"word   ", {"V:word"}, VN_END_OF_TEXT},
      {"x )", {"V:x", ")"}, VN_END_OF_TEXT},
      {"'quoted value' ,", {"Q:quoted value"}, VN_END_OF_TEXT},
      {"label 'x y')", {"L:label Q:x y", ")"}, VN_END_OF_TEXT},
      {"lbl \"\"", {"L:lbl Q:"}, VN_END_OF_TEXT},
      {"'it\\'s'", {"Q:it\\'s"}, VN_END_OF_TEXT},
      {"a\\)b", {"V:a\\)b"}, VN_END_OF_TEXT},
      {"<0A0B>", {"V:<0A0B>"}, VN_END_OF_TEXT},
      {"-12", {"V:-12"}, VN_END_OF_TEXT},
      {"()", {"(", ")"}, VN_END_OF_TEXT},
      {"(a), b", {"(", "V:a", ")", "V:b"}, VN_END_OF_TEXT},
      {" \t\n", {}, VN_END_OF_TEXT},
      {"", {}, VN_END_OF_TEXT},
      {"'open", {}, VN_UNTERMINATED_QUOTE},
      {"label ?", {}, VN_UNEXPECTED_CHAR},
      {"1 2", {}, VN_UNEXPECTED_CHAR},
      {"abc(def", {"L:abc (", "V:def"}, VN_END_OF_TEXT},
      {"v(", {"L:v ("}, VN_END_OF_TEXT},
      {"1(", {}, VN_UNEXPECTED_CHAR},
      {") x", {}, VN_BAD_AFTER_CLOSE},
      {"(a) x", {"(", "V:a"}, VN_BAD_AFTER_CLOSE},
      {"lbl ,", {"V:lbl"}, VN_END_OF_TEXT},
      {"a\\", {"V:a\\"}, VN_END_OF_TEXT},
      {"a ,", {"V:a"}, VN_END_OF_TEXT},
      {"label", {"V:label"}, VN_END_OF_TEXT},
      {"label  'q'", {"L:label Q:q"}, VN_END_OF_TEXT},
      {", , 5", {"", "", "V:5"}, VN_END_OF_TEXT},  // absent components
      {"label\t?", {}, VN_UNEXPECTED_CHAR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const char* p = c.text;
    std::vector<std::string> got;
    int r = 0;
    // Each call advances p past one token. A nonzero result ends the reading and must leave done
    // at 0, while each token returned with 0 has done set to 1. The guard of 20 calls stops a
    // reading that never ends.
    for (int guard = 0; guard < 20; ++guard) {
      Token t{};
      r = MIBGetNextLabelValue(&p, &t);
      if (r != 0) {
        EXPECT_EQ(t.done, 0);
        break;
      }
      EXPECT_EQ(t.done, 1);
      got.push_back(describe(t));
    }
    EXPECT_EQ(got, c.tokens);
    EXPECT_EQ(r, c.final_result);
    // Even after an error the pointer must stay within the text, at most on its terminator.
    EXPECT_LE(p, c.text + std::char_traits<char>::length(c.text)) << "never past the terminator";
  }
}

TEST(Tokenizer, BlankAfterLabelFlag) {
  // The same Token is reused without clearing it, so the second check also shows that a call
  // resets blank_after_label itself. "one two" has a blank after its label; "three(" has none.
  const char* text = "one two, three(x)";
  const char* p = text;
  Token t{};
  ASSERT_EQ(MIBGetNextLabelValue(&p, &t), 0);
  EXPECT_EQ(t.blank_after_label, 1);
  ASSERT_EQ(MIBGetNextLabelValue(&p, &t), 0);
  ASSERT_EQ(t.has_label, 1);
  EXPECT_EQ(t.blank_after_label, 0);
  EXPECT_EQ(t.open_paren, 1);
}

TEST(Tokenizer, CharacterClasses) {
  // '-' is both a label and a value character. DEL (0x7F) and a byte above the ASCII range such as
  // 0xC3 are not value characters.
  for (char c : std::string("\t\n\v\f\r ")) EXPECT_TRUE(vn_is_blank(c)) << int(c);
  EXPECT_FALSE(vn_is_blank('a'));
  EXPECT_TRUE(vn_is_label_start('Q'));
  EXPECT_FALSE(vn_is_label_start('1'));
  EXPECT_TRUE(vn_is_label_char('-'));
  EXPECT_TRUE(vn_is_value_char('-'));
  for (char c : std::string("(),?[]{}\"' ")) EXPECT_FALSE(vn_is_value_char(c)) << c;
  for (char c : std::string("!#$%&*+-./:;<=>@\\^_`|~")) EXPECT_TRUE(vn_is_value_char(c)) << c;
  EXPECT_FALSE(vn_is_value_char(0x7F));
  EXPECT_FALSE(vn_is_value_char(0xC3));
  EXPECT_TRUE(vn_is_quote('\''));
  EXPECT_TRUE(vn_is_quote('"'));
}

}  // namespace
