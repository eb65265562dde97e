// Unit tests of SNMPMessage: the octet string conversions, the request texts
// and their encodings (with the real snmp.dat), decoding of responses and
// traps encoded as agents send them, the printed-text reader on exact printer
// output, and the error texts.
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "snmp_test_support.h"
#include "snmpmessage.h"
#include "testkit.h"
#include "testkit_asn1.h"

using testkit::FromHex;

namespace {

// ------------------------------------------------------------ octet strings

struct PlainCase {
  // The input text, whose length fixes the size of the output buffer.
  std::string in;
  int syntax;
  int result;        // Plain2Octet's result
  std::string hex;   // its output
  std::string back;  // Octet2Plain of the output under the same syntax
};

// Results count hex digits: "public" is 6 bytes and gives 12. Under syntax 12 the input is bits
// grouped by eight and padded on the right, e.g. "101010101" becomes 10101010 10000000, i.e.
// "AA80" and result 4, and converting back shows all 16 bits.
const PlainCase kPlainCases[] = {
    {"public", 2, 12, "7075626C6963", "public"},
    {"admin@example.org", -1, 34, "61646D696E406578616D706C652E6F7267", "admin@example.org"},
    {"", 2, 0, "", ""},
    {std::string("\xFF\x01", 2), 17, 4, "FF01", std::string("\xFF\x01", 2)},
    {"0110", 12, 2, "60", "01100000"},             // short group padded on the right
    {"101010101", 12, 4, "AA80", "1010101010000000"},
    {"11111111", 12, 2, "FF", "11111111"},
    {"012", 12, -1, "", ""},                      // a bit string holds only 0 and 1
    {"1 0", 12, -1, "", ""},
};

TEST(SnmpOctets, Plain2OctetAndBack) {
  for (const PlainCase& c : kPlainCases) {
    SCOPED_TRACE(c.in + " syntax " + std::to_string(c.syntax));
    // Two hex digits per input byte plus the zero; filled with 'x' so that a missing terminator or
    // a write past the output shows in the comparison.
    std::vector<char> hex(2 * c.in.size() + 1, 'x');
    const std::string in = c.in;  // Plain2Octet reads up to the first zero byte
    EXPECT_EQ(SNMPMessage::Plain2Octet(in.c_str(), hex.data(), c.syntax), c.result);
    EXPECT_EQ(std::string(hex.data()), c.hex);
    // A failed conversion gives no hex to convert back.
    if (c.result < 0) continue;
    // Four bytes per hex digit, enough for the bit syntax, which turns each digit into four '0' or
    // '1' characters (e.g. "A5" into "10100101").
    std::vector<char> back(4 * c.hex.size() + 1);
    const int length = SNMPMessage::Octet2Plain(hex.data(), back.data(), c.syntax);
    EXPECT_EQ(std::string(back.data(), static_cast<size_t>(length)), c.back);
  }
}

struct OctetCase {
  std::string hex;
  int syntax;
  std::string plain;  // exact bytes before the terminating zero
};

// Octet2Plain gives text only when the bytes read as text under the syntax; otherwise it returns
// the hex digits unchanged, and the row comments give the reason each such row stays hex.
const OctetCase kOctetCases[] = {
    {"48656C6C6F", 2, "Hello"},
    {"48656C6C6F", -1, "Hello"},
    {"48656C6C6F0A", 2, "Hello\n"},            // a line feed is white space
    {"0001", 2, "0001"},                       // a byte that is not printable
    {"48006C6C6F", 2, "48006C6C6F"},           // a zero byte inside text
    {"20", 2, "20"},                           // no letter or digit
    {"2D2D2D2D", 2, "2D2D2D2D"},
    {"206162", -1, "206162"},                  // three bytes starting with white space
    {"616209", -1, "616209"},                  // three bytes ending with a control character
    {"61626320", -1, "abc "},                  // four bytes: white space at the end is fine
    {"616263", -1, "abc"},
    {"414", 2, "A"},                           // a last odd digit is ignored
    {"\"\"", 2, "\"\""},                       // an empty string as printed stays that text
    {"0A000001", 5, std::string("\x0A\x00\x00\x01", 4)},
    {"00FF", 17, std::string("\x00\xFF", 2)},
    {"A5", 12, "10100101"},
    {"", 12, ""},
    {"6a", 2, "6a"},                           // lower-case digits count as 0: 0x60 is no text
};

TEST(SnmpOctets, Octet2PlainBySyntax) {
  for (const OctetCase& c : kOctetCases) {
    SCOPED_TRACE(c.hex + " syntax " + std::to_string(c.syntax));
    // Filled with 'x' so that the terminator check below proves Octet2Plain wrote it.
    std::vector<char> out(4 * c.hex.size() + 1, 'x');
    const int length = SNMPMessage::Octet2Plain(c.hex.c_str(), out.data(), c.syntax);
    ASSERT_EQ(length, static_cast<int>(c.plain.size()));
    EXPECT_EQ(std::string(out.data(), static_cast<size_t>(length)), c.plain);
    // The zero must sit exactly at the returned length, so callers can use the output both as a C
    // string and by length.
    EXPECT_EQ(out[static_cast<size_t>(length)], '\0');
  }
}

TEST(SnmpOctets, Hex2Int) {
  // Only '0'-'9' and upper-case 'A'-'F' have values; lower-case letters and every other character
  // give 0, which is why "6a" in kOctetCases reads as the byte 0x60.
  const std::pair<char, int> cases[] = {{'0', 0}, {'1', 1}, {'9', 9}, {'A', 10}, {'F', 15},
                                        {'a', 0}, {'f', 0}, {'G', 0}, {' ', 0}, {'\0', 0}};
  for (const auto& [c, want] : cases) EXPECT_EQ(SNMPMessage::hex2int(c), want) << c;
}

// ------------------------------------------------------------ requests

class SnmpRequest : public testing::Test {
 protected:
  // Builds encode with the loaded syntax, so it is loaded once for the suite and must succeed.
  static void SetUpTestSuite() { ASSERT_TRUE(testkit::LoadSnmpSyntax()); }
  // The resolver is global, so it is reset after each test, keeping a test's fake resolver from
  // reaching another test.
  void TearDown() override { SetSnmpHostResolver(nullptr); }
};

// The exact text a build writes: version 0, the community as hex, error-status and error-index 0,
// and the given bindings.
std::string Request(const std::string& pdu, const std::string& community, int id, const std::string& bindings) {
  return "(version 0, community " + community + ", data (" + pdu + " (request-id " + std::to_string(id) +
         ", error-status 0, error-index 0, variable-bindings (" + bindings + "))))";
}

std::string Unspecified(const std::string& name) {
  return "VarBind (name " + name + ", content (unSpecified NULL))";
}

std::string Valued(const std::string& name, const std::string& kind, const std::string& value) {
  return "VarBind (name " + name + ", content (value (" + kind + " " + value + ")))";
}

// The encoding is checked two ways: the toolkit encodes the same text to the same bytes, and
// prints those bytes back as the text with "MessageV1 " in front.
TEST_F(SnmpRequest, GetRequestTextAndEncoding) {
  SNMPMessage message(nullptr);
  ASSERT_EQ(message.AddVariable("1.3.6.1.2.1.1.1.0", nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(message.BuildGetMsg(7, "public"), 0);
  EXPECT_STREQ(message.GetMessageText(),
               "(version 0, community 7075626C6963, data (get-request (request-id 7, error-status 0, error-index 0, "
               "variable-bindings (VarBind (name 1.3.6.1.2.1.1.1.0, content (unSpecified NULL))))))");
  const buf_pair* ber = message.GetEncDecBuf();
  ASSERT_GT(ber->length, 0);
  // The encoding is what the toolkit makes of the same text, and prints back as it.
  const std::string bytes(ber->data, static_cast<size_t>(ber->length));
  EXPECT_EQ(bytes, testkit::TextToBer(message.GetMessageText()));
  EXPECT_EQ(testkit::BerToText(bytes), std::string("MessageV1 ") + message.GetMessageText());
  EXPECT_TRUE(message.HasBuiltRequest());
  EXPECT_EQ(message.GetBuiltRequestId(), 7);
}

// Bindings are written in the order they were added, joined by ", ".
TEST_F(SnmpRequest, GetNextWithTwoVariables) {
  SNMPMessage message(nullptr);
  message.AddVariable("1.3.6.1.2.1.1.1.0", nullptr, nullptr, nullptr);
  message.AddVariable("1.3.6.1.2.1.1.5.0", nullptr, nullptr, nullptr);
  ASSERT_EQ(message.BuildGetNextMsg(8, "private"), 0);
  EXPECT_EQ(message.GetMessageText(),
            Request("get-next-request", "70726976617465", 8,
                    Unspecified("1.3.6.1.2.1.1.1.0") + ", " + Unspecified("1.3.6.1.2.1.1.5.0")));
}

// Communities of up to 31 characters are built; 32 characters or a null community fail with error
// status 3, an empty encoding and no built request.
TEST_F(SnmpRequest, Communities) {
  struct Row {
    const char* community;
    int result;
    const char* hex;
  };
  const std::string longest(31, 'c');
  std::string longestHex;
  // 31 'c' characters give 31 pairs "63".
  for (int i = 0; i < 31; ++i) longestHex += "63";
  const std::string tooLong(32, 'c');
  const Row rows[] = {
      {"public", 0, "7075626C6963"},
      {"", 0, "\"\""},  // an empty octet string is written as two double quotes
      {longest.c_str(), 0, longestHex.c_str()},
      {tooLong.c_str(), -1, nullptr},
      {nullptr, -1, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.community != nullptr ? row.community : "(null)");
    SNMPMessage message(nullptr);
    message.AddVariable("1.3.6.1.2.1.1.1.0", nullptr, nullptr, nullptr);
    EXPECT_EQ(message.BuildGetMsg(1, row.community), row.result);
    if (row.result == 0) {
      EXPECT_EQ(message.GetMessageText(), Request("get-request", row.hex, 1, Unspecified("1.3.6.1.2.1.1.1.0")));
      EXPECT_GT(message.GetEncDecBuf()->length, 0);
    } else {
      // A failed build sets error status 3 on a fresh message.
      EXPECT_EQ(message.GetErrStatus(), 3);
      EXPECT_EQ(message.GetEncDecBuf()->length, 0);
      EXPECT_FALSE(message.HasBuiltRequest());
    }
  }
}

// With no variable both builds fail, and the set leaves no encoding behind.
TEST_F(SnmpRequest, NoVariableFailsEveryBuild) {
  SNMPMessage message(nullptr);
  EXPECT_EQ(message.BuildGetMsg(1, "public"), -1);
  EXPECT_EQ(message.GetErrStatus(), 3);
  EXPECT_EQ(message.BuildSetMsg(1, "public"), -1);
  EXPECT_EQ(message.GetEncDecBuf()->length, 0);
  EXPECT_EQ(message.GetBuildProblem(), "No variable to send");
}

// Only dotted decimal names are accepted: a symbolic name, a name that carries value-notation text
// of its own, an empty component, a trailing or leading dot and the empty name are all refused
// with the same problem text.
TEST_F(SnmpRequest, NamesMustBeNumeric) {
  const char* names[] = {"sysDescr.0", "1.3.6.1.2.1.1.1.0, content (unSpecified NULL)), VarBind (name 1.3.6",
                         "1..3", "1.3.", ".1.3", ""};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    SNMPMessage message(nullptr);
    message.AddVariable(name, nullptr, nullptr, nullptr);
    EXPECT_EQ(message.BuildGetMsg(1, "public"), -1);
    EXPECT_EQ(message.GetErrStatus(), 3);
    EXPECT_TRUE(message.GetBuildProblem().ends_with("' is not a numeric object identifier"))
        << message.GetBuildProblem();
  }
}

// Resolves one made-up name without asking any name server.
bool FakeResolver(const char* host, unsigned char address[4]) {
  // Any other name is unknown, so "no-such-host.example" fails without a query to a name server.
  if (std::strcmp(host, "router.example") != 0) return false;
  const unsigned char known[4] = {192, 168, 1, 1};
  // Writes exactly the four address bytes the caller's array holds.
  std::memcpy(address, known, 4);
  return true;
}

struct SetCase {
  const char* type;
  const char* value;
  int result;
  const char* expected;  // result 0: kind and value as written; -1: the build problem
};

const SetCase kSetCases[] = {
    {"Integer", "72", 0, "integer 72"},
    {"Integer", "-5", 0, "integer -5"},
    {"String", "admin", 0, "string 61646D696E"},
    {"String", "", 0, "string \"\""},
    {"Object Identifier", "1.3.6.1.4.1.8072", 0, "objectID 1.3.6.1.4.1.8072"},
    {"IP Address", "10.0.0.1", 0, "ipAddress 0A000001"},
    {"IP+Address", "255.255.255.0", 0, "ipAddress FFFFFF00"},  // "+" from a URL is a blank
    {"IP Address", "router.example", 0, "ipAddress C0A80101"},
    {"IP Address", "localhost", 0, "ipAddress 7F000001"},   // /etc/hosts, through the system resolver
    {"Counter", "3000000000", 0, "counter -1294967296"},
    {"Counter", "5", 0, "counter 5"},
    {"Gauge", "4294967295", 0, "gauge -1"},
    {"TimeTicks", "100", 0, "timeticks 100"},
    {"TimeTicks", "3000000000", 0, "timeticks -1294967296"},
    {"Arbitrary", "0102", 0, "arbitrary 0102"},
    // Values that are no valid text for their type, unsafe ones among them.
    {"Integer", "5))), VarBind (name 1.3.6.1.2.1.1.5.0, content (value (integer 5", -1,
     "'5))), VarBind (name 1.3.6.1.2.1.1.5.0, content (value (integer 5' is not a 32-bit integer"},
    {"Integer", "banana", -1, "'banana' is not a 32-bit integer"},
    {"Integer", "2147483648", -1, "'2147483648' is not a 32-bit integer"},
    {"Counter", "4294967296", -1, "'4294967296' is not a counter (0 to 4294967295)"},
    {"Gauge", "12 ", -1, "'12 ' is not a gauge (0 to 4294967295)"},
    {"TimeTicks", "1s", -1, "'1s' is not a time in hundredths of a second (0 to 4294967295)"},
    {"IP Address", "300.1.1.1", -1, "'300.1.1.1' is not an IPv4 address"},
    {"IP Address", "10.0.0", -1, "'10.0.0' is not an IPv4 address"},
    {"IP Address", "10.0.0.1.5", -1, "'10.0.0.1.5' is not an IPv4 address"},
    {"IP Address", "no-such-host.example", -1, "Unknown host 'no-such-host.example' as an IP Address value"},
    {"Object Identifier", "1.3.x", -1, "'1.3.x' is not a numeric object identifier"},
    {"Arbitrary", "0G", -1, "'0G' is not hexadecimal (pairs of the digits 0-9, A-F)"},
    {"Arbitrary", "012", -1, "'012' is not hexadecimal (pairs of the digits 0-9, A-F)"},
    {"String", nullptr, -1, "No value for 1.3.6.1.2.1.1.4.0"},
    // A control character cannot break the one line of the problem.
    {"Integer", "1\n2", -1, "'1?2' is not a 32-bit integer"},
};

TEST_F(SnmpRequest, SetOfEveryType) {
  // Reset before the loop; each row then picks its resolver.
  SetSnmpHostResolver(nullptr);
  for (const SetCase& c : kSetCases) {
    SCOPED_TRACE(std::string(c.type) + " " + (c.value != nullptr ? c.value : "(null)"));
    // Only "localhost" goes through the system resolver; every other row uses FakeResolver. A null
    // value is compared as "".
    if (std::strcmp(c.value != nullptr ? c.value : "", "localhost") == 0) {
      SetSnmpHostResolver(nullptr);
    } else {
      SetSnmpHostResolver(FakeResolver);
    }
    SNMPMessage message(nullptr);
    ASSERT_EQ(message.AddVariable("1.3.6.1.2.1.1.4.0", c.value, c.type, nullptr), 0);
    ASSERT_EQ(message.BuildSetMsg(9, "private"), c.result);
    if (c.result == 0) {
      EXPECT_EQ(message.GetBuildProblem(), "");
      // The expected binding is split at its first blank into kind and value, e.g. "integer 72"
      // into "integer" and "72", or "string \"\"" into "string" and "\"\"".
      const std::string binding = c.expected;
      const size_t blank = binding.find(' ');
      EXPECT_EQ(message.GetMessageText(),
                Request("set-request", "70726976617465", 9,
                        Valued("1.3.6.1.2.1.1.4.0", binding.substr(0, blank), binding.substr(blank + 1))));
      EXPECT_GT(message.GetEncDecBuf()->length, 0);
    } else {
      EXPECT_EQ(message.GetBuildProblem(), c.expected);
      EXPECT_EQ(message.GetErrStatus(), 3);
      EXPECT_EQ(message.GetEncDecBuf()->length, 0);
    }
  }
}

TEST_F(SnmpRequest, SetOfTwoVariablesJoined) {
  SNMPMessage message(nullptr);
  message.AddVariable("1.3.6.1.2.1.1.4.0", "ops", "String", nullptr);
  message.AddVariable("1.3.6.1.2.1.1.7.0", "72", "Integer", nullptr);
  ASSERT_EQ(message.BuildSetMsg(3, "private"), 0);
  EXPECT_EQ(message.GetMessageText(),
            Request("set-request", "70726976617465", 3,
                    Valued("1.3.6.1.2.1.1.4.0", "string", "6F7073") + ", " +
                        Valued("1.3.6.1.2.1.1.7.0", "integer", "72")));
}

// A set whose type is unknown or missing fails with a problem text, but the error status a decoded
// response left (2 here) stays as it was instead of becoming 3.
TEST_F(SnmpRequest, UnknownTypeLeavesErrorStatus) {
  SNMPMessage message(nullptr);
  // A decoded noSuchName answer sets the error status that must survive.
  const std::string answer = testkit::TextToBer(
      "(version 0, community 00, data (get-response (request-id 1, error-status 2, error-index 1, "
      "variable-bindings ())))");
  // A zero-terminated decode first sets error status 2 as a noSuchName answer would.
  ASSERT_EQ(message.SetBer(answer.data(), static_cast<int>(answer.size())), 0);
  ASSERT_EQ(message.GetErrStatus(), 2);
  const std::string settable =
      " is not a type that can be set (Integer, String, Object Identifier, IP Address, Counter, Gauge, "
      "TimeTicks, Arbitrary)";
  const std::pair<const char*, std::string> types[] = {
      {"Float", "'Float'" + settable},
      {"Counter64", "'Counter64'" + settable},
      {nullptr, "No type for 1.3.6.1.2.1.1.4.0"},
  };
  for (const auto& [type, problem] : types) {
    // Removed each round, so every build sees exactly one binding.
    message.RemoveVariables();
    message.AddVariable("1.3.6.1.2.1.1.4.0", "1", type, nullptr);
    EXPECT_EQ(message.BuildSetMsg(2, "private"), -1);
    EXPECT_EQ(message.GetBuildProblem(), problem);
    EXPECT_EQ(message.GetErrStatus(), 2);
    EXPECT_EQ(message.GetEncDecBuf()->length, 0);
  }
}

// With a tree, the syntax of the named object decides how a String value is encoded: the bits leaf
// takes "0110" as bits (one byte 0x60) and refuses a '2', while sysContact encodes the same four
// characters as text.
TEST_F(SnmpRequest, StringSyntaxComesFromTheTree) {
  std::unique_ptr<OIDTree> tree = snmp_test::MakeTestTree();
  ASSERT_NE(tree, nullptr);
  struct Row {
    const char* name;
    const char* value;
    int result;
    const char* hex;
  };
  const Row rows[] = {
      {"1.3.6.1.2.1.1.98.0", "0110", 0, "60"},  // bits: a bit string
      {"1.3.6.1.2.1.1.98.0", "0120", -1, nullptr},
      {"1.3.6.1.2.1.1.4.0", "0110", 0, "30313130"},  // sysContact: text
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The tree is passed to the constructor and no node to AddVariable, so the syntax is looked up
    // by the binding's name.
    SNMPMessage message(tree.get());
    message.AddVariable(row.name, row.value, "String", nullptr);
    ASSERT_EQ(message.BuildSetMsg(4, "private"), row.result);
    if (row.result == 0) {
      EXPECT_EQ(message.GetMessageText(), Request("set-request", "70726976617465", 4, Valued(row.name, "string", row.hex)));
    }
  }
}

// Eight string values per message: 8 × 8000 = 64000 bytes of values fit one datagram, 8 × 9000 =
// 72000 do not, and 200000 per value is refused before encoding; each failure names the datagram
// limit in its problem text.
TEST_F(SnmpRequest, OverlongValuesFailClearly) {
  struct Row {
    size_t length;  // of each of the eight string values
    int result;
  };
  const Row rows[] = {
      {8000, 0},     // about 64000 bytes of BER: one datagram holds it
      {9000, -1},    // over 65507 bytes of BER
      {200000, -1},  // refused before the toolkit sees it
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.length);
    SNMPMessage message(nullptr);
    const std::string value(row.length, 'v');
    for (int i = 0; i < 8; ++i) {
      message.AddVariable(("1.3.6.1.4.1.99999." + std::to_string(i)).c_str(), value.c_str(), "String", nullptr);
    }
    EXPECT_EQ(message.BuildSetMsg(5, "private"), row.result);
    if (row.result == 0) {
      // Each binding adds its name and tag and length bytes, so the BER is longer than the values
      // alone.
      EXPECT_GT(message.GetEncDecBuf()->length, 8 * static_cast<int>(row.length));
      EXPECT_LE(message.GetEncDecBuf()->length, SNMPMessage::kMaxDatagram);
    } else {
      EXPECT_EQ(message.GetErrStatus(), 3);
      EXPECT_EQ(message.GetEncDecBuf()->length, 0);
      EXPECT_NE(message.GetBuildProblem().find("does not fit one datagram"), std::string::npos);
    }
  }
}

// A failed build after a successful one drops the earlier encoding (length 0, data null) and the
// built-request mark, so a stale request cannot be sent.
TEST_F(SnmpRequest, FailedBuildLeavesNoEncoding) {
  SNMPMessage message(nullptr);
  message.AddVariable("1.3.6.1.2.1.1.1.0", nullptr, nullptr, nullptr);
  ASSERT_EQ(message.BuildGetMsg(1, "public"), 0);
  ASSERT_GT(message.GetEncDecBuf()->length, 0);
  EXPECT_EQ(message.BuildGetMsg(2, std::string(40, 'x').c_str()), -1);
  EXPECT_EQ(message.GetBuildProblem(), "The community is longer than 31 characters");
  EXPECT_EQ(message.GetEncDecBuf()->length, 0);
  EXPECT_EQ(message.GetEncDecBuf()->data, nullptr);
  EXPECT_FALSE(message.HasBuiltRequest());
  // The next build that succeeds forgets the problem.
  ASSERT_EQ(message.BuildGetMsg(3, "public"), 0);
  EXPECT_EQ(message.GetBuildProblem(), "");
}

// ------------------------------------------------------------ variables

TEST(SnmpVariables, AddRemoveAndTheNullName) {
  // The message holds at most eight variables; a ninth or a null name is refused, and the list
  // ends with a null-named entry even when full.
  SNMPMessage message(nullptr);
  EXPECT_EQ(message.GetAttributes()[0].name, nullptr);
  for (int i = 0; i < 8; ++i) {
    // The type "IP+Address" is stored as "IP Address", as a blank written as "+" is read.
    ASSERT_EQ(message.AddVariable(("1.3." + std::to_string(i)).c_str(), "v", "IP+Address", nullptr), 0);
  }
  EXPECT_EQ(message.AddVariable("1.3.9", nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(message.AddVariable(nullptr, nullptr, nullptr, nullptr), -1);
  SNMPAttributeValue* variables = message.GetAttributes();
  EXPECT_STREQ(variables[7].name, "1.3.7");
  EXPECT_STREQ(variables[7].type, "IP Address");
  EXPECT_STREQ(variables[7].value, "v");
  EXPECT_EQ(variables[8].name, nullptr);  // even with eight held, iteration ends
  // RemoveVariables returns how many variables it released, so a second call on the empty list
  // gives 0.
  EXPECT_EQ(message.RemoveVariables(), 8);
  EXPECT_EQ(message.GetAttributes()[0].name, nullptr);
  EXPECT_EQ(message.RemoveVariables(), 0);
}

// An address value is read as four bytes wherever it is shown.
TEST(SnmpVariables, ShortAddressValuesArePadded) {
  SNMPMessage message(nullptr);
  message.AddVariable("1.3.6.1.2.1.4.20.1.1.0", "a", "IP+Address", nullptr);
  message.AddVariable("1.3.6.1.2.1.1.4.0", "a", "String", nullptr);
  SNMPAttributeValue* v = message.GetAttributes();
  // An address value is stored with four bytes after its text, so reading four bytes (or five, as
  // here) never runs past it.
  EXPECT_EQ(std::string(v[0].value, 5), std::string("a\0\0\0\0", 5));
  EXPECT_STREQ(v[1].value, "a");
}

// A variable's texts are kept whether short or long, and a text its user
// puts in their place (array new, as _strdup) is released with the variable.
TEST(SnmpVariables, TextsOfAnySizeAndUserReplacements) {
  SNMPMessage message(nullptr);
  const std::string longValue(300, 'x');
  const std::string longName = "1.3.6.1.4.1.8072." + std::string(40, '1');
  ASSERT_EQ(message.AddVariable("1.3.6.1.2.1.1.5.0", "a", "String", nullptr), 0);
  ASSERT_EQ(message.AddVariable(longName.c_str(), longValue.c_str(), "String", nullptr), 0);
  ASSERT_EQ(message.AddVariable("1.3.6.1.2.1.1.3.0", nullptr, nullptr, nullptr), 0);
  SNMPAttributeValue* v = message.GetAttributes();
  EXPECT_STREQ(v[0].value, "a");
  EXPECT_EQ(v[1].name, longName);
  EXPECT_EQ(v[1].value, longValue);
  EXPECT_STREQ(v[1].type, "String");
  EXPECT_EQ(v[2].value, nullptr);
  EXPECT_EQ(v[2].type, nullptr);
  // Allocates with array new, as a user replacement is expected to be.
  const auto copy = [](const char* text) {
    char* out = new char[std::strlen(text) + 1];
    std::strcpy(out, text);
    return out;
  };
  v[0].value = copy("replaced");
  v[1].type = copy("Gauge");
  v[2].value = copy("set");
  EXPECT_STREQ(v[0].name, "1.3.6.1.2.1.1.5.0");
  EXPECT_EQ(v[1].value, longValue);
  // Releasing the variables frees the user's replacements and sets the fields to null.
  EXPECT_EQ(message.RemoveVariables(), 3);  // leaks and bad frees show under valgrind
  EXPECT_EQ(v[0].value, nullptr);
  EXPECT_EQ(v[1].type, nullptr);
  // A variable outside any message releases its own texts through CleanUp and is left with null
  // fields.
  SNMPAttributeValue alone;
  alone.name = copy("1.3.6");
  alone.CleanUp();
  EXPECT_EQ(alone.name, nullptr);
}

TEST(SnmpVariables, EnumerationLabelsBecomeNumbers) {
  std::unique_ptr<OIDTree> tree = snmp_test::MakeTestTree();
  ASSERT_NE(tree, nullptr);
  OidNode* node = tree->FindNodeByName("ifState");
  ASSERT_NE(node, nullptr);
  // With the node, the labels "up" and "down" become their numbers 1 and 2; an unknown label and a
  // number are stored unchanged.
  const std::pair<const char*, const char*> rows[] = {{"up", "1"}, {"down", "2"}, {"sideways", "sideways"}, {"7", "7"}};
  for (const auto& [label, stored] : rows) {
    SNMPMessage message(tree.get());
    message.AddVariable("1.3.6.1.2.1.1.99.0", label, "Integer", node);
    EXPECT_STREQ(message.GetAttributes()[0].value, stored) << label;
  }
  SNMPMessage message(tree.get());
  // Without the node nothing is translated, even though the message has the tree.
  message.AddVariable("1.3.6.1.2.1.1.99.0", "up", "Integer", nullptr);  // without the node
  EXPECT_STREQ(message.GetAttributes()[0].value, "up");
}

// ------------------------------------------------------------ decoding

class SnmpDecode : public testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(testkit::LoadSnmpSyntax()); }

  // Decodes the BER of text into message_.
  int Decode(const std::string& text) {
    const std::string ber = testkit::TextToBer(text);
    EXPECT_FALSE(ber.empty()) << text;
    return message_.SetBer(ber.data(), static_cast<int>(ber.size()));
  }

  struct Variable {
    std::string name, value, type;
  };
  // Null fields are shown as "(null)" so that they can be compared; address values are read as
  // four bytes because they may hold zeros.
  std::vector<Variable> Variables() {
    std::vector<Variable> out;
    SNMPAttributeValue* v = message_.GetAttributes();
    // Stops at the message's limit or at the first null name.
    for (int i = 0; i < SNMPMessage::kMaxVariables && v[i].name != nullptr; ++i) {
      const bool address = v[i].type != nullptr && std::strcmp(v[i].type, "IP Address") == 0;
      out.push_back({v[i].name, v[i].value == nullptr ? "(null)" : address ? std::string(v[i].value, 4) : v[i].value,
                     v[i].type == nullptr ? "(null)" : v[i].type});
    }
    return out;
  }

  void ExpectVariables(const std::vector<Variable>& want) {
    const std::vector<Variable> got = Variables();
    // Sizes are asserted first so that the indexed comparisons below stay within both vectors.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
      SCOPED_TRACE(want[i].name);
      EXPECT_EQ(got[i].name, want[i].name);
      EXPECT_EQ(got[i].value, want[i].value);
      EXPECT_EQ(got[i].type, want[i].type);
    }
  }

  // Reused by every Decode of a test, so each decode replaces the previous one.
  SNMPMessage message_{nullptr};
};

// A version 1 get-response with community "public" (7075626C6963, as in kPlainCases) and the given
// id, status and bindings.
std::string Response(int id, int status, const std::string& bindings) {
  return "(version 0, community 7075626C6963, data (get-response (request-id " + std::to_string(id) +
         ", error-status " + std::to_string(status) + ", error-index 0, variable-bindings (" + bindings + "))))";
}

// Unsigned kinds are read back from their signed encodings by adding 2^32: counter -1 becomes
// 4294967295 and timeticks -1294967296 becomes 3000000000; a string of printable bytes is shown as
// text.
TEST_F(SnmpDecode, EveryValueKind) {
  ASSERT_EQ(Decode(Response(11, 0,
                            Valued("1.3.6.1.2.1.1.7.0", "integer", "-5") + ", " +
                                Valued("1.3.6.1.2.1.1.1.0", "string", "48656C6C6F") + ", " +
                                Valued("1.3.6.1.2.1.1.2.0", "objectID", "1.3.6.1.4.1.8072.3.2.10") + ", " +
                                Valued("1.3.6.1.2.1.4.20.1.1.10.0.0.1", "ipAddress", "0A000001") + ", " +
                                Valued("1.3.6.1.2.1.2.2.1.10.1", "counter", "-1") + ", " +
                                Valued("1.3.6.1.2.1.2.2.1.5.1", "gauge", "10000000") + ", " +
                                Valued("1.3.6.1.2.1.1.3.0", "timeticks", "-1294967296") + ", " +
                                Valued("1.3.6.1.4.1.2021.100.1", "arbitrary", "0102"))),
            0);
  EXPECT_EQ(message_.GetMsgType(), SNMPMessage::kGetResponse);
  EXPECT_EQ(message_.GetRequestId(), 11);
  EXPECT_EQ(message_.GetErrStatus(), 0);
  EXPECT_STREQ(message_.GetErrStatusString(), "allRight");
  ExpectVariables({{"1.3.6.1.2.1.1.7.0", "-5", "Integer"},
                   {"1.3.6.1.2.1.1.1.0", "Hello", "String"},
                   {"1.3.6.1.2.1.1.2.0", "1.3.6.1.4.1.8072.3.2.10", "Object Identifier"},
                   {"1.3.6.1.2.1.4.20.1.1.10.0.0.1", std::string("\x0A\x00\x00\x01", 4), "IP Address"},
                   {"1.3.6.1.2.1.2.2.1.10.1", "4294967295", "Counter"},
                   {"1.3.6.1.2.1.2.2.1.5.1", "10000000", "Gauge"},
                   {"1.3.6.1.2.1.1.3.0", "3000000000", "TimeTicks"},
                   {"1.3.6.1.4.1.2021.100.1", "0102", "Arbitrary"}});
}

// Agents send Counter, Gauge and TimeTicks of 2^31 and more in five octets
// with a leading zero.
TEST_F(SnmpDecode, FiveOctetUnsignedValuesFromAnAgent) {
  struct Row {
    const char* tag;       // application tag of the value
    const char* contents;  // contents octets
    const char* value;
    const char* type;
  };
  // A leading zero keeps the top bit of the value from reading as a sign: 0080000000 is 2^31 =
  // 2147483648; the four-octet and one-octet rows check that shorter forms still read.
  const Row rows[] = {
      {"41", "0080000000", "2147483648", "Counter"}, {"41", "00B2D05E00", "3000000000", "Counter"},
      {"42", "00EE6B2800", "4000000000", "Gauge"},   {"43", "00FFFFFFFF", "4294967295", "TimeTicks"},
      {"43", "7FFFFFFF", "2147483647", "TimeTicks"}, {"41", "05", "5", "Counter"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.contents);
    const std::string contents = FromHex(row.contents);
    // Each layer is a tag, one length byte and the contents, so every layer must stay under 128
    // bytes to keep the one-byte length form.
    const std::string value = FromHex(row.tag) + static_cast<char>(contents.size()) + contents;
    const std::string name = FromHex("06082B06010201020102");  // 1.3.6.1.2.1.2.1.2 as an OID TLV
    const std::string binding = FromHex("30") + static_cast<char>(name.size() + value.size()) + name + value;
    const std::string list = FromHex("30") + static_cast<char>(binding.size()) + binding;
    const std::string pdu = FromHex("020107020100020100") + list;
    const std::string data = FromHex("A2") + static_cast<char>(pdu.size()) + pdu;
    const std::string body = FromHex("02010004067075626C6963") + data;
    // The outer sequence wraps the whole body, giving a datagram as an agent would send it.
    const std::string message = FromHex("30") + static_cast<char>(body.size()) + body;
    ASSERT_EQ(message_.SetBer(message.data(), static_cast<int>(message.size())), 0);
    ExpectVariables({{"1.3.6.1.2.1.2.1.2", row.value, row.type}});
  }
}

// A first decode with one binding shows that the error response below clears the earlier variables
// rather than leaving them.
TEST_F(SnmpDecode, ErrorStatusCarriesNoVariables) {
  ASSERT_EQ(Decode(Response(1, 0, Valued("1.3.6.1.2.1.1.1.0", "string", "41"))), 0);
  ASSERT_EQ(Variables().size(), 1u);
  ASSERT_EQ(Decode("(version 0, community 7075626C6963, data (get-response (request-id 12, error-status 2, "
                   "error-index 1, variable-bindings (" +
                   Valued("1.3.6.1.2.1.1.99.0", "integer", "0") + "))))"),
            0);
  EXPECT_EQ(message_.GetMsgType(), SNMPMessage::kGetResponse);
  EXPECT_EQ(message_.GetErrStatus(), 2);
  EXPECT_EQ(message_.GetRequestId(), 12);
  EXPECT_STREQ(message_.GetErrStatusString(), "noSuchName");
  EXPECT_TRUE(Variables().empty());
}

// All six bindings keep type String; the tree only changes how each value is shown: empty text
// stays "\"\"", non-text sysDescr stays hex, the bits leaf gives "10100101", and the binary leaf
// gives "AB" but keeps "004142" in hex.
TEST_F(SnmpDecode, StringsByTheSyntaxOfTheirName) {
  std::unique_ptr<OIDTree> tree = snmp_test::MakeTestTree();
  ASSERT_NE(tree, nullptr);
  SNMPMessage message(tree.get());
  const std::string ber = testkit::TextToBer(
      Response(2, 0,
               Valued("1.3.6.1.2.1.1.4.0", "string", "\"\"") + ", " +   // empty sysContact
               Valued("1.3.6.1.2.1.1.1.0", "string", "0001") + ", " +   // sysDescr, not text
               Valued("1.3.6.1.2.1.1.98.0", "string", "A5") + ", " +    // bits
               Valued("1.3.6.1.2.1.1.97.0", "string", "4142") + ", " +  // binary
               Valued("1.3.6.1.2.1.1.97.1", "string", "004142") + ", " +  // binary with a zero byte
               Valued("1.3.6.1.2.1.1.4.0", "string", "6F7073")));
  ASSERT_EQ(message.SetBer(ber.data(), static_cast<int>(ber.size())), 0);
  SNMPAttributeValue* v = message.GetAttributes();
  const char* want[] = {"\"\"", "0001", "10100101", "AB", "004142", "ops"};
  for (int i = 0; i < 6; ++i) {
    EXPECT_STREQ(v[i].value, want[i]) << i;
    EXPECT_STREQ(v[i].type, "String") << i;
  }
}

// The value text cannot tell the text "20" from the byte 0x20 shown in
// hexadecimal; the octets can.
TEST_F(SnmpDecode, OctetsAreTheBytesTheAgentSent) {
  ASSERT_EQ(Decode(Response(4, 0,
                            Valued("1.3.6.1.2.1.1.6.0", "string", "42C3BC726F2033") + ", " +
                                Valued("1.3.6.1.2.1.1.5.0", "string", "3230") + ", " +
                                Valued("1.3.6.1.2.1.1.4.0", "string", "20") + ", " +
                                Valued("1.3.6.1.2.1.1.1.0", "string", "\"\"") + ", " +
                                Valued("1.3.6.1.2.1.1.97.0", "string", "004142") + ", " +
                                Valued("1.3.6.1.2.1.1.7.0", "integer", "72"))),
            0);
  // The value text is ambiguous: "3230" (the characters "20") and "20" (one blank byte) both read
  // "20", and the bytes with C3 BC stay hex.
  ExpectVariables({{"1.3.6.1.2.1.1.6.0", "42C3BC726F2033", "String"},
                   {"1.3.6.1.2.1.1.5.0", "20", "String"},
                   {"1.3.6.1.2.1.1.4.0", "20", "String"},
                   {"1.3.6.1.2.1.1.1.0", "\"\"", "String"},
                   {"1.3.6.1.2.1.1.97.0", "004142", "String"},
                   {"1.3.6.1.2.1.1.7.0", "72", "Integer"}});
  struct Row {
    const char* name;
    std::optional<std::string> octets;
  };
  const Row rows[] = {
      {"1.3.6.1.2.1.1.6.0", "B\xC3\xBCro 3"},
      {"1.3.6.1.2.1.1.5.0", "20"},
      {"1.3.6.1.2.1.1.4.0", " "},
      {"1.3.6.1.2.1.1.1.0", ""},
      {"1.3.6.1.2.1.1.97.0", std::string("\0AB", 3)},
      {"1.3.6.1.2.1.1.7.0", std::nullopt},  // no octet string
      {"1.3.6.1.2.1.1.8.0", std::nullopt},  // no such binding
  };
  // GetOctets returns the exact bytes of a string binding, an empty string for "\"\"", and nullopt
  // for a non-string binding, an absent name or a null name.
  for (const Row& row : rows) EXPECT_EQ(message_.GetOctets(row.name), row.octets) << row.name;
  EXPECT_EQ(message_.GetOctets(nullptr), std::nullopt);
}

// Ten bindings are decoded but only the first eight are kept, in order.
TEST_F(SnmpDecode, NinthBindingIsDropped) {
  std::string bindings;
  for (int i = 1; i <= 10; ++i) {
    if (i > 1) bindings += ", ";
    bindings += Valued("1.3.6.1.4.1.1." + std::to_string(i), "integer", std::to_string(i));
  }
  ASSERT_EQ(Decode(Response(3, 0, bindings)), 0);
  const std::vector<Variable> got = Variables();
  ASSERT_EQ(got.size(), 8u);
  EXPECT_EQ(got[7].name, "1.3.6.1.4.1.1.8");
}

TEST_F(SnmpDecode, LongResponseIsReadWhole) {
  std::string bindings;
  const std::string text(250, 'x');
  for (int i = 1; i <= 8; ++i) {
    if (i > 1) bindings += ", ";
    // Each value is 251 characters, so the eight hex values alone take 8 × 251 × 2 = 4016
    // characters of message text.
    bindings += Valued("1.3.6.1.4.1.1." + std::to_string(i), "string", testkit::Hex(text + std::to_string(i)));
  }
  ASSERT_EQ(Decode(Response(4, 0, bindings)), 0);
  EXPECT_GT(std::strlen(message_.GetMessageText()), 4000u);
  const std::vector<Variable> got = Variables();
  ASSERT_EQ(got.size(), 8u);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(got[static_cast<size_t>(i)].value, text + std::to_string(i + 1));
}

// A trap's time-stamp of -1 is read as 4294967295 and generic-trap 3 as "linkUp", before the two
// bindings.
TEST_F(SnmpDecode, TrapGivesFiveVariablesThenItsBindings) {
  ASSERT_EQ(Decode("(version 0, community 7075626C6963, data (trap (enterprise 1.3.6.1.4.1.8072.3.2.10, "
                   "agent-addr 7F000002, generic-trap 3, specific-trap 0, time-stamp -1, variable-bindings (" +
                   Valued("1.3.6.1.2.1.2.2.1.1.2", "integer", "2") + ", " +
                   Valued("1.3.6.1.2.1.1.5.0", "string", "68656C6C6F") + "))))"),
            0);
  EXPECT_EQ(message_.GetMsgType(), SNMPMessage::kTrap);
  ExpectVariables({{"enterprise", "1.3.6.1.4.1.8072.3.2.10", "Object Identifier"},
                   {"agent-addr", std::string("\x7F\x00\x00\x02", 4), "IP Address"},
                   {"generic-trap", "linkUp", "Integer"},
                   {"specific-trap", "0", "Integer"},
                   {"time-stamp", "4294967295", "TimeTicks"},
                   {"1.3.6.1.2.1.2.2.1.1.2", "2", "Integer"},
                   {"1.3.6.1.2.1.1.5.0", "hello", "String"}});
}

// Empty bytes, plain text, a short sequence and a bad length all fail, and the message keeps the
// earlier decode's type, id and binding; a null pointer or a negative length fails with -1.
TEST_F(SnmpDecode, UndecodableDatagramLeavesTheMessage) {
  ASSERT_EQ(Decode(Response(5, 0, Valued("1.3.6.1.2.1.1.1.0", "string", "41"))), 0);
  const std::string rows[] = {"", "garbage", FromHex("3003020100"), FromHex("30820000")};
  for (const std::string& bytes : rows) {
    EXPECT_NE(message_.SetBer(bytes.data(), static_cast<int>(bytes.size())), 0);
    EXPECT_EQ(message_.GetMsgType(), SNMPMessage::kGetResponse);
    EXPECT_EQ(message_.GetRequestId(), 5);
    ASSERT_EQ(Variables().size(), 1u);
  }
  EXPECT_EQ(message_.SetBer(nullptr, 4), -1);
  EXPECT_EQ(message_.SetBer("x", -1), -1);
}

// A request decoded as if received is marked kOtherPdu and gives no variables.
TEST_F(SnmpDecode, OtherPdusAreNotResponses) {
  SNMPMessage request(nullptr);
  request.AddVariable("1.3.6.1.2.1.1.1.0", nullptr, nullptr, nullptr);
  ASSERT_EQ(request.BuildGetMsg(6, "public"), 0);
  const buf_pair* ber = request.GetEncDecBuf();
  ASSERT_EQ(message_.SetBer(ber->data, ber->length), 0);
  EXPECT_EQ(message_.GetMsgType(), SNMPMessage::kOtherPdu);
  EXPECT_TRUE(Variables().empty());
}

// The toolkit is not re-entrant: messages of many threads meet at the
// encode/decode lock, and every encoding and decoding still gives its own
// result. Expected bytes and answers are made before the threads start.
TEST_F(SnmpDecode, ThreadsEncodeAndDecodeAtOnce) {
  constexpr int kThreads = 4;
  struct Work {
    std::string value;
    std::string request;  // the BER the set must give
    std::string answer;   // a get-response carrying the value
  };
  std::vector<Work> work;
  for (int t = 0; t < kThreads; ++t) {
    const std::string value = "value of thread " + std::to_string(t);
    const std::string binding = Valued("1.3.6.1.2.1.1.4.0", "string", testkit::Hex(value));
    work.push_back({value, testkit::TextToBer(Request("set-request", "70726976617465", t + 1, binding)),
                    testkit::TextToBer(Response(t + 1, 0, binding))});
  }
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread builds and decodes its own id and value, so a result crossed between threads
    // shows as a mismatch.
    threads.emplace_back([t, &work, &failures] {
      const Work& w = work[static_cast<size_t>(t)];
      for (int round = 0; round < 300; ++round) {
        SNMPMessage message(nullptr);
        message.AddVariable("1.3.6.1.2.1.1.4.0", w.value.c_str(), "String", nullptr);
        const bool built = message.BuildSetMsg(t + 1, "private") == 0 &&
                           std::string(message.GetEncDecBuf()->data,
                                       static_cast<size_t>(message.GetEncDecBuf()->length)) == w.request;
        const bool decoded = message.SetBer(w.answer.data(), static_cast<int>(w.answer.size())) == 0 &&
                             message.GetRequestId() == t + 1 && message.GetAttributes()[0].value != nullptr &&
                             w.value == message.GetAttributes()[0].value;
        // Failures are counted atomically and checked after join, instead of running gtest
        // assertions on the worker threads.
        if (!built || !decoded) ++failures;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
}

// ------------------------------------------------------------ printed texts

// Texts exactly as the printer writes them, read without the toolkit.
TEST(SnmpParse, PrintedTexts) {
  // After a failed parse the rows expect type 5, id 0 and status 0; a non-zero error status, like
  // a decoded one, leaves no variables.
  struct Row {
    std::string text;
    int result;
    int pduType;
    int requestId;
    int errorStatus;
    std::vector<std::string> names;  // of the variables read
  };
  const std::string head = "MessageV1 (version 0, community 7075626C6963, data ";
  const std::vector<Row> rows = {
      {head + "(get-response (request-id 7, error-status 0, error-index 0, variable-bindings (VarBind (name "
              "1.3.6.1.2.1.1.1.0, content (value (string 4C696E7578)))))))",
       0, 2, 7, 0, {"1.3.6.1.2.1.1.1.0"}},
      // A binding without a value, and one of an unknown kind, are skipped.
      {head + "(get-response (request-id -3, error-status 0, error-index 0, variable-bindings (VarBind (name 1.3.1, "
              "content (unSpecified NULL)), VarBind (name 1.3.2, content (value (float 1))), VarBind (name 1.3.3, "
              "content (value (integer 3)))))))",
       0, 2, -3, 0, {"1.3.3"}},
      {head + "(get-response (request-id 9, error-status 5, error-index 1, variable-bindings (VarBind (name "
              "1.3.1, content (value (integer 3)))))))",
       0, 2, 9, 5, {}},
      {"MessageV1 (version 0, community \"\", data (get-response (request-id 1, error-status 0, error-index 0, "
       "variable-bindings ())))",
       0, 2, 1, 0, {}},
      {head + "(get-request (request-id 7, error-status 0, error-index 0, variable-bindings ())))", -1, 5, 0, 0, {}},
      {head + "(get-response (request-id x, error-status 0, error-index 0, variable-bindings ())))", -1, 5, 0, 0, {}},
      {head + "(get-response (request-id 7", -1, 5, 0, 0, {}},
      {head + "(trap (enterprise 1.3.6.1.4.1.8072, agent-addr 7F00, generic-trap 3, specific-trap 0, "
              "time-stamp 42, variable-bindings ())))",
       -1, 5, 0, 0, {}},  // an address of two bytes
      // A binding list cut short keeps what was complete.
      {head + "(get-response (request-id 8, error-status 0, error-index 0, variable-bindings (VarBind (name 1.3.1, "
              "content (value (integer 3))), VarBind (name 1.3.2, content (value (integer",
       0, 2, 8, 0, {"1.3.1"}},
      {"", -1, 5, 0, 0, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    SNMPMessage message(nullptr);
    // The text is handed over as its length and pointer, without copying.
    buf_pair text{static_cast<int32_t>(row.text.size()), const_cast<char*>(row.text.data())};
    EXPECT_EQ(message.ParseMsg(&text), row.result);
    EXPECT_EQ(message.GetMsgType(), row.pduType);
    EXPECT_EQ(message.GetRequestId(), row.requestId);
    EXPECT_EQ(message.GetErrStatus(), row.errorStatus);
    std::vector<std::string> names;
    // Relies on the null-named entry after the last variable to end the walk.
    for (SNMPAttributeValue* v = message.GetAttributes(); v->name != nullptr; ++v) names.push_back(v->name);
    EXPECT_EQ(names, row.names);
  }
}

// Numbers 0 to 6 are shown as words; 7 and -1 stay numbers.
TEST(SnmpParse, GenericTrapWords) {
  const char* words[] = {"coldStart", "warmStart", "linkDown", "linkUp", "authenticationFailure",
                         "egpNeighborLoss", "enterpriseSpecific", "7", "-1"};
  for (int generic = 0; generic <= 8; ++generic) {
    const int number = generic == 8 ? -1 : generic;
    const std::string printed = "MessageV1 (version 0, community 00, data (trap (enterprise 1.3.6.1.4.1.8072, "
                                "agent-addr 7F000002, generic-trap " +
                                std::to_string(number) + ", specific-trap 17, time-stamp 42, variable-bindings ())))";
    SNMPMessage message(nullptr);
    buf_pair text{static_cast<int32_t>(printed.size()), const_cast<char*>(printed.data())};
    ASSERT_EQ(message.ParseMsg(&text), 0);
    SNMPAttributeValue* v = message.GetAttributes();
    // The first five entries are the trap header fields, so index 2 is generic-trap, 3
    // specific-trap and 4 time-stamp; with no bindings, index 5 ends the list.
    EXPECT_STREQ(v[2].name, "generic-trap");
    EXPECT_STREQ(v[2].value, words[generic]);
    EXPECT_STREQ(v[3].value, "17");
    EXPECT_STREQ(v[4].value, "42");
    EXPECT_EQ(v[5].name, nullptr);
  }
}

// ------------------------------------------------------------ error texts

TEST(SnmpErrors, StatusWords) {
  // Statuses 0 to 5 have words; 6 and -1 give an empty text.
  const char* words[] = {"allRight", "tooBig", "noSuchName", "badValue", "readOnly", "genErr", "", ""};
  const int statuses[] = {0, 1, 2, 3, 4, 5, 6, -1};
  for (int i = 0; i < 8; ++i) {
    const std::string printed = "MessageV1 (version 0, community 00, data (get-response (request-id 1, error-status " +
                                std::to_string(statuses[i]) + ", error-index 0, variable-bindings ())))";
    SNMPMessage message(nullptr);
    buf_pair text{static_cast<int32_t>(printed.size()), const_cast<char*>(printed.data())};
    ASSERT_EQ(message.ParseMsg(&text), 0);
    EXPECT_STREQ(message.GetErrStatusString(), words[i]) << statuses[i];
  }
}

// Parses a get-response with the given status, lets HandleSNMPError write its HTML block to one
// end of a socket pair, and reads the other end.
std::string ErrorPage(int status) {
  const std::string printed = "MessageV1 (version 0, community 00, data (get-response (request-id 1, error-status " +
                              std::to_string(status) + ", error-index 0, variable-bindings ())))";
  SNMPMessage message(nullptr);
  buf_pair text{static_cast<int32_t>(printed.size()), const_cast<char*>(printed.data())};
  message.ParseMsg(&text);
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return "socketpair failed";
  message.HandleSNMPError(pair[0]);
  // The writing end is closed first, so read returns 0 once the block is read and the loop ends.
  close(pair[0]);
  std::string page;
  char buffer[512];
  for (ssize_t n; (n = read(pair[1], buffer, sizeof buffer)) > 0;) page.append(buffer, static_cast<size_t>(n));
  close(pair[1]);
  return page;
}

TEST(SnmpErrors, HtmlErrorBlock) {
  const std::string start = "<H2> <IMG ALIGN=absbottom BORDER=0 SRC=/icons/other/NoAccess.gif> SNMP error: ";
  // Status 0 gives "no error" and no problem or solution part; an unknown status like 9 gives only
  // the heading and the closing tags.
  EXPECT_EQ(ErrorPage(0), start + "no error</ul>\n\n");
  EXPECT_EQ(ErrorPage(9), start + "</ul>\n\n");
  EXPECT_EQ(ErrorPage(2),
            start +
                "no such name</H2><H4><hr><br>\n"
                "<b> <IMG ALIGN=absbottom BORDER=0 SRC=/icons/other/SmilingBomb.gif> Problem: </b>  <ul>\n"
                "<li> The SNMP name sent has not been recognized by the SNMP agent.\n </ul> <p>"
                "<br><b> <IMG ALIGN=absbottom BORDER=0 SRC=/icons/other/Remember.gif> Solution: </b> <ul>\n"
                "<li> Re-issue the operation and use a name supported by the SNMP agent or use a different "
                "community name.\n"
                "</ul>\n\n");
  EXPECT_NE(ErrorPage(1).find("message too big</H2><H4></H2><H4><hr><br>\n"), std::string::npos);
  EXPECT_NE(ErrorPage(3).find("<li> Re-issue the operation and using an appropriate value.\n</ul>\n\n"),
            std::string::npos);
  EXPECT_NE(ErrorPage(5).find("<li> Please re-issue the operation or use a different SNMP name.\n</ul>\n\n"),
            std::string::npos);
}

}  // namespace
