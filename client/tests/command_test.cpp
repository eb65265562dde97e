// The command line of the SNMP commands read in process (no program is run,
// nothing is sent): option spellings, SNMP versions and -C flags, positional
// words per command, the set types and value forms, and the arguments refused
// with a reason.
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "SetTypes.h"

namespace {

CommandLine Read(const SnmpCommand& command, std::vector<std::string> words) {
  words.insert(words.begin(), "pxtool");
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  return ReadCommandLine(command, static_cast<int>(words.size()), argv.data());
}

// ------------------------------------------------------------ options

TEST(CommandLineOptions, GluedAndSeparateValuesMeanTheSame) {
  const std::vector<std::vector<std::string>> spellings = {
      {"-h127.0.0.1", "-p2000", "-s1161", "-cprivate", "-t3", "-uop:pw", "-v1", "127.0.0.2", "sysDescr.0"},
      {"-h", "127.0.0.1", "-p", "2000", "-s", "1161", "-c", "private", "-t", "3", "-u", "op:pw", "-v", "1",
       "127.0.0.2", "sysDescr.0"},
      {"127.0.0.2", "-c", "private", "sysDescr.0", "-p", "2000", "-h", "127.0.0.1", "-s1161", "-t", "3", "-u",
       "op:pw"},  // anywhere among the words; -v may be left out
  };
  for (const auto& words : spellings) {
    SCOPED_TRACE(testing::PrintToString(words));
    CommandLine line = Read(kPxGet, words);
    EXPECT_EQ(line.error, std::nullopt);
    EXPECT_EQ(line.proxyHost, "127.0.0.1");
    EXPECT_EQ(line.proxyPort, 2000);
    EXPECT_EQ(line.agentPort, 1161);
    EXPECT_EQ(line.community, "private");
    EXPECT_EQ(line.timeout, 3);
    EXPECT_EQ(line.credentials, "op:pw");
    EXPECT_EQ(line.agentHost, "127.0.0.2");
    EXPECT_EQ(line.oids, std::vector<std::string>{"sysDescr.0"});
    EXPECT_TRUE(line.notes.empty());
    EXPECT_FALSE(line.help);
  }
  CommandLine defaults = Read(kPxGet, {"127.0.0.2", "sysDescr.0"});
  EXPECT_EQ(defaults.proxyHost, "");
  EXPECT_EQ(defaults.proxyPort, 1998);
  EXPECT_EQ(defaults.agentPort, 161);
  EXPECT_EQ(defaults.community, "public");
  EXPECT_EQ(defaults.timeout, std::nullopt);
  EXPECT_EQ(defaults.credentials, std::nullopt);
}

TEST(CommandLineOptions, HelpAndItsLookAlikes) {
  struct Row {
    std::vector<std::string> words;
    bool help;
    std::string proxyHost;
  };
  const Row rows[] = {
      {{"--help"}, true, ""},
      {{"-h"}, true, ""},
      {{"127.0.0.2", "sysDescr.0", "-h"}, true, ""},             // nothing after it
      {{"-h", "-p2000", "127.0.0.2", "sysDescr.0"}, true, ""},   // an option after it
      {{"-h", "proxy.example", "127.0.0.2", "sysDescr.0"}, false, "proxy.example"},
      {{"-hproxy.example", "127.0.0.2", "sysDescr.0"}, false, "proxy.example"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.words));
    CommandLine line = Read(kPxGet, row.words);
    EXPECT_EQ(line.help, row.help);
    EXPECT_EQ(line.proxyHost, row.proxyHost);
    EXPECT_EQ(line.error, std::nullopt);
  }
}

TEST(CommandLineOptions, ArgumentsThatCannotBeUsedAreNamed) {
  struct Row {
    const SnmpCommand& command;
    std::vector<std::string> words;
    std::string error;
  };
  const Row rows[] = {
      {kPxGet, {"-v", "3", "127.0.0.2", "sysDescr.0"}, "SNMP version '3' (-v) is not supported: use -v1 or -v2c."},
      {kPxGet, {"-v2", "127.0.0.2", "sysDescr.0"},  // as snmpget refuses it
       "SNMP version '2' (-v) is not supported: use -v1 or -v2c."},
      {kPxBulkGet, {"-v1", "127.0.0.2", "sysDescr.0"},
       "Get-bulk needs SNMP version 2c (-v2c): version 1 has no get-bulk."},
      {kPxWalk, {"-Cr50", "127.0.0.2"},
       "Option -Cr needs SNMP version 2c (-v2c): a version 1 walk asks for one variable at a time."},
      {kPxWalk, {"-v", "1", "-C", "r50", "127.0.0.2"},
       "Option -Cr needs SNMP version 2c (-v2c): a version 1 walk asks for one variable at a time."},
      {kPxWalk, {"-v2c", "-Cn1", "127.0.0.2"}, "Bad value for -C: 'n1': use r<N> (variables per request)."},
      {kPxWalk, {"-v2c", "-Cr0", "127.0.0.2"}, "Bad value for -C: 'r0': r needs a number from 1 to 1000."},
      {kPxWalk, {"-v2c", "-Cr1001", "127.0.0.2"}, "Bad value for -C: 'r1001': r needs a number from 1 to 1000."},
      {kPxBulkGet, {"-Cr", "127.0.0.2", "sysDescr.0"}, "Bad value for -C: 'r': r needs a number from 0 to 1000."},
      {kPxBulkGet, {"-C", "n1r", "127.0.0.2", "sysDescr.0"}, "Bad value for -C: 'n1r': r needs a number from 0 to 1000."},
      {kPxBulkGet, {"-Cr99999", "127.0.0.2", "sysDescr.0"},
       "Bad value for -C: 'r99999': r needs a number from 0 to 1000."},
      {kPxBulkGet, {"-C", "x5", "127.0.0.2", "sysDescr.0"},
       "Bad value for -C: 'x5': use n<N> (non-repeaters) and r<N> (repetitions)."},
      {kPxGet, {"-Cr5", "127.0.0.2", "sysDescr.0"},
       "Option -C is for pxwalk (-Cr<N>) and pxbulkget (-Cn<N>, -Cr<N>)."},
      {kPxGet, {"-p", "abc", "127.0.0.2", "sysDescr.0"}, "Bad value for -p: 'abc' is not a port number (1 to 65535)."},
      {kPxGet, {"-p65536", "127.0.0.2", "sysDescr.0"}, "Bad value for -p: '65536' is not a port number (1 to 65535)."},
      {kPxGet, {"-s0", "127.0.0.2", "sysDescr.0"}, "Bad value for -s: '0' is not a port number (1 to 65535)."},
      {kPxGet, {"-p2000x", "127.0.0.2", "sysDescr.0"}, "Bad value for -p: '2000x' is not a port number (1 to 65535)."},
      {kPxGet, {"-t", "-1", "127.0.0.2", "sysDescr.0"},
       "Bad value for -t: '-1' is not a number of seconds (1 to 65535)."},
      {kPxGet, {"-t", "String", "127.0.0.2", "sysDescr.0"},  // a type only means something to pxset
       "Bad value for -t: 'String' is not a number of seconds (1 to 65535)."},
      {kPxGet, {"127.0.0.2", "sysDescr.0", "-c"}, "Option -c needs a value."},
      {kPxWalk, {"127.0.0.2", "-u", "-cprivate"}, "Option -u needs a value."},
      {kPxSet, {"-t", "Float", "127.0.0.2", "1.3.6.1.2.1.1.4.0", "x"},
       "Bad value for -t: unknown type 'Float': use one of i, u, c, t, a, o, s, x, d, = or a type name: Integer, "
       "Gauge, Counter, TimeTicks, IP Address, Object Identifier, String, Arbitrary."},
      {kPxSet, {"127.0.0.2", "1.3.6.1.2.1.1.4.0", "x", "4G"},
       "Bad value for 1.3.6.1.2.1.1.4.0: '4G' is not a hexadecimal string (x): give pairs of digits, as '41 42'."},
      {kPxSet, {"127.0.0.2", "1.3.6.1.2.1.1.4.0", "x", "414"},
       "Bad value for 1.3.6.1.2.1.1.4.0: '414' is not a hexadecimal string (x): give pairs of digits, as '41 42'."},
      {kPxSet, {"127.0.0.2", "1.3.6.1.2.1.1.4.0", "x", "41 00"},
       "Bad value for 1.3.6.1.2.1.1.4.0: '41 00' holds a zero byte, which the proxy cannot pass on."},
      {kPxSet, {"127.0.0.2", "1.3.6.1.2.1.1.4.0", "d", "65.256"},
       "Bad value for 1.3.6.1.2.1.1.4.0: '65.256' is not a decimal string (d): give numbers 0 to 255, as '65.66'."},
      {kPxSet, {"127.0.0.2", "1.3.6.1.2.1.1.4.0", "b", "01"},
       "Bad type for 1.3.6.1.2.1.1.4.0: type 'b': BITS values are not supported: give the bytes in hexadecimal with "
       "x."},
      {kPxSet, {"127.0.0.2", "1.3.6.1.2.1.1.4.0", "n", "x"},
       "Bad type for 1.3.6.1.2.1.1.4.0: type 'n': a NULL value cannot be set."},
      {kPxSet, {"127.0.0.2", "1.3.6.1.2.1.1.4.0", "U", "1"},
       "Bad type for 1.3.6.1.2.1.1.4.0: type 'U': 64-bit values do not exist in SNMP version 1."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.words));
    EXPECT_EQ(Read(row.command, row.words).error, row.error);
  }
}

TEST(CommandLineOptions, VersionsAndBulkFlags) {
  using V = SNMPObj::Version;
  struct Row {
    const SnmpCommand& command;
    std::vector<std::string> options;  // before the agent (and the OID, but for a walk)
    V version;
    std::optional<int> maxRepetitions;
    std::optional<int> nonRepeaters;
  };
  const Row rows[] = {
      {kPxGet, {}, V::kV1, {}, {}},
      {kPxGet, {"-v1"}, V::kV1, {}, {}},
      {kPxGetNext, {"-v", "2c"}, V::kV2c, {}, {}},
      {kPxSet, {"-v2c"}, V::kV2c, {}, {}},
      {kPxGet, {"-v2C"}, V::kV2c, {}, {}},  // net-snmp takes either case
      {kPxGet, {"-v2c", "-v1"}, V::kV1, {}, {}},  // the last one counts
      {kPxWalk, {"-v2c"}, V::kV2c, {}, {}},
      {kPxWalk, {"-Cr50", "-v2c"}, V::kV2c, 50, {}},  // in any order
      {kPxWalk, {"-v", "2c", "-C", "r1000"}, V::kV2c, 1000, {}},
      {kPxBulkGet, {}, V::kV2c, {}, {}},  // get-bulk is version 2c
      {kPxBulkGet, {"-v2c", "-Cn1r5"}, V::kV2c, 5, 1},
      {kPxBulkGet, {"-Cn1", "-Cr5"}, V::kV2c, 5, 1},
      {kPxBulkGet, {"-C", "r0", "-C", "n1000"}, V::kV2c, 0, 1000},
      {kPxBulkGet, {"-Cr5r7"}, V::kV2c, 7, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.options));
    std::vector<std::string> words = row.options;
    words.push_back("127.0.0.2");
    if (row.command.operation != SnmpOperation::kWalk) words.push_back("sysContact.0");
    if (row.command.operation == SnmpOperation::kSet) words.push_back("ops");
    CommandLine line = Read(row.command, words);
    ASSERT_EQ(line.error, std::nullopt);
    EXPECT_EQ(line.version, row.version);
    EXPECT_EQ(line.maxRepetitions, row.maxRepetitions);
    EXPECT_EQ(line.nonRepeaters, row.nonRepeaters);
    EXPECT_TRUE(line.notes.empty());
  }
  EXPECT_EQ(Read(kPxBulkGet, {"127.0.0.2", "sysUpTime", "ifDescr", "sysUpTime"}).oids,
            (std::vector<std::string>{"sysUpTime", "ifDescr", "sysUpTime"}));
}

TEST(CommandLineOptions, UnknownOptionsAndSpareWordsAreNotedInArgumentOrder) {
  CommandLine line = Read(kPxWalk, {"-x", "127.0.0.2", "system", "extra", "-y", "more", "--zz"});
  EXPECT_EQ(line.error, std::nullopt);
  EXPECT_EQ(line.notes, (std::vector<std::string>{"Unknown option: -x. Ignored.", "Too many parameters: 'extra' ignored.",
                                                  "Unknown option: -y. Ignored.", "Too many parameters: 'more' ignored.",
                                                  "Unknown option: --zz. Ignored."}));
  EXPECT_EQ(line.oids, std::vector<std::string>{"system"});
  // "--" ends the options: what follows is a word, even with a dash.
  CommandLine ended = Read(kPxSet, {"127.0.0.2", "--", "1.3.6.1.2.1.1.7.0", "i", "-c"});
  EXPECT_EQ(ended.error, std::nullopt);
  EXPECT_EQ(ended.value, "-c");
}

// ------------------------------------------------------------ positional words

TEST(CommandLineWords, EachCommandReadsItsWords) {
  CommandLine walk = Read(kPxWalk, {"127.0.0.2"});
  EXPECT_EQ(walk.agentHost, "127.0.0.2");
  EXPECT_TRUE(walk.oids.empty());
  EXPECT_EQ(Read(kPxWalk, {"127.0.0.2", "1.3.6.1.2.1.2.2"}).oids, std::vector<std::string>{"1.3.6.1.2.1.2.2"});

  const std::vector<std::string> nine = {"a.0", "b.0", "c.0", "d.0", "e.0", "f.0", "g.0", "h.0", "a.0"};
  std::vector<std::string> words = nine;
  words.insert(words.begin(), "127.0.0.2");
  EXPECT_EQ(Read(kPxGet, words).oids, nine);  // any number, repeats kept, in order
  EXPECT_EQ(Read(kPxGetNext, words).oids, nine);

  // Fewer words than needed, or too few arguments at all.
  EXPECT_TRUE(Read(kPxGet, {"-cprivate", "127.0.0.2"}).missing);
  EXPECT_TRUE(Read(kPxGet, {"127.0.0.2"}).tooShort);
  EXPECT_FALSE(Read(kPxWalk, {"127.0.0.2"}).tooShort);
}

TEST(CommandLineWords, SetTakesAValueWithOrWithoutAType) {
  struct Row {
    std::vector<std::string> words;
    std::string value;  // as it travels
    std::string type;
    std::vector<std::string> notes;
  };
  const Row rows[] = {
      {{"127.0.0.2", "sysContact.0", "admin x"}, "admin x", "", {}},
      {{"127.0.0.2", "sysContact.0", "s"}, "s", "", {}},  // a letter alone is the value
      {{"127.0.0.2", "sysContact.0", "hello", "extra"}, "hello", "", {"Too many parameters: 'extra' ignored."}},
      {{"127.0.0.2", "1.3.6.1.2.1.1.4.0", "s", "text"}, "text", "String", {}},
      {{"127.0.0.2", "1.3.6.1.2.1.1.7.0", "i", "-5"}, "-5", "Integer", {}},  // a dash and digits is a value
      {{"127.0.0.2", "1.3.6.1.2.1.1.7.0", "u", "7"}, "7", "Gauge", {}},
      {{"127.0.0.2", "1.3.6.1.2.1.1.7.0", "c", "7"}, "7", "Counter", {}},
      {{"127.0.0.2", "1.3.6.1.2.1.1.3.0", "t", "100"}, "100", "TimeTicks", {}},
      {{"127.0.0.2", "1.3.6.1.4.1.9.2.1.1.0", "a", "10.0.0.1"}, "10.0.0.1", "IP Address", {}},
      {{"127.0.0.2", "1.3.6.1.2.1.1.2.0", "o", "1.3.6.1.4.1.8072"}, "1.3.6.1.4.1.8072", "Object Identifier", {}},
      {{"127.0.0.2", "1.3.6.1.2.1.1.4.0", "x", "48 C3 bc"}, "H\xC3\xBC", "String", {}},
      {{"127.0.0.2", "1.3.6.1.2.1.1.4.0", "x", "0x4142"}, "AB", "String", {}},
      {{"127.0.0.2", "1.3.6.1.2.1.1.4.0", "x", ""}, "", "String", {}},
      {{"127.0.0.2", "1.3.6.1.2.1.1.4.0", "d", "65.66 67"}, "ABC", "String", {}},
      {{"127.0.0.2", "sysContact.0", "=", "text"}, "text", "", {}},  // the MIB's type
      {{"-t", "String", "127.0.0.2", "1.3.6.1.2.1.1.4.0", "text"}, "text", "String", {}},
      {{"-t", "ip+address", "127.0.0.2", "1.3.6.1.4.1.9.2.1.1.0", "10.0.0.1"}, "10.0.0.1", "IP Address", {}},
      {{"-tObject-Identifier", "127.0.0.2", "1.3.6.1.2.1.1.2.0", "1.3.6"}, "1.3.6", "Object Identifier", {}},
      {{"-t", "arbitrary", "127.0.0.2", "1.3.6.1.2.1.1.4.0", "x"}, "x", "Arbitrary", {}},
      // With -t the word after the OID is the value, whatever it looks like.
      {{"-t", "i", "127.0.0.2", "1.3.6.1.2.1.1.7.0", "s", "5"}, "s", "Integer", {"Too many parameters: '5' ignored."}},
      // A number after -t is the time-out, also for pxset.
      {{"-t", "5", "127.0.0.2", "sysContact.0", "x"}, "x", "", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.words));
    CommandLine line = Read(kPxSet, row.words);
    ASSERT_EQ(line.error, std::nullopt);
    EXPECT_EQ(line.oids.size(), 1u);
    EXPECT_EQ(line.value, row.value);
    EXPECT_EQ(line.type, row.type);
    EXPECT_EQ(line.notes, row.notes);
  }
  EXPECT_EQ(Read(kPxSet, {"-t", "5", "127.0.0.2", "sysContact.0", "x"}).timeout, 5);
}

// ------------------------------------------------------------ set types

TEST(SetTypes, LettersAndNames) {
  for (const char* letter : {"i", "u", "c", "t", "a", "o", "s", "x", "d", "=", "b", "n", "U", "I", "F", "D"}) {
    EXPECT_TRUE(IsTypeLetter(letter)) << letter;
  }
  for (const char* word : {"", "S", "ss", "String", "e", "1"}) EXPECT_FALSE(IsTypeLetter(word)) << word;
  // Letters for strings given as bytes are not type names.
  EXPECT_THROW(ReadSetType("X"), std::invalid_argument);
  EXPECT_THROW(ReadSetType("hex"), std::invalid_argument);
  EXPECT_EQ(ReadSetType("TIMETICKS").name, "TimeTicks");
  EXPECT_EQ(ReadSetType("Object_Identifier").name, "Object Identifier");
  EXPECT_EQ(ReadSetType("x").encoding, SetType::Encoding::kHex);
  EXPECT_EQ(ReadSetType("d").encoding, SetType::Encoding::kDecimal);
  EXPECT_EQ(ReadSetType("String").encoding, SetType::Encoding::kText);
}

}  // namespace
