/*
 * Value notation printer: turns a value tree back into the text that the value
 * notation parser reads, e.g. 'MessageV1 (version 0, community 00, data
 * (get-response (request-id 1, ...)))'.  The SNMP library finds fields in this text by
 * searching for labels, so spacing, quoting and order are part of the interface.
 * Defines tree2string and its worker node2string, the two process-wide options
 * seq_shortform and dn_shortform, hexstr, and the time display conversions
 * utc2str / gtime2str.  Not thread-safe: the options and counters are globals.
 */
#ifndef PARLANE_VALUE_PRINT_H
#define PARLANE_VALUE_PRINT_H

#include <stdint.h>

#include "value_node.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Options read at every call, both 0 by default.
 * seq_shortform 1: components of a SEQUENCE are written without labels, by position,
 *   and each absent OPTIONAL/DEFAULT component before one is marked by a ",".
 * dn_shortform 1: a value reached through an alternative named "distinguishedName"
 *   is written in the distinguished name string form ('cn=x;o=y'). */
extern int seq_shortform;
extern int dn_shortform;

/* Modes of node2string. */
#define NODE2STRING_MEASURE 1
#define NODE2STRING_WRITE 2

/*
 * Prints a tree: the root's field name, one blank, then the value text.
 * Returns 0 with out->data a malloc'd NUL-terminated text (released by the caller
 * with free) and out->length its length without the NUL.
 * 8: a null argument (also counted as a failure), a node that cannot be printed
 *    (unknown base type, malformed contents; each is reported), or a written length
 *    that differs from the measured one (not compared when dn_shortform is set).
 * 7: no memory.  On failure *out is length 0 and null text (when out is not null).
 * Counts tree2string_messages per call with valid arguments, tree2string_bytes (the
 * text lengths) and tree2string_failures.  The tree is only read.
 */
int tree2string(const ValueNode* root, buf_pair* out);

/*
 * The worker of tree2string for one node's value text (alternative names included,
 * no label of its own).  mode NODE2STRING_MEASURE: *length = the number of characters
 * the text needs (buffer and size unused).  mode NODE2STRING_WRITE: writes the text
 * and a NUL into buffer (size bytes) and sets *length to the characters written.
 * Returns 0; 8 after a report for another mode ("Invalid option entered to
 * node2string()"), a null node ("NULL pointer entered to node2string()"), a null
 * length, a buffer too small, or a node that cannot be printed; 7 no memory.
 * The distinguished name short form is applied in write mode only.
 */
int node2string(const ValueNode* node, int mode, char* buffer, int32_t size, int32_t* length);

/* Two upper-case hexadecimal digits per byte, in a malloc'd NUL-terminated text;
 * null when memory runs out or when bytes is null with a count above 0.
 * A count of 0 or less gives the empty text. */
char* hexstr(const char* bytes, int32_t count);

/*
 * Display form of a BER time text of `length` characters:
 *   utc2str:   YYMMDDhhmm[ss](Z|+hhmm|-hhmm)        -> YYYY/MM/DD-hh:mm:ss then Z or +hh:mm
 *              (a two-digit year below 50 is 20YY, otherwise 19YY; missing seconds
 *              show as 00)
 *   gtime2str: YYYYMMDDhhmmss[(.|,)f][Z|+hhmm|-hhmm] -> YYYY/MM/DD-hh:mm:ss[.f][Z|+hh:mm]
 *              (one fraction digit at most, the separator kept)
 * Returns a malloc'd text that the caller frees, or `text` itself (not to be freed)
 * when it is not a time of that kind in a form the display can carry; null when
 * memory runs out.
 */
char* utc2str(const char* text, int32_t length);
char* gtime2str(const char* text, int32_t length);

#ifdef __cplusplus
}
#endif

#endif
