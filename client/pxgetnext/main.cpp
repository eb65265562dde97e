// pxgetnext: prints "name<TAB>value" of the variable after the given OID (SNMP_GetNext).
//
// Everything but the choice of operation is shared with the other SNMP
// commands (client/pxcommand): options, usage text, output format and exit
// statuses (0, or 255 to the shell after the usage text or an error).
#include "SnmpCommand.h"

int main(int argc, char** argv) { return RunSnmpCommand(kPxGetNext, argc, argv); }
