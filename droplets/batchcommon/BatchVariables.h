// BatchVariables: the request flow that the get, get-next, set and get-bulk
// droplets share. They differ only in how fields become variables, which
// request is built, how the answer is written, and the words of a few
// error replies; the table of those differences lives in
// BatchVariables.cpp.
#pragma once

#include <string>

#include "snmpmessage.h"

enum class VariableOperation { kGet, kGetNext, kSet, kGetBulk };

// Serves one "/BATCH/SNMP_Get", "/BATCH/SNMP_GetNext", "/BATCH/SNMP_Set" or
// "/BATCH/SNMP_GetBulk" request: the whole reply, header included, goes to
// socket. subPath is the agent host, "/" and the fields. The field
// "version" chooses SNMP version 1 (the default) or 2c; a get-bulk speaks
// only 2c and reads "nonRepeaters" (default 0) and "maxRepetitions"
// (default 10), each from 0 to SNMPMessage::kMaxRepetitions, and answers
// with walk records (see WriteRecord) and the walk's final empty line.
// The errors name their cause in a detail line after the error word: a
// name the OID tree does not know, a value that cannot be built, the agent
// that did not answer, or the agent's error status with the variable its
// error index points at. With the field "format=json" the reply is one JSON
// object instead (see BatchReply.h), with the agent's error index as
// "errorIndex".
void ServeVariableRequest(int socket, const char* subPath, VariableOperation operation);

// The detail line of an agent's error status for an operation (1 tooBig ..
// 5 genErr, and for an answer of version 2c also 6 noAccess .. 18
// inconsistentName), ending in ": <name>" when the error index named a
// variable (name as the request typed it); "" for any other status.
std::string AgentErrorDetail(VariableOperation operation, SnmpVersion version, int status, const std::string& name);
