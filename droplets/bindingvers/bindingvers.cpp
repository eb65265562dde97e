// Droplet "/BATCH/Binding_Vers": the version of the batch binding, the set
// of batch services and reply lines the client library relies on, as one
// line holding a decimal number. Version 1 is the binding of this proxy:
// the variable services (SNMP_Get, SNMP_GetNext, SNMP_Set, SNMP_Walk) and
// SNMP_Trap, SNMP_OID_Map, SNMP_Attr_Info and Binding_Vers itself.
#include "BatchDroplet.h"
#include "BatchReply.h"

namespace {

constexpr const char* kBindingVersion = "1";

void ServeVersion(int socket, char*, char*, int) {
  BatchReply reply(socket);
  reply.Header();
  reply.Line(kBindingVersion);
}

DropletDescriptor descriptor = BatchDropletDescriptor("/BATCH/Binding_Vers", ServeVersion);

}  // namespace

PARLANE_DROPLET_ENTRY(descriptor)
