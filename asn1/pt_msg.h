/*
 * Numbered messages, errors and traces of the stack library.
 *
 * Defines: the message table filled from the error message file (read_error_file,
 * pt_msg_init), the optional append-only log file (reset_log_file and friends), the
 * reporting calls pt_msg / pt_error / pt_trace / pt_trace_msg, the 25 trace
 * category switches, and probe identifiers (PT_PROBE, format_probeid).
 * Numbers 1..42 are messages (pt_msg, texts are formats taking strings), 43..999
 * errors (pt_error, texts printed as they stand).  Reports never fail their caller.
 * Not thread-safe: the table, the switches and the probe text buffer are globals.
 */
#ifndef PARLANE_PT_MSG_H
#define PARLANE_PT_MSG_H

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PT_MSG_TABLE_SIZE 1000 /* numbers 0..999 */
#define PT_LAST_MESSAGE 42     /* 1..42 messages, 43..999 errors */
#define PT_TRACE_CATEGORIES 25 /* categories 0..24 */
#define PT_MAX_MSG_ARGS 8      /* strings after the application name in pt_msg */
#define PT_MAX_DATA_ITEMS 9    /* data items of pt_error and pt_trace */
#define PT_ERR_BAD_CATEGORY 217

/* Trace categories (the toolkit traces under PT_CAT_ENCODE_DECODE). */
enum {
  PT_CAT_EXTERNAL = 1, PT_CAT_ACF = 2, PT_CAT_ACSE = 3, PT_CAT_ACCESS = 4,
  PT_CAT_ENCODE_DECODE = 5, PT_CAT_CMISE = 6, PT_CAT_DISCRIMINATION = 7,
  PT_CAT_DISPATCHER = 8, PT_CAT_DIRECTORY = 9, PT_CAT_MIB = 10, PT_CAT_HALVEX = 11,
  PT_CAT_PRESENTATION = 12, PT_CAT_REPLICATION = 13, PT_CAT_SESSION = 14,
  PT_CAT_TRANSPORT = 15, PT_CAT_UTILITIES = 16, PT_CAT_TCP_IN = 17, PT_CAT_TCP_OUT = 18,
  PT_CAT_POSTMASTER = 19, PT_CAT_XTI_IN = 20, PT_CAT_XTI_OUT = 21, PT_CAT_MIB_IN = 22,
  PT_CAT_MIB_OUT = 23
};

/*
 * Probe identifiers.  Bits 6..13 pick a source-module name (table of 256 names),
 * bits 0..5 the probe number within it; report sites pass negative constants, so the
 * top bit is set.  Modules whose name ends in "2" / "3" add 64 / 128 to the printed
 * number, which gives one source file up to 192 probes over three table entries.
 */
#define PT_PROBE(module, number) \
  ((int32_t)(0x80000000u | (((uint32_t)(module) & 0xFFu) << 6) | ((uint32_t)(number) & 0x3Fu)))

/* Source-module entries of the toolkit, with the area each one is used for. */
enum {
  PT_MOD_EDBT = 16,   /* "EDBT_C"  value tree nodes (new_node, free_tree)        */
  PT_MOD_EDBD = 17,   /* "EDBD_C"  distinguished name strings (dnparse)          */
  PT_MOD_EDCV = 18,   /* "EDCV_C"  conversions (hex, OID text)                   */
  PT_MOD_EDCY = 19,   /* "EDCY_C"  OID resolution cache                          */
  PT_MOD_EDDC = 20,   /* "EDDC_C"  BER decoder                                   */
  PT_MOD_EDDC2 = 21,  /* "EDDC_C2" BER decoder, continued                        */
  PT_MOD_EDDC3 = 22,  /* "EDDC_C3" BER decoder, continued                        */
  PT_MOD_EDEN = 23,   /* "EDEN_C"  BER encoder                                   */
  PT_MOD_EDEN2 = 24,  /* "EDEN_C2" BER encoder, continued                        */
  PT_MOD_EDIT = 25,   /* "EDIT_C"  toolkit initialisation (init_parser)          */
  PT_MOD_EDIN = 26,   /* "EDIN_C"  value notation parser                         */
  PT_MOD_EDIN2 = 27,  /* "EDIN_C2" value notation parser, continued              */
  PT_MOD_EDLK = 28,   /* "EDLK_C"  look-ups and import resolution                */
  PT_MOD_EDMD = 29,   /* "EDMD_C"  metadata file reading (readdatfile)           */
  PT_MOD_EDDU = 30,   /* "EDDU_C"  dumps                                         */
  PT_MOD_EDPD = 31,   /* "EDPD_C"  distinguished name short form (dn2str)        */
  PT_MOD_EDUN = 32,   /* "EDUN_C"  module unloading                              */
  PT_MOD_EDST = 33,   /* "EDST_C"  string2tree                                   */
  PT_MOD_EDTM = 34,   /* "EDTM_C"  time values                                   */
  PT_MOD_EDTS = 35,   /* "EDTS_C"  tree2string                                   */
  PT_MOD_EDUI = 36,   /* "EDUI_C"  value notation tokenizer                      */
  PT_MOD_EDUI2 = 37,  /* "EDUI_C2"                                               */
  PT_MOD_EDUI3 = 38,  /* "EDUI_C3"                                               */
  PT_MOD_EDUO = 39,   /* "EDUO_C"  value notation printer                        */
  PT_MOD_EDVS = 40    /* "EDVS_C"  subtype checks                                */
};

/* One data item of pt_error / pt_trace: a length (0..65535 are printed) and bytes. */
typedef struct pt_item {
  int length;
  const void* data;
} pt_item;

/* Trace switches: one byte per category 0..24, initially blanks; 'Y' means on.
 * Only the lowest bit is tested, so 'N' and blank both mean off. */
extern char Trace_Category_Enablement[PT_TRACE_CATEGORIES];

/* Name of the log file last given to reset_log_file (owned by the facility), or null. */
extern char* logFile;

/*
 * Starts the facility: sets *out1 and *out2 (either may be null) to 0, copies the
 * application name (null or empty: "Quillet"), reads the error file (null: the
 * default "qlerrors.txt"), then reset_log_file(log_path, name).
 * Returns the error-file result when that failed (5, 6, 7), else the log result (0, 5).
 */
int pt_msg_init(const char* log_path, const char* appl_name, const char* error_file,
                int* out1, int* out2);

/*
 * Reads the error message file into the message table (clearing it first).
 * Returns 0; 5 cannot open; 6 no "Quillet" header, a short or misnumbered line, or
 * end of file before entry 999; 7 no memory.  Entries read before a failure stay.
 */
int read_error_file(const char* path);

/* Opens path for appending (retrying 5 more times, one second apart), writes the
 * "Begin Error logging" line and switches file logging on: 0.  Failure: logging off,
 * 5.  A null path switches file logging off and returns 0. */
int reset_log_file(const char* path, const char* appl_name);

/* Switches file logging off and appends the "Stopping" line.  Returns 0. */
int stop_file_logging(const char* appl_name);

/* Switches file logging on again and appends the "Re-Starting" line.
 * Returns 5 (logging stays off) when no log file was ever set or it cannot be opened. */
int restart_file_logging(const char* appl_name);

/* Message `number` (0..42) with up to 8 `const char*` arguments after `count`; the
 * application name is the first argument of the text.  Goes to standard error and,
 * when logging, to the log file.  Unknown numbers print "Couldn't issue message". */
void pt_msg(int number, int probe, int count, ...);

/* Error `number` with up to 9 data items, each passed as two arguments: an int length
 * and a const void* pointer.  Goes to the log when logging is on and it opens, else to
 * standard error.  Each item follows as a hex dump. */
void pt_error(int number, int probe, int count, ...);

/* Trace record with up to 9 data items (int length, const void* pointer pairs).
 * Callers test the category (pt_trace_enabled) first; this call does not. */
void pt_trace(int category, int probe, int count, ...);

/* Trace of a queued message header as five data items: the message type (1 byte),
 * the sender's 8-byte owner identifier, the 16-bit link, the 32-bit payload length
 * and the payload itself (at most 65535 bytes shown).  Null owner/data print empty. */
void pt_trace_msg(int category, int probe, int msg_type, const void* owner, int link,
                  int length, const void* data);

/* Array forms of pt_error and pt_trace, for callers that build their items. */
void pt_error_items(int number, int probe, int count, const pt_item* items);
void pt_trace_items(int category, int probe, int count, const pt_item* items);

/* Switch category n on / off: 0, or 217 when n is outside 0..24 (nothing changes). */
int SetTraceCategory(int n);
int ClearTraceCategory(int n);

/* Non-zero when category n is switched on (0 for categories outside 0..24). */
int pt_trace_enabled(int n);

/* "(%s/%02X)" with the module name and probe number, in a static buffer. */
const char* format_probeid(int probe);

/* The application name given to pt_msg_init ("Quillet" by default). */
const char* get_appl_name(void);

/* Text of table entry `number` as stored (folded, with conversions), or null when the
 * number is outside 0..999 or has no text. */
const char* pt_message_text(int number);

/* Display name of trace category n ("NOT a Valid Category" outside 1..23). */
const char* pt_category_name(int n);

/* Writes the hex dump of one data item to `stream` exactly as pt_error and pt_trace
 * print it (a null stream does nothing).  Exposed so that other dumps share it. */
void pt_hexdump(FILE* stream, const void* data, int length);

#ifdef __cplusplus
}
#endif

#endif
