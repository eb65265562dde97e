// Droplet "/BATCH/SNMP_Set": an SNMP set-request. A symbolic object
// identifier takes its type from the OID tree; a numeric one needs a "type"
// field before it. Answered with the variables of the agent's response (see
// batchcommon/BatchVariables.cpp).
#include "BatchDroplet.h"
#include "BatchVariables.h"

namespace {

void ServeSet(int socket, char* subPath, char*, int) {
  ServeVariableRequest(socket, subPath, VariableOperation::kSet);
}

DropletDescriptor descriptor = BatchDropletDescriptor("/BATCH/SNMP_Set", ServeSet);

}  // namespace

PARLANE_DROPLET_ENTRY(descriptor)
