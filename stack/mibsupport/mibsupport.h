/*
 * Helpers of the stack library that the MIB API builds on.
 *
 * Defines: invoke identifier bookkeeping over a caller's bitmap (ReserveInvoke,
 * ClearInvoke); searches in value notation text (MIBFindClosingParen, MIBFindValue);
 * the compressed form of a distinguished name (MIBCompressDn); and the names of
 * CMIP messages (cmip_mod_str, cmip_invoke_str).  The value notation tokenizer
 * MIBGetNextLabelValue lives with the toolkit (vn_token.h).
 * Every search stops at the text's terminator or at the given length, whichever
 * comes first, so hostile text is never read past its end.  Not thread-safe only in
 * the sense that a bitmap must not be shared between threads; nothing here is global.
 */
#ifndef PARLANE_MIBSUPPORT_H
#define PARLANE_MIBSUPPORT_H

#ifdef __cplusplus
extern "C" {
#endif

#define MIB_INVOKE_TABLE_FULL 923u /* every identifier of the table is in use */
#define MIB_VALUE_NOT_FOUND 236    /* MIBFindValue: the label does not occur */
#define MIB_VALUE_BAD_QUOTE 232    /* MIBFindValue: a quote is never closed */
#define MIB_DN_NOT_COMPRESSED 320  /* MIBCompressDn: not a distinguished name */

/* Module name of CMIP messages ("CMIP-1") and the name of a CMIP invoke
 * ("CMIP-1.ROIVapdu"). */
extern const char cmip_mod_str[];
extern const char cmip_invoke_str[];

/*
 * Reserves the first free identifier at or after `wanted` in a bitmap of
 * `tableSize` bits (bit i of byte i/8 stands for identifier i), going round to 0
 * after the last one; a `wanted` outside 0..tableSize-1 starts the search at 0.
 * Returns 0 with the identifier in *reserved, or 923 when every identifier is in
 * use or the arguments cannot hold one (null bitmap or result, size below 1).
 */
unsigned ReserveInvoke(unsigned char* bitmap, int tableSize, int wanted, int* reserved);

/* Releases identifier `id`.  Returns 1 when it was in use, 0 when it was free or
 * lies outside the table (nothing changes then). */
int ClearInvoke(unsigned char* bitmap, int tableSize, int id);

/*
 * `open` points at an opening parenthesis.  Returns the parenthesis that closes it,
 * skipping quoted texts (a backslash protects the next character, inside quotes and
 * out); null when `open` is not "(" or the text ends first.
 */
const char* MIBFindClosingParen(const char* open);

/*
 * Finds the first use of `label` as a label in value notation text (outside quoted
 * texts, at any depth: the word must stand after the start, a blank, "(" or ",", and
 * be followed by a blank or "(") and returns its value in *value / *valueLength:
 * a parenthesised value whole, with its parentheses; a quoted value without its
 * quotes; a plain value as written, extended to the matching parenthesis when it is
 * a word followed by "(" (a CHOICE alternative, "alt (...)").
 * textLength bounds the search (negative: up to the terminator).
 * Returns 0; 236 when the label does not occur (or has no value); 232 when an
 * unterminated quote ends the search; 236 for null arguments.
 */
int MIBFindValue(const char* text, int textLength, const char* label, const char** value,
                 int* valueLength);

/*
 * Compresses a distinguished name written in value notation,
 * "(RelativeDistinguishedName (AttributeValueAssertion (cn, x)), ...)" with optional
 * labels, into its short form with each relative name followed by ";":
 * "cn=x;o=y;" (the name with no relative names gives ";").  Senders drop the last
 * character.  Returns 0 with *compressed malloc'd (released with free()) and
 * *length its length; 320 (reported) when the text is not such a name; 7 when
 * memory runs out; 8 for null arguments.  On failure *compressed is null.
 */
int MIBCompressDn(const char* dn, char** compressed, int* length);

#ifdef __cplusplus
}
#endif

#endif
