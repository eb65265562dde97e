// MibListing: how the walked variables of an agent become the entries of the
// "/SNMP/MIB" page (the agent's MIB groups) and of the "/SNMP/GET" page (the
// direct children of one group).
//
// Both listers are fed the variables in walk order and hand back an entry
// whenever one is complete, so a page can write it at once. They know
// nothing of the network or the tree: the page gives each variable's
// symbolic name, group, table and display value, and looks up numeric
// identifiers and labels through the functions it passes in.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>

namespace snmppages {

// True when numeric lies at or below prefix, compared component by
// component ("1.3.6.1.2.1.1" holds "1.3.6.1.2.1.1.1.0", not "1.3.6.1.2.1.10").
// Everything lies below the empty prefix.
bool IsUnderOid(const std::string& numeric, const std::string& prefix);
// True when a walk may go on from previous to next: next is a different
// identifier that sorts after previous (sub-identifiers compared as numbers).
bool OidFollows(const std::string& previous, const std::string& next);

// One entry of a listing page.
struct ListEntry {
  enum Kind { kVariable, kGroup, kTable } kind = kVariable;
  std::string numeric;  // the link's target
  std::string label;    // shown name (not escaped)
  int count = 1;        // variables under a group or table
  std::string value;    // display value of a variable entry (as given)
};

// ---------------------------------------------------------------- /SNMP/MIB

struct MibVariable {
  std::string numeric;   // "1.3.6.1.2.1.1.1.0"
  std::string symbolic;  // "sysDescr.0"
  std::string group;     // its group name (OIDTree::GetGroupName), may be empty
  std::string value;     // display value with type, for a one-variable group
};

// Groups consecutive variables by group name. A variable stays in the current
// group while its group name equals the current one or is a prefix of it, or
// while the group it would open (below) is the current one. A
// closed group of two or more variables becomes a group entry (the group's
// numeric identifier, its name, the count) and is remembered; a group of one
// becomes a variable entry (the variable, its symbolic name without a final
// ".0", its value). A variable whose group name is empty or already written
// opens the group named by the shortest prefix of its symbolic name, cut at
// ".", that was not written yet.
class MibGroupLister {
 public:
  // numericOf: the numeric identifier of a group name ("system" ->
  // "1.3.6.1.2.1.1"); an empty or non-numeric answer makes the group entry
  // link to its first variable instead.
  explicit MibGroupLister(std::function<std::string(const std::string&)> numericOf);

  // Adds the next variable; returns the entry of the group it closed, if any.
  std::optional<ListEntry> Add(const MibVariable& variable);
  // Closes the last group; nothing when no variable was added.
  std::optional<ListEntry> Finish();
  int variableCount() const { return variableCount_; }

 private:
  std::string OpeningGroupName(const MibVariable& variable) const;
  ListEntry Close();

  std::function<std::string(const std::string&)> numericOf_;
  std::set<std::string> written_;
  std::string current_;
  int count_ = 0;
  MibVariable first_;
  int variableCount_ = 0;
};

// ---------------------------------------------------------------- /SNMP/GET

struct GroupVariable {
  std::string numeric;       // "1.3.6.1.2.1.1.1.0"
  std::string symbolic;      // "sysDescr.0"
  std::string value;         // display value with type
  std::string table;         // name of the table it is a member of, or empty
  std::string tableNumeric;  // that table's numeric identifier, or empty
};

// Lists the direct children of the group whose numeric prefix is given, one
// entry per child in walk order. Two consecutive variables belong to
// different children when their common prefix (CompareGroups) is the group
// prefix itself. A child holding one variable is a variable entry; a child
// that is a table (or a group that lies inside one table) gathers the
// table's variables into a table entry; any other child with several
// variables is a group entry for their common prefix, labelled by labelOf.
class GroupChildLister {
 public:
  GroupChildLister(std::string prefix, std::function<std::string(const std::string&)> labelOf);

  std::optional<ListEntry> Add(const GroupVariable& variable);
  std::optional<ListEntry> Finish();

 private:
  bool GathersTable(const GroupVariable& variable) const;
  bool Continues(const GroupVariable& variable) const;
  ListEntry Close();

  std::string prefix_;
  std::function<std::string(const std::string&)> labelOf_;
  bool open_ = false;
  GroupVariable first_;
  std::string previous_;
  std::string common_;
  std::string table_;  // the gathered table, empty for an ordinary child
  int count_ = 0;
};

// The direct child of prefix that numeric lies under ("1.3.6.1.2.1.1.9" for
// "1.3.6.1.2.1.1.9.1.2.1" under "1.3.6.1.2.1.1"); numeric itself when it has
// no component below prefix.
std::string DirectChild(const std::string& numeric, const std::string& prefix);

// The common group prefix of two numeric identifiers (CompareGroups).
std::string CommonGroup(const std::string& a, const std::string& b);

}  // namespace snmppages
