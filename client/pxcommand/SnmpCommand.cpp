// The shared command line of the four SNMP commands (see SnmpCommand.h).
//
// Arguments are scanned once from left to right into options and positional
// slots; the SNMPObj is then built from them. The object outlives the
// exception handler, because a message raised from the proxy's error line
// lives in the object's connection.
#include "SnmpCommand.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "SNMPObj.h"

const SnmpCommand kPxWalk{SnmpOperation::kWalk, "Returns all the variables contained in a specified MIB", 1};
const SnmpCommand kPxGet{SnmpOperation::kGet,
                         "Returns the value of the MIB variable corresponding to the specified OID", 2};
const SnmpCommand kPxGetNext{SnmpOperation::kGetNext,
                             "Returns the value of the next MIB variable after the specified OID", 2};
const SnmpCommand kPxSet{SnmpOperation::kSet, "Sets the MIB variable corresponding to the specified OID", 3};

namespace {

// The demo agent that ./run.sh starts, used in the usage text's example.
constexpr const char* kExampleAgent = "127.0.0.2";
constexpr int kDefaultProxyPort = 1998;
constexpr int kDefaultAgentPort = 161;

struct CommandLine {
  std::string proxyHost;
  int proxyPort = kDefaultProxyPort;
  int agentPort = kDefaultAgentPort;
  std::string community = "public";
  std::vector<std::string> positional;
};

// ------------------------------------------------------------ usage and arguments

void PrintUsage(const SnmpCommand& command, const char* program) {
  const char* usageTail = "";
  const char* exampleTail = "";
  if (command.positionalCount == 2) {
    usageTail = " OID";
    exampleTail = " sysDescr.0";
  } else if (command.positionalCount == 3) {
    usageTail = " OID value";
    exampleTail = " sysDescr.0 hello";
  }
  std::printf("Descr.:   %s\n", command.description);
  std::printf("Usage:    %s [-hParlaneHost] [-pParlanePort] SNMPAgentHost [-sSNMPport] [-ccommunity]%s\n", program,
              usageTail);
  std::printf("Example:  %s %s%s\n", program, kExampleAgent, exampleTail);
  std::printf("Defaults: ParlaneHost=localhost, ParlanePort=1998, SNMPport=161, community=public\n");
}

// The decimal number at the start of text (0 when there is none), kept in the
// int range.
int ParseNumber(const char* text) {
  long value = std::strtol(text, nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

void ApplyOption(const char* argument, CommandLine& line) {
  const char* value = argument + 2;
  switch (argument[1]) {
    case 'h':
      line.proxyHost = value;
      break;
    case 'p':
      line.proxyPort = ParseNumber(value);
      break;
    case 's':
      line.agentPort = ParseNumber(value);
      break;
    case 'c':
      line.community = value;
      break;
    default:
      std::printf("Unknown option: %s. Ignored.\n", argument);
  }
}

CommandLine ScanArguments(const SnmpCommand& command, int argc, char** argv) {
  CommandLine line;
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    if (argument[0] == '-') {
      ApplyOption(argument, line);
    } else if (static_cast<int>(line.positional.size()) < command.positionalCount) {
      line.positional.emplace_back(argument);
    } else {
      std::printf("Too many parameters: '%s' ignored.\n", argument);
    }
  }
  return line;
}

// ------------------------------------------------------------ operations

const char* OrEmpty(const char* text) { return text != nullptr ? text : ""; }

void PrintPair(const char* name, const char* value) { std::printf("%s\t%s\n", OrEmpty(name), OrEmpty(value)); }

void PrintWalk(SNMPObj& object) {
  std::unique_ptr<Information*[], void (*)(Information**)> list(object.Walk(), FreeResultList);
  for (int r = 0; list[r] != nullptr; ++r) {
    char** names = list[r]->GetParameterNames();
    char** values = list[r]->GetParameterValues();
    for (int i = 0; names[i] != nullptr; ++i) PrintPair(names[i], values[i]);
    std::printf("\n");
  }
}

void Perform(const SnmpCommand& command, const CommandLine& line, SNMPObj& object) {
  const char* oid = line.positional.size() > 1 ? line.positional[1].c_str() : nullptr;
  switch (command.operation) {
    case SnmpOperation::kWalk:
      PrintWalk(object);
      break;
    case SnmpOperation::kGet:
      object.AddParameter(oid, nullptr, true);
      object.Get();
      PrintPair(oid, object.GetVariableValue(oid));
      break;
    case SnmpOperation::kGetNext:
      object.AddParameter(oid, nullptr, true);
      object.GetNext();
      object.RemoveParameter("community");
      object.RemoveParameter(oid);
      PrintPair(object.GetParameterNames()[0], object.GetParameterValues()[0]);
      break;
    case SnmpOperation::kSet:
      object.AddParameter(oid, line.positional[2].c_str(), true);
      object.Set();
      PrintPair(oid, object.GetVariableValue(oid));
      break;
  }
}

}  // namespace

int RunSnmpCommand(const SnmpCommand& command, int argc, char** argv) {
  const char* program = argc > 0 ? argv[0] : "";
  if (argc < command.positionalCount + 1) {
    PrintUsage(command, program);
    return -1;
  }
  CommandLine line = ScanArguments(command, argc, argv);
  if (static_cast<int>(line.positional.size()) < command.positionalCount) {
    std::printf("Error: Missing mandatory arguments.\n");
    PrintUsage(command, program);
    return -1;
  }
  std::unique_ptr<SNMPObj> object;
  try {
    object = std::make_unique<SNMPObj>(line.positional[0].c_str(), line.agentPort);
    object->UseProxy(line.proxyHost.c_str(), line.proxyPort);
    object->SetCommunity(line.community.c_str());
    Perform(command, line, *object);
  } catch (const char* message) {
    std::printf("Exception: %s\n", OrEmpty(message));
    return -1;
  }
  return 0;
}
