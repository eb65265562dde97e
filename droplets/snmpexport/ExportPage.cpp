// ExportPage: rendering walked variables. See ExportPage.h.
#include "ExportPage.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>

#include "oidtree.h"

namespace {

bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// One variable placed: its column and the instance below it.
struct Placed {
  std::string column;    // MIB name of the column or scalar
  std::string instance;  // "0" for a scalar, the index of a row
  const OidNode* node;
  std::string columnOid;  // numeric identifier of the column
};

// Turns the numeric name into symbolic text through the tree, then splits it at the leaf's name.
// For example, "ifInOctets.3" gives column "ifInOctets" and instance "3". Any translation failure
// yields nullopt, and the variable is left off the page.
std::optional<Placed> Place(const OIDTree& tree, const std::string& numeric) {
  char symbolic[kOidTextSize];
  OidNode* node = nullptr;
  if (tree.NumToSymOID(numeric.c_str(), symbolic, nullptr, 0, nullptr, &node) < 0 || node == nullptr) {
    return std::nullopt;
  }
  const std::string name = node->GetName();
  const std::string text = symbolic;
  // If the text does not start with the leaf's name followed by ".", there is no instance, and the
  // variable is not placed.
  if (text.rfind(name + ".", 0) != 0) return std::nullopt;  // the leaf itself, without instance
  const std::string instance = text.substr(name.size() + 1);
  // The column's numeric form is the numeric name with the instance and its dot cut from the end.
  // This works when the instance text equals the numeric suffix, as in "...10.3" becoming "...10".
  return Placed{name, instance, node, numeric.substr(0, numeric.size() - instance.size() - 1)};
}

struct Family {
  std::string type;  // "counter" or "gauge"
  std::string help;
  std::vector<std::string> samples;  // whole lines after the name
};

// Families in the order they first appear.
class Page {
 public:
  // The first call for a name fixes its type and help. Later calls only append samples, so every
  // sample of a family is printed under a single HELP/TYPE pair, even when the calls for different
  // families interleave.
  void Add(const std::string& name, const std::string& type, const std::string& help, const std::string& labels,
           const std::string& value) {
    auto [it, added] = families_.try_emplace(name);
    if (added) {
      order_.push_back(name);
      it->second.type = type;
      it->second.help = help;
    }
    it->second.samples.push_back(name + labels + " " + value);
  }
  // order_ gives first-appearance order; families_ alone would print families sorted by name.
  std::string Text() const {
    std::string text;
    for (const std::string& name : order_) {
      const Family& family = families_.at(name);
      text += "# HELP " + name + " " + family.help + "\n# TYPE " + name + " " + family.type + "\n";
      for (const std::string& sample : family.samples) text += sample + "\n";
    }
    return text;
  }

 private:
  std::map<std::string, Family> families_;
  std::vector<std::string> order_;
};

// No pairs gives "" so the series has no braces. A comma goes only before the second and later
// pairs (text is longer than "{"). For example, {index,3},{if_name,eth0} becomes
// {index="3",if_name="eth0"}.
std::string Labels(const std::vector<std::pair<std::string, std::string>>& pairs) {
  if (pairs.empty()) return "";
  std::string text = "{";
  for (const auto& [name, value] : pairs) {
    if (text.size() > 1) text += ",";
    text += name + "=\"" + LabelValue(value) + "\"";
  }
  return text + "}";
}

// The whole text must parse as an unsigned count of hundredths, otherwise the result is "NaN".
// 12345 gives "123.45", and 7 gives "0.07".
std::string Seconds(const std::string& ticks) {
  uint64_t hundredths = 0;
  const auto [end, error] = std::from_chars(ticks.data(), ticks.data() + ticks.size(), hundredths);
  if (error != std::errc() || end != ticks.data() + ticks.size()) return "NaN";
  char text[32];
  std::snprintf(text, sizeof text, "%llu.%02llu", static_cast<unsigned long long>(hundredths / 100),
                static_cast<unsigned long long>(hundredths % 100));
  return text;
}

// The value an _info series shows for a variable.
std::string InfoValue(const WalkedVariable& variable) {
  // The walk stores an IP address as its four raw bytes; they are printed dotted. A shorter value
  // falls through and is shown as it is.
  if (variable.type == "IP Address" && variable.value.size() >= 4) {
    const auto* b = reinterpret_cast<const unsigned char*>(variable.value.data());
    char dotted[16];
    std::snprintf(dotted, sizeof dotted, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return dotted;
  }
  // The two-character text "" stands for an empty octet string.
  if (variable.value == "\"\"") return "";  // an empty octet string
  return variable.value;
}

}  // namespace

// An underscore goes before an uppercase letter that follows a lowercase letter or digit. It also
// goes before one that follows an uppercase letter and precedes a lowercase one, which ends an
// acronym. So ifHCInOctets gives if, _h, c, _in, _octets, that is if_hc_in_octets.
std::string SnakeCase(const std::string& mibName) {
  std::string out;
  for (size_t i = 0; i < mibName.size(); ++i) {
    const char c = mibName[i];
    if (IsUpper(c) && i > 0) {
      const char before = mibName[i - 1];
      const bool nextLower = i + 1 < mibName.size() && IsLower(mibName[i + 1]);
      if (IsLower(before) || IsDigit(before) || (IsUpper(before) && nextLower)) out += '_';
    }
    if (IsUpper(c)) {
      out += static_cast<char>(c - 'A' + 'a');
    } else if (IsLower(c) || IsDigit(c) || c == '_') {
      out += c;
    } else {
      out += '_';
    }
  }
  // A metric name may not begin with a digit, so an empty or digit-led result gets a leading "_".
  if (out.empty() || IsDigit(out[0])) out.insert(out.begin(), '_');
  return out;
}

std::string LabelValue(const std::string& value) {
  bool printable = true;
  // Any byte outside 0x20..0x7E, line feed included, sends the whole value to the hexadecimal
  // form. The escaping path below therefore never sees a line feed.
  for (unsigned char c : value) printable = printable && c >= 0x20 && c < 0x7F;
  if (!printable) {
    std::string hex;
    for (unsigned char c : value) {
      char pair[4];
      // The first pair is written without the ":" separator.
      std::snprintf(pair, sizeof pair, hex.empty() ? "%02X" : ":%02X", c);
      hex += pair;
    }
    return hex;
  }
  std::string out;
  for (char c : value) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

std::string MetricName(const std::string& mibName) {
  std::string name = SnakeCase(mibName);
  // promtool refuses a type word as a part of the name
  // (if_counter_discontinuity_time): it is written as a plural.
  for (const char* word : {"counter", "gauge", "histogram", "summary", "untyped"}) {
    const std::string token = std::string("_") + word;
    // Only a whole word is changed: the token must end the name or be followed by "_". For
    // example, "_counter_x" becomes "_counters_x", while "_counterfoo" stays. The search resumes
    // right after the token, so the inserted "s" is not searched again.
    for (size_t at = name.find(token); at != std::string::npos; at = name.find(token, at + token.size())) {
      const size_t end = at + token.size();
      if (end == name.size() || name[end] == '_') name.insert(end, "s");
    }
  }
  return name;
}

std::string RenderExportPage(const OIDTree& tree, const ExportModule& module,
                             const std::vector<WalkedVariable>& variables) {
  // First the label columns of every row, then the series.
  const auto labelsOf = [&](const WalkedVariable& variable) -> const std::vector<std::string>& {
    static const std::vector<std::string> kNone;
    return variable.group < module.groups.size() ? module.groups[variable.group].labels : kNone;
  };
  std::vector<std::optional<Placed>> placed;
  placed.reserve(variables.size());
  // (group, instance) -> column -> value
  std::map<std::pair<size_t, std::string>, std::map<std::string, std::string>> rowLabels;
  for (const WalkedVariable& variable : variables) {
    placed.push_back(Place(tree, variable.name));
    const std::optional<Placed>& where = placed.back();
    if (!where) continue;
    for (const std::string& column : labelsOf(variable)) {
      if (column == where->column) rowLabels[{variable.group, where->instance}][column] = InfoValue(variable);
    }
  }
  Page page;
  for (size_t i = 0; i < variables.size(); ++i) {
    const WalkedVariable& variable = variables[i];
    if (!placed[i]) continue;
    const Placed& where = *placed[i];
    const std::vector<std::string>& labelColumns = labelsOf(variable);
    bool isLabel = false;
    // Variables of a label column only supply labels and never become series of their own.
    for (const std::string& column : labelColumns) isLabel = isLabel || column == where.column;
    if (isLabel) continue;
    std::vector<std::pair<std::string, std::string>> labels;
    // Only table members get index and row labels; a scalar's series has no labels.
    if (where.node->IsTableMember(0) != nullptr) {
      labels.emplace_back("index", where.instance);
      const auto row = rowLabels.find({variable.group, where.instance});
      for (const std::string& column : labelColumns) {
        if (row == rowLabels.end()) break;
        const auto value = row->second.find(column);
        if (value != row->second.end()) labels.emplace_back(SnakeCase(column), value->second);
      }
    }
    const std::string name = MetricName(where.column);
    const std::string help = where.column + " (" + where.columnOid + "), SNMP " + variable.type;
    const std::string& type = variable.type;
    if (type == "Counter" || type == "Counter64") {
      page.Add(name + "_total", "counter", help, Labels(labels), variable.value);
    } else if (type == "Gauge" || type == "Integer") {
      page.Add(name, "gauge", help, Labels(labels), variable.value);
      int number = 0;
      const auto [end, error] =
          std::from_chars(variable.value.data(), variable.value.data() + variable.value.size(), number);
      // The enumeration label is looked up only when the whole value parsed as an int. Even then,
      // a Gauge gets no _info series, because the next test also requires Integer.
      const char* label = error == std::errc() ? where.node->Enum2Val(number) : nullptr;
      if (type == "Integer" && label != nullptr) {
        labels.emplace_back(SnakeCase(where.column), label);
        // labels now also holds the column's own label, so the _info series has index, row labels
        // and the enumeration label.
        page.Add(name + "_info", "gauge", help + " as its enumeration label", Labels(labels), "1");
      }
    } else if (type == "TimeTicks") {
      page.Add(name + "_seconds", "gauge", help + " in seconds", Labels(labels), Seconds(variable.value));
    } else if (type == "String" || type == "Object Identifier" || type == "IP Address" || type == "Arbitrary") {
      labels.emplace_back(SnakeCase(where.column), InfoValue(variable));
      page.Add(name + "_info", "gauge", help + " as a label", Labels(labels), "1");
    }
  }
  return page.Text();
}

std::string RenderScrapeSeries(double seconds, size_t variables) {
  char duration[32];
  // Six decimals give microsecond resolution for the duration.
  std::snprintf(duration, sizeof duration, "%.6f", seconds);
  return "# HELP parlane_export_scrape_duration_seconds Time the scrape took to walk the agent.\n"
         "# TYPE parlane_export_scrape_duration_seconds gauge\n"
         "parlane_export_scrape_duration_seconds " +
         std::string(duration) +
         "\n# HELP parlane_export_variables Variables the scrape walked.\n"
         "# TYPE parlane_export_variables gauge\n"
         "parlane_export_variables " +
         std::to_string(variables) + "\n";
}
