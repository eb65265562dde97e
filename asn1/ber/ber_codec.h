/*
 * BER codec of the ASN.1 toolkit (X.690 Basic Encoding Rules): tree2ber turns a value
 * tree into octets, ber2tree turns octets back into a tree for a named module and type.
 * The encoder writes backwards from the end of a growing work buffer, so every length
 * is known when its header is written; all lengths it writes are definite.  The
 * decoder walks the type's metatable and the octets side by side; it accepts definite
 * and indefinite lengths and never reads outside the octets it was given, whatever the
 * length octets say.  Also here: the display-length helpers of the node dump and the
 * OBJECT IDENTIFIER and BIT STRING conversions that both directions share.
 * Not thread-safe: the counters and the module list are process globals.
 */
#ifndef PARLANE_BER_CODEC_H
#define PARLANE_BER_CODEC_H

#include <stdint.h>

#include "value_node.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Errors of hostile or damaged BER, beyond the numbers shared with the parser. */
#define BER_ERR_PAST_END 370        /* a length or identifier runs past the data */
#define BER_ERR_LONG_LENGTH 371     /* more than four length octets */
#define BER_ERR_NO_END_OF_CONTENTS 372 /* indefinite length without its two zero octets */
#define BER_ERR_TOO_DEEP 373        /* constructed encodings nested too deeply */
#define BER_ERR_BIG_TAG 374         /* tag number does not fit 31 bits */

/* Deepest nesting of constructed encodings that ber2tree accepts. */
#define BER_MAX_NESTING 64

/* Work buffer of tree2ber: first size and growth step, and the room kept free in
 * front of every write. */
#define BER_BUFFER_STEP 10240
#define BER_BUFFER_MARGIN 150

/*
 * Encodes the tree under `root` (its right siblings are not part of it).
 * Returns 0 with out->data a malloc'd copy of the octets (the caller frees it) and
 * out->length their count.  Failures leave *out untouched and return:
 *   363  a null argument ("null PDU pointer parameter passed to tree2ber",
 *        "null return_value parameter passed to tree2ber");
 *   7    memory ran out (message 7);
 *   8    a node could not be encoded (reported where found, then "encoding error in
 *        tree2ber").
 * Counts tree2ber_messages for every call with valid arguments, tree2ber_bytes (the
 * output lengths) and tree2ber_failures (every failure).
 */
int tree2ber(ValueNode* root, buf_pair* out);

/*
 * Decodes `ber` as a value of type `type_name` of module `module_name`.
 * Returns 0 with *root set to the new tree (released with free_tree), or an error
 * number with *root set to null (when root is not null) and nothing left allocated:
 *   363  a null argument or a negative length;
 *   301 / 300  unknown module / type;
 *   3    the first tag does not match the type;
 *   7    memory ran out;
 *   370..374  hostile framing (see BER_ERR_*), 360 an object identifier that cannot
 *        be converted (arcs above 32 bits among them);
 *   otherwise the number reported for the first value that failed (317, 345, 359, ...),
 *        or 8 when a failure without a number of its own ended it, or a failure inside
 *        a CHOICE alternative (a CHOICE passes 7, 306, 346, 360, 362 and 370..374 on
 *        unchanged).
 * Octets after the first complete value are ignored.
 * Counts ber2tree_messages for every call with valid arguments, ber2tree_bytes (the
 * input lengths) and ber2tree_failures (every failure).
 */
int ber2tree(const buf_pair* ber, const char* module_name, const char* type_name,
             ValueNode** root);

/* Number of contents octets of an INTEGER value (1 to 4). */
int integer_length(int32_t value);

/* Length of a character string after escape processing: a backslash and three octal
 * digits give one octet, a backslash and any other character give that character.
 * 0 for null. */
int32_t stripped_length(const char* text);

/* Lengths a node would have when encoded, for display.  -1 when the node (or a node
 * under it) cannot be encoded.  Nothing is reported.
 *   calculate_value_length: its contents octets;
 *   hypothetical_length:    identifier, length and contents octets;
 *   calculate_total_length: hypothetical_length of the node plus that of each of its
 *                           right siblings (what encode_traverse writes). */
int32_t calculate_value_length(const ValueNode* node);
int32_t hypothetical_length(const ValueNode* node);
int32_t calculate_total_length(const ValueNode* node);

/*
 * Dotted decimal text of the contents octets of an OBJECT IDENTIFIER ("1.3.6.1"):
 * a malloc'd text, or null when the octets are empty, end inside a subidentifier,
 * start a subidentifier with 0x80, hold an arc above 4294967295, or give a text longer
 * than 289 characters (or memory runs out).
 */
char* hex2oi(const unsigned char* contents, int32_t length);

/*
 * "0"/"1" text of a BIT STRING: `full_octets` octets of 8 bits, then `last_bits`
 * (0..8) bits of the next octet, most significant bit first.  A malloc'd text, or
 * null when an argument is negative or out of range or memory runs out.
 */
char* bits2string(const unsigned char* octets, int32_t full_octets, int32_t last_bits);

#ifdef __cplusplus
}
#endif

#endif
