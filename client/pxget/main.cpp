// pxget: prints "OID<TAB>value" for each OID given, in the order given (SNMP_Get).
//
// Everything but the choice of operation is shared with the other SNMP
// commands (client/pxcommand): options, usage text, output format and exit
// statuses (0, or 255 to the shell after an error or a usage text not asked for).
#include "SnmpCommand.h"

int main(int argc, char** argv) { return RunSnmpCommand(kPxGet, argc, argv); }
