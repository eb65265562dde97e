// Message, the request/reply record of the RPC channel: the '&' <-> "%26"
// element coding (with round trips), building an input element by element,
// and scanning a reply element by element. No sockets, no server object.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Message.h"

namespace {

// Takes a text Message::EncodeString/DecodeString allocated.
std::string Take(char* text) {
  std::unique_ptr<char[]> owned(text);
  return std::string(text);
}

std::string InputOf(Message& m) { return std::string(m.GetInput()->input, m.GetInput()->inputLength); }

struct CodingCase {
  std::string plain;
  std::string encoded;
};

// Every row must encode to `encoded` and decode back to `plain`.
const CodingCase kCodingCases[] = {
    {"", ""},
    {"abc", "abc"},
    {"a&b", "a%26b"},
    {"&&", "%26%26"},
    {"&", "%26"},
    {"50%", "50%"},  // nothing but '&' is escaped
    {"x=1&y=2", "x=1%26y=2"},
};

TEST(MessageCoding, EncodesAmpersandsOnlyAndDecodesBack) {
  for (const CodingCase& c : kCodingCases) {
    SCOPED_TRACE(c.plain);
    EXPECT_EQ(Take(Message::EncodeString(c.plain.c_str(), -1)), c.encoded);
    EXPECT_EQ(Take(Message::DecodeString(c.encoded.c_str(), -1)), c.plain);
  }
}

struct DecodeCase {
  std::string in;
  std::string out;
};

// Texts that are not the encoding of anything: decoding copies all but "%26".
const DecodeCase kDecodeOnlyCases[] = {
    {"%2", "%2"},          // cut short at the end
    {"%25", "%25"},        // another escape stays as it is
    {"a%2", "a%2"},
    {"%26%2", "&%2"},
    {"%%26", "%&"},
};

TEST(MessageCoding, DecodingLeavesOtherPercentSequences) {
  for (const DecodeCase& c : kDecodeOnlyCases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(Take(Message::DecodeString(c.in.c_str(), -1)), c.out);
  }
}

TEST(MessageCoding, LengthLimitsTheText) {
  EXPECT_EQ(Take(Message::EncodeString("a&b", 2)), "a%26");
  EXPECT_EQ(Take(Message::DecodeString("%26%26", 3)), "&");
  EXPECT_EQ(Take(Message::EncodeString(nullptr, -1)), "");
}

TEST(MessageInput, ElementsAreEncodedAndJoined) {
  Message m;
  m.SetInput("x", -1, 0);
  m.AddElementToInput("a&b", -1);
  EXPECT_EQ(InputOf(m), "x&a%26b");
  m.AddElementToInput("c", -1);
  EXPECT_EQ(InputOf(m), "x&a%26b&c");

  Message first;
  first.AddElementToInput("a&b", -1);  // empty input: no leading '&'
  EXPECT_EQ(InputOf(first), "a%26b");
}

TEST(MessageInput, SetInputCopiesOrEncodes) {
  Message m;
  m.SetInput("a&bcdef", 3, 0);  // exactly three bytes, terminated
  EXPECT_EQ(m.GetInput()->inputLength, 3);
  EXPECT_STREQ(m.GetInput()->input, "a&b");
  m.SetInput("a&b", -1, 1);
  EXPECT_EQ(m.GetInput()->inputLength, 5);
  EXPECT_STREQ(m.GetInput()->input, "a%26b");
}

TEST(MessageInput, ServiceNameIsCopiedWithItsLength) {
  Message m;
  m.SetServiceName("GetOIDTreeXYZ", 10);
  EXPECT_EQ(m.GetInput()->serviceNameLength, 10);
  EXPECT_EQ(std::string(m.GetInput()->serviceName, 10), "GetOIDTree");
  m.SetServiceName("Echo", -1);
  EXPECT_EQ(m.GetInput()->serviceNameLength, 4);
  EXPECT_STREQ(m.GetInput()->serviceName, "Echo");
}

// Every element of a reply, in order, until GetNextOutputElement gives null.
std::vector<std::string> Elements(const std::string& reply) {
  Message m;
  m.SetOutput(reply.c_str(), static_cast<int>(reply.size()));
  std::vector<std::string> out;
  while (const char* e = m.GetNextOutputElement()) {
    out.push_back(e);
    if (out.size() > 10) break;  // a scan that never ends is a failure, not a hang
  }
  return out;
}

struct ScanCase {
  std::string reply;
  std::vector<std::string> elements;
};

const ScanCase kScanCases[] = {
    {"x&a%26b", {"x", "a&b"}},
    {"", {}},
    {"single", {"single"}},
    {"a&", {"a"}},          // a trailing '&' starts no element
    {"&b", {"", "b"}},      // an empty first element
    {"%26&%26", {"&", "&"}},
};

TEST(MessageOutput, ScanYieldsDecodedElementsThenNull) {
  for (const ScanCase& c : kScanCases) {
    SCOPED_TRACE(c.reply);
    EXPECT_EQ(Elements(c.reply), c.elements);
  }
}

TEST(MessageOutput, FullOutputIsTheDecodedReply) {
  Message m;
  m.SetOutput("p%26q&r", -1);
  EXPECT_STREQ(m.GetFullOutput(), "p&q&r");
  m.ResetOutput();
  EXPECT_EQ(m.GetOutput()->length, 0);
  EXPECT_STREQ(m.GetFullOutput(), "");
  m.SetOutput("new", -1);
  EXPECT_STREQ(m.GetFullOutput(), "new");
}

TEST(MessageOutput, SetOutputFromAReplyBlockCopiesAndTerminates) {
  char data[] = {'o', 'k', '!', '?'};
  OutParam reply{3, data};
  Message m;
  m.SetOutput(&reply);
  ASSERT_EQ(m.GetOutput()->length, 3);
  EXPECT_NE(m.GetOutput()->data, data);
  EXPECT_STREQ(m.GetOutput()->data, "ok!");
  OutParam empty{0, nullptr};
  m.SetOutput(&empty);
  EXPECT_EQ(m.GetOutput()->length, 0);
}

}  // namespace
