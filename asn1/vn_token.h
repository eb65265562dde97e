/*
 * Value notation tokens: the token record, the tokenizer MIBGetNextLabelValue that
 * reads one label/value step of a value notation text, the character classes it uses,
 * and the parse context and error hook that the value notation parser and the
 * distinguished-name converter share.
 * The tokenizer reads NUL-terminated text and never moves past the terminator.
 * Stateless apart from the caller's text position.
 */
#ifndef PARLANE_VN_TOKEN_H
#define PARLANE_VN_TOKEN_H

#include <stdint.h>

#include "value_node.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Tokenizer results (0 is a token). */
#define VN_UNTERMINATED_QUOTE 232 /* a quoted value without its closing quote */
#define VN_END_AFTER_LABEL 233    /* the text ended where a value was expected */
#define VN_UNEXPECTED_CHAR 234    /* a character that cannot follow the token */
#define VN_BAD_AFTER_CLOSE 235    /* neither ",", ")" nor the end after ")" */
#define VN_END_OF_TEXT 236        /* nothing but blanks left */

/* One token.  label/value point into the text (value without its quotes when
 * quoted); the flags are 0 or 1. */
typedef struct Token {
  const char* label;
  int32_t label_length;
  const char* value;
  int32_t value_length;
  int32_t done;              /* 1 when a token was read */
  int16_t has_label;
  int16_t has_value;
  int16_t quoted;            /* value was between quotes; value[-1] is the quote */
  int16_t parenthesis;       /* open_paren or close_paren */
  int16_t open_paren;        /* the token opens a parenthesis: "label (" or "(" */
  int16_t close_paren;       /* the token is ")" */
  int16_t blank_after_label; /* blanks stood between the label and what followed */
} Token;

/* Character classes of value notation text. */
int vn_is_blank(int c);
int vn_is_label_start(int c);
int vn_is_label_char(int c);
int vn_is_value_char(int c);
int vn_is_quote(int c);

/*
 * Reads one token at *position and moves *position past it.
 * Returns 0 with *token filled, or one of the VN_ results above (*token then has
 * done 0; *position is left where the problem was found).
 */
int MIBGetNextLabelValue(const char** position, Token* token);

/* Error hook of a parse: fn(arg, error number, text position) on every error. */
typedef void (*asn1_error_fn)(void* arg, int error_number, const char* position);
typedef struct ErrorHook {
  asn1_error_fn fn;
  void* arg;
} ErrorHook;

/* Replacement text for a value that begins with "&" (a MIB variable), malloc'd and
 * released by the toolkit after use; null when the variable has no value. */
typedef char* (*mib_resolver_fn)(void* mib_context, const char* value, int32_t length);

/* State of one parse. */
typedef struct ParseContext {
  ValueNode* node;             /* node just built */
  int32_t cursor;              /* metatable offset in the current module */
  ErrorHook hook;
  int32_t produced;            /* a node was produced */
  mib_resolver_fn mib_resolver; /* null: "&" values have no resolver */
  void* mib_context;
} ParseContext;

#ifdef __cplusplus
}
#endif

#endif
