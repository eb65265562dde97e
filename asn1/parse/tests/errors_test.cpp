/*
 * How the parser reports: one report and one hook call per failed parse, the hook's
 * position inside the caller's own text, the failure counter, message numbers below 8
 * through pt_msg, error() texts, entry and exit traces, and the MIB variant with its
 * error setter and "&" resolver.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "parse_fixture.h"
#include "pt_msg.h"

using namespace parse_test;

namespace {

// One call to the error hook. Calls logged by resolve have number 0 and a null position.
struct HookCall {
  void* arg;
  int number;
  const char* position;
};

// Shared by the hook and the resolver. Each parse helper clears it first, so every check sees only
// the calls of its own parse.
std::vector<HookCall> calls;

void record_call(void* arg, int number, const char* position) { calls.push_back({arg, number, position}); }

// Parses with a hook that records every call; the text stays alive for position checks.
struct Hooked {
  // The text lives as long as the Hooked object, so reported positions can be compared with its
  // buffer. The destructor frees any tree that was returned.
  std::string text;
  ValueNode* root = nullptr;
  std::string log;
  ~Hooked() {
    if (root != nullptr) free_tree(root);
  }
};

void parse_hooked(Hooked& h, const char* module, const char* type) {
  calls.clear();
  const buf_pair input{static_cast<int32_t>(h.text.size()), h.text.data()};
  // The hook's argument is &h, so each row can check that the hook receives the caller's own
  // argument.
  const ErrorHook hook{record_call, &h};
  h.log = asn1_test::capture_stderr([&] { h.root = string2tree(&input, module, type, &hook); });
}

// Each failing text must give exactly one hook call and raise the failure counter by exactly one.
// The reported position must point into the caller's buffer, not a private copy, and the text from
// there must start with `at`.
TEST_F(ParseTest, OneReportPerFailureAtItsPlace) {
  struct Row {
    const char* module;
    const char* type;
    std::string text;
    int error;
    std::string at;  // the caller's text from the reported position on
  };
  const Row rows[] = {
      {kSnmp, "MessageV1", "(version 0, community public, data (get-request (request-id 1)))", 330, "public, data"},
      {kSnmp, "MessageV1", "(version 0, community 00, data (get-requests (request-id 1)))", 309, "get-requests"},
      {kTest, "Record", "(id 1, last 00, name 'x')", 310, "name 'x')"},
      {kTest, "Record", "(id 1, name 'x')", 317, ")"},
      {kTest, "Bag", "(a 1, a 2, c 00)", 341, "a 2, c 00)"},
      {kTest, "Small", "11", 354, "11"},
      {kTest, "Number", "5, 6", 345, "6"},
      {"InformationFramework", "DistinguishedName", "(cn=x;)", 311, "cn=x;)"},
      {"InformationFramework", "DistinguishedName", "cn=x;", 320, "cn=x;"},
      // Found inside the converted name: reported at the name in the caller's text.
      {"InformationFramework", "DistinguishedName", "zz=x", 332, "zz=x"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    Hooked h;
    h.text = r.text;
    const unsigned long failures = string2tree_failures;
    parse_hooked(h, r.module, r.type);
    EXPECT_EQ(h.root, nullptr);
    ASSERT_EQ(calls.size(), 1u) << h.log;
    EXPECT_EQ(calls[0].number, r.error);
    EXPECT_EQ(calls[0].arg, &h);
    EXPECT_EQ(string2tree_failures, failures + 1);
    const char* begin = h.text.data();
    // One past the end is allowed, for errors found at the end of the text.
    ASSERT_TRUE(calls[0].position >= begin && calls[0].position <= begin + h.text.size());
    EXPECT_EQ(std::string(calls[0].position).substr(0, r.at.size()), r.at);
  }
}

TEST_F(ParseTest, ReportsGoThroughTheMessageFile) {
  Hooked h;
  h.text = "(id 1, last 00, name 'x')";
  parse_hooked(h, kTest, "Record");
  EXPECT_NE(h.log.find("(EDIN_C/02)"), std::string::npos) << h.log;
  EXPECT_NE(h.log.find(":310 E\n - Closing parenthesis expected"), std::string::npos) << h.log;

  // Numbers below 8 are messages: the text is the argument of the message's format.
  calls.clear();
  // 7 is below 8, so it is printed as a message from the message file.
  std::string log = asn1_test::capture_stderr([] { string_error(7, PT_PROBE(PT_MOD_EDIN, 9), nullptr, 3, "abc"); });
  EXPECT_NE(log.find("Not enough memory"), std::string::npos) << log;
  ParseContext context{};
  context.hook = ErrorHook{record_call, nullptr};
  const char* text = "some text";
  // A number from 300 up goes through the context's hook, and the text pointer itself is the
  // position it receives.
  log = asn1_test::capture_stderr([&] { string_error(326, PT_PROBE(PT_MOD_EDIN, 9), &context, 4, text); });
  EXPECT_NE(log.find(":326 E"), std::string::npos);
  EXPECT_NE(dumped(log).find("some"), std::string::npos);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].position, text);
}

TEST_F(ParseTest, ErrorTexts) {
  EXPECT_STREQ(error(300), "Type reference not in ASN.1 module");
  EXPECT_STREQ(error(317), "Mandatory member not present");
  EXPECT_STREQ(error(345), "Did not encounter end of string when parsing completed");
  EXPECT_STREQ(error(354), "Value does not fall within subtype constraints");
  EXPECT_STREQ(error(361), "Value has length greater than zero");
  for (const int none : {299, 324, 346, 353, 355, 362, 999, -1}) EXPECT_STREQ(error(none), "UNKNOWN") << none;
  // Every text of error() is also the text of that number in the message file.
  for (int n = 300; n <= 361; ++n) {
    if (std::strcmp(error(n), "UNKNOWN") == 0) continue;
    const char* file_text = pt_message_text(n);
    ASSERT_NE(file_text, nullptr) << n;
    EXPECT_EQ(std::string(file_text).find(error(n)), 0u) << n;
  }
}

TEST_F(ParseTest, EntryAndExitAreTraced) {
  // With the category set, the parse logs entry before exit. After clearing it, a second parse
  // logs no trace.
  ASSERT_EQ(SetTraceCategory(PT_CAT_ENCODE_DECODE), 0);
  const Parsed p = parse(kTest, "Number", "5");
  ClearTraceCategory(PT_CAT_ENCODE_DECODE);
  const std::string d = dumped(p.log);
  const std::size_t in = d.find("Entering string2tree"), out = d.find("Leaving string2tree");
  ASSERT_NE(in, std::string::npos) << p.log;
  ASSERT_NE(out, std::string::npos);
  EXPECT_LT(in, out);
  const Parsed quiet = parse(kTest, "Number", "5");
  EXPECT_EQ(dumped(quiet.log).find("string2tree"), std::string::npos);
}

// ---------------------------------------------------------------- the MIB variant

char* resolve(void* context, const char* value, int32_t length) {
  const std::string v(value, static_cast<std::size_t>(length));
  calls.push_back({context, 0, nullptr});
  if (v == "&N") return strdup("42");
  if (v == "&DN") return strdup("cn=router");
  if (v == "&LOOP") return strdup("&LOOP");
  if (v == "&BER") return strdup("<05>");
  return nullptr;
}

class MibParseTest : public ParseTest {
 protected:
  // The MIB hooks are file-level globals in the parser, so SetUp installs them and TearDown resets
  // them to null for the tests that follow.
  void SetUp() override {
    ParseTest::SetUp();
    set_mib_parse_hooks(record_call, resolve);
  }
  void TearDown() override {
    set_mib_parse_hooks(nullptr, nullptr);
    ParseTest::TearDown();
  }
  static ValueNode* mib_parse(const char* module, const char* type, const std::string& text, void* context) {
    calls.clear();
    const buf_pair input{static_cast<int32_t>(text.size()), const_cast<char*>(text.c_str())};
    ValueNode* root = nullptr;
    asn1_test::capture_stderr([&] { root = MIB_string_to_tree(&input, module, type, context); });
    return root;
  }
};

TEST_F(MibParseTest, VariablesAreResolved) {
  int mib = 0;
  ValueNode* root = mib_parse(kTest, "Number", "&N", &mib);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(describe(root), "Number INT U2 =42");
  // The only call logged is the resolver's; no error was reported.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].arg, &mib);  // the resolver got the MIB context
  free_tree(root);

  root = mib_parse(kTest, "Number", "&BER", &mib);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(describe(root), "Number ENC U2 =<05>");
  free_tree(root);

  root = mib_parse("InformationFramework", "DistinguishedName", "&DN", &mib);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(std::string(static_cast<const char*>(VN_POINTER(nth(nth(nth(root, 0), 0), 1)))), "router");
  free_tree(root);
}

TEST_F(MibParseTest, FailuresGoToTheErrorSetter) {
  int mib = 0;
  struct Row {
    const char* text;
    int error;
  };
  // An unresolvable or self-referring variable gives 231. A quoted "&N" and a plain word give 326.
  for (const Row& r : {Row{"&UNKNOWN", 231}, Row{"&LOOP", 231}, Row{"'&N'", 326}, Row{"x", 326}}) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(mib_parse(kTest, "Number", r.text, &mib), nullptr);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().number, r.error);
    EXPECT_EQ(calls.back().arg, &mib);
  }
  // Without a resolver a "&" value is refused.
  set_mib_parse_hooks(record_call, nullptr);
  EXPECT_EQ(mib_parse(kTest, "Number", "&N", &mib), nullptr);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].number, 363);
}

}  // namespace
