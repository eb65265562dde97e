// pxgetnext: prints "name<TAB>value" of the variable after each OID given (SNMP_GetNext).
//
// Everything but the choice of operation is shared with the other SNMP
// commands (client/pxcommand): options, usage text, output format and exit
// statuses (0, or 255 to the shell after an error or a usage text not asked for).
#include "SnmpCommand.h"

int main(int argc, char** argv) { return RunSnmpCommand(kPxGetNext, argc, argv); }
