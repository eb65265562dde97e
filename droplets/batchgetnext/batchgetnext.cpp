// Droplet "/BATCH/SNMP_GetNext": an SNMP get-next-request for the object
// identifiers of the request, answered with the name and value lines of the
// variables that follow them (see batchcommon/BatchVariables.cpp).
#include "BatchDroplet.h"
#include "BatchVariables.h"

namespace {

void ServeGetNext(int socket, char* subPath, char*, int) {
  ServeVariableRequest(socket, subPath, VariableOperation::kGetNext);
}

DropletDescriptor descriptor = BatchDropletDescriptor("/BATCH/SNMP_GetNext", ServeGetNext);

}  // namespace

PARLANE_DROPLET_ENTRY(descriptor)
