/*
 * Transport I/O of the stack library: whole messages between processes.
 *
 * Defines: the handle (`PTio_device`, opaque) over TCP listeners, connections,
 * connection servers, wrapped descriptors and an internal loop-back device; owner
 * identifiers by which a connection is later recognised as alive; the message
 * descriptors of PTio_access; the PTio_ functions and their return codes.
 * Stream connections carry a 4-byte network-order length, then that many bytes.
 * Everything runs in the caller's thread; none of it is thread-safe.
 * Frames longer than PTIO_MAX_MESSAGE_LENGTH are refused by closing the connection.
 */
#ifndef PARLANE_PTIO_H
#define PARLANE_PTIO_H

#ifdef __cplusplus
extern "C" {
#endif

/* Return codes (0 is success). */
#define PTIO_OK 0u
#define PTIO_NO_MEMORY 7u     /* out of memory, or too much data waiting to be sent */
#define PTIO_PEER_CLOSED 851u /* peer closed the connection or a receive failed */
#define PTIO_BAD_MODE 973u    /* operation not allowed in the handle's mode */
#define PTIO_BAD_HANDLE 974u  /* not a valid handle */
#define PTIO_SHORT_WRITE 975u /* short write on a raw device */
#define PTIO_NOTHING 976u     /* nothing available within the time-out */
#define PTIO_SEND_FAILED 978u
#define PTIO_SOCKET_FAILED 979u  /* socket, bind, listen or connect failed */
#define PTIO_INTERRUPTED 983u    /* waiting was interrupted by a signal */
#define PTIO_UNSUPPORTED 984u    /* device class, mode, port variant or operation */
#define PTIO_WAIT_FAILED 985u    /* waiting failed or the time-out is invalid */
#define PTIO_TABLE_FULL 989u     /* connection table full */
#define PTIO_NO_HOST 990u        /* host address not found */
#define PTIO_NO_SERVICE 991u     /* unknown service name */
#define PTIO_NO_SECOND_PORT 992u /* the port specification has no port for variant 2 */

/* Device classes and modes of PTio_open. */
#define PTIO_CLASS_SOCKET 0u /* 0, 2 and 4 are socket devices */
#define PTIO_CLASS_RAW 2u    /* also the class of PTio_make_device's devices */
#define PTIO_CLASS_LOOPBACK 6u
#define PTIO_MODE_LISTENER 0u /* read-only listener */
#define PTIO_MODE_WRITE 1u    /* write-only connection */
#define PTIO_MODE_READ_WRITE 3u
#define PTIO_MODE_SERVER 6u /* connection server: hands out accepted descriptors */
#define PTIO_MODE_WRAP 7u   /* wrap the int descriptor the port argument points to */

/* PTio_access operations. */
#define PTIO_READ 0
#define PTIO_WRITE 1
#define PTIO_NOP 5

/* Largest message accepted from a peer (16 MiB); longer length prefixes close the
 * connection.  Data waiting to be sent on one descriptor is limited to
 * PTIO_MAX_PENDING_BYTES (64 MiB); a write that would exceed it returns 7. */
#define PTIO_MAX_MESSAGE_LENGTH (16u * 1024u * 1024u)
#define PTIO_MAX_PENDING_BYTES (64u * 1024u * 1024u)

/* Owner identifier (8 bytes): marker 0x5555, descriptor number, generation number. */
#define PTIO_OWNER_MARKER 0x5555u
typedef struct PTio_owner {
  unsigned short marker;
  unsigned short fd;
  unsigned int generation;
} PTio_owner;

/* Message descriptor for reading (operation 0).  In: timeout in seconds (0: only what
 * is already there, negative: no limit).  Out: the sender's owner identifier, the
 * length, the buffer (malloc'd; the caller releases it with free(); null when
 * nothing was read; a message of length 0 still gets a buffer) and a word set to 0. */
typedef struct PTio_rdmsg {
  int timeout;
  PTio_owner sender;
  unsigned int length;
  char* buffer;
  unsigned short flags;
} PTio_rdmsg;

/* Message descriptor for writing (operation 1): length, then the bytes. */
typedef struct PTio_wrmsg {
  unsigned int length;
  const char* data;
} PTio_wrmsg;

/* A handle.  Only pointers to it are used; a closed handle is recognised as invalid
 * (974, or 973 for PTio_access) without touching freed memory. */
typedef struct PTio_device PTio_device;

/* Size of the connection table, read when the table is created by the first
 * PTio_open or PTio_make_device (initially 512; negative counts as 0). */
extern int maxNumberOfConnections;

/* Process-wide owner word stored in each handle's second owner identifier; set by the
 * program, not by this layer (initially 0). */
extern unsigned int PTio_process_owner;

/*
 * Opens a device and stores the new handle in *handle (nothing is stored on failure).
 * Classes 0, 2, 4: mode 0 listener, 6 connection server, 7 wraps the descriptor
 * `port` points to (an int; stored as mode 3), any other mode connects to `host`
 * (null: the local host 127.0.0.1; a leading digit: dotted address; else a name) at
 * the port given in `port`; variant must be 0 or 2.  Class 6, mode 3: loop-back.
 * Returns 0, 7, 979, 984, 989, 990, 991 or 992.
 */
unsigned PTio_open(unsigned dev_class, const char* port, const char* host, unsigned mode,
                   unsigned variant, PTio_device** handle);

/* Closes every descriptor of the device, drops data still waiting to be sent on them
 * and frees the handle.  0, or 974 when the handle is not valid (closed twice). */
unsigned PTio_close(PTio_device* handle);

/* Wraps an existing descriptor as a raw device (class 2, mode 3, variant 0): reads
 * return what read(2) gives (up to 4095 bytes), writes are not framed.
 * Returns 0, 7, 984 (null handle pointer or negative descriptor) or 989. */
unsigned PTio_make_device(int fd, PTio_device** handle);

/* operation 0 reads one message into a PTio_rdmsg, 1 writes the PTio_wrmsg's message,
 * 5 does nothing.  Returns 0, 7, 851 (the handle is then closed), 973 (also for a
 * handle that is not valid), 975, 976, 978, 983, 984, 985. */
unsigned PTio_access(PTio_device* handle, int operation, void* msg);

/* Waits until one of `count` handles (further arguments) has something to read;
 * stores it in *ready (null on time-out; ready may be null).  timeout: seconds served
 * in one-second waits, 0 one zero-length wait, -1 no limit.  Returns 0, 7, 851 (the
 * connection in *ready has been closed and must not be used), 973, 974, 976, 983,
 * 984, 985. */
unsigned PTio_select(int timeout, PTio_device** ready, int count, ...);
unsigned PTio_select_array(int timeout, PTio_device** ready, int count, PTio_device** handles);

/* The descriptor to watch: for a listener its oldest accepted connection (0 when
 * none), for the loop-back device its reading end; 0 for a handle that is not valid. */
int PTio_getfd(PTio_device* handle);

/* Copies the handle's owner identifier; does nothing for a handle that is not valid. */
void PTio_getowner(PTio_device* handle, PTio_owner* owner);

/* 1 when the owner identifier still names a registered connection of this process
 * under the same generation and its peer has not hung up; else 0 (also for null). */
int PTio_task_active(const PTio_owner* owner);

/* Sleeps `seconds` seconds. */
void PTio_wait(int seconds);

/* Closes every descriptor 0..128 the layer opened or accepted (handles keep existing
 * but no longer hold them).  Returns 0. */
int PTio_cleanup(void);

/* Dotted address ("%hd.%hd.%hd.%hd", static buffer) of the peer of the connection
 * registered last, or null. */
char* GetLastConnectedPeerAddr(void);

/* Retries the data waiting to be sent. */
void SendQueuedData(void);

#ifdef __cplusplus
}
#endif

#endif
