// Information: parameters, the query a request carries (escaping, order,
// response time-out), Print, Clone, credentials and the binding version.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ClientText.h"
#include "Information.h"
#include "StandInProxy.h"
#include "TestRecords.h"

namespace {

const char* const kNoProxy = "Please specify what Proxy you want to use (UseProxy method)";

std::string QueryOf(Information& info) {
  std::unique_ptr<char[]> query(info.BuildQuery());
  return query.get();
}

// ------------------------------------------------------------ queries

struct QueryCase {
  const char* name;
  const char* value;
  std::string query;
};

const QueryCase kQueryCases[] = {
    {"v", "a b", "v=a%20b&responseTimeout=10"},
    {"v", "x=y", "v=x=y&responseTimeout=10"},           // '=' is kept
    {"v", "a;b.c", "v=a;b.c&responseTimeout=10"},       // ';' and '.' are kept
    {"v", "AZaz09", "v=AZaz09&responseTimeout=10"},
    {"v", "-", "v=%2D&responseTimeout=10"},
    {"v", "_", "v=%5F&responseTimeout=10"},
    {"v", "\xE9", "v=%E9&responseTimeout=10"},          // upper-case digits, unsigned byte
    {"v", "\x7F\x80\xFF", "v=%7F%80%FF&responseTimeout=10"},
    {"v", "/?&%+~", "v=%2F%3F%26%25%2B%7E&responseTimeout=10"},
    {"v", "(individualLevels 1)", "v=%28individualLevels%201%29&responseTimeout=10"},
    {"v", "", "v=&responseTimeout=10"},                  // empty value
    {"v", nullptr, "v=&responseTimeout=10"},             // null value
    {"a b", "1", "a%20b=1&responseTimeout=10"},          // names are escaped too
    {"\t\n", "\x01", "%09%0A=%01&responseTimeout=10"},
    {"sysDescr.0", nullptr, "sysDescr.0=&responseTimeout=10"},
};

TEST(InformationQuery, EscapesNamesAndValues) {
  for (const QueryCase& c : kQueryCases) {
    SCOPED_TRACE(c.query);
    Information info;
    info.AddParameter(c.name, c.value, true);
    EXPECT_EQ(QueryOf(info), c.query);
  }
}

TEST(InformationQuery, WithoutParametersHoldsOnlyTheTimeout) {
  Information info;
  EXPECT_EQ(QueryOf(info), "&responseTimeout=10");
  info.UseProxy("127.0.0.1", 1998);
  info.SetResponseTimeout(25);
  EXPECT_EQ(QueryOf(info), "&responseTimeout=25");
  info.SetResponseTimeout(65535);
  EXPECT_EQ(QueryOf(info), "&responseTimeout=65535");
  info.UseProxy("127.0.0.1", 1998);  // a new connection starts at 10 again
  EXPECT_EQ(QueryOf(info), "&responseTimeout=10");
}

// Decodes %XX as the escaping wrote it.
std::string Unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

TEST(InformationQuery, PairsFollowTheTableOrderAndDecodeBack) {
  Information info;
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"z", "last letter"}, {"a", "first"}, {"sysContact.0", "admin@example.org"}, {"k-1", "\xC3\xA9t\xC3\xA9"}};
  for (const auto& [name, value] : pairs) info.AddParameter(name.c_str(), value.c_str(), true);
  std::string query = QueryOf(info);
  ASSERT_EQ(query.substr(query.size() - 19), "&responseTimeout=10");
  query.resize(query.size() - 19);
  std::vector<std::pair<std::string, std::string>> decoded;
  std::size_t start = 0;
  while (start <= query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    std::string field = query.substr(start, end - start);
    std::size_t eq = field.find('=');
    ASSERT_NE(eq, std::string::npos) << field;
    decoded.emplace_back(Unescape(field.substr(0, eq)), Unescape(field.substr(eq + 1)));
    start = end + 1;
  }
  char** names = info.GetParameterNames();
  char** values = info.GetParameterValues();
  ASSERT_EQ(decoded.size(), pairs.size());
  for (std::size_t i = 0; i < decoded.size(); ++i) {
    EXPECT_EQ(decoded[i].first, names[i]);
    EXPECT_EQ(decoded[i].second, values[i]);
  }
}

// ------------------------------------------------------------ parameters

TEST(InformationParameters, AddReplaceAndRemove) {
  Information info;
  info.AddParameter("community", "public", true);
  info.AddParameter("community", "private", true);
  EXPECT_EQ(PairsOf(info), (Pairs{{"community", "private"}}));
  info.AddParameter("sysDescr.0", nullptr, true);
  EXPECT_EQ(info.GetParameter("sysDescr.0"), nullptr);
  EXPECT_EQ(PairsOf(info), (Pairs{{"community", "private"}, {"sysDescr.0", "<null>"}}));
  EXPECT_EQ(info.GetParameter("missing"), nullptr);
  info.RemoveParameter("community");
  info.RemoveParameter("missing");
  EXPECT_EQ(PairsOf(info), (Pairs{{"sysDescr.0", "<null>"}}));
  info.RemoveAllParameters();
  EXPECT_EQ(info.GetParameterNames()[0], nullptr);
  info.AddParameter(nullptr, "ignored", true);
  EXPECT_EQ(info.GetParameterNames()[0], nullptr);
}

TEST(InformationParameters, WithoutCopyTheObjectTakesTheTexts) {
  Information info;
  info.AddParameter(CopyText("name"), CopyText("one"), false);
  info.AddParameter(CopyText("name"), CopyText("two"), false);  // second name freed, first kept
  info.AddParameter(CopyText("other"), nullptr, false);
  EXPECT_EQ(PairsOf(info), (Pairs{{"name", "two"}, {"other", "<null>"}}));
}

TEST(InformationParameters, GrowsPastThirtyTwoSlots) {
  Information info;
  for (int i = 0; i < 100; ++i) info.AddParameter(("oid." + std::to_string(i)).c_str(), std::to_string(i).c_str(), true);
  for (int i = 0; i < 100; ++i) {
    const char* value = info.GetParameter(("oid." + std::to_string(i)).c_str());
    ASSERT_NE(value, nullptr) << i;
    EXPECT_EQ(std::string(value), std::to_string(i));
  }
}

TEST(InformationParameters, CopyParametersReplacesEverything) {
  Information source;
  source.AddParameter("a", "1", true);
  source.AddParameter("b", nullptr, true);
  Information target;
  target.AddParameter("old", "x", true);
  target.CopyParameters(&source);
  EXPECT_EQ(PairsOf(target), (Pairs{{"a", "1"}, {"b", "<null>"}}));
  source.RemoveAllParameters();  // the copies are the target's own
  EXPECT_EQ(PairsOf(target), (Pairs{{"a", "1"}, {"b", "<null>"}}));
  target.CopyParameters(&target);
  EXPECT_EQ(PairsOf(target), (Pairs{{"a", "1"}, {"b", "<null>"}}));
}

TEST(InformationPrint, WritesPairsInTableOrder) {
  struct Row {
    std::vector<std::pair<const char*, const char*>> pairs;
    std::string printed;
  };
  const Row rows[] = {
      {{}, "]\n"},
      {{{"a", "1"}}, "[a=1]\n"},
      {{{"b", "2"}, {"a", "1"}}, "[a=1, b=2]\n"},  // slot order, not insertion order
      {{{"x", "1"}, {"y", "two words"}, {"z", ""}}, "[x=1, y=two words, z=]\n"},
  };
  for (const Row& row : rows) {
    Information info;
    for (const auto& [name, value] : row.pairs) info.AddParameter(name, value, true);
    testing::internal::CaptureStdout();
    info.Print();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), row.printed);
  }
}

// ------------------------------------------------------------ proxy

TEST(InformationProxy, WithoutProxyRequestsRaise) {
  Information info;
  EXPECT_EQ(RaisedBy([&] { info.SetResponseTimeout(5); }), kNoProxy);
  EXPECT_EQ(RaisedBy([&] { info.GetBindingVersion(); }), kNoProxy);
  EXPECT_EQ(RaisedBy([&] { info.UseCredentials("a:b"); }), kNoProxy);
  EXPECT_EQ(info.GetErrorDetail(), nullptr);
}

// RFC 4648's test vectors: every padding length.
TEST(InformationCredentials, Base64OfTheCredentials) {
  const std::pair<const char*, const char*> rows[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},           {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xFF\xFE:", "//46"},
  };
  for (const auto& [bytes, base64] : rows) EXPECT_EQ(EncodeBase64(bytes), base64) << bytes;
}

TEST(InformationCredentials, ACloneSendsTheSameCredentials) {
  StandInProxy proxy;
  Information original;
  original.UseProxy("127.0.0.1", proxy.Port());
  original.UseCredentials("operator:pw");
  std::unique_ptr<Information> copy(original.Clone());
  proxy.QueueBody("7\n");
  EXPECT_EQ(copy->GetBindingVersion(), 7);
  EXPECT_EQ(proxy.LastRequest(), "GET /BATCH/Binding_Vers/ HTTP/1.0\r\nAuthorization: Basic b3BlcmF0b3I6cHc=\r\n\r\n");
}

TEST(InformationProxy, BindingVersion) {
  struct Row {
    std::string body;
    int version;
  };
  const Row rows[] = {{"86 Parlane\n", 86}, {"3\n", 3}, {"\n", -1}, {"", -1}, {"version\n", -1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.body);
    StandInProxy proxy;
    proxy.QueueBody(row.body);
    Information info;
    info.UseProxy("127.0.0.1", proxy.Port());
    EXPECT_EQ(info.GetBindingVersion(), row.version);
    EXPECT_EQ(proxy.LastRequest(), "GET /BATCH/Binding_Vers/\n");
  }
}

TEST(InformationClone, CopiesTheProxyButNotTheParametersOrTimeout) {
  StandInProxy proxy;
  Information original;
  original.UseProxy("127.0.0.1", proxy.Port());
  original.SetResponseTimeout(30);
  original.AddParameter("a", "1", true);
  std::unique_ptr<Information> copy(original.Clone());
  EXPECT_EQ(copy->GetParameterNames()[0], nullptr);
  EXPECT_EQ(QueryOf(*copy), "&responseTimeout=10");
  proxy.QueueBody("7\n");
  EXPECT_EQ(copy->GetBindingVersion(), 7);  // same proxy host and port
  Information bare;
  std::unique_ptr<Information> bareCopy(bare.Clone());
  EXPECT_EQ(RaisedBy([&] { bareCopy->GetBindingVersion(); }), kNoProxy);
}

}  // namespace
