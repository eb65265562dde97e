// Droplet "/BATCH/SNMP_Get": an SNMP get-request for the object identifiers
// of the request, answered with one name line and one value line per
// variable of the agent's response (see batchcommon/BatchVariables.cpp).
#include "BatchDroplet.h"
#include "BatchVariables.h"

namespace {

void ServeGet(int socket, char* subPath, char*, int) {
  ServeVariableRequest(socket, subPath, VariableOperation::kGet);
}

DropletDescriptor descriptor = BatchDropletDescriptor("/BATCH/SNMP_Get", ServeGet);

}  // namespace

PARLANE_DROPLET_ENTRY(descriptor)
