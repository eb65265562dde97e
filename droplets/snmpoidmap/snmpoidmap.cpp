// Droplet "/BATCH/SNMP_OID_Map": translates one object identifier through
// the shared OID tree, numeric to symbolic ("1.3.6.1.2.1.1.1.0" gives
// "sysDescr.0") and symbolic to numeric. The reply is one line; an error is
// an empty line and the error line, which the client raises.
#include <string>
#include <vector>

#include "BatchDroplet.h"
#include "BatchReply.h"
#include "BatchRequest.h"
#include "BatchSnmp.h"
#include "oidtree.h"

namespace {

void ServeOidMap(int socket, char* subPath, char* query, int) {
  BatchReply reply(socket);
  reply.Header();
  const std::optional<TreeQuery> asked = ReadTreeQuery(subPath, query, reply);
  if (!asked) return;
  const OIDTree* tree = asked->tree;
  const std::string& object = asked->object;
  std::vector<char> mapped(kOidTextSize, '\0');
  if (IsNumericOid(object)) {
    if (tree->NumToSymOID(object.c_str(), mapped.data(), nullptr, 0, nullptr, nullptr) == -1 || mapped[0] == '\0') {
      return reply.LineError("Unknown object identifier");
    }
    return reply.Line(mapped.data());
  }
  tree->SymToNumOID(object.c_str(), mapped.data(), nullptr);
  // An unknown name comes back as it was, not as a number.
  if (!IsNumericOid(mapped.data())) return reply.LineError("Unknown object name");
  reply.Line(mapped.data());
}

DropletDescriptor descriptor = BatchDropletDescriptor("/BATCH/SNMP_OID_Map", ServeOidMap);

}  // namespace

PARLANE_DROPLET_ENTRY(descriptor)
