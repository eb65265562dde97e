// MibListing: the grouping rules of the two listing pages, kept free of I/O
// so that they can be checked row by row.
#include "MibListing.h"

#include <cctype>
#include <charconv>
#include <vector>

#include "oidtree.h"

namespace snmppages {
namespace {

// Only the first character is checked: "1.3.6" counts as numeric and "system" does not. That is
// enough to tell a looked-up number from a name that came back unchanged.
bool IsNumericOid(const std::string& text) {
  return !text.empty() && std::isdigit(static_cast<unsigned char>(text[0]));
}

// The sub-identifiers of a numeric identifier; a component that is no number
// counts as 0.
std::vector<unsigned long> Components(const std::string& numeric) {
  // The loop runs while start <= size, so the part after the last dot is kept. For example,
  // "1.3.6" gives [1,3,6], an empty string gives [0], and "1..2" gives [1,0,2].
  std::vector<unsigned long> parts;
  size_t start = 0;
  while (start <= numeric.size()) {
    size_t dot = numeric.find('.', start);
    if (dot == std::string::npos) dot = numeric.size();
    unsigned long value = 0;
    std::from_chars(numeric.data() + start, numeric.data() + dot, value);
    parts.push_back(value);
    start = dot + 1;
  }
  return parts;
}

}  // namespace

bool IsUnderOid(const std::string& numeric, const std::string& prefix) {
  if (prefix.empty()) return true;
  // After the text prefix matches, the next character must be a dot or the end. With prefix
  // "1.3.6.1.2.1.1", the name "1.3.6.1.2.1.10" fails because '0' follows.
  if (numeric.compare(0, prefix.size(), prefix) != 0) return false;
  return numeric.size() == prefix.size() || numeric[prefix.size()] == '.';
}

bool OidFollows(const std::string& previous, const std::string& next) {
  if (previous.empty()) return !next.empty();
  // Vectors compare lexicographically, so "…1.9" comes before "…1.10", which text comparison would
  // reverse. A proper prefix sorts first: [1,3] < [1,3,0]. Equal names give false, so a repeating
  // agent stops the walk.
  return Components(previous) < Components(next);
}

std::string DirectChild(const std::string& numeric, const std::string& prefix) {
  // The search skips the prefix and its dot. If numeric is the prefix itself, or has no further
  // dot, the whole numeric is returned.
  size_t start = prefix.empty() ? 0 : prefix.size() + 1;
  if (start >= numeric.size()) return numeric;
  size_t dot = numeric.find('.', start);
  return dot == std::string::npos ? numeric : numeric.substr(0, dot);
}

std::string CommonGroup(const std::string& a, const std::string& b) {
  // The buffer is sized for both inputs plus separators and is zero-filled, so the result ends at
  // CompareGroups' terminator.
  std::vector<char> out(a.size() + b.size() + 2, '\0');
  CompareGroups(a.c_str(), b.c_str(), out.data());
  return std::string(out.data());
}

// ---------------------------------------------------------------- /SNMP/MIB

MibGroupLister::MibGroupLister(std::function<std::string(const std::string&)> numericOf)
    : numericOf_(std::move(numericOf)) {}

std::string MibGroupLister::OpeningGroupName(const MibVariable& variable) const {
  // A group name already written as an entry is not opened again. The lister falls back to the
  // shortest unwritten dotted prefix of the symbolic name: for "sysDescr.0" that is "sysDescr".
  // The full name is used only when every prefix has been written.
  if (!variable.group.empty() && written_.count(variable.group) == 0) return variable.group;
  const std::string& name = variable.symbolic;
  for (size_t dot = name.find('.'); dot != std::string::npos; dot = name.find('.', dot + 1)) {
    std::string prefix = name.substr(0, dot);
    if (written_.count(prefix) == 0) return prefix;
  }
  return name;
}

std::optional<ListEntry> MibGroupLister::Add(const MibVariable& variable) {
  // Every added variable is counted, including those that stay. The walk's restart test uses this
  // count.
  ++variableCount_;
  // A variable also stays when the group it would open is the current one:
  // the next variable of a group opened by the prefix rule.
  const bool stays = count_ > 0 && (variable.group == current_ ||
                                    current_.compare(0, variable.group.size(), variable.group) == 0 ||
                                    OpeningGroupName(variable) == current_);
  if (stays) {
    ++count_;
    return std::nullopt;
  }
  std::optional<ListEntry> closed;
  // The old group is closed before current_ and first_ are replaced, because Close reads both.
  if (count_ > 0) closed = Close();
  current_ = OpeningGroupName(variable);
  first_ = variable;
  count_ = 1;
  return closed;
}

std::optional<ListEntry> MibGroupLister::Finish() {
  if (count_ == 0) return std::nullopt;
  ListEntry entry = Close();
  // count_ is reset so that a second Finish returns nothing.
  count_ = 0;
  return entry;
}

ListEntry MibGroupLister::Close() {
  ListEntry entry;
  // A group of one becomes the bare variable. A trailing ".0" is cut, so "sysUpTime.0" is shown as
  // "sysUpTime". The size check keeps a name like ".0" whole.
  if (count_ == 1) {
    entry.kind = ListEntry::kVariable;
    entry.numeric = first_.numeric;
    entry.label = first_.symbolic;
    if (entry.label.size() > 2 && entry.label.compare(entry.label.size() - 2, 2, ".0") == 0)
      entry.label.resize(entry.label.size() - 2);
    entry.value = first_.value;
    return entry;
  }
  entry.kind = ListEntry::kGroup;
  entry.numeric = numericOf_(current_);
  // When numericOf_ gives an empty or non-numeric answer, the entry links to the group's first
  // variable instead.
  if (!IsNumericOid(entry.numeric)) entry.numeric = first_.numeric;
  entry.label = current_;
  entry.count = count_;
  // Only group entries are remembered. A single variable's group name can therefore be opened
  // again later.
  written_.insert(current_);
  return entry;
}

// ---------------------------------------------------------------- /SNMP/GET

GroupChildLister::GroupChildLister(std::string prefix, std::function<std::string(const std::string&)> labelOf)
    : prefix_(std::move(prefix)), labelOf_(std::move(labelOf)) {}

bool GroupChildLister::GathersTable(const GroupVariable& variable) const {
  if (variable.table.empty() || variable.tableNumeric.empty()) return false;
  return variable.tableNumeric == DirectChild(variable.numeric, prefix_) ||
         IsUnderOid(prefix_, variable.tableNumeric);
}

bool GroupChildLister::Continues(const GroupVariable& variable) const {
  const bool table = GathersTable(variable);
  // Once either side involves a gatherable table, the name rule no longer applies. The variable
  // continues only if both sides are in the same table.
  if (!table_.empty() || table) return table && variable.table == table_;
  // An ordinary child continues until two neighbours share no more than the group prefix itself.
  return CommonGroup(previous_, variable.numeric) != prefix_;
}

std::optional<ListEntry> GroupChildLister::Add(const GroupVariable& variable) {
  if (open_ && Continues(variable)) {
    ++count_;
    // common_ narrows to what all members share, and that becomes a group entry's link target.
    common_ = CommonGroup(common_, variable.numeric);
    previous_ = variable.numeric;
    return std::nullopt;
  }
  std::optional<ListEntry> closed;
  if (open_) closed = Close();
  open_ = true;
  first_ = variable;
  previous_ = variable.numeric;
  common_ = variable.numeric;
  table_ = GathersTable(variable) ? variable.table : std::string();
  count_ = 1;
  return closed;
}

std::optional<ListEntry> GroupChildLister::Finish() {
  if (!open_) return std::nullopt;
  open_ = false;
  return Close();
}

ListEntry GroupChildLister::Close() {
  ListEntry entry;
  entry.count = count_;
  // The table test comes before the count, so a table holding one variable is still listed as a
  // table.
  if (!table_.empty()) {
    entry.kind = ListEntry::kTable;
    entry.numeric = first_.tableNumeric;
    entry.label = table_;
  } else if (count_ == 1) {
    entry.kind = ListEntry::kVariable;
    entry.numeric = first_.numeric;
    entry.label = first_.symbolic;
    entry.value = first_.value;
  } else {
    entry.kind = ListEntry::kGroup;
    entry.numeric = common_;
    entry.label = labelOf_(common_);
  }
  return entry;
}

}  // namespace snmppages
