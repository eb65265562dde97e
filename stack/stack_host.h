/*
 * What the program hosting the stack supplies to the stack library.
 *
 * The session layer is not part of the library: its queue handler, its two calls
 * into the transport processes and three settings come from the host program (or,
 * for MIB API programs, from the MIB API library, which supplies stand-ins).  The
 * link table names sess_process_message as the handler of "SessInpt", so every
 * program linking the stack library must define it.
 */
#ifndef PARLANE_STACK_HOST_H
#define PARLANE_STACK_HOST_H

#include "dispatcher.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Handler of the session queue "SessInpt" (same contract as MB_Handler). */
int sess_process_message(MB_MsgHeader* header, char* payload);

/* Hand a message to the transport processes; same contract as MB_Handler (the
 * callee owns and frees the payload). */
int SendToTransport(MB_MsgHeader* header, char* payload);
int SendPrivateMessageToTransport(MB_MsgHeader* header, char* payload);

/* Settings of the host: TCP and XTI transports on (non-zero) or off, and the idle
 * time in seconds after which an association may be dropped. */
extern int tcp_enabled;
extern int xti_enabled;
extern int allowed_idle_time;

#ifdef __cplusplus
}
#endif

#endif
