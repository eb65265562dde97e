/*
 * The MIB API: how an application (an agent owning managed objects, or a manager)
 * talks to the management information base of the OSI stack.
 *
 * Defines: the connection (MibConnection, opaque), the 28-byte message header and the
 * received-message buffer, the registration record, and the MIBxxx functions.  An
 * application sends on a write-only transport connection to the MIB's port and
 * receives on two listeners of its own port (variants 0 and 2, so the own port is a
 * pair "p1.p2").  Request texts are value notation; replies are matched by their
 * response byte and invoke identifier, everything else waits in the connection's
 * pending queue for MIBReceive.  Every function returns 0 or a numeric code
 * (MIBAPI_* below, or a transport code of ptio.h passed through).
 * A connection is used by one thread at a time; the library has no locks and the
 * transport layer under it is process-wide, so one thread should do all MIB API work.
 */
#ifndef PARLANE_MIBAPI_H
#define PARLANE_MIBAPI_H

#include "ptio.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------ codes */
#define MIBAPI_OK 0u
#define MIBAPI_NO_MEMORY 7u          /* also: the caller's buffer is too small */
#define MIBAPI_UNEXPECTED_REPLY 8u   /* unexpected or rejected reply */
#define MIBAPI_NO_CONNECTION_PLACE 100u
#define MIBAPI_TABLE_TOO_LARGE 101u  /* invoke table size above 65536 */
#define MIBAPI_BAD_ID_LENGTH 102u    /* identifier length outside 1 to 8 */
#define MIBAPI_NO_PORT 103u          /* port name missing (or longer than 255 bytes) */
#define MIBAPI_MIB_UNREACHABLE 104u  /* MIB not reachable, or it disconnected */
#define MIBAPI_BAD_CONNECTION 105u
#define MIBAPI_DISCONNECT_TIMEOUT 106u
#define MIBAPI_NO_INVOKE_PLACE 107u
#define MIBAPI_NO_OBJECT_ID 108u
#define MIBAPI_NO_CLASS 109u
#define MIBAPI_NO_DN 110u
#define MIBAPI_BAD_LIST1 111u        /* count and entries of the first list disagree */
#define MIBAPI_BAD_LIST2 112u
#define MIBAPI_NO_OID_OR_DN 113u
#define MIBAPI_NO_OUTPUT1 114u
#define MIBAPI_NO_OUTPUT2 115u
#define MIBAPI_REJECTED 116u
#define MIBAPI_NO_TEXT 117u
#define MIBAPI_BAD_TYPE_VALUE 118u   /* operation or result type out of range */
#define MIBAPI_NO_CMIP_ARGUMENT 119u
#define MIBAPI_BAD_DEST 120u         /* destination type not 1..3, or without destination */
#define MIBAPI_BAD_ACTION 121u
#define MIBAPI_EMPTY_HANDLERS 122u
#define MIBAPI_COUNT_WITHOUT_LIST 123u
#define MIBAPI_DH_NO_MESSAGE 124u
#define MIBAPI_DH_NO_MODULE 125u
#define MIBAPI_DH_NO_OPERATION 126u  /* or module and operation are the same text */
#define MIBAPI_REGISTRATION_DELETED 127u
#define MIBAPI_DISCONNECTED 128u
#define MIBAPI_CONFIRM_RECEIVED 129u
#define MIBAPI_NO_ID_PLACE 130u
#define MIBAPI_PH_NO_TEXT 131u
#define MIBAPI_PH_NO_RESULT 132u
#define MIBAPI_PH_SAME_PLACE 133u
#define MIBAPI_PE_NO_OUTPUT 134u
#define MIBAPI_PE_NO_CODE 135u
#define MIBAPI_NO_DEVICE_PLACE 136u
#define MIBAPI_NO_FREE_INVOKE 137u
#define MIBAPI_NO_RESPONSE_DEST 138u
#define MIBAPI_WRONG_DEST_TYPE 226u
#define MIBAPI_WRONG_SRC_TYPE 227u
#define MIBAPI_UNKNOWN_LABEL 228u
#define MIBAPI_TOO_SHORT 911u        /* shorter than a header, or identifiers cut off */

/* ------------------------------------------------------------------ messages */
/* Message types (byte 0 of the header). */
#define MIB_MSG_REQUEST 0        /* request or response in value notation */
#define MIB_MSG_REGISTERED 1     /* registration accepted */
#define MIB_MSG_CMIP_RESPONSE 2
#define MIB_MSG_ERROR 3          /* message "MIB.ServiceError" with a "resultCode" */
#define MIB_MSG_REG_DELETED 4
#define MIB_MSG_DISCONNECT 5
#define MIB_MSG_CONNECT 10
#define MIB_MSG_CONNECT_CONFIRM 11
#define MIB_MSG_REGISTER 12
#define MIB_MSG_DELETE_REG 13
#define MIB_MSG_SERVICE 14
#define MIB_MSG_MODIFY_HANDLERS 15
#define MIB_MSG_REJECTED 127
#define MIB_MSG_VERSION 5
#define MIB_HEADER_SIZE 28

/* The 28-byte header (little-endian words).  In the connect message and its
 * confirmation the words are laid out differently: bytes 4..7 carry the flags,
 * byte 8 the identifier length and byte 9 the port name's length (connect) or
 * bytes 8..11 the connection identifier (confirmation), bytes 12..15 the invoke
 * identifier. */
typedef struct MIBHeader {
  unsigned char type;
  unsigned char version;      /* always 5 */
  unsigned char response;     /* 0 request or indication, 1 response */
  unsigned char spare;
  unsigned int invokeId;
  unsigned int connectionId;  /* filled in from the connection when sending */
  unsigned int objectCount;   /* object identifiers after the header */
  unsigned int sendTime;      /* seconds since 1970 */
  unsigned char zero[8];
} MIBHeader;

/*
 * A received message as MIBReceive hands it out: a word holding the capacity of the
 * whole buffer in bytes (this word included), then the message as it arrived (the
 * header, objectCount identifiers of the connection's identifier length, the text
 * part), then a terminating NUL added by the library.  A caller's own buffer needs
 * a capacity of at least 4 + message length + 1.
 */
typedef struct MIBMessage {
  unsigned int capacity;
  MIBHeader header;
} MIBMessage;

/* The object identifiers that follow the header of a received message. */
#define MIB_MESSAGE_OIDS(msg) ((unsigned char*)((msg) + 1))

/*
 * Registration (MIBRegister).  In: the flag (sent only when not 0), the allomorph
 * list and the create-handler list (count and entries; a count of 0 goes with a
 * null list).  Out: the values "nameBinding", "allomorphsErrorList" and
 * "createHandlerErrorList" of the MIB's reply, in one allocation that starts at
 * nameBinding and is released with free(); the last two are null when the reply has
 * none (nameBinding is "" when the reply has none).  All three are null after a
 * failure.  List values keep their parentheses; quoted values lose their quotes.
 */
typedef struct MIBRegistration {
  int flag;
  int allomorphCount;
  const char* const* allomorphs;
  int createHandlerCount;
  const char* const* createHandlers;
  char* nameBinding;
  char* allomorphsErrorList;
  char* createHandlerErrorList;
} MIBRegistration;

typedef struct MibConnection MibConnection;

/* ------------------------------------------------------------------ functions
 * Time-outs are in seconds; a negative time-out (-1) waits without limit, checking
 * that the MIB is still there every 200 seconds (104 when it is gone).
 * Object identifiers are idLength bytes; a null one is sent as none where allowed.
 * Functions that wait for a reply leave every other message in the pending queue. */

/* Opens the connection: a write-only connection to mibPort on host (null: local),
 * listeners on ownPort variants 0 and 2, then the connect handshake.
 * invokeTableSize is raised to 256 when smaller; flags bit 8 keeps the handler
 * table of MIBReceive.  0 and *connection set, else null stored and 100..104, 7. */
unsigned MIBConnect(MibConnection** connection, const char* host, int timeout,
                    int invokeTableSize, int idLength, const char* ownPort,
                    const char* mibPort, int flags);

/* Sends a disconnect and waits for the MIB's: 0, 106 (not in time), 104 (MIB gone).
 * The connection is closed and freed whatever the result. */
unsigned MIBDisconnect(MibConnection* connection, int timeout);

/* Register: typed fields 1 class, 2 distinguished name (value notation is sent
 * compressed), 4 text, 5 flag, 6 allomorphs, 7 create handlers. */
unsigned MIBSendRegister(MibConnection* connection, unsigned* invokeId,
                         const unsigned char* objectId, const char* className,
                         const char* distinguishedName, const char* text, int flag,
                         int count1, const char* const* list1, int count2,
                         const char* const* list2);
/* Registers and waits (without limit) for "registration accepted" (type 1). */
unsigned MIBRegister(MibConnection* connection, const unsigned char* objectId,
                     const char* className, const char* distinguishedName, const char* text,
                     MIBRegistration* registration);

unsigned MIBSendDeleteRegistration(MibConnection* connection, unsigned* invokeId,
                                   const unsigned char* objectId,
                                   const char* distinguishedName);
/* Waits for "registration deleted" (type 4). */
unsigned MIBDeleteRegistration(MibConnection* connection, int timeout,
                               const unsigned char* objectId, const char* distinguishedName);

/* A request (type 0): "src-type 2, src S," when sourceName is given, "dest-type T,dest
 * D," when dest is given (T 1..3, else 120), "msg " and the message. */
unsigned MIBSendRequest(MibConnection* connection, unsigned* invokeId,
                        const unsigned char* objectId, const char* sourceName, int destType,
                        const char* dest, const char* message);
/* Waits for a response of type 0 or 2 and discards it after checking it. */
unsigned MIBRequest(MibConnection* connection, int timeout, const unsigned char* objectId,
                    const char* sourceName, int destType, const char* dest,
                    const char* message);

/* A response (type 0, response byte 1) to the request invokeId. */
unsigned MIBSendResponse(MibConnection* connection, unsigned invokeId,
                         const unsigned char* objectId, const char* sourceName,
                         const char* dest, const char* message);
/* A response under an identifier of its own; nothing is waited for (timeout unused). */
unsigned MIBResponse(MibConnection* connection, int timeout, const unsigned char* objectId,
                     const char* sourceName, const char* dest, const char* message);

/* "MIB.GeneralRequest(invokeID &IID, operation-value OP[,ARGUMENT])" as a request;
 * operation 0..11 (118 otherwise). */
unsigned MIBSendCmipRequest(MibConnection* connection, int operation, const char* argument,
                            const unsigned char* objectId, const char* sourceName,
                            int destType, const char* dest, unsigned* invokeId);
/* Waits for the reply (type 0 or 2) and hands it out (release with MIBFree) with its
 * text part whenever a reply arrived, whatever the code; null otherwise. */
unsigned MIBCmipRequest(MibConnection* connection, int timeout, int operation,
                        const char* argument, const unsigned char* objectId,
                        const char* sourceName, int destType, const char* dest,
                        MIBMessage** reply, char** textPart);

/* A CMIP response (type 2, response byte 1) to the invoke invokeId:
 * "MIB.GeneralResponse(ID,RESULT[,ARG])" or "MIB.GeneralError(...)", or for a linked
 * reply "MIB.GeneralResponse(argument-type RESULT,ARG)" (an argument is required,
 * 119).  Result types: errors 0..11, responses 0..23 (118).  The MIB acknowledges it
 * under invokeId, which is also stored in *outInvokeId (may be null). */
unsigned MIBSendCmipResponse(MibConnection* connection, unsigned invokeId, int linked,
                             int isError, int resultType, const char* argument,
                             const unsigned char* objectId, const char* sourceName,
                             const char* dest, unsigned* outInvokeId);
/* Sends it and waits for the MIB's acknowledgement (type 2). */
unsigned MIBCmipResponse(MibConnection* connection, int timeout, unsigned invokeId,
                         int linked, int isError, int resultType, const char* argument,
                         const unsigned char* objectId, const char* sourceName,
                         const char* dest);

/* A service request (type 14): "msg " and the text. */
unsigned MIBSendServiceRequest(MibConnection* connection, unsigned* invokeId,
                               const unsigned char* objectId, const char* text);
/* Waits for the reply (type 0 or 2) and hands it out as MIBCmipRequest does. */
unsigned MIBServiceRequest(MibConnection* connection, int timeout,
                           const unsigned char* objectId, const char* text,
                           MIBMessage** reply, char** textPart);

/* Modify create handlers (type 15): action 'A' or 'D', count names (> 0). */
unsigned MIBSendModifyCreateHandlers(MibConnection* connection, unsigned* invokeId,
                                     const unsigned char* objectId, int action, int count,
                                     const char* const* names);

/*
 * Hands out the oldest pending message, or waits for one.  *message null: a buffer
 * is allocated and stored (release it with MIBFree); otherwise *message is the
 * caller's buffer, whose capacity word must leave room (7 and the message stays
 * queued otherwise).  *textPart: the text after the identifiers, or null.
 * 911 for a message shorter than a header or whose identifiers run past its end,
 * 116 for a rejection (both consumed); 976 when nothing came in time.
 */
unsigned MIBReceive(MibConnection* connection, int timeout, MIBMessage** message,
                    char** textPart);
/* Releases a message that the library allocated (null is ignored).  Returns 0. */
unsigned MIBFree(MIBMessage* message);

/*
 * Answers a received message that the application does not handle itself.
 * sourceName: the "src" of its header (where answers go); module and operation:
 * the message's module and operation names (needed for type 0 requests only);
 * text: the message after "msg " (needed for type 0 requests only).
 * Returns by type: 1 -> 8, 2 and responses -> 0, 3 -> its result code, 4 -> 127,
 * 5 -> 128, 10 -> 8, 11 -> 129, 12..15 and 127 -> 8.  A type 0 request of module
 * cmip_mod_str is a CMIP invoke: operation values 1, 3, 5, 7 and above 10 are answered
 * with a processing-failure error for each object identifier; 8 (create) also deletes
 * the registration of its "managedObjectInstance"; 9 (delete) gets
 * "MIB.DeleteResponse(1, (10, ()))"; the others need no answer (0).  A request of
 * another module is answered with the processing failure when its operation is
 * "Delete" (0), else 8.  Failures to send are passed through.
 */
unsigned MIBDefaultHandler(MibConnection* connection, const MIBMessage* message,
                           const char* sourceName, const char* module, const char* operation,
                           const char* text);

/* The "resultCode" of a "msg MIB.ServiceError(...)" message: 0 and *resultCode;
 * 134 no output, 135 none found (or not a number), 117 no message. */
unsigned MIBParseError(MibConnection* connection, const MIBMessage* message,
                       unsigned* resultCode);

/*
 * Reads the labelled values of a header text: "src-type" ("1" or "assoc-handle",
 * else 227), "src", "dest-type" ("2" or "full-dn", else 226), "dest", up to "msg",
 * after which *text is moved (to the message).  The values of src and dest are
 * copied, terminated, into scratch, which needs strlen(*text) + 1 bytes; *src and
 * *dest point there, or are null when the header has no such label.  228 for an
 * unknown label, a tokenizer code (232..236) for text that cannot be read or ends
 * before "msg"; 131 no text, 132 a result place missing, 133 places the same.
 */
unsigned MIBParseHeader(char** text, char** dest, char** src, char* scratch);

/* The connection identifier given by the MIB (130 without a place for it). */
unsigned MIBGetConnectionId(MibConnection* connection, unsigned short* id);
/* The two transport handles of the own port, to wait on them elsewhere (136). */
unsigned MIBGetMibDevices(MibConnection* connection, PTio_device** fromMib,
                          PTio_device** fromMibVariant2);

#ifdef __cplusplus
}
#endif

#endif
