// oidtree.h: OIDTree and OidNode, the MIB name tree of the SNMP library.
//
// The tree is read once from the text files foid.tree (one node a line) and
// foid.descr (index and description line pairs) and then only read, by any
// number of threads at once: no member that takes a const tree changes it or
// keeps state between calls. It translates object identifiers between the
// numeric form on the wire ("1.3.6.1.2.1.1.1.0") and the symbolic form users
// read ("sysDescr.0"), names the table and group of a variable, and formats
// decoded values for display (time ticks, addresses, enumeration labels).
//
// Every text buffer these functions write is bounded: a result that would
// not fit the documented capacity is reported as a failure with an empty
// text, never written past the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "oidenums.h"
#include "snmpattribute.h"

// Capacity (terminating NUL included) that the symbolic, numeric and group
// outputs of OIDTree and the output of the six-argument FormatValue must
// have. Results never exceed it.
inline constexpr int kOidTextSize = 2048;

// Syntax codes of the tree (the type field of foid.tree).
enum OidSyntax : int16_t {
  kSyntaxObjectId = 1,  // also the result for an interior node
  kSyntaxString = 2,
  kSyntaxInteger = 3,
  kSyntaxIpAddress = 4,
  kSyntaxIpAddressRaw = 5,
  kSyntaxCounter = 6,
  kSyntaxGauge = 7,
  kSyntaxTimeTicks = 8,
  kSyntaxArbitrary = 9,
  kSyntaxNull = 10,
  kSyntaxCounter64 = 11,
  kSyntaxBitString = 12,
  kSyntaxNsap = 13,
  kSyntaxUnsigned = 14,
  kSyntaxTable = 15,
  kSyntaxGroup = 16,
  kSyntaxBinaryString = 17,
};

// The access of a MIB object as its module declares it (MAX-ACCESS, or
// SMIv1's ACCESS), from the "access=" token of its foid.tree line; kUnknown
// for a line without one (interior nodes, files of older generators).
enum class OidAccess : int8_t {
  kUnknown,
  kNotAccessible,
  kAccessibleForNotify,
  kReadOnly,
  kReadWrite,
  kReadCreate,
  kWriteOnly,
};

// ---------------------------------------------------------------- OidNode

class OidNode {
 public:
  // A node named name (copied; null only for the root) with the given
  // sub-identifier, description index, syntax code, next sibling and parent.
  OidNode(const char* name, int16_t numeric, int16_t index, OidNode* nextSibling, OidNode* parent,
          int16_t type);
  // Destroys the children, the following siblings and the enumerations, so
  // destroying the root destroys the tree.
  ~OidNode();
  OidNode(const OidNode&) = delete;
  OidNode& operator=(const OidNode&) = delete;

  char* GetName() const { return name_.get(); }
  int16_t GetNumeric() const { return numeric_; }
  int16_t GetIndex() const { return index_; }
  int16_t GetType() const { return type_; }
  OidNode* GetChildren() const { return firstChild_; }  // the first child
  OidNode* GetNextSibling() const { return nextSibling_; }
  OidNode* GetParent() const { return parent_; }
  // The enumeration labels in key order, or null when the node has none.
  const OidEnumTable* GetEnumerations() const { return enumerations_.get(); }
  OidAccess GetAccess() const { return access_; }
  void SetAccess(OidAccess access) { access_ = access; }
  // False only when the access is known and allows no set (read-only, not
  // accessible, accessible for notifications).
  bool MayBeSet() const;

  // Creates a child and puts it first in the child list, so children are
  // listed in the reverse order of their creation.
  OidNode* AddChild(const char* name, int16_t numeric, int16_t index, int16_t type);
  // This node if its sub-identifier is numeric, else the first match along
  // the following siblings, else null.
  OidNode* Find(int numeric);
  // Copies label into the enumerations (created on the first label).
  void AddEnum(const char* label, int value);
  // 0 and *value when label is a known label whose value is not 0; -1
  // otherwise (a node without enumerations knows no label).
  int Val2Enum(const char* label, int* value) const;
  // The first label in key order whose value is value, or null.
  char* Enum2Val(int value) const;
  // The name of the nearest ancestor of type 15 (a table), the node itself
  // not included; with outermost non-zero the farthest one; null when none.
  char* IsTableMember(int16_t outermost) const;

 private:
  std::unique_ptr<char[]> name_;
  int16_t numeric_;
  int16_t index_;
  int16_t type_;
  OidNode* firstChild_ = nullptr;
  OidNode* nextSibling_;
  OidNode* parent_;
  std::unique_ptr<OidEnumTable> enumerations_;
  OidAccess access_ = OidAccess::kUnknown;
};

// ---------------------------------------------------------------- OIDTree

class OIDTree {
 public:
  // Reads foid.tree and foid.descr from the working directory; *result gets
  // ParseInputFiles' result (0, or -1 when a file is missing or incomplete).
  explicit OIDTree(int* result);
  // The same, reading the two files from directory.
  OIDTree(int* result, const char* directory);
  ~OIDTree();
  OIDTree(const OIDTree&) = delete;
  OIDTree& operator=(const OIDTree&) = delete;

  // Reads foid.tree, then foid.descr, from the working directory (or from
  // directory) into the tree. A missing foid.tree logs "Unable to read file
  // foid.tree" and gives -1; a missing foid.descr logs "Unable to read file
  // foid.descr" and gives -1, the nodes read staying; an index line at the
  // end of foid.descr without its description gives -1. Otherwise 0. Lines
  // that cannot be used (unknown parent, malformed fields, over 8189
  // characters) are logged and skipped. Lines starting with '#' are comments.
  int ParseInputFiles();
  int ParseInputFiles(const char* directory);

  // Doubles the node and description arrays (new halves empty); returns the
  // old capacity.
  int DoubleTablesSize();
  // Appends node to the flat list in reading order, doubling when full.
  void AddNodeToFlatList(OidNode* node);
  // The node named name, searching from the last node read to the first, so
  // of two nodes with one name the later wins; null for a null or unknown name.
  OidNode* FindNodeByName(const char* name) const;

  // Numeric to symbolic. Every output may be null; symbolic must hold
  // kOidTextSize bytes. Walks the tree one sub-identifier at a time:
  //  - a leaf is reached: result = its syntax code, symbolic = its name plus
  //    "." and the remaining components if any, *tableName = its table
  //    (IsTableMember(outermost)), *description = its description, *node = it;
  //  - a component has no node: result = the syntax code of the last node
  //    matched, symbolic = that node's name, the component and the rest
  //    (just the input when nothing matched), *node = null;
  //  - every component matched an interior node: result 1, symbolic = its
  //    name, *node = it.
  // Null, empty or input over 511 characters, or a result that does not fit:
  // symbolic "", *node null, -1. *tableName and *description are null unless
  // a leaf was reached.
  int NumToSymOID(const char* numeric, char* symbolic, char** tableName, int16_t outermost,
                  char** description, OidNode** node) const;
  // Symbolic to numeric; numeric must hold kOidTextSize bytes. Input starting
  // with a digit is copied unchanged (result 0, *node null). Otherwise the
  // first component is looked up by name: unknown gives that component alone
  // and 0; known gives the sub-identifiers of the node and its ancestors
  // followed by the rest of the input, *node = it and the result = its
  // syntax code. A node more than 48 levels deep, a null input or a result
  // that does not fit gives "" and -1. The input is not modified.
  int SymToNumOID(const char* symbolic, char* numeric, OidNode** node) const;
  // The name of the nearest node of type 16 (a group) at or above the node
  // named by the first component of symbolic; "" when there is none. group
  // must hold kOidTextSize bytes. The input is not modified.
  void GetGroupName(const char* symbolic, char* group) const;

  // Writes the display text of variable into out (kOidTextSize bytes) and
  // returns the variable's type name ("Unknown" when it has none):
  // "IP Address" as a host name or dotted address, "TimeTicks" as days and
  // time (32-bit unsigned hundredths), "String" with line feeds as blanks,
  // "Integer" as node's enumeration label when it has one, anything else as
  // the value text. html non-zero escapes it for HTML; withType non-zero cuts
  // it to 30 characters or its first line feed (adding "..." when cut) and
  // prefixes "<type>: ". *shownLength (if given) gets the length of the value
  // part. A text that does not fit out is cut and ends in "...".
  char* FormatValue(SNMPAttributeValue* variable, char* out, int16_t* shownLength, int16_t withType,
                    int16_t html, OidNode* node) const;
  // The same into an output of outSize bytes (at least 1).
  char* FormatValue(SNMPAttributeValue* variable, char* out, size_t outSize, int16_t* shownLength,
                    int16_t withType, int16_t html, OidNode* node) const;

  OidNode* GetRoot() const { return root_.get(); }
  int GetNodeCount() const { return nodeCount_; }
  int GetCapacity() const { return capacity_; }
  // The description stored at index (its line end included), or null.
  char* GetDescription(int index) const;

 private:
  int ParseTreeFile(const char* path);
  int ParseDescriptionFile(const char* path);
  void ParseTreeLine(const char* line, int lineNumber);

  std::unique_ptr<OidNode> root_;
  std::vector<OidNode*> nodes_;  // capacity_ entries, nodeCount_ used
  // Name -> the node of that name added last (what a scan of nodes_ from the
  // end finds); the names are the nodes' own, which never change.
  std::unordered_map<std::string_view, OidNode*> byName_;
  int32_t nodeCount_ = 0;
  int32_t capacity_ = 4096;
  std::vector<std::unique_ptr<char[]>> descriptions_;  // capacity_ entries
};

// The type name of a syntax code: 1 "Object Identifier", 2 and 17 "String",
// 3 "Integer", 4 and 5 "IP Address", 6 "Counter", 7 "Gauge", 8 "TimeTicks",
// 9 "Arbitrary", 10 "Null", 11 "Counter64", 12 "BitString", 13 "NSAP
// Address", 14 "Unsigned Integer", 15 "Table", any other "Unknown".
char* GetNumToSymTypeName(int code);

// The largest length of at most limit bytes at which text can be cut without
// splitting a UTF-8 sequence (FormatValue cuts long values there).
size_t Utf8CutLength(std::string_view text, size_t limit);

// Common group prefix of two numeric identifiers. With a non-empty: out =
// the longest common prefix of a and b, cut back before its last "." unless
// one text is wholly a prefix of the other at a component boundary, in which
// case the whole common part is kept. With a empty (or null): out = b without
// its last two components. Returns the length of out, which needs room for
// the longer input and its NUL.
int CompareGroups(const char* a, const char* b, char* out);

// Test seam: replaces the reverse lookup FormatValue uses for "IP Address"
// values (getnameinfo by default); null restores the default. The function
// gets the four address bytes and returns the host name, or "" for none.
using OidHostNameLookup = std::string (*)(const unsigned char address[4]);
void SetOidHostNameLookup(OidHostNameLookup lookup);

// The process's OID tree, shared by every SNMP droplet: built from foid.tree
// and foid.descr of the working directory by the first call that succeeds,
// and kept while this library stays loaded. Droplets are reloaded while
// request threads of other droplets still read the tree they were given, so
// no reload may free it; the library itself is unloaded only after every
// droplet that uses it has gone. *result receives 0, or the failed tree's
// result (a failed tree is not kept: the next call reads the files again).
// Safe to call from any thread.
OIDTree* SharedOIDTree(int* result);
