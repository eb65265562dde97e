// Droplet "/BATCH/SNMP_GetBulk": an SNMP version 2c get-bulk-request for
// the object identifiers of the request, with the fields "nonRepeaters" and
// "maxRepetitions", answered with a walk record per binding of the agent's
// response and the walk's final empty line (see
// batchcommon/BatchVariables.cpp).
#include "BatchDroplet.h"
#include "BatchVariables.h"

namespace {

void ServeGetBulk(int socket, char* subPath, char*, int) {
  ServeVariableRequest(socket, subPath, VariableOperation::kGetBulk);
}

DropletDescriptor descriptor = BatchDropletDescriptor("/BATCH/SNMP_GetBulk", ServeGetBulk);

}  // namespace

PARLANE_DROPLET_ENTRY(descriptor)
