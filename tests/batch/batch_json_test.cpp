// JSON replies (the field format=json) of the batch services and the tools'
// -j, against net-snmp's snmpd on 127.0.4.1 (127.0.4.2 never answers, a fake
// agent on 127.0.4.3 stops answering part-way). Every JSON reply must be
// accepted by Python's json.tool, and must say what the text reply to the
// same request says: the same variables with the same names, types and
// values, the same error word and detail line. Whole walks of snmpd's MIB,
// in both versions: the complete MIB (public) must be valid JSON, and the
// steady community's (batchtest::SteadyCommunity) must equal the text walk.
#include <gtest/gtest.h>

#include <chrono>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "batch_support.h"
#include "walk_compare.h"

namespace {

using Json = nlohmann::json;
using batchtest::AgentRequest;

constexpr const char* kAgentAddress = "127.0.4.1";
constexpr const char* kSilentAddress = "127.0.4.2";
constexpr const char* kFakeAddress = "127.0.4.3";

const std::string kAgent = std::string(kAgentAddress) + "/";

// What a text reply says: its variables (get, get-next, set: name and value
// lines; walk, get-bulk: records with the type), its error word and the
// first non-empty line after that word.
struct TextReply {
  std::vector<batchtest::WalkedVariable> variables;
  std::string error;
  std::string detail;
};

TextReply ReadTextReply(const std::string& body, bool records) {
  std::vector<std::string> lines;
  std::istringstream in(body);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  TextReply reply;
  std::size_t i = 0;
  while (records ? i + 3 < lines.size() && lines[i] == "type" : i + 1 < lines.size() && !lines[i].empty()) {
    if (records) ++i;
    const std::string type = records ? lines[i++] : "";
    const std::string name = lines[i++];
    const std::string value = lines[i++];
    reply.variables.push_back({name, type, value == "\"\"" ? "" : value});
    if (records) ++i;  // the record's empty line
  }
  std::vector<std::string> rest;
  for (; i < lines.size(); ++i) {
    if (!lines[i].empty()) rest.push_back(lines[i]);
  }
  if (!rest.empty()) reply.error = rest[0];
  if (rest.size() > 1) reply.detail = rest[1];
  return reply;
}

// A text as the JSON writer gives it: bytes that are not UTF-8 replaced.
std::string AsJsonText(const std::string& text) {
  return Json::parse(Json(text).dump(-1, ' ', false, Json::error_handler_t::replace)).get<std::string>();
}

// The types whose values change between two requests.
bool Changing(const std::string& type) {
  return type == "TimeTicks" || type == "Counter" || type == "Counter64" || type == "Gauge";
}

// Whether the JSON reply says what the text reply says.
testing::AssertionResult SameReply(const Json& json, const TextReply& text, bool records) {
  const Json variables = json.value("variables", Json::array());
  if (variables.size() != text.variables.size()) {
    return testing::AssertionFailure() << variables.size() << " variables in JSON, " << text.variables.size()
                                       << " in the text";
  }
  for (std::size_t i = 0; i < variables.size(); ++i) {
    const Json& ours = variables[i];
    const batchtest::WalkedVariable& theirs = text.variables[i];
    const auto differ = [&](const std::string& what) {
      return testing::AssertionFailure() << "variable " << i << " (" << theirs.name << "): " << what << " differs in "
                                         << ours.dump();
    };
    if (ours.at("name") != AsJsonText(theirs.name) || !ours.at("oid").is_string()) return differ("name");
    if (ours.contains("error")) {
      // An exception: its word is the text's value (and type).
      if (ours["error"] != theirs.value || (records && theirs.type != theirs.value)) return differ("exception");
      continue;
    }
    const std::string type = ours.at("type");
    if (records ? type != theirs.type : type.empty()) return differ("type");
    if (ours.contains("encoding")) return differ("encoding");  // snmpd's strings are text or hexadecimal digits
    if (Changing(type) ? ours.at("value").get<std::string>().empty() : ours.at("value") != AsJsonText(theirs.value)) {
      return differ("value");
    }
  }
  if (json.value("error", "") != text.error) return testing::AssertionFailure() << "error: " << json.dump();
  if (json.value("detail", "") != AsJsonText(text.detail)) return testing::AssertionFailure() << "detail: " << json.dump();
  return testing::AssertionSuccess();
}

class BatchJson : public batchtest::AgentSuite {
 protected:
  static void SetUpTestSuite() {
    testkit::AgentOptions options;
    options.view.clear();  // public reads the whole MIB
    StartAgent(kAgentAddress, options.Config(batchtest::SteadyCommunity("steady")));
  }
  static void TearDownTestSuite() { StopAgent(); }

  // A whole-MIB walk takes minutes in a sanitizer build: every reply may.
  static constexpr std::chrono::seconds kReplyTime{300};

  std::string Body(const std::string& request) {
    return proxy_.Body("GET /BATCH/" + request, kReplyTime).value_or("<no reply>");
  }

  // The JSON reply to request, after json.tool accepted it.
  Json JsonBody(const std::string& request) {
    const std::string body = Body(request + "&format=json");
    EXPECT_TRUE(AcceptedByJsonTool(body)) << request << ": " << body.substr(0, 400);
    return Json::parse(body, nullptr, false);
  }

  // Python's json.tool (Debian's Python) reads text as JSON.
  bool AcceptedByJsonTool(const std::string& text) {
    const std::string file = proxy_.Dir() + "/reply.json";
    std::ofstream(file, std::ios::binary) << text;
    int status = -1;
    testkit::RunCommand("/usr/bin/python3 -m json.tool " + file + " > /dev/null 2>&1", &status);
    return status == 0;
  }
};

// ---------------------------------------------------------------- replies

TEST_F(BatchJson, RepliesSayWhatTheTextRepliesSay) {
  const std::string get = "SNMP_Get/" + kAgent;
  const std::string walk = "SNMP_Walk/" + kAgent;
  const std::string bulk = "SNMP_GetBulk/" + kAgent;
  const std::vector<std::string> requests = {
      get + "sysDescr.0=&sysName.0=&ifDescr.1=",
      get + "version=2c&sysDescr.5=&sysName.0=",  // an exception beside a variable
      get + "sysDescr.5=",                        // the agent's error status
      get + "sysDescr%FF.0=",                     // a name with a byte that is not UTF-8
      get + "version=3&sysName.0=",
      "SNMP_Get/no-such-host.invalid/sysName.0=",
      "SNMP_GetNext/" + kAgent + "sysDescr.0=&ifDescr=",
      "SNMP_GetNext/" + kAgent + "version=2c&ifType=",
      "SNMP_Set/" + kAgent + "community=private&sysLocation.0=room+4",
      "SNMP_Set/" + kAgent + "sysLocation.0=x",
      "SNMP_Set/" + kAgent + "version=2c&community=private&sysDescr.0=x",
      "SNMP_Set/" + kAgent + "community=private&1.3.6.1.2.1.1.6.0=x",  // no type
      bulk + "sysContact.0=&ifDescr=&ifType=&nonRepeaters=1&maxRepetitions=3",
      bulk + "version=1&sysName.0=",
      walk + "subtree=system",
      walk + "version=2c&subtree=ifTable",
      walk + "subtree=sysORTable.99",  // nothing there
      walk + "subtree=sysDescrx",
      "SNMP_Walk/" + std::string(kSilentAddress) + "/responseTimeout=1&subtree=system",
  };
  for (const std::string& request : requests) {
    SCOPED_TRACE(request);
    const bool records = request.starts_with("SNMP_Walk") || request.starts_with("SNMP_GetBulk");
    const TextReply text = ReadTextReply(Body(request), records);
    const Json json = JsonBody(request);
    EXPECT_TRUE(SameReply(json, text, records));
  }
}

TEST_F(BatchJson, ShapesOfErrors) {
  const Json agentError = JsonBody("SNMP_Get/" + kAgent + "sysName.0=&sysDescr.5=");
  EXPECT_EQ(agentError, Json::parse(R"({"error":"noSuchName","detail":"No such variable at the agent: sysDescr.5",
                                        "errorIndex":2})"));
  const Json unknownName = JsonBody("SNMP_Get/" + kAgent + "sysDescr%FF.0=");
  EXPECT_EQ(unknownName.value("detail", ""), "Unknown object identifier 'sysDescr\xEF\xBF\xBD.0'");
  const Json silent = JsonBody("SNMP_Walk/" + std::string(kSilentAddress) + "/responseTimeout=1");
  EXPECT_EQ(silent, Json::parse(R"({"variables":[],"error":"noResponse","detail":"No response from 127.0.4.2:161 within 1 s",
                                    "stoppedAfter":null})"));
  const Json exception = JsonBody("SNMP_Get/" + kAgent + "version=2c&sysDescr.5=");
  EXPECT_EQ(exception, Json::parse(R"({"variables":[{"oid":"1.3.6.1.2.1.1.1.5","name":"sysDescr.5","error":"noSuchInstance"}]})"));
  // A format that does not exist is refused in text; "text" is the text reply.
  EXPECT_EQ(Body("SNMP_Get/" + kAgent + "sysName.0=&format=xml"),
            "\n\nUnsupported format\nReply format 'xml' is not supported: use json or text\n");
  EXPECT_EQ(Body("SNMP_Get/" + kAgent + "sysName.0=&format=text"), Body("SNMP_Get/" + kAgent + "sysName.0="));
}

// A walk whose agent stops answering after two variables keeps them and
// says where it stopped.
TEST_F(BatchJson, AWalkThatFailsPartWayKeepsWhatItRead) {
  const std::vector<std::pair<std::string, std::string>> mib = {{"1.3.6.1.2.1.1.1.0", "string " + batchtest::Hex("box")},
                                                                {"1.3.6.1.2.1.1.5.0", "string \"\""}};
  batchtest::FakeAgent agent(kFakeAddress, 161, [&](const AgentRequest& r) -> std::string {
    if (r.names.at(0) == "1.0") return batchtest::Response(r, 0, 0, {mib[0]});
    if (r.names.at(0) == mib[0].first) return batchtest::Response(r, 0, 0, {mib[1]});
    return "";
  });
  ASSERT_TRUE(agent.Listening());
  const std::string request = "SNMP_Walk/" + std::string(kFakeAddress) + "/responseTimeout=1";
  const Json json = JsonBody(request);
  EXPECT_EQ(json, Json::parse(R"({"variables":[
      {"oid":"1.3.6.1.2.1.1.1.0","name":"sysDescr.0","type":"String","value":"box"},
      {"oid":"1.3.6.1.2.1.1.5.0","name":"sysName.0","type":"String","value":""}],
      "error":"noResponse","detail":"No response from 127.0.4.3:161 within 1 s","stoppedAfter":"1.3.6.1.2.1.1.5.0"})"));
  EXPECT_TRUE(SameReply(json, ReadTextReply(Body(request), true), true));
}

// ---------------------------------------------------------------- whole walks

TEST_F(BatchJson, WholeMibWalks) {
  for (const std::string version : {"1", "2c"}) {
    SCOPED_TRACE("version " + version);
    const std::string walk = "SNMP_Walk/" + kAgent + "version=" + version;
    // Everything the agent has: valid JSON, a variable object each.
    const Json whole = JsonBody(walk);
    ASSERT_TRUE(whole.contains("variables")) << whole.dump().substr(0, 400);
    EXPECT_FALSE(whole.contains("error")) << whole.value("error", "");
    EXPECT_GT(whole["variables"].size(), 1000u);
    for (const Json& variable : whole["variables"]) {
      ASSERT_TRUE(variable.contains("oid") && variable.contains("name") &&
                  (variable.contains("error") || (variable.contains("type") && variable.contains("value"))))
          << variable.dump();
    }
    // What does not change: equal to the text walk.
    const TextReply text = ReadTextReply(Body(walk + "&community=steady"), true);
    EXPECT_GT(text.variables.size(), 1000u) << text.error << ": " << text.detail;
    EXPECT_TRUE(SameReply(JsonBody(walk + "&community=steady"), text, true));
  }
}

// ---------------------------------------------------------------- tools

TEST_F(BatchJson, ToolsPrintTheReplysJson) {
  struct Row {
    std::string program;
    std::string arguments;
    std::string request;  // the batch request whose JSON the tool prints
    int status;
  };
  const Row rows[] = {
      {"pxget", "127.0.4.1 sysDescr.0 sysName.0", "SNMP_Get/" + kAgent + "sysDescr.0=&sysName.0=", 0},
      {"pxget", "-v2c 127.0.4.1 sysDescr.5", "SNMP_Get/" + kAgent + "version=2c&sysDescr.5=", 0},
      {"pxgetnext", "127.0.4.1 sysDescr.0", "SNMP_GetNext/" + kAgent + "sysDescr.0=", 0},
      {"pxset", "-cprivate 127.0.4.1 sysLocation.0 lab", "SNMP_Set/" + kAgent + "community=private&sysLocation.0=lab", 0},
      {"pxset", "127.0.4.1 sysLocation.0 lab", "SNMP_Set/" + kAgent + "sysLocation.0=lab", 255},
      {"pxbulkget", "-Cr3 127.0.4.1 ifDescr", "SNMP_GetBulk/" + kAgent + "ifDescr=&maxRepetitions=3", 0},
      {"pxwalk", "127.0.4.1 sysORTable", "SNMP_Walk/" + kAgent + "subtree=sysORTable", 0},
      {"pxwalk", "-t 1 127.0.4.2 system", "SNMP_Walk/127.0.4.2/responseTimeout=1&subtree=system", 255},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.program + " -j " + row.arguments);
    int status = -1;
    const std::string output = proxy_.Tool(row.program, "-j " + row.arguments, &status);
    EXPECT_EQ(status, row.status);
    ASSERT_TRUE(output.ends_with("}\n") && output.find('\n') == output.size() - 1) << output;
    EXPECT_EQ(Json::parse(output), JsonBody(row.request));
  }
}

}  // namespace
