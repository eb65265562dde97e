// oidtree_files.cpp: libFuzzer target of OIDTree loading (foid.tree and
// foid.descr).
//
// The input holds both files: the text up to the first line "%%" is
// foid.tree, the rest foid.descr (empty when there is no such line). They
// are written into the target's scratch directory and read by a new tree.
// Every node then goes through the translations a page makes: its name with
// an instance to numeric and back, its group and table, its enumeration
// labels both ways, and the common group prefix of neighbouring nodes.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_fixture.h"
#include "oidtree.h"

namespace {

constexpr int kMaxNodesVisited = 64;

void Translate(const OIDTree& tree, OidNode* node, std::string& previous) {
  char numeric[kOidTextSize];
  char symbolic[kOidTextSize];
  char group[kOidTextSize];
  std::string name = std::string(node->GetName()) + ".0";
  OidNode* found = nullptr;
  tree.SymToNumOID(name.c_str(), numeric, &found);
  char* table = nullptr;
  char* description = nullptr;
  tree.NumToSymOID(numeric, symbolic, &table, 1, &description, &found);
  tree.NumToSymOID(numeric, symbolic, &table, 0, nullptr, nullptr);
  tree.GetGroupName(name.c_str(), group);
  node->IsTableMember(0);
  if (const char* label = node->Enum2Val(1)) {
    int value = 0;
    node->Val2Enum(label, &value);
  }
  std::vector<char> common(std::max(previous.size(), std::strlen(numeric)) + 1);
  CompareGroups(previous.c_str(), numeric, common.data());
  previous = numeric;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string& dir = [] () -> const std::string& {
    fuzz::SilenceStdout();
    return fuzz::RunDir("oidtree");
  }();
  if (size > 65536) return 0;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t split = input.find("\n%%\n");
  std::string_view treeText = input.substr(0, split == std::string_view::npos ? size : split + 1);
  std::string_view descrText = split == std::string_view::npos ? std::string_view() : input.substr(split + 4);
  fuzz::WriteFile(dir + "/foid.tree", treeText);
  fuzz::WriteFile(dir + "/foid.descr", descrText);
  int rc = -1;
  OIDTree tree(&rc, dir.c_str());
  // Depth first from the root, at most kMaxNodesVisited nodes.
  std::vector<OidNode*> pending;
  if (OidNode* first = tree.GetRoot()->GetChildren()) pending.push_back(first);
  std::string previous;
  for (int visited = 0; !pending.empty() && visited < kMaxNodesVisited; ++visited) {
    OidNode* node = pending.back();
    pending.pop_back();
    if (node->GetNextSibling() != nullptr) pending.push_back(node->GetNextSibling());
    if (node->GetChildren() != nullptr) pending.push_back(node->GetChildren());
    if (node->GetName() != nullptr) Translate(tree, node, previous);
  }
  for (int i = 0; i < 8; ++i) tree.GetDescription(i);
  return 0;
}
