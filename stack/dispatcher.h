/*
 * The stack dispatcher: named message queues between the stack's components, the
 * links that join them, timers, and the loop that drives them all in one thread.
 *
 * Defines: the 16-byte message header copied between components, the queue handler
 * type, link management (MB_GetLink, MB_CloseLink), sending on links (Lnk_Wrt,
 * Lnk_Accept, Lnk_Reject), timers, the loop (init_dispatcher, dispatch), dumps, the
 * exported counters and the Kill_Stack flag, and the stand-in handlers of the OSI
 * services.  Nothing here is thread-safe: only the dispatching thread may call it.
 * Reports go through the message facility; tracing is trace category 8.
 */
#ifndef PARLANE_DISPATCHER_H
#define PARLANE_DISPATCHER_H

#include "ptio.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Return codes besides the transport's (0 is success). */
#define MB_NO_MEMORY 7u
#define MB_NO_HANDLER 8u     /* destination queue has no handler, or too few external rows */
#define MB_NO_LINK 487u      /* no such link, or the matrix has none for the pair */
#define MB_UNKNOWN_LINK 489u /* the link named in a received header is not open */
#define MB_REJECT_NOT_DATA 490u
#define MB_ACCEPT_NOT_DATA 491u
#define MB_LISTENER_FAILED 981u /* reported with "TRANSPORT" or "MIBNAME" */

/* Message types (byte 0 of the header). */
#define MB_MSG_DATA 0
#define MB_MSG_ACCEPT 1
#define MB_MSG_REJECT 2
#define MB_MSG_EXTERNAL 3

/* Components of the matrix (0..10). */
#define MB_COMP_MIB 0
#define MB_COMP_REPLICATION 1
#define MB_COMP_ACCESS_CONTROL 2
#define MB_COMP_ACSE 3
#define MB_COMP_PRESENTATION 4
#define MB_COMP_SESSION 5
#define MB_COMP_EXTERNAL_MIB 9
#define MB_COMP_EXTERNAL_TRANSPORT 10
#define MB_COMPONENTS 11

/* Messages queued in all above which due timers are held back. */
#define MB_TIMER_BACKLOG 15

/* Returned by next_timer_pop_time when no timer is set. */
#define MB_NO_TIMER 2147483647

/*
 * Message header (16 bytes).  For external input (type 3) bytes 4..11 hold the
 * sender's owner identifier (marker, descriptor, generation: see MB_HeaderOwner);
 * for the other types bytes 6..7 (`link`) hold the link on which the receiver
 * answers.  `length` is the payload length.
 */
typedef struct MB_MsgHeader {
  unsigned char type;
  unsigned char spare[3];
  unsigned short owner_marker;   /* bytes 4..5 */
  unsigned short link;           /* bytes 6..7 */
  unsigned int owner_generation; /* bytes 8..11 */
  unsigned int length;           /* bytes 12..15 */
} MB_MsgHeader;

/* A queue handler: gets a copy of the header and the payload (null when the length
 * is 0), owns the payload and releases it with free().  The result is not used. */
typedef int (*MB_Handler)(MB_MsgHeader* header, char* payload);

/* Copies the owner identifier out of (into) bytes 4..11 of a header. */
void MB_HeaderOwner(const MB_MsgHeader* header, PTio_owner* owner);
void MB_SetHeaderOwner(MB_MsgHeader* header, const PTio_owner* owner);

/* Set non-zero to make dispatch return. */
extern volatile int Kill_Stack;
/* Messages taken from the transport listener / the MIB listener. */
extern unsigned int ext_msgs_to_session_counter;
extern unsigned int ext_msgs_to_mib_counter;

/*
 * Names the external link rows (MIB input: mib_port, transport input:
 * transport_port), opens link (10,5), then link (9,0), each with a read-only
 * listener on its port specification.  0; 8 with fewer than two external rows; the
 * failing open's code otherwise (reported with 981 and "TRANSPORT" or "MIBNAME").
 */
unsigned init_dispatcher(const char* mib_port, const char* transport_port);

/* Runs the loop until Kill_Stack is set (0) or the wait fails (its code). */
unsigned dispatch(void);

/* Stores the identifier of the link for (component, peer), opening it if needed:
 * 0; 487 (and 0 stored) when the matrix has no link for the pair; 7; or the
 * transport code of an external listener that could not be opened. */
unsigned MB_GetLink(unsigned short* link_id, int component, int peer);

/* Closes the link of (component, peer): 0, or 487 when it is not open.  A queue no
 * longer used by any link is freed with its messages (each one reported). */
unsigned MB_CloseLink(int component, int peer);

/* Queues a copy of the header and the data on the link's destination queue (length
 * 0: the header alone, allowed even where there is no handler); the queued header's
 * length is set to `length`.  0, 7, 8 (no handler there, or data missing), 487. */
unsigned Lnk_Wrt(unsigned short link_id, MB_MsgHeader* header, unsigned length, const char* data);

/* Answers a received data message (type 0) with an accept on the source queue of
 * the link named in its header: 0, 7, 8, 489, 491. */
unsigned Lnk_Accept(MB_MsgHeader* header, unsigned length, const char* data);

/* Answers a received data message with a reject carrying link_id: 0, 7, 8, 489, 490. */
unsigned Lnk_Reject(unsigned short link_id, MB_MsgHeader* header, unsigned length,
                    const char* data);

/* Writes the message on the link once `delay` seconds (negative: 0) have passed.
 * Timers with the same due time fire last set, first fired.  0 or 7. */
unsigned set_timer(int delay, unsigned short link_id, MB_MsgHeader* header, unsigned length,
                   const char* data);

/* Fires the first timer if it is due: 1, else 0. */
int check_timers(void);

/* Seconds until the first timer is due (at least 0), or MB_NO_TIMER. */
int next_timer_pop_time(void);

/* The current time in whole seconds. */
long time_now(void);

/* Trace every queue (with its messages) and every link. */
void dump_queues(void);
void dump_links(void);

/* Handlers of the OSI services' queues.  The library carries stand-ins (weak
 * symbols) that only free the payload; the real services, or a host program,
 * replace them by defining these functions. */
int mib_process_message(MB_MsgHeader* header, char* payload);
int ase_process_message(MB_MsgHeader* header, char* payload);
int repl_process_message(MB_MsgHeader* header, char* payload);

#ifdef __cplusplus
}
#endif

#endif
