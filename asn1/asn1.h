/*
 * The ASN.1 toolkit of OrvStackLib in one include: messages and traces (pt_msg.h),
 * syntax metadata and modules (asn1_meta.h), value trees (value_node.h), value
 * notation tokens and parse context (vn_token.h), distinguished names (dn_string.h).
 */
#ifndef PARLANE_ASN1_H
#define PARLANE_ASN1_H

#include "asn1_meta.h"
#include "dn_string.h"
#include "pt_msg.h"
#include "value_node.h"
#include "vn_token.h"

#endif
