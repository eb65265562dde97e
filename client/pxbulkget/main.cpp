// pxbulkget: one SNMP version 2c get-bulk (SNMP_GetBulk): the variable after
// each of the first n OIDs (-Cn), then up to r variables after each of the
// others (-Cr), printed as pxwalk prints its records.
//
// Everything but the choice of operation is shared with the other SNMP
// commands (client/pxcommand): options, usage text, output format and exit
// statuses (0, or 255 to the shell after an error or a usage text not asked for).
#include "SnmpCommand.h"

int main(int argc, char** argv) { return RunSnmpCommand(kPxBulkGet, argc, argv); }
