/*
 * Distinguished names in their short string form: "cn=x;2.5.4.3='y'".
 * dnparse turns the short form into value notation for the RDNSequence type;
 * dn2str turns printed value notation of a distinguished name back into the short
 * form, in place.  Errors 375..393 name the state and character that failed; every
 * failure of dnparse is also a failure to build the name (320 at the caller).
 */
#ifndef PARLANE_DN_STRING_H
#define PARLANE_DN_STRING_H

#include <stdint.h>

#include "vn_token.h"

#ifdef __cplusplus
extern "C" {
#endif

#define DN_BUFFER_SIZE 2048 /* dnparse output, terminator included */
#define DN_ERR_CREATE 320   /* empty input, or output that would not fit */

/*
 * Converts the value of `token` (value and value_length) into value notation:
 * 0 and *out a malloc'd, zero-filled DN_BUFFER_SIZE buffer owned by the caller;
 * otherwise an error number (8, 320, 375..393) with *out null, after a pt_error
 * report.  A value beginning with "&" is first replaced through context's MIB
 * resolver (error 8 without one or when it returns nothing).
 */
int dnparse(const Token* token, ParseContext* context, char** out);

/*
 * Rewrites, in place, the value notation of a distinguished name that starts at
 * `text` and runs to its terminator into the short form in single quotes, padding
 * with blanks up to the old end.  Returns 0 and *out_length the new length.
 * A text that is not "(" ... ")" of RelativeDistinguishedName entries with one
 * AttributeValueAssertion each is left unchanged: 320 and *out_length 1.
 * An empty name "()" is left as it is: 0 and its own length.
 */
int dn2str(char* text, int32_t* out_length);

#ifdef __cplusplus
}
#endif

#endif
