// pxwalk: lists every variable of an agent's MIB (SNMP_Walk), one "name<TAB>value" line per pair and an empty line after each variable.
//
// Everything but the choice of operation is shared with the other SNMP
// commands (client/pxcommand): options, usage text, output format and exit
// statuses (0, or 255 to the shell after the usage text or an error).
#include "SnmpCommand.h"

int main(int argc, char** argv) { return RunSnmpCommand(kPxWalk, argc, argv); }
