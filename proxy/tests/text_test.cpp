// Text conversions of the proxy core: URL/HTML coding, numeric texts, octet
// strings, Base64 and error names. Rows that must fail stand beside rows that
// must pass; codecs with two directions are also checked as round trips.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Proxy.h"
#include "testkit.h"

namespace {

// ------------------------------------------------------------ URL decoding

struct DecodeCase {
  const char* in;
  std::string out;
  int result;
};

const DecodeCase kUrlDecodeCases[] = {
    {"a%3Bb+c%0D", "a;b c", 2},  // encoded ';' counts, CR dropped
    {"x@y;z", "x@y;z", 3},       // raw '@' and ';' count
    {"", "", 0},
    {"plain", "plain", 1},
    {"%41%42", "AB", 1},
    {"a%3bb", "a;b", 2},         // lower-case hex digits
    {"%0D%0A", "\n", 1},         // only the CR is dropped
    {"\"q\"", "\"q\"", 1},       // quotes are copied
    {"100%", "100%", 1},         // '%' at the end of the text
    {"%4", "%4", 1},             // '%' with one digit before the end
    {"%zz", "%zz", 1},           // '%' followed by non-hex characters
    {"%%41", "%A", 1},           // the second '%' starts a valid escape
    {"%2B+", "+ ", 1},
};

TEST(Html2PlainString, DecodesFormText) {
  for (const DecodeCase& c : kUrlDecodeCases) {
    SCOPED_TRACE(c.in);
    std::vector<char> out(std::strlen(c.in) + 1, 'X');
    EXPECT_EQ(Proxy::HTML2PlainString(c.in, out.data()), c.result);
    EXPECT_EQ(std::string(out.data()), c.out);
  }
}

TEST(Html2PlainString, NullInputGivesZero) {
  char out[4] = "abc";
  EXPECT_EQ(Proxy::HTML2PlainString(nullptr, out), 0);
}

// ------------------------------------------------------------ URL encoding

struct EncodeCase {
  const char* in;
  const char* out;
};

const EncodeCase kUrlEncodeCases[] = {
    {"a b;c", "a%20b@c"},
    {"\t", "%09"},
    {"A=z.9", "A=z.9"},
    {"a+b&c/d", "a%2Bb%26c%2Fd"},
    {"\xC3\xA9", "%C3%A9"},  // bytes above 127 by their unsigned value
    {"%", "%25"},
};

TEST(Plain2HtmlString, EncodesFormText) {
  for (const EncodeCase& c : kUrlEncodeCases) {
    SCOPED_TRACE(c.in);
    std::vector<char> out(3 * std::strlen(c.in) + 1, 'X');
    Proxy::Plain2HTMLString(c.in, out.data());
    EXPECT_STREQ(out.data(), c.out);
  }
}

TEST(Plain2HtmlString, EmptyInputWritesNothing) {
  char out[4] = "abc";
  Proxy::Plain2HTMLString("", out);
  Proxy::Plain2HTMLString(nullptr, out);
  EXPECT_STREQ(out, "abc");
}

// Decoding what was encoded gives the text back, for every text without ';'
// (encoded as '@'), '@' (a separator) and CR (dropped by decoding).
TEST(UrlCoding, RoundTrip) {
  std::string allBytes;
  for (int b = 1; b < 256; ++b) {
    if (b != ';' && b != '@' && b != '\r') allBytes.push_back(static_cast<char>(b));
  }
  const std::string texts[] = {"hello world", "a+b=c&d", "50% off", "tab\there", "\xFF\x01 bytes", allBytes};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    std::vector<char> encoded(3 * text.size() + 1);
    Proxy::Plain2HTMLString(text.c_str(), encoded.data());
    std::vector<char> decoded(encoded.size());
    EXPECT_EQ(Proxy::HTML2PlainString(encoded.data(), decoded.data()), 1);
    EXPECT_EQ(std::string(decoded.data()), text);
  }
}

// ------------------------------------------------------------ HTML display

TEST(Plain2HtmlDisplayString, EscapesMarkup) {
  const EncodeCase cases[] = {
      {"<a href=\"x\">&</a>", "&lt;a href=&quot;x&quot;&gt;&amp;&lt;/a&gt;"},
      {"plain 'text'", "plain 'text'"},
      {"\"\"\"", "&quot;&quot;&quot;"},  // six times the input
  };
  for (const EncodeCase& c : cases) {
    SCOPED_TRACE(c.in);
    std::vector<char> out(6 * std::strlen(c.in) + 1, 'X');
    Proxy::Plain2HTMLDisplayString(c.in, out.data());
    EXPECT_STREQ(out.data(), c.out);
  }
}

// ------------------------------------------------------------ predicates

struct PredicateCase {
  const char* in;
  int result;
};

TEST(IsOctetString, AcceptsEvenHexOnly) {
  const PredicateCase cases[] = {{"0A1", 0}, {"0A1B", 1}, {"ab", 1}, {"", 0}, {"0g", 0}, {"0A 1B", 0}, {nullptr, 0}};
  for (const PredicateCase& c : cases) {
    SCOPED_TRACE(c.in ? c.in : "(null)");
    EXPECT_EQ(Proxy::IsOctetString(c.in), c.result);
  }
}

TEST(IsAnOID, NeedsArcZeroToTwoAndDigits) {
  const PredicateCase cases[] = {{"1.3.6.1", 1}, {"0.0", 1}, {"2.5.4", 1}, {"3.1", 0}, {"1.3a", 0},
                                 {"", 0},        {"1", 0},   {".1.3", 0},  {"1 .3", 0}, {nullptr, 0}};
  for (const PredicateCase& c : cases) {
    SCOPED_TRACE(c.in ? c.in : "(null)");
    EXPECT_EQ(Proxy::IsAnOID(c.in), c.result);
  }
}

// ------------------------------------------------------------ numbers

struct NumberCase {
  std::string in;
  int base;
  const char* out;
};

const NumberCase kLongCases[] = {
    {"-1F", 16, "-31"},
    {"12z4", 10, "4"},                 // the scan stops at 'z'
    {"FF", 16, "255"},
    {"ff", 16, "0"},                   // lower case is outside the digit table
    {"FF", 10, "0"},                   // digits not valid in the base are skipped
    {"1A2", 10, "12"},                 // ... without changing the weight
    {"1-1", 10, "11"},                 // '-' away from the start is skipped
    {"-0", 10, "0"},
    {"101", 2, "5"},
    {"", 10, "0"},
    {"11", 0, "0"},                    // bases outside 2..16
    {"11", 1, "0"},
    {"11", 17, "0"},
    {"11", -5, "0"},
    {"FFFFFFFFFF", 16, "1099511627775"},  // beyond 32 bits
    {"7FFFFFFFFFFFFFFF", 16, "9223372036854775807"},
    {std::string(100, '1'), 2, "-1"},  // 2^100 - 1 wraps modulo 2^64
    {std::string(5000, '0') + "7", 8, "7"},
};

TEST(OctStr2Long, ConvertsByDigitRules) {
  for (const NumberCase& c : kLongCases) {
    SCOPED_TRACE(c.in.substr(0, 40) + " base " + std::to_string(c.base));
    char out[32];
    EXPECT_EQ(Proxy::OctStr2Long(c.in.c_str(), out, c.base), out);
    EXPECT_STREQ(out, c.out);
  }
}

TEST(OctStr2Real, PrintsInExponentForm) {
  const NumberCase cases[] = {
      {"FF", 16, "2.550000E+02"}, {"-1F", 16, "-3.100000E+01"}, {"FF", 20, "0.000000E+00"}, {"", 16, "0.000000E+00"}};
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.in);
    char out[320];
    Proxy::OctStr2Real(c.in.c_str(), out, c.base);
    EXPECT_STREQ(out, c.out);
  }
}

struct DoubleCase {
  std::string digits;
  unsigned length;
  unsigned base;
  double value;
};

TEST(Hex2Double, ConvertsInDoublePrecision) {
  const DoubleCase cases[] = {
      {"FF", 2, 16, 255.0},
      {"-10", 3, 16, -16.0},
      {"FFFFFFFFFFFFFFFF", 16, 16, 18446744073709551615.0},
      {"1234", 2, 10, 12.0},   // only the first length characters
      {"12", 10, 10, 12.0},    // a length beyond the text stops at its end
      {"10", 2, 1, 0.0},
      {"10", 2, 17, 0.0},
      {std::string(400, '0'), 400, 16, 0.0},  // no NaN from 0 x an infinite weight
  };
  for (const DoubleCase& c : cases) {
    SCOPED_TRACE(c.digits.substr(0, 20));
    EXPECT_EQ(hex2double(c.digits.c_str(), c.length, c.base), c.value);
  }
  EXPECT_EQ(hex2double(nullptr, 3, 10), 0.0);
  std::string huge(400, 'F');
  EXPECT_TRUE(std::isinf(hex2double(huge.c_str(), 400, 16)));
}

// ------------------------------------------------------------ octet strings

TEST(OctStr2String, DecodesPrintableOctets) {
  const EncodeCase cases[] = {
      {"48656C6C6F", "Hello"}, {"48656c6c6f", "Hello"}, {"414", "A"},   // trailing odd digit ignored
      {"7E20", "~ "},          {"0A41", ""},            {"41FF", ""},   // unprintable bytes
      {"4G", ""},              {"", ""},
  };
  for (const EncodeCase& c : cases) {
    SCOPED_TRACE(c.in);
    char out[32];
    std::memset(out, 'X', sizeof out);
    EXPECT_EQ(Proxy::OctStr2String(c.in, out), out);
    EXPECT_STREQ(out, c.out);
  }
}

// ------------------------------------------------------------ Base64

struct Base64Case {
  const char* in;
  int outSize;
  std::string bytes;
};

const Base64Case kBase64Cases[] = {
    {"Zm9vYmFy", 64, "foobar"},
    {"Zm9vYg==", 64, "foob"},
    {"Zm9vYmE=", 64, "fooba"},
    {" \t Zm8=", 64, "fo"},         // leading blanks and tabs skipped
    {"Zg", 64, "f"},
    {"Z", 64, ""},                  // a lone character holds no whole byte
    {"Zm9v!YmFy", 64, "foo"},       // stops at the first character outside the alphabet
    {"", 64, ""},
    {"b3BlcmF0b3I6c2VjcmV0", 64, "operator:secret"},
    {"+/+/", 64, "\xFB\xFF\xBF"},
    {"Zm9vYmFy", 4, "foob"},        // never more than outSize bytes
    {"Zm9vYmFy", 3, "foo"},
    {"Zm9vYmFy", 0, ""},
};

TEST(DecodeString, DecodesBase64WithinOutSize) {
  for (const Base64Case& c : kBase64Cases) {
    SCOPED_TRACE(std::string(c.in) + " size " + std::to_string(c.outSize));
    std::vector<unsigned char> out(static_cast<size_t>(c.outSize) + 8, 0xEE);
    int n = Proxy::DecodeString(c.in, out.data(), c.outSize);
    ASSERT_EQ(n, static_cast<int>(c.bytes.size()));
    EXPECT_EQ(std::string(out.begin(), out.begin() + n), c.bytes);
    for (size_t i = static_cast<size_t>(c.outSize); i < out.size(); ++i) EXPECT_EQ(out[i], 0xEE) << "byte " << i;
  }
  unsigned char out[4];
  EXPECT_EQ(Proxy::DecodeString(nullptr, out, 4), 0);
}

TEST(DecodeString, RoundTripsEveryLengthAndByte) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  for (size_t len = 0; len <= all.size(); len += 37) {
    std::string bytes = all.substr(all.size() - len);
    std::vector<unsigned char> out(bytes.size() + 1);
    int n = Proxy::DecodeString(testkit::Base64(bytes).c_str(), out.data(), static_cast<int>(out.size()));
    ASSERT_EQ(n, static_cast<int>(bytes.size())) << "length " << len;
    EXPECT_EQ(std::string(out.begin(), out.begin() + n), bytes);
  }
}

// ------------------------------------------------------------ small helpers

TEST(Err2Str, NamesEveryCode) {
  const std::pair<int, const char*> cases[] = {
      {0, "NO_ERROR"},           {-128, "UNKNOWN_HOST"},      {-129, "SOCKET_CREATION_FAILED"},
      {-130, "RPC_CALL_FAILED"}, {-131, "EVENT_QUEUE_FULL"},  {-132, "EMPTY_EVENT_QUEUE"},
      {-133, "EVENT_OUT_OF_RANGE"}, {-134, "UNKNOWN_EVENT"},  {-135, "NOT_OWNER"},
      {-136, "UNKNOWN_SERVICE"}, {-137, "UNEXISTING_PEER"},   {-138, "RPC_TIMEOUT"},
      {5, "Unknown error"},      {-127, "Unknown error"},     {-139, "Unknown error"},
  };
  for (const auto& [code, name] : cases) EXPECT_STREQ(Proxy::Err2Str(code), name) << code;
}

TEST(StrDup, CopiesOrPassesNull) {
  EXPECT_EQ(_strdup(nullptr), nullptr);
  const char original[] = "text";
  char* copy = _strdup(original);
  EXPECT_NE(copy, original);
  EXPECT_STREQ(copy, "text");
  delete[] copy;
}

TEST(FillResponse, CopiesTextOrClearsLength) {
  char untouched[] = "keep";
  OutParam out{7, untouched};
  FillResponse(&out, nullptr);
  EXPECT_EQ(out.length, 0);
  EXPECT_EQ(out.data, untouched);
  FillResponse(&out, "reply");
  EXPECT_EQ(out.length, 5);
  EXPECT_STREQ(out.data, "reply");
  delete[] out.data;
}

TEST(PrefEntry, OwnsCopies) {
  char name[] = "color";
  PrefEntry entry(name, nullptr);
  name[0] = 'X';
  EXPECT_STREQ(entry.name, "color");
  EXPECT_EQ(entry.value, nullptr);
}

}  // namespace
