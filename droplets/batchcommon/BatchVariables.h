// BatchVariables: the request flow that the get, get-next and set droplets
// share. They differ only in how fields become variables, which request is
// built, and the words of a few error replies; the table of those
// differences lives in BatchVariables.cpp.
#pragma once

enum class VariableOperation { kGet, kGetNext, kSet };

// Serves one "/BATCH/SNMP_Get", "/BATCH/SNMP_GetNext" or "/BATCH/SNMP_Set"
// request: the whole reply, header included, goes to socket. subPath is the
// agent host, "/" and the fields.
void ServeVariableRequest(int socket, const char* subPath, VariableOperation operation);
