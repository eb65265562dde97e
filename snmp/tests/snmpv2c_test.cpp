// Unit tests of SNMPMessage in version 2c: request texts and their bytes on
// the wire, responses with Counter64 values, exceptions and more than eight
// bindings, the error words of version 2c, notifications and the answer to
// an inform. Datagrams are written as value notation of "MessageV2c" or, where
// the bytes themselves matter, in hexadecimal as an agent sends them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "snmpmessage.h"
#include "testkit.h"
#include "testkit_asn1.h"

using testkit::FromHex;

namespace {

// Module and type names handed to the toolkit each time value notation is turned into BER or back,
// so every datagram built here is a "MessageV2c".
const char kModule[] = "SNMPv2c-Message";
const char kType[] = "MessageV2c";

// The binding as a request carries it: the name with unSpecified NULL as content, the same text
// the builders produce.
std::string Unspecified(const std::string& name) {
  return "VarBind (name " + name + ", content (unSpecified NULL))";
}

// `kind` is the value notation alternative in lower case (for example "counter64"), and `value` is
// written as the notation wants it: hex contents octets for counter64 and string, digits for
// integer and timeticks.
std::string Valued(const std::string& name, const std::string& kind, const std::string& value) {
  return "VarBind (name " + name + ", content (value (" + kind + " " + value + ")))";
}

// `word` is the exception alternative (noSuchInstance, noSuchObject, endOfMibView), whose content
// is NULL.
std::string Exception(const std::string& name, const std::string& word) {
  return "VarBind (name " + name + ", content (" + word + " NULL))";
}

std::string Pdu(const std::string& pdu, int id, int status, const std::string& bindings) {
  return "(version 1, community 7075626C6963, data (" + pdu + " (request-id " + std::to_string(id) +
         ", error-status " + std::to_string(status) + ", error-index 0, variable-bindings (" + bindings + "))))";
}

// Takes exactly `length` bytes of the buffer, because BER may hold zero bytes, and prints them as
// hex.
std::string Hex(const buf_pair* ber) {
  return testkit::Hex(std::string(ber->data, static_cast<size_t>(ber->length)));
}

// A decoded binding as the tests compare it. The aggregate order is name, value, type, as in the
// `want` tables.
struct Variable {
  std::string name, value, type;
  bool operator==(const Variable&) const = default;
};

// Lets gtest print a Variable when a comparison fails.
std::ostream& operator<<(std::ostream& out, const Variable& v) {
  return out << v.name << " = " << v.type << ": " << v.value;
}

// Walks the attribute array up to the entry whose name is null, so that entry must end the array.
// A null value shows as "(null)" and a null type as "".
std::vector<Variable> Variables(SNMPMessage& message) {
  std::vector<Variable> out;
  SNMPAttributeValue* v = message.GetAttributes();
  for (int i = 0; v[i].name != nullptr; ++i) {
    out.push_back({v[i].name, v[i].value != nullptr ? v[i].value : "(null)", v[i].type != nullptr ? v[i].type : ""});
  }
  // Checks that the counted entries match GetVariableCount, so a terminator in the wrong place
  // fails the test.
  EXPECT_EQ(static_cast<int>(out.size()), message.GetVariableCount());
  return out;
}

class SnmpV2c : public testing::Test {
 protected:
  // Runs once per suite. A failed load fails every test of the suite.
  static void SetUpTestSuite() { ASSERT_TRUE(testkit::LoadSnmpSyntax()); }

  // Encodes the text with the toolkit and feeds it to SetBer, returning SetBer's code. An empty
  // encoding is flagged but still passed on with size 0.
  int Decode(const std::string& text) {
    const std::string ber = testkit::TextToBer(text, kModule, kType);
    EXPECT_FALSE(ber.empty()) << text;
    return message_.SetBer(ber.data(), static_cast<int>(ber.size()));
  }

  // Reused across several decodes within one test; ManyBindingsAreKept relies on this to check
  // that a second decode leaves nothing of the first.
  SNMPMessage message_{nullptr};
};

// ------------------------------------------------------------ requests

TEST_F(SnmpV2c, VersionNames) {
  EXPECT_EQ(ParseSnmpVersion("1"), SnmpVersion::kV1);
  EXPECT_EQ(ParseSnmpVersion("v1"), SnmpVersion::kV1);
  EXPECT_EQ(ParseSnmpVersion("2c"), SnmpVersion::kV2c);
  EXPECT_EQ(ParseSnmpVersion("v2c"), SnmpVersion::kV2c);
  // Matching is exact and case-sensitive, with no trimming: "2C" and "1 " are refused, and version
  // 3 is not known.
  for (const char* other : {"", "3", "2C", "1 ", "v3"}) EXPECT_EQ(ParseSnmpVersion(other), std::nullopt) << other;
  // The name is the short form without "v", so it parses back to the same version.
  EXPECT_STREQ(SnmpVersionName(SnmpVersion::kV1), "1");
  EXPECT_STREQ(SnmpVersionName(SnmpVersion::kV2c), "2c");
}

// The bytes are those of RFC 1901's message with RFC 3416's PDUs, written out
// by hand: version 1, tag A0 (get), A5 (get-bulk) with non-repeaters and
// max-repetitions where the others carry error status and index.
TEST_F(SnmpV2c, RequestsOnTheWire) {
  // A binding with null value and type goes out as unSpecified NULL, as a get needs.
  SNMPMessage get(nullptr);
  get.SetVersion(SnmpVersion::kV2c);
  get.AddVariable("1.3.6.1.2.1.1.1.0", nullptr, nullptr, nullptr);
  ASSERT_EQ(get.BuildGetMsg(7, "public"), 0);
  EXPECT_STREQ(get.GetMessageText(),
               "(version 1, community 7075626C6963, data (get-request (request-id 7, error-status 0, error-index 0, "
               "variable-bindings (VarBind (name 1.3.6.1.2.1.1.1.0, content (unSpecified NULL))))))");
  // The whole buffer is compared, so length octets and tags are checked as well as the text.
  EXPECT_EQ(Hex(get.GetEncDecBuf()),
            "302602010104067075626C6963A019020107020100020100300E300C06082B060102010101000500");

  SNMPMessage bulk(nullptr);
  bulk.SetVersion(SnmpVersion::kV2c);
  bulk.AddVariable("1.3.6.1.2.1.1.3.0", nullptr, nullptr, nullptr);
  bulk.AddVariable("1.3.6.1.2.1.2.2.1.10", nullptr, nullptr, nullptr);
  // The arguments are request id, community, non-repeaters (1: only the first binding) and
  // max-repetitions (25).
  ASSERT_EQ(bulk.BuildGetBulkMsg(9, "public", 1, 25), 0);
  EXPECT_EQ(std::string(bulk.GetMessageText()),
            "(version 1, community 7075626C6963, data (get-bulk-request (request-id 9, non-repeaters 1, "
            "max-repetitions 25, variable-bindings (" +
                Unspecified("1.3.6.1.2.1.1.3.0") + ", " + Unspecified("1.3.6.1.2.1.2.2.1.10") + "))))");
  EXPECT_EQ(Hex(bulk.GetEncDecBuf()),
            "303502010104067075626C6963A528020109020101020119301D300C06082B060102010103000500"
            "300D06092B060102010202010A0500");
  // The builder records the request it just built, so a later answer can be matched against id 9.
  EXPECT_TRUE(bulk.HasBuiltRequest());
  EXPECT_EQ(bulk.GetBuiltRequestId(), 9);
}

TEST_F(SnmpV2c, GetBulkLimits) {
  SNMPMessage message(nullptr);
  message.AddVariable("1.3.6.1.2.1.1", nullptr, nullptr, nullptr);
  EXPECT_EQ(message.BuildGetBulkMsg(1, "public", 0, 10), -1);  // version 1 has no get-bulk
  EXPECT_EQ(message.GetBuildProblem(), "get-bulk needs SNMP version 2c");
  message.SetVersion(SnmpVersion::kV2c);
  // Each row is (non-repeaters, max-repetitions, accepted). kMaxRepetitions is allowed and one
  // above it is not. 0 repetitions is accepted, and negatives are refused.
  for (const auto& [nonRepeaters, repetitions, ok] :
       {std::tuple{0, 0, true}, {0, SNMPMessage::kMaxRepetitions, true}, {0, SNMPMessage::kMaxRepetitions + 1, false},
        {-1, 10, false}, {0, -1, false}}) {
    SCOPED_TRACE(std::to_string(nonRepeaters) + " " + std::to_string(repetitions));
    EXPECT_EQ(message.BuildGetBulkMsg(1, "public", nonRepeaters, repetitions), ok ? 0 : -1);
    // A refused build leaves an empty buffer even though the previous row's build succeeded on the
    // same message.
    EXPECT_EQ(message.GetEncDecBuf()->length > 0, ok);
  }
}

TEST_F(SnmpV2c, SetOfCounter64OnlyInVersion2c) {
  const char* const name = "1.3.6.1.4.1.99999.6.0";
  struct Row {
    const char* value;
    const char* hex;  // the contents written, or null for a refused value
  };
  // Contents are minimal unsigned octets with a leading 00 whenever the top bit is set. 255 needs
  // "00FF", 2^32 takes five octets, and 2^64-1 takes nine. 2^64, a sign and a stray letter are
  // each refused.
  const Row rows[] = {{"0", "00"},
                      {"255", "00FF"},
                      {"4294967296", "0100000000"},
                      {"18446744073709551615", "00FFFFFFFFFFFFFFFF"},
                      {"18446744073709551616", nullptr},
                      {"-1", nullptr},
                      {"12x", nullptr}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value);
    SNMPMessage message(nullptr);
    message.SetVersion(SnmpVersion::kV2c);
    message.AddVariable(name, row.value, "Counter64", nullptr);
    // A refused value fails the whole build, and the problem text names the 64-bit counter.
    if (row.hex == nullptr) {
      EXPECT_EQ(message.BuildSetMsg(1, "private"), -1);
      EXPECT_NE(message.GetBuildProblem().find("64-bit counter"), std::string::npos);
      continue;
    }
    ASSERT_EQ(message.BuildSetMsg(1, "private"), 0);
    // Only the one binding is searched for within the text, not the whole message.
    EXPECT_NE(std::string(message.GetMessageText()).find(Valued(name, "counter64", row.hex)), std::string::npos);
  }
  // In version 1 Counter64 is refused outright, with a different problem text.
  SNMPMessage v1(nullptr);
  v1.AddVariable(name, "5", "Counter64", nullptr);
  EXPECT_EQ(v1.BuildSetMsg(1, "private"), -1);
  EXPECT_NE(v1.GetBuildProblem().find("is not a type that can be set"), std::string::npos);
}

// ------------------------------------------------------------ responses

TEST_F(SnmpV2c, Counter64ValuesAndExceptions) {
  // Five counters, three exceptions and a timeticks of -1 travel in one response; all must decode
  // without failing the answer.
  ASSERT_EQ(Decode(Pdu("response", 12, 0,
                       Valued("1.3.6.1.2.1.31.1.1.1.6.1", "counter64", "00") + ", " +
                           Valued("1.3.6.1.2.1.31.1.1.1.6.2", "counter64", "0100000000") + ", " +
                           Valued("1.3.6.1.2.1.31.1.1.1.6.3", "counter64", "00FFFFFFFFFFFFFFFF") + ", " +
                           Valued("1.3.6.1.2.1.31.1.1.1.6.4", "counter64", "7FFFFFFFFFFFFFFF") + ", " +
                           Valued("1.3.6.1.2.1.31.1.1.1.6.5", "counter64", "FF") + ", " +
                           Exception("1.3.6.1.2.1.1.1.1", "noSuchInstance") + ", " +
                           Exception("1.3.6.1.2.1.99", "noSuchObject") + ", " +
                           Exception("1.3.6.1.6.3.99", "endOfMibView") + ", " +
                           Valued("1.3.6.1.2.1.1.3.0", "timeticks", "-1"))),
            0);
  EXPECT_EQ(message_.GetMsgType(), SNMPMessage::kGetResponse);
  EXPECT_EQ(message_.GetDecodedVersion(), SnmpVersion::kV2c);
  EXPECT_EQ(message_.GetRequestId(), 12);
  // "FF" reads as 255, not -1, and timeticks -1 shows as the 32-bit unsigned 4294967295. An
  // exception gives its word as both value and type.
  const std::vector<Variable> want = {
      {"1.3.6.1.2.1.31.1.1.1.6.1", "0", "Counter64"},
      {"1.3.6.1.2.1.31.1.1.1.6.2", "4294967296", "Counter64"},
      {"1.3.6.1.2.1.31.1.1.1.6.3", "18446744073709551615", "Counter64"},
      {"1.3.6.1.2.1.31.1.1.1.6.4", "9223372036854775807", "Counter64"},
      {"1.3.6.1.2.1.31.1.1.1.6.5", "255", "Counter64"},  // no leading zero: unsigned, as net-snmp reads it
      {"1.3.6.1.2.1.1.1.1", "noSuchInstance", "noSuchInstance"},
      {"1.3.6.1.2.1.99", "noSuchObject", "noSuchObject"},
      {"1.3.6.1.6.3.99", "endOfMibView", "endOfMibView"},
      {"1.3.6.1.2.1.1.3.0", "4294967295", "TimeTicks"},
  };
  EXPECT_EQ(Variables(message_), want);
  SNMPAttributeValue* v = message_.GetAttributes();
  // IsException looks at one attribute entry: index 0 is a counter, 5 is noSuchInstance and 7 is
  // endOfMibView.
  EXPECT_FALSE(SNMPMessage::IsException(v[0]));
  EXPECT_TRUE(SNMPMessage::IsException(v[5]));
  EXPECT_TRUE(SNMPMessage::IsException(v[7]));
}

// Ten octets, or nine without a leading zero, are no 64-bit number: the whole
// answer is refused rather than shown with a wrong or missing value.
TEST_F(SnmpV2c, OverlongCounter64RefusesTheAnswer) {
  // Each contents value is too long for 64 bits, and the last is an empty value.
  for (const char* contents : {"00010000000000000000", "01FFFFFFFFFFFFFFFF", "0000FFFFFFFFFFFFFFFF", "\"\""}) {
    SCOPED_TRACE(contents);
    // The first binding is valid, yet the whole answer is refused. The type falls back to
    // kOtherPdu with no variables, so nothing partial is left to read.
    EXPECT_EQ(Decode(Pdu("response", 3, 0,
                         Valued("1.3.6.1.2.1.1.3.0", "timeticks", "5") + ", " +
                             Valued("1.3.6.1.2.1.31.1.1.1.6.1", "counter64", contents))),
              SNMPMessage::kRefusedValue);
    EXPECT_EQ(message_.GetMsgType(), SNMPMessage::kOtherPdu);
    EXPECT_EQ(message_.GetVariableCount(), 0);
  }
}

// A get-bulk answer holds far more than eight bindings; a version 1 answer
// still keeps eight.
TEST_F(SnmpV2c, ManyBindingsAreKept) {
  // 300 bindings, far more than eight, each integer equal to its last arc.
  std::string bindings;
  for (int i = 1; i <= 300; ++i) {
    if (i > 1) bindings += ", ";
    bindings += Valued("1.3.6.1.4.1.1." + std::to_string(i), "integer", std::to_string(i));
  }
  ASSERT_EQ(Decode(Pdu("response", 4, 0, bindings)), 0);
  const std::vector<Variable> got = Variables(message_);
  ASSERT_EQ(got.size(), 300u);
  // The last entry proves nothing was cut off at the end.
  EXPECT_EQ(got[299], (Variable{"1.3.6.1.4.1.1.300", "300", "Integer"}));
  // The same message then decodes a short answer: nothing of the long one stays.
  ASSERT_EQ(Decode(Pdu("response", 5, 0, Valued("1.3.6.1.2.1.1.7.0", "integer", "72"))), 0);
  // Exactly one variable shows that the second decode replaced the 300 rather than appending to
  // them.
  EXPECT_EQ(Variables(message_), (std::vector<Variable>{{"1.3.6.1.2.1.1.7.0", "72", "Integer"}}));
}

// Bindings short and long stay whole while the message makes room for more.
TEST_F(SnmpV2c, LongAndShortBindingsSurviveGrowth) {
  std::string bindings;
  std::vector<Variable> want;
  for (int i = 1; i <= 40; ++i) {
    const std::string name = "1.3.6.1.4.1.1." + std::to_string(i);
    // Every third value is long and the rest are one character; for example i=3 gives 103 'd's and
    // i=1 gives "b". Mixed lengths exercise copying while the storage grows.
    const std::string text(static_cast<size_t>(i % 3 == 0 ? 100 + i : 1), static_cast<char>('a' + i % 26));
    std::string hex;
    // The string alternative wants hex contents, built here one character at a time.
    for (char c : text) hex += testkit::Hex(std::string(1, c));
    if (i > 1) bindings += ", ";
    bindings += Valued(name, "string", hex);
    want.push_back({name, text, "String"});
  }
  ASSERT_EQ(Decode(Pdu("response", 6, 0, bindings)), 0);
  EXPECT_EQ(Variables(message_), want);
}

TEST_F(SnmpV2c, ErrorStatusWords) {
  // Indexed by status minus 6: status 6 is noAccess and 18 is inconsistentName, 13 words in all.
  const char* const words[] = {"noAccess",          "wrongType",           "wrongLength",  "wrongEncoding",
                               "wrongValue",        "noCreation",          "inconsistentValue",
                               "resourceUnavailable", "commitFailed",      "undoFailed",   "authorizationError",
                               "notWritable",       "inconsistentName"};
  for (int status = 6; status <= 18; ++status) {
    ASSERT_EQ(Decode(Pdu("response", 1, status, Valued("1.3.6.1.2.1.1.1.0", "string", "41"))), 0);
    EXPECT_EQ(message_.GetErrStatus(), status);
    EXPECT_STREQ(message_.GetErrStatusString(), words[status - 6]);
    // With a non-zero error status no variables are reported, although a binding was sent.
    EXPECT_EQ(message_.GetVariableCount(), 0);
  }
  // A status above 18 gets an empty word, and an empty binding list decodes without error.
  ASSERT_EQ(Decode(Pdu("response", 1, 19, "")), 0);
  EXPECT_STREQ(message_.GetErrStatusString(), "");
  // A version 1 answer with a status of version 2c gets no word, as before.
  const std::string v1 = testkit::TextToBer(
      "(version 0, community 7075626C6963, data (get-response (request-id 1, error-status 17, error-index 1, "
      "variable-bindings ())))");
  // Version 0 decodes as version 1, and status 17 there gets no word, unlike in version 2c.
  ASSERT_EQ(message_.SetBer(v1.data(), static_cast<int>(v1.size())), 0);
  EXPECT_EQ(message_.GetDecodedVersion(), SnmpVersion::kV1);
  EXPECT_STREQ(message_.GetErrStatusString(), "");
}

// An answer for ifHCInOctets.1 as an agent sends it, written out byte by
// byte rather than made from value notation by the toolkit.
TEST_F(SnmpV2c, AgentDatagram) {
  // The bytes go straight to SetBer, with no toolkit encoding in between.
  const std::string datagram = FromHex(
      "302E02010104067075626C6963A22102010702010002010030163014060B2B060102011F0101010601460501000000A5");
  ASSERT_EQ(message_.SetBer(datagram.data(), static_cast<int>(datagram.size())), 0);
  EXPECT_EQ(Variables(message_),
            (std::vector<Variable>{{"1.3.6.1.2.1.31.1.1.1.6.1", "4294967461", "Counter64"}}));
}

// ------------------------------------------------------------ notifications

TEST_F(SnmpV2c, TrapAndInform) {
  const std::string bindings = Valued("1.3.6.1.2.1.1.3.0", "timeticks", "4200") + ", " +
                               Valued("1.3.6.1.6.3.1.1.4.1.0", "objectID", "1.3.6.1.6.3.1.1.5.4") + ", " +
                               Valued("1.3.6.1.2.1.2.2.1.1.2", "integer", "2");
  // The objectID binding reports its type as "Object Identifier", and its value as the dotted
  // identifier.
  const std::vector<Variable> want = {{"1.3.6.1.2.1.1.3.0", "4200", "TimeTicks"},
                                      {"1.3.6.1.6.3.1.1.4.1.0", "1.3.6.1.6.3.1.1.5.4", "Object Identifier"},
                                      {"1.3.6.1.2.1.2.2.1.1.2", "2", "Integer"}};
  ASSERT_EQ(Decode(Pdu("snmpV2-trap", 31, 0, bindings)), 0);
  EXPECT_EQ(message_.GetMsgType(), SNMPMessage::kV2Trap);
  EXPECT_EQ(message_.GetRequestId(), 31);
  EXPECT_EQ(Variables(message_), want);
  // Only an inform gets an answer, so a decoded trap gives -1.
  EXPECT_EQ(message_.BuildInformResponse(nullptr), -1);  // a trap is not answered

  ASSERT_EQ(Decode(Pdu("inform-request", 32, 0, bindings)), 0);
  EXPECT_EQ(message_.GetMsgType(), SNMPMessage::kInform);
  EXPECT_EQ(Variables(message_), want);
  ASSERT_EQ(message_.BuildInformResponse(nullptr), 0);
  // Building the response does not count as a request, so the next decode is not matched against
  // id 32.
  EXPECT_FALSE(message_.HasBuiltRequest());  // the next datagram need not match it
  const buf_pair* ber = message_.GetEncDecBuf();
  // Decoding the response back gives a response PDU with the inform's request id, status 0 and
  // identical bindings.
  EXPECT_EQ(testkit::BerToText(std::string(ber->data, static_cast<size_t>(ber->length)), kModule, kType),
            "MessageV2c " + Pdu("response", 32, 0, bindings));
  // A community given here replaces the received one; the text shows it as hex octets.
  ASSERT_EQ(message_.BuildInformResponse("other"), 0);
  EXPECT_NE(std::string(message_.GetMessageText()).find("community 6F74686572,"), std::string::npos);
}

TEST_F(SnmpV2c, RequestsAreNotAnswers) {
  SNMPMessage request(nullptr);
  request.SetVersion(SnmpVersion::kV2c);
  request.AddVariable("1.3.6.1.2.1.1", nullptr, nullptr, nullptr);
  ASSERT_EQ(request.BuildGetBulkMsg(6, "public", 0, 5), 0);
  const buf_pair* ber = request.GetEncDecBuf();
  // The get-bulk request decodes without an error, but as kOtherPdu with no variables: a request
  // is never taken as an answer.
  ASSERT_EQ(message_.SetBer(ber->data, ber->length), 0);
  EXPECT_EQ(message_.GetMsgType(), SNMPMessage::kOtherPdu);
  EXPECT_EQ(message_.GetVariableCount(), 0);
}

}  // namespace
