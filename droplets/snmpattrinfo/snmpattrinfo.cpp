// Droplet "/BATCH/SNMP_Attr_Info": what the OID tree knows of one object,
// named symbolically ("sysDescr", "sysDescr.0") or numerically: one line
// "<type name>: <description>", or just the type name when the tree has no
// description. The description is the one line of foid.descr, whole. An
// error is an empty line and the error line, which the client raises.
#include <string>
#include <vector>

#include "BatchDroplet.h"
#include "BatchReply.h"
#include "BatchRequest.h"
#include "BatchSnmp.h"
#include "oidtree.h"

namespace {

// The node of a numeric identifier (the leaf or the last interior node
// reached) or of the first component of a symbolic one; null when unknown.
OidNode* NodeOf(const OIDTree& tree, const std::string& object) {
  std::vector<char> scratch(kOidTextSize, '\0');
  OidNode* node = nullptr;
  if (IsNumericOid(object)) {
    tree.NumToSymOID(object.c_str(), scratch.data(), nullptr, 0, nullptr, &node);
  } else {
    tree.SymToNumOID(object.c_str(), scratch.data(), &node);
  }
  return node;
}

std::string WithoutLineEnd(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

void ServeAttrInfo(int socket, char* subPath, char* query, int) {
  BatchReply reply(socket);
  reply.Header();
  const std::optional<TreeQuery> asked = ReadTreeQuery(subPath, query, reply);
  if (!asked) return;
  const OIDTree* tree = asked->tree;
  OidNode* node = NodeOf(*tree, asked->object);
  if (node == nullptr) return reply.LineError("Unknown object");
  std::string line = GetNumToSymTypeName(node->GetType());
  const char* description = tree->GetDescription(node->GetIndex());
  if (description != nullptr && WithoutLineEnd(description) != "") line += ": " + WithoutLineEnd(description);
  reply.Line(line);
}

DropletDescriptor descriptor = BatchDropletDescriptor("/BATCH/SNMP_Attr_Info", ServeAttrInfo);

}  // namespace

PARLANE_DROPLET_ENTRY(descriptor)
