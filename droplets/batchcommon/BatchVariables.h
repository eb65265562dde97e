// BatchVariables: the request flow that the get, get-next and set droplets
// share. They differ only in how fields become variables, which request is
// built, and the words of a few error replies; the table of those
// differences lives in BatchVariables.cpp.
#pragma once

#include <string>

enum class VariableOperation { kGet, kGetNext, kSet };

// Serves one "/BATCH/SNMP_Get", "/BATCH/SNMP_GetNext" or "/BATCH/SNMP_Set"
// request: the whole reply, header included, goes to socket. subPath is the
// agent host, "/" and the fields.
// The errors name their cause in a detail line after the error word: a
// name the OID tree does not know, a value that cannot be built, the agent
// that did not answer, or the agent's error status with the variable its
// error index points at.
void ServeVariableRequest(int socket, const char* subPath, VariableOperation operation);

// The detail line of an agent's error status (1 tooBig .. 5 genErr) for an
// operation, ending in ": <name>" when the error index named a variable
// (name as the request typed it); "" for any other status.
std::string AgentErrorDetail(VariableOperation operation, int status, const std::string& name);
