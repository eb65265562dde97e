/*
 * Tests of distinguished name strings: the forms dnparse accepts and the value
 * notation it writes, every error of its state machine with the report it makes,
 * MIB variable values, the output limit, and dn2str in place, including a round
 * trip from the short form to value notation and back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dn_string.h"
#include "pt_msg.h"
#include "test_support.h"

using namespace asn1_test;

namespace {

// Opening text of every RDN in dnparse's output; its size enters the length sum in
// OutputThatWouldNotFitIsRefused.
const std::string kRdn = "RelativeDistinguishedName ( AttributeValueAssertion (";

struct ParseOutcome {
  int result = -1;
  std::string text;
  std::string err;
  bool out_null = false;
};

// dnparse reads the DN from the token's value, so the text is wrapped as a value-only token with
// its length.
ParseOutcome parse(const std::string& dn, ParseContext* ctx = nullptr) {
  Token t{};
  t.value = dn.data();
  t.value_length = static_cast<int32_t>(dn.size());
  t.has_value = 1;
  ParseOutcome o;
  // out is seeded with a non-null pointer, so out_null proves that dnparse wrote null rather than
  // leaving out alone.
  char* out = reinterpret_cast<char*>(1);
  o.err = normalize_time(capture_stderr([&] { o.result = dnparse(&t, ctx, &out); }));
  o.out_null = out == nullptr;
  // The output is the caller's to release; it is copied, then freed with free.
  if (out != nullptr) {
    o.text = out;
    std::free(out);
  }
  return o;
}

class DnTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(read_error_file(project_error_file().c_str()), 0); }
};

struct AcceptCase {
  const char* dn;
  std::string expected;
};

TEST_F(DnTest, AcceptedForms) {
  // Each pair becomes an AttributeValueAssertion inside a RelativeDistinguishedName, joined by ",
  // " and wrapped in one outer parenthesis; quotes, backslashes and inner blanks of values are
  // kept as written.
  const std::vector<AcceptCase> cases = {
      {"a=x;2.5.4.3='y'",
       "(RelativeDistinguishedName ( AttributeValueAssertion (a,x)), "
       "RelativeDistinguishedName ( AttributeValueAssertion (2.5.4.3,'y')))"},
      {"cn=a b", "(" + kRdn + "cn,a b)))"},
      {"cn= x", "(" + kRdn + "cn, x)))"},
      {"2.5.4.3='a;b'", "(" + kRdn + "2.5.4.3,'a;b')))"},
      {"cn=\"q; r\"", "(" + kRdn + "cn,\"q; r\")))"},
      {"cn='it\\'s'", "(" + kRdn + "cn,'it\\'s')))"},
      {"c1=x\\;y", "(" + kRdn + "c1,x\\;y)))"},
      {"cn=;x", "(" + kRdn + "cn,;x)))"},
      {"o=Org;ou=Unit;cn=Name", "(" + kRdn + "o,Org)), " + kRdn + "ou,Unit)), " + kRdn + "cn,Name)))"},
      {"2.5=v", "(" + kRdn + "2.5,v)))"},
      {"7=v", "(" + kRdn + "7,v)))"},
      {"cn='a';o=b", "(" + kRdn + "cn,'a')), " + kRdn + "o,b)))"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dn);
    const ParseOutcome o = parse(c.dn);
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.text, c.expected);
    EXPECT_TRUE(o.err.empty());
  }
}

struct ErrorCase {
  std::string dn;
  int number;
  const char* text;  // data text of the report
};

TEST_F(DnTest, ErrorsOfEveryState) {
  // Each case ends in a different state of the parser; for example "1 =b" starts with a digit, so
  // the blank is met inside an integer value and gives 384.
  const std::vector<ErrorCase> cases = {
      {";a=b", 375, "RDN separator found at the begining of a DN"},
      {"=a", 376, "AVA separator found at the begining of a DN"},
      {" a=b", 377, "Space character found at the begining of a DN"},
      {"#a=b", 378, "Invalid character found at the begining of a DN"},
      {"a=b;;c=d", 379, "RDN separator at begining of RDN"},
      {"a=b;=c", 380, "AVA separator at begining of RDN"},
      {"a=b;#c=d", 382, "Invalid character at begining of RDN"},
      {"1a=b", 383, "Invalid alphabetic in integer value"},
      {"1 =b", 384, "Invalid whitespace in integer value"},
      {"1-=b", 385, "Invalid character in integer value"},
      {"1.2 =x", 386, "Invalid whitespace in OI value"},
      {"1.2a=x", 387, "Invalid character in OI value"},
      {"cn =x", 388, "Invalid whitespace in symbolic value"},
      {"c-n=x", 389, "Invalid character in symbolic value"},
      {"cn=\x01", 390, "Invalid character in attribute value"},
      {"cn='a\x01'", 390, "Invalid character in attribute value"},
      {"cn='a'b", 390, "Invalid character in attribute value"},
      {"cn=a\x02", 390, "Invalid character in attribute value"},
      {"cn=\xC3\xA9", 390, "Invalid character in attribute value"},
      {"cn='a' ;b=c", 391, "Invalid whitespace in attribute value"},
      {"a=x;", 392, "Premature end of DN"},
      {"cn", 392, "Premature termination of string"},
      {"cn=", 392, "Premature termination of string"},
      {"2.5.4", 392, "Premature termination of string"},
      {"cn='abc", 392, "Premature termination of string"},
      {"cn=a\\", 392, "Premature termination of string"},
      {"a=x; b=y", 393, "Invalid whitespace at end of RDN"},
      {"a=x;\tb=y", 393, "Invalid whitespace at end of RDN"},
      {"", 320, "Empty distinguished name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dn);
    const ParseOutcome o = parse(c.dn);
    EXPECT_EQ(o.result, c.number);
    EXPECT_TRUE(o.out_null) << "every error releases the output";
    char head[16];
    // The report must hold the number in three columns followed by the type letter, such as ":320
    // E", and the first 16 characters of its data text after a "<".
    std::snprintf(head, sizeof head, ":%3d E\n", c.number);
    EXPECT_NE(o.err.find(head), std::string::npos) << o.err;
    EXPECT_NE(o.err.find(std::string("<") + std::string(c.text).substr(0, 16)), std::string::npos) << o.err;
  }
}

TEST_F(DnTest, CharacterErrorsCarryTheCharacter) {
  const ParseOutcome o = parse("c-n=x");
  // Second data item: the offending character.
  EXPECT_NE(o.err.find("                  -> 2D                                      <-               >\n"),
            std::string::npos)
      << o.err;
}

TEST_F(DnTest, MissingTokenValue) {
  // A null token and a token without a value both give 320 and a null output.
  char* out = reinterpret_cast<char*>(1);
  int r = 0;
  capture_stderr([&] { r = dnparse(nullptr, nullptr, &out); });
  EXPECT_EQ(r, 320);
  EXPECT_EQ(out, nullptr);
  Token t{};
  capture_stderr([&] { r = dnparse(&t, nullptr, &out); });
  EXPECT_EQ(r, 320);
}

TEST_F(DnTest, OutputThatWouldNotFitIsRefused) {
  // The output is "(" + kRdn + "cn," + value + ")))", that is 1 + kRdn.size() + 3 + value + 3
  // characters; the value length makes this exactly 2047, and one more character brings it to
  // 2048, which is refused with 320 and a null output.
  const std::string fits = "cn=" + std::string(2047 - (1 + kRdn.size() + 3 + 3), 'v');
  const ParseOutcome ok = parse(fits);
  EXPECT_EQ(ok.result, 0);
  EXPECT_EQ(ok.text.size(), 2047u);
  const ParseOutcome too_long = parse(fits + "v");
  EXPECT_EQ(too_long.result, 320);
  EXPECT_TRUE(too_long.out_null);
  std::string many;
  // 101 RDNs of about 60 output characters each give some 6000 characters, far beyond 2047.
  for (int i = 0; i < 100; ++i) many += "cn=x;";
  EXPECT_EQ(parse(many + "cn=x").result, 320);
}

struct Resolver {
  const char* answer;
  std::string asked;
};

// Records exactly length bytes of the value it was asked for and returns a strdup copy of the
// answer, or null to stand for a variable with no value.
char* resolve(void* context, const char* value, int32_t length) {
  auto* r = static_cast<Resolver*>(context);
  r->asked.assign(value, static_cast<std::size_t>(length));
  return r->answer != nullptr ? strdup(r->answer) : nullptr;
}

TEST_F(DnTest, MibVariableValues) {
  // A value starting with "&" is a MIB variable; without a context, or with a context but no
  // resolver, dnparse returns 8.
  const ParseOutcome no_context = parse("&dn");
  EXPECT_EQ(no_context.result, 8);
  EXPECT_NE(no_context.err.find("<No context for M"), std::string::npos);

  ParseContext ctx{};
  const ParseOutcome no_resolver = parse("&dn", &ctx);
  EXPECT_EQ(no_resolver.result, 8);

  Resolver nothing{nullptr, {}};
  ctx.mib_resolver = resolve;
  ctx.mib_context = &nothing;
  const ParseOutcome empty = parse("&dn", &ctx);
  EXPECT_EQ(empty.result, 8);
  EXPECT_NE(empty.err.find("<Value not return"), std::string::npos);
  // The resolver receives the whole value, the "&" included.
  EXPECT_EQ(nothing.asked, "&dn");

  Resolver answer{"cn=z", {}};
  ctx.mib_context = &answer;
  // The resolver's answer is then parsed as a DN of its own.
  const ParseOutcome ok = parse("&dn", &ctx);
  EXPECT_EQ(ok.result, 0);
  EXPECT_EQ(ok.text, "(" + kRdn + "cn,z)))");
}

struct ShortCase {
  const char* name;
  std::string text;
  int result;
  std::string expected;  // the text afterwards
  int32_t length;
};

TEST_F(DnTest, Dn2strRewritesInPlace) {
  // dn2str rewrites value notation in place as a quoted short form, pads the rest of the name with
  // blanks so the text keeps its length, and returns the short form's length; "(((o, x))), rest"
  // becomes "'o=x'" plus five blanks, with ", rest" untouched and length 5.
  const std::string printed =
      "(RelativeDistinguishedName (AttributeValueAssertion (attributeType 2.5.4.3, attributeValue \"abc\")), "
      "RelativeDistinguishedName (AttributeValueAssertion (attributeType cn, attributeValue xyz)))";
  const std::string short_form = "'2.5.4.3=\"abc\";cn=xyz'";
  const std::string by_position = "(((cn, \"\")))";
  const std::string nested = "(RelativeDistinguishedName (AttributeValueAssertion (cn, (a (b)))))";
  const std::string two_avas = "((( a, b), (c, d)))";
  const std::vector<ShortCase> cases = {
      {"labelled", printed, 0, short_form + std::string(printed.size() - short_form.size(), ' '),
       static_cast<int32_t>(short_form.size())},
      {"by position, empty value", by_position, 0, "'cn=\"\"'" + std::string(by_position.size() - 7, ' '), 7},
      {"parenthesised value", nested, 0, "'cn=(a (b))'" + std::string(nested.size() - 12, ' '), 12},
      {"text after the name stays", "(((o, x))), rest", 0, "'o=x'     , rest", 5},
      {"empty name", "()", 0, "()", 2},
      {"not a parenthesis", "cn=x", 320, "cn=x", 1},
      {"two assertions in one RDN", two_avas, 320, two_avas, 1},
      {"cut short", "(((cn, x", 320, "(((cn, x", 1},
      {"empty text", "", 320, "", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string buffer = c.text;
    int32_t length = -1;
    int r = -1;
    capture_stderr([&] { r = dn2str(buffer.data(), &length); });
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(buffer, c.expected);
    EXPECT_EQ(length, c.length);
  }
}

TEST_F(DnTest, ShortFormRoundTrip) {
  for (const char* dn : {"cn=ab", "o=Org;ou=Unit;cn=Name", "2.5.4.3=\"a;b\""}) {
    SCOPED_TRACE(dn);
    const ParseOutcome o = parse(dn);
    // dnparse output fed to dn2str must give back the original DN in single quotes, in the first
    // length characters.
    ASSERT_EQ(o.result, 0);
    std::string text = o.text;
    int32_t length = 0;
    ASSERT_EQ(dn2str(text.data(), &length), 0);
    EXPECT_EQ(text.substr(0, static_cast<std::size_t>(length)), std::string("'") + dn + "'");
  }
}

}  // namespace
