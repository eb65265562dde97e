// oidtree.cpp: loading of the OID tree and the translations between numeric
// and symbolic object identifiers.
//
// Nodes keep the classic first-child / next-sibling links; the tree also
// keeps a flat list of the nodes in reading order, searched from the end for
// every name lookup (so a later line wins), and a description table indexed
// by node index. Both arrays start at 4096 entries and double. The
// translations work on string_views over their input and build their result
// in a local string, so concurrent callers share nothing but the read-only
// tree, and a result is copied out only when it fits the caller's buffer.
#include "oidtree.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>

#include "Proxy.h"
#include "oidtext.h"

using oidtree_detail::CopyOut;
using oidtree_detail::LogLine;
using oidtree_detail::ParseDecimal;

namespace {

constexpr int kInitialCapacity = 4096;
constexpr size_t kMaxTreeLine = 8189;    // characters of a foid.tree line
constexpr size_t kMaxNumericInput = 511;  // characters of a numeric identifier
constexpr int kMaxDepth = 48;             // levels SymToNumOID writes
constexpr const char* kTreeFile = "foid.tree";
constexpr const char* kDescriptionFile = "foid.descr";

std::unique_ptr<char[]> CopyText(const char* text) {
  if (text == nullptr) return nullptr;
  const size_t length = std::strlen(text);
  auto copy = std::make_unique<char[]>(length + 1);
  std::memcpy(copy.get(), text, length + 1);
  return copy;
}

std::string FilePath(const char* directory, const char* name) {
  std::string path = (directory != nullptr && *directory != '\0') ? directory : ".";
  path += '/';
  path += name;
  return path;
}

// Removes the line end ("\n" or "\r\n") of a line read with getline.
std::string_view WithoutLineEnd(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

// Splits text at single spaces; consecutive spaces give empty fields.
std::vector<std::string_view> SplitFields(std::string_view text) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  while (true) {
    const size_t space = text.find(' ', start);
    fields.push_back(text.substr(start, space == std::string_view::npos ? space : space - start));
    if (space == std::string_view::npos) return fields;
    start = space + 1;
  }
}

// The first component of an identifier and whether (and what) follows it.
struct Components {
  std::string_view first;
  std::string_view rest;
  bool hasRest = false;
};

Components SplitFirst(std::string_view text) {
  const size_t dot = text.find('.');
  if (dot == std::string_view::npos) return {text, {}, false};
  return {text.substr(0, dot), text.substr(dot + 1), true};
}

void LogSkippedLine(int lineNumber, const std::string& why) {
  LogLine("Skipping line " + std::to_string(lineNumber) + " of " + kTreeFile + ": " + why);
}

// The access named by the word of an "access=" token; kUnknown for a word
// that names none.
OidAccess AccessOfWord(std::string_view word) {
  static constexpr std::pair<std::string_view, OidAccess> kWords[] = {
      {"not-accessible", OidAccess::kNotAccessible}, {"accessible-for-notify", OidAccess::kAccessibleForNotify},
      {"read-only", OidAccess::kReadOnly},           {"read-write", OidAccess::kReadWrite},
      {"read-create", OidAccess::kReadCreate},       {"write-only", OidAccess::kWriteOnly},
  };
  for (const auto& [name, access] : kWords)
    if (name == word) return access;
  return OidAccess::kUnknown;
}

}  // namespace

namespace oidtree_detail {

void LogLine(std::string_view message) { Proxy::WriteLogEntry(stdout, std::string(message).c_str()); }

}  // namespace oidtree_detail

// ================================================================ OidNode

OidNode::OidNode(const char* name, int16_t numeric, int16_t index, OidNode* nextSibling,
                 OidNode* parent, int16_t type)
    : name_(CopyText(name)),
      numeric_(numeric),
      index_(index),
      type_(type),
      nextSibling_(nextSibling),
      parent_(parent) {}

OidNode::~OidNode() {
  // Sibling chains are deleted iteratively so that a long list of siblings
  // does not recurse once per sibling; each node deletes its own children.
  for (OidNode* chain : {firstChild_, nextSibling_}) {
    while (chain != nullptr) {
      OidNode* next = chain->nextSibling_;
      chain->nextSibling_ = nullptr;
      delete chain;
      chain = next;
    }
  }
}

OidNode* OidNode::AddChild(const char* name, int16_t numeric, int16_t index, int16_t type) {
  firstChild_ = new OidNode(name, numeric, index, firstChild_, this, type);
  return firstChild_;
}

OidNode* OidNode::Find(int numeric) {
  for (OidNode* node = this; node != nullptr; node = node->nextSibling_) {
    if (node->numeric_ == numeric) return node;
  }
  return nullptr;
}

bool OidNode::MayBeSet() const {
  switch (access_) {
    case OidAccess::kNotAccessible:
    case OidAccess::kAccessibleForNotify:
    case OidAccess::kReadOnly:
      return false;
    case OidAccess::kUnknown:
    case OidAccess::kReadWrite:
    case OidAccess::kReadCreate:
    case OidAccess::kWriteOnly:
      return true;
  }
  return true;
}

void OidNode::AddEnum(const char* label, int value) {
  if (label == nullptr) return;
  if (!enumerations_) enumerations_ = std::make_unique<OidEnumTable>(16);
  enumerations_->Add(label, value);
}

int OidNode::Val2Enum(const char* label, int* value) const {
  int found = 0;
  if (!enumerations_ || !enumerations_->Lookup(label, &found) || found == 0) return -1;
  if (value != nullptr) *value = found;
  return 0;
}

char* OidNode::Enum2Val(int value) const {
  if (!enumerations_) return nullptr;
  return const_cast<char*>(enumerations_->FirstLabelOf(value));
}

char* OidNode::IsTableMember(int16_t outermost) const {
  char* table = nullptr;
  for (const OidNode* node = parent_; node != nullptr; node = node->parent_) {
    if (node->type_ != kSyntaxTable) continue;
    table = node->GetName();
    if (outermost == 0) break;
  }
  return table;
}

// ================================================================ OIDTree: loading

OIDTree::OIDTree(int* result) : OIDTree(result, nullptr) {}

OIDTree::OIDTree(int* result, const char* directory)
    : root_(std::make_unique<OidNode>(nullptr, -1, -1, nullptr, nullptr, 0)),
      nodes_(kInitialCapacity, nullptr),
      capacity_(kInitialCapacity),
      descriptions_(kInitialCapacity) {
  const int rc = ParseInputFiles(directory);
  if (result != nullptr) *result = rc;
}

// The nodes belong to the root; the flat list only points at them.
OIDTree::~OIDTree() = default;

int OIDTree::DoubleTablesSize() {
  const int old = capacity_;
  capacity_ = old * 2;
  nodes_.resize(capacity_, nullptr);
  descriptions_.resize(capacity_);
  return old;
}

void OIDTree::AddNodeToFlatList(OidNode* node) {
  if (nodeCount_ == capacity_) DoubleTablesSize();
  nodes_[nodeCount_++] = node;
  if (node != nullptr && node->GetName() != nullptr) byName_[node->GetName()] = node;
}

OidNode* OIDTree::FindNodeByName(const char* name) const {
  if (name == nullptr) return nullptr;
  const auto found = byName_.find(name);
  return found != byName_.end() ? found->second : nullptr;
}

int OIDTree::ParseInputFiles() { return ParseInputFiles(nullptr); }

int OIDTree::ParseInputFiles(const char* directory) {
  if (ParseTreeFile(FilePath(directory, kTreeFile).c_str()) != 0) {
    LogLine("Unable to read file foid.tree");
    return -1;
  }
  const int rc = ParseDescriptionFile(FilePath(directory, kDescriptionFile).c_str());
  if (rc == -2) LogLine("Unable to read file foid.descr");
  return rc == 0 ? 0 : -1;
}

int OIDTree::ParseTreeFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return -1;
  std::string line;
  int lineNumber = 0;
  while (std::getline(in, line)) {
    ++lineNumber;
    const std::string_view text = WithoutLineEnd(line);
    if (text.size() > kMaxTreeLine) {
      LogSkippedLine(lineNumber, "longer than 8189 characters");
      continue;
    }
    if (text.empty() || text.front() == '#') continue;
    ParseTreeLine(std::string(text).c_str(), lineNumber);
  }
  return 0;
}

// One line: index, name, parent name or "ROOT", sub-identifier, syntax code,
// then tokens: the access such as "access=read-only", enumerations such as
// "up(1)".
void OIDTree::ParseTreeLine(const char* line, int lineNumber) {
  const std::vector<std::string_view> fields = SplitFields(line);
  int16_t index = 0;
  int16_t numeric = 0;
  int16_t type = 0;
  if (fields.size() < 5 || fields[1].empty() || fields[2].empty()) {
    LogSkippedLine(lineNumber, "fewer than five fields");
    return;
  }
  if (!ParseDecimal(fields[0], &index) || !ParseDecimal(fields[3], &numeric) ||
      !ParseDecimal(fields[4], &type) || index < 0 || numeric < 0) {
    LogSkippedLine(lineNumber, "index, sub-identifier or syntax is not a number from 0 to 32767");
    return;
  }
  const std::string name(fields[1]);
  const std::string parentName(fields[2]);
  OidNode* node = nullptr;
  if (parentName == "ROOT") {
    node = root_->AddChild(name.c_str(), numeric, 0, 0);
  } else {
    OidNode* parent = FindNodeByName(parentName.c_str());
    if (parent == nullptr) {
      LogSkippedLine(lineNumber, "unknown parent " + parentName);
      return;
    }
    node = parent->AddChild(name.c_str(), numeric, index, type);
  }
  for (size_t i = 5; i < fields.size(); ++i) {
    // "label(value)": the ")" goes, a token then shorter than four characters
    // is skipped, the rest is cut at its first "(".
    std::string_view token = fields[i];
    constexpr std::string_view kAccessToken = "access=";
    if (token.starts_with(kAccessToken)) {
      node->SetAccess(AccessOfWord(token.substr(kAccessToken.size())));
      continue;
    }
    if (token.empty() || token.back() != ')') continue;
    token.remove_suffix(1);
    if (token.size() < 4) continue;
    const size_t open = token.find('(');
    int value = 0;
    if (open == std::string_view::npos || open == 0 ||
        !ParseDecimal(token.substr(open + 1), &value)) {
      continue;
    }
    node->AddEnum(std::string(token.substr(0, open)).c_str(), value);
  }
  AddNodeToFlatList(node);
}

// Pairs of lines: a node index, then its description (kept with its line end).
int OIDTree::ParseDescriptionFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return -2;
  std::string indexLine;
  int lineNumber = 0;
  while (std::getline(in, indexLine)) {
    ++lineNumber;
    std::string text;
    if (!std::getline(in, text)) {
      LogLine("Missing description after the last index of foid.descr");
      return -1;
    }
    ++lineNumber;
    if (!in.eof()) text += '\n';
    int index = -1;
    if (!ParseDecimal(WithoutLineEnd(indexLine), &index) || index < 0 || index >= capacity_) {
      LogLine("Skipping line " + std::to_string(lineNumber - 1) +
              " of foid.descr: not a node index below " + std::to_string(capacity_));
      continue;
    }
    descriptions_[index] = CopyText(text.c_str());
  }
  return 0;
}

char* OIDTree::GetDescription(int index) const {
  if (index < 0 || index >= capacity_) return nullptr;
  return descriptions_[index].get();
}

// ================================================================ translations

int OIDTree::NumToSymOID(const char* numeric, char* symbolic, char** tableName,
                         int16_t outermost, char** description, OidNode** node) const {
  if (tableName != nullptr) *tableName = nullptr;
  if (description != nullptr) *description = nullptr;
  if (node != nullptr) *node = nullptr;
  auto failed = [&] {
    if (symbolic != nullptr) symbolic[0] = '\0';
    return -1;
  };
  if (numeric == nullptr || *numeric == '\0' || std::strlen(numeric) > kMaxNumericInput) {
    return failed();
  }
  auto emit = [&](const std::string& text) {
    return symbolic == nullptr || CopyOut(text, symbolic, kOidTextSize);
  };

  OidNode* current = root_.get();
  std::string_view remaining(numeric);
  while (true) {
    const Components parts = SplitFirst(remaining);
    int arc = -1;
    OidNode* children = current->GetChildren();
    OidNode* found = (children != nullptr && ParseDecimal(parts.first, &arc) && arc >= 0)
                         ? children->Find(arc)
                         : nullptr;
    if (found == nullptr) {
      // No node for this component: the last node matched, then the rest.
      std::string text;
      if (current != root_.get()) text = std::string(current->GetName()) + ".";
      text += remaining;
      if (!emit(text)) return failed();
      return current->GetType();
    }
    if (found->GetChildren() == nullptr) {
      std::string text = found->GetName();
      if (parts.hasRest) text.append(".").append(parts.rest);
      if (!emit(text)) return failed();
      if (tableName != nullptr) *tableName = found->IsTableMember(outermost);
      if (description != nullptr) *description = GetDescription(found->GetIndex());
      if (node != nullptr) *node = found;
      return found->GetType();
    }
    current = found;
    if (!parts.hasRest) break;
    remaining = parts.rest;
  }
  if (!emit(current->GetName())) return failed();
  if (node != nullptr) *node = current;
  return kSyntaxObjectId;
}

int OIDTree::SymToNumOID(const char* symbolic, char* numeric, OidNode** node) const {
  if (node != nullptr) *node = nullptr;
  auto failed = [&] {
    if (numeric != nullptr) numeric[0] = '\0';
    return -1;
  };
  if (symbolic == nullptr || numeric == nullptr) return failed();
  if (std::isdigit(static_cast<unsigned char>(symbolic[0]))) {
    return CopyOut(symbolic, numeric, kOidTextSize) ? 0 : failed();
  }
  const Components parts = SplitFirst(symbolic);
  OidNode* found = FindNodeByName(std::string(parts.first).c_str());
  if (found == nullptr) return CopyOut(parts.first, numeric, kOidTextSize) ? 0 : failed();

  std::vector<int> arcs;
  for (const OidNode* n = found; n != nullptr && n != root_.get(); n = n->GetParent()) {
    arcs.push_back(n->GetNumeric());
  }
  if (static_cast<int>(arcs.size()) > kMaxDepth) return failed();
  std::string text;
  for (auto arc = arcs.rbegin(); arc != arcs.rend(); ++arc) {
    if (!text.empty()) text += '.';
    text += std::to_string(*arc);
  }
  if (parts.hasRest) text.append(".").append(parts.rest);
  if (!CopyOut(text, numeric, kOidTextSize)) return failed();
  if (node != nullptr) *node = found;
  return found->GetType();
}

void OIDTree::GetGroupName(const char* symbolic, char* group) const {
  if (group == nullptr) return;
  group[0] = '\0';
  if (symbolic == nullptr) return;
  const std::string first(SplitFirst(symbolic).first);
  for (const OidNode* n = FindNodeByName(first.c_str()); n != nullptr; n = n->GetParent()) {
    if (n->GetType() == kSyntaxGroup) {
      CopyOut(n->GetName(), group, kOidTextSize);
      return;
    }
  }
}

int CompareGroups(const char* a, const char* b, char* out) {
  if (out == nullptr) return 0;
  const std::string_view right = b != nullptr ? b : "";
  if (a == nullptr || *a == '\0') {
    // b without its last two components.
    size_t cut = right.rfind('.');
    if (cut != std::string_view::npos && cut > 0) cut = right.rfind('.', cut - 1);
    const std::string_view kept = cut == std::string_view::npos ? std::string_view() : right.substr(0, cut);
    CopyOut(kept, out, kept.size() + 1);
    return static_cast<int>(kept.size());
  }
  const std::string_view left = a;
  size_t common = 0;
  while (common < left.size() && common < right.size() && left[common] == right[common]) ++common;
  // A whole text matched: keep it when it ends a component of the other.
  const bool wholeShorter = common == std::min(left.size(), right.size());
  const std::string_view longer = left.size() > right.size() ? left : right;
  const bool atBoundary = left.size() == right.size() || longer[common] == '.';
  size_t used = common;
  if (!(wholeShorter && atBoundary)) {
    const size_t dot = left.substr(0, common).rfind('.');
    used = dot == std::string_view::npos ? 0 : dot;
  }
  CopyOut(left.substr(0, used), out, used + 1);
  return static_cast<int>(used);
}
