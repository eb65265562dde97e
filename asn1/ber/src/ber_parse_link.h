/*
 * What the BER codec takes from the value notation parser (vn_parse.h): the subtype
 * checks that both run on a node, the place of a type's constraint record, the
 * resolution tables of ANY DEFINED BY, and object identifier text to contents.
 * One include, so that the codec's borrowing from the parser is visible in one place.
 */
#ifndef PARLANE_BER_PARSE_LINK_H
#define PARLANE_BER_PARSE_LINK_H

#include "vn_parse.h"

#endif
