// Reading the command line of the four SNMP commands (see CommandLine.h).
//
// The arguments are read once from left to right into options and positional
// words; the words are then given their meaning by the command. Notes keep the
// index of the argument they name, so that they print in argument order
// whichever of the two steps found them. An argument that cannot be used is
// thrown as std::invalid_argument and ends the reading with its message.
#include "CommandLine.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <stdexcept>
#include <utility>

#include "SetTypes.h"

namespace {

// The demo agent that ./run.sh starts, used in the usage text's examples.
constexpr const char* kExampleAgent = "127.0.0.2";
constexpr int kLargestNumber = 65535;
// The most repetitions (and non-repeaters) one get-bulk may ask for.
constexpr int kMostRepetitions = 1000;

// A word that is an option: "-" and anything but a digit ("-" alone too, as
// the tools always took it); "-5" is a value.
bool IsOptionWord(const std::string& word) {
  return word.size() >= 1 && word[0] == '-' && !std::isdigit(static_cast<unsigned char>(word.size() > 1 ? word[1] : 'x'));
}

bool TakesValue(char letter) { return std::string_view("hpscvtuC").find(letter) != std::string_view::npos; }

bool AllDigits(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// A whole decimal number from 1 to 65535, or throws naming the option.
int ReadNumber(const std::string& text, char letter, const char* what) {
  if (AllDigits(text) && text.size() <= 5) {
    int number = std::stoi(text);
    if (number >= 1 && number <= kLargestNumber) return number;
  }
  throw std::invalid_argument(std::string("Bad value for -") + letter + ": '" + text + "' is not " + what + " (1 to 65535).");
}

// "1" or "2c" as net-snmp's tools take them ("2C" too).
SNMPObj::Version ReadVersion(const std::string& text) {
  if (text == "1") return SNMPObj::Version::kV1;
  if (text == "2c" || text == "2C") return SNMPObj::Version::kV2c;
  throw std::invalid_argument("SNMP version '" + text + "' (-v) is not supported: use -v1 or -v2c.");
}

// The -C flags a command takes, as the usage names them; "" for none.
const char* FlagsOf(SnmpOperation operation) {
  switch (operation) {
    case SnmpOperation::kWalk:
      return "r<N> (variables per request)";
    case SnmpOperation::kBulkGet:
      return "n<N> (non-repeaters) and r<N> (repetitions)";
    default:
      return "";
  }
}

class Reader {
 public:
  explicit Reader(const SnmpCommand& command) : command_(command) {}

  CommandLine Read(int argc, char** argv) {
    line_.tooShort = argc < command_.positionalCount + 1;
    try {
      ReadArguments(argc, argv);
      if (!line_.help) {
        CheckVersion();
        GiveWordsTheirMeaning();
      }
    } catch (const std::invalid_argument& bad) {
      line_.error = bad.what();
    }
    std::stable_sort(notes_.begin(), notes_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& note : notes_) line_.notes.push_back(std::move(note.second));
    return std::move(line_);
  }

 private:
  void ReadArguments(int argc, char** argv) {
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
      const std::string argument = argv[i];
      if (optionsEnded || !IsOptionWord(argument)) {
        words_.emplace_back(i, argument);
      } else if (argument == "--") {
        optionsEnded = true;
      } else if (argument == "--help") {
        line_.help = true;
      } else if (argument == "-j") {
        line_.json = true;
      } else if (!TakesValue(argument[1])) {
        notes_.emplace_back(i, "Unknown option: " + argument + ". Ignored.");
      } else if (argument.size() > 2) {
        ApplyOption(argument[1], argument.substr(2));
      } else if (i + 1 < argc && !IsOptionWord(argv[i + 1])) {
        ApplyOption(argument[1], argv[++i]);
      } else if (argument[1] == 'h') {
        line_.help = true;
      } else {
        throw std::invalid_argument("Option " + argument + " needs a value.");
      }
    }
  }

  void ApplyOption(char letter, const std::string& value) {
    switch (letter) {
      case 'h':
        line_.proxyHost = value;
        break;
      case 'p':
        line_.proxyPort = ReadNumber(value, letter, "a port number");
        break;
      case 's':
        line_.agentPort = ReadNumber(value, letter, "a port number");
        break;
      case 'c':
        line_.community = value;
        break;
      case 'v':
        version_ = ReadVersion(value);
        break;
      case 't':
        ApplyTimeoutOrType(value);
        break;
      case 'u':
        line_.credentials = value;
        break;
      case 'C':
        ApplyFlags(value);
        break;
    }
  }

  // Letters each followed by a number: "r25", "n1r5".
  void ApplyFlags(const std::string& value) {
    const std::string_view flags = FlagsOf(command_.operation);
    if (flags.empty()) throw std::invalid_argument("Option -C is for pxwalk (-Cr<N>) and pxbulkget (-Cn<N>, -Cr<N>).");
    for (std::size_t at = 0; at < value.size();) {
      const char letter = value[at++];
      const bool known = letter == 'r' || (letter == 'n' && command_.operation == SnmpOperation::kBulkGet);
      if (!known) throw std::invalid_argument("Bad value for -C: '" + value + "': use " + std::string(flags) + ".");
      const std::size_t end = std::min(value.find_first_not_of("0123456789", at), value.size());
      const std::string digits = value.substr(at, end - at);
      at = end;
      // A walk asks for one variable at least; a get-bulk may ask for none after its non-repeaters.
      const int least = command_.operation == SnmpOperation::kWalk ? 1 : 0;
      const int number = !digits.empty() && digits.size() <= 4 ? std::stoi(digits) : -1;
      if (number < least || number > kMostRepetitions) {
        throw std::invalid_argument("Bad value for -C: '" + value + "': " + letter + " needs a number from " +
                                    std::to_string(least) + " to " + std::to_string(kMostRepetitions) + ".");
      }
      (letter == 'r' ? line_.maxRepetitions : line_.nonRepeaters) = number;
    }
  }

  // Get-bulk exists in version 2c only, and so do a walk's repetitions.
  void CheckVersion() {
    if (command_.operation == SnmpOperation::kBulkGet) {
      if (version_ == SNMPObj::Version::kV1) {
        throw std::invalid_argument("Get-bulk needs SNMP version 2c (-v2c): version 1 has no get-bulk.");
      }
      line_.version = SNMPObj::Version::kV2c;
      return;
    }
    line_.version = version_.value_or(SNMPObj::Version::kV1);
    if (line_.maxRepetitions && line_.version == SNMPObj::Version::kV1) {
      throw std::invalid_argument("Option -Cr needs SNMP version 2c (-v2c): a version 1 walk asks for one variable at a time.");
    }
  }

  // A number is the time-out; pxset also takes a type here.
  void ApplyTimeoutOrType(const std::string& value) {
    if (AllDigits(value) || command_.operation != SnmpOperation::kSet) {
      line_.timeout = ReadNumber(value, 't', "a number of seconds");
      return;
    }
    try {
      typeOption_ = ReadSetType(value);
    } catch (const std::invalid_argument& bad) {
      throw std::invalid_argument(std::string("Bad value for -t: ") + bad.what() + ".");
    }
  }

  void GiveWordsTheirMeaning() {
    if (static_cast<int>(words_.size()) < command_.positionalCount) {
      line_.missing = true;
      return;
    }
    line_.agentHost = words_[0].second;
    std::size_t used = 1;
    switch (command_.operation) {
      case SnmpOperation::kWalk:
        used = std::min<std::size_t>(words_.size(), 2);
        for (std::size_t i = 1; i < used; ++i) line_.oids.push_back(words_[i].second);
        break;
      case SnmpOperation::kGet:
      case SnmpOperation::kGetNext:
      case SnmpOperation::kBulkGet:
        used = words_.size();
        for (std::size_t i = 1; i < used; ++i) line_.oids.push_back(words_[i].second);
        break;
      case SnmpOperation::kSet:
        used = ReadSetWords();
        break;
    }
    for (std::size_t i = used; i < words_.size(); ++i) {
      notes_.emplace_back(words_[i].first, "Too many parameters: '" + words_[i].second + "' ignored.");
    }
  }

  // "OID value", or "OID letter value" as snmpset takes it (without -t).
  // Returns the number of words used.
  std::size_t ReadSetWords() {
    const std::string& oid = words_[1].second;
    line_.oids.push_back(oid);
    const bool letterForm = !typeOption_ && words_.size() >= 4 && IsTypeLetter(words_[2].second);
    SetType type = typeOption_.value_or(SetType{});
    if (letterForm) {
      try {
        type = ReadSetType(words_[2].second);
      } catch (const std::invalid_argument& bad) {
        throw std::invalid_argument("Bad type for " + oid + ": " + bad.what() + ".");
      }
    }
    const std::string& value = words_[letterForm ? 3 : 2].second;
    try {
      line_.value = EncodeSetValue(type, value);
    } catch (const std::invalid_argument& bad) {
      throw std::invalid_argument("Bad value for " + oid + ": " + bad.what() + ".");
    }
    line_.type = type.name;
    return letterForm ? 4 : 3;
  }

  const SnmpCommand& command_;
  CommandLine line_;
  std::vector<std::pair<int, std::string>> words_;  // argument index, word
  std::vector<std::pair<int, std::string>> notes_;  // argument index, note
  std::optional<SetType> typeOption_;
  std::optional<SNMPObj::Version> version_;  // as -v gave it
};

}  // namespace

CommandLine ReadCommandLine(const SnmpCommand& command, int argc, char** argv) { return Reader(command).Read(argc, argv); }

void PrintUsage(const SnmpCommand& command, const char* program) {
  const char* usageTail = "";
  const char* exampleTail = "";
  const char* exampleLead = "";  // a set needs a community that may write
  const char* defaultsTail = "";
  if (command.operation == SnmpOperation::kGet || command.operation == SnmpOperation::kGetNext) {
    usageTail = " OID";
    exampleTail = " sysDescr.0";
  } else if (command.operation == SnmpOperation::kSet) {
    usageTail = " OID value";
    exampleLead = "-cprivate ";
    exampleTail = " sysLocation.0 hello";
  } else if (command.operation == SnmpOperation::kBulkGet) {
    usageTail = " [-Cn<N>] [-Cr<N>] OID";
    exampleLead = "-Cr5 ";
    exampleTail = " ifDescr";
    defaultsTail = ", -Cn0 -Cr10";
  }
  std::printf("Descr.:   %s\n", command.description);
  std::printf("Usage:    %s [-hParlaneHost] [-pParlanePort] SNMPAgentHost [-sSNMPport] [-ccommunity]%s\n", program,
              usageTail);
  std::printf("Example:  %s %s%s%s\n", program, exampleLead, kExampleAgent, exampleTail);
  std::printf("Defaults: ParlaneHost=localhost, ParlanePort=1998, SNMPport=161, community=public%s\n", defaultsTail);
  switch (command.operation) {
    case SnmpOperation::kWalk:
      std::printf("Subtree:  %s %s system  (or 1.3.6.1.2.1.2.2) walks only that subtree\n", program, kExampleAgent);
      std::printf("Bulk:     %s -v2c -Cr50 %s  walks with get-bulk (SNMP version 2c, 64-bit counters too),\n",
                  program, kExampleAgent);
      std::printf("          50 variables per request (default 25)\n");
      break;
    case SnmpOperation::kGet:
    case SnmpOperation::kGetNext:
      std::printf("OIDs:     %s %s sysDescr.0 sysName.0  prints one line per OID, in the order given\n", program,
                  kExampleAgent);
      break;
    case SnmpOperation::kSet:
      std::printf("Types:    %s %s 1.3.6.1.2.1.1.4.0 s text  with snmpset's letters i u c t a o s x d,\n", program,
                  kExampleAgent);
      std::printf("          or -t with a type: Integer, String, Counter, Gauge, TimeTicks, IPAddress,\n");
      std::printf("          ObjectIdentifier or Arbitrary; an OID given by name takes its MIB type\n");
      break;
    case SnmpOperation::kBulkGet:
      std::printf("OIDs:     %s -Cn1 -Cr5 %s sysUpTime ifDescr  the variable after the first n OIDs,\n", program,
                  kExampleAgent);
      std::printf("          then r variables after each of the others, in records as pxwalk prints them\n");
      break;
  }
  if (command.operation == SnmpOperation::kBulkGet) {
    std::printf("Options:  the value may follow its letter after a blank (-c public); -v2c: SNMP version 2c (the only one);\n");
  } else {
    std::printf("Options:  the value may follow its letter after a blank (-c public); -v1 or -v2c: SNMP version (default 1);\n");
  }
  std::printf("          -t seconds: how long the proxy waits for the agent (default 10);\n");
  std::printf("          -u user:password (or PARLANE_AUTH=user:password): for a proxy that asks for them;\n");
  std::printf("          -j: print the reply as one JSON object (variables, or \"error\" and its \"detail\");\n");
  std::printf("          -h alone or --help: this text\n");
}
