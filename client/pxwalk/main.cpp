// pxwalk: lists the variables of an agent's MIB or of one subtree (SNMP_Walk), a "type"
// line and a "name<TAB>value" line each, and an empty line after each variable.
//
// Everything but the choice of operation is shared with the other SNMP
// commands (client/pxcommand): options, usage text, output format and exit
// statuses (0, or 255 to the shell after an error or a usage text not asked for).
#include "SnmpCommand.h"

int main(int argc, char** argv) { return RunSnmpCommand(kPxWalk, argc, argv); }
