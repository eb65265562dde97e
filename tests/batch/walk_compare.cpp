// Reading walks and comparing them with snmpwalk (see walk_compare.h).
#include "walk_compare.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>

#include "testkit.h"

namespace batchtest {

using testkit::Hex;

// A record is stored at each empty line, so a last record with no empty line after it is dropped.
// A "type" line sets the type, and any other line sets both name and value, so a later name line
// in the same record replaces an earlier one.
std::vector<WalkedVariable> ReadPxwalk(const std::string& output) {
  std::vector<WalkedVariable> walked;
  WalkedVariable current;
  std::istringstream in(output);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) {
      walked.push_back(current);
      current = {};
      continue;
    }
    const size_t tab = line.find('\t');
    // A line without a tab is all name, with an empty value.
    const std::string name = line.substr(0, tab), value = tab == std::string::npos ? "" : line.substr(tab + 1);
    if (name == "type") {
      current.type = value;
    } else {
      current.name = name;
      current.value = value;
    }
  }
  return walked;
}

std::vector<WalkedVariable> ReadWalkBody(const std::string& body) {
  std::vector<WalkedVariable> walked;
  std::istringstream in(body);
  std::string type, typeName, name, value, empty;
  // Reading stops at the end of input, or at the first record whose first line is not "type" or
  // whose fifth line is not empty, and a partial record there is dropped. The braces fill name,
  // type and value in field order, so the second line of a record becomes the type.
  while (std::getline(in, type) && type == "type" && std::getline(in, typeName) && std::getline(in, name) &&
         std::getline(in, value) && std::getline(in, empty) && empty.empty()) {
    walked.push_back({name, typeName, value});
  }
  return walked;
}

std::vector<WalkedVariable> ReadSnmpwalk(const std::string& output) {
  std::vector<WalkedVariable> walked;
  std::istringstream in(output);
  std::string line;
  while (std::getline(in, line)) {
    const size_t equals = line.find(" = ");
    // Only lines that start with '.' and contain " = " begin a variable. For example,
    // ".1.3.6.1.2.1.1.5.0 = STRING: agent-a" gives name "1.3.6.1.2.1.1.5.0", type "STRING" and
    // value "agent-a".
    if (!line.empty() && line[0] == '.' && equals != std::string::npos) {
      WalkedVariable v;
      v.name = line.substr(1, equals - 1);
      const std::string rest = line.substr(equals + 3);
      // The endOfMibView binding ends the list before it is stored, so it never counts as a
      // variable.
      if (rest.rfind("No more variables left in this MIB View", 0) == 0) break;  // endOfMibView
      const size_t colon = rest.find(": ");
      // '= ""' has no ": ", so it is caught here as an empty STRING, and the quotes are kept as
      // its value.
      if (rest == "\"\"") {
        v.type = "STRING";
        v.value = "\"\"";
      } else if (colon != std::string::npos) {
        v.type = rest.substr(0, colon);
        v.value = rest.substr(colon + 2);
      } else {
        // Text without ": ", such as an exception sentence, becomes the type with an empty value,
        // and SameWalk then finds no type name for it.
        v.type = rest;
      }
      walked.push_back(v);
    } else if (line == "End of MIB") {
      break;
    } else if (!walked.empty()) {
      walked.back().value += "\n" + line;
    }
  }
  return walked;
}

namespace {

// ---------------------------------------------------------------- normalising

const std::map<std::string, std::string> kTypeNames = {
    {"STRING", "String"},       {"Hex-STRING", "String"},  {"INTEGER", "Integer"},
    {"OID", "Object Identifier"}, {"Timeticks", "TimeTicks"}, {"Counter32", "Counter"},
    {"Gauge32", "Gauge"},       {"IpAddress", "IP Address"}, {"Counter64", "Counter64"},
};

}  // namespace

// Outer quotes are removed only when both ends have one. A backslash before '"' or '\' is dropped,
// and line feeds become blanks, so "a\"b, then a line feed, then c" gives: a"b c.
std::string Unquoted(std::string text) {
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == '"' || text[i + 1] == '\\')) ++i;
    out += text[i] == '\n' ? ' ' : text[i];
  }
  return out;
}

namespace {

// Keeps only hexadecimal digits, in upper case, so "0a 1b" gives "0A1B".
std::string HexDigitsOnly(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (std::isxdigit(static_cast<unsigned char>(c))) out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return out;
}

// The bits of hexadecimal digits, eight "0"/"1" characters a byte, as the
// gateway shows a value of a BITS column.
std::string BitsOf(const std::string& hexDigits) {
  std::string bits;
  // A last odd digit is ignored. For example, "A0" gives "10100000".
  for (size_t i = 0; i + 1 < hexDigits.size(); i += 2) {
    const unsigned byte = std::stoul(hexDigits.substr(i, 2), nullptr, 16);
    for (int bit = 7; bit >= 0; --bit) bits += (byte >> bit) & 1 ? '1' : '0';
  }
  return bits;
}

constexpr int kBitsSyntax = 12;  // the OID tree's syntax code of a BITS column

// Gives the host name from a reverse lookup. NI_NAMEREQD makes a failed lookup an error rather
// than a numeric host, so both a failed lookup and text that is not a dotted IPv4 address give "".
std::string ReverseName(const std::string& dotted) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  if (inet_pton(AF_INET, dotted.c_str(), &a.sin_addr) != 1) return "";
  char host[NI_MAXHOST] = {};
  if (getnameinfo(reinterpret_cast<sockaddr*>(&a), sizeof a, host, sizeof host, nullptr, 0, NI_NAMEREQD) != 0) {
    return "";
  }
  return host;
}

// Whether our value shows their value. Changing counters, gauges and time
// ticks only need to be of the right kind and close.
::testing::AssertionResult SameValue(const WalkedVariable& ours, const WalkedVariable& theirs, OidNode* node) {
  const std::string& t = theirs.type;
  const std::string& v = theirs.value;
  auto fail = [&] { return ::testing::AssertionFailure() << ours.name << ": ours [" << ours.value << "] theirs [" << t << ": " << v << "]"; };
  if (t == "STRING") {
    const std::string text = Unquoted(v);
    // Our "\"\"" stands for the empty string.
    const std::string shown = ours.value == "\"\"" ? "" : ours.value;
    // A short or unreadable text is shown in hexadecimal by us.
    return shown == text || shown == HexDigitsOnly(Hex(text)) ? ::testing::AssertionSuccess() : fail();
  }
  if (t == "Hex-STRING") {
    // A BITS column is shown as bits by us. For example, their "80 00" must be ours
    // "1000000000000000".
    const bool bits = node != nullptr && node->GetType() == kBitsSyntax;
    return (bits ? ours.value == BitsOf(HexDigitsOnly(v)) : HexDigitsOnly(ours.value) == HexDigitsOnly(v))
               ? ::testing::AssertionSuccess()
               : fail();
  }
  if (t == "INTEGER") {
    // An enumerated column must show the label the tree gives for the number, and any other column
    // the number itself.
    const char* label = node != nullptr ? node->Enum2Val(std::atoi(v.c_str())) : nullptr;
    return ours.value == (label != nullptr ? label : v) ? ::testing::AssertionSuccess() : fail();
  }
  // snmpwalk -On prints an OID with a leading dot, and ours has none.
  if (t == "OID") return ours.value == v.substr(v[0] == '.' ? 1 : 0) ? ::testing::AssertionSuccess() : fail();
  if (t == "IpAddress") {
    return ours.value == v || ours.value == ReverseName(v) ? ::testing::AssertionSuccess() : fail();
  }
  if (t == "Timeticks") {
    // snmpwalk prints "(12345) 0:02:03.45", and the number after '(' is in hundredths of a second.
    // 6000 allows one minute between the two reads.
    const long long theirTicks = std::atoll(v.c_str() + v.find('(') + 1);
    const long long ourTicks = testkit::TimeTicksHundredths(ours.value);
    return ourTicks >= 0 && std::llabs(ourTicks - theirTicks) <= 6000 ? ::testing::AssertionSuccess() : fail();
  }
  if (t == "Counter32" || t == "Counter64" || t == "Gauge32") {
    char* end = nullptr;
    // Ours must be a whole decimal number. A gauge needs nothing more, and a counter is taken as
    // read after theirs.
    const unsigned long long mine = std::strtoull(ours.value.c_str(), &end, 10);
    if (ours.value.empty() || *end != '\0') return fail();
    // A counter read later is never smaller.
    return t == "Gauge32" || mine >= std::strtoull(v.c_str(), nullptr, 10) ? ::testing::AssertionSuccess() : fail();
  }
  return ::testing::AssertionFailure() << ours.name << ": unexpected type " << t;
}


}  // namespace

::testing::AssertionResult SameWalk(const std::vector<WalkedVariable>& ours,
                                    const std::vector<WalkedVariable>& theirs, const OIDTree& tree) {
  // A length difference fails at once, because positions would no longer match.
  if (ours.size() != theirs.size()) {
    return ::testing::AssertionFailure() << ours.size() << " variables, snmpwalk " << theirs.size();
  }
  std::vector<char> symbolic(kOidTextSize);
  ::testing::AssertionResult result = ::testing::AssertionSuccess();
  bool same = true;
  for (size_t i = 0; i < ours.size(); ++i) {
    OidNode* node = nullptr;
    // Their numeric name is turned into our symbolic form, and the node it finds lets SameValue
    // see the column's syntax and enumeration.
    tree.NumToSymOID(theirs[i].name.c_str(), symbolic.data(), nullptr, 0, nullptr, &node);
    // A name mismatch ends the comparison, because every later position would be shifted.
    if (ours[i].name != symbolic.data()) {
      return ::testing::AssertionFailure() << "variable " << i << ": " << ours[i].name << ", snmpwalk "
                                           << theirs[i].name << " (" << symbolic.data() << ")";
    }
    const auto type = kTypeNames.find(theirs[i].type);
    // A type mismatch is recorded and the value is skipped, so every mismatch in the walk is
    // reported together.
    if (type == kTypeNames.end() || ours[i].type != type->second) {
      same = false;
      result << "\n" << ours[i].name << ": type " << ours[i].type << ", snmpwalk " << theirs[i].type;
      continue;
    }
    const ::testing::AssertionResult value = SameValue(ours[i], theirs[i], node);
    if (!value) {
      same = false;
      result << "\n" << value.message();
    }
  }
  return same ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << result.message();
}

}  // namespace batchtest
