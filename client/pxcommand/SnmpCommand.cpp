// The run shared by the SNMP commands (see SnmpCommand.h).
//
// Get and get-next send at most eight OIDs per request, as many as the batch
// services take, and print only when every request has answered, so that a
// failure prints no partial list. Get-bulk answers in walk records and is
// printed as a walk is. The SNMPObj outlives the exception handler,
// because a message raised from the proxy's error line, and the sentence
// naming its cause, live in the object's connection.
#include "SnmpCommand.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string_view>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "CommandLine.h"
#include "ProxyConnection.h"
#include "SNMPObj.h"

const SnmpCommand kPxWalk{SnmpOperation::kWalk, "Returns all the variables contained in a specified MIB", 1};
const SnmpCommand kPxGet{SnmpOperation::kGet,
                         "Returns the value of the MIB variable corresponding to the specified OID", 2};
const SnmpCommand kPxGetNext{SnmpOperation::kGetNext,
                             "Returns the value of the next MIB variable after the specified OID", 2};
const SnmpCommand kPxSet{SnmpOperation::kSet, "Sets the MIB variable corresponding to the specified OID", 3};
const SnmpCommand kPxBulkGet{SnmpOperation::kBulkGet,
                             "Returns the variables after each OID, many per request (SNMP version 2c get-bulk)", 2};

namespace {

constexpr std::size_t kVariablesPerRequest = 8;
// A get-bulk's numbers when -C leaves them out, as snmpbulkget's.
constexpr int kDefaultNonRepeaters = 0;
constexpr int kDefaultRepetitions = 10;

using Line = std::pair<std::string, std::string>;  // name, value
using JsonObject = nlohmann::ordered_json;

constexpr const char* kNotJson = "The proxy's reply is not JSON";

const char* OrEmpty(const char* text) { return text != nullptr ? text : ""; }

void PrintPair(const char* name, const char* value) { std::printf("%s\t%s\n", OrEmpty(name), OrEmpty(value)); }

// A walk record prints its "type" pair first, then the variable's.
void PrintWalk(Information** records) {
  std::unique_ptr<Information*[], void (*)(Information**)> list(records, FreeResultList);
  for (int r = 0; list[r] != nullptr; ++r) {
    Information& record = *list[r];
    if (const char* type = record.GetParameter("type")) PrintPair("type", type);
    char** names = record.GetParameterNames();
    char** values = record.GetParameterValues();
    for (int i = 0; names[i] != nullptr; ++i) {
      if (std::string(names[i]) != "type") PrintPair(names[i], values[i]);
    }
    std::printf("\n");
  }
}

// One get or get-next of the OIDs from first to end.
void RequestVariables(SNMPObj& object, const CommandLine& line, std::size_t first, std::size_t end, bool next) {
  // The parameters still hold the bindings of the request before.
  object.RemoveAllParameters();
  object.SetCommunity(line.community.c_str());
  for (std::size_t i = first; i < end; ++i) object.AddParameter(line.oids[i].c_str(), nullptr, true);
  next ? object.GetNext() : object.Get();
}

// The end of the request for OIDs from first on.
std::size_t RequestEnd(const CommandLine& line, std::size_t first) {
  return std::min(line.oids.size(), first + kVariablesPerRequest);
}

// Get or get-next of every OID, eight to a request: per OID, the line to
// print (get: the OID as given and its value; get-next: the next variable).
std::vector<Line> ReadVariables(SNMPObj& object, const CommandLine& line, bool next) {
  std::vector<Line> lines;
  for (std::size_t first = 0; first < line.oids.size(); first += kVariablesPerRequest) {
    const std::size_t end = RequestEnd(line, first);
    RequestVariables(object, line, first, end, next);
    for (std::size_t i = first; i < end; ++i) {
      const char* oid = line.oids[i].c_str();
      if (!next) {
        lines.emplace_back(oid, OrEmpty(object.GetVariableValue(oid)));
      } else if (const auto* binding = object.ReplyBindingFor(oid)) {
        lines.push_back(*binding);
      } else {
        lines.emplace_back("", "");
      }
    }
  }
  return lines;
}

void SetVariable(SNMPObj& object, const CommandLine& line) {
  const char* oid = line.oids[0].c_str();
  object.SetCommunity(line.community.c_str());
  object.AddParameter(oid, line.value.c_str(), true);
  object.SetVariableType(oid, line.type.c_str());
  object.Set();
}

void Perform(const SnmpCommand& command, const CommandLine& line, SNMPObj& object) {
  switch (command.operation) {
    case SnmpOperation::kWalk:
      object.SetCommunity(line.community.c_str());
      PrintWalk(object.Walk(line.oids.empty() ? nullptr : line.oids[0].c_str()));
      break;
    case SnmpOperation::kGet:
    case SnmpOperation::kGetNext:
      for (const Line& pair : ReadVariables(object, line, command.operation == SnmpOperation::kGetNext)) {
        PrintPair(pair.first.c_str(), pair.second.c_str());
      }
      break;
    case SnmpOperation::kBulkGet:
      object.SetCommunity(line.community.c_str());
      PrintWalk(object.GetBulk(line.oids, line.nonRepeaters.value_or(kDefaultNonRepeaters),
                               line.maxRepetitions.value_or(kDefaultRepetitions)));
      break;
    case SnmpOperation::kSet:
      SetVariable(object, line);
      PrintPair(line.oids[0].c_str(), object.GetVariableValue(line.oids[0].c_str()));
      break;
  }
}

// The reply of the last request as JSON; raises kNotJson for anything else.
JsonObject JsonReply(const SNMPObj& object) {
  JsonObject reply = JsonObject::parse(object.GetJsonReply(), nullptr, false);
  if (!reply.is_object()) throw kNotJson;
  return reply;
}

// -j: the variables of one get or get-next in the order the OIDs from first
// to end were given. The reply answers them in the order sent, one each; a
// reply of another length is taken as it is.
JsonObject InGivenOrder(const JsonObject& variables, const std::vector<std::string>& sent, const CommandLine& line,
                        std::size_t first, std::size_t end) {
  if (!variables.is_array() || variables.size() != sent.size()) return variables;
  JsonObject ordered = JsonObject::array();
  for (std::size_t i = first; i < end; ++i) {
    const auto at = std::find(sent.begin(), sent.end(), line.oids[i]);
    if (at == sent.end()) return variables;
    ordered.push_back(variables[static_cast<std::size_t>(at - sent.begin())]);
  }
  return ordered;
}

// -j: get and get-next of more than eight OIDs join the variables of their
// requests; the first reply with an error is the answer, as the text output
// prints no partial list.
JsonObject JoinedVariables(SNMPObj& object, const CommandLine& line, bool next) {
  JsonObject joined = {{"variables", JsonObject::array()}};
  for (std::size_t first = 0; first < line.oids.size(); first += kVariablesPerRequest) {
    const std::size_t end = RequestEnd(line, first);
    RequestVariables(object, line, first, end, next);
    const JsonObject reply = JsonReply(object);
    if (reply.contains("error") || !reply.contains("variables")) return reply;
    for (const JsonObject& variable : InGivenOrder(reply["variables"], object.GetSentVariables(), line, first, end)) {
      joined["variables"].push_back(variable);
    }
  }
  return joined;
}

// -j: the request(s) of the command with JSON replies, and the JSON to print.
JsonObject PerformJson(const SnmpCommand& command, const CommandLine& line, SNMPObj& object) {
  object.SetJsonReplies(true);
  switch (command.operation) {
    case SnmpOperation::kGet:
    case SnmpOperation::kGetNext:
      return JoinedVariables(object, line, command.operation == SnmpOperation::kGetNext);
    case SnmpOperation::kWalk:
      object.SetCommunity(line.community.c_str());
      FreeResultList(object.Walk(line.oids.empty() ? nullptr : line.oids[0].c_str()));
      break;
    case SnmpOperation::kBulkGet:
      object.SetCommunity(line.community.c_str());
      FreeResultList(object.GetBulk(line.oids, line.nonRepeaters.value_or(kDefaultNonRepeaters),
                                    line.maxRepetitions.value_or(kDefaultRepetitions)));
      break;
    case SnmpOperation::kSet:
      SetVariable(object, line);
      break;
  }
  return JsonReply(object);
}

void PrintJson(const JsonObject& object) {
  std::printf("%s\n", object.dump(-1, ' ', false, JsonObject::error_handler_t::replace).c_str());
}

// Advice after a message about the proxy's credentials.
void PrintCredentialsHint(const CommandLine& line) {
  const char* environment = std::getenv("PARLANE_AUTH");
  if (line.credentials || (environment != nullptr && *environment != '\0')) {
    std::printf("Hint: check the user:password given with -u or PARLANE_AUTH.\n");
  } else {
    std::printf("Hint: give the proxy's user and password with -u user:password or PARLANE_AUTH=user:password.\n");
  }
}

// True for the words of the agent's error statuses (versions 1 and 2c).
bool IsAgentStatusWord(std::string_view word) {
  static constexpr std::string_view kWords[] = {
      "tooBig",      "noSuchName", "badValue",          "readOnly",           "genErr",       "noAccess",
      "wrongType",   "wrongLength", "wrongEncoding",    "wrongValue",         "noCreation",   "inconsistentValue",
      "resourceUnavailable", "commitFailed", "undoFailed", "authorizationError", "notWritable", "inconsistentName"};
  return std::find(std::begin(kWords), std::end(kWords), word) != std::end(kWords);
}

// The proxy's sentence about the cause when it sent one, else its word; an
// agent's error status keeps its word in front, as snmpset prints "Reason:
// notWritable (That object does not support modification)". The proxy's
// other words ("errorOnSend" for a misspelt name) would only mislead.
void PrintException(const char* message, const char* detail) {
  if (detail == nullptr || *detail == '\0') {
    std::printf("Exception: %s\n", message);
  } else if (IsAgentStatusWord(message)) {
    std::printf("Exception: %s (%s)\n", message, detail);
  } else {
    std::printf("Exception: %s\n", detail);
  }
}

// -j: a failure that left no reply to print.
JsonObject ErrorObject(const char* message, const char* detail) {
  JsonObject error = {{"error", message}};
  if (detail != nullptr && *detail != '\0') error["detail"] = detail;
  return error;
}

int Run(const SnmpCommand& command, const CommandLine& line) {
  std::unique_ptr<SNMPObj> object;
  try {
    object = std::make_unique<SNMPObj>(line.agentHost.c_str(), line.agentPort);
    object->UseProxy(line.proxyHost.c_str(), line.proxyPort);
    if (line.credentials) object->UseCredentials(line.credentials->c_str());
    if (line.timeout) object->SetResponseTimeout(static_cast<unsigned short>(*line.timeout));
    object->SetVersion(line.version);
    if (line.maxRepetitions) object->SetMaxRepetitions(*line.maxRepetitions);
    if (line.json) {
      const JsonObject reply = PerformJson(command, line, *object);
      PrintJson(reply);
      return reply.contains("error") ? -1 : 0;
    }
    Perform(command, line, *object);
  } catch (const char* message) {
    if (line.json) {
      PrintJson(ErrorObject(OrEmpty(message), object ? object->GetErrorDetail() : nullptr));
      return -1;
    }
    PrintException(OrEmpty(message), object ? object->GetErrorDetail() : nullptr);
    if (IsCredentialsMessage(message)) PrintCredentialsHint(line);
    return -1;
  }
  return 0;
}

}  // namespace

int RunSnmpCommand(const SnmpCommand& command, int argc, char** argv) {
  const char* program = argc > 0 ? argv[0] : "";
  CommandLine line = ReadCommandLine(command, argc, argv);
  if (line.help) {
    PrintUsage(command, program);
    return 0;
  }
  if (line.tooShort) {
    PrintUsage(command, program);
    return -1;
  }
  for (const std::string& note : line.notes) std::printf("%s\n", note.c_str());
  if (line.error) {
    std::printf("Error: %s\n", line.error->c_str());
    return -1;
  }
  if (line.missing) {
    std::printf("Error: Missing mandatory arguments.\n");
    PrintUsage(command, program);
    return -1;
  }
  return Run(command, line);
}
